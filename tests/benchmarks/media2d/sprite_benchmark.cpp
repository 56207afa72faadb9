// Blended 32 x 32 sprites from four images, 2,000 and 5,000 a frame at 800 x 600: made by
// number through the sprite library and drawn by the frame's sprite pass (the backdrop clear,
// then every sprite in priority order), beside the same quads given straight to the device and
// a minimal direct OpenGL program drawing them with the same textures, blending and order in
// the same context. Sprite n takes image 1 + n % 4 and priority n % 4, so each image's sprites
// are one run. A frame is finished (glFinish) before the next. Time is wall time; CPU is the
// calling thread's (the submission, without the rasteriser's threads). "picture" is a digest
// of the last frame: equal digests, equal frames. The "AgainstDirectGl" pairs take their
// frames in turn with the direct program's and give the ratio as "speed": on a machine whose
// speed drifts from run to run, that ratio holds better than two separate figures.
#include <benchmark/benchmark.h>

#include <array>
#include <chrono>
#include <cstdint>
#include <vector>

#include "media2d/image/image_commands.h"
#include "media2d/sprite/sprite_commands.h"
#include "media2d/sprite/sprite_library.h"
#include "platform/d3d9/d3d9.h"
#include "runtime/core/library_slots.h"
#include "runtime/display/display_library.h"
#include "tests/benchmarks/media2d/sprite_scene.h"
#include "tests/benchmarks/platform/direct_gl.h"
#include "tests/support/engine_fixture.h"

namespace {

using namespace vantor::benchmarks::sprites;

IDirect3DDevice9* Started() {
    static bool started = false;
    if (!started) {
        started = true;
        if (vantor::testing::StartHeadlessEngine() == 0) vantor::display::ChangeDisplayMode(kWidth, kHeight, 32);
    }
    return GetD3DDevice();
}

bool StartAndMakeSprites(int count) { return Started() && MakeSprites(count); }

void BM_SpritesThroughTheLibrary(benchmark::State& state) {
    const int count = int(state.range(0));
    if (!StartAndMakeSprites(count)) return state.SkipWithError("no device or sprites");
    IDirect3DDevice9* d = GetD3DDevice();
    for (auto _ : state) LibraryFrame(d);
    state.counters["sprites"] = double(count);
    state.counters["picture"] = PictureDigest();
    DeleteSprites(count);
}
BENCHMARK(BM_SpritesThroughTheLibrary)->Arg(2000)->Arg(5000)->Unit(benchmark::kMillisecond)->UseRealTime();

// The same quads straight to the device, as the sprite pass would give them at best: the
// states, then per image one texture and one indexed draw from memory. What the library
// costs beyond this is its own.
class DeviceRuns {
public:
    DeviceRuns(IDirect3DDevice9* device, int count) : d_(device) {
        vertices_ = QuadsInDrawingOrder(count, perImage_);
        for (int q = 0; q < count; ++q)
            for (int k : {0, 1, 2, 2, 1, 3}) indices_.push_back(WORD(q * 4 + k));
    }
    ~DeviceRuns() {
        d_->SetTexture(0, nullptr);
        d_->SetRenderState(D3DRS_ALPHABLENDENABLE, FALSE);
        d_->SetRenderState(D3DRS_ZENABLE, TRUE);
    }

    void Frame() const {
        d_->SetVertexShader(nullptr);
        d_->SetFVF(vantor::sprite::kSpriteFvf);
        d_->SetRenderState(D3DRS_LIGHTING, FALSE);
        d_->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
        d_->SetRenderState(D3DRS_ZENABLE, FALSE);
        d_->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
        d_->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
        d_->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
        d_->SetSamplerState(0, D3DSAMP_MAGFILTER, D3DTEXF_POINT);
        d_->SetSamplerState(0, D3DSAMP_MINFILTER, D3DTEXF_POINT);
        d_->SetSamplerState(0, D3DSAMP_MIPFILTER, D3DTEXF_NONE);
        d_->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_MODULATE);
        d_->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_MODULATE);
        d_->BeginScene();
        d_->Clear(0, nullptr, D3DCLEAR_TARGET, kBackdrop, 1.0f, 0);
        size_t first = 0;
        for (int i = 0; i < kImages; ++i) {
            const UINT quads = UINT(perImage_[size_t(i)]);
            d_->SetTexture(0, GetImageTexture(i + 1));
            d_->DrawIndexedPrimitiveUP(D3DPT_TRIANGLELIST, 0, quads * 4, quads * 2, indices_.data(), D3DFMT_INDEX16,
                                       &vertices_[first * 4], sizeof(Vertex));
            first += quads;
        }
        d_->EndScene();
        glFinish();
    }

