// Running the real game in a test: a media folder of stand-in files (flat-coloured pictures,
// short tones, two box-shaped tanks), the manual clock, an input script and the pass hook.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "game/src/game_hooks.h"

namespace vantor::gametest {

// Colours of the stand-in pictures (0xRRGGBB), so frames can tell them apart.
constexpr uint32_t kKorrodColour = 0xC00000, kKorrodHoverColour = 0xFF6464;
constexpr uint32_t kSylvaneColour = 0x0000C0, kSylvaneHoverColour = 0x6464FF;
constexpr uint32_t kPanelColour = 0x3C3C3C;
constexpr uint32_t kGroundColour = 0x228B22;
constexpr uint32_t kCamoButtonColour = 0x00A000, kCamoPressedColour = 0x00FFA0;
constexpr uint32_t kPointerColour = 0xFFFF00;

// Writes the stand-in media into a new folder and answers its path.
std::string MakeMediaFolder();

struct GameRun {
    std::string script;                                                // input script text
    std::function<void(const vantor::testing::GamePassView&)> onPass;  // every pass
    int passLimit = 4000;                                              // then the window is closed
    std::string mediaFolder;  // the folder the game runs in; empty: a new folder of stand-ins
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
