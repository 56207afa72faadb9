// Message boxes, system metrics and COM start-up.
#include <SDL.h>

#include <cstdio>

#include "platform/testing/message_boxes.h"
#include "platform/win32/com.h"
#include "platform/win32/window.h"

namespace {

// The answer a box gives when nobody can press a button: its first button.
int FirstButton(UINT type) {
    // The low four bits choose the button set. The icon bits above them are masked off, so
    // MB_YESNO with an error icon still answers IDYES.
    switch (type & 0xF) {
        case MB_ABORTRETRYIGNORE: return IDABORT;
        case MB_YESNOCANCEL:
        case MB_YESNO: return IDYES;
        case MB_RETRYCANCEL: return IDRETRY;
        default: return IDOK;
    }
}

// One button to show: SDL hands `id` back when it is pressed, and MessageBoxA returns that id
// unchanged.
struct Button {
    int id;
    const char* label;
};

// Fills `out`, which needs room for three entries, and returns how many were set. Entry 0 has to
// agree with FirstButton, because it becomes the Return key's default.
int ButtonsOf(UINT type, Button* out) {
    switch (type & 0xF) {
        case MB_OKCANCEL:
            out[0] = {IDOK, "OK"};
            out[1] = {IDCANCEL, "Cancel"};
            return 2;
        case MB_ABORTRETRYIGNORE:
            out[0] = {IDABORT, "Abort"};
            out[1] = {IDRETRY, "Retry"};
            out[2] = {IDIGNORE, "Ignore"};
            return 3;
        case MB_YESNOCANCEL:
            out[0] = {IDYES, "Yes"};
            out[1] = {IDNO, "No"};
            out[2] = {IDCANCEL, "Cancel"};
            return 3;
        case MB_YESNO:
            out[0] = {IDYES, "Yes"};
            out[1] = {IDNO, "No"};
            return 2;
        case MB_RETRYCANCEL:
            out[0] = {IDRETRY, "Retry"};
            out[1] = {IDCANCEL, "Cancel"};
            return 2;
        default: out[0] = {IDOK, "OK"}; return 1;
    }
}

// Writes a fallback of 1024 by 768 before anything can fail, so callers may leave their variables
// uninitialised and still read a usable size.
void ScreenSize(int* width, int* height) {
    *width = 1024;
    *height = 768;
    if (!vantor::platform::EnsureVideo()) return;
    SDL_DisplayMode mode;
    if (SDL_GetDesktopDisplayMode(0, &mode) == 0 && mode.w > 0 && mode.h > 0) {
        *width = mode.w;
        *height = mode.h;
    }
}

}  // namespace

// Logs the box before deciding how to show it, so headless runs record it too. Without a display
// the text goes to stderr and the first button is the answer.
int MessageBoxA(HWND owner, LPCSTR text, LPCSTR caption, UINT type) {
    vantor::platform::LogMessageBox(text, caption, type);
    const char* shownCaption = caption ? caption : "Error";
    if (vantor::platform::IsHeadless()) {
        std::fprintf(stderr, "[%s] %s\n", shownCaption, text ? text : "");
        return FirstButton(type);
    }
    Button buttons[3];
    int count = ButtonsOf(type, buttons);
    SDL_MessageBoxButtonData data[3];
    for (int i = 0; i < count; ++i) {
        data[i] = {0, buttons[i].id, buttons[i].label};
    }
    // Set after the loop, which gives the buttons no flags, so that Return picks the first one.
    data[0].flags = SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT;
    Uint32 flags = SDL_MESSAGEBOX_INFORMATION;
    if ((type & 0xF0) == MB_ICONERROR) flags = SDL_MESSAGEBOX_ERROR;
    if ((type & 0xF0) == MB_ICONWARNING) flags = SDL_MESSAGEBOX_WARNING;
    SDL_MessageBoxData box{flags,  vantor::platform::GetSdlWindow(owner), shownCaption, text ? text : "", count, data,
                           nullptr};
    int pressed = 0;
    // A failed call, or an answer that is no positive button id, gets the same treatment as a
    // headless run.
    if (SDL_ShowMessageBox(&box, &pressed) != 0 || pressed <= 0) {
        std::fprintf(stderr, "[%s] %s\n", shownCaption, text ? text : "");
        return FirstButton(type);
    }
    return pressed;
}

// The caption, border and frame sizes repeat kCaption, kBorder, kDialogFrame and kSizingFrame in
// window.cpp; change them together or callers will compute wrong client sizes.
int GetSystemMetrics(int index) {
    int width, height;
    switch (index) {
        case SM_CXSCREEN:
        case SM_CXFULLSCREEN: ScreenSize(&width, &height); return width;
        case SM_CYSCREEN:
        case SM_CYFULLSCREEN: ScreenSize(&width, &height); return height;
        case SM_CYCAPTION: return 23;
        case SM_CXBORDER:
        case SM_CYBORDER: return 1;
        case SM_CXDLGFRAME:
        case SM_CYDLGFRAME: return 3;
        case SM_CXFRAME:
        case SM_CYFRAME: return 8;
        case SM_CXICON:
        case SM_CYICON:
        case SM_CXCURSOR:
        case SM_CYCURSOR: return 32;
        case SM_CXVSCROLL:
        case SM_CYHSCROLL: return 17;
        case SM_CMONITORS: return 1;
        default: return 0;
    }
}

BOOL SystemParametersInfoA(UINT action, UINT, PVOID data, UINT) {
    // The work area is the one query answered; other actions report failure and leave `data`
    // untouched.
    if (action != SPI_GETWORKAREA || !data) return FALSE;
    RECT* area = static_cast<RECT*>(data);
    int width, height;
    ScreenSize(&width, &height);
    *area = {0, 0, width, height};
    SDL_Rect usable;
    // ScreenSize has already tried to start video. The full screen stays in place if SDL has no
    // usable bounds. Right and bottom are exclusive: x 0, y 30, 1920 by 1050 gives bottom 1080.
    if (!vantor::platform::IsHeadless() && SDL_GetDisplayUsableBounds(0, &usable) == 0 && usable.w > 0) {
        *area = {usable.x, usable.y, usable.x + usable.w, usable.y + usable.h};
    }
    return TRUE;
}

namespace {
// Nesting depth of the COM start-up calls, shared by the three functions below.
int comDepth = 0;
}

// The first call returns S_OK and nested ones S_FALSE. Both count as success, so each needs its
// own CoUninitialize.
HRESULT CoInitialize(LPVOID) { return comDepth++ == 0 ? S_OK : S_FALSE; }
HRESULT CoInitializeEx(LPVOID reserved, DWORD) { return CoInitialize(reserved); }
void CoUninitialize() {
    // An unmatched call must not push the depth below zero, or the next CoInitialize would not see
    // itself as the first.
    if (comDepth > 0) --comDepth;
}
