// The scene benchmarks' frame loop: clear, one scene of `draw`, present, and the frame rate.
#pragma once

#include <benchmark/benchmark.h>

#include "platform/d3d9/d3d9.h"
#include "runtime/display/display_library.h"

namespace vantor::benchmarks {

template <typename Draw>
void SceneFrames(benchmark::State& state, Draw draw) {
    IDirect3DDevice9* d = GetD3DDevice();
    for (auto _ : state) {
        d->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000, 1.0f, 0);
        d->BeginScene();
        draw(d);
        d->EndScene();
        d->Present(nullptr, nullptr, nullptr, nullptr);
    }
    state.counters["fps"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

}  // namespace vantor::benchmarks
