// The shadow, mirror and bounds commands seen in the frame, and their settings. The pixel
// scenes look straight down from 20 units above a white floor whose top is at y 0; screen x
// follows world x, screen up follows world z, and one unit on the floor is about 20.8 pixels.
#include <fstream>

#include "objects/effects/special_effect.h"
#include "objects/geometry/shadow_mesh.h"
#include "objects/model/frames.h"
#include "objects/object/object_commands.h"
#include "objects/render/render_manager.h"
#include "tests/objects/render/render_test_support.h"
#include "tests/support/kept_frames.h"

namespace {

namespace geometry = vantor::objects::geometry;
namespace model = vantor::objects::model;
using render_test::Near;
using render_test::RenderTest;

constexpr uint32_t kFloorWhite = 0xFFFFFFFF;
// 64 of 255 of black over white.
constexpr int kShadowedRed = 255 - 64;

int Red(uint32_t p) { return int((p >> 16) & 0xFF); }

class ShadowTest : public RenderTest {
public:
    void SetUp() override {
        RenderTest::SetUp();
        PositionCamera(0, 0, 20, 0);
        SetCameraAngles(0, 90, 0, 0);
        // The floor: 40 x 40, its top at y 0, unlit white.
        ASSERT_TRUE(ColourCube(1, 1, 0, -0.5f, 0, kFloorWhite));
        model::SetObjectScale(model::FindObjectRecord(1), 4000, 100, 4000);
    }
    // Screen point of a floor point (x, 0, z).
    static int ScreenX(float x) { return 320 + int(x / 20.0f * 415.7f); }
    static int ScreenY(float z) { return 240 - int(z / 20.0f * 415.7f); }
    static bool Shadowed(const vantor::testing::FramePixels& f, float x, float z) {
        const int red = Red(f.At(ScreenX(x), ScreenY(z)));
        return red > kShadowedRed - 4 && red < kShadowedRed + 4;
    }
    static bool Lit(const vantor::testing::FramePixels& f, float x, float z) {
        return f.At(ScreenX(x), ScreenY(z)) == kFloorWhite;
    }
    // A cube of edge 2 whose bottom is at y 1, casting.
    static void Caster(int object) {
        MakeObjectCube(object, 2);
        PositionObject(object, 0, 2, 0);
        SetShadowShadingOn(object);
    }
};

// The light up and to +x throws the shadow of the cube (x -1..1, y 1..3) to -x on the floor:
// from about x -4.75 to -0.25 under a light at (10, 10, 0).
void ExpectShadowToMinusX(const vantor::testing::FramePixels& f) {
    EXPECT_TRUE(ShadowTest::Shadowed(f, -3, 0)) << std::hex << f.At(ShadowTest::ScreenX(-3), 240);
    EXPECT_TRUE(ShadowTest::Shadowed(f, -3, 0.5f));
    EXPECT_TRUE(ShadowTest::Lit(f, 3, 0)) << std::hex << f.At(ShadowTest::ScreenX(3), 240);
    EXPECT_TRUE(ShadowTest::Lit(f, -3, 3));
    EXPECT_TRUE(ShadowTest::Lit(f, -6, 0));
}

TEST_F(ShadowTest, ACubeCastsItsShadowOnTheFloorFromAPoint) {
    SetShadowPosition(-1, 10, 10, 0);
    Caster(2);
    ExpectShadowToMinusX(Frame());
    EXPECT_EQ(Error(), 0);
}

TEST_F(ShadowTest, ACubeCastsItsShadowOnTheFloorFromAPointLight) {
    CreateLight(1);
    SetPointLight(1, 10, 10, 0);
    SetLightRange(1, 1000);
    SetShadowPosition(1, 0, 0, 0);
    Caster(2);
    ExpectShadowToMinusX(Frame());
    EXPECT_EQ(Error(), 0);
}

TEST_F(ShadowTest, ACubeCastsItsShadowOnTheFloorFromADirectionalLight) {
    CreateLight(1);
    SetDirectionalLight(1, -10, -8, 0);  // travelling down and to -x, as from (10, 10, 0)
    SetShadowPosition(1, 0, 0, 0);
    Caster(2);
    const auto f = Frame();
    EXPECT_TRUE(Shadowed(f, -3, 0)) << std::hex << f.At(ScreenX(-3), 240);
    EXPECT_TRUE(Lit(f, 3, 0));
    EXPECT_TRUE(Lit(f, -3, 3));
    EXPECT_EQ(Error(), 0);
}

// A point light just above the cube (x -1..1, y 1..3) at (0, 6, 0): the lines from it through
// the top corners meet the floor at |x|, |z| = 2 (6 / 3 of the corner's offset). The volume
// made on the processor and the one the shader extrudes throw the same outline.
TEST_F(ShadowTest, ANearPointLightsOutlineIsTheSameFromTheProcessorAndTheShader) {
    SetShadowPosition(-1, 0, 6, 0);
    vantor::testing::FramePixels frames[2];
    for (int mode : {0, 1}) {
        SCOPED_TRACE(mode);
        MakeObjectCube(2, 2);
        PositionObject(2, 0, 2, 0);
        SetShadowShadingOn(2, 0, 50, mode);
        model::MeshRecord* volume = model::FindObjectRecord(2)->root->shadowMesh;
        ASSERT_NE(volume, nullptr);
        EXPECT_EQ(volume->effect != nullptr, mode == 1);
        frames[mode] = Frame();
        const auto& f = frames[mode];
        vantor::testing::KeepFrame(f, "point_light_shadow_mode" + std::to_string(mode));
        for (const auto& [x, z] : {std::pair{1.6f, 0.0f}, {-1.6f, 0.0f}, {0.0f, 1.6f}, {0.0f, -1.6f}, {1.7f, 1.7f}}) {
            EXPECT_TRUE(Shadowed(f, x, z)) << x << " " << z << " " << std::hex << f.At(ScreenX(x), ScreenY(z));
        }
        for (const auto& [x, z] : {std::pair{2.4f, 0.0f}, {-2.4f, 0.0f}, {0.0f, 2.4f}, {0.0f, -2.4f}, {2.2f, 2.2f}}) {
            EXPECT_TRUE(Lit(f, x, z)) << x << " " << z << " " << std::hex << f.At(ScreenX(x), ScreenY(z));
        }
        DeleteObject(2);
    }
    // Side by side: only pixels along the outline may differ.
    int differing = 0;
    for (std::size_t i = 0; i < frames[0].pixels.size(); ++i) {
        if (vantor::testing::ChannelDistance(frames[0].pixels[i], frames[1].pixels[i]) > 8) ++differing;
    }
    EXPECT_LT(differing, 150);
    EXPECT_EQ(Error(), 0);
}

TEST_F(ShadowTest, ALightNeverSetMeansTheGivenPoint) {
    // The point straight above would hide the shadow under the cube; the one to +x shows it.
    SetShadowPosition(-1, 10, 10, 0);
    SetShadowPosition(7, 0, 50, 0);  // light 7 was never set: the point stays (10, 10, 0)
    Caster(2);
    ExpectShadowToMinusX(Frame());
    const geometry::ShadowLight l = geometry::FindShadowLight(Device(), 7, D3DXVECTOR3(1, 2, 3), 40.0f,
                                                              D3DXVECTOR3(0, 0, 0));
    EXPECT_EQ(l.position, D3DXVECTOR3(1, 2, 3));
    EXPECT_EQ(l.range, 40.0f);
    EXPECT_EQ(Error(), 0);
}

TEST_F(ShadowTest, TheShadowFollowsTheLightAndGoesWithShadingOff) {
    SetShadowPosition(-1, 10, 10, 0);
    Caster(2);
    ExpectShadowToMinusX(Frame());
    SetShadowPosition(-1, -10, 10, 0);
    auto f = Frame();
    EXPECT_TRUE(Shadowed(f, 3, 0));
    EXPECT_TRUE(Lit(f, -3, 0));
    SetShadingOff(2);
    f = Frame();
    EXPECT_TRUE(Lit(f, 3, 0));
    EXPECT_EQ(GetCoreRecord()->specialPass, 0);
    EXPECT_EQ(Error(), 0);
}

TEST_F(ShadowTest, AHiddenShadowIsKeptButNotDrawn) {
    SetShadowPosition(-1, 10, 10, 0);
    Caster(2);
    model::MeshRecord* volume = model::FindObjectRecord(2)->root->shadowMesh;
    ASSERT_NE(volume, nullptr);
    vantor::objects::object::HideObjectShadow(2);
    EXPECT_TRUE(Lit(Frame(), -3, 0));
    SetShadowShadingOn(2);  // only shows it again
    EXPECT_EQ(model::FindObjectRecord(2)->root->shadowMesh, volume);
    EXPECT_TRUE(Shadowed(Frame(), -3, 0));
}

TEST_F(ShadowTest, ASkinnedCastersShadowFollowsItsBones) {
    // A cube whose every vertex hangs on one bone, the object's second limb.
    MakeObjectCube(2, 2);
    PositionObject(2, 0, 2, 0);
    MakeObjectCube(3, 1);
    MakeMeshFromObject(5, 3);
    AddLimb(2, 1, 5);
    model::ObjectRecord* r = model::FindObjectRecord(2);
    ASSERT_EQ(r->frameList.size(), 2u);
    model::MeshRecord* skin = r->root->mesh;
    skin->boneCount = 1;
    skin->bones.resize(1);
    skin->bones[0].name = r->frameList[1]->name;
    D3DXMatrixIdentity(&skin->bones[0].offset);
    for (int v = 0; v < skin->vertexCount; ++v) {
        skin->bones[0].vertices.push_back(v);
        skin->bones[0].weights.push_back(1);
    }
    skin->bones[0].influenceCount = skin->vertexCount;
    model::ResetBoneLinks(skin);
    model::BindMeshBones(skin, r->root);
    ASSERT_EQ(skin->boneMatrices[0], &r->frameList[1]->combined);
    SetShadowPosition(-1, 0, 10, -10);  // the shadow falls to +z
    SetShadowShadingOn(2);
    auto f = Frame();
    EXPECT_TRUE(Shadowed(f, 0, 3)) << std::hex << f.At(ScreenX(0), ScreenY(3));
    EXPECT_TRUE(Lit(f, 8, 3));
    // The bone moves 8 to +x: the skin and its shadow go with it. The light stays at
    // (0, 10, -10), so the lines through the cube's corners spread the shadow further to +x:
    // at z 3 it runs from x 8.3 to 12.9.
    OffsetLimb(2, 1, 8, 0, 0);
    f = Frame();
    EXPECT_TRUE(Shadowed(f, 10, 3)) << std::hex << f.At(ScreenX(10), ScreenY(3));
    EXPECT_TRUE(Shadowed(f, 12, 4.5f)) << std::hex << f.At(ScreenX(12), ScreenY(4.5f));
    EXPECT_TRUE(Lit(f, 7.5f, 3)) << std::hex << f.At(ScreenX(7.5f), ScreenY(3));
    EXPECT_TRUE(Lit(f, 0, 3)) << std::hex << f.At(ScreenX(0), ScreenY(3));
    EXPECT_EQ(Error(), 0);
}

// A skinned character (Testwuson.X, one limb bent) seen from the front and above, the light
// to its right: its processor volume, posed from the bones each frame, darkens the floor in
// one patch of several hundred pixels, most of it left of the character (x 320 on screen).
TEST_F(ShadowTest, ASkinnedCharactersShadowFallsAwayFromTheLight) {
    constexpr const char* kWuson = "/usr/share/assimp/models/X/Testwuson.X";
    if (!std::ifstream(kWuson)) GTEST_SKIP() << kWuson;
    PositionCamera(0, 0, 6, -10);
    SetCameraAngles(0, 20, 0, 0);
    LoadObject(kWuson, 2);
    ASSERT_NE(model::FindObjectRecord(2), nullptr);
    SetShadowPosition(-1, 3, 8, -6);
    SetShadowShadingOn(2, 0, 20, 0);
    RotateLimb(2, 2, 40, 0, 0);
    Frame();
    const auto f = Frame();
    vantor::testing::KeepFrame(f, "skinned_character_shadow_mode0");
    auto shadowed = [&](int x, int y) {
        const uint32_t p = f.At(x, y);
        return Near(int(p >> 16 & 0xFF), kShadowedRed, 4) && Near(int(p >> 8 & 0xFF), kShadowedRed, 4) &&
               Near(int(p & 0xFF), kShadowedRed, 4);
    };
    int count = 0, left = 0;
    for (int y = 0; y < 480; ++y) {
        for (int x = 0; x < 640; ++x) {
            if (!shadowed(x, y)) continue;
            ++count;
            left += x < 310 ? 1 : 0;
        }
    }
    EXPECT_GT(count, 500);
    EXPECT_GT(left * 4, count * 3) << left << " of " << count;
    EXPECT_EQ(Error(), 0);
}

TEST_F(ShadowTest, EachShadeDarkensOneVolumeDeeper) {
    // Four shades of the default alpha 64: a pixel inside one volume gets 16.
    SetShadowPosition(-1, 10, 10, 0);
    SetShadowShades(4);
    Caster(2);
    const auto f = Frame();
    EXPECT_NEAR(Red(f.At(ScreenX(-3), 240)), 255 - 16, 3) << std::hex << f.At(ScreenX(-3), 240);
}

TEST_F(ShadowTest, SettingsAreStoredAsGiven) {
    vantor::objects::render::RenderManager& m = vantor::objects::render::Manager();
    SetShadowShades(0);
    EXPECT_EQ(m.shadowSteps, 1);
    SetShadowShades(100);
    EXPECT_EQ(m.shadowSteps, 64);
    SetReflectionColor(255, 0, 0, 128);
    EXPECT_EQ(m.reflectionColour, 0x80FF0000u);
    SetShadowColor(0x1FF, 0x02, 0x03, 99);
    EXPECT_EQ(m.shadowColour, 0xFF0203u);
    EXPECT_EQ(m.shadowAlpha, 99);
    SetShadowPosition(3, 1, 2, 3);
    EXPECT_EQ(m.shadowLight, 3);
    EXPECT_EQ(m.shadowPoint, D3DXVECTOR3(0, 0, 0));
    SetShadowPosition(-1, 1, 2, 3);
    EXPECT_EQ(m.shadowPoint, D3DXVECTOR3(1, 2, 3));
    DisableObjectStencil();
    EXPECT_FALSE(m.stencilAvailable);
    EnableObjectStencil();
    EXPECT_TRUE(m.stencilAvailable);
}

TEST_F(ShadowTest, CastingTwiceCountsOnceAndEveryLimbGetsAVolume) {
    MakeObjectCube(2, 2);
    MakeObjectCube(3, 1);
    MakeMeshFromObject(5, 3);
    AddLimb(2, 1, 5);
    SetShadowShadingOn(2);
    SetShadowShadingOn(2);
    model::ObjectRecord* r = model::FindObjectRecord(2);
    EXPECT_EQ(GetCoreRecord()->shadowValue, 1);
    EXPECT_EQ(GetCoreRecord()->specialPass, 1);
    for (model::FrameRecord* f : r->frameList) {
        ASSERT_NE(f->shadowMesh, nullptr);
        EXPECT_EQ(f->shadowMesh->bounds.unscaledCullRadius, -1.0f);
        EXPECT_EQ(f->shadowMesh->bounds.radius, -1.0f);
        EXPECT_EQ(f->shadowMesh->lighting, 0) << "no colour is written, so none is lit";
    }
    // A caster's cull radius reaches 3000 further.
    EXPECT_GT(r->bounds.cullRadius, 3000.0f);
    EXPECT_EQ(Error(), 0);
}

TEST_F(ShadowTest, ShaderShadowsAreProcessorVolumesUntilTheirEffectCanLoad) {
    // No data folder: the built-in effects beside the program are not found.
    const std::string data = vantor::objects::effects::EffectDataFolder();
    vantor::objects::effects::SetEffectDataFolder("");
    SetShadowPosition(-1, 10, 10, 0);
    MakeObjectCube(2, 2);
    PositionObject(2, 0, 2, 0);
    SetShadowShadingOn(2, 0, 30, 1);
    model::MeshRecord* volume = model::FindObjectRecord(2)->root->shadowMesh;
    ASSERT_NE(volume, nullptr);
    EXPECT_EQ(volume->bounds.unscaledCullRadius, -1.0f);
    EXPECT_EQ(volume->bounds.radius, 30.0f);
    ExpectShadowToMinusX(Frame());
    EXPECT_EQ(Error(), 0);
    vantor::objects::effects::SetEffectDataFolder(data);
}

TEST_F(ShadowTest, ANumberedMeshCastsForTheWholeObjectAndItsNumberIsChecked) {
    MakeObjectCube(2, 2);
    SetShadowShadingOn(2, 9, -1, 0);  // no mesh 9
    EXPECT_NE(Error(), 0);
    EXPECT_EQ(model::FindObjectRecord(2)->castsShadow, 0);
    EXPECT_EQ(model::FindObjectRecord(2)->root->shadowMesh, nullptr);
    Error() = 0;
    SetShadowShadingOn(2, -4, -1, 0);  // below 1: every limb from its own mesh
    EXPECT_EQ(Error(), 0);
    MakeObjectCube(3, 1);
    MakeMeshFromObject(5, 3);
    SetShadowShadingOn(2, 5, 50, 0);
    model::ObjectRecord* r = model::FindObjectRecord(2);
    ASSERT_NE(r->root->shadowMesh, nullptr);
    EXPECT_EQ(r->root->shadowMesh->bounds.radius, 50.0f);
    EXPECT_EQ(Error(), 0);
}

TEST_F(ShadowTest, AMirrorShowsTheReflectedScene) {
    // A mirror floor under a white cube, seen from above and to the side: the cube's
    // reflection shows in the mirror below the cube, tinted by the reflection colour.
    PositionCamera(0, 0, 10, -10);
    SetCameraAngles(0, 45, 0, 0);
    model::ObjectRecord* mirror = model::FindObjectRecord(1);
    // Flat in x and z after turning its look direction up: the plane y -0.5 facing up.
    ScaleObject(1, 4000, 4000, 100);
    RotateObject(1, -90, 0, 0);
    MakeObjectCube(2, 2);
    SetObjectLight(2, 0);
    PositionObject(2, 0, 2, 0);
    const auto before = Frame();
    SetReflectionShadingOn(1);
    EXPECT_EQ(mirror->reflective, 1);
    EXPECT_EQ(GetCoreRecord()->specialPass, 2);
    EXPECT_EQ(GetCoreRecord()->renderPassCount, 2);
    const auto f = Frame();
    // Below the cube, in the mirror, its reflection: white under the reflection colour's
    // quarter of black; elsewhere the mirror's own tint. Neither shows without the mirror.
    int reflected = 0, tinted = 0;
    for (int y = 240; y < 480; y += 4)
        for (int x = 200; x < 440; x += 4) {
            reflected += Near(f.At(x, y), 0xFFBFBFBFu, 4);
            tinted += Near(f.At(x, y), 0xFF000066u, 4);
            EXPECT_EQ(before.At(x, y), kFloorWhite);
        }
    EXPECT_GT(reflected, 50);
    EXPECT_GT(tinted, 1000);
    SetShadingOff(1);
    EXPECT_EQ(mirror->reflective, 0);
    EXPECT_EQ(GetCoreRecord()->specialPass, 0);
    EXPECT_EQ(Error(), 0);
}

TEST_F(ShadowTest, BoundsShowAsWireframeBoxesAndSpheres) {
    // A blue sphere over the dark background (no floor): its bounds are drawn in white lines
    // (position only, unlit).
    DeleteObject(1);
    MakeObjectSphere(2, 4);
    ColorObject(2, 0xFF0000FFu);
    SetObjectLight(2, 0);
    PositionObject(2, 0, 2, 0);
    const auto plain = Frame();
    ShowObjectBounds(2);
    model::FrameRecord* root = model::FindObjectRecord(2)->root;
    ASSERT_NE(root->boundsBoxMesh, nullptr);
    ASSERT_NE(root->boundsSphereMesh, nullptr);
    const auto shown = Frame();
    auto changed = [&](const vantor::testing::FramePixels& a, const vantor::testing::FramePixels& b) {
        int n = 0;
        for (int y = 0; y < 480; y += 2)
            for (int x = 0; x < 640; x += 2) n += a.At(x, y) != b.At(x, y);
        return n;
    };
    const int withSphere = changed(plain, shown);
    EXPECT_GT(withSphere, 20);
    ShowObjectBounds(2, 1);
    EXPECT_EQ(root->boundsSphereMesh, nullptr);
    const int boxOnly = changed(plain, Frame());
    EXPECT_GT(boxOnly, 10);
    EXPECT_LT(boxOnly, withSphere);
    HideObjectBounds(2);
    EXPECT_EQ(changed(plain, Frame()), 0);
    EXPECT_EQ(Error(), 0);
}

TEST_F(ShadowTest, ShowLimbBoundsDrawsOnlyThatLimbsBox) {
    MakeObjectCube(2, 2);
    for (int limb = 1; limb <= 3; ++limb) {
        MakeObjectCube(10 + limb, 1);
        MakeMeshFromObject(limb, 10 + limb);
        AddLimb(2, limb, limb);
    }
    ShowLimbBounds(2, 2);
    model::ObjectRecord* r = model::FindObjectRecord(2);
    EXPECT_EQ(r->shownBounds, 0);
    for (std::size_t i = 0; i < r->frameList.size(); ++i) {
        EXPECT_NE(r->frameList[i]->boundsBoxMesh, nullptr);
        EXPECT_EQ(r->frameList[i]->mesh->shownBounds, i == 2 ? 1 : 0) << i;
    }
    EXPECT_EQ(Error(), 0);
}

}  // namespace
