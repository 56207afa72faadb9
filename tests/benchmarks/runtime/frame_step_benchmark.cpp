// One StepFrame with nothing to draw: the limiter, the slot walk, the message pump.
#include <benchmark/benchmark.h>

#include "engine/startup.h"
#include "platform/testing/clock.h"
#include "platform/win32/window.h"
#include "runtime/core/core_record.h"
#include "runtime/core/frame.h"
#include "runtime/core/library_slots.h"
#include "runtime/core/window.h"

namespace {

void PrepareEmptyEngine() {
    vantor::testing::UseManualClock(0, 1);
    WireLibraries();
    vantor::core::Slots() = vantor::core::LibrarySlotTable{};
    vantor::core::Frame().displayReady = 1;
    SetManualFrames();
}

void StepFrameWithNothingToDraw(benchmark::State& state) {
    PrepareEmptyEngine();
    for (auto _ : state) StepFrame();
}
BENCHMARK(StepFrameWithNothingToDraw);

// The same with a shown main window, so every pump also polls SDL.
void StepFrameWithAWindow(benchmark::State& state) {
    setenv("VANTOR_VIDEO", "offscreen", 1);
    PrepareEmptyEngine();
    WNDCLASSA windowClass{};
    windowClass.lpfnWndProc = MainWindowProc;
    windowClass.lpszClassName = "bench12345";
    RegisterClassA(&windowClass);
    HWND window = CreateWindowExA(0, "bench12345", "", WS_OVERLAPPEDWINDOW, 0, 0, 640, 480, nullptr, nullptr, nullptr,
                                  nullptr);
    GetCoreRecord()->window = window;
    ShowWindow(window, SW_SHOW);
    for (auto _ : state) StepFrame();
    DestroyWindow(window);
}
BENCHMARK(StepFrameWithAWindow);

}  // namespace
