// Cursors from .cur files (decoded here, taken at 32 x 32) and the system shapes.
#include <SDL.h>

#include <cstdio>
#include <cstring>
#include <vector>

#include "platform/win32/cursor_file.h"
#include "platform/win32/paths.h"
#include "platform/win32/window.h"

struct HCURSOR__ {
    int width = 0;
    int height = 0;
    int hotspotX = 0;
    int hotspotY = 0;
    bool fromFile = false;
    SDL_SystemCursor systemShape = SDL_SYSTEM_CURSOR_ARROW;
    std::vector<uint32_t> pixels;  // ARGB, top row first
    SDL_Cursor* sdl = nullptr;
    bool sdlTried = false;
};

struct HICON__ {
    int resource = 0;
};

namespace {

constexpr int kCursorSize = 32;

struct CursorState {
    HCURSOR current = nullptr;
    int showCount = 0;
};

CursorState& State() {
    static CursorState state;
    return state;
}

HCURSOR SystemCursor(SDL_SystemCursor shape) {
    static HCURSOR__ cursors[SDL_NUM_SYSTEM_CURSORS];
    HCURSOR c = &cursors[shape];
    c->systemShape = shape;
    return c;
}

bool IsSystemCursor(HCURSOR cursor) {
    for (int i = 0; i < SDL_NUM_SYSTEM_CURSORS; ++i) {
        if (cursor == SystemCursor(static_cast<SDL_SystemCursor>(i))) return true;
    }
    return false;
}

bool VideoRunning() { return SDL_WasInit(SDL_INIT_VIDEO) != 0; }

SDL_Cursor* SdlCursorOf(HCURSOR cursor) {
    if (!cursor || !VideoRunning()) return nullptr;
    if (!cursor->sdlTried) {
        cursor->sdlTried = true;
        if (cursor->fromFile) {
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

void ApplyCursor() {
    if (!VideoRunning()) return;
    CursorState& s = State();
    SDL_Cursor* sdl = SdlCursorOf(s.current);
    if (sdl) SDL_SetCursor(sdl);
    SDL_ShowCursor(s.showCount >= 0 && s.current ? SDL_ENABLE : SDL_DISABLE);
}

}  // namespace

namespace vantor::platform {

bool GetCursorInfoOf(HCURSOR cursor, CursorInfo* info) {
    if (!cursor || !info) return false;
    *info = {cursor->width, cursor->height, cursor->hotspotX, cursor->hotspotY, cursor->fromFile};
    return true;
}

int CursorShowCount() { return State().showCount; }

}  // namespace vantor::platform

HCURSOR LoadCursorA(HINSTANCE instance, LPCSTR name) {
    if (instance || !IS_INTRESOURCE(name)) return nullptr;  // no cursor resources in our modules
    switch (reinterpret_cast<ULONG_PTR>(name)) {
        case 32512: return SystemCursor(SDL_SYSTEM_CURSOR_ARROW);
        case 32513: return SystemCursor(SDL_SYSTEM_CURSOR_IBEAM);
        case 32514: return SystemCursor(SDL_SYSTEM_CURSOR_WAIT);
        case 32515: return SystemCursor(SDL_SYSTEM_CURSOR_CROSSHAIR);
        case 32649: return SystemCursor(SDL_SYSTEM_CURSOR_HAND);
        default: return nullptr;
    }
}

HCURSOR LoadCursorFromFileA(LPCSTR fileName) {
    if (!fileName) return nullptr;
    FILE* f = vantor::platform::OpenFile(fileName, "rb");
    if (!f) return nullptr;
    // One byte past the limit tells a file that is too large from one that fits.
    std::vector<uint8_t> d(vantor::platform::kMaxCursorFileBytes + 1);
    const size_t got = std::fread(d.data(), 1, d.size(), f);
    std::fclose(f);
    if (got > vantor::platform::kMaxCursorFileBytes) return nullptr;
    vantor::platform::CursorImage image;
    if (!vantor::platform::ReadCursorFile(vantor::platform::ByteReader(d.data(), got), kCursorSize, image)) return nullptr;
    auto cursor = new HCURSOR__;
    cursor->fromFile = true;
    cursor->width = image.width;
    cursor->height = image.height;
    cursor->hotspotX = image.hotspotX;
    cursor->hotspotY = image.hotspotY;
    cursor->pixels = std::move(image.pixels);
    return cursor;
}

BOOL DestroyCursor(HCURSOR cursor) {
    if (!cursor) return FALSE;
    if (IsSystemCursor(cursor)) return TRUE;  // shared shapes live as long as the program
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
    static HICON__ application{32512};
    return reinterpret_cast<ULONG_PTR>(name) == 32512 ? &application : nullptr;
}

BOOL DestroyIcon(HICON icon) { return icon ? TRUE : FALSE; }