private:
    IDirect3DDevice9* d_;
    std::array<int, kImages> perImage_{};
    std::vector<Vertex> vertices_;
    std::vector<WORD> indices_;
};

// The images made for the sprites, without the sprites: the library draws nothing.
bool MakeImagesOnly(int count) {
    if (!StartAndMakeSprites(count)) return false;
    DeleteSprites(count);
    return true;
}

void BM_SpritesByDeviceRuns(benchmark::State& state) {
    const int count = int(state.range(0));
    if (!MakeImagesOnly(count)) return state.SkipWithError("no device or sprites");
    const DeviceRuns runs(GetD3DDevice(), count);
    for (auto _ : state) runs.Frame();
    state.counters["sprites"] = double(count);
    state.counters["picture"] = PictureDigest();
}
BENCHMARK(BM_SpritesByDeviceRuns)->Arg(2000)->Arg(5000)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_SpritesByDirectGl(benchmark::State& state) {
    const int count = int(state.range(0));
    IDirect3DDevice9* d = Started();
    if (!d) return state.SkipWithError("no device");
    // The device's back buffer is bound once it has been cleared.
    d->Clear(0, nullptr, D3DCLEAR_TARGET, kBackdrop, 1.0f, 0);
    DirectGlSprites gl(count);
    SavedGlState saved;
    gl.Bind();
    for (auto _ : state) gl.Frame();
    state.counters["sprites"] = double(count);
    state.counters["picture"] = PictureDigest();
}
BENCHMARK(BM_SpritesByDirectGl)->Arg(2000)->Arg(5000)->Unit(benchmark::kMillisecond)->UseRealTime();

// A frame of `frame` and a frame of the direct program taken in turn, so that both meet the
// same machine: the time is `frame`'s, "speed" the direct program's total time over its (1:
// as fast), "direct_ms" the direct program's mean frame.
template <typename Frame>
void AgainstDirectGl(benchmark::State& state, int count, Frame frame) {
    IDirect3DDevice9* d = GetD3DDevice();
    d->Clear(0, nullptr, D3DCLEAR_TARGET, kBackdrop, 1.0f, 0);
    const DirectGlSprites gl(count);
    using Clock = std::chrono::steady_clock;
    double own = 0, direct = 0;
    int64_t frames = 0;
    for (auto _ : state) {
        const Clock::time_point start = Clock::now();
        frame();
        const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
        {
            SavedGlState saved;
            gl.Bind();
            const Clock::time_point glStart = Clock::now();
            gl.Frame();
            direct += std::chrono::duration<double>(Clock::now() - glStart).count();
        }
        own += seconds;
        ++frames;
        state.SetIterationTime(seconds);
    }
    state.counters["sprites"] = double(count);
    state.counters["speed"] = own > 0 ? direct / own : 0;
    state.counters["direct_ms"] = frames ? direct * 1000 / double(frames) : 0;
}

void BM_SpritesLibraryAgainstDirectGl(benchmark::State& state) {
    const int count = int(state.range(0));
    if (!StartAndMakeSprites(count)) return state.SkipWithError("no device or sprites");
    IDirect3DDevice9* d = GetD3DDevice();
    AgainstDirectGl(state, count, [d] { LibraryFrame(d); });
    DeleteSprites(count);
}
BENCHMARK(BM_SpritesLibraryAgainstDirectGl)->Arg(2000)->Arg(5000)->Unit(benchmark::kMillisecond)->UseManualTime();

void BM_SpritesDeviceRunsAgainstDirectGl(benchmark::State& state) {
    const int count = int(state.range(0));
    if (!MakeImagesOnly(count)) return state.SkipWithError("no device or sprites");
    const DeviceRuns runs(GetD3DDevice(), count);
    AgainstDirectGl(state, count, [&runs] { runs.Frame(); });
}
BENCHMARK(BM_SpritesDeviceRunsAgainstDirectGl)->Arg(2000)->Arg(5000)->Unit(benchmark::kMillisecond)->UseManualTime();

}  // namespace
