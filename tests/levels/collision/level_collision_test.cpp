// Level sweeps: a sphere or ellipsoid walking into the walls of a small written room and of a
// real OpenArena level stops short and slides; the slide rules in tables.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <utility>

#include "levels/collision/level_collision.h"
#include "levels/zip/pk3.h"
#include "platform/d3dxmath/d3dx_bounds.h"
#include "tests/levels/bsp/bsp_fixtures.h"

namespace {

using namespace vantor::levels;
using vantor::testing::bsp::FirstPlayerStart;
using vantor::testing::bsp::FixtureFace;
using vantor::testing::bsp::FixtureVertex;
using vantor::testing::bsp::LevelWriter;

// A quad of four level-unit corners facing along normal.
void AddQuad(LevelWriter& w, const float (&corners)[4][3], const float (&normal)[3], int32_t texture = 0) {
    FixtureFace face;
    face.texture = texture;
    face.firstVertex = static_cast<int32_t>(w.vertices.size());
    face.vertexCount = 4;
    for (const auto& c : corners) {
        FixtureVertex v;
        for (int i = 0; i < 3; ++i) {
            v.position[i] = c[i];
            v.normal[i] = normal[i];
        }
        w.vertices.push_back(v);
    }
    w.faces.push_back(face);
}

// One wall at level x = 100 (engine x = 2.9) facing -x, spanning y and z over +-1000.
bsp::LevelData WallLevel(int32_t texture = 0) {
    LevelWriter w;
    w.textures = {"textures/base/wall", "textures/base/ghost"};
    const float corners[4][3] = {{100, -1000, -1000}, {100, 1000, -1000}, {100, 1000, 1000}, {100, -1000, 1000}};
    AddQuad(w, corners, {-1, 0, 0}, texture);
    w.OneLeafHoldingAllFaces();
    const std::vector<uint8_t> bytes = w.Write();
    bsp::LevelData level;
    EXPECT_EQ(bsp::ReadBspLevel(bytes.data(), bytes.size(), level), bsp::BspError::kNone);
    return level;
}

// The wall with its corners in strip order, as compiled levels keep them, and the mesh
// vertices triangulating it: a fan from the first corner would leave level y > |z| open.
TEST(LevelCollision, PolygonsCollideByTheirMeshVertices) {
    LevelWriter w;
    w.textures = {"textures/base/wall"};
    const float corners[4][3] = {{100, -1000, -1000}, {100, 1000, -1000}, {100, -1000, 1000}, {100, 1000, 1000}};
    AddQuad(w, corners, {-1, 0, 0});
    w.faces[0].meshVertexCount = 6;
    w.meshVertices = {0, 2, 1, 1, 2, 3};
    w.OneLeafHoldingAllFaces();
    const std::vector<uint8_t> bytes = w.Write();
    bsp::LevelData level;
    ASSERT_EQ(bsp::ReadBspLevel(bytes.data(), bytes.size(), level), bsp::BspError::kNone);
    shaders::ShaderList none;
    collision::LevelSweep sweep;
    D3DXVECTOR3 result;
    const float r = 0.5f;
    // Engine z 14.5 is level y 500, in the part a fan misses: stopped as by the wall in order.
    ASSERT_EQ(sweep.CollideAndSlide(level, none, {0, 0, 14.5f}, {5, 0, 0}, {r, r, r}, result, 5), 1);
    D3DXVECTOR3 inOrder;
    ASSERT_EQ(sweep.CollideAndSlide(WallLevel(), none, {0, 0, 14.5f}, {5, 0, 0}, {r, r, r}, inOrder, 5), 1);
    EXPECT_LT(result.x, 2.9f - r);
    EXPECT_NEAR(result.x, inOrder.x, 1e-4f);
    EXPECT_NEAR(result.z, inOrder.z, 1e-4f);
}

TEST(BoxBoundProbe, RaysMeetBoxesOnlyForward) {
    const D3DXVECTOR3 lo(-1, -1, -1), hi(1, 1, 1);
    struct Case {
        D3DXVECTOR3 position, direction;
        BOOL expected;
    } cases[] = {
        {{-5, 0, 0}, {1, 0, 0}, TRUE},  {{-5, 0, 0}, {-1, 0, 0}, FALSE}, {{0, 0, 0}, {0, 0, 0}, TRUE},
        {{-5, 3, 0}, {1, 0, 0}, FALSE}, {{-5, -5, 0}, {1, 1, 0}, TRUE},  {{-5, -5, 0}, {1, 2, 0}, FALSE},
        {{-5, 1, 0}, {1, 0, 0}, TRUE},  {{5, 0, 0}, {0, 1, 0}, FALSE},
    };
    for (const Case& c : cases)
        EXPECT_EQ(D3DXBoxBoundProbe(&lo, &hi, &c.position, &c.direction), c.expected)
            << c.position.x << "," << c.position.y << " dir " << c.direction.x << "," << c.direction.y;
}

TEST(LevelCollision, SphereWalkingIntoAWallStopsShortAndSlides) {
    const bsp::LevelData level = WallLevel();
    shaders::ShaderList none;
    collision::LevelSweep sweep;
    D3DXVECTOR3 result;
    const float r = 0.5f;
    // Straight in: the centre stops 0.001 short of r from the wall.
    ASSERT_EQ(sweep.CollideAndSlide(level, none, {0, 0, 0}, {5, 0, 0}, {r, r, r}, result, 5), 1);
    EXPECT_NEAR(result.x, 2.9f - r - 0.001f, 1e-4f);
    EXPECT_NEAR(result.y, 0, 1e-4f);
    // At 45 degrees: stopped in x, slid along z.
    ASSERT_EQ(sweep.CollideAndSlide(level, none, {0, 0, 0}, {5, 0, 5}, {r, r, r}, result, 5), 1);
    // Each slide step keeps its own gap, so the centre ends a little further off the wall.
    EXPECT_LT(result.x, 2.9f - r);
    EXPECT_GT(result.x, 2.9f - r - 0.01f);
    EXPECT_GT(result.z, 4.0f);
    EXPECT_LT(result.z, 5.0f);
}

// A floor at engine y = 0 written as the test levels write it (corners counter-clockwise seen
// from above in level units, against the turn of compiled levels) or turned the other way: a
// sphere and an ellipsoid dropped onto it stop above it by their height radius and slide on.
TEST(LevelCollision, SpheresAndEllipsoidsStopOnAFloorWhicheverWayItsCornersTurn) {
    struct Case {
        const char* what;
        bool reversed;
        D3DXVECTOR3 radii;
        float y;  // where the centre stops: the height radius and the gap (in sweep units)
    } cases[] = {
        {"sphere", false, {0.5f, 0.5f, 0.5f}, 0.5f + 0.001f},
        {"ellipsoid", false, {0.5f, 1, 0.5f}, 1 + 0.001f},
        {"flat ellipsoid", false, {1, 0.25f, 2}, 0.25f * 1.001f},
        {"sphere, corners turned", true, {0.5f, 0.5f, 0.5f}, 0.5f + 0.001f},
        {"ellipsoid, corners turned", true, {0.5f, 1, 0.5f}, 1 + 0.001f},
    };
    shaders::ShaderList none;
    collision::LevelSweep sweep;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        LevelWriter w;
        w.textures = {"textures/base/floor"};
        vantor::testing::bsp::AddSquare(w, 1000, 0, 0);
        if (c.reversed) std::swap(w.vertices[1], w.vertices[3]);
        w.OneLeafHoldingAllFaces();
        const std::vector<uint8_t> bytes = w.Write();
        bsp::LevelData level;
        ASSERT_EQ(bsp::ReadBspLevel(bytes.data(), bytes.size(), level), bsp::BspError::kNone);
        D3DXVECTOR3 result;
        EXPECT_EQ(sweep.CollideAndSlide(level, none, {0, 3, 0}, {0, -3, 0}, c.radii, result, 5), 1);
        EXPECT_NEAR(result.y, c.y, 1e-4f);
        EXPECT_EQ(sweep.CollideAndSlide(level, none, {0, 3, 0}, {1, -3, 0}, c.radii, result, 5), 1);
        EXPECT_NEAR(result.y, c.y, 1e-3f);
        EXPECT_NEAR(result.x, 1, 0.01f) << "the move slides on along the floor";
        EXPECT_NEAR(result.z, 0, 1e-4f);
    }
}

