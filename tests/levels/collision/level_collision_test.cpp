// Level sweeps: a sphere or ellipsoid walking into the walls of a small written room and of a
// real OpenArena level stops short and slides; the slide rules in tables.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "levels/bsp/bsp_limits.h"
#include "levels/collision/collision_limits.h"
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

// Starts on the wall's plane, inside its radius or behind it, and a grazing slide: the sweep
// ends with the whole sphere on one side of the wall, never less than the radius from it.
TEST(LevelCollision, TouchingAndEmbeddedStartsEndOutsideTheRadius) {
    const bsp::LevelData level = WallLevel();  // the plane x = 2.9
    shaders::ShaderList none;
    const float r = 0.5f;
    struct Case {
        const char* what;
        D3DXVECTOR3 start, end;
        float minimumGap;  // from the wall, past the radius
    } cases[] = {
        {"touching, moving in", {2.4f, 0, 0}, {3.4f, 0, 0}, 0},
        {"touching, moving along", {2.4f, 0, 0}, {2.4f, 0, 3}, 0},
        {"embedded, moving in", {2.6f, 0, 0}, {3.6f, 0, 0}, 0},
        {"embedded, standing", {2.7f, 0, 0}, {2.7f, 0.01f, 0}, 0},
        {"centre on the wall", {2.9f, 0, 0}, {2.9f, 0, 1}, 0},
        {"embedded from behind, moving in", {3.1f, 0, 0}, {2.0f, 0, 0}, 0},
        {"grazing slide", {2.0f, 0, 0}, {2.45f, 0, 10}, 0.0009f},
        {"steep slide", {1.0f, 0, 0}, {4.0f, 0, 1}, 0.0009f},
    };
    collision::LevelSweep sweep;
    for (const Case& c : cases) {
        D3DXVECTOR3 result;
        EXPECT_EQ(sweep.CollideAndSlide(level, none, c.start, c.end, {r, r, r}, result, 5), 1) << c.what;
        // The side of the wall the sphere started on (either, from a centre on it).
        const bool front = c.start.x < 2.9f || (c.start.x == 2.9f && result.x < 2.9f);
        const float gap = front ? 2.9f - result.x : result.x - 2.9f;
        EXPECT_GE(gap, r + c.minimumGap) << c.what << " ends at x " << result.x;
        // An ellipsoid twice as wide in x ends outside its own radius the same way.
        const D3DXVECTOR3 radii(2 * r, r, r);
        D3DXVECTOR3 wide;
        const D3DXVECTOR3 shift(c.start.x < 2.9f ? -r : (c.start.x > 2.9f ? r : 0), 0, 0);
        sweep.CollideAndSlide(level, none, c.start + shift, c.end + shift, radii, wide, 5);
        const bool wideFront = c.start.x < 2.9f || (c.start.x == 2.9f && wide.x < 2.9f);
        EXPECT_GE(wideFront ? 2.9f - wide.x : wide.x - 2.9f, 2 * r) << c.what << " (ellipsoid) ends at x " << wide.x;
    }
}

