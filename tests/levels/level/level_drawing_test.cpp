// Drawing small written levels in a headless engine on the manual clock: the faces of a group
// drawn one call per light map from the level's buffers, and the colours of scrolling,
// animated, environment-mapped and patch surfaces against their equations.
#define GL_GLEXT_PROTOTYPES 1
#include <GL/gl.h>
#include <GL/glext.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>

#include "levels/bsp/bsp_level.h"
#include "levels/level/level_commands.h"
#include "levels/level/level_library.h"
#include "platform/d3d9/device_hooks.h"
#include "platform/testing/clock.h"
#include "platform/win32/time.h"
#include "runtime/core/core_commands.h"
#include "runtime/core/core_record.h"
#include "runtime/display/display_library.h"
#include "scene/camera/camera_commands.h"
#include "scene/light/light_commands.h"
#include "tests/levels/level/level_fixtures.h"
#include "tests/levels/zip/zip_fixtures.h"
#include "tests/support/engine_fixture.h"
#include "tests/support/test_folder.h"

namespace {

using vantor::testing::bsp::AddSquare;
using vantor::testing::bsp::FixtureFace;
using vantor::testing::bsp::FixtureVertex;
using vantor::testing::bsp::LevelWriter;
using namespace vantor::testing::levelfix;

struct Rgb {
    int r, g, b;
};

Rgb Channels(uint32_t c) { return {int((c >> 16) & 255), int((c >> 8) & 255), int(c & 255)}; }

// A 256 x 256 ramp: red is the texel's column, green its row.
std::vector<uint8_t> RampTga() {
    return DrawnTga(256, 256, [](int x, int y) { return 0xFF000000u | uint32_t(x) << 16 | uint32_t(y) << 8; });
}

// What linear filtering of the ramp gives at (u, v), repeated: a channel is 256 f - 0.5 for
// the fraction f of the coordinate.
Rgb RampAt(double u, double v) {
    auto channel = [](double c) { return int(std::lround((c - std::floor(c)) * 256 - 0.5)); };
    return {channel(u), channel(v), 0};
}

class LevelDrawing : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(vantor::testing::StartHeadlessEngine(), 0);
        SetManualFrames();
        ASSERT_TRUE(folder.ok());
    }
    void TearDown() override { DeleteWorld(); }

    // Loads a level with its textures and one shader script.
    void Load(const LevelWriter& level, const std::string& script,
              const std::vector<std::pair<std::string, std::vector<uint8_t>>>& textures) {
        std::vector<zipfix::Entry> entries = {zipfix::Stored("maps/room.bsp", level.Write()),
                                              zipfix::Stored("scripts/s.shader", zipfix::ToBytes(script))};
        for (const auto& [name, bytes] : textures) entries.push_back(zipfix::Stored(name, bytes));
        const std::string package = folder.Write("level" + std::to_string(packages_++) + ".pk3",
                                                 zipfix::BuildZip(entries));
        LoadWorld(package.c_str(), "maps/room.bsp");
        ASSERT_TRUE(vantor::levels::level::LevelPresent());
    }

    // The centre of a frame drawn at the given system time, camera 0 above the floor's middle
    // looking down over a blue background.
    Rgb CentreAt(uint32_t milliseconds) {
        PositionCamera(0, 0, 3, 0);
        SetCameraAngles(0, 90, 0, 0);
        SetBackgroundColor(0xFF0000FF);
        SetCameraBackgroundOn(0);
        vantor::testing::UseManualClock(milliseconds, 0);
        StepFrame();
        StepFrame();
        EXPECT_EQ(timeGetTime(), milliseconds) << "the frames kept the clock still";
        const vantor::testing::FramePixels frame = vantor::testing::LastPresentedFrame();
        return frame.width > 0 ? Channels(frame.At(frame.width / 2, frame.height / 2)) : Rgb{-1, -1, -1};
    }

    vantor::testing::TestFolder folder{"level_drawing"};
    int packages_ = 0;
};

void ExpectNear(const Rgb& seen, const Rgb& expected, int tolerance, const std::string& what) {
    EXPECT_NEAR(seen.r, expected.r, tolerance) << what;
    EXPECT_NEAR(seen.g, expected.g, tolerance) << what;
    EXPECT_NEAR(seen.b, expected.b, tolerance) << what;
}

