/*
 * Edits the shared DisplayState and pushes it to the window through one routine. The layout,
 * position, size, show-state and mode commands set fields and then call ApplyWindowStyle, which
 * applies the stored values, so a setting outlives the call that made it. Title and z-order
 * commands act on the window directly. The mode switches also go through ChangeDisplayMode, while
 * ReadEmbeddingSettings can replace the render window itself with a child of another program's
 * window. Commands that need the state do nothing while there is none.
 */
#include "runtime/display/window_commands.h"

#include "platform/base/saturating.h"

#include <cstring>
#include <string>

#include "platform/win32/window.h"
#include "platform/win32/window_styles.h"
#include "runtime/core/core_limits.h"
#include "runtime/display/display_errors.h"
#include "runtime/display/display_state.h"

using vantor::display::ApplyWindowStyle;
using vantor::display::DisplayState;
using vantor::display::kTitleLength;
using vantor::display::State;

namespace {

constexpr DWORD kFramedStyle = 0x00CF0000;      // WS_OVERLAPPEDWINDOW
constexpr DWORD kFullScreenStyle = 0x800A0000;  // WS_POPUP | WS_SYSMENU | WS_MINIMIZEBOX

void Restyle() { ApplyWindowStyle(1, 1); }
void ShowOnly() { ApplyWindowStyle(0, 1); }

// The command is stored as well as applied, so later restyles repeat it: a SetWindowPosition after
// HideWindow ends with the window hidden again.
void SetShowCommand(int command) {
    if (DisplayState* s = State()) {
        s->showCommand = command;
        ShowOnly();
    }
}

// Null must not reach the callers' library calls: strncpy needs a real string, and FindWindowA
// takes a null title to mean any window.
const char* OrEmpty(const char* text) { return text ? text : ""; }

// The display mode as the record holds it, or the requested one without a record.
void ChangeToCurrentMode(DisplayState& s) {
    if (s.core) vantor::display::ChangeDisplayMode(s.core->displayWidth, s.core->displayHeight, s.core->displayDepth);
    else vantor::display::ChangeDisplayMode(s.width, s.height, s.depth);
}

void ScreenSizedPopup(DisplayState& s) {
    s.windowedStyle = false;
    s.showCommand = SW_SHOWDEFAULT;
    s.clientWidth = GetSystemMetrics(SM_CXFULLSCREEN);
    s.clientHeight = GetSystemMetrics(SM_CYFULLSCREEN);
    s.style = kFullScreenStyle;
    s.iconInUse = s.classIcon;
}

struct EmbeddingSearch {
    DisplayState* state;
    std::string mainTitle;
    std::string childTitle;
};

// A longer title is cut to kTitleLength characters. The wanted titles are read into buffers of the
// same size, so both sides are cut at the same limit before they are compared.
std::string TitleOf(HWND window) {
    char title[kTitleLength + 1] = {};
    GetWindowTextA(window, title, sizeof title);
    return title;
}

BOOL MatchChild(HWND child, LPARAM lParam) {
    auto* search = reinterpret_cast<EmbeddingSearch*>(lParam);
    if (TitleOf(child) == search->childTitle) {
        // The last match wins.
        search->state->renderWindow = child;
        // The record's window moves along with the state's, so both name the same render window.
        if (search->state->core) search->state->core->window = child;
        search->state->embedded = true;
    }
    return TRUE;
}

BOOL MatchMain(HWND window, LPARAM lParam) {
    auto* search = reinterpret_cast<EmbeddingSearch*>(lParam);
    // Only the window with exactly the named title; a title merely sharing characters
    // with it belongs to some other program.
    if (TitleOf(window) == search->mainTitle) EnumChildWindows(window, MatchChild, lParam);
    // Returning TRUE keeps the enumeration going, so further main windows with the same title are
    // searched too.
    return TRUE;
}

}  // namespace

