// Objects at their edges: texture stages past the device's, an instance given its own alpha,
// the clone of a model of several textured materials, a scaled instance at the screen's edge,
// screen projections that have no point on the screen and fades outside 0..100. The camera is
// at (0, 0, -10) looking along +z with one white light along +z and no ambient light.
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "objects/model/model_limits.h"
#include "objects/object/object_commands.h"
#include "tests/objects/render/render_test_support.h"
#include "tests/support/bmp_pictures.h"
#include "tests/support/test_folder.h"

namespace {

using render_test::Near;
using render_test::RenderTest;
namespace model = vantor::objects::model;

constexpr uint32_t kRed = 0xFFFF0000, kBlue = 0xFF0000FF;

struct StageCommand {
    const char* name;
    std::function<void(int stage)> call;
};

TEST_F(RenderTest, TextureStagesPastTheDevicesAreRefusedAndGrowNothing) {
    MakeImage(5, kRed, kBlue);
    MakeObjectCube(1, 2);
    const std::vector<StageCommand> commands = {
        {"TextureObject", [](int s) { TextureObject(1, s, 5); }},
        {"SetBlendMappingOn", [](int s) { SetBlendMappingOn(1, s, 5, 0, 4); }},
        {"SetObjectStageTexture", [](int s) { SetObjectStageTexture(1, s, 5); }},
        {"ScrollObjectTexture", [](int s) { ScrollObjectTexture(1, s, 0.5f, 0.5f); }},
        {"ScaleObjectTexture", [](int s) { ScaleObjectTexture(1, s, 2, 2); }},
        {"SetObjectTexture", [](int s) { SetObjectTexture(1, s, 1, 2); }},
        {"SetObjectFilter", [](int s) { SetObjectFilter(1, s, 1); }},
        {"TextureLimb", [](int s) { TextureLimb(1, 0, s, 5); }},
        {"ScrollLimbTexture", [](int s) { ScrollLimbTexture(1, 0, s, 0.5f, 0.5f); }},
        {"ScaleLimbTexture", [](int s) { ScaleLimbTexture(1, 0, s, 2, 2); }},
    };
    const model::MeshRecord* mesh = model::FindObjectRecord(1)->meshList[0];
    const std::vector<uint8_t> vertices = mesh->vertexData;
    for (const StageCommand& c : commands) {
        for (int stage : {8, 2147483647, -2, std::numeric_limits<int>::min()}) {
            Error() = 0;
            c.call(stage);
            EXPECT_EQ(Error(), model::kErrorTextureStageIllegal) << c.name << " " << stage;
            EXPECT_EQ(mesh->textures.size(), 1u) << c.name << " " << stage;
            EXPECT_EQ(mesh->vertexData, vertices) << c.name << " " << stage;
        }
    }
    // The last stage the device has is taken.
    Error() = 0;
    TextureObject(1, 7, 5);
    EXPECT_EQ(Error(), 0);
    EXPECT_EQ(mesh->textures.size(), 8u);
    SetObjectStageTexture(1, 7, 5);
    EXPECT_EQ(Error(), 0);
}

TEST_F(RenderTest, AnInstanceGivenItsOwnAlphaIsBlendedOverTheBackground) {
    MakeObjectCube(1, 2);
    ColorObject(1, 0xFFFFFFFFu);
    PositionObject(1, -4, 0, 0);
    InstanceObject(2, 1);
    PositionObject(2, 0, 0, 0);
    const auto before = Frame();
    const uint32_t background = before.At(10, 10);
    ASSERT_TRUE(Near(before.At(320, 240), 0xFFFFFFFFu)) << std::hex << before.At(320, 240);
    SetObjectAlpha(2, 50);
    const auto f = Frame();
    // 50 % is alpha 127: the white face over the background at 127/255.
    auto blend = [&](int shift) {
        const float a = 127.0f / 255.0f, b = float((background >> shift) & 0xFF);
        return uint32_t(std::lround(255.0f * a + b * (1 - a))) << shift;
    };
    const uint32_t expected = 0xFF000000u | blend(16) | blend(8) | blend(0);
    EXPECT_TRUE(Near(f.At(320, 240), expected, 4)) << std::hex << f.At(320, 240) << " " << expected;
    // The source keeps its own opaque face.
    EXPECT_TRUE(Near(f.At(ObjectScreenX(1), ObjectScreenY(1)), 0xFFFFFFFFu))
        << std::hex << f.At(ObjectScreenX(1), ObjectScreenY(1));
    EXPECT_EQ(Error(), 0);
}

// Two quads side by side facing the camera, the left of a red material, the right of a blue one.
const char kTwoMaterials[] =
    "xof 0303txt 0032\n"
    "Frame quads { Mesh m { 6; -2;-1;0;, 0;-1;0;, 0;1;0;, -2;1;0;, 2;-1;0;, 2;1;0;;\n"
    "  2; 4;0,1,2,3;, 4;1,4,5,2;;\n"
    "  MeshMaterialList { 2; 2; 0,1;;\n"
    "   Material { 1;1;1;1;; 5; 0;0;0;; 0;0;0;; TextureFilename { \"red.bmp\"; } }\n"
    "   Material { 1;1;1;1;; 5; 0;0;0;; 0;0;0;; TextureFilename { \"blue.bmp\"; } } }\n"
    "  MeshNormals { 1; 0;0;-1;; 2; 4;0,0,0,0;, 4;0,0,0,0;; }\n"
    "  MeshTextureCoords { 6; 0;0;, 1;0;, 1;1;, 0;1;, 1;0;, 1;1;; } } }\n";

TEST_F(RenderTest, ACloneOfAModelOfSeveralMaterialsKeepsEachMaterialsTexture) {
    const vantor::testing::TestFolder folder("object_edges");
    ASSERT_FALSE(folder.Write("red.bmp", vantor::testing::OneColourBmp(kRed)).empty());
    ASSERT_FALSE(folder.Write("blue.bmp", vantor::testing::OneColourBmp(kBlue)).empty());
    const std::string x = folder.Write("two.x",
                                       std::vector<uint8_t>(std::begin(kTwoMaterials), std::end(kTwoMaterials) - 1));
    LoadObject(x.c_str(), 1);
    ASSERT_EQ(Error(), 0);
    ASSERT_EQ(ObjectExist(1), 1);
    SetObjectCull(1, 0);
    SetObjectLight(1, 0);
    const auto source = Frame();
    // The quads span x -2..2 at 10 units: the left one left of the centre, the right one right.
    ASSERT_TRUE(Near(source.At(280, 240), kRed, 8)) << std::hex << source.At(280, 240);
    ASSERT_TRUE(Near(source.At(360, 240), kBlue, 8)) << std::hex << source.At(360, 240);
    CloneObject(2, 1);
    ASSERT_EQ(Error(), 0);
    HideObject(1);
    SetObjectCull(2, 0);
    SetObjectLight(2, 0);
    const auto clone = Frame();
    EXPECT_TRUE(Near(clone.At(280, 240), kRed, 8)) << std::hex << clone.At(280, 240);
    EXPECT_TRUE(Near(clone.At(360, 240), kBlue, 8)) << std::hex << clone.At(360, 240);
}

TEST_F(RenderTest, AScaledInstanceAtTheScreensEdgeIsDrawnWhileItReachesIntoTheView) {
    MakeObjectCube(1, 2);
    SetObjectLight(1, 0);
    PositionObject(1, 0, 50, 0);  // out of sight
    InstanceObject(2, 1);
    // Its centre is outside the view; at eight times its size its near left edge is inside.
    PositionObject(2, 30, 0, 20);
    ScaleObject(2, 800, 800, 800);
    const auto f = Frame();
    int white = 0;
    for (int x = 560; x < 640; ++x) white += Near(f.At(x, 240), 0xFFFFFFFFu);
    EXPECT_GT(white, 10);
    // Moved on until not even its scaled body reaches the view, it is culled.
    PositionObject(2, 80, 0, 20);
    StepFrame();
    for (model::ObjectRecord* o : vantor::objects::render::Manager().visible) EXPECT_NE(o, model::FindObjectRecord(2));
}

TEST_F(RenderTest, AProjectionWithoutAPointOnTheScreenIsOutOfTheScreenAndClamped) {
    constexpr int kLowest = std::numeric_limits<int>::min(), kHighest = std::numeric_limits<int>::max();
    const float inf = std::numeric_limits<float>::infinity(), nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        float x, y, z;
        int screenX, screenY;
    };
    // On the camera's depth plane (z = -10) and at positions that are not finite.
    const Case cases[] = {
        {3, 0, -10, kHighest, kLowest}, {-3, 0, -10, kLowest, kLowest}, {0, 3, -10, kLowest, kLowest},
        {0, 0, -10, kLowest, kLowest},  {inf, 0, 0, kLowest, kLowest},  {nan, 0, 0, kLowest, kLowest},
        {0, nan, 0, kLowest, kLowest},  {0, 0, inf, kLowest, kLowest},  {0, 0, nan, kLowest, kLowest},
    };
    MakeObjectCube(1, 2);
    StepFrame();
    for (const Case& c : cases) {
        PositionObject(1, c.x, c.y, c.z);
        EXPECT_EQ(ObjectInScreen(1), 0) << c.x << " " << c.y << " " << c.z;
        const int x = ObjectScreenX(1), y = ObjectScreenY(1);
        EXPECT_TRUE(x == kLowest || x == kHighest || x == 320) << x << " at " << c.x << " " << c.y << " " << c.z;
        EXPECT_TRUE(y == kLowest || y == kHighest || y == 240) << y << " at " << c.x << " " << c.y << " " << c.z;
    }
    // A finite position still projects as before.
    PositionObject(1, 0, 0, 0);
    EXPECT_EQ(ObjectInScreen(1), 1);
    EXPECT_EQ(ObjectScreenX(1), 320);
    EXPECT_EQ(ObjectScreenY(1), 240);
}

TEST_F(RenderTest, FadeObjectIsClampedToBlackAndFullColour) {
    MakeObjectPyramid(1, 2);  // its vertices carry a colour
    const model::MeshRecord* mesh = model::FindObjectRecord(1)->meshList[0];
    struct Case {
        float percent;
        uint32_t colour;
    };
    const Case cases[] = {{250, 0xFFFFFFFFu},
                          {100, 0xFFFFFFFFu},
                          {1e30f, 0xFFFFFFFFu},
                          {-50, 0},
                          {-1e30f, 0},
                          {std::numeric_limits<float>::quiet_NaN(), 0},
                          {std::numeric_limits<float>::infinity(), 0xFFFFFFFFu}};
    for (const Case& c : cases) {
        FadeObject(1, c.percent);
        for (int v = 0; v < mesh->vertexCount; ++v) {
            uint32_t colour = 0;
            std::memcpy(&colour, mesh->vertexData.data() + std::size_t(v) * std::size_t(mesh->stride) + 24, 4);
            ASSERT_EQ(colour, c.colour) << c.percent << " vertex " << v;
        }
    }
    EXPECT_EQ(Error(), 0);
}

}  // namespace
