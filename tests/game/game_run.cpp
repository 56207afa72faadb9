/*
 * Runs the game's process entry inside a test, counts its passes and reads back what it drew.
 * RunGame prepares the folder, environment, clock, input script and frame keeping first, then
 * stays inside WinMain until the game ends. Meanwhile test code gets its turn through the pass
 * hook, where it can call Steer or read pixels of the last presented frame. The picture helpers
 * answer from the media tables and need no running game.
 */
#include "tests/game/game_run.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "engine/startup.h"
#include "platform/d3d9/device_hooks.h"
#include "platform/testing/clock.h"
#include "platform/testing/events.h"
#include "platform/win32/input_script_hooks.h"
#include "platform/win32/kernel.h"
#include "tools/game_media/src/media_list.h"
#include "tools/game_media/src/pictures.h"

namespace vantor::gametest {
namespace {

vantor::testing::GamePassHook userHook;

const vantor::tools::game_media::PictureSpec* Picture(const std::string& name) {
    for (const auto& spec : vantor::tools::game_media::Pictures()) {
        if (spec.name == name) return &spec;
    }
    return nullptr;
}

}  // namespace

uint32_t PictureColour(const std::string& name) {
    const auto* spec = Picture(name);
    return spec ? spec->colour : 0;
}
int ProbeX(const std::string& name) {
    const auto* spec = Picture(name);
    return spec ? vantor::tools::game_media::ProbePoint(*spec).x : 0;
}
int ProbeY(const std::string& name) {
    const auto* spec = Picture(name);
    return spec ? vantor::tools::game_media::ProbePoint(*spec).y : 0;
}

int RunGame(const GameRun& run) {
    if (chdir(run.mediaFolder.c_str()) != 0) return 0;
    setenv("VANTOR_VIDEO", "offscreen", 0);  // a window when the caller asks for one
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    vantor::testing::UseManualClock(1000, 1);
    vantor::testing::LoadInputScript(run.script);
    vantor::testing::KeepPresentedFrames(run.keepsFrames);
    int passes = 0;
    bool closing = false;
    userHook = run.onPass;
    vantor::testing::SetGamePassHook([&](const vantor::testing::GamePassView& view) {
        // The pass number is an index, so the answer is the last one plus one: a limit of 4000
        // sends the close at pass 4000, with 4001 counted.
        passes = view.pass + 1;
        if (userHook) userHook(view);
        // The flag sends the close once, though the game may go through more passes before it
        // returns.
        if (view.pass >= run.passLimit && !closing) {
            closing = true;
            vantor::testing::InjectWindowClose();
        }
    });
    char commandLine[] = "";
    WinMain(GetModuleHandleA(nullptr), nullptr, commandLine, 1);
    // The hook refers to locals of this function, so it is taken out before they go.
    vantor::testing::SetGamePassHook(nullptr);
    vantor::testing::KeepPresentedFrames(false);
    return passes;
}

void Steer(const std::string& script) { vantor::testing::LoadInputScript(script); }

uint32_t FramePixel(int x, int y) {
    const vantor::testing::FramePixels frame = vantor::testing::LastPresentedFrame();
    if (x < 0 || y < 0 || x >= frame.width || y >= frame.height) return 0;
    return frame.At(x, y) & 0xFFFFFF;
}

int CountColour(int x, int y, int width, int height, uint32_t colour, int tolerance) {
    const vantor::testing::FramePixels frame = vantor::testing::LastPresentedFrame();
    int count = 0;
    for (int j = y; j < y + height && j < frame.height; ++j) {
        for (int i = x; i < x + width && i < frame.width; ++i) {
            const uint32_t p = frame.At(i, j);
            bool near = true;
            // Blue, green and red are compared in turn: at tolerance 8 a red of 0x28 matches 0x20,
            // and 0x29 does not.
            for (int shift = 0; shift <= 16; shift += 8) {
                const int a = int((p >> shift) & 0xFF), b = int((colour >> shift) & 0xFF);
                if (a - b > tolerance || b - a > tolerance) near = false;
            }
            if (near) ++count;
        }
    }
    return count;
}

}  // namespace vantor::gametest
