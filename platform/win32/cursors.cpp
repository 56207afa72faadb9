// Cursors and icons from .cur and .ico files (one reader, platform/win32/cursor_file.h), the
// system shapes and the shared application icon.
#include <SDL.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <unordered_set>
#include <vector>

#include "platform/base/regular_file.h"
#include "platform/win32/cursor_file.h"
#include "platform/win32/paths.h"
#include "platform/win32/window.h"

// What a cursor handle points to: either a system shape, where only systemShape matters and the
// sizes stay 0, or an image from a file with its own pixels. SdlCursorOf makes the SDL cursor from
// it on first use.
struct HCURSOR__ {
    int width = 0;
    int height = 0;
    int hotspotX = 0;
    int hotspotY = 0;
    bool fromFile = false;
    SDL_SystemCursor systemShape = SDL_SYSTEM_CURSOR_ARROW;
    std::vector<uint32_t> pixels;  // ARGB, top row first
    SDL_Cursor* sdl = nullptr;
    // Set before the one attempt to make sdl, so a failed attempt is not repeated at each
    // ApplyCursor.
    bool sdlTried = false;
};

struct HICON__ {
    int resource = 0;  // the shared application icon's resource; 0 for icons from files
    int width = 0;
    int height = 0;
    std::vector<uint32_t> pixels;  // ARGB, top row first; empty for the application icon
};

namespace {

constexpr int kCursorSize = 32;

// Icons loaded from files that are not destroyed yet: DestroyIcon frees only these, so a
// stale or shared handle is refused instead of freed twice.
std::unordered_set<HICON>& FileIcons() {
    static std::unordered_set<HICON> icons;
    return icons;
}

HICON ApplicationIcon() {
    static HICON__ application = [] {
        HICON__ icon;
        icon.resource = 32512;
        return icon;
    }();
    return &application;
}

// The image of an icon or cursor file at the asked size; false when it cannot be read.
bool ReadImageFile(const char* fileName, vantor::platform::IconFileType type, int width, int height,
                   vantor::platform::IconFileImage& image) {
    // MAX_PATH counts the terminating zero, so the longest name taken has MAX_PATH - 1 characters.
    if (!fileName || std::strlen(fileName) >= MAX_PATH) return false;
    std::vector<uint8_t> d;
    if (!vantor::platform::ReadWholeFile(vantor::platform::ResolvePath(fileName), vantor::platform::kMaxCursorFileBytes,
                                         d))
        return false;
    return vantor::platform::ReadIconFile(vantor::platform::ByteReader(d.data(), d.size()), type, width, height,
                                          image) == vantor::platform::IconFileResult::kRead;
}

HCURSOR CursorFromFile(const char* fileName, int width, int height) {
    vantor::platform::IconFileImage image;
    if (!ReadImageFile(fileName, vantor::platform::IconFileType::kCursor, width, height, image)) return nullptr;
    auto cursor = new HCURSOR__;
    cursor->fromFile = true;
    cursor->width = image.width;
    cursor->height = image.height;
    cursor->hotspotX = image.hotspotX;
    cursor->hotspotY = image.hotspotY;
    cursor->pixels = std::move(image.pixels);
    return cursor;
}

HICON IconFromFile(const char* fileName, int width, int height) {
    vantor::platform::IconFileImage image;
    if (!ReadImageFile(fileName, vantor::platform::IconFileType::kIcon, width, height, image)) return nullptr;
    auto icon = new HICON__;
    icon->width = image.width;
    icon->height = image.height;
    icon->pixels = std::move(image.pixels);
    // Membership in this set is what lets GetIconPixels read the icon and DestroyIcon free it.
    FileIcons().insert(icon);
    return icon;
}

struct CursorState {
    HCURSOR current = nullptr;
    // The cursor shows while this is 0 or more: two ShowCursor(FALSE) calls take it to -2, and it
    // takes two ShowCursor(TRUE) calls to bring it back to 0.
    int showCount = 0;
};

CursorState& State() {
    static CursorState state;
    return state;
}

// Hands out slots of a static array, so the same shape gives the same handle each time and there
// is nothing to free. The slots start out as arrows, hence the shape is stored on the way out.
HCURSOR SystemCursor(SDL_SystemCursor shape) {
    static HCURSOR__ cursors[SDL_NUM_SYSTEM_CURSORS];
    HCURSOR c = &cursors[shape];
    c->systemShape = shape;
    return c;
}

// Compares addresses with the slots of SystemCursor and does not read through the handle.
bool IsSystemCursor(HCURSOR cursor) {
    for (int i = 0; i < SDL_NUM_SYSTEM_CURSORS; ++i) {
        if (cursor == SystemCursor(static_cast<SDL_SystemCursor>(i))) return true;
    }
    return false;
}

bool VideoRunning() { return SDL_WasInit(SDL_INIT_VIDEO) != 0; }

// Returns null until SDL's video part runs, without marking the cursor as tried: a cursor set
// earlier gets its SDL cursor at a later call.
SDL_Cursor* SdlCursorOf(HCURSOR cursor) {
    if (!cursor || !VideoRunning()) return nullptr;
    if (!cursor->sdlTried) {
        cursor->sdlTried = true;
        if (cursor->fromFile) {
            // The surface borrows the cursor's pixels, in rows of width * 4 bytes (128 for a width
            // of 32). SDL_CreateColorCursor takes its own copy, so the surface can be freed right
            // after.
            SDL_Surface* surface = SDL_CreateRGBSurfaceWithFormatFrom(
                cursor->pixels.data(), cursor->width, cursor->height, 32, cursor->width * 4, SDL_PIXELFORMAT_ARGB8888);
            if (surface) {
                cursor->sdl = SDL_CreateColorCursor(surface, cursor->hotspotX, cursor->hotspotY);
                SDL_FreeSurface(surface);
            }
        } else {
            cursor->sdl = SDL_CreateSystemCursor(cursor->systemShape);
        }
    }
    return cursor->sdl;
}

// Without an SDL cursor the one set before stays in SDL and only the visibility changes. A null
// current cursor hides the pointer whatever the count.
void ApplyCursor() {
    if (!VideoRunning()) return;
    CursorState& s = State();
    SDL_Cursor* sdl = SdlCursorOf(s.current);
    if (sdl) SDL_SetCursor(sdl);
    SDL_ShowCursor(s.showCount >= 0 && s.current ? SDL_ENABLE : SDL_DISABLE);
}

}  // namespace

