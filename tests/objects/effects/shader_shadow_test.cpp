// Shader-built shadows (mode 1) through the built-in stencil-shadow effects, seen in the frame
// beside the processor's volumes (mode 0). The scenes look straight down from 20 units above a
// white floor whose top is at y 0; screen x follows world x, screen up follows world z, and one
// unit on the floor is about 20.8 pixels.
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "objects/effects/mesh_effects.h"
#include "objects/model/frames.h"
#include "objects/object/object_animation_commands.h"
#include "objects/object/object_commands.h"
#include "objects/object/object_file_commands.h"
#include "objects/object/object_limb_commands.h"
#include "objects/object/object_make_commands.h"
#include "objects/object/object_position_commands.h"
#include "objects/object/object_shadow_commands.h"
#include "objects/render/render_manager.h"
#include "platform/d3d9/device_hooks.h"
#include "tests/objects/render/render_test_support.h"
#include "tests/support/kept_frames.h"
#include "tests/test_paths.h"

namespace {

namespace effects = vantor::objects::effects;
namespace model = vantor::objects::model;
using render_test::RenderTest;

int Red(uint32_t p) { return int((p >> 16) & 0xFF); }

class ShaderShadowTest : public RenderTest {
public:
    void SetUp() override {
        RenderTest::SetUp();
        PositionCamera(0, 0, 20, 0);
        SetCameraAngles(0, 90, 0, 0);
        ASSERT_TRUE(ColourCube(1, 1, 0, -0.5f, 0, 0xFFFFFFFF));
        model::SetObjectScale(model::FindObjectRecord(1), 4000, 100, 4000);
        // The built-in shadow effects, as the engine's data folder holds them.
        data = ::testing::TempDir() + "builtin-shadow-" + std::to_string(::getpid()) + "/";
        const std::string media = vantor::testing::EffectMediaFolder();
        std::system(("mkdir -p " + data + "effects " + data + "plugins && cp " + media + "/stencilshadow.fx " + media +
                     "/stencilshadowbone.fx " + data + "effects/")
                        .c_str());
        effects::SetEffectDataFolder(data + "plugins/");
    }
    void TearDown() override {
        // Objects outlive a restart of the engine, so the next case could not make its own.
        DeleteObjects(1, 3);
        effects::SetEffectDataFolder("");
        std::system(("rm -rf " + data).c_str());
    }
    static int ScreenX(float x) { return 320 + int(x / 20.0f * 415.7f); }
    static int ScreenY(float z) { return 240 - int(z / 20.0f * 415.7f); }
    static bool Shadowed(const vantor::testing::FramePixels& f, float x, float z) {
        const int red = Red(f.At(ScreenX(x), ScreenY(z)));
        return red > 255 - 64 - 4 && red < 255 - 64 + 4;
    }
    static bool Lit(const vantor::testing::FramePixels& f, float x, float z) {
        return f.At(ScreenX(x), ScreenY(z)) == 0xFFFFFFFF;
    }
    // Object 2: a cube of edge 2 at (0, 2, 0) whose every vertex hangs half on each of two
    // bones, the object's root and its second limb; an engine mesh, converted by the engine
    // for the effect.
    static model::MeshRecord* SkinnedCube() {
        MakeObjectCube(2, 2);
        PositionObject(2, 0, 2, 0);
        MakeObjectCube(3, 1);
        MakeMeshFromObject(5, 3);
        AddLimb(2, 1, 5);
        model::ObjectRecord* r = model::FindObjectRecord(2);
        model::MeshRecord* skin = r->root->mesh;
        skin->boneCount = 2;
        skin->bones.resize(2);
        for (int b = 0; b < 2; ++b) {
            skin->bones[size_t(b)].name = r->frameList[size_t(b)]->name;
            D3DXMatrixIdentity(&skin->bones[size_t(b)].offset);
        }
        for (model::BoneRecord& bone : skin->bones) {
            for (int v = 0; v < skin->vertexCount; ++v) {
                bone.vertices.push_back(v);
                bone.weights.push_back(0.5f);
            }
            bone.influenceCount = skin->vertexCount;
        }
        model::ResetBoneLinks(skin);
        model::BindMeshBones(skin, r->root);
        EXPECT_EQ(skin->boneMatrices[1], &r->frameList[1]->combined);
        return skin;
    }
    std::string data;
};

TEST_F(ShaderShadowTest, ASkinnedCastersShaderShadowFollowsItsBones) {
    SkinnedCube();
    SetShadowPosition(-1, 0, 10, -10);  // the shadow falls to +z
    SetShadowShadingOn(2, 0, -1, 1);
    model::MeshRecord* volume = model::FindObjectRecord(2)->root->shadowMesh;
    ASSERT_NE(volume, nullptr);
    ASSERT_NE(volume->effect, nullptr) << "drawn by the shader, not the processor";
    EXPECT_EQ(volume->effectFile, effects::kStencilShadowBoneEffectFile);
    auto f = Frame();
    vantor::testing::KeepFrame(f, "SkinnedBefore");
    EXPECT_TRUE(Shadowed(f, 0, 3)) << std::hex << f.At(ScreenX(0), ScreenY(3));
    EXPECT_TRUE(Lit(f, 8, 3));
    EXPECT_TRUE(Lit(f, 0, -3)) << "nothing on the light's side";
    // The limb moves 8 to +x: the skin, half on it, moves 4, and its shadow with it, spread
    // away from the light at (0, 10, -10): (5, 0, 2) is behind the cube from the light.
    OffsetLimb(2, 1, 8, 0, 0);
    f = Frame();
    vantor::testing::KeepFrame(f, "SkinnedMoved");
    EXPECT_TRUE(Shadowed(f, 5, 2)) << std::hex << f.At(ScreenX(5), ScreenY(2));
    EXPECT_TRUE(Lit(f, 0, 3)) << std::hex << f.At(ScreenX(0), ScreenY(3));
    EXPECT_EQ(Error(), 0);
}

// The frame with object 2, a cube of edge 2 at `y`, casting in `mode` (0 the processor's
// volumes, 1 the shader's); the object is gone afterwards.
vantor::testing::FramePixels CubeShadowFrame(int mode, float y) {
    MakeObjectCube(2, 2);
    PositionObject(2, 0, y, 0);
    SetShadowShadingOn(2, -1, -1, mode);
    EXPECT_EQ(render_test::RenderTest::Error(), 0);
    if (mode == 1) {
        model::MeshRecord* volume = model::FindObjectRecord(2)->root->shadowMesh;
        EXPECT_TRUE(volume && volume->effect) << "drawn by the shader, not the processor";
    }
    auto f = render_test::RenderTest::Frame();
    vantor::testing::KeepFrame(f, std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()) +
                                      "-mode" + std::to_string(mode));
    DeleteObject(2);
    return f;
}

