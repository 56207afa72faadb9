// Frames of a few named OpenArena levels from their first player start, at a fixed system
// time, compared at nine fixed probes with the colours kept here (captured once from this
// library's frames, checked by eye: whole, curves round, the shaders' stages drawn; sky is
// not drawn), within a tolerance that allows for filtering rounding.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "levels/bsp/bsp_level.h"
#include "levels/level/level_commands.h"
#include "levels/level/level_library.h"
#include "platform/d3d9/device_hooks.h"
#include "platform/testing/clock.h"
#include "runtime/core/core_commands.h"
#include "runtime/core/errors.h"
#include "scene/camera/camera_commands.h"
#include "tests/levels/bsp/bsp_fixtures.h"
#include "tests/support/engine_fixture.h"
#include "tests/support/kept_frames.h"

namespace {

using namespace vantor::levels;

// Each table entry becomes one test: the level is loaded into a headless engine, camera 0 is
// placed at its first player start, and the presented frame is read back and compared channel by
// channel. Loading comes before placing the camera because the start is read from the loaded
// level's entities. The clock is set before the frames are stepped, and the level is deleted at
// the end.
constexpr int kProbes = 9;
// Applies to each colour channel separately: a kept 0x16 (22) accepts 14 to 30.
constexpr int kTolerance = 8;

struct KeptCapture {
    const char* package;
    const char* member;
    uint32_t probes[kProbes];  // X8R8G8B8 at (1/4, 1/2, 3/4) of the width by the same of the height, row by row
};

// Each member starts with "maps/" and ends in ".bsp"; the code below cuts five and four characters
// by count, without checking.
const KeptCapture kCaptures[] = {
    {"pak1-maps.pk3",
     "maps/oa_dm1.bsp",
     {0x0D0702, 0x161614, 0x130A04, 0x1C1006, 0x1E0703, 0x211507, 0x342211, 0x3A2612, 0x261507}},
    {"pak1-maps.pk3",
     "maps/aggressor.bsp",
     {0x060606, 0x362820, 0x0A0A08, 0x100E0C, 0x44403A, 0x1A1816, 0x0C0A0A, 0x3A2C26, 0x0A0A0A}},
    {"pak1-maps.pk3",
     "maps/kaos.bsp",
     {0x020000, 0x040200, 0x020200, 0x020200, 0x040202, 0x020200, 0x1A2226, 0x242E36, 0x1E262C}},
    {"pak6-patch085.pk3",
     "maps/ctf_compromise.bsp",
     {0x140E04, 0x1A1208, 0x302212, 0x1E1408, 0x3C2C16, 0x100E08, 0x805E34, 0x886236, 0x0D0C08}},
    {"pak1-maps.pk3",
     "maps/oa_shouse.bsp",
     {0x120C02, 0x000000, 0x0C0602, 0x050400, 0x040500, 0x020200, 0xCD6A0D, 0x0B1001, 0x030500}},
    {"pak1-maps.pk3",
     "maps/hydronex.bsp",
     {0x3F2F2F, 0x3E2F2F, 0x342626, 0x030302, 0x020201, 0x030302, 0x020202, 0x030302, 0x030302}},
    {"pak6-patch085.pk3",
     "maps/oa_koth2.bsp",
     {0x181C16, 0x212217, 0x627054, 0x20241C, 0x161C18, 0x434B32, 0x0A0E08, 0x161610, 0x080806}},
};

class KeptCaptures : public ::testing::TestWithParam<KeptCapture> {};

TEST_P(KeptCaptures, AFrameFromTheFirstStartMatchesItsProbes) {
    const KeptCapture& kept = GetParam();
    const std::string package = std::string("/usr/share/games/openarena/baseoa/") + kept.package;
    std::FILE* file = std::fopen(package.c_str(), "rb");
    // A machine without the game data skips here, before the engine starts or a level loads.
    if (!file) GTEST_SKIP() << "openarena-data is not installed";
    std::fclose(file);
    ASSERT_EQ(vantor::testing::StartHeadlessEngine(), 0);
    SetManualFrames();
    SetCameraBackgroundOn(0);
    SetBackgroundColor(0xFF000000);
    LoadWorld(package.c_str(), kept.member);
    ASSERT_EQ(*vantor::core::RuntimeErrorWordAddress(), 0);
    ASSERT_TRUE(level::LevelPresent());
    float origin[3], angle = 0;
    ASSERT_TRUE(vantor::testing::bsp::FirstPlayerStart(level::CurrentLevelView().level->entities, origin, &angle));
    // The 40 is added to the level's height axis, so it must come before the change to engine
    // axes.
    const bsp::Vec3 eye = bsp::LevelToEnginePoint({origin[0], origin[1], origin[2] + 40});
    PositionCamera(0, eye.x, eye.y, eye.z);
    // A start angle of 0 gives 90, which looks along the level's x; an angle of 90 gives 0.
    SetCameraAngles(0, 0, 90 - angle, 0);
    // Animated and scrolling stages stand still at 1.5 s.
    vantor::testing::UseManualClock(1500, 0);
    StepFrame();
    StepFrame();
    const vantor::testing::FramePixels frame = vantor::testing::LastPresentedFrame();
    ASSERT_GT(frame.width, 0);
    vantor::testing::KeepFrame(frame, kept.member + 5);
    std::string seen;
    for (int i = 0; i < kProbes; ++i) {
        // Probe 5 has column 2 and row 1, so a 640 x 480 frame is read at (480, 240).
        const int x = frame.width * (1 + i % 3) / 4, y = frame.height * (1 + i / 3) / 4;
        // The mask drops the top byte, which the kept colours leave at zero.
        const uint32_t c = frame.At(x, y) & 0xFFFFFFu, k = kept.probes[i];
        char hex[16];
        std::snprintf(hex, sizeof hex, "0x%06X, ", c);
        seen += hex;
        // Blue, green, then red. The casts to int keep a negative difference from wrapping as
        // unsigned. A mismatch doesn't stop the loop, so one run reports all the probes.
        for (int shift = 0; shift < 24; shift += 8)
            EXPECT_LE(std::abs(int((c >> shift) & 255) - int((k >> shift) & 255)), kTolerance)
                << kept.member << " probe " << i << " at " << x << ", " << y;
    }
    RecordProperty("probes", seen);
    if (HasFailure()) std::printf("%s seen: %s\n", kept.member, seen.c_str());
    DeleteWorld();
}

INSTANTIATE_TEST_SUITE_P(Levels, KeptCaptures, ::testing::ValuesIn(kCaptures),
                         [](const ::testing::TestParamInfo<KeptCapture>& info) {
                             // "maps/oa_dm1.bsp" becomes "oa_dm1". GoogleTest needs these names
                             // unique, made of letters, digits and underscores.
                             std::string name = info.param.member + 5;
                             return name.substr(0, name.size() - 4);
                         });

}  // namespace
