// A framed window and the display library set up on it, as the start-up chain does, with
// the record filled as OpenMainWindow leaves it.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/d3d9/device_hooks.h"
#include "platform/testing/message_boxes.h"
#include "platform/win32/window.h"
#include "runtime/core/core_record.h"
#include "runtime/core/errors.h"
#include "runtime/display/display_library.h"
#include "runtime/display/display_state.h"

namespace display_test {

inline LRESULT PlainWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    return DefWindowProcA(window, message, wParam, lParam);
}

// The class is registered once per process, because a second registration of the same name would
// fail. As the function is inline, every source file that includes this header shares the one
// flag.
inline HWND MakeWindow(const char* title, int width, int height) {
    static bool registered = false;
    if (!registered) {
        WNDCLASSA windowClass{};
        windowClass.lpfnWndProc = PlainWindowProc;
        windowClass.lpszClassName = "DisplayTestWindow";
        RegisterClassA(&windowClass);
        registered = true;
    }
    return CreateWindowExA(0, "DisplayTestWindow", title, WS_OVERLAPPEDWINDOW, 0, 0, width, height, nullptr, nullptr,
                           nullptr, nullptr);
}

// Core data is passed in two stages: 0 before any mode exists and 1 after a mode set has
// succeeded. SetUp does the first and leaves the second to FirstMode, so a test can also examine
// the state in between.
class DisplayTest : public ::testing::Test {
protected:
    void SetUp() override {
        core = GetCoreRecord();
        *core = CoreRecord{};
        core->renderPassCount = 1;
        vantor::core::SetErrorHandler(&errorWord);
        window = MakeWindow("", 640, 480);
        ASSERT_NE(window, nullptr);
        core->window = window;
        core->windowType = 1;
        core->windowWidth = core->displayWidth = 640;
        core->windowHeight = core->displayHeight = 480;
        core->displayDepth = 32;
        core->stringService = AllocOrFreeString;
        // The library must exist before it is given the record, the error word and the window.
        ASSERT_EQ(vantor::display::Constructor(), 1);
        vantor::display::PassCoreData(core, 0);
        vantor::display::SetErrorHandler(&errorWord);
        OverrideHWND(window);
        vantor::testing::ClearMessageBoxLog();
    }

    void TearDown() override {
        // Lifted first, so that a forced failure cannot reach the next test. The library is then
        // closed while its window still exists.
        vantor::testing::ForceDeviceCreationFailure(vantor::testing::DeviceCreationFailure::None);
        vantor::display::ClearRefreshEntries();
        vantor::display::Destructor();
        if (window) DestroyWindow(window);
    }

    // The start-up's first mode: windowed, hardware vertex processing, lockable.
    bool FirstMode(int width = 640, int height = 480, int depth = 32) {
        bool ok = SetModeDirect(width, height, depth, 1, 64, 1);
        // The second stage fetches the surfaces into the record and needs a device, so it is
        // skipped after a refused mode.
        if (ok) vantor::display::PassCoreData(core, 1);
        return ok;
    }

    // Warnings appear as message boxes, so the newest box holds the latest one. An empty string
    // means none was shown.
    std::string LastWarning() const {
        const auto& log = vantor::testing::MessageBoxLog();
        return log.empty() ? std::string() : log.back().text;
    }

    vantor::display::DisplayState& State() { return *vantor::display::State(); }

    CoreRecord* core = nullptr;
    HWND window = nullptr;
    // The library writes its error numbers here, and 0 means that none was stored.
    int errorWord = 0;
};

}  // namespace display_test
