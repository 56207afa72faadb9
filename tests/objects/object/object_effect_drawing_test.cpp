// Objects drawn through effects by pixels: shared table effects, effects of an object's own
// (each mesh holding a reference), the refusals that leave a mesh as it was, and the
// built-in effects found in the engine's data folder.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "objects/effects/mesh_effects.h"
#include "objects/effects/special_effect.h"
#include "objects/object/object_commands.h"
#include "objects/object/object_effect_commands.h"
#include "objects/object/object_limb_commands.h"
#include "objects/object/object_screen_commands.h"
#include "objects/object/object_shadow_commands.h"
#include "objects/object/object_vertex_data_commands.h"
#include "tests/objects/render/render_test_support.h"

namespace {

using render_test::RenderTest;
namespace effects = vantor::objects::effects;
namespace model = vantor::objects::model;

std::string WriteFile(const std::string& path, const std::string& text) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    std::fputs(text.c_str(), f);
    std::fclose(f);
    return path;
}
std::string TempFile(const char* name, const std::string& text) { return WriteFile(::testing::TempDir() + name, text); }

// One colour over the whole mesh, placed by the engine's world-view-projection.
std::string TintEffect(const char* colour, const std::string& extra = "") {
    return std::string("float4x4 Wvp : WorldViewProjection;\nfloat4 Tint = ") + colour + ";\n" + extra +
           R"(technique T { pass P {
    VertexShaderConstant4[0] = <Wvp>;
    PixelShaderConstant[0] = <Tint>;
    VertexShader = asm { vs_1_1
        dcl_position v0
        m4x4 oPos, v0, c0 };
    PixelShader = asm { ps_1_1
        mov r0, c0 };
} }
)";
}

constexpr uint32_t kRed = 0xFFFF0000, kGreen = 0xFF00FF00;

uint32_t Centre() { return RenderTest::Frame().At(320, 240); }
// The frame's pixel where the object's centre is drawn.
uint32_t AtObject(int object) {
    const int x = ObjectScreenX(object), y = ObjectScreenY(object);
    return RenderTest::Frame().At(x, y);
}
model::MeshRecord* Mesh(int object, int limb = 0) {
    return model::FindObjectRecord(object)->frameList[size_t(limb)]->mesh;
}

TEST_F(RenderTest, ATableEffectIsSharedByObjectsAndOutlivesThem) {
    ASSERT_TRUE(Cube(1, 2, -2));
    ASSERT_TRUE(Cube(2, 2, 2));
    const uint32_t plain = AtObject(2);
    LoadEffect(TempFile("tint.fx", TintEffect("{1, 0, 0, 1}")).c_str(), 1, 0);
    ASSERT_EQ(EffectExist(1), 1);
    SetObjectEffect(1, 1);
    SetObjectEffect(2, 1);
    EXPECT_EQ(Error(), 0);
    EXPECT_EQ(Mesh(2)->effectNotOwned, 1);
    EXPECT_EQ(AtObject(1), kRed);
    DeleteObject(1);
    EXPECT_EQ(EffectExist(1), 1);
    EXPECT_EQ(AtObject(2), kRed);
    // Taken off: drawn by the fixed function again.
    SetObjectEffect(2, 0);
    EXPECT_EQ(Mesh(2)->effect, nullptr);
    EXPECT_EQ(AtObject(2), plain);
    SetLimbEffect(2, 0, 1);
    EXPECT_EQ(AtObject(2), kRed);
    DeleteEffect(1);
    EXPECT_EQ(Mesh(2)->effect, nullptr);
}

