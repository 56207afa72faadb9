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
#include "tests/support/sdl_events.h"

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

using vantor::testing::PushButton;
using vantor::testing::PushKey;
using vantor::testing::PushMotion;
using vantor::testing::PushWheel;