namespace vantor::display {

void ApplyWindowStyle(int restyle, int invalidateAll) {
    DisplayState* sp = State();
    if (!sp) return;
    DisplayState& s = *sp;
    // An embedded window's style and place are left alone. The callers have already stored their
    // values by now; they just are not applied.
    if (s.core && s.core->embeddedParentId != 0) return;
    HWND window = s.renderWindow;
    if (!restyle) {
        ShowWindow(window, s.showCommand);
    } else {
        // An empty stored title leaves the window's present text as it is.
        if (s.title[0]) SetWindowTextA(window, s.title);
        SetWindowLongA(window, GWL_STYLE, static_cast<LONG>(s.style));
        int x = s.core ? s.core->windowX : 0;
        int y = s.core ? s.core->windowY : 0;
        // The stored size is that of the client area, while SetWindowPos wants the outer size, so
        // the border is added: a 640 wide client with a border of 16 gives 656.
        SetWindowPos(window, HWND_TOP, x, y, vantor::platform::SaturatingAdd(s.clientWidth, s.borderWidth),
                     vantor::platform::SaturatingAdd(s.clientHeight, s.borderHeight), SWP_SHOWWINDOW);
        // Comes after SetWindowPos, whose SWP_SHOWWINDOW would otherwise leave a hidden window
        // visible.
        ShowWindow(window, s.showCommand);
        SetClassLongPtrA(window, GCLP_HICON, reinterpret_cast<LONG_PTR>(s.iconInUse));
    }
    // A null window makes InvalidateRect mark every window for repainting, which also covers what
    // a moved or shrunken window uncovers.
    InvalidateRect(invalidateAll ? nullptr : window, nullptr, FALSE);
    UpdateWindow(window);
}

void ReadEmbeddingSettings() {
    DisplayState* sp = State();
    if (!sp || !sp->core || !sp->core->settingsName) return;
    std::string name = sp->core->settingsName;
    if (name.size() <= 4) return;
    // Swaps the last four characters for the new extension, so "game.exe" becomes "game.ini". A
    // name of four characters or fewer has nothing left to build on and was turned away above.
    std::string file = name.substr(0, name.size() - 4) + ".ini";
    char mainTitle[kTitleLength + 1] = {};
    char childTitle[kTitleLength + 1] = {};
    GetPrivateProfileStringA("External", "Main Window", "", mainTitle, sizeof mainTitle, file.c_str());
    GetPrivateProfileStringA("External", "Child Window", "", childTitle, sizeof childTitle, file.c_str());
    if (std::strlen(mainTitle) <= 1) return;
    // The search can live on the stack because EnumWindows calls back only until it returns.
    EmbeddingSearch search{sp, mainTitle, childTitle};
    EnumWindows(MatchMain, reinterpret_cast<LPARAM>(&search));
}

}  // namespace vantor::display

void SetWindowLayout(int styleType, int caption, int icon) {
    DisplayState* sp = State();
    if (!sp) return;
    DisplayState& s = *sp;
    if (styleType == 1) {
        s.borderWidth = s.frameWidth;
        s.borderHeight = s.frameHeight;
        s.style = kFramedStyle;
    } else {
        s.borderWidth = s.borderHeight = 0;
        switch (styleType) {
            case 2: s.style = 0x80CD0000; break;
            case 3: s.style = 0x80CB0000; break;
            case 4: s.style = 0x80CE0000; break;
            default: s.style = WS_POPUP; break;
        }
    }
    // Runs after the style choice on purpose: it replaces the borders set by either branch. A
    // measured frame of 16 by 39 gives borders of 14 by 37.
    if (caption == 1) {
        s.style |= WS_CAPTION;
        s.borderWidth = s.frameWidth - 2;
        s.borderHeight = s.frameHeight - 2;
    }
    // Without the icon flag the restyle writes a null icon into the window class, which removes
    // the one it had.
    s.iconInUse = icon == 1 ? s.classIcon : nullptr;
    Restyle();
}

void SetWindowPosition(int x, int y) {
    DisplayState* s = State();
    if (!s) return;
    // The position is kept only in the record; without one, the restyle places the window at 0, 0.
    if (s->core) {
        s->core->windowX = x;
        s->core->windowY = y;
    }
    Restyle();
}