// Pixels of two frames that differ by more than 3 in any channel.
int Differing(const vantor::testing::FramePixels& a, const vantor::testing::FramePixels& b) {
    int count = 0;
    for (int y = 0; y < 480; y += 2)
        for (int x = 0; x < 640; x += 2) count += !render_test::Near(a.At(x, y), b.At(x, y), 3);
    return count;
}

TEST_F(ShaderShadowTest, AShaderShadowFallsFromThePointLightAsHandComputed) {
    // Light at (10, 10, 0), cube x -1..1, y 1..3, z -1..1: the shadow on the floor runs from
    // x -2.2 (through the bottom edge) to -5.71 (the top edge), 1.43 wide each side at its end.
    SetShadowPosition(-1, 10, 10, 0);
    const auto shader = CubeShadowFrame(1, 2);
    EXPECT_TRUE(Shadowed(shader, -2.5f, 0));
    EXPECT_TRUE(Shadowed(shader, -5.4f, 0));
    EXPECT_TRUE(Shadowed(shader, -5.2f, 1.2f));
    EXPECT_TRUE(Lit(shader, -6.1f, 0));
    EXPECT_TRUE(Lit(shader, -5.2f, 1.7f));
    EXPECT_TRUE(Lit(shader, 3, 0));
}

// A light far off: the processor's volumes, made along the light's direction to the caster,
// and the shader's, pushed from the light's point, have the same shape, so the frames differ
// only where the two count differently.
TEST_F(ShaderShadowTest, ShaderShadowsCountAsTheProcessorsDoWithTheCameraOutsideTheVolume) {
    SetShadowPosition(-1, 3000, 3000, 0);
    const auto processor = CubeShadowFrame(0, 2);
    const auto shader = CubeShadowFrame(1, 2);
    // The shadow runs along -x from the cube's foot at x -1 to x -4 (the top edge, 3 up).
    EXPECT_TRUE(Shadowed(shader, -3.5f, 0));
    EXPECT_TRUE(Shadowed(shader, -3.5f, 0.8f));
    EXPECT_TRUE(Lit(shader, -4.4f, 0));
    EXPECT_TRUE(Lit(shader, 3, 0));
    EXPECT_LE(Differing(processor, shader), 40) << "of 76,800 pixels";
}

