// Drawing a screen of text every frame: 32 lines of 80 console characters at 640 x 480.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "platform/d3d9/d3d9.h"
#include "platform/win32/window.h"
#include "runtime/core/core_record.h"
#include "runtime/core/errors.h"
#include "runtime/display/display_library.h"
#include "runtime/text/text_commands.h"

namespace {

LRESULT PlainWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    return DefWindowProcA(window, message, wParam, lParam);
}

struct TextScreen {
    HWND window = nullptr;
    int errorWord = 0;
    bool ready = false;

    TextScreen() {
        CoreRecord* core = GetCoreRecord();
        *core = CoreRecord{};
        core->renderPassCount = 1;
        core->inkColour = 0xFFFFFFFF;
        core->stringService = AllocOrFreeString;
        vantor::core::SetErrorHandler(&errorWord);
        WNDCLASSA windowClass{};
        windowClass.lpfnWndProc = PlainWindowProc;
        windowClass.lpszClassName = "TextBenchmarkWindow";
        RegisterClassA(&windowClass);
        window = CreateWindowExA(0, "TextBenchmarkWindow", "", WS_OVERLAPPEDWINDOW, 0, 0, 640, 480, nullptr, nullptr,
                                 nullptr, nullptr);
        core->window = window;
        core->windowType = 1;
        core->windowWidth = core->displayWidth = 640;
        core->windowHeight = core->displayHeight = 480;
        core->displayDepth = 32;
        if (vantor::display::Constructor() != 1) return;
        vantor::display::PassCoreData(core, 0);
        OverrideHWND(window);
        if (!SetModeDirect(640, 480, 32, 1, 64, 1)) return;
        vantor::display::PassCoreData(core, 1);
        vantor::text::Constructor(nullptr);
        vantor::text::PassCoreData(core);
        ready = GetD3DDevice() != nullptr;
    }
    ~TextScreen() {
        vantor::text::Destructor();
        vantor::display::Destructor();
        if (window) DestroyWindow(window);
    }
};

void BM_DrawScreenOfText(benchmark::State& state) {
    TextScreen screen;
    if (!screen.ready) {
        state.SkipWithError("no device");
        return;
    }
    std::vector<std::string> lines;
    for (int row = 0; row < 32; ++row) {
        std::string line;
        for (int col = 0; col < 80; ++col) line += static_cast<char>(33 + (row * 80 + col) % 94);
        lines.push_back(line);
    }
    IDirect3DDevice9* device = GetD3DDevice();
    int64_t characters = 0;
    for (auto _ : state) {
        device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.0f, 0);
        device->BeginScene();
        for (int row = 0; row < 32; ++row) DrawTextAt(0, row * 15, lines[row].data());
        device->EndScene();
        device->Present(nullptr, nullptr, nullptr, nullptr);
        characters += 32 * 80;
    }
    state.SetItemsProcessed(characters);
    state.counters["chars/s"] = benchmark::Counter(static_cast<double>(characters), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_DrawScreenOfText)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