TEST(LevelCollision, SlideRules) {
    const bsp::LevelData level = WallLevel();
    shaders::ShaderList none;
    struct Case {
        const char* what;
        D3DXVECTOR3 start, end, radii;
        int hit;
        D3DXVECTOR3 expected;
        float tolerance;
    } cases[] = {
        {"short of the wall", {0, 0, 0}, {1, 0, 0}, {0.5f, 0.5f, 0.5f}, 0, {0.999f, 0, 0}, 1e-5f},
        {"away from the wall", {0, 0, 0}, {-3, 0, 0}, {0.5f, 0.5f, 0.5f}, 0, {-2.999f, 0, 0}, 1e-5f},
        {"shorter than the minimum move", {2.3f, 0, 0}, {2.302f, 0, 0}, {0.5f, 0.5f, 0.5f}, 0, {2.3f, 0, 0}, 1e-6f},
        {"parallel to the wall", {0, 0, 0}, {0, 0, 3}, {0.5f, 0.5f, 0.5f}, 0, {0, 0, 2.999f}, 1e-5f},
        // An ellipsoid 1 wide in x stops 1 from the wall (in ellipsoid space 0.001 short).
        {"ellipsoid", {0, 0, 0}, {5, 0, 0}, {1, 0.25f, 0.25f}, 1, {2.9f - 1 - 0.001f, 0, 0}, 1e-4f},
        {"zero radius", {0, 0, 0}, {5, 0, 0}, {0, 0, 0}, 0, {5, 0, 0}, 0},
        {"negative radius", {0, 0, 0}, {5, 0, 0}, {1, -1, 1}, 0, {5, 0, 0}, 0},
        {"behind the wall", {4, 0, 0}, {8, 0, 0}, {0.5f, 0.5f, 0.5f}, 0, {7.999f, 0, 0}, 1e-5f},
    };
    collision::LevelSweep sweep;
    for (const Case& c : cases) {
        D3DXVECTOR3 result;
        EXPECT_EQ(sweep.CollideAndSlide(level, none, c.start, c.end, c.radii, result, 5), c.hit) << c.what;
        EXPECT_NEAR(result.x, c.expected.x, c.tolerance) << c.what;
        EXPECT_NEAR(result.y, c.expected.y, c.tolerance) << c.what;
        EXPECT_NEAR(result.z, c.expected.z, c.tolerance) << c.what;
    }
    EXPECT_FLOAT_EQ(collision::RayPlaneDistance({1, 0, 0}, {2, 0, 0}, {5, 0, 0}, {1, 0, 0}), -3.0f);
    EXPECT_FLOAT_EQ(collision::RayPlaneDistance({1, 0, 0}, {2, 0, 0}, {5, 0, 0}, {0, 1, 0}), -1.0f);
}

