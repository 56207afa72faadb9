/*
 * Keeps the stacking order of top-level windows, passes class icons on to SDL, and reads values
 * out of settings files. The order is one static list of bare handles; each use first brings it in
 * line with the window system's live list, so windows need not report their creation or
 * destruction here. Enumeration walks copies of the lists and checks a handle again before the
 * callback gets it. A new icon set through GCLP_HICON goes to the SDL windows of that class at
 * once. The settings reader scans its file anew on each call and keeps nothing.
 */
#include "platform/win32/window_styles.h"

#include <SDL.h>
#include <strings.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/win32/paths.h"
#include "platform/win32/window_styles_hooks.h"

namespace {

// Top-level windows, top first. Entries are only compared, never followed, until they are
// checked against the window system's live list.
std::vector<HWND>& ZOrder() {
    static std::vector<HWND> order;
    return order;
}

bool IsTopLevel(HWND window) { return IsWindow(window) && !(GetWindowLongA(window, GWL_STYLE) & WS_CHILD); }

// Drops windows that are gone and puts windows not placed yet on top, newest highest.
void SyncZOrder() {
    std::vector<HWND>& order = ZOrder();
    std::vector<HWND> live = vantor::platform::AllWindows();
    // A window that has become a child since the last call leaves the order too, not only a
    // destroyed one.
    std::erase_if(order,
                  [&](HWND w) { return std::find(live.begin(), live.end(), w) == live.end() || !IsTopLevel(w); });
    // The live list is in creation order and each new window goes to the front, so A, B and C
    // created in that order end up as C, B, A. Windows already listed keep their place.
    for (HWND w : live) {
        if (IsTopLevel(w) && std::find(order.begin(), order.end(), w) == order.end()) order.insert(order.begin(), w);
    }
}

std::string Trim(const std::string& text) {
    size_t first = text.find_first_not_of(" \t\r\n");
    // With nothing but blanks, substr would get npos as its start and throw.
    if (first == std::string::npos) return {};
    size_t last = text.find_last_not_of(" \t\r\n");
    return text.substr(first, last - first + 1);
}

// Cuts the text to size - 1 characters so that the terminator fits: "hello" into 4 bytes gives
// "hel" and returns 3.
DWORD CopyOut(const char* text, LPSTR buffer, DWORD size) {
    if (!buffer || size == 0) return 0;
    size_t length = std::min<size_t>(std::strlen(text), size - 1);
    std::memcpy(buffer, text, length);
    buffer[length] = 0;
    return static_cast<DWORD>(length);
}

// The SDL data name under which a window keeps the icon it was last shown with.
constexpr const char* kShownIconKey = "vantor.icon";

// Every window of the class whose icon slot this is shows the icon, when it has pixels
// (the shared application icon has none: the window system's own stays).
void ShowClassIcon(HICON* slot, HICON icon) {
    vantor::platform::IconPixels pixels{};
    if (!vantor::platform::GetIconPixels(icon, &pixels)) return;
    for (HWND w : vantor::platform::AllWindows()) {
        SDL_Window* sdl = vantor::platform::GetSdlWindow(w);
        // Windows of one class share one slot, so comparing slot addresses finds them.
        if (!sdl || vantor::platform::ClassIconSlot(w) != slot) continue;
        // SDL copies the pixels, so the icon may be destroyed afterwards.
        SDL_Surface* surface = SDL_CreateRGBSurfaceWithFormatFrom(const_cast<uint32_t*>(pixels.argb), pixels.width,
                                                                  pixels.height, 32, pixels.width * 4,
                                                                  SDL_PIXELFORMAT_ARGB8888);
        if (!surface) continue;
        SDL_SetWindowIcon(sdl, surface);
        SDL_FreeSurface(surface);
        // Stored as a bare handle for ShownWindowIcon; it does not keep the icon alive.
        SDL_SetWindowData(sdl, kShownIconKey, icon);
    }
}

// Scans the whole list once for each window found; a branch ends at a window that is nobody's
// parent.
void EnumDescendants(HWND parent, const std::vector<HWND>& all, std::vector<HWND>& out) {
    for (HWND w : all) {
        if (GetParent(w) == parent) {
            out.push_back(w);
            EnumDescendants(w, all, out);
        }
    }
}

}  // namespace

namespace vantor::platform {

void PlaceInZOrder(HWND window, HWND insertAfter) {
    if (!IsTopLevel(window)) return;
    SyncZOrder();
    std::vector<HWND>& order = ZOrder();
    // Taken out before the target is looked up, so the window is not listed twice and the position
    // found is right for the list it goes into.
    std::erase(order, window);
    if (insertAfter == HWND_BOTTOM) {
        order.push_back(window);
    } else if (insertAfter == HWND_TOP || insertAfter == HWND_TOPMOST || insertAfter == HWND_NOTOPMOST) {
        order.insert(order.begin(), window);
    } else {
        auto after = std::find(order.begin(), order.end(), insertAfter);
        // Moving C below A in the order A, B, C gives A, C, B. A target that is not in the order
        // puts the window on top.
        order.insert(after == order.end() ? order.begin() : after + 1, window);
    }
}

std::vector<HWND> TopLevelWindowsInZOrder() {
    SyncZOrder();
    return ZOrder();
}

HICON ShownWindowIcon(HWND window) {
    SDL_Window* sdl = GetSdlWindow(window);
    return sdl ? static_cast<HICON>(SDL_GetWindowData(sdl, kShownIconKey)) : nullptr;
}

}  // namespace vantor::platform