// Four stacked floors in two light maps: a plain group or a stage draws one call per light
// map, a stage whose coordinates move too (drawn with a texture matrix), and so do an opaque
// stage and the filter, detail, added and blended stages after it, joined in one pass; the
// polygon count keeps one share per stage. The top floor shows the joined stages' result.
TEST_F(LevelDrawing, AGroupDrawsOneCallPerLightMap) {
    // Texture (200, 100, 50) times the top floor's light map brightened 2.5 times, (200, 100, 50).
    const Rgb lit{200 * 200 / 255, 100 * 100 / 255, 50 * 50 / 255};
    // The floor blended with (64, 192, 255) by alpha a / 255, rounded, then times the light map.
    auto BlendedThenLit = [](int a) {
        auto channel = [a](int floor, int picture, int light) {
            const long blended = std::lround((picture * a + floor * (255 - a)) / 255.0);
            return int(std::lround(blended * light / 255.0));
        };
        return Rgb{channel(200, 64, 200), channel(100, 192, 100), channel(50, 255, 50)};
    };
    struct Case {
        const char* script;
        int calls, stages;
        Rgb centre;
    } cases[] = {
        {"", 2, 1, lit},
        {"{\n cull none\n {\n  map textures/test/floor.tga\n }\n}\n", 2, 1, {200, 100, 50}},
        {"{\n cull none\n {\n  map textures/test/floor.tga\n }\n {\n  map $lightmap\n  blendfunc filter\n }\n}\n", 2, 2,
         lit},
        {"{\n cull none\n {\n  map $lightmap\n }\n {\n  map textures/test/floor.tga\n  blendfunc gl_zero "
         "gl_src_color\n }\n}\n",
         2, 2, lit},
        {"{\n cull none\n {\n  map textures/test/floor.tga\n  tcmod scroll 0 0.5\n }\n}\n", 2, 1, {200, 100, 50}},
        // A detail picture (64, 192, 255) at twice its scale: twice the product, saturated.
        {"{\n cull none\n {\n  map textures/test/floor.tga\n }\n {\n  map $lightmap\n  blendfunc filter\n }\n {\n"
         "  map textures/test/detail.tga\n  blendfunc gl_dst_color gl_src_color\n  tcmod scale 2 2\n }\n}\n",
         2,
         3,
         {lit.r * 2 * 64 / 255, std::min(255, lit.g * 2 * 192 / 255), std::min(255, lit.b * 2)}},
        // An added stage joins the opaque one's pass: (200, 100, 50) + (64, 192, 255), saturated.
        {"{\n cull none\n {\n  map textures/test/floor.tga\n }\n {\n  map textures/test/detail.tga\n  blendfunc add\n "
         "}\n}\n",
         2,
         2,
         {255, 255, 255}},
        // So do blended stages, alpha-tested or not, and a filter after them. The picture
        // (64, 192, 255) carries alpha 64, 127, 128 or 192; "alphafunc ge128" keeps the floor
        // below 128. Each pass's result is rounded to 8 bits, as a frame buffer holds it.
        {"{\n cull none\n {\n  map textures/test/floor.tga\n }\n {\n  map textures/test/a64.tga\n  blendfunc "
         "gl_src_alpha gl_one_minus_src_alpha\n }\n {\n  map $lightmap\n  blendfunc filter\n }\n}\n",
         2, 3, BlendedThenLit(64)},
        {"{\n cull none\n {\n  map textures/test/floor.tga\n }\n {\n  map textures/test/a127.tga\n  blendfunc blend\n"
         "  alphafunc ge128\n }\n {\n  map $lightmap\n  blendfunc filter\n }\n}\n",
         2, 3, lit},
        {"{\n cull none\n {\n  map textures/test/floor.tga\n }\n {\n  map textures/test/a128.tga\n  blendfunc blend\n"
         "  alphafunc ge128\n }\n {\n  map $lightmap\n  blendfunc filter\n }\n}\n",
         2, 3, BlendedThenLit(128)},
        {"{\n cull none\n {\n  map textures/test/floor.tga\n }\n {\n  map textures/test/a192.tga\n  blendfunc blend\n"
         "  alphafunc ge128\n }\n {\n  map $lightmap\n  blendfunc filter\n }\n}\n",
         2, 3, BlendedThenLit(192)},
    };
    int n = 0;
    for (const Case& c : cases) {
        // Each shader its own name: the packages of earlier cases stay in the folder.
        const std::string name = *c.script ? "textures/test/s" + std::to_string(n++) : "textures/test/floor";
        LevelWriter w;
        w.textures = {name};
        for (int i = 0; i < 4; ++i) AddSquare(w, 1000, float(i), 0, i % 2);
        w.lightmaps = {FlatLightmap(40, 80, 20), FlatLightmap(80, 40, 20)};
        w.OneLeafHoldingAllFaces();
        Load(w, *c.script ? name + "\n" + c.script : "",
             {{"textures/test/floor.tga", FlatTga(200, 100, 50)},
              {"textures/test/detail.tga", FlatTga(64, 192, 255)},
              {"textures/test/a64.tga", FlatTga32(64, 192, 255, 64)},
              {"textures/test/a127.tga", FlatTga32(64, 192, 255, 127)},
              {"textures/test/a128.tga", FlatTga32(64, 192, 255, 128)},
              {"textures/test/a192.tga", FlatTga32(64, 192, 255, 192)}});
        ExpectNear(CentreAt(0), c.centre, 2, c.script);
        vantor::testing::ResetDrawCallCount();
        const int polygons = GetCoreRecord()->polygonCounter;
        vantor::levels::level::WorldRenderPass();
        EXPECT_EQ(vantor::testing::DrawCallCount(), c.calls) << c.script;
        EXPECT_EQ(GetCoreRecord()->polygonCounter - polygons, 8 * c.stages) << c.script;
    }
}