TEST(LevelCollision, NonSolidFacesPassUnlessPlayerClip) {
    shaders::ShaderList list;
    const std::string script =
        "textures/base/ghost\n{\nsurfaceparm nonsolid\n}\ntextures/base/clip\n{\nsurfaceparm nonsolid\nsurfaceparm "
        "playerclip\n}\n";
    list.Parse(script.data(), script.size(), "p", "s");
    struct Case {
        int32_t shader;
        int hit;
    } cases[] = {{0, 0}, {1, 1}, {-1, 1}, {7, 1}};  // 7: an index kept from an older list
    for (const Case& c : cases) {
        bsp::LevelData level = WallLevel();
        level.worldFaces[0].shader = c.shader;
        collision::LevelSweep sweep;
        D3DXVECTOR3 result;
        EXPECT_EQ(sweep.CollideAndSlide(level, list, {0, 0, 0}, {5, 0, 0}, {0.5f, 0.5f, 0.5f}, result, 5), c.hit)
            << c.shader;
    }
}

TEST(LevelCollisionReal, WalkingIntoTheWallsOfARealLevelStopsShort) {
    const std::string package = "/usr/share/games/openarena/baseoa/pak1-maps.pk3";
    std::vector<uint8_t> bytes;
    uint32_t size = 0;
    if (zip::ReadPk3Member(package.c_str(), "maps/oa_dm1.bsp", bytes, size) != 1)
        GTEST_SKIP() << "openarena-data is not installed";
    bsp::LevelData level;
    ASSERT_EQ(bsp::ReadBspLevel(bytes.data(), size, level), bsp::BspError::kNone);
    float origin[3];
    ASSERT_TRUE(FirstPlayerStart(level.entities, origin));
    const bsp::Vec3 start = bsp::LevelToEnginePoint({origin[0], origin[1], origin[2]});
    shaders::ShaderList none;
    collision::LevelSweep sweep;
    int stopped = 0;
    // Eight directions, 200 engine units each (far past the arena): nearly all meet a wall; the
    // sweep tests polygons and patches only, so a wall of mesh faces or an opening lets one by.
    for (int i = 0; i < 8; ++i) {
        const float a = static_cast<float>(i) * 0.785398f;
        const D3DXVECTOR3 from(start.x, start.y, start.z);
        const D3DXVECTOR3 to = from + D3DXVECTOR3(std::cos(a), 0, std::sin(a)) * 200.0f;
        D3DXVECTOR3 result;
        const int hit = sweep.CollideAndSlide(level, none, from, to, {0.5f, 0.5f, 0.5f}, result, 5);
        if (hit == 1) {
            ++stopped;
            const D3DXVECTOR3 moved = result - from;
            EXPECT_LT(std::sqrt(moved.x * moved.x + moved.y * moved.y + moved.z * moved.z), 200.0f) << i;
            // Sliding keeps going: the sweep ends away from where it first touched, not at the start.
            EXPECT_GT(std::sqrt(moved.x * moved.x + moved.z * moved.z), 0.5f) << i;
        }
    }
    EXPECT_GE(stopped, 6);
}

}  // namespace
