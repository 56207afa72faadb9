// Cursors from .cur files (decoded here, taken at 32 x 32) and the system shapes.
#include <SDL.h>

#include <cstdio>
#include <cstring>
#include <vector>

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

uint16_t Word(const std::vector<uint8_t>& d, size_t at) { return static_cast<uint16_t>(d[at] | (d[at + 1] << 8)); }
uint32_t Dword(const std::vector<uint8_t>& d, size_t at) {
    return d[at] | (d[at + 1] << 8) | (d[at + 2] << 16) | (static_cast<uint32_t>(d[at + 3]) << 24);
}

// One device-independent bitmap of a .cur entry: colour rows then the AND mask, bottom-up.
bool DecodeDib(const std::vector<uint8_t>& d, size_t offset, size_t size, int* width, int* height,
               std::vector<uint32_t>* pixels) {
    if (offset > d.size() || size > d.size() - offset || size < 40) return false;
    uint32_t headerSize = Dword(d, offset);
    int32_t w = static_cast<int32_t>(Dword(d, offset + 4));
    int32_t h2 = static_cast<int32_t>(Dword(d, offset + 8));
    int bpp = Word(d, offset + 14);
    uint32_t compression = Dword(d, offset + 16);
    uint32_t colorsUsed = Dword(d, offset + 32);
    if (headerSize < 40 || headerSize > size || compression != 0) return false;
    if (w <= 0 || w > 256 || h2 <= 0 || h2 > 512 || h2 % 2 != 0) return false;
    if (bpp != 1 && bpp != 4 && bpp != 8 && bpp != 24 && bpp != 32) return false;
    int h = h2 / 2;
    size_t paletteCount = bpp <= 8 ? (colorsUsed ? colorsUsed : (1u << bpp)) : 0;
    if (paletteCount > 256) return false;
    size_t paletteAt = offset + headerSize;
    size_t stride = ((static_cast<size_t>(w) * bpp + 31) / 32) * 4;
    size_t maskStride = ((static_cast<size_t>(w) + 31) / 32) * 4;
    size_t colourAt = paletteAt + paletteCount * 4;
    size_t maskAt = colourAt + stride * h;
    size_t end = offset + size;
    if (maskAt + maskStride * h > end) return false;
    pixels->assign(static_cast<size_t>(w) * h, 0);
    bool anyAlpha = false;
    for (int y = 0; y < h; ++y) {
        const size_t row = colourAt + stride * (h - 1 - y);
        for (int x = 0; x < w; ++x) {
            uint32_t argb = 0;
            if (bpp == 32) {
                argb = Dword(d, row + x * 4);
                if (argb >> 24) anyAlpha = true;
            } else if (bpp == 24) {
                size_t p = row + x * 3;
                argb = d[p] | (d[p + 1] << 8) | (d[p + 2] << 16);
            } else {
                size_t bit = static_cast<size_t>(x) * bpp;
                int index = (d[row + bit / 8] >> (8 - bpp - bit % 8)) & ((1 << bpp) - 1);
                if (static_cast<size_t>(index) < paletteCount) argb = Dword(d, paletteAt + index * 4) & 0xFFFFFF;
            }
            (*pixels)[static_cast<size_t>(y) * w + x] = argb;
        }
    }
    if (!anyAlpha) {
        for (int y = 0; y < h; ++y) {
            const size_t row = maskAt + maskStride * (h - 1 - y);
            for (int x = 0; x < w; ++x) {
                bool transparent = (d[row + x / 8] >> (7 - x % 8)) & 1;
                uint32_t& p = (*pixels)[static_cast<size_t>(y) * w + x];
                p = transparent ? 0 : (p | 0xFF000000u);
            }
        }
    }
    *width = w;
    *height = h;
    return true;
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
    std::vector<uint8_t> d;
    uint8_t buffer[4096];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0 && d.size() < (1u << 22)) d.insert(d.end(), buffer, buffer + n);
    std::fclose(f);
    if (d.size() < 6 || Word(d, 0) != 0 || Word(d, 2) != 2) return nullptr;
    int count = Word(d, 4);
    if (count == 0 || d.size() < 6 + static_cast<size_t>(count) * 16) return nullptr;
    // The entry nearest 32 x 32 that decodes.
    int best = -1, bestDistance = 1 << 30;
    for (int i = 0; i < count; ++i) {
        size_t e = 6 + static_cast<size_t>(i) * 16;
        int w = d[e] ? d[e] : 256, h = d[e + 1] ? d[e + 1] : 256;
        int distance = std::abs(w - kCursorSize) + std::abs(h - kCursorSize);
        if (distance < bestDistance) {
            bestDistance = distance;
            best = i;
        }
    }
    for (int pass = 0; pass < count; ++pass) {
        int i = pass == 0 ? best : pass - (pass <= best ? 1 : 0);
        if (pass > 0 && i == best) continue;
        size_t e = 6 + static_cast<size_t>(i) * 16;
        int w = 0, h = 0;
        std::vector<uint32_t> source;
        if (!DecodeDib(d, Dword(d, e + 12), Dword(d, e + 8), &w, &h, &source)) continue;
        auto cursor = new HCURSOR__;
        cursor->fromFile = true;
        cursor->width = kCursorSize;
        cursor->height = kCursorSize;
        cursor->hotspotX = std::min(kCursorSize - 1, Word(d, e + 4) * kCursorSize / w);
        cursor->hotspotY = std::min(kCursorSize - 1, Word(d, e + 6) * kCursorSize / h);
        cursor->pixels.resize(kCursorSize * kCursorSize);
        for (int y = 0; y < kCursorSize; ++y) {
            for (int x = 0; x < kCursorSize; ++x) {
                cursor->pixels[y * kCursorSize + x] = source[static_cast<size_t>(y * h / kCursorSize) * w + x * w / kCursorSize];
            }
        }
        return cursor;
    }
    return nullptr;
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