TEST_F(RenderTest, AnEffectOfTheObjectsOwnOutlivesWhicheverMeshGoesFirst) {
    MakeObjectCube(1, 2);
    MakeMeshFromObject(1, 1);
    AddLimb(1, 1, 1);
    OffsetLimb(1, 1, 0, 0, -1.5f);
    ASSERT_EQ(Error(), 0);
    SetObjectEffectFile(1, TempFile("own.fx", TintEffect("{0, 1, 0, 1}")).c_str(), 0);
    ASSERT_EQ(Error(), 0);
    ASSERT_NE(Mesh(1, 0)->effect, nullptr);
    EXPECT_EQ(Mesh(1, 1)->effect, Mesh(1, 0)->effect);
    EXPECT_EQ(Centre(), kGreen);
    // Mesh 0 goes; the limb's mesh still draws through the effect it shares.
    ChangeLimbMesh(1, 0, 1);
    EXPECT_EQ(Mesh(1, 0)->effect, nullptr);
    EXPECT_NE(Mesh(1, 1)->effect, nullptr);
    EXPECT_EQ(Centre(), kGreen);
    DeleteObject(1);
}

TEST_F(RenderTest, AnEffectThatIsRefusedLeavesTheMeshAsItWas) {
    std::string nine;
    for (int i = 0; i < 9; ++i)
        nine += "texture T" + std::to_string(i) + " < string ResourceName = \"t" + std::to_string(i) + ".bmp\"; >;\n";
    struct Case {
        const char* name;
        std::string text;
    };
    const Case cases[] = {
        {"a file that does not compile", "technique T { pass P { VertexShader = compile vs_2_0 Missing(); } }"},
        {"nine texture parameters", TintEffect("{1, 0, 0, 1}", nine)},
    };
    ASSERT_TRUE(Cube(1, 2));
    const uint32_t plain = Centre();
    const int stride = Mesh(1)->stride, slots = Mesh(1)->textureCount;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Error() = 0;
        SetObjectEffectFile(1, TempFile("refused.fx", c.text).c_str(), 0);
        EXPECT_EQ(Error(), 7703);
        EXPECT_EQ(Mesh(1)->effect, nullptr);
        EXPECT_EQ(Mesh(1)->usesShader, 0);
        EXPECT_EQ(Mesh(1)->stride, stride);
        EXPECT_EQ(Mesh(1)->textureCount, slots);
        EXPECT_EQ(Centre(), plain);
        // On a free number the object made for it goes again.
        Error() = 0;
        SetObjectEffectFile(5, TempFile("refused.fx", c.text).c_str(), 0);
        EXPECT_EQ(Error(), 7703);
        EXPECT_FALSE(model::IsObjectPresent(5));
    }
    // A free number with an effect that loads keeps its unit pyramid.
    Error() = 0;
    SetObjectEffectFile(6, TempFile("pyramid.fx", TintEffect("{1, 0, 0, 1}")).c_str(), 0);
    EXPECT_EQ(Error(), 0);
    EXPECT_TRUE(model::IsObjectPresent(6));
}

TEST_F(RenderTest, TheBuiltInEffectsAreFoundInTheDataFolder) {
    // The data folder's "plugins" gives way to "effects" on the second attempt.
    const std::string data = ::testing::TempDir() + "vantor-data/";
    std::system(("mkdir -p " + data + "effects " + data + "plugins").c_str());
    WriteFile(data + "effects/rainbow.fx", TintEffect("{0, 1, 0, 1}"));
    effects::SetEffectDataFolder(data + "plugins/");
    ASSERT_TRUE(Cube(1, 2));
    SetRainbowShadingOn(1, 0);
    EXPECT_NE(Mesh(1)->effect, nullptr);
    EXPECT_EQ(Mesh(1)->stride, 24) << "rainbow shading draws positions and normals";
    EXPECT_EQ(Mesh(1)->effectFile, "rainbow.fx");
    EXPECT_EQ(Centre(), kGreen);
    // A built-in effect whose file is nowhere is not put on.
    ASSERT_TRUE(Cube(2, 2, 0, 0, -20));
    SetBumpMappingOn(2, 0);
    EXPECT_EQ(Mesh(2)->effect, nullptr);
    EXPECT_EQ(Mesh(2)->usesShader, 0);
    effects::SetEffectDataFolder("");
}