// Groups that write depth in one pass are drawn band by band of distance over all groups, and a
// wide face piece by piece, so that a nearer face hides what lies behind it before that is drawn:
// a floor (one face of 256-unit cells) reaching behind the camera and far past a wall of another
// group is drawn near part, wall, far part. Each pixel then passes the depth test once: the
// fragments the rasteriser passes equal the pixels the frame shows (a few edge pixels apart).
TEST_F(LevelDrawing, AFloorBehindANearerWallPassesTheDepthTestOnlyWhereSeen) {
    LevelWriter w;
    w.textures = {"textures/test/floor", "textures/test/wall"};
    constexpr int kCells = 24;
    FixtureFace floor;
    floor.texture = 0;
    for (int j = 0; j <= kCells; ++j)
        for (int i = 0; i <= kCells; ++i) {
            FixtureVertex v;
            v.position[0] = float(-3072 + 256 * i);
            v.position[1] = float(-3072 + 256 * j);
            v.texCoord[0] = float(i), v.texCoord[1] = float(j);
            w.vertices.push_back(v);
        }
    floor.vertexCount = int32_t(w.vertices.size());
    for (int j = 0; j < kCells; ++j)
        for (int i = 0; i < kCells; ++i) {
            const int32_t a = j * (kCells + 1) + i, b = a + 1, c = a + kCells + 2, d = a + kCells + 1;
            w.meshVertices.insert(w.meshVertices.end(), {a, b, c, a, c, d});
        }
    floor.meshVertexCount = int32_t(w.meshVertices.size());
    w.faces.push_back(floor);
    // The wall: x = 256, y and height 0 to 256 across, facing the camera at (0, 0, 50).
    FixtureFace wall;
    wall.texture = 1;
    wall.firstVertex = int32_t(w.vertices.size());
    wall.vertexCount = 4;
    wall.firstMeshVertex = int32_t(w.meshVertices.size());
    for (const auto& corner : {std::pair{-128, 0}, std::pair{128, 0}, std::pair{128, 256}, std::pair{-128, 256}}) {
        FixtureVertex v;
        v.position[0] = 256;
        v.position[1] = float(corner.first);
        v.position[2] = float(corner.second);
        w.vertices.push_back(v);
    }
    w.meshVertices.insert(w.meshVertices.end(), {0, 1, 2, 0, 2, 3});
    wall.meshVertexCount = 6;
    w.faces.push_back(wall);
    w.OneLeafHoldingAllFaces();
    Load(w, "",
         {{"textures/test/floor.tga", FlatTga(200, 100, 50)}, {"textures/test/wall.tga", FlatTga(50, 200, 100)}});

    const vantor::levels::bsp::Vec3 eye = vantor::levels::bsp::LevelToEnginePoint({0, 0, 50});
    PositionCamera(0, eye.x, eye.y, eye.z);
    SetCameraAngles(0, 0, 90, 0);  // along the level's x
    SetCameraBackgroundOn(0);
    StepFrame();  // the camera's view on the device
    IDirect3DDevice9* d = GetD3DDevice();
    ASSERT_NE(d, nullptr);
    GLuint query = 0;
    glGenQueries(1, &query);
    d->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000, 1.0f, 0);
    d->BeginScene();
    glBeginQuery(GL_SAMPLES_PASSED, query);
    vantor::levels::level::WorldRenderPass();
    glEndQuery(GL_SAMPLES_PASSED);
    d->EndScene();
    d->Present(nullptr, nullptr, nullptr, nullptr);
    GLuint64 passed = 0;
    glGetQueryObjectui64v(query, GL_QUERY_RESULT, &passed);
    glDeleteQueries(1, &query);

    const vantor::testing::FramePixels frame = vantor::testing::LastPresentedFrame();
    ASSERT_GT(frame.width, 0);
    long floorPixels = 0, wallPixels = 0, shown = 0;
    for (int y = 0; y < frame.height; ++y)
        for (int x = 0; x < frame.width; ++x) {
            const Rgb c = Channels(frame.At(x, y));
            shown += c.r + c.g + c.b > 0;
            floorPixels += std::abs(c.r - 200) <= 3 && std::abs(c.g - 100) <= 3 && std::abs(c.b - 50) <= 3;
            wallPixels += std::abs(c.r - 50) <= 3 && std::abs(c.g - 200) <= 3 && std::abs(c.b - 100) <= 3;
        }
    EXPECT_GT(wallPixels, frame.width * frame.height / 20) << "the wall is in view";
    EXPECT_GT(floorPixels, frame.width * frame.height / 20) << "the floor is in view";
    EXPECT_EQ(floorPixels + wallPixels, shown) << "every shown pixel is the floor's or the wall's";
    EXPECT_NEAR(double(passed), double(shown), shown * 0.01) << "fragments passed once per pixel shown";
}