// The wall made of a mesh face (as statues and trims are) blocks like a polygon.
TEST(LevelCollision, MeshFacesCollide) {
    LevelWriter w;
    w.textures = {"models/mapobjects/pillar"};
    const float corners[4][3] = {{100, -1000, -1000}, {100, 1000, -1000}, {100, -1000, 1000}, {100, 1000, 1000}};
    AddQuad(w, corners, {-1, 0, 0});
    w.faces[0].type = 3;
    w.faces[0].meshVertexCount = 6;
    w.meshVertices = {0, 2, 1, 1, 2, 3};
    w.OneLeafHoldingAllFaces();
    const std::vector<uint8_t> bytes = w.Write();
    bsp::LevelData level;
    ASSERT_EQ(bsp::ReadBspLevel(bytes.data(), bytes.size(), level), bsp::BspError::kNone);
    ASSERT_EQ(level.worldFaces[0].type, bsp::kFaceMesh);
    shaders::ShaderList none;
    collision::LevelSweep sweep;
    D3DXVECTOR3 result;
    ASSERT_EQ(sweep.CollideAndSlide(level, none, {0, 0, 0}, {5, 0, 0}, {0.5f, 0.5f, 0.5f}, result, 5), 1);
    EXPECT_NEAR(result.x, 2.4f - 0.001f, 1e-4f);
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

namespace walk {

// The solid brushes of a level's world model, read from the BSP bytes on their own: a brush
// is its side planes (level units, normals out). Brushes no drawn side shows (clip and
// weapon-clip brushes) are left out, as are the brushes of doors and platforms: the sweep
// collides with drawn world faces only.
struct Brush {
    std::vector<std::array<float, 4>> planes;
};

template <typename T>
T At(const std::vector<uint8_t>& bytes, std::size_t offset) {
    T value{};
    if (offset + sizeof(T) <= bytes.size()) std::memcpy(&value, bytes.data() + offset, sizeof(T));
    return value;
}

std::vector<Brush> SolidBrushes(const std::vector<uint8_t>& bytes) {
    auto lump = [&](int i, std::size_t record, std::size_t& offset) {
        offset = static_cast<std::size_t>(At<int32_t>(bytes, 8 + 8 * i));
        return static_cast<std::size_t>(At<int32_t>(bytes, 12 + 8 * i)) / record;
    };
    std::size_t textures, planes, brushes, sides, models;
    const std::size_t textureCount = lump(1, 72, textures);
    lump(2, 16, planes);
    lump(8, 12, brushes);
    lump(9, 8, sides);
    lump(7, 40, models);
    constexpr int32_t kSolid = 1, kNoDraw = 0x80;
    auto textureOk = [&](int32_t t) { return t >= 0 && static_cast<std::size_t>(t) < textureCount; };
    const int32_t firstBrush = At<int32_t>(bytes, models + 32), brushCount = At<int32_t>(bytes, models + 36);
    std::vector<Brush> out;
    for (int32_t b = firstBrush; b < firstBrush + brushCount; ++b) {
        const std::size_t record = brushes + 12 * static_cast<std::size_t>(b);
        const int32_t firstSide = At<int32_t>(bytes, record), sideCount = At<int32_t>(bytes, record + 4),
                      texture = At<int32_t>(bytes, record + 8);
        if (!textureOk(texture) || !(At<int32_t>(bytes, textures + 72 * texture + 68) & kSolid)) continue;
        Brush brush;
        bool drawn = false;
        for (int32_t s = firstSide; s < firstSide + sideCount; ++s) {
            const int32_t plane = At<int32_t>(bytes, sides + 8 * static_cast<std::size_t>(s));
            const int32_t sideTexture = At<int32_t>(bytes, sides + 8 * static_cast<std::size_t>(s) + 4);
            if (textureOk(sideTexture) && !(At<int32_t>(bytes, textures + 72 * sideTexture + 64) & kNoDraw))
                drawn = true;
            std::array<float, 4> p;
            for (int i = 0; i < 4; ++i) p[i] = At<float>(bytes, planes + 16 * static_cast<std::size_t>(plane) + 4 * i);
            brush.planes.push_back(p);
        }
        if (drawn) out.push_back(std::move(brush));
    }
    return out;
}

// Inside by more than margin behind every side.
bool InsideBrush(const Brush& brush, const float (&p)[3], float margin) {
    for (const auto& plane : brush.planes)
        if (plane[0] * p[0] + plane[1] * p[1] + plane[2] * p[2] - plane[3] > -margin) return false;
    return !brush.planes.empty();
}

std::vector<std::array<float, 3>> PlayerStarts(const std::vector<uint8_t>& entities) {
    const std::string text(entities.begin(), entities.end());
    std::vector<std::array<float, 3>> out;
    for (std::size_t at = text.find("info_player_deathmatch"); at != std::string::npos;
         at = text.find("info_player_deathmatch", at + 1)) {
        const std::size_t open = text.rfind('{', at), close = text.find('}', at);
        const std::string block = text.substr(open, close - open);
        const std::size_t key = block.find("\"origin\"");
        std::array<float, 3> origin;
        if (key != std::string::npos && std::sscanf(block.c_str() + block.find('"', key + 8) + 1, "%f %f %f",
                                                    &origin[0], &origin[1], &origin[2]) == 3)
            out.push_back(origin);
    }
    return out;
}

}  // namespace walk

// A Quake-3 player (30 wide, 56 tall: an ellipsoid of radii 15, 15, 28 around the box's
// centre) walks at 320 units a second under a gravity of 800 in seeded random directions,
// jumping now and then, from every player start of two levels; no point of the ellipsoid
// (its centre and 26 points of its surface, 2 % in) ends any step inside a solid brush.
TEST(LevelCollisionReal, RandomWalksFromThePlayerStartsNeverEndInsideABrush) {
    const std::string base = "/usr/share/games/openarena/baseoa/";
    shaders::ShaderList list;
    for (const char* package : {"pak0.pk3", "pak1-maps.pk3", "pak4-textures.pk3", "pak6-patch085.pk3"})
        shaders::ParsePackageShaderScripts((base + package).c_str(), list);
    std::vector<std::array<float, 3>> directions;
    for (int i = -1; i <= 1; ++i)
        for (int j = -1; j <= 1; ++j)
            for (int k = -1; k <= 1; ++k) {
                if (i == 0 && j == 0 && k == 0) continue;
                const float n = std::sqrt(static_cast<float>(i * i + j * j + k * k));
                directions.push_back({i / n, j / n, k / n});
            }
    const float radii[3] = {15, 15, 28};  // level x, y, z
    const D3DXVECTOR3 engineRadii(radii[0] * bsp::kLevelToEngine, radii[2] * bsp::kLevelToEngine,
                                  radii[1] * bsp::kLevelToEngine);
    constexpr float kStep = 1.0f / 30, kSpeed = 320, kGravity = 800, kJump = 270;
    constexpr int kWalksPerStart = 3, kSteps = 150;
    int levels = 0;
    for (const char* map : {"maps/oa_dm1.bsp", "maps/oa_dm4.bsp"}) {
        SCOPED_TRACE(map);
        std::vector<uint8_t> bytes;
        uint32_t size = 0;
        if (zip::ReadPk3Member((base + "pak1-maps.pk3").c_str(), map, bytes, size) != 1) continue;
        bytes.resize(size);
        ++levels;
        bsp::LevelData level;
        ASSERT_EQ(bsp::ReadBspLevel(bytes.data(), size, level), bsp::BspError::kNone);
        const std::vector<walk::Brush> brushes = walk::SolidBrushes(bytes);
        const std::vector<std::array<float, 3>> starts = walk::PlayerStarts(level.entities);
        ASSERT_GT(brushes.size(), 50u);
        ASSERT_GE(starts.size(), 4u);
        std::mt19937 random(68);
        std::uniform_real_distribution<float> unit(0, 1);
        collision::LevelSweep sweep;
        int inside = 0, steps = 0;
        double travelled = 0;
        for (std::size_t s = 0; s < starts.size(); ++s)
            for (int w = 0; w < kWalksPerStart; ++w) {
                const bsp::Vec3 e = bsp::LevelToEnginePoint({starts[s][0], starts[s][1], starts[s][2] + 4});
                D3DXVECTOR3 here(e.x, e.y, e.z);
                float heading = unit(random) * 6.2831853f, up = 0;
                for (int step = 0; step < kSteps; ++step) {
                    if (unit(random) < 0.08f) heading = unit(random) * 6.2831853f;
                    if (unit(random) < 0.03f) up = kJump;
                    up -= kGravity * kStep;
                    const bsp::Vec3 move = bsp::LevelToEnginePoint(
                        {std::cos(heading) * kSpeed * kStep, std::sin(heading) * kSpeed * kStep, up * kStep});
                    D3DXVECTOR3 end;
                    sweep.CollideAndSlide(level, list, here, here + D3DXVECTOR3(move.x, move.y, move.z), engineRadii,
                                          end, collision::kMaximumSteps);
                    // A floor or ceiling takes the vertical speed it stopped.
                    const float rose = (end.y - here.y) * bsp::kEngineToLevel / kStep;
                    if (rose > up + 1) up = std::fmin(rose, 0.0f);
                    if (rose < up - 1) up = rose;
                    const D3DXVECTOR3 moved = end - here;
                    travelled += std::sqrt(moved.x * moved.x + moved.y * moved.y + moved.z * moved.z);
                    here = end;
                    ++steps;
                    const bsp::Vec3 c = bsp::EngineToLevelPoint({here.x, here.y, here.z});
                    bool in = false;
                    for (std::size_t d = 0; d <= directions.size() && !in; ++d) {
                        float p[3] = {c.x, c.y, c.z};
                        if (d < directions.size())
                            for (int i = 0; i < 3; ++i) p[i] += directions[d][i] * radii[i] * 0.98f;
                        for (const walk::Brush& brush : brushes)
                            if (walk::InsideBrush(brush, p, 0.05f)) {
                                in = true;
                                break;
                            }
                    }
                    if (in) {
                        ++inside;
                        ADD_FAILURE() << "start " << s << " walk " << w << " step " << step
                                      << " ends inside a brush at " << c.x << " " << c.y << " " << c.z;
                        break;  // the rest of this walk would start inside
                    }
                }
            }
        std::printf("%s: %zu starts, %d steps, %.0f engine units walked, %d inside\n", map, starts.size(), steps,
                    travelled, inside);
        EXPECT_EQ(inside, 0);
        // The walks went somewhere: more than a third of the way they were sent.
        EXPECT_GT(travelled, steps * kSpeed * kStep * bsp::kLevelToEngine / 3);
    }
    if (levels == 0) GTEST_SKIP() << "openarena-data is not installed";
}

}  // namespace
