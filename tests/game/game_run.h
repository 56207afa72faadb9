// Running the real game in a test: in the media folder the build generates, on the manual
// clock, with an input script and the pass hook.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "game/src/game_hooks.h"
#include "tests/test_paths.h"

namespace vantor::gametest {

// The main colour (0xRRGGBB) of one of the game's pictures, and a pixel of it that shows that
// colour, by the media tables.
uint32_t PictureColour(const std::string& name);
int ProbeX(const std::string& name);
int ProbeY(const std::string& name);

struct GameRun {
    std::string script;                                                // input script text
    std::function<void(const vantor::testing::GamePassView&)> onPass;  // every pass
    int passLimit = 4000;                                              // then the window is closed
    std::string mediaFolder = vantor::testing::GameMediaFolder();      // the folder the game runs in
    // The pass hook runs after the next frame has begun (the sprite backdrop cleared): in a window
    // the device keeps a copy of each presented frame for FramePixel and CountColour. A timed run
    // that reads no pixels goes without.
    bool keepsFrames = true;
};

// Runs GameMain through the process entry in its media folder until it returns; answers the
// number of passes seen.
int RunGame(const GameRun& run);

// Replaces the input script from a pass hook (times from now).
void Steer(const std::string& script);

// The pixel of the frame last presented (0xRRGGBB), 0 outside it.
uint32_t FramePixel(int x, int y);
// How many pixels of a rectangle of the last presented frame have that colour (within tolerance).
int CountColour(int x, int y, int width, int height, uint32_t colour, int tolerance = 8);

}  // namespace vantor::gametest