TEST_F(ShaderShadowTest, ACameraInsideAShaderShadowSeesWhatTheProcessorsShadowShows) {
    // A light far above a cube held at y 11..13: its volume is a column down to the floor,
    // and the camera, at height 6 looking down, stands inside it.
    SetShadowPosition(-1, 0, 3000, 0);
    PositionCamera(0, 0, 6, 0);
    const auto processor = CubeShadowFrame(0, 12);
    const auto shader = CubeShadowFrame(1, 12);
    // The floor below the cube is shadowed out to 1 unit, about 69 pixels from the middle.
    EXPECT_NEAR(Red(processor.At(320, 240)), 255 - 64, 4);
    EXPECT_NEAR(Red(shader.At(320, 240)), 255 - 64, 4);
    EXPECT_NEAR(Red(shader.At(320 + 60, 240 - 60)), 255 - 64, 4);
    EXPECT_EQ(shader.At(320 + 80, 240), 0xFFFFFFFFu);
    EXPECT_LE(Differing(processor, shader), 40) << "of 76,800 pixels";
}

TEST_F(ShaderShadowTest, ALargeCasterTakesAShaderShadowWithoutTheProcessorsLimit) {
    // A sphere of 150 x 150: 22,801 vertices and 44,700 faces, whose volume (three vertices a
    // face and the edges' quads) is past the 65,535 vertices of a processor volume.
    SetShadowPosition(-1, 10, 10, 0);
    MakeObjectSphere(2, 2, 150, 150);
    PositionObject(2, 0, 2, 0);
    SetShadowShadingOn(2, -1, -1, 1);
    EXPECT_EQ(Error(), 0);
    model::MeshRecord* volume = model::FindObjectRecord(2)->root->shadowMesh;
    ASSERT_NE(volume, nullptr);
    EXPECT_GT(volume->vertexCount, 65535);
    EXPECT_NE(volume->effect, nullptr) << "drawn by the shader";
    const auto f = Frame();
    EXPECT_TRUE(Shadowed(f, -3, 0)) << std::hex << f.At(ScreenX(-3), 240);
    EXPECT_TRUE(Lit(f, 3, 0));
    EXPECT_EQ(Error(), 0);
}

// Skinned X models posed part-way through their animation, casting under a light far off along
// +x and up, once with each kind of shadow: the frames, and the shadows' pixels. The frames are
// compared off the caster itself: where a lit model's own surface meets its volume, the two
// volumes' caps fight for the same depths.
TEST_F(ShaderShadowTest, SkinnedXModelsCastTheSameShadowInBothModes) {
    SetShadowPosition(-1, 3000, 3000, 0);
    for (const char* name : {"Testwuson.X", "BCN_Epileptic.X"}) {
        SCOPED_TRACE(name);
        const std::string file = std::string("/usr/share/assimp/models/X/") + name;
        if (std::system(("test -f " + file).c_str()) != 0) GTEST_SKIP() << "no " << file;
        vantor::testing::FramePixels frames[2];
        const vantor::testing::FramePixels empty = Frame();
        vantor::testing::FramePixels bare;
        int shadowed[2] = {0, 0};
        for (int mode = 0; mode < 2; ++mode) {
            LoadObject(file.c_str(), 2);
            ASSERT_NE(model::FindObjectRecord(2), nullptr);
            const float radius = model::FindObjectRecord(2)->bounds.radius;
            ASSERT_GT(radius, 0);
            const float scale = 100 * 3 / radius;
            ScaleObject(2, scale, scale, scale);
            PositionObject(2, 3, 4, 0);
            SetObjectFrame(2, 10);
            if (mode == 0) bare = Frame();
            SetShadowShadingOn(2, -1, -1, mode);
            EXPECT_EQ(Error(), 0);
            frames[mode] = Frame();
            vantor::testing::KeepFrame(frames[mode], std::string(name) + "-mode" + std::to_string(mode));
            for (int y = 0; y < 480; y += 2)
                for (int x = 0; x < 640; x += 2) shadowed[mode] += Red(frames[mode].At(x, y)) == 255 - 64;
            DeleteObject(2);
        }
        EXPECT_GT(shadowed[0], 200) << "of 76,800 pixels";
        EXPECT_NEAR(shadowed[1], shadowed[0], 20);
        int differing = 0, caster = 0;
        for (int y = 0; y < 480; y += 2)
            for (int x = 0; x < 640; x += 2) {
                if (!render_test::Near(bare.At(x, y), empty.At(x, y), 3)) {
                    ++caster;
                    continue;
                }
                differing += !render_test::Near(frames[0].At(x, y), frames[1].At(x, y), 3);
            }
        EXPECT_GT(caster, 200) << "the model is in view";
        EXPECT_LE(differing, 40) << "of 76,800 pixels";
    }
}

TEST_F(ShaderShadowTest, EachShadeDarkensAShaderShadowOneVolumeDeeper) {
    // Four shades of the default alpha 64: a pixel inside one volume gets 16.
    SetShadowPosition(-1, 10, 10, 0);
    SetShadowShades(4);
    const auto shader = CubeShadowFrame(1, 2);
    EXPECT_NEAR(Red(shader.At(ScreenX(-3), 240)), 255 - 16, 3) << std::hex << shader.At(ScreenX(-3), 240);
}

}  // namespace
