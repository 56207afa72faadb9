// Drawing a screen of text every frame: 32 lines of 80 console characters at 640 x 480.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "platform/d3d9/d3d9.h"
#include "runtime/text/text_commands.h"
#include "tests/benchmarks/runtime/display_screen.h"

namespace {

// The display, then the text library on it.
struct TextScreen {
    vantor::benchmarks::DisplayScreen display{"TextBenchmarkWindow"};
    bool ready = false;

    TextScreen() {
        display.core->stringService = AllocOrFreeString;
        if (!display.ready) return;
        vantor::text::Constructor(nullptr);
        vantor::text::PassCoreData(display.core);
        ready = GetD3DDevice() != nullptr;
    }
    ~TextScreen() { vantor::text::Destructor(); }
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
