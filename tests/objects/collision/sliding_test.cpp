// Collide-and-slide of an ellipsoid: single queries on small triangle sets (floors, walls,
// pockets, back faces, embedded starts pushed out, the nearest contact's value), and walkers driven by
// the manual clock across simulated frames, as a program's slide query runs them.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "objects/collision/box_tests.h"
#include "objects/collision/sliding.h"
#include "platform/testing/clock.h"

namespace {

namespace collision = vantor::objects::collision;

bool Near(float a, float b, float tolerance = 1e-3f) { return std::fabs(a - b) < tolerance; }

// Triangles in world units, kept as the static world keeps them: corners divided by the radii.
struct Triangles {
    D3DXVECTOR3 radii{1, 1, 1};
    std::vector<float> floats;
    std::vector<int> values;
    void Add(const D3DXVECTOR3& a, const D3DXVECTOR3& b, const D3DXVECTOR3& c, int value) {
        for (const D3DXVECTOR3& p : {a, b, c}) {
            floats.push_back(p.x / radii.x);
            floats.push_back(p.y / radii.y);
            floats.push_back(p.z / radii.z);
        }
        values.push_back(value);
    }
    // A square at height y facing up, as two triangles (x above z first).
    void Floor(float y, float half, int value) {
        Add({-half, y, -half}, {half, y, half}, {half, y, -half}, value);
        Add({-half, y, -half}, {-half, y, half}, {half, y, half}, value + 1);
    }
    // A square in the plane x = x0 facing -x.
    void WallFacingMinusX(float x0, float half, int value) {
        Add({x0, -half, -half}, {x0, half, half}, {x0, -half, half}, value);
        Add({x0, -half, -half}, {x0, half, -half}, {x0, half, half}, value + 1);
    }
    // A square in the plane z = z0 facing -z.
    void WallFacingMinusZ(float z0, float half, int value) {
        Add({-half, -half, z0}, {-half, half, z0}, {half, half, z0}, value);
        Add({-half, -half, z0}, {half, half, z0}, {half, -half, z0}, value + 1);
    }
    int Slide(const D3DXVECTOR3& start, const D3DXVECTOR3& end, float h = 1.0f) const {
        return collision::SlideEllipsoidAgainst(start, end, radii, h, floats, values);
    }
};

class SlideTest : public ::testing::Test {
protected:
    void SetUp() override {
        collision::SlideResult() = {};
        collision::Settings() = {};
    }
};

TEST(SlidePieces, LowestRootsAndPointsInTriangles) {
    struct Root {
        float a, b, c, limit;
        bool found;
        float root;
    };
    const Root roots[] = {
        {1, -3, 2, 5, true, 1},     // 1 and 2: the lower
        {1, -3, 2, 1.5f, true, 1},  // the lower below the limit
        {1, -3, 2, 1, false, 0},    // both at or above the limit
        {1, 1, 2, 5, false, 0},     // no real root
        {1, 1, -2, 5, false, 0},    // -2 and 1: already inside, the exit root is not an entry
        {1, 3, 2, 5, false, 0},     // both negative
    };
    for (const Root& r : roots) {
        float root = -7;
        EXPECT_EQ(collision::GetLowestRoot(r.a, r.b, r.c, r.limit, root), r.found) << r.b << " " << r.c;
        if (r.found) {
            EXPECT_FLOAT_EQ(root, r.root);
        }
    }
    const D3DXVECTOR3 a(0, 0, 0), b(2, 0, 0), c(0, 0, 2);
    EXPECT_TRUE(collision::CheckPointInTriangle({0.5f, 0, 0.5f}, a, b, c));
    EXPECT_FALSE(collision::CheckPointInTriangle({1.5f, 0, 1.5f}, a, b, c));
    EXPECT_FALSE(collision::CheckPointInTriangle({-0.1f, 0, 0.5f}, a, b, c));
    EXPECT_FALSE(collision::CheckPointInTriangle({3, 0, 0}, a, b, c));
}

struct SlideCase {
    std::string name;
    Triangles world;
    D3DXVECTOR3 start, end;
    float h;
    int hit;
    D3DXVECTOR3 final;  // expected end position (world)
    float tolerance;
    int floor;
    int value;
};

std::vector<SlideCase> SlideCases() {
    std::vector<SlideCase> cases;
    Triangles floor;
    floor.Floor(0, 10, 21);
    Triangles wall;
    wall.WallFacingMinusX(0, 10, 31);
    Triangles pocket;
    pocket.WallFacingMinusX(0, 10, 41);
    pocket.WallFacingMinusZ(0, 10, 51);
    Triangles world;
    world.radii = {10, 30, 10};
    world.Floor(0, 500, 61);
    // Nothing in the way: the motion runs whole and nothing is published.
    cases.push_back({"miss", floor, {0, 5, 0}, {3, 5, 0}, 1, 0, {3, 5, 0}, 0, 0, 0});
    // Straight down: stopped 0.01 short of touching, on the triangle below the start.
    cases.push_back({"onto a floor", floor, {5, 3, -5}, {5, 0, -5}, 1, 1, {5, 1.01f, -5}, 1e-4f, 1, 21});
    cases.push_back({"onto the other half", floor, {-5, 3, 5}, {-5, 0, 5}, 1, 1, {-5, 1.01f, 5}, 1e-4f, 1, 22});
    // The height scale stretches the body: twice as tall, it stops twice as high.
    cases.push_back({"taller", floor, {5, 5, -5}, {5, 0, -5}, 2, 1, {5, 2.02f, -5}, 1e-3f, 1, 21});
    // Diagonally into a wall: the part along the wall is kept, the part into it lost.
    cases.push_back({"along a wall", wall, {-3, 0, 0}, {1, 0, 4}, 1, 1, {-1.0f, 0, 4.0f}, 0.02f, 0, 31});
    // Into a corner: held in front of both walls (first touching the lower half of x = 0).
    cases.push_back({"into a pocket", pocket, {-3, 0, -3}, {1, 0, 1}, 1, 1, {-1.0f, 0, -1.0f}, 0.03f, 0, 42});
    // The static world's radii: a body 10 wide and 30 tall lands on the ground.
    cases.push_back({"world radii", world, {0, 100, 0}, {0, 0, 0}, 1, 1, {0, 30.3f, 0}, 1e-2f, 1, 61});
    return cases;
}

TEST_F(SlideTest, TableOfSingleSlides) {
    for (const SlideCase& c : SlideCases()) {
        SCOPED_TRACE(c.name);
        collision::SlideResult() = {};
        collision::SlideResult().hitValue = -5;
        const int hit = c.world.Slide(c.start, c.end, c.h);
        EXPECT_EQ(hit, c.hit);
        const collision::SlideCollisionResult& r = collision::SlideResult();
        EXPECT_TRUE(r.staticWorld);
        if (!c.hit) {
            EXPECT_EQ(r.hitValue, -5);
            EXPECT_EQ(r.movement, D3DXVECTOR3(0, 0, 0));
            continue;
        }
        EXPECT_TRUE(Near(r.finalPosition.x, c.final.x, c.tolerance)) << r.finalPosition.x;
        EXPECT_TRUE(Near(r.finalPosition.y, c.final.y, c.tolerance)) << r.finalPosition.y;
        EXPECT_TRUE(Near(r.finalPosition.z, c.final.z, c.tolerance)) << r.finalPosition.z;
        EXPECT_EQ(r.movement, r.finalPosition - c.start);
        EXPECT_EQ(r.floor, c.floor != 0);
        EXPECT_EQ(r.hitValue, c.value);
        EXPECT_EQ(r.gatheredFloats, int(c.world.floats.size()));
    }
}

TEST_F(SlideTest, TheContactPointIsPublishedInWorldUnits) {
    Triangles world;
    world.radii = {10, 30, 10};
    world.Floor(0, 500, 1);
    ASSERT_EQ(world.Slide({40, 100, -20}, {40, 0, -20}), 1);
    const D3DXVECTOR3 point = collision::SlideContactPoint();
    EXPECT_TRUE(Near(point.x, 40, 1e-2f)) << point.x;
    EXPECT_TRUE(Near(point.y, 0, 0.5f)) << point.y;
    EXPECT_TRUE(Near(point.z, -20, 1e-2f)) << point.z;
    // A later miss leaves it, and the rest of the result, as they were.
    const collision::SlideCollisionResult before = collision::SlideResult();
    EXPECT_EQ(world.Slide({40, 100, -20}, {40, 50, -20}), 0);
    EXPECT_EQ(collision::SlideContactPoint(), point);
    EXPECT_EQ(collision::SlideResult().finalPosition, before.finalPosition);
}

TEST_F(SlideTest, NoTrianglesClearsTheResult) {
    collision::SlideResult().hitValue = 9;
    collision::SlideResult().floor = true;
    const Triangles none;
    EXPECT_EQ(none.Slide({0, 0, 0}, {1, 0, 0}), 0);
    EXPECT_TRUE(collision::SlideResult().staticWorld);
    EXPECT_EQ(collision::SlideResult().hitValue, 0);
    EXPECT_FALSE(collision::SlideResult().floor);
}

TEST_F(SlideTest, BackFacesCollideOnlyWhenNotCulled) {
    // A floor seen from below: the body rises through it.
    Triangles floor;
    floor.Floor(0, 10, 1);
    for (bool cull : {false, true}) {
        SCOPED_TRACE(cull);
        collision::Settings() = {};
        collision::Settings().secondPass = false;
        collision::Settings().cullBackFaces = cull;
        collision::Settings().triangles = floor.floats;
        collision::Settings().triangleCount = int(floor.floats.size() / 9);
        const collision::SlideOutcome o = collision::SlideCollideAndRespond({5, -3, -5}, {0, 6, 0});
        EXPECT_EQ(o.contact, !cull);
        EXPECT_TRUE(Near(o.finalPosition.y, cull ? 3.0f : -1.01f)) << o.finalPosition.y;
    }
}

TEST_F(SlideTest, AnEmbeddedStartIsPushedOutOfTheFace) {
    Triangles big;
    big.Add({0, 0, 0}, {0, 0, 20}, {20, 0, 0}, 1);
    collision::Settings().secondPass = false;
    collision::Settings().triangles = big.floats;
    collision::Settings().triangleCount = 1;
    // Half a radius above the face, moving along it: a contact at the start, pushed out to
    // stand off the face, and the motion along it kept.
    collision::SlideOutcome o = collision::SlideCollideAndRespond({5, 0.5f, 5}, {1, 0, 1});
    EXPECT_TRUE(o.contact);
    EXPECT_EQ(o.firstDistance, 0.0f);
    EXPECT_TRUE(Near(o.finalPosition.x, 6)) << o.finalPosition.x;
    EXPECT_TRUE(Near(o.finalPosition.y, 1.01f)) << o.finalPosition.y;
    EXPECT_TRUE(Near(o.finalPosition.z, 6)) << o.finalPosition.z;
    // From outside at the same height: stopped by the edge x = 0 where it comes within 1.
    collision::Settings().sliding = false;
    o = collision::SlideCollideAndRespond({-3, 0.5f, 5}, {4, 0, 0});
    EXPECT_TRUE(o.contact);
    const float touching = -std::sqrt(0.75f);
    EXPECT_TRUE(Near(o.finalPosition.x, touching - 0.01f)) << o.finalPosition.x;
    EXPECT_TRUE(Near(o.firstDistance, touching + 3 - 0.01f)) << o.firstDistance;
}

TEST_F(SlideTest, TheHitValueIsTheNearestContactsInEitherOrder) {
    // The ground and a ledge above it, both floors: the ledge is nearer, so it is named
    // whether it comes before the ground or after it.
    const D3DXVECTOR3 ground[3] = {{-10, 0, -10}, {10, 0, 10}, {10, 0, -10}};
    const D3DXVECTOR3 ledge[3] = {{-10, 1, -10}, {10, 1, 10}, {10, 1, -10}};
    for (bool ledgeFirst : {false, true}) {
        SCOPED_TRACE(ledgeFirst);
        Triangles steps;
        const D3DXVECTOR3* order[2] = {ledgeFirst ? ledge : ground, ledgeFirst ? ground : ledge};
        for (const D3DXVECTOR3* t : order) steps.Add(t[0], t[1], t[2], t == ledge ? 80 : 70);
        collision::SlideResult().hitValue = 5;
        ASSERT_EQ(steps.Slide({5, 5, -5}, {5, 0, -5}), 1);
        EXPECT_EQ(collision::SlideResult().hitValue, 80);
        EXPECT_TRUE(collision::SlideResult().floor);
        EXPECT_TRUE(Near(collision::SlideResult().finalPosition.y, 2.01f)) << collision::SlideResult().finalPosition.y;
    }
}

TEST_F(SlideTest, StoppingAndTheSecondPass) {
    Triangles floor;
    floor.Floor(0, 10, 1);
    Triangles wall;
    wall.WallFacingMinusX(0, 10, 1);
    auto use = [](const Triangles& t) {
        collision::Settings().triangles = t.floats;
        collision::Settings().triangleCount = int(t.floats.size() / 9);
    };
    // Sliding off: the body stays where it first touched.
    use(wall);
    collision::Settings().secondPass = false;
    collision::Settings().sliding = false;
    collision::SlideOutcome o = collision::SlideCollideAndRespond({-3, 0, 0}, {4, 0, 4});
    EXPECT_TRUE(o.contact);
    EXPECT_EQ(o.finalPosition, o.firstPosition);
    EXPECT_TRUE(Near(o.finalPosition.x, -1 - 0.01f / std::sqrt(2.0f))) << o.finalPosition.x;
    // The second pass pulls by the extra vector after the motion: across, then down onto the floor.
    use(floor);
    collision::Settings().sliding = true;
    collision::Settings().secondPass = true;
    collision::Settings().extra = {0, -4, 0};
    o = collision::SlideCollideAndRespond({0, 3, 2}, {2, 0, 0});
    EXPECT_TRUE(o.contact);
    EXPECT_TRUE(Near(o.finalPosition.x, 2)) << o.finalPosition.x;
    EXPECT_TRUE(Near(o.finalPosition.y, 1.01f)) << o.finalPosition.y;
}

// Walkers across simulated frames: each frame the manual clock moves 20 ms, the motion is the
// walker's velocity over the elapsed time, and the walker goes where the slide leaves it.
struct Walk {
    std::string name;
    D3DXVECTOR3 start;
    D3DXVECTOR3 velocity;  // units per second
    int frames;
    D3DXVECTOR3 final;
    float tolerance;
    int contacts;  // frames that touched something
};

TEST_F(SlideTest, WalkersAcrossFramesOnTheManualClock) {
    // A room of the static world's scale: ground at 0, a wall at x = 200 facing -x.
    Triangles room;
    room.radii = {10, 30, 10};
    room.Floor(0, 1000, 1);
    room.WallFacingMinusX(200, 1000, 3);
    const Walk walks[] = {
        // Above the ground and clear of the wall: never touches in its second of walking.
        {"free", {0, 100, 0}, {100, 0, 50}, 50, {100, 100, 50}, 1e-2f, 0},
        // Straight at the wall: stopped a radius short, and held there.
        {"at the wall", {100, 100, 0}, {200, 0, 0}, 50, {190, 100, 0}, 0.2f, 28},
        // Diagonally at the wall: held at x, keeps walking along z.
        {"along the wall", {100, 100, 0}, {200, 0, 200}, 50, {190, 100, 200}, 0.5f, 28},
        // Falling: lands a height above the ground and stays.
        {"falling", {0, 100, 0}, {0, -300, 0}, 50, {0, 30, 0}, 0.5f, 39},
    };
    for (const Walk& w : walks) {
        SCOPED_TRACE(w.name);
        vantor::testing::UseManualClock(1000, 0);
        uint64_t last = vantor::platform::ClockMilliseconds();
        D3DXVECTOR3 p = w.start;
        int contacts = 0;
        for (int frame = 0; frame < w.frames; ++frame) {
            vantor::testing::AdvanceClock(20);
            const uint64_t now = vantor::platform::ClockMilliseconds();
            const float seconds = float(now - last) / 1000.0f;
            last = now;
            const D3DXVECTOR3 end = p + w.velocity * seconds;
            if (room.Slide(p, end)) {
                ++contacts;
                p = collision::SlideResult().finalPosition;
                EXPECT_EQ(collision::StaticCollisionMovement(), collision::SlideResult().movement);
            } else {
                p = end;
            }
        }
        EXPECT_TRUE(Near(p.x, w.final.x, w.tolerance)) << p.x;
        EXPECT_TRUE(Near(p.y, w.final.y, w.tolerance)) << p.y;
        EXPECT_TRUE(Near(p.z, w.final.z, w.tolerance)) << p.z;
        EXPECT_EQ(contacts, w.contacts);
        vantor::testing::UseRealClock();
    }
}

TEST_F(SlideTest, TheBoxTestTakesTheMovementGettersBack) {
    Triangles floor;
    floor.Floor(0, 10, 1);
    ASSERT_EQ(floor.Slide({5, 3, -5}, {5, 0, -5}), 1);
    EXPECT_TRUE(Near(collision::StaticCollisionMovement().y, -1.99f)) << collision::StaticCollisionMovement().y;
    EXPECT_EQ(collision::StaticCollisionFloor(), 1);
    collision::SlideResult().staticWorld = false;  // as the box test does
    collision::ClearStaticCollisionBoxes();
    collision::AddStaticCollisionBox({0, 0, 0}, {10, 10, 10});
    ASSERT_TRUE(collision::CollideBoxWithBoxList({-3, 1, 1}, {-1, 2, 2}, {-1, 1, 1}, {1, 2, 2}));
    EXPECT_EQ(collision::StaticCollisionMovement(), collision::BoxListPushVector());
    collision::ClearStaticCollisionBoxes();
}

}  // namespace