void SetWindowSize(int width, int height) {
    DisplayState* s = State();
    if (!s) return;
    s->clientWidth = width;
    s->clientHeight = height;
    Restyle();
}

void HideWindow() { SetShowCommand(SW_HIDE); }
void ShowEngineWindow() { SetShowCommand(SW_SHOW); }
void MinimizeWindow() { SetShowCommand(SW_MINIMIZE); }
void MaximizeWindow() { SetShowCommand(SW_MAXIMIZE); }
void RestoreWindow() { SetShowCommand(SW_SHOWNORMAL); }

void SetWindowTitle(const char* text) {
    DisplayState* s = State();
    if (!s) return;
    std::strncpy(s->title, OrEmpty(text), sizeof s->title - 1);
    // strncpy writes no terminator when the text fills the space it is given.
    s->title[sizeof s->title - 1] = 0;
    SetWindowTextA(s->renderWindow, s->title);
}

int WindowExists(const char* title) { return FindWindowA(nullptr, OrEmpty(title)) ? 1 : 0; }

void SendWindowToBack() {
    if (DisplayState* s = State()) SetWindowPos(s->renderWindow, HWND_BOTTOM, 0, 0, 0, 0, SWP_NOSIZE | SWP_NOMOVE);
}

void BringWindowToFront() {
    if (DisplayState* s = State()) SetForegroundWindow(s->renderWindow);
}

void BringWindowToFrontByTitle(const char* title) {
    if (HWND window = FindWindowA(nullptr, OrEmpty(title))) SetForegroundWindow(window);
}

void SendWindowToBackByTitle(const char* title) {
    if (HWND window = FindWindowA(nullptr, OrEmpty(title)))
        SetWindowPos(window, HWND_BOTTOM, 0, 0, 0, 0, SWP_NOSIZE | SWP_NOMOVE);
}

void SetWindowedMode() {
    DisplayState* sp = State();
    if (!sp) return;
    DisplayState& s = *sp;
    if (s.windowed == 0) {
        // Set before the mode change, so the new value is in place while that runs. When the
        // device is windowed already, only the window is restyled.
        s.windowed = 1;
        ChangeToCurrentMode(s);
    }
    if (s.core) {
        s.core->windowType = vantor::core::kWindowFramed;
        s.clientWidth = s.core->displayWidth;
        s.clientHeight = s.core->displayHeight;
    }
    if (s.frameWidth == 0 && s.frameHeight == 0) {
        // Fitting a full-screen window forgets the frame measured at start-up (or none was
        // ever measured); without one the framed window's client would come out smaller
        // than the display by its frame.
        RECT frame{0, 0, 0, 0};
        // Growing an empty rectangle yields the frame alone: edges of -8, -31, 8 and 8 give a
        // width of 16 and a height of 39.
        AdjustWindowRect(&frame, kFramedStyle, FALSE);
        s.frameWidth = frame.right - frame.left;
        s.frameHeight = frame.bottom - frame.top;
    }
    s.borderWidth = s.frameWidth;
    s.borderHeight = s.frameHeight;
    s.windowedStyle = true;
    s.showCommand = SW_SHOWDEFAULT;
    s.style = kFramedStyle;
    Restyle();
}

void SetFullScreenMode() {
    DisplayState* sp = State();
    if (!sp) return;
    DisplayState& s = *sp;
    ScreenSizedPopup(s);
    s.borderWidth = s.borderHeight = 0;
    Restyle();
    // The window is already a popup at this point; the device follows only if it was windowed, so
    // a repeated call merely restyles.
    if (s.windowed == 1) {
        if (s.core) s.core->windowType = vantor::core::kWindowFullScreen;
        s.windowed = 0;
        ChangeToCurrentMode(s);
    }
}

void StretchWindowToScreen() {
    DisplayState* sp = State();
    // ScreenSizedPopup clears windowedStyle, so a second call does nothing until SetWindowedMode
    // sets it again.
    if (!sp || !sp->windowedStyle) return;
    ScreenSizedPopup(*sp);
    Restyle();
}
