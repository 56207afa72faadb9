// Input scripts (VANTOR_INPUT): parsed, then played to the end on the manual clock, every
// event pushed into SDL's queue and drained.
#include <SDL.h>

#include <cstdint>
#include <string>

#include "platform/testing/clock.h"
#include "platform/win32/input_script_hooks.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    vantor::testing::UseManualClock(0, 1);
    SDL_InitSubSystem(SDL_INIT_EVENTS);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string text(reinterpret_cast<const char*>(data), size);
    std::string errors;
    vantor::testing::LoadInputScript(text, &errors);
    // Every event is due within 10^8 ms of the one before; text is typed one key a pass.
    for (int pass = 0; pass < 4096 && !vantor::testing::InputScriptFinished(); ++pass) {
        vantor::testing::AdvanceClock(100000000);
        vantor::testing::RunInputScript();
        SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
    }
    vantor::testing::ClearInputScript();
    return 0;
}
