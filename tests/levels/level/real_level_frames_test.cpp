// Every OpenArena level loaded through the level commands with the packages beside it (no
// load error, the level present), and a frame drawn from its first deathmatch start: the
// level shows (the frame is not all one colour). The camera faces the way the start does: some
// starts stand closer to the wall behind them than the camera's near plane.
#include <gtest/gtest.h>

#include <cstdio>
#include <set>

#include "levels/bsp/bsp_level.h"
#include "levels/level/level_commands.h"
#include "levels/level/level_library.h"
#include "levels/zip/pk3.h"
#include "platform/base/sanitizer.h"
#include "platform/d3d9/device_hooks.h"
#include "runtime/core/core_commands.h"
#include "runtime/core/errors.h"
#include "scene/camera/camera_commands.h"
#include "tests/levels/bsp/bsp_fixtures.h"
#include "tests/support/engine_fixture.h"

namespace {

using namespace vantor::levels;

// The levels are split in eight shares, each test its own process, to keep each within its time;
// the sanitizer build, several times slower, takes every fourth level of each share.
constexpr int kShares = 8;
constexpr std::size_t kStride = VANTOR_ADDRESS_SANITIZER ? 4 : 1;

// This start faces open sky (sky faces are not drawn) over a floor whose light map is black there.
bool FacesSkyOverAnUnlitFloor(const std::string& member) { return member == "maps/czest2ctf.bsp"; }

class RealLevelFrames : public ::testing::TestWithParam<int> {};

TEST_P(RealLevelFrames, EveryLevelLoadsAndShowsFromItsFirstPlayerStart) {
    const std::string folder = "/usr/share/games/openarena/baseoa/";
    std::vector<std::pair<std::string, std::string>> levels;
    for (const char* package : {"pak1-maps.pk3", "pak6-patch085.pk3"}) {
        zip::MemberList list;
        zip::ListPk3Members((folder + package).c_str(), ".bsp", list);
        for (const auto& m : list.members)
            if (m.memberName.size() > 4 && m.memberName.compare(m.memberName.size() - 4, 4, ".bsp") == 0)
                levels.push_back({folder + package, m.memberName});
    }
    if (levels.empty()) GTEST_SKIP() << "openarena-data is not installed";
    std::vector<std::pair<std::string, std::string>> share;
    for (std::size_t i = 0; i < levels.size(); ++i)
        if (static_cast<int>(i % kShares) == GetParam() && (i / kShares) % kStride == 0) share.push_back(levels[i]);
    ASSERT_EQ(vantor::testing::StartHeadlessEngine(), 0);
    SetManualFrames();
    SetCameraBackgroundOn(0);
    SetBackgroundColor(0xFF000000);
    int shown = 0, withStart = 0;
    for (const auto& [package, member] : share) {
        SCOPED_TRACE(member);
        *vantor::core::RuntimeErrorWordAddress() = 0;
        LoadWorld(package.c_str(), member.c_str());
        ASSERT_EQ(*vantor::core::RuntimeErrorWordAddress(), 0);
        ASSERT_TRUE(level::LevelPresent());
        std::vector<uint8_t> bytes;
        uint32_t size = 0;
        ASSERT_EQ(zip::ReadPk3Member(package.c_str(), member.c_str(), bytes, size), 1);
        bsp::LevelData data;
        ASSERT_EQ(bsp::ReadBspLevel(bytes.data(), size, data), bsp::BspError::kNone);
        float origin[3], angle = 0;
        if (!vantor::testing::bsp::FirstPlayerStart(data.entities, origin, &angle)) continue;
        // Eye height above the start, looking level the start's way (engine yaw 0 is level +y).
        const bsp::Vec3 eye = bsp::LevelToEnginePoint({origin[0], origin[1], origin[2] + 40});
        PositionCamera(0, eye.x, eye.y, eye.z);
        SetCameraAngles(0, 0, 90 - angle, 0);
        StepFrame();
        StepFrame();
        const vantor::testing::FramePixels frame = vantor::testing::LastPresentedFrame();
        ASSERT_GT(frame.width, 0);
        std::set<uint32_t> colours;
        for (int y = 0; y < frame.height; y += 7)
            for (int x = 0; x < frame.width; x += 7) colours.insert(frame.At(x, y) | 0xFF000000u);
        ++withStart;
        if (colours.size() > 16u) ++shown;
        EXPECT_TRUE(colours.size() > 16u || FacesSkyOverAnUnlitFloor(member))
            << "the frame shows " << colours.size() << " colours";
    }
    // Levels without a deathmatch start (team levels) are skipped.
    if (kStride == 1) {
        EXPECT_GT(withStart, 0);
        EXPECT_GT(shown, 0);
    }
    DeleteWorld();
}

INSTANTIATE_TEST_SUITE_P(Shares, RealLevelFrames, ::testing::Range(0, kShares));

}  // namespace
