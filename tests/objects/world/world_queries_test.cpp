// The world's ray and slide queries on a small room the tests build: a floor at y 10 over
// x and z from -100 to 100, walls at x 90 and z 90, and, for the ramp walk, a ramp rising
// toward the x wall. Rays give their distances and publish their hit; slides stop the
// ellipsoid (10 x 30 x 10) short of what it meets and slide along it, frame after frame on
// the manual clock.
#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "objects/collision/mesh_ray.h"
#include "objects/collision/sliding.h"
#include "objects/object/object_collision_commands.h"
#include "objects/object/object_file_commands.h"
#include "objects/object/object_world_commands.h"
#include "platform/testing/clock.h"
#include "runtime/core/core_record.h"
#include "tests/objects/world/world_test_support.h"

namespace world_test {
namespace {

namespace collision = vantor::objects::collision;

constexpr int kFloorValue = 11, kWallXValue = 12, kWallZValue = 13, kRampValue = 14;
constexpr float kFloorY = 10;
// Where the body stands: its half height above the floor, plus the slide's close distance
// (0.01 in the radius-divided space).
constexpr float kStandY = kFloorY + 30 * 1.01f;
// The ramp: y = kFloorY + (x - kRampFoot) x kRampSlope from its foot to the x wall.
constexpr float kRampFoot = -50, kRampSlope = 0.2f;

float RampY(float x) { return kFloorY + (x - kRampFoot) * kRampSlope; }

// A quad through four corners (two triangles 0-1-2 and 2-1-3), unlit, facing up or inward.
model::ObjectRecord* MakeQuad(int object, const std::vector<D3DXVECTOR3>& p) {
    model::ObjectRecord* r = model::NewObject(object, "quad");
    if (!r) return nullptr;
    model::MeshRecord* m = r->root->mesh;
    if (!model::SetupMesh(m, kColourVertexFvf, 4, 6)) return nullptr;
    D3DXVECTOR3 n, e1 = p[1] - p[0], e2 = p[2] - p[0];
    D3DXVec3Cross(&n, &e1, &e2);
    D3DXVec3Normalize(&n, &n);
    for (int c = 0; c < 4; ++c) model::WriteMeshVertex(m, c, p[c].x, p[c].y, p[c].z, n.x, n.y, n.z, 0xFFFFFFFF, 0, 0);
    const std::uint32_t indices[6] = {0, 1, 2, 2, 1, 3};
    std::copy(indices, indices + 6, m->indexData.begin());
    m->drawVertexCount = 4;
    m->drawPrimitiveCount = 2;
    m->culling = 0;
    model::ComputeMeshBounds(m);
    if (!vantor::objects::object::FinishNewObject(object, 1)) return nullptr;
    return model::FindObjectRecord(object);
}

class QueryTest : public WorldTest {
public:
    // The room, with the ramp when asked; value A of each part names it.
    void BuildRoom(bool ramp = false) {
        MakeStaticWorld(3000, 3000, 3000);
        Add(1, {{-100, kFloorY, -100}, {-100, kFloorY, 100}, {100, kFloorY, -100}, {100, kFloorY, 100}}, kFloorValue);
        Add(2, {{90, kFloorY, -100}, {90, 100, -100}, {90, kFloorY, 100}, {90, 100, 100}}, kWallXValue);
        Add(3, {{-100, kFloorY, 90}, {100, kFloorY, 90}, {-100, 100, 90}, {100, 100, 90}}, kWallZValue);
        if (ramp) {
            const float top = RampY(90);
            Add(4, {{kRampFoot, kFloorY, -100}, {kRampFoot, kFloorY, 100}, {90, top, -100}, {90, top, 100}},
                kRampValue);
        }
        ASSERT_EQ(BuildStaticWorld(), 1);
        World().ReadStatistic(8);
        World().ReadStatistic(9);
    }
    static void Add(int object, const std::vector<D3DXVECTOR3>& corners, int value) {
        ASSERT_NE(MakeQuad(object, corners), nullptr);
        ASSERT_EQ(AddStaticObject(object, 0, value, 0, 0), 1);
    }
    static D3DXVECTOR3 Movement() { return {GetStaticCollisionX(), GetStaticCollisionY(), GetStaticCollisionZ()}; }
};

bool Near(const D3DXVECTOR3& a, const D3DXVECTOR3& b, float tolerance) {
    return std::fabs(a.x - b.x) <= tolerance && std::fabs(a.y - b.y) <= tolerance && std::fabs(a.z - b.z) <= tolerance;
}

std::string Text(const D3DXVECTOR3& v) {
    return std::to_string(v.x) + " " + std::to_string(v.y) + " " + std::to_string(v.z);
}

TEST_F(QueryTest, TableOfRays) {
    BuildRoom(true);
    struct Ray {
        const char* name;
        D3DXVECTOR3 start, end;
        int distance;
        D3DXVECTOR3 hit;  // the recorded hit; unchanged from the case before when none
        int value;
    };
    const Ray rays[] = {
        {"down onto the floor", {-70, 100, 0}, {-70, 0, 0}, 90, {-70, kFloorY, 0}, kFloorValue},
        {"100 long, the wall 30 on", {60, 50, 0}, {160, 50, 0}, 30, {90, 50, 0}, kWallXValue},
        {"a hit 0.4 on counts 1", {89.6f, 50, 20}, {189.6f, 50, 20}, 1, {90, 50, 20}, kWallXValue},
        // Stopping 10 short of the ramp: no distance, but the hit beyond the end is recorded.
        {"10 short of the ramp", {0, 60, 0}, {0, 30, 0}, 0, {0, RampY(0), 0}, kRampValue},
        {"up into nothing", {-70, 50, 0}, {-70, 90, 0}, 0, {0, RampY(0), 0}, kRampValue},
        // Along the world's outer face: the node's bounds count.
        {"down the edge of the node", {100, 50, -30}, {100, 0, -30}, 40, {100, kFloorY, -30}, kFloorValue},
    };
    for (const Ray& r : rays) {
        SCOPED_TRACE(r.name);
        EXPECT_EQ(StaticWorldRayCast(r.start.x, r.start.y, r.start.z, r.end.x, r.end.y, r.end.z), r.distance);
        const collision::CollisionResults& results = collision::Results();
        EXPECT_TRUE(Near(results.hitPoint, r.hit, 1e-3f)) << Text(results.hitPoint);
        EXPECT_TRUE(Near(World().LastHit().point, r.hit, 1e-3f)) << Text(World().LastHit().point);
        EXPECT_EQ(GetStaticCollisionEntry(), r.value);
        const CoreRecord& core = *GetCoreRecord();
        ASSERT_EQ(core.checklistCount, 9);
        EXPECT_FLOAT_EQ(core.checklist[5].floatB, results.hitPoint.y);
    }
}

// Rays through points of the edge two triangles share, each lying in a plane that holds the
// edge: none slips through the seam, whatever the quad's corners and the ray's slant.
TEST_F(QueryTest, RaysThroughTheSeamOfTwoTrianglesHit) {
    std::mt19937 random(67);
    std::uniform_real_distribution<float> corner(-20, 20), along(0.02f, 0.98f), unit(-1, 1), height(5, 60);
    int misses = 0, rays = 0;
    for (int quad = 0; quad < 40; ++quad) {
        MakeStaticWorld(3000, 3000, 3000);
        // A bent quad over the middle of the areas, its corners moved at random.
        const std::vector<D3DXVECTOR3> p = {{-80 + corner(random), 40 + corner(random), 80 + corner(random)},
                                            {-80 + corner(random), 40 + corner(random), -80 + corner(random)},
                                            {80 + corner(random), 40 + corner(random), 80 + corner(random)},
                                            {80 + corner(random), 40 + corner(random), -80 + corner(random)}};
        Add(20 + quad, p, 1);
        ASSERT_EQ(BuildStaticWorld(), 1);
        for (int i = 0; i < 500; ++i, ++rays) {
            // A point of the shared edge 1-2, and a direction from above in a plane holding it.
            const D3DXVECTOR3 q = p[1] + (p[2] - p[1]) * along(random);
            D3DXVECTOR3 w = (p[2] - p[1]) * unit(random) * 0.01f + D3DXVECTOR3(0, 1, 0);
            const D3DXVECTOR3 start = q + w * height(random), end = q - w * 5;
            misses += StaticWorldRayCast(start.x, start.y, start.z, end.x, end.y, end.z) == 0;
        }
        DeleteObject(20 + quad);
    }
    EXPECT_EQ(misses, 0) << "of " << rays;
}

TEST_F(QueryTest, ARayPublishesTheTriangleAndItsNormals) {
    BuildRoom();
    // Slanting down onto the floor: 50 across for 50 down.
    ASSERT_EQ(StaticWorldRayCast(0, 60, 0, 60, 0, 0), 70);
    const collision::CollisionResults& r = collision::Results();
    EXPECT_EQ(r.limb, 0);
    EXPECT_EQ(r.boneLimb, 0);
    const model::MeshRecord* floor = World().LastHit().mesh;
    ASSERT_NE(floor, nullptr);
    EXPECT_EQ(floor->bounds.worldValueA, kFloorValue);
    for (int c = 0; c < 3; ++c) {
        EXPECT_EQ(r.indices[c], World().LastHit().vertices[c]);
        EXPECT_EQ(r.vertices[c], model::VertexPosition(*floor, r.indices[c]));
    }
    EXPECT_TRUE(Near(r.further[0], {0, 1, 0}, 1e-5f)) << Text(r.further[0]);
    // (normal + direction) normalised, half the distance long.
    const float d = 50 * std::sqrt(2.0f), s = 1 / std::sqrt(2.0f);
    D3DXVECTOR3 bent(s, 1 - s, 0);
    D3DXVec3Normalize(&bent, &bent);
    EXPECT_TRUE(Near(r.further[1], bent * (d / 2), 1e-3f)) << Text(r.further[1]);
    EXPECT_FLOAT_EQ(GetCoreRecord()->checklist[6].floatB, 1.0f);
}

struct SlideCase {
    const char* name;
    D3DXVECTOR3 start, end;
    float heightScale;
    int hit;
    D3DXVECTOR3 final;
    int floor, value;
    int gathered;  // triangles of the parts whose box comes near the end point
};

TEST_F(QueryTest, TableOfSlides) {
    BuildRoom();
    const SlideCase cases[] = {
        {"falling onto the floor", {0, 80, 0}, {0, 30, 0}, 1, 1, {0, kStandY, 0}, 1, kFloorValue, 2},
        {"twice as tall", {0, 90, 0}, {0, 50, 0}, 2, 1, {0, kFloorY + 60 * 1.01f, 0}, 1, kFloorValue, 2},
        {"into the x wall", {70, 50, 0}, {100, 50, 0}, 1, 1, {79.9f, 50, 0}, 0, kWallXValue, 4},
        {"along the x wall", {70, 50, 0}, {90, 50, 20}, 1, 1, {79.9f, 50, 20}, 0, kWallXValue, 4},
        {"into the corner, the z wall first", {60, 50, 70}, {90, 50, 90}, 1, 1, {79.9f, 50, 79.9f}, 0, kWallZValue, 6},
        {"above the floor", {0, 60, 0}, {10, 45, 10}, 1, 0, {}, 0, 0, 2},
    };
    int gathered = 0;
    for (const SlideCase& c : cases) {
        SCOPED_TRACE(c.name);
        collision::SlideResult() = {};
        collision::SlideResult().hitValue = -1;
        EXPECT_EQ(StaticWorldSlide(c.start.x, c.start.y, c.start.z, c.end.x, c.end.y, c.end.z, c.heightScale), c.hit);
        gathered += c.gathered;
        EXPECT_EQ(int(World().GatheredValues().size()), c.gathered);
        if (!c.hit) {
            EXPECT_EQ(GetStaticCollisionEntry(), -1);
            EXPECT_EQ(Movement(), D3DXVECTOR3(0, 0, 0));
            continue;
        }
        EXPECT_EQ(GetStaticCollisionCount(), 9 * c.gathered);
        EXPECT_TRUE(Near(c.start + Movement(), c.final, 0.15f)) << Text(c.start + Movement());
        EXPECT_EQ(GetStaticCollisionFlag(), c.floor);
        EXPECT_EQ(GetStaticCollisionEntry(), c.value);
    }
    EXPECT_EQ(World().ReadStatistic(8), gathered);
    EXPECT_EQ(World().ReadStatistic(9), int(std::size(cases)));
    EXPECT_EQ(World().ReadStatistic(9), 0);
}

TEST_F(QueryTest, ASlideThatGathersNothingClearsTheResult) {
    BuildRoom();
    ASSERT_EQ(StaticWorldSlide(0, 80, 0, 0, 30, 0, 1), 1);
    // Far above every triangle: nothing to slide against, and the last result is gone.
    EXPECT_EQ(StaticWorldSlide(0, 980, 0, 50, 980, 0, 1), 0);
    EXPECT_EQ(GetStaticCollisionCount(), 0);
    EXPECT_EQ(GetStaticCollisionEntry(), 0);
    EXPECT_EQ(GetStaticCollisionFlag(), 0);
    EXPECT_EQ(Movement(), D3DXVECTOR3(0, 0, 0));
    EXPECT_EQ(World().ReadStatistic(9), 1);
    // Far from every triangle in a far corner of the areas: nothing gathered either.
    MakeStaticWorld(3000, 3000, 3000);
    Add(5, {{-100, 95, -100}, {-100, 95, -50}, {-50, 95, -100}, {-50, 95, -50}}, 7);
    Add(6, {{100, 5, 100}, {100, 5, 150}, {150, 5, 100}, {150, 5, 150}}, 8);
    ASSERT_EQ(BuildStaticWorld(), 1);
    EXPECT_EQ(StaticWorldSlide(0, 50, 0, 0, 40, 0, 1), 0);
    EXPECT_EQ(GetStaticCollisionCount(), 0);
    // Beside one of them, only its two triangles.
    EXPECT_EQ(StaticWorldSlide(120, 50, 120, 120, 20, 120, 1), 1);
    EXPECT_EQ(GetStaticCollisionCount(), 18);
    EXPECT_EQ(GetStaticCollisionEntry(), 8);
}

// A slide meets what lies on its whole way, not only what lies near its end: ending far past
// a wall, outside every area, or on floors on the ground and wider than an area.
TEST_F(QueryTest, LongSlidesAndGroundFloorsHold) {
    struct Case {
        const char* name;
        ModuleLevel level;
        D3DXVECTOR3 start, end, final;
    };
    const float stand = 30 * 1.01f;
    const Case cases[] = {
        {"ending outside every area", {{"..", ".."}}, {0, 50, 0}, {5000, 50, 0}, {89.9f, 50, 0}},
        {"past an inner wall", {{"...."}, {{1, 0, 4}}}, {-50, 50, -50}, {250, 50, -50}, {89.9f, 50, -50}},
        {"onto a ground floor", {{"..", ".."}}, {50, 65, 50}, {50, 20, 50}, {50, stand, 50}},
        {"onto a ground floor far from its middle",
         {{"....", "....", "....", "...."}},
         {250, 65, 250},
         {250, 0, 250},
         {250, stand, 250}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MakeStaticWorld(3000, 3000, 3000);
        const int next = AddModuleLevel(c.level);
        ASSERT_EQ(BuildStaticWorld(), 1);
        EXPECT_EQ(StaticWorldSlide(c.start.x, c.start.y, c.start.z, c.end.x, c.end.y, c.end.z, 1), 1);
        EXPECT_TRUE(Near(c.start + Movement(), c.final, 0.15f)) << Text(c.start + Movement());
        DeleteObjects(1000, next);
    }
    // One floor of 1000 x 1000 on the ground holds a walker at its corner.
    MakeStaticWorld(3000, 3000, 3000);
    Add(9, {{-500, 0, -500}, {-500, 0, 500}, {500, 0, -500}, {500, 0, 500}}, 9);
    ASSERT_EQ(BuildStaticWorld(), 1);
    EXPECT_EQ(StaticWorldSlide(-480, 60, 480, -480, 10, 480, 1), 1);
    EXPECT_TRUE(Near(D3DXVECTOR3(-480, 60, 480) + Movement(), {-480, stand, 480}, 0.15f));
    EXPECT_EQ(GetStaticCollisionEntry(), 9);
}

TEST_F(QueryTest, WithoutAWorldSlidesAndRaysAnswerZero) {
    DeleteStaticWorld();
    EXPECT_EQ(StaticWorldSlide(0, 80, 0, 0, 30, 0, 1), 0);
    EXPECT_EQ(StaticWorldRayCast(0, 100, 0, 0, 0, 0), 0);
}

// A walker driven frame by frame: each frame the manual clock moves 20 ms, the motion is the
// velocity over the time passed, and the walker goes where the slide leaves it.
struct Walker {
    D3DXVECTOR3 position;
    D3DXVECTOR3 velocity;  // units per second, gravity included
    std::uint64_t last = 0;
    int contacts = 0, floors = 0;
    bool Step() {
        vantor::testing::AdvanceClock(20);
        const std::uint64_t now = vantor::platform::ClockMilliseconds();
        const D3DXVECTOR3 end = position + velocity * (float(now - last) / 1000.0f);
        last = now;
        if (!StaticWorldSlide(position.x, position.y, position.z, end.x, end.y, end.z, 1)) {
            position = end;
            return false;
        }
        position += D3DXVECTOR3(GetStaticCollisionX(), GetStaticCollisionY(), GetStaticCollisionZ());
        ++contacts;
        floors += GetStaticCollisionFlag();
        return true;
    }
};

TEST_F(QueryTest, AWalkerIntoTheCornerStopsThereAndStays) {
    BuildRoom();
    vantor::testing::UseManualClock(1000, 0);
    Walker w{{0, 60, 0}, {100, -100, 100}};
    w.last = vantor::platform::ClockMilliseconds();
    int landed = -1;
    for (int frame = 0; frame < 150; ++frame) {
        if (w.Step() && landed < 0) landed = frame;
        // Never into a wall or the floor.
        ASSERT_LE(w.position.x, 80.0f) << frame;
        ASSERT_LE(w.position.z, 80.0f) << frame;
        ASSERT_GE(w.position.y, kFloorY + 30 - 1e-3f) << frame;
    }
    vantor::testing::UseRealClock();
    // Ten frames of falling 2 end exactly touching the floor (y 40), which is no contact
    // yet; from the next frame on every frame touches.
    EXPECT_EQ(landed, 10);
    EXPECT_EQ(w.contacts, 150 - landed);
    EXPECT_GT(w.floors, 0);
    // Walked diagonally and held in the corner, a radius from each wall. Pressed into the
    // corner, it settles touching the floor rather than 0.01 above it.
    EXPECT_TRUE(Near(w.position, {79.9f, kFloorY + 30, 79.9f}, 0.35f)) << Text(w.position);
}

TEST_F(QueryTest, AWalkerUpTheRampFollowsItToTheWall) {
    BuildRoom(true);
    vantor::testing::UseManualClock(1000, 0);
    Walker w{{-90, kStandY, 0}, {100, -50, 0}};
    w.last = vantor::platform::ClockMilliseconds();
    // Standing on the ramp, the centre is 1.01 radius-divided units from its plane: in y,
    // 30 x 1.01 x |(-slope x 10 / 30, 1)|.
    const float onRamp = 30 * 1.01f * std::sqrt(1 + (kRampSlope / 3) * (kRampSlope / 3));
    int rampFrames = 0, rampFloors = 0;
    for (int frame = 0; frame < 150; ++frame) {
        const bool touched = w.Step();
        const float x = w.position.x;
        ASSERT_LE(x, 80.0f) << frame;
        if (x > kRampFoot + 20 && x < 70) {
            // On the ramp, neither sinking into it nor leaving it.
            EXPECT_NEAR(w.position.y, RampY(x) + onRamp, 0.5f) << frame << " at x " << x;
            ++rampFrames;
            rampFloors += touched && GetStaticCollisionFlag() == 1;
        }
    }
    vantor::testing::UseRealClock();
    EXPECT_GT(rampFrames, 40);
    EXPECT_EQ(rampFloors, rampFrames);
    // At the top, held by the wall.
    EXPECT_NEAR(w.position.x, 79.9f, 0.2f);
    EXPECT_NEAR(w.position.y, RampY(w.position.x) + onRamp, 0.5f);
}

// Moves of up to 1e38 units through the slide command, for a sphere and two ellipsoids
// started just above, a little above and far above the floor, downward, slanted and almost
// level: none ends below the floor where the floor is, none through a wall, none at a
// number that is no number.
TEST_F(QueryTest, HugeSlidesNeverEndBelowTheFloorOrPastAWall) {
    BuildRoom();
    const D3DXVECTOR3 ways[] = {{0, -1, 0},   {1, -1, 0},    {-1, -1, 0},     {0.3f, -1, 0.2f},  {1, -0.01f, 1},
                                {-1, -1, -1}, {1, -0.2f, 0}, {0.001f, -1, 0}, {0.2f, -1, -0.1f}, {-0.01f, -1, 0.01f}};
    const D3DXVECTOR2 places[] = {{0, 0}, {-50, -50}, {50, 20}, {70, 70}};
    int wrong = 0, slides = 0;
    for (float h : {1.0f, 1.0f / 3, 2.0f}) {
        for (const D3DXVECTOR2& xz : places) {
            for (float above : {0.5f, 5.0f, 40.0f}) {
                for (const D3DXVECTOR3& way : ways) {
                    for (float length : {1e3f, 1e10f, 1e20f, 1e30f, 1e38f}) {
                        const D3DXVECTOR3 s(xz.x, kFloorY + 30 * h * 1.01f + above, xz.y);
                        D3DXVECTOR3 d;
                        D3DXVec3Normalize(&d, &way);
                        const D3DXVECTOR3 e = s + d * length;
                        StaticWorldSlide(s.x, s.y, s.z, e.x, e.y, e.z, h);
                        const D3DXVECTOR3 f = s + Movement();
                        const bool overFloor = std::fabs(f.x) <= 100 && std::fabs(f.z) <= 100;
                        const bool throughWall = f.y < 100 && ((f.x > 90 && std::fabs(f.z) <= 100) ||
                                                               (f.z > 90 && std::fabs(f.x) <= 100));
                        const bool bad = !std::isfinite(f.x) || !std::isfinite(f.y) || !std::isfinite(f.z) ||
                                         (overFloor && f.y < kFloorY + 30 * h * 0.99f) || throughWall;
                        ++slides;
                        if (bad && ++wrong <= 5)
                            ADD_FAILURE() << "h " << h << " from " << Text(s) << " by " << length << " along "
                                          << Text(d) << " ends at " << Text(f);
                    }
                }
            }
        }
    }
    EXPECT_EQ(wrong, 0) << "of " << slides;
}

}  // namespace
}  // namespace world_test