ULONG_PTR GetClassLongPtrA(HWND window, int index) {
    HICON* slot = vantor::platform::ClassIconSlot(window);
    // Both indices read the same slot. The 0 for an unknown window or index looks the same as a
    // class without an icon.
    if (!slot || (index != GCLP_HICON && index != GCL_HICONSM)) return 0;
    return reinterpret_cast<ULONG_PTR>(*slot);
}

ULONG_PTR SetClassLongPtrA(HWND window, int index, LONG_PTR value) {
    HICON* slot = vantor::platform::ClassIconSlot(window);
    if (!slot || (index != GCLP_HICON && index != GCL_HICONSM)) return 0;
    // Read before the slot is overwritten. The previous icon is handed back, not destroyed.
    ULONG_PTR previous = reinterpret_cast<ULONG_PTR>(*slot);
    *slot = reinterpret_cast<HICON>(value);
    if (index == GCLP_HICON) ShowClassIcon(slot, *slot);
    return previous;
}

DWORD GetClassLongA(HWND, int) { return 0; }
DWORD SetClassLongA(HWND, int, LONG) { return 0; }

BOOL EnumWindows(WNDENUMPROC callback, LPARAM lParam) {
    if (!callback) return FALSE;
    // A snapshot, so callbacks may create or destroy windows.
    for (HWND w : vantor::platform::TopLevelWindowsInZOrder()) {
        // An earlier callback may have destroyed a window that is still in the snapshot.
        if (!IsWindow(w)) continue;
        if (!callback(w, lParam)) break;
    }
    return TRUE;
}

BOOL EnumChildWindows(HWND parent, WNDENUMPROC callback, LPARAM lParam) {
    if (!callback || !IsWindow(parent)) return FALSE;
    std::vector<HWND> children;
    // The whole tree is collected before the first callback, so callbacks that create or destroy
    // windows cannot disturb the recursion.
    EnumDescendants(parent, vantor::platform::AllWindows(), children);
    for (HWND w : children) {
        if (!IsWindow(w)) continue;
        if (!callback(w, lParam)) break;
    }
    return TRUE;
}

DWORD GetPrivateProfileStringA(LPCSTR section, LPCSTR key, LPCSTR defaultValue, LPSTR buffer, DWORD size,
                               LPCSTR fileName) {
    // The default loses its outer blanks just as a value from the file does; a null default acts
    // as an empty one.
    std::string fallback = Trim(defaultValue ? defaultValue : "");
    if (!buffer || size == 0) return 0;
    if (!section || !key || !fileName) return CopyOut(fallback.c_str(), buffer, size);
    FILE* file = vantor::platform::OpenFile(fileName, "rb");
    if (!file) return CopyOut(fallback.c_str(), buffer, size);
    std::string wantedSection = Trim(section);
    std::string wantedKey = Trim(key);
    bool inSection = false;
    std::string found;
    bool haveValue = false;
    char line[4096];
    // The first match ends the scan, so a later line with the same key has no effect. A section
    // that appears twice is searched in both places.
    while (!haveValue && std::fgets(line, sizeof line, file)) {
        std::string text = Trim(line);
        // A line longer than the buffer continues in the next read; its rest is skipped.
        if (!std::strchr(line, '\n')) {
            int c;
            while ((c = std::fgetc(file)) != EOF && c != '\n') {
            }
        }
        if (text.empty() || text[0] == ';') continue;
        if (text[0] == '[') {
            size_t close = text.find(']');
            // In "[video]" the closing bracket is at 6, so the name is the 5 characters from index
            // 1. Without a closing bracket the rest of the line is the name.
            std::string name = Trim(text.substr(1, close == std::string::npos ? std::string::npos : close - 1));
            inSection = strcasecmp(name.c_str(), wantedSection.c_str()) == 0;
            continue;
        }
        if (!inSection) continue;
        // Only the first equals sign splits: "a=b=c" is key "a" with value "b=c".
        size_t equals = text.find('=');
        if (equals == std::string::npos) continue;
        if (strcasecmp(Trim(text.substr(0, equals)).c_str(), wantedKey.c_str()) != 0) continue;
        found = Trim(text.substr(equals + 1));
        // Two characters at least, so a lone quote mark is not taken for both ends. Blanks inside
        // the quotes survive, as trimming came first.
        if (found.size() >= 2 && (found.front() == '"' || found.front() == '\'') && found.back() == found.front())
            found = found.substr(1, found.size() - 2);
        haveValue = true;
    }
    std::fclose(file);
    // A key with an empty value counts as found and gives an empty string, not the default.
    return CopyOut(haveValue ? found.c_str() : fallback.c_str(), buffer, size);
}
