// SDL input events pushed the way a user's keyboard and mouse deliver them.
#pragma once

#include <SDL2/SDL.h>

namespace vantor::testing {

inline void PushKey(SDL_Scancode code, bool down) {
    SDL_Event e{};
    e.type = down ? SDL_KEYDOWN : SDL_KEYUP;
    e.key.state = down ? SDL_PRESSED : SDL_RELEASED;
    // Only the scancode is filled in; keysym.sym stays 0 (SDLK_UNKNOWN), so a handler that goes by
    // keycode will not recognise the key.
    e.key.keysym.scancode = code;
    SDL_PushEvent(&e);
}

inline void PushMotion(int dx, int dy) {
    SDL_Event e{};
    e.type = SDL_MOUSEMOTION;
    // Only relative motion is set: the absolute x and y stay 0, however many motions are pushed.
    e.motion.xrel = dx;
    e.motion.yrel = dy;
    SDL_PushEvent(&e);
}

inline void PushButton(Uint8 button, bool down) {
    SDL_Event e{};
    e.type = down ? SDL_MOUSEBUTTONDOWN : SDL_MOUSEBUTTONUP;
    e.button.button = button;
    e.button.state = down ? SDL_PRESSED : SDL_RELEASED;
    SDL_PushEvent(&e);
}

inline void PushWheel(int notches) {
    SDL_Event e{};
    e.type = SDL_MOUSEWHEEL;
    e.wheel.y = notches;
    SDL_PushEvent(&e);
}

}  // namespace vantor::testing