// "tcmod scroll 0.25 0": u moves by T / 4, T = (milliseconds mod 100000) / 1000, reduced by 1
// while above 1. The floor's middle (u = 0.5) sits on a texel boundary; the offsets put it on
// texel centres of a four-texel row.
TEST_F(LevelDrawing, AScrollingTextureMovesWithTheManualClock) {
    const uint32_t texels[4] = {0xFFFA0000, 0xFF00FA00, 0xFF0000FA, 0xFFFAFA00};
    Load(Room("textures/test/scroll"),
         "textures/test/scroll\n{\n cull none\n {\n  map textures/test/row.tga\n  tcmod scroll 0.25 0\n }\n}\n",
         {{"textures/test/row.tga", DrawnTga(4, 2, [&](int x, int) { return texels[x]; })}});
    struct Case {
        uint32_t milliseconds;
        int texel;  // of u = 0.5 + offset, repeated
    } cases[] = {{500, 2}, {1500, 3}, {2500, 0}, {3500, 1}, {4500, 2}, {100500, 2}, {101500, 3}};
    for (const Case& c : cases)
        ExpectNear(CentreAt(c.milliseconds), Channels(texels[c.texel]), 3, std::to_string(c.milliseconds) + " ms");
}

// The level follows the scene's fog switch: fog from 0 to 1 unit hides the floor 3 units below
// the camera in the fog colour while it is on, and once it is off the floor shows its own colour.
TEST_F(LevelDrawing, TheLevelIsFoggedOnlyWhileTheFogIsOn) {
    LevelWriter w = Room("textures/test/floor");
    Load(w, "", {{"textures/test/floor.tga", FlatTga(200, 100, 50)}});
    SetFogColor(0xFF00FF00);
    SetFogRange(0, 1);
    FogOn();
    ExpectNear(CentreAt(0), {0, 255, 0}, 2, "fog on");
    FogOff();
    // The texture times the light map (40, 80, 20) brightened 2.5 times, (100, 200, 50).
    ExpectNear(CentreAt(0), {200 * 100 / 255, 100 * 200 / 255, 50 * 50 / 255}, 2, "fog off");
}

// An animation frequency past any count of frames (here 10^30 a second over three pictures)
// shows the first picture; it never picks a frame outside the list.
TEST_F(LevelDrawing, AHugeAnimationFrequencyShowsTheFirstPicture) {
    Load(Room("textures/test/blink"),
         "textures/test/blink\n{\n cull none\n {\n  animmap 1e30 textures/test/b0.tga textures/test/b1.tga "
         "textures/test/b2.tga\n }\n}\n",
         {{"textures/test/b0.tga", FlatTga(250, 0, 0)},
          {"textures/test/b1.tga", FlatTga(0, 250, 0)},
          {"textures/test/b2.tga", FlatTga(0, 0, 250)}});
    for (uint32_t milliseconds : {0u, 1234u, 99999u})
        ExpectNear(CentreAt(milliseconds), {250, 0, 0}, 3, std::to_string(milliseconds) + " ms");
}

