// The appearance commands seen in the frame: colour, texture, hide and show, scale. The camera
// is at (0, 0, -10) looking along +z with one white light along +z and no ambient light.
#include "objects/object/object_commands.h"
#include "tests/objects/render/render_test_support.h"

namespace {

using render_test::Near;
using render_test::RenderTest;

constexpr uint32_t kRed = 0xFFFF0000, kBlue = 0xFF0000FF;

TEST_F(RenderTest, ColorObjectShowsTheColourOnTheLitFace) {
    MakeObjectCube(1, 2);
    ColorObject(1, 0xFF20A040u);
    const auto f = Frame();
    for (int x : {300, 320, 340}) EXPECT_TRUE(Near(f.At(x, 240), 0xFF20A040u)) << std::hex << f.At(x, 240);
    EXPECT_EQ(Error(), 0);
}

TEST_F(RenderTest, TextureObjectShowsTheImageAcrossTheFace) {
    MakeImage(5, kRed, kBlue);
    MakeObjectCube(1, 4);
    TextureObject(1, 5);
    const auto f = Frame();
    // The face spans x and y -2..2 at 8 units: about 100 pixels each way from the centre.
    int red = 0, blue = 0;
    for (int y : {200, 280})
        for (int x : {280, 360}) {
            red += Near(f.At(x, y), kRed, 8);
            blue += Near(f.At(x, y), kBlue, 8);
        }
    EXPECT_EQ(red, 2);
    EXPECT_EQ(blue, 2);
    EXPECT_EQ(Error(), 0);
}

TEST_F(RenderTest, HideObjectLeavesTheBackgroundAndShowObjectBringsItBack) {
    MakeObjectCube(1, 2);
    ColorObject(1, 0xFFFFFFFFu);
    const uint32_t background = Frame().At(10, 10);
    ASSERT_TRUE(Near(Frame().At(320, 240), 0xFFFFFFFFu));
    HideObject(1);
    EXPECT_EQ(Frame().At(320, 240), background);
    ShowObject(1);
    EXPECT_TRUE(Near(Frame().At(320, 240), 0xFFFFFFFFu));
}

TEST_F(RenderTest, ScaleObjectGrowsTheDrawnFace) {
    MakeObjectCube(1, 2);
    // Unlit: scaled normals would dim a lit face unless the program normalises them.
    SetObjectLight(1, 0);
    // Edge 2: the face reaches about 46 pixels from the centre; at 300 % about 178.
    const auto small = Frame();
    EXPECT_TRUE(Near(small.At(320, 240), 0xFFFFFFFFu));
    EXPECT_FALSE(Near(small.At(420, 240), 0xFFFFFFFFu, 60)) << std::hex << small.At(420, 240);
    ScaleObject(1, 300, 300, 300);
    const auto large = Frame();
    EXPECT_TRUE(Near(large.At(420, 240), 0xFFFFFFFFu)) << std::hex << large.At(420, 240);
    EXPECT_FALSE(Near(large.At(560, 240), 0xFFFFFFFFu, 60)) << std::hex << large.At(560, 240);
}

}  // namespace
