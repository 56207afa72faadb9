// Present of an 800 x 600 back buffer into a window of the same size, and stretched.
#include <SDL2/SDL.h>
#include <benchmark/benchmark.h>

#include <cstdlib>

#include "platform/d3d9/d3d9.h"
#include "platform/d3d9/device_hooks.h"

namespace {

struct PresentFixture {
    IDirect3D9* d3d = nullptr;
    IDirect3DDevice9* device = nullptr;
    SDL_Window* window = nullptr;

    PresentFixture(int windowWidth, int windowHeight) {
        setenv("VANTOR_VIDEO", "offscreen", 0);
        d3d = Direct3DCreate9(D3D_SDK_VERSION);
        if (!d3d) return;
        window = SDL_CreateWindow("present", 0, 0, windowWidth, windowHeight, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
        vantor::testing::SetDeviceWindowOverride(window);
        D3DPRESENT_PARAMETERS p{};
        p.BackBufferWidth = 800;
        p.BackBufferHeight = 600;
        p.BackBufferFormat = D3DFMT_X8R8G8B8;
        p.BackBufferCount = 1;
        p.SwapEffect = D3DSWAPEFFECT_COPY;
        p.Windowed = TRUE;
        p.EnableAutoDepthStencil = TRUE;
        p.AutoDepthStencilFormat = D3DFMT_D24S8;
        p.PresentationInterval = D3DPRESENT_INTERVAL_IMMEDIATE;
        d3d->CreateDevice(0, D3DDEVTYPE_HAL, nullptr, D3DCREATE_HARDWARE_VERTEXPROCESSING, &p, &device);
    }

    ~PresentFixture() {
        if (device) device->Release();
        vantor::testing::SetDeviceWindowOverride(nullptr);
        if (window) SDL_DestroyWindow(window);
        if (d3d) d3d->Release();
    }
};

void RunPresent(benchmark::State& state, int windowWidth, int windowHeight) {
    PresentFixture fixture(windowWidth, windowHeight);
    if (!fixture.device) {
        state.SkipWithError("no device");
        return;
    }
    DWORD colour = 0;
    for (auto _ : state) {
        fixture.device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000 | (colour++ & 0xFFFFFF), 1.f, 0);
        fixture.device->Present(nullptr, nullptr, nullptr, nullptr);
    }
    // The last frame must really have reached the window.
    vantor::testing::FramePixels frame = vantor::testing::LastPresentedFrame();
    benchmark::DoNotOptimize(frame.pixels.data());
    vantor::testing::ClearPresentLog();
    state.counters["fps"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

void BM_Present800x600(benchmark::State& state) { RunPresent(state, 800, 600); }
void BM_Present800x600Stretched(benchmark::State& state) { RunPresent(state, 1024, 768); }

BENCHMARK(BM_Present800x600)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Present800x600Stretched)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