// "animmap 2.5" over four pictures: frame trunc(seconds * 2.5 * 4 / 10) mod 4.
TEST_F(LevelDrawing, AnAnimatedMapShowsTheFrameOfItsSeconds) {
    const Rgb colours[4] = {{250, 0, 0}, {0, 250, 0}, {0, 0, 250}, {250, 250, 250}};
    std::vector<std::pair<std::string, std::vector<uint8_t>>> textures;
    for (int i = 0; i < 4; ++i)
        textures.push_back({"textures/test/f" + std::to_string(i) + ".tga",
                            FlatTga(uint8_t(colours[i].r), uint8_t(colours[i].g), uint8_t(colours[i].b))});
    Load(Room("textures/test/anim"),
         "textures/test/anim\n{\n cull none\n {\n  animmap 2.5 textures/test/f0.tga textures/test/f1.tga "
         "textures/test/f2.tga textures/test/f3.tga\n }\n}\n",
         textures);
    for (uint32_t ms : {0u, 999u, 1000u, 2500u, 3999u, 4000u, 7100u, 21000u}) {
        const int frame = int(std::trunc(ms / 1000.0 * 2.5 * 4 / 10)) % 4;
        ExpectNear(CentreAt(ms), colours[frame], 2, std::to_string(ms) + " ms");
    }
}

// "tcgen environment": per vertex, d = normalize(camera 1 - vertex), u = normal.x + d.x,
// v = normal.y + d.y (engine units; the floor's normal is engine +y). The middle of the floor
// lies on the diagonal its two triangles share, halfway between corners 0 and 2.
TEST_F(LevelDrawing, EnvironmentCoordinatesFollowCameraOne) {
    Load(Room("textures/test/env"),
         "textures/test/env\n{\n cull none\n {\n  map textures/test/ramp.tga\n  tcgen environment\n }\n}\n",
         {{"textures/test/ramp.tga", RampTga()}});
    CreateCamera(1);
    SetCameraMask(1);  // camera 1 places the reflections only
    struct Case {
        float x, y, z;
    } cases[] = {{40, 30, 0}, {-10, 60, 25}, {5, 12, -30}};
    for (const Case& c : cases) {
        PositionCamera(1, c.x, c.y, c.z);
        double u = 0, v = 0;
        for (const auto& corner :
             {vantor::levels::bsp::Vec3{-1000, -1000, 0}, vantor::levels::bsp::Vec3{1000, 1000, 0}}) {
            const vantor::levels::bsp::Vec3 p = vantor::levels::bsp::LevelToEnginePoint(corner);
            const double dx = c.x - p.x, dy = c.y - p.y, dz = c.z - p.z;
            const double length = std::sqrt(dx * dx + dy * dy + dz * dz);
            u += 0.5 * (0 + dx / length);
            v += 0.5 * (1 + dy / length);
        }
        ExpectNear(CentreAt(0), RampAt(u, v), 3, "camera 1 at " + std::to_string(c.x) + ", " + std::to_string(c.y));
    }
    SetCameraMask(0xFFFFFFFFu);
    DestroyCamera(1);
}

