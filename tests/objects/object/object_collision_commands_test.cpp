// The collision and picking commands on a headless engine: slide against stop across frames
// the frame loop runs, hits as they begin, picking under a view on the right half of the
// display, segments against objects, and the game's shells against its units.
#include <limits>

#include "objects/collision/sliding.h"
#include "objects/object/object_commands.h"
#include "runtime/core/frame.h"
#include "runtime/display/display_library.h"
#include "scene/camera/camera_commands.h"
#include "scene/camera/camera_library.h"
#include "tests/objects/object/object_test_support.h"

namespace object_test {
namespace {

bool Near(float a, float b) { return std::fabs(a - b) < 1e-3f; }

TEST_F(ObjectTest, SlideAgainstStopAcrossFrames) {
    MakeObjectBox(1, 2, 10, 10);
    MakeObjectSphere(2, 1);
    MakeObjectSphere(3, 1);
    SetAutomaticObjectCollision(2, 0.5f, 0);
    SetAutomaticObjectCollision(3, 0.5f, 1);
    PositionObject(2, -3, 0, 0);
    PositionObject(3, -3, 0, 2);
    StepFrame();
    for (int frame = 0; frame < 10; ++frame) {
        PositionObject(2, ObjectPositionX(2) + 0.4f, 0, ObjectPositionZ(2) + 0.1f);
        PositionObject(3, ObjectPositionX(3) + 0.4f, 0, ObjectPositionZ(3) + 0.1f);
        StepFrame();
    }
    EXPECT_TRUE(Near(ObjectPositionX(2), -1.5f)) << ObjectPositionX(2);
    EXPECT_TRUE(Near(ObjectPositionZ(2), 1.0f)) << ObjectPositionZ(2);
    EXPECT_TRUE(Near(ObjectPositionX(3), -1.8f)) << ObjectPositionX(3);
    EXPECT_TRUE(Near(ObjectPositionZ(3), 2.3f)) << ObjectPositionZ(3);
    EXPECT_EQ(ObjectCollision(2, 1), 0);
    EXPECT_EQ(Error(), 0);
}

TEST_F(ObjectTest, HitsBeginOnceAcrossFrames) {
    MakeObjectSphere(1, 2);
    MakeObjectSphere(2, 2);
    PositionObject(2, 5, 0, 0);
    std::vector<int> seen;
    const float path[] = {5, 1.5f, 1.5f, 1.0f, 5, 1.5f};
    for (float x : path) {
        PositionObject(2, x, 0, 0);
        StepFrame();
        seen.push_back(ObjectHit(1, 2));
    }
    EXPECT_EQ(seen, (std::vector<int>{0, 1, 0, 0, 0, 1}));
    SetGlobalCollisionOff();
    EXPECT_EQ(ObjectCollision(1, 0), 0);
    SetGlobalCollisionOn();
    EXPECT_EQ(ObjectCollision(1, 0), 2);
    EXPECT_EQ(ObjectCollision(1, 7), 0);
    EXPECT_EQ(Error(), 7008);
}

TEST_F(ObjectTest, PickingUnderARightHalfView) {
    vantor::display::ChangeDisplayMode(800, 600, 32);
    SetCameraView(0, 400, 0, 800, 600);
    MakeObjectCube(1, 2);
    MakeObjectCube(2, 2);
    MakeObjectCube(3, 2);
    PositionCamera(0, 0, 0, 0);
    SetCameraAngles(0, 0, 0, 0);
    PositionObject(1, 0, 0, 10);
    PositionObject(2, 0, 0, 20);  // behind 1
    PositionObject(3, 3, 0, 10);
    // The middle of the right half looks straight ahead.
    EXPECT_EQ(PickObject(600, 300, 1, 10), 1);
    EXPECT_TRUE(Near(GetPickDistance(), 9));
    EXPECT_TRUE(Near(GetPickVectorZ(), 9));
    EXPECT_TRUE(Near(GetPickVectorY(), 0));
    EXPECT_EQ(PickObject(600, 300, 2, 10), 2);
    EXPECT_EQ(PickObject(600, 300, 5, 1), 0);
    HideObject(1);
    EXPECT_EQ(PickObject(600, 300, 1, 10), 2);
    ShowObject(1);
    // Off to the right, the third cube.
    EXPECT_EQ(PickObject(ObjectScreenX(3), ObjectScreenY(3), 1, 10), 3);
    // The left half of the display is outside the view: nothing straight ahead there.
    EXPECT_EQ(PickObject(200, 300, 1, 2), 0);
    PickScreen(600, 300, 100);
    EXPECT_TRUE(Near(GetPickDistance(), 100));
    EXPECT_TRUE(Near(GetPickVectorZ(), 100));
    EXPECT_EQ(Error(), 0);
}

TEST_F(ObjectTest, PickingAtTheFarthestPixels) {
    // Pixels at the ends of an int look almost along the screen's own axes: left, right, up
    // and down from the camera, each to its own cube.
    const struct { float x, y; } places[] = {{500, 0}, {-500, 0}, {0, 500}, {0, -500}};
    for (int n = 0; n < 4; ++n) {
        MakeObjectCube(n + 1, 40);
        PositionObject(n + 1, places[n].x, places[n].y, 0);
    }
    PositionCamera(0, 0, 0, 0);
    SetCameraAngles(0, 0, 0, 0);
    constexpr int kMost = std::numeric_limits<int>::max(), kLeast = std::numeric_limits<int>::min();
    EXPECT_EQ(PickObject(kMost, 240, 1, 4), 1);
    EXPECT_EQ(PickObject(kLeast, 240, 1, 4), 2);
    EXPECT_EQ(PickObject(320, kLeast, 1, 4), 3);
    EXPECT_EQ(PickObject(320, kMost, 1, 4), 4);
    EXPECT_EQ(Error(), 0);
}

TEST_F(ObjectTest, SegmentsAgainstAnObject) {
    MakeObjectCube(1, 2);
    PositionObject(1, 0, 0, 10);
    EXPECT_TRUE(Near(IntersectObject(1, 0, 0, 0, 0, 0, 20), 9));
    EXPECT_EQ(IntersectObject(1, 0, 0, 0, 0, 0, 5), 0);  // short of it
    EXPECT_EQ(IntersectObject(1, 5, 0, 0, 5, 0, 20), 0);
    EXPECT_EQ(IntersectObject(2, 0, 0, 0, 0, 0, 20), 0);
    EXPECT_EQ(Error(), 7008);
}

TEST_F(ObjectTest, TheCameraStopsAtABox) {
    SetAutomaticCameraCollision(22000001, 1, 1);
    EXPECT_EQ(Error(), 7201);
    Error() = 0;
    SetAutomaticCameraCollision(5, 1, 1);
    EXPECT_EQ(Error(), 7203);
    Error() = 0;
    MakeObjectCube(1, 2);
    PositionCamera(0, 0, 0, -10);
    SetAutomaticCameraCollision(0, 0.5f, 1);
    StepFrame();
    PositionCamera(0, 0, 0, -1.2f);
    StepFrame();
    EXPECT_TRUE(Near(CameraPositionZ(0), -10)) << CameraPositionZ(0);
    PositionCamera(0, 0, 0, -5);
    StepFrame();
    EXPECT_TRUE(Near(CameraPositionZ(0), -5));
    EXPECT_EQ(Error(), 0);
}

// A box that stops at a wall gets back the free turn it had at the last frame's end, whichever
// command set that turn. Asking for a turn of 0 afterwards reads the restored turn as angles.
TEST_F(ObjectTest, AStoppedBoxGetsBackTheFreeTurnOfTheLastFrame) {
    const struct {
        const char* writer;
        void (*turn)();
    } cases[] = {
        {"TurnObjectRight", [] { TurnObjectRight(2, 20); }},
        {"CopyObjectRotation", [] { CopyObjectRotation(2, 3); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.writer);
        for (int n = 1; n <= 3; ++n) {
            if (ObjectExist(n)) DeleteObject(n);
        }
        MakeObjectBox(1, 2, 10, 10);
        MakeObjectBox(2, 1, 1, 1);
        MakeObjectBox(3, 1, 1, 1);
        PositionObject(3, 50, 0, 0);
        TurnObjectRight(3, 50);
        SetAutomaticObjectCollision(2, 0, 1);
        PositionObject(2, -5, 0, 0);
        TurnObjectRight(2, 30);
        StepFrame();
        c.turn();  // the mover now faces 50 degrees about y
        StepFrame();
        TurnObjectRight(2, 10);
        PositionObject(2, -1.2f, 0, 0);
        StepFrame();
        EXPECT_TRUE(Near(ObjectPositionX(2), -5)) << ObjectPositionX(2);
        TurnObjectRight(2, 0);
        EXPECT_NEAR(ObjectAngleY(2), 50, 1e-2f);
        EXPECT_EQ(Error(), 0);
    }
}

// The game's pattern: 49 shells of diameter 1 tested against 20 box units every pass.
TEST_F(ObjectTest, ShellsAgainstUnits) {
    for (int u = 100; u < 120; ++u) {
        MakeObjectCube(u, 10);
        PositionObject(u, float(u - 100) * 30.0f, 0, 0);
    }
    for (int s = 50; s <= 98; ++s) {
        MakeObjectSphere(s, 1.0f);
        // Shell s lies in unit (s - 50) % 20 when s is even, between units when odd.
        const int unit = (s - 50) % 20;
        PositionObject(s, float(unit) * 30.0f + (s % 2 ? 15.0f : 4.0f), 0, 0);
    }
    int hits = 0;
    for (int s = 50; s <= 98; ++s) {
        for (int u = 100; u < 120; ++u) {
            const int hit = ObjectCollision(s, u);
            const bool expected = s % 2 == 0 && u - 100 == (s - 50) % 20;
            EXPECT_EQ(hit, expected ? 1 : 0) << s << " " << u;
            hits += hit;
        }
    }
    EXPECT_EQ(hits, 25);
    // Against any object: the last made of those it touches. Shells 50, 70 and 90 lie on one
    // spot in unit 100, and 90 was made after the unit.
    EXPECT_EQ(ObjectCollision(50, 0), 90);
    EXPECT_EQ(ObjectCollision(51, 0), 91);
    HideObject(90);  // hidden objects still collide
    EXPECT_EQ(ObjectCollision(70, 0), 90);
    EXPECT_EQ(Error(), 0);
}

// The static collision getters read the last slide of the static world until a box test
// takes the push getters back.
TEST_F(ObjectTest, StaticCollisionGettersReadTheLastSlide) {
    namespace collision = vantor::objects::collision;
    // The ground at 0 as the static world gathers it: corners divided by the radii (10, 30, 10).
    const float floats[] = {-50, 0, -50, 50, 0, 50, 50, 0, -50, -50, 0, -50, -50, 0, 50, 50, 0, 50};
    const int values[] = {12, 13};
    ASSERT_EQ(collision::SlideEllipsoidAgainst({100, 100, -100}, {100, 0, -100}, {10, 30, 10}, 1, floats, values), 1);
    EXPECT_TRUE(Near(GetStaticCollisionX(), 0));
    EXPECT_TRUE(Near(GetStaticCollisionY(), 30.3f - 100)) << GetStaticCollisionY();
    EXPECT_TRUE(Near(GetStaticCollisionZ(), 0));
    EXPECT_EQ(GetStaticCollisionFlag(), 1);
    EXPECT_EQ(GetStaticCollisionCount(), 18);
    EXPECT_EQ(GetStaticCollisionEntry(), 12);
    EXPECT_TRUE(Near(GetStaticCollisionPointX(), 100));
    EXPECT_TRUE(std::fabs(GetStaticCollisionPointY()) < 0.5f) << GetStaticCollisionPointY();
    EXPECT_TRUE(Near(GetStaticCollisionPointZ(), -100));
    // A box test: the push getters answer for it now; the slide's other results stay.
    EXPECT_EQ(MakeStaticCollisionBox(0, 0, 0, 10, 10, 10), 1);
    EXPECT_EQ(CheckStaticCollision(-3, 1, 1, -1, 2, 2, -1, 1, 1, 1, 2, 2), 1);
    EXPECT_TRUE(Near(GetStaticCollisionX(), 1)) << GetStaticCollisionX();
    EXPECT_TRUE(Near(GetStaticCollisionY(), 0));
    EXPECT_EQ(GetStaticCollisionEntry(), 12);
    EXPECT_EQ(Error(), 0);
}

// The box-list getters: the walk point of the last segment walk, and the push of the last box
// test, until a static-world slide takes the push getters.
TEST_F(ObjectTest, BoxListGettersReadTheWalkPointAndThePush) {
    EXPECT_EQ(MakeStaticCollisionBox(0, 0, 0, 10, 10, 10), 1);
    struct Walk {
        float startX, margin, divisor;
        int hit;
        float pointX;  // the last free point, or the start
    };
    const Walk walks[] = {
        {-10, 0, 1, 1, -1},   // enters at x 0: the point before that step
        {-10, 2, 1, 1, -3},   // the margin grows the box
        {-10, 0, 2, 1, -1},   // half the segment still reaches it
        {-10, 0, 4, 0, -10},  // a quarter does not: the start
        {5, 0, 1, 0, 5},      // inside from the first step: the start, and no hit
    };
    for (const Walk& w : walks) {
        EXPECT_EQ(IntersectStaticBoxes(w.startX, 5, 5, w.startX + 30, 5, 5, w.margin, w.divisor), w.hit) << w.startX;
        EXPECT_TRUE(Near(GetStaticRayHitX(), w.pointX)) << w.startX << " " << GetStaticRayHitX();
        EXPECT_TRUE(Near(GetStaticRayHitY(), 5));
        EXPECT_TRUE(Near(GetStaticRayHitZ(), 5));
    }
    // Entering through the top: pushed back up by the depth.
    EXPECT_EQ(CheckStaticCollision(2, 11, 2, 4, 13, 4, 2, 9, 2, 4, 11, 4), 1);
    EXPECT_TRUE(Near(GetStaticCollisionX(), 0));
    EXPECT_TRUE(Near(GetStaticCollisionY(), -1)) << GetStaticCollisionY();
    EXPECT_TRUE(Near(GetStaticCollisionZ(), 0));
    // Through the +z face.
    EXPECT_EQ(CheckStaticCollision(2, 2, 11, 4, 4, 13, 2, 2, 8, 4, 4, 10), 1);
    EXPECT_TRUE(Near(GetStaticCollisionZ(), -2)) << GetStaticCollisionZ();
    // A slide of the static world: the push getters read its movement instead.
    MakeStaticWorld(3000, 3000, 3000);
    EXPECT_EQ(StaticWorldSlide(0, 50, 0, 0, 40, 0, 1), 0);
    EXPECT_TRUE(Near(GetStaticCollisionZ(), 0));
    DeleteStaticWorld();
    EXPECT_EQ(Error(), 0);
}

}  // namespace
}  // namespace object_test
