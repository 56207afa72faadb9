// Collision slots in a headless engine: a slot follows its object or camera from frame to
// frame, and a move into a level's faces is stopped short and slid (or put back), through the
// level commands and the frame's passes.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <utility>

#include "levels/bsp/bsp_level.h"
#include "levels/level/level_commands.h"
#include "levels/level/level_library.h"
#include "objects/object/object_make_commands.h"
#include "objects/object/object_position_commands.h"
#include "runtime/core/core_commands.h"
#include "runtime/core/errors.h"
#include "scene/camera/camera_commands.h"
#include "tests/levels/level/level_fixtures.h"
#include "tests/levels/zip/zip_fixtures.h"
#include "tests/support/engine_fixture.h"
#include "tests/support/test_folder.h"

namespace {

using namespace vantor::levels;

class CollisionSlots : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(vantor::testing::StartHeadlessEngine(), 0);
        SetManualFrames();
        ASSERT_TRUE(folder.ok());
    }
    void TearDown() override { DeleteWorld(); }
    vantor::testing::TestFolder folder{"collision_slots"};
};

// The written floor (engine y = 0, x and z within +-29): an object dropped through it from
// y = 3 to (1, -3, 0). Its sphere's (or ellipsoid's) centre stops at the floor plus the height
// radius plus the slot's height, and slides on to x = 1; the putting-back mode returns it to
// where the frame began.
TEST_F(CollisionSlots, ASlotFollowsItsObjectAndStopsItAtTheFloor) {
    const std::string package = folder.Write(
        "floor.pk3", zipfix::BuildZip({zipfix::Stored(
                         "maps/room.bsp", vantor::testing::levelfix::Room("textures/test/floor").Write())}));
    LoadWorld(package.c_str(), "maps/room.bsp");
    ASSERT_TRUE(level::LevelPresent());
    MakeObjectCube(1, 0.2f);
    struct Case {
        const char* name;
        int mode;
        float height;
        float x, y;             // where the object ends
        float ellipsoidHeight;  // an ellipsoid of radii (0.5, this, 0.5) when not 0
    } cases[] = {
        {"slide", 0, 0, 1, 0.5f, 0},  {"put back", 1, 0, 0, 3, 0},           {"height 1", 0, 1, 1, 1.5f, 0},
        {"ellipsoid", 0, 0, 1, 1, 1}, {"ellipsoid put back", 1, 0, 0, 3, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PositionObject(1, 0, 3, 0);
        SetCollisionObjectSphere(1, 1, 0.5f, c.mode);
        // The ellipsoid keeps the response mode the sphere command set.
        if (c.ellipsoidHeight != 0) SetCollisionObjectEllipsoid(1, 1, 0.5f, c.ellipsoidHeight, 0.5f);
        SetCollisionHeight(1, c.height);
        StepFrame();  // the slot's first run only takes its start; the frame's end samples it
        EXPECT_EQ(CollisionSlotHit(1), 0);
        // The slot follows the object: a move in the open is left alone.
        PositionObject(1, 0.5f, 2.5f, 0.5f);
        StepFrame();
        EXPECT_EQ(CollisionSlotHit(1), 0);
        EXPECT_NEAR(ObjectPositionX(1), 0.5f, 1e-4f);
        PositionObject(1, 0, 3, 0);
        StepFrame();
        PositionObject(1, 1, -3, 0);
        StepFrame();
        EXPECT_NEAR(ObjectPositionX(1), c.x, 0.02f);
        EXPECT_NEAR(ObjectPositionY(1), c.y, 0.02f);
        EXPECT_NEAR(ObjectPositionZ(1), 0, 0.02f);
        EXPECT_EQ(CollisionSlotHit(1), 1);
        EXPECT_EQ(CollisionSlotHit(1), 0) << "reading the hit clears it";
        // The response is the slide's change to the move.
        if (c.mode == 0) {
            EXPECT_NEAR(CollisionResponseY(1), c.y + 3, 0.02f);
        }
        DisableCollisionSlot(1);
    }
    // A radius that is not above zero is refused and leaves the slot as it was (a sphere of
    // radius 0.5), for spheres and ellipsoids alike.
    PositionObject(1, 0, 3, 0);
    SetCollisionObjectSphere(1, 1, 0.5f, 0);
    SetCollisionHeight(1, 0);
    for (float radius : {0.0f, -1.0f}) {
        SetCollisionObjectSphere(1, 1, radius, 0);
        SetCollisionObjectEllipsoid(1, 1, 0.5f, radius, 0.5f);
        SetCollisionObjectEllipsoid(1, 1, radius, 1, 1);
    }
    StepFrame();
    PositionObject(1, 1, -3, 0);
    StepFrame();
    EXPECT_NEAR(ObjectPositionY(1), 0.5f, 0.02f);
    EXPECT_EQ(CollisionSlotHit(1), 1);
    DisableCollisionSlot(1);
}

// Camera 0 at eye height over oa_dm1's first start, moved 200 engine units (far past the arena)
// in eight directions: the slot stops it short of every wall it meets, and the slide carries it
// along the wall rather than leaving it where it touched.
TEST_F(CollisionSlots, ACameraMovedIntoTheWallsOfARealLevelStopsShortAndSlides) {
    const std::string package = "/usr/share/games/openarena/baseoa/pak1-maps.pk3";
    std::FILE* file = std::fopen(package.c_str(), "rb");
    if (!file) GTEST_SKIP() << "openarena-data is not installed";
    std::fclose(file);
    LoadWorld(package.c_str(), "maps/oa_dm1.bsp");
    ASSERT_TRUE(level::LevelPresent());
    float origin[3];
    ASSERT_TRUE(vantor::testing::bsp::FirstPlayerStart(level::CurrentLevelView().level->entities, origin));
    const bsp::Vec3 start = bsp::LevelToEnginePoint({origin[0], origin[1], origin[2] + 40});
    int stopped = 0, slid = 0;
    for (int i = 0; i < 8; ++i) {
        SCOPED_TRACE(i);
        PositionCamera(0, start.x, start.y, start.z);
        SetCollisionCameraSphere(1, 0, 0.5f, 0);
        StepFrame();
        CollisionSlotHit(1);
        const float a = static_cast<float>(i) * 0.785398f;
        const float dx = std::cos(a), dz = std::sin(a);
        PositionCamera(0, start.x + 200 * dx, start.y, start.z + 200 * dz);
        StepFrame();
        const float mx = CameraPositionX(0) - start.x, my = CameraPositionY(0) - start.y,
                    mz = CameraPositionZ(0) - start.z;
        if (CollisionSlotHit(1) != 1) continue;
        ++stopped;
        const float along = mx * dx + mz * dz, across = std::fabs(mz * dx - mx * dz);
        EXPECT_LT(std::sqrt(mx * mx + my * my + mz * mz), 200.0f);
        EXPECT_GT(along, 0.5f) << "the camera moved before it touched";
        if (across > 0.1f) ++slid;
    }
    DisableCollisionSlot(1);
    EXPECT_GE(stopped, 6);
    EXPECT_GE(slid, 1) << "no move slid along a wall";
}

}  // namespace