// A flat 3 x 3 patch needs no subdivision: its grid is the control grid refined once, so its
// middle carries the quadratic's value there, (c0 + 2 c1 + c2) / 4 of each coordinate, not
// the middle control point's. Drawn plain and under a scrolling stage (patch offsets are not
// reduced).
TEST_F(LevelDrawing, APatchShowsItsCurvesMiddle) {
    const float us[3] = {0.0f, 0.75f, 0.25f}, vs[3] = {0.0f, 0.5f, 0.5f};
    LevelWriter w;
    w.textures = {"textures/test/patch"};
    FixtureFace patch;
    patch.type = 2;
    patch.vertexCount = 9;
    patch.patchSize[0] = 3;
    patch.patchSize[1] = 3;
    patch.lightmapVectors[0][0] = patch.lightmapVectors[0][1] = -1000;
    patch.lightmapVectors[1][0] = patch.lightmapVectors[1][1] = 1000;
    for (int i = 0; i < 9; ++i) {
        FixtureVertex v;
        v.position[0] = float(i % 3 - 1) * 1000;
        v.position[1] = float(i / 3 - 1) * 1000;
        v.texCoord[0] = us[i % 3];
        v.texCoord[1] = vs[i / 3];
        w.vertices.push_back(v);
    }
    w.faces.push_back(patch);
    w.OneLeafHoldingAllFaces();
    const double u = (us[0] + 2 * us[1] + us[2]) / 4, v = (vs[0] + 2 * vs[1] + vs[2]) / 4;
    struct Case {
        const char* script;
        uint32_t milliseconds;
        double offset;
    } cases[] = {
        {"", 0, 0},
        {"textures/test/patch\n{\n cull none\n {\n  map textures/test/patch.tga\n  tcmod scroll 0.25 0\n }\n}\n", 5000,
         1.25},
    };
    for (const Case& c : cases) {
        Load(w, c.script, {{"textures/test/patch.tga", RampTga()}});
        ExpectNear(CentreAt(c.milliseconds), RampAt(u + c.offset, v), 3, *c.script ? "scrolled" : "plain");
    }
}

// A flat patch of 33 x 129 control points (4,257 vertices, well past any fixed save array of
// a few thousand coordinates) under a scrolling stage: the middle of its grid, vertices past
// the 2,048th, shows the scrolled coordinates.
TEST_F(LevelDrawing, ALargePatchScrollsWhole) {
    const int across = 33, down = 129;
    LevelWriter w;
    w.textures = {"textures/test/big"};
    FixtureFace patch;
    patch.type = 2;
    patch.vertexCount = across * down;
    patch.patchSize[0] = across;
    patch.patchSize[1] = down;
    patch.lightmapVectors[0][0] = patch.lightmapVectors[0][1] = -1000;
    patch.lightmapVectors[1][0] = patch.lightmapVectors[1][1] = 1000;
    for (int r = 0; r < down; ++r)
        for (int c = 0; c < across; ++c) {
            FixtureVertex v;
            v.position[0] = -1000 + 2000.0f * float(c) / float(across - 1);
            v.position[1] = -1000 + 2000.0f * float(r) / float(down - 1);
            v.texCoord[0] = 0.3f;
            v.texCoord[1] = 0.6f;
            w.vertices.push_back(v);
        }
    w.faces.push_back(patch);
    w.OneLeafHoldingAllFaces();
    Load(w, "textures/test/big\n{\n cull none\n {\n  map textures/test/big.tga\n  tcmod scroll 0.25 0\n }\n}\n",
         {{"textures/test/big.tga", RampTga()}});
    ASSERT_EQ(vantor::levels::level::CurrentLevelView().level->patches.at(0).vertices.size(),
              std::size_t(across * down));
    // T = 1 s: u = 0.3 + 0.25.
    ExpectNear(CentreAt(1000), RampAt(0.55, 0.6), 3, "scrolled");
}

// A level of more vertices than 16-bit indices reach: its floor, after 70,000 vertices of
// other faces, is drawn from the level's buffer by its own vertices, not those 65,536 before.
TEST_F(LevelDrawing, AFloorPastTheSixteenBitVertexBoundDraws) {
    LevelWriter w;
    w.textures = {"textures/test/floor"};
    for (int i = 0; i < 2; ++i) {
        FixtureFace filler;  // a mesh without triangles, its vertices at the origin
        filler.type = 3;
        filler.firstVertex = static_cast<int32_t>(w.vertices.size());
        filler.vertexCount = 35000;
        w.vertices.resize(w.vertices.size() + 35000);
        w.faces.push_back(filler);
    }
    AddSquare(w, 1000, 0, 0, 0);
    w.lightmaps.assign(1, FlatLightmap(40, 80, 20));
    w.OneLeafHoldingAllFaces();
    Load(w, "", {{"textures/test/floor.tga", FlatTga(200, 100, 50)}});
    ASSERT_EQ(vantor::levels::level::CurrentLevelView().level->worldFaces.at(2).firstVertex, 70000);
    // The texture times the light map brightened 2.5 times, (100, 200, 50).
    ExpectNear(CentreAt(0), {200 * 100 / 255, 100 * 200 / 255, 50 * 50 / 255}, 2, "floor");
}

}  // namespace
