// A windowed display (640 x 480 x 32 unless asked otherwise) of the display library on a plain window of its own, for
// the benchmarks that draw through a library on the engine's device: the caller starts its
// library once `ready` holds and stops it before this goes.
#pragma once

#include "platform/win32/window.h"
#include "runtime/core/core_record.h"
#include "runtime/core/errors.h"
#include "runtime/display/display_library.h"

namespace vantor::benchmarks {

inline LRESULT PlainWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    return DefWindowProcA(window, message, wParam, lParam);
}

struct DisplayScreen {
    HWND window = nullptr;
    CoreRecord* core = nullptr;
    int errorWord = 0;
    bool ready = false;

    explicit DisplayScreen(const char* className, int width = 640, int height = 480) {
        core = GetCoreRecord();
        *core = CoreRecord{};
        core->renderPassCount = 1;
        core->inkColour = 0xFFFFFFFF;
        vantor::core::SetErrorHandler(&errorWord);
        WNDCLASSA windowClass{};
        windowClass.lpfnWndProc = PlainWindowProc;
        windowClass.lpszClassName = className;
        RegisterClassA(&windowClass);
        window = CreateWindowExA(0, className, "", WS_OVERLAPPEDWINDOW, 0, 0, width, height, nullptr, nullptr, nullptr,
                                 nullptr);
        core->window = window;
        core->windowType = 1;
        core->windowWidth = core->displayWidth = width;
        core->windowHeight = core->displayHeight = height;
        core->displayDepth = 32;
        if (vantor::display::Constructor() != 1) return;
        vantor::display::PassCoreData(core, 0);
        OverrideHWND(window);
        if (!SetModeDirect(width, height, 32, 1, 64, 1)) return;
        vantor::display::PassCoreData(core, 1);
        ready = true;
    }
    ~DisplayScreen() {
        vantor::display::Destructor();
        if (window) DestroyWindow(window);
    }
    DisplayScreen(const DisplayScreen&) = delete;
    DisplayScreen& operator=(const DisplayScreen&) = delete;
};

}  // namespace vantor::benchmarks