namespace vantor::platform {

// System shapes report 0 for the sizes and the hotspot, as only file cursors fill them in.
bool GetCursorInfoOf(HCURSOR cursor, CursorInfo* info) {
    if (!cursor || !info) return false;
    *info = {cursor->width, cursor->height, cursor->hotspotX, cursor->hotspotY, cursor->fromFile};
    return true;
}

int CursorShowCount() { return State().showCount; }

bool GetIconPixels(HICON icon, IconPixels* pixels) {
    // The set is asked before icon->pixels is read, so a handle that is not in it is not followed;
    // the application icon is not in it and gives false. The pointer handed out is the icon's own
    // buffer and ends with DestroyIcon.
    if (!icon || !pixels || !FileIcons().count(icon) || icon->pixels.empty()) return false;
    *pixels = {icon->width, icon->height, icon->pixels.data()};
    return true;
}

}  // namespace vantor::platform

HCURSOR LoadCursorA(HINSTANCE instance, LPCSTR name) {
    if (instance || !IS_INTRESOURCE(name)) return nullptr;  // no cursor resources in our modules
    // Past the check above, name is a small number in a pointer's place and not a string, so it is
    // compared as an integer.
    switch (reinterpret_cast<ULONG_PTR>(name)) {
        case 32512: return SystemCursor(SDL_SYSTEM_CURSOR_ARROW);
        case 32513: return SystemCursor(SDL_SYSTEM_CURSOR_IBEAM);
        case 32514: return SystemCursor(SDL_SYSTEM_CURSOR_WAIT);
        case 32515: return SystemCursor(SDL_SYSTEM_CURSOR_CROSSHAIR);
        case 32649: return SystemCursor(SDL_SYSTEM_CURSOR_HAND);
        default: return nullptr;
    }
}

HCURSOR LoadCursorFromFileA(LPCSTR fileName) { return CursorFromFile(fileName, kCursorSize, kCursorSize); }

HANDLE LoadImageA(HINSTANCE instance, LPCSTR name, UINT type, int width, int height, UINT load) {
    // Our modules hold no resources: only files load.
    if (instance || !(load & LR_LOADFROMFILE) || !name || IS_INTRESOURCE(name)) return nullptr;
    // Only a side of 0 is replaced by the system metric. Without the flag the 0 goes on to
    // ReadIconFile, which takes the chosen entry's own side.
    if (load & LR_DEFAULTSIZE) {
        if (width == 0) width = GetSystemMetrics(type == IMAGE_CURSOR ? SM_CXCURSOR : SM_CXICON);
        if (height == 0) height = GetSystemMetrics(type == IMAGE_CURSOR ? SM_CYCURSOR : SM_CYICON);
    }
    switch (type) {
        case IMAGE_ICON: return IconFromFile(name, width, height);
        case IMAGE_CURSOR: return CursorFromFile(name, width, height);
        default: return nullptr;
    }
}

BOOL DestroyCursor(HCURSOR cursor) {
    if (!cursor) return FALSE;
    if (IsSystemCursor(cursor)) return TRUE;  // shared shapes live as long as the program
    // Cleared before the delete, so GetCursor and ApplyCursor do not reach a freed cursor.
    if (State().current == cursor) State().current = nullptr;
    if (cursor->sdl) SDL_FreeCursor(cursor->sdl);
    delete cursor;
    return TRUE;
}

HCURSOR SetCursor(HCURSOR cursor) {
    HCURSOR previous = State().current;
    State().current = cursor;
    ApplyCursor();
    return previous;
}

HCURSOR GetCursor() { return State().current; }

int ShowCursor(BOOL show) {
    State().showCount += show ? 1 : -1;
    ApplyCursor();
    return State().showCount;
}

HICON LoadIconA(HINSTANCE instance, LPCSTR name) {
    if (instance || !IS_INTRESOURCE(name)) return nullptr;  // no icon resources in our modules
    return reinterpret_cast<ULONG_PTR>(name) == 32512 ? ApplicationIcon() : nullptr;
}

BOOL DestroyIcon(HICON icon) {
    if (!icon) return FALSE;
    if (FileIcons().erase(icon)) {
        delete icon;
        return TRUE;
    }
    return icon == ApplicationIcon() ? TRUE : FALSE;  // shared for the program's life
}
