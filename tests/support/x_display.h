// Whether an X display answers (DISPLAY names one and SDL's X11 driver can open it): the
// tests and benchmarks of a real window run only then; CI may have no X server.
#pragma once

#include <SDL2/SDL.h>

#include <cstdlib>

namespace vantor::testing {

inline bool XDisplayAnswers() {
    const char* display = std::getenv("DISPLAY");
    if (!display || !*display) return false;
    SDL_SetHint(SDL_HINT_VIDEODRIVER, "x11");
    const bool answers = SDL_VideoInit("x11") == 0;
    if (answers) SDL_VideoQuit();
    SDL_SetHint(SDL_HINT_VIDEODRIVER, "");
    return answers;
}

}  // namespace vantor::testing
