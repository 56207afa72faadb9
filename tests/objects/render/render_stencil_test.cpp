// The stencil passes read back as pixels: shadow volumes darken what lies inside them, and a
// mirror shows the reflected scene, tinted, only where it is seen.
#include "objects/model/mesh_data.h"
#include "tests/objects/render/render_test_support.h"

namespace render_test {
namespace {

int Red(uint32_t p) { return int((p >> 16) & 0xFF); }
int Blue(uint32_t p) { return int(p & 0xFF); }

TEST_F(RenderTest, ShadowVolumesDarkenWhatLiesInsideThem) {
    // A white wall across the view at z 5, and a caster whose shadow volume is a box through it.
    ASSERT_TRUE(ColourCube(1, 0.2f, 0, 0, 5, kWhite));
    model::SetObjectScale(model::FindObjectRecord(1), 8000, 8000, 100);
    model::ObjectRecord* caster = ColourCube(2, 0.1f, -30, 0, 0, kWhite);
    ASSERT_TRUE(caster);
    auto* volume = new model::MeshRecord;
    ASSERT_TRUE(model::BuildBoxMesh(true, volume, 29, -1, 3, 31, 1, 7, 0x002, 0));
    volume->bounds.unscaledCullRadius = -1.0f;  // a volume the CPU builds
    caster->root->shadowMesh = volume;
    caster->castsShadow = 1;
    caster->bounds.cullRadius = 0;
    CoreRecord* core = GetCoreRecord();
    core->specialPass = 1;
    core->shadowValue = 1;
    const FramePixels f = Frame();
    // Inside: 64 of 255 alpha of black over white. Outside: white.
    EXPECT_NEAR(Red(f.At(320, 240)), 255 - 64, 2) << std::hex << f.At(320, 240);
    EXPECT_EQ(f.At(200, 240), kWhite) << std::hex << f.At(200, 240);
    EXPECT_EQ(f.At(320, 100), kWhite) << std::hex << f.At(320, 100);
    EXPECT_EQ(Error(), 0);
}

TEST_F(RenderTest, AMirrorShowsTheReflectedSceneTintedWhereItIsSeen) {
    // A mirror across the view at z 5, facing the camera; a red cube off the axis in front.
    model::ObjectRecord* mirror = ColourCube(1, 0.1f, 0, 0, 5, kWhite);
    ASSERT_TRUE(mirror);
    model::SetObjectScale(mirror, 8000, 8000, 100);
    mirror->reflective = 1;
    ASSERT_TRUE(ColourCube(2, 1, 2, 0, 0, 0xFFFF0000));
    CoreRecord* core = GetCoreRecord();
    core->specialPass = 2;
    core->reflectionValue = 1;
    core->renderPassCount = 2;
    const FramePixels f = Frame();
    // The cube itself at x 2 (z 0); its reflection at x 2, z 10, nearer the axis, a quarter darker.
    const int direct = 320 + int(2 / 10.0f * 415.7f), reflected = 320 + int(2 / 20.0f * 415.7f);
    EXPECT_EQ(f.At(direct, 240), 0xFFFF0000u) << std::hex << f.At(direct, 240);
    EXPECT_NEAR(Red(f.At(reflected, 240)), 191, 3) << std::hex << f.At(reflected, 240);
    // Elsewhere in the mirror its own colour, tinted; outside it the background.
    EXPECT_NEAR(Blue(f.At(250, 240)), 0x88 * 191 / 255, 3) << std::hex << f.At(250, 240);
    EXPECT_EQ(Red(f.At(250, 240)), 0);
    EXPECT_EQ(f.At(5, 5), Frame().At(5, 5));
    EXPECT_EQ(Error(), 0);
}

TEST_F(RenderTest, TheLastMirrorGoneLeavesOnePlainPass) {
    model::ObjectRecord* mirror = ColourCube(1, 1, 0, 0, 5, kWhite);
    ASSERT_TRUE(mirror);
    mirror->reflective = 1;
    CoreRecord* core = GetCoreRecord();
    core->specialPass = 2;
    core->reflectionValue = 1;
    core->renderPassCount = 2;
    Frame();
    vantor::objects::object::DeleteObjectRecord(1);
    EXPECT_EQ(core->specialPass, 0);
    EXPECT_EQ(core->renderPassCount, 1);
    EXPECT_EQ(core->reflectionValue, 0);
    // A shadow caster left behind when the last mirror goes keeps its own mode.
    model::ObjectRecord* a = ColourCube(2, 1, 0, 0, 5, kWhite);
    model::ObjectRecord* b = ColourCube(3, 1, 0, 0, 5, kWhite);
    ASSERT_TRUE(a && b);
    a->reflective = 1;
    b->castsShadow = 1;
    core->reflectionValue = 1;
    core->shadowValue = 1;
    core->specialPass = 2;
    core->renderPassCount = 2;
    vantor::objects::object::DeleteObjectRecord(2);
    EXPECT_EQ(core->specialPass, 1);
    EXPECT_EQ(core->renderPassCount, 1);
    Frame();
    EXPECT_EQ(Error(), 0);
}

}  // namespace
}  // namespace render_test
