// The sprite frame in a real window (an X display, e.g. Xvfb): the sprite pass (backdrop clear
// and 2,000 or 5,000 blended sprites) and the present into the window, beside a minimal direct
// OpenGL program drawing the same quads into the same window and presenting the same way
// (a swap of the window, no swap interval). Frames are taken in turn with the direct program's
// so both meet the same machine; "speed" is the direct program's total time over the frame's
// (1: as fast), "direct_ms" the direct program's mean frame. Registered only when a display
// can be opened: where there is none (CI without an X server) the program runs nothing.
#include <SDL2/SDL.h>
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <cstring>

#include "engine/startup.h"
#include "platform/d3d9/device_hooks.h"
#include "tests/benchmarks/media2d/sprite_scene.h"
#include "tests/support/engine_fixture.h"
#include "tests/support/x_display.h"

namespace {

using namespace vantor::benchmarks::sprites;

IDirect3DDevice9* StartedInAWindow() {
    static bool started = false;
    if (!started) {
        started = true;
        ::setenv("VANTOR_VIDEO", "window", 1);
        ::setenv("VANTOR_AUDIO", "null", 1);
        ::setenv("SDL_AUDIODRIVER", "dummy", 1);
        StartEngine();
        if (vantor::startup::LastStartResult() == 0) vantor::display::ChangeDisplayMode(kWidth, kHeight, 32);
    }
    return GetD3DDevice();
}

// Frames of the library (the sprite pass, then the present into the window) and of the direct
// program (its draw into the window's own framebuffer, then the swap), taken in turn. The time
// is the library frame's; "pass_ms" and "present_ms" split it, "direct_draw_ms" and
// "direct_swap_ms" split the direct frame. The device draws its back buffer into the same
// framebuffer (its frame is cleared whole, so the direct one between them changes nothing);
// "into_window" says whether it did.
void BM_WindowedSpriteFrameAgainstDirectGl(benchmark::State& state) {
    const int count = int(state.range(0));
    IDirect3DDevice9* d = StartedInAWindow();
    if (!d || !MakeSprites(count)) return state.SkipWithError("no window, device or sprites");
    SDL_Window* window = SDL_GL_GetCurrentWindow();
    if (!window) return state.SkipWithError("no window");
    d->Clear(0, nullptr, D3DCLEAR_TARGET, kBackdrop, 1.0f, 0);
    const DirectGlSprites gl(count, true);
    using Clock = std::chrono::steady_clock;
    auto since = [](Clock::time_point from) { return std::chrono::duration<double>(Clock::now() - from).count(); };
    double pass = 0, present = 0, draw = 0, swap = 0;
    for (auto _ : state) {
        Clock::time_point at = Clock::now();
        LibraryFrame(d);  // ends with glFinish, as the direct draw does
        const double passSeconds = since(at);
        at = Clock::now();
        d->Present(nullptr, nullptr, nullptr, nullptr);
        glFinish();
        const double presentSeconds = since(at);
        {
            SavedGlState saved;
            gl.Bind();
            at = Clock::now();
            gl.Frame();
            draw += since(at);
            at = Clock::now();
            SDL_GL_SwapWindow(window);
            glFinish();
            swap += since(at);
        }
        pass += passSeconds;
        present += presentSeconds;
        state.SetIterationTime(passSeconds + presentSeconds);
    }
    const double frames = double(state.iterations());
    state.counters["sprites"] = double(count);
    state.counters["speed"] = pass + present > 0 ? (draw + swap) / (pass + present) : 0;
    state.counters["pass_ms"] = pass * 1000 / frames;
    state.counters["present_ms"] = present * 1000 / frames;
    state.counters["direct_draw_ms"] = draw * 1000 / frames;
    state.counters["direct_swap_ms"] = swap * 1000 / frames;
    state.counters["into_window"] = vantor::testing::DrawsIntoWindow() ? 1 : 0;
    DeleteSprites(count);
}

// What a present that copies would be made of: a frame-sized copy of a texture into another
// texture (arg 0), and into the window's own framebuffer, turned upright (arg 1), which costs
// as much as drawing a full-screen quad. The device pays it only when it cannot draw straight
// into the window (its back buffer then is a texture, top row first).
void BM_WindowedFrameCopies(benchmark::State& state) {
    IDirect3DDevice9* d = StartedInAWindow();
    if (!d) return state.SkipWithError("no window or device");
    SavedGlState saved;
    GLuint textures[2] = {}, framebuffers[2] = {};
    glGenTextures(2, textures);
    glGenFramebuffers(2, framebuffers);
    for (int i = 0; i < 2; ++i) {
        glBindTexture(GL_TEXTURE_2D, textures[i]);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, kWidth, kHeight, 0, GL_BGRA, GL_UNSIGNED_BYTE, nullptr);
        glBindFramebuffer(GL_DRAW_FRAMEBUFFER, framebuffers[i]);
        glFramebufferTexture2D(GL_DRAW_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, textures[i], 0);
    }
    glDisable(GL_SCISSOR_TEST);
    const bool intoWindow = state.range(0) == 1;
    for (auto _ : state) {
        glBindFramebuffer(GL_READ_FRAMEBUFFER, framebuffers[0]);
        glBindFramebuffer(GL_DRAW_FRAMEBUFFER, intoWindow ? 0 : framebuffers[1]);
        glBlitFramebuffer(0, 0, kWidth, kHeight, 0, intoWindow ? kHeight : 0, kWidth, intoWindow ? 0 : kHeight,
                          GL_COLOR_BUFFER_BIT, GL_NEAREST);
        glFinish();
    }
    glDeleteFramebuffers(2, framebuffers);
    glDeleteTextures(2, textures);
}

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (vantor::testing::XDisplayAnswers()) {
        benchmark::RegisterBenchmark("BM_WindowedSpriteFrameAgainstDirectGl", BM_WindowedSpriteFrameAgainstDirectGl)
            ->Arg(2000)
            ->Arg(5000)
            ->Unit(benchmark::kMillisecond)
            ->UseManualTime();
        benchmark::RegisterBenchmark("BM_WindowedFrameCopies", BM_WindowedFrameCopies)
            ->Arg(0)
            ->Arg(1)
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime();
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
