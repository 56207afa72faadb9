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
#include "tests/benchmarks/media2d/sprite_scene.h"
#include "tests/support/engine_fixture.h"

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
// "direct_swap_ms" split the direct frame. (The direct picture stands upside down in the
// window's bottom-up framebuffer; the work is the same.)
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
    DeleteSprites(count);
}

// What the present is made of: a frame-sized copy of the back buffer into another texture
// (arg 0), and into the window's own framebuffer, turned upright (arg 1), which the device's
// present cannot avoid (its back buffer is a texture, top row first) and the direct program,
// drawing straight into the window, never pays.
void BM_WindowedFrameCopies(benchmark::State& state) {
    IDirect3DDevice9* d = StartedInAWindow();
    if (!d) return state.SkipWithError("no window or device");
    d->Clear(0, nullptr, D3DCLEAR_TARGET, kBackdrop, 1.0f, 0);
    SavedGlState saved;
    GLuint texture = 0, framebuffer = 0;
    glGenTextures(1, &texture);
    glBindTexture(GL_TEXTURE_2D, texture);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, kWidth, kHeight, 0, GL_BGRA, GL_UNSIGNED_BYTE, nullptr);
    glGenFramebuffers(1, &framebuffer);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, framebuffer);
    glFramebufferTexture2D(GL_DRAW_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture, 0);
    glDisable(GL_SCISSOR_TEST);
    const bool intoWindow = state.range(0) == 1;
    for (auto _ : state) {
        glBindFramebuffer(GL_READ_FRAMEBUFFER, GLuint(saved.framebuffer));
        glBindFramebuffer(GL_DRAW_FRAMEBUFFER, intoWindow ? 0 : framebuffer);
        glBlitFramebuffer(0, 0, kWidth, kHeight, 0, intoWindow ? kHeight : 0, kWidth, intoWindow ? 0 : kHeight,
                          GL_COLOR_BUFFER_BIT, GL_NEAREST);
        glFinish();
    }
    glBindFramebuffer(GL_READ_FRAMEBUFFER, GLuint(saved.framebuffer));
    glDeleteFramebuffers(1, &framebuffer);
    glDeleteTextures(1, &texture);
}

// Whether an X display answers: only then is there a window to measure in.
bool DisplayAnswers() {
    const char* display = std::getenv("DISPLAY");
    if (!display || !*display) return false;
    SDL_SetHint(SDL_HINT_VIDEODRIVER, "x11");
    const bool answers = SDL_VideoInit("x11") == 0;
    if (answers) SDL_VideoQuit();
    SDL_SetHint(SDL_HINT_VIDEODRIVER, "");
    return answers;
}

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (DisplayAnswers()) {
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
