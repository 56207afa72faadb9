// The input library set up on the core record without the rest of the engine: a window
// handle with no SDL window (so it never loses the focus) and the core's string service.
#pragma once

#include <SDL2/SDL.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

#include "runtime/core/core_record.h"
#include "runtime/input/input_commands.h"
#include "runtime/input/input_library.h"

namespace vantor::testing {

class InputLibraryTest : public ::testing::Test {
protected:
    void SetUp() override {
        record = GetCoreRecord();
        std::memset(record, 0, sizeof(*record));
        record->stringService = AllocOrFreeString;
        record->window = reinterpret_cast<HWND>(static_cast<uintptr_t>(0x5000));
        record->pointerShown = 1;
        record->windowWidth = 640;
        record->windowHeight = 480;
        BeforeSetup();
        vantor::input::Constructor(nullptr);
        vantor::input::SetErrorHandler(&errorWord);
        vantor::input::PassCoreData(record);
    }
    void TearDown() override { vantor::input::Destructor(); }
    // Runs before the library is set up (to attach controllers).
    virtual void BeforeSetup() {}

    static void PushKey(SDL_Scancode code, bool down) {
        SDL_Event e{};
        e.type = down ? SDL_KEYDOWN : SDL_KEYUP;
        e.key.state = down ? SDL_PRESSED : SDL_RELEASED;
        e.key.keysym.scancode = code;
        SDL_PushEvent(&e);
    }
    static void PushMotion(int dx, int dy) {
        SDL_Event e{};
        e.type = SDL_MOUSEMOTION;
        e.motion.xrel = dx;
        e.motion.yrel = dy;
        SDL_PushEvent(&e);
    }
    static void PushButton(Uint8 button, bool down) {
        SDL_Event e{};
        e.type = down ? SDL_MOUSEBUTTONDOWN : SDL_MOUSEBUTTONUP;
        e.button.button = button;
        e.button.state = down ? SDL_PRESSED : SDL_RELEASED;
        SDL_PushEvent(&e);
    }
    static void PushWheel(int notches) {
        SDL_Event e{};
        e.type = SDL_MOUSEWHEEL;
        e.wheel.y = notches;
        SDL_PushEvent(&e);
    }
    // Takes a string the library handed out and frees it.
    static std::string Take(char* text) {
        std::string s = text ? text : "<null>";
        if (text) AllocOrFreeString(&text, 0);
        return s;
    }

    CoreRecord* record = nullptr;
    int errorWord = 0;
};

}  // namespace vantor::testing