// The stencil-shadow effect: faces turned from the light move far along the light's rays, and
// the volume counts where the scene lies inside it, back faces up and front faces down.
std::string StencilShadowEffect() {
    const std::string shader = R"(
        VertexShaderConstant4[0] = <Wvp>;
        VertexShaderConstant4[4] = <WorldInv>;
        VertexShaderConstant[8] = <Light>;
        VertexShaderConstant[9] = {0, 100, 1, 0};
        VertexShader = asm { vs_1_1
            dcl_position v0
            dcl_normal v3
            mov r1, c8
            m4x4 r0, r1, c4
            add r2.xyz, v0, -r0
            dp3 r3.x, r2, v3
            slt r3.y, c9.x, r3.x
            mul r4.xyz, r2, c9.y
            mul r4.xyz, r4, r3.y
            add r5.xyz, v0, r4
            mov r5.w, c9.z
            m4x4 oPos, r5, c0 };)";
    return "float4x4 Wvp : WorldViewProjection;\nfloat4x4 WorldInv : WorldInverse;\nfloat4 Light : UIPosition;\n"
           "technique T {\n pass Back { CullMode = CCW; StencilZFail = Decr; StencilPass = Keep;" +
           shader + " }\n pass Front { CullMode = CW; StencilZFail = Incr; StencilPass = Keep;" + shader + " }\n}\n";
}

// Seen from 20 units above a white floor whose top is at y 0, lit from (10, 10, 0): a cube
// of edge 2 at (0, 2, 0) throws its shadow from about x -4.75 to -0.25.
class ShaderShadowTest : public RenderTest {
public:
    void SetUp() override {
        RenderTest::SetUp();
        PositionCamera(0, 0, 20, 0);
        SetCameraAngles(0, 90, 0, 0);
        ASSERT_TRUE(ColourCube(1, 1, 0, -0.5f, 0, 0xFFFFFFFF));
        model::SetObjectScale(model::FindObjectRecord(1), 4000, 100, 4000);
        data = ::testing::TempDir() + "shadow-data-" + std::to_string(::getpid()) + "/";
        std::system(("mkdir -p " + data + "effects " + data + "plugins").c_str());
        effects::SetEffectDataFolder(data + "plugins/");
        SetShadowPosition(-1, 10, 10, 0);
    }
    void TearDown() override {
        effects::SetEffectDataFolder("");
        std::system(("rm -rf " + data).c_str());
    }
    static int Red(float x, const vantor::testing::FramePixels& f) {
        return int((f.At(320 + int(x / 20.0f * 415.7f), 240) >> 16) & 0xFF);
    }
    static void ExpectShadow() {
        const auto f = Frame();
        EXPECT_NEAR(Red(-3, f), 255 - 64, 4) << "in the shadow";
        EXPECT_EQ(Red(3, f), 255) << "lit, on the light's side";
        EXPECT_EQ(Red(-6, f), 255) << "lit, past the shadow's end";
    }
    // The cube cast with a shader shadow; its volume.
    static model::MeshRecord* CastingCube() {
        MakeObjectCube(2, 2);
        PositionObject(2, 0, 2, 0);
        SetShadowShadingOn(2, -1, -1, 1);
        EXPECT_EQ(Error(), 0);
        return model::FindObjectRecord(2)->frameList[0]->shadowMesh;
    }
    std::string data;
};

TEST_F(ShaderShadowTest, AShaderShadowIsDrawnThroughTheStencilShadowEffect) {
    WriteFile(data + "effects/stencilshadow.fx", StencilShadowEffect());
    model::MeshRecord* volume = CastingCube();
    ASSERT_NE(volume, nullptr);
    ASSERT_NE(volume->effect, nullptr);
    EXPECT_EQ(volume->effectFile, "stencilshadow.fx");
    EXPECT_NE(volume->bounds.unscaledCullRadius, -1.0f) << "not a processor volume";
    ExpectShadow();
}

TEST_F(ShaderShadowTest, WithoutItsEffectAShaderShadowFallsBackToTheProcessor) {
    model::MeshRecord* volume = CastingCube();
    ASSERT_NE(volume, nullptr);
    EXPECT_EQ(volume->effect, nullptr);
    EXPECT_EQ(volume->bounds.unscaledCullRadius, -1.0f);
    ExpectShadow();
}

}  // namespace
