// The built-in effect files: each compiles through the effect library and is accepted by an
// outside HLSL compiler (glslangValidator, when it is installed); the bump, cartoon, rainbow
// and shadow effects drawn by pixels against values worked out by hand.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "objects/effects/special_effect.h"
#include "platform/base/regular_file.h"
#include "tests/platform/d3d9_support.h"
#include "tests/test_paths.h"

namespace {

using d3d9test::D3d9DeviceTest;
using vantor::platform::ComRef;
namespace effects = vantor::objects::effects;

std::string Media(const char* name) { return std::string(vantor::testing::EffectMediaFolder()) + "/" + name; }

struct EffectFile {
    const char* file;
    const char* vertex;
    const char* pixel;
};
const EffectFile kEffects[] = {
    {"bump.fx", "BumpVertex", "BumpPixel"},
    {"cartoon.fx", "CartoonVertex", "CartoonPixel"},
    {"rainbow.fx", "RainbowVertex", "RainbowPixel"},
    {"stencilshadow.fx", "ShadowVertex", "ShadowPixel"},
    {"stencilshadowbone.fx", "ShadowVertex", "ShadowPixel"},
};

class BuiltInEffectTest : public D3d9DeviceTest {
protected:
    void SetUp() override {
        D3d9DeviceTest::SetUp();
        MakeDevice(16, 16);
        effects::SetEffectDevice(device);
    }
    void TearDown() override {
        effects::SetEffectDevice(nullptr);
        D3d9DeviceTest::TearDown();
    }
};

// A texture of one row of texels.
ComRef<IDirect3DTexture9> Row(IDirect3DDevice9* device, std::initializer_list<DWORD> texels) {
    ComRef<IDirect3DTexture9> t;
    EXPECT_EQ(device->CreateTexture(UINT(texels.size()), 1, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, t.Put(), nullptr),
              D3D_OK);
    D3DLOCKED_RECT r{};
    t->LockRect(0, &r, nullptr, 0);
    auto* p = static_cast<DWORD*>(r.pBits);
    for (DWORD texel : texels) *p++ = texel;
    t->UnlockRect(0);
    return t;
}

// The camera at (0, 0, -distance) looking along +z, the world turned about y by `turn`
// radians, light 0 a directional light along `light`.
void Place(IDirect3DDevice9* device, float turn, D3DVECTOR light, float distance = 10, float fov = 1.2f) {
    D3DXMATRIX world, view, projection;
    D3DXMatrixRotationY(&world, turn);
    D3DXMatrixTranslation(&view, 0, 0, distance);
    D3DXMatrixPerspectiveFovLH(&projection, fov, 1.f, 1.f, 100.f);
    device->SetTransform(D3DTS_WORLD, &world);
    device->SetTransform(D3DTS_VIEW, &view);
    device->SetTransform(D3DTS_PROJECTION, &projection);
    D3DLIGHT9 l{};
    l.Type = D3DLIGHT_DIRECTIONAL;
    l.Direction = light;
    device->SetLight(0, &l);
}

// Every pass of the effect over a strip of two triangles.
template <typename Vertex>
void DrawStrip(effects::SpecialEffect& effect, const vantor::objects::model::MeshRecord& mesh, IDirect3DDevice9* device,
               const Vertex (&strip)[4]) {
    UINT passes = effect.BeginEffect(&mesh);
    for (UINT p = 0; p < passes; ++p) {
        effect.Effect()->BeginPass(p);
        device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, strip, sizeof(Vertex));
        effect.Effect()->EndPass();
    }
    effect.EndEffect();
}

// The screen drawn white where the stencil count is 1.
void CoverWhereTheStencilIsOne(IDirect3DDevice9* device) {
    struct Screen {
        float x, y, z, w;
        DWORD colour;
    };
    const Screen cover[4] = {{0, 0, 0.5f, 1, 0xFFFFFFFF},
                             {16, 0, 0.5f, 1, 0xFFFFFFFF},
                             {0, 16, 0.5f, 1, 0xFFFFFFFF},
                             {16, 16, 0.5f, 1, 0xFFFFFFFF}};
    device->SetRenderState(D3DRS_ZENABLE, FALSE);
    device->SetRenderState(D3DRS_LIGHTING, FALSE);
    device->SetRenderState(D3DRS_STENCILENABLE, TRUE);
    device->SetRenderState(D3DRS_STENCILFUNC, D3DCMP_EQUAL);
    device->SetRenderState(D3DRS_STENCILREF, 1);
    device->SetFVF(D3DFVF_XYZRHW | D3DFVF_DIFFUSE);
    device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, cover, sizeof(Screen));
    device->SetRenderState(D3DRS_STENCILENABLE, FALSE);
    device->SetRenderState(D3DRS_ZENABLE, TRUE);
}

TEST_F(BuiltInEffectTest, EveryBuiltInEffectCompiles) {
    for (const EffectFile& e : kEffects) {
        SCOPED_TRACE(e.file);
        effects::SpecialEffect effect;
        EXPECT_TRUE(effect.Load(Media(e.file), false, false)) << effects::LastEffectErrors();
    }
}

// A square facing the camera under a directional light takes the band of the shading image
// its light picks, tinted by its colour.
TEST_F(BuiltInEffectTest, CartoonShadingPicksABandOfTheShadingImageByTheLight) {
    effects::SpecialEffect effect;
    ASSERT_TRUE(effect.Load(Media("cartoon.fx"), false, false)) << effects::LastEffectErrors();
    EXPECT_TRUE(effect.usesNormals);
    EXPECT_TRUE(effect.usesColour);
    ASSERT_EQ(effect.textureParameterCount, 2);
    struct Vertex {
        float x, y, z, nx, ny, nz;
        DWORD colour;
    };
    // Four bands; the edge image is dark for faces seen edge on, white for faces seen whole.
    ComRef<IDirect3DTexture9> shade = Row(device, {0xFF1A1A1A, 0xFF666666, 0xFFB3B3B3, 0xFFFFFFFF});
    ComRef<IDirect3DTexture9> edge = Row(device, {0xFF000000, 0xFFFFFFFF});
    vantor::objects::model::MeshRecord mesh;
    mesh.textures.resize(2);
    mesh.textures[0].texture = shade.Get();
    mesh.textures[1].texture = edge.Get();
    auto draw = [&](float degrees, DWORD colour) {
        const float a = degrees * 3.14159265f / 180.f;
        Place(device, 0, {0, -std::sin(a), std::cos(a)});
        const Vertex quad[4] = {{-4, -4, 0, 0, 0, -1, colour},
                                {-4, 4, 0, 0, 0, -1, colour},
                                {4, -4, 0, 0, 0, -1, colour},
                                {4, 4, 0, 0, 0, -1, colour}};
        device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000, 1.f, 0);
        device->BeginScene();
        device->SetFVF(D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_DIFFUSE);
        DrawStrip(effect, mesh, device, quad);
        device->EndScene();
        return BackBufferAt(8, 8);
    };
    struct Case {
        const char* name;
        float angle;  // of the light from the square's normal, in degrees
        uint32_t colour;
    };
    const Case cases[] = {
        {"straight on: N.L = 1, the last band", 0, 0xFFFFFFFF},
        {"55 degrees: N.L = 0.57, the third band", 55, 0xFFB3B3B3},
        {"70 degrees: N.L = 0.34, the second band", 70, 0xFF666666},
        {"80 degrees: N.L = 0.17, the first band", 80, 0xFF1A1A1A},
        {"from behind: no light, the first band", 180, 0xFF1A1A1A},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(draw(c.angle, 0xFFFFFFFF), c.colour);
    }
    // The mesh colour tints the band.
    EXPECT_PRED3(d3d9test::Near, draw(0, 0xFFFF8000), 0xFFFF8000u, 1);
}

TEST_F(BuiltInEffectTest, BumpMappingLightsTheDiffuseImageByTheNormalImage) {
    effects::SpecialEffect effect;
    ASSERT_TRUE(effect.Load(Media("bump.fx"), false, false)) << effects::LastEffectErrors();
    EXPECT_TRUE(effect.usesTangents);
    EXPECT_TRUE(effect.usesBinormals);
    ASSERT_EQ(effect.textureParameterCount, 2);
    struct Vertex {
        float x, y, z, nx, ny, nz, tx, ty, tz, bx, by, bz, u, v;
    };
    const D3DVERTEXELEMENT9 elements[] = {{0, 0, D3DDECLTYPE_FLOAT3, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_POSITION, 0},
                                          {0, 12, D3DDECLTYPE_FLOAT3, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_NORMAL, 0},
                                          {0, 24, D3DDECLTYPE_FLOAT3, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_TANGENT, 0},
                                          {0, 36, D3DDECLTYPE_FLOAT3, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_BINORMAL, 0},
                                          {0, 48, D3DDECLTYPE_FLOAT2, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_TEXCOORD, 0},
                                          D3DDECL_END()};
    ComRef<IDirect3DVertexDeclaration9> declaration;
    ASSERT_EQ(device->CreateVertexDeclaration(elements, declaration.Put()), D3D_OK);
    const Vertex quad[4] = {{-4, -4, 0, 0, 0, -1, 1, 0, 0, 0, 1, 0, 0, 1},
                            {-4, 4, 0, 0, 0, -1, 1, 0, 0, 0, 1, 0, 0, 0},
                            {4, -4, 0, 0, 0, -1, 1, 0, 0, 0, 1, 0, 1, 1},
                            {4, 4, 0, 0, 0, -1, 1, 0, 0, 0, 1, 0, 1, 0}};
    ComRef<IDirect3DTexture9> diffuse = Row(device, {0xFFC8A050});  // (200, 160, 80)
    struct Case {
        const char* name;
        DWORD normal;  // the normal image's texel: x, y, z as red, green, blue
        D3DVECTOR light;
        uint32_t colour;
    };
    // Lit = N.L of the texel's normal and the light in the tangent frame; the colour is the
    // diffuse texel times min(1, 0.25 + lit). The quad's frame is tangent +x, binormal +y and
    // normal -z, so light travelling along (-sin a, 0, cos a) comes from (sin a, 0, cos a) in
    // the tangent frame, and along (0, -sin a, cos a) from (0, sin a, cos a).
    const Case cases[] = {
        {"a flat normal, the light straight on: lit 1", 0xFF8080FF, {0, 0, 1}, 0xFFC8A050},
        {"a normal tilted 60 degrees, the light straight on: lit 0.5", 0xFFEE80BF, {0, 0, 1}, 0xFF96783C},
        {"the light behind the quad: the ambient quarter", 0xFF8080FF, {0, 0, -1}, 0xFF322814},
        {"a flat normal, the light 60 degrees along the tangent: lit 0.5",
         0xFF8080FF,
         {-0.8660254f, 0, 0.5f},
         0xFF96783C},
        {"a normal tilted 60 degrees toward the light along the tangent: lit 1",
         0xFFEE80BF,
         {-0.8660254f, 0, 0.5f},
         0xFFC8A050},
        {"the same normal, the light 60 degrees the other way: the ambient quarter",
         0xFFEE80BF,
         {0.8660254f, 0, 0.5f},
         0xFF322814},
        {"a normal tilted 60 degrees toward the light along the binormal: lit 1",
         0xFF80EEBF,
         {0, -0.8660254f, 0.5f},
         0xFFC8A050},
        {"a normal tilted along the tangent, the light along the binormal: lit 0.25",
         0xFFEE80BF,
         {0, -0.8660254f, 0.5f},
         0xFF645028},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ComRef<IDirect3DTexture9> normal = Row(device, {c.normal});
        vantor::objects::model::MeshRecord mesh;
        mesh.textures.resize(2);
        mesh.textures[0].texture = diffuse.Get();
        mesh.textures[1].texture = normal.Get();
        Place(device, 0, c.light);
        device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000, 1.f, 0);
        device->BeginScene();
        device->SetVertexDeclaration(declaration.Get());
        DrawStrip(effect, mesh, device, quad);
        device->EndScene();
        EXPECT_PRED3(d3d9test::Near, BackBufferAt(8, 8), c.colour, 3);
    }
}

TEST_F(BuiltInEffectTest, RainbowShadingPicksTheRampByTheViewAngleAndShadesItByTheLight) {
    effects::SpecialEffect effect;
    ASSERT_TRUE(effect.Load(Media("rainbow.fx"), false, false)) << effects::LastEffectErrors();
    EXPECT_TRUE(effect.usesNormals);
    ASSERT_EQ(effect.textureParameterCount, 2);
    struct Vertex {
        float x, y, z, nx, ny, nz;
    };
    const Vertex quad[4] = {{-4, -4, 0, 0, 0, -1}, {-4, 4, 0, 0, 0, -1}, {4, -4, 0, 0, 0, -1}, {4, 4, 0, 0, 0, -1}};
    ComRef<IDirect3DTexture9> ramp = Row(device, {0xFFFF0000, 0xFFFFFF00, 0xFF00FF00, 0xFF0000FF});
    ComRef<IDirect3DTexture9> light = Row(device, {0xFF000000, 0xFFFFFFFF});
    vantor::objects::model::MeshRecord mesh;
    mesh.textures.resize(2);
    mesh.textures[0].texture = ramp.Get();
    mesh.textures[1].texture = light.Get();
    struct Case {
        const char* name;
        float turn;  // of the quad from facing the camera, degrees
        D3DVECTOR light;
        uint32_t colour;
    };
    // The ramp's u = 1 - N.E picks one of four texels; the light's u = N.L one of two. The
    // camera stands far off, so that N.E differs little over the quad.
    const Case cases[] = {
        {"face on: u 0, red", 0, {0, 0, 1}, 0xFFFF0000},
        {"turned 50 degrees: u 0.36, yellow", 50, {0, 0, 1}, 0xFFFFFF00},
        {"turned 70 degrees: u 0.66, green", 70, {1, 0, 0}, 0xFF00FF00},
        {"turned 80 degrees: u 0.83, blue", 80, {1, 0, 0}, 0xFF0000FF},
        {"face on, lit from behind: dark", 0, {0, 0, -1}, 0xFF000000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Place(device, c.turn * 3.14159265f / 180.f, c.light, 40, 0.3f);
        device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000, 1.f, 0);
        device->BeginScene();
        device->SetFVF(D3DFVF_XYZ | D3DFVF_NORMAL);
        DrawStrip(effect, mesh, device, quad);
        device->EndScene();
        EXPECT_EQ(BackBufferAt(8, 8), c.colour);
    }
}

TEST_F(BuiltInEffectTest, StencilShadowsCountFacesBehindTheSceneAndPushThoseFromTheLightAway) {
    effects::SpecialEffect effect;
    ASSERT_TRUE(effect.Load(Media("stencilshadow.fx"), false, false)) << effects::LastEffectErrors();
    struct Vertex {
        float x, y, z, nx, ny, nz;
    };
    vantor::objects::model::MeshRecord mesh;
    // The light shines along +x: its position is far along -x.
    struct Case {
        const char* name;
        float nx;  // the faces' normal
        uint32_t colour;
    };
    const Case cases[] = {
        {"facing the light: kept, counted once", -1, 0xFFFFFFFF},
        {"turned from the light: pushed 1000 along +x, off the screen", 1, 0xFF000000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Vertex quad[4] = {
            {-2, -2, 0, c.nx, 0, 0}, {-2, 2, 0, c.nx, 0, 0}, {2, -2, 0, c.nx, 0, 0}, {2, 2, 0, c.nx, 0, 0}};
        Place(device, 0, {1, 0, 0});
        // Depth cleared to the nearest: every face lies behind the scene and is counted.
        device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL, 0xFF000000, 0.f, 0);
        device->BeginScene();
        device->SetFVF(D3DFVF_XYZ | D3DFVF_NORMAL);
        DrawStrip(effect, mesh, device, quad);
        CoverWhereTheStencilIsOne(device);
        device->EndScene();
        EXPECT_EQ(BackBufferAt(8, 8), c.colour);
    }
}

TEST_F(BuiltInEffectTest, SkinnedStencilShadowsMoveEachVertexByItsBones) {
    effects::SpecialEffect effect;
    ASSERT_TRUE(effect.Load(Media("stencilshadowbone.fx"), false, false)) << effects::LastEffectErrors();
    EXPECT_TRUE(effect.usesBonePalette);
    // The layout the engine gives a mesh converted for an effect: four bone numbers in
    // TEXCOORD1, their weights in TEXCOORD2.
    struct Vertex {
        float x, y, z, nx, ny, nz;
        float indices[4], weights[4];
    };
    const D3DVERTEXELEMENT9 elements[] = {{0, 0, D3DDECLTYPE_FLOAT3, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_POSITION, 0},
                                          {0, 12, D3DDECLTYPE_FLOAT3, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_NORMAL, 0},
                                          {0, 24, D3DDECLTYPE_FLOAT4, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_TEXCOORD, 1},
                                          {0, 40, D3DDECLTYPE_FLOAT4, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_TEXCOORD, 2},
                                          D3DDECL_END()};
    ComRef<IDirect3DVertexDeclaration9> declaration;
    ASSERT_EQ(device->CreateVertexDeclaration(elements, declaration.Put()), D3D_OK);
    // Bone 0 stays, bone 2 moves 100 along +y; bone 1 is never used.
    D3DXMATRIX bones[3];
    D3DXMatrixIdentity(&bones[0]);
    D3DXMatrixTranslation(&bones[1], 0, -100, 0);
    D3DXMatrixTranslation(&bones[2], 0, 100, 0);
    ASSERT_EQ(effect.Effect()->SetMatrixArray("Bones", bones, 3), D3D_OK);
    vantor::objects::model::MeshRecord mesh;
    struct Case {
        const char* name;
        float indices[4], weights[4];
        uint32_t colour;
    };
    const Case cases[] = {
        {"all on bone 0: kept where it is", {0, 2, 0, 0}, {1, 0, 0, 0}, 0xFFFFFFFF},
        {"all on bone 2: moved off the screen", {2, 0, 0, 0}, {1, 0, 0, 0}, 0xFF000000},
        {"half on each of bones 0 and 2: moved 50, off the screen", {0, 2, 0, 0}, {0.5f, 0.5f, 0, 0}, 0xFF000000},
        {"the fourth influence, on bone 2", {0, 0, 0, 2}, {0, 0, 0, 1}, 0xFF000000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Vertex quad[4] = {{-2, -2, 0, -1, 0, 0, {}, {}},
                          {-2, 2, 0, -1, 0, 0, {}, {}},
                          {2, -2, 0, -1, 0, 0, {}, {}},
                          {2, 2, 0, -1, 0, 0, {}, {}}};
        for (Vertex& v : quad)
            for (int k = 0; k < 4; ++k) v.indices[k] = c.indices[k], v.weights[k] = c.weights[k];
        Place(device, 0, {1, 0, 0});
        // Depth cleared to the nearest: every face lies behind the scene and is counted.
        device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL, 0xFF000000, 0.f, 0);
        device->BeginScene();
        device->SetVertexDeclaration(declaration.Get());
        DrawStrip(effect, mesh, device, quad);
        CoverWhereTheStencilIsOne(device);
        device->EndScene();
        EXPECT_EQ(BackBufferAt(8, 8), c.colour);
    }
}

// The shader language of an effect file: its texture declarations, sampler_state blocks and
// techniques belong to the effect framework, not to HLSL, and are left out.
std::string ShaderLanguageOnly(const std::string& text) {
    std::string out;
    size_t at = 0;
    while (at < text.size()) {
        size_t end = text.find('\n', at);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(at, end - at);
        at = end + 1;
        if (line.rfind("technique", 0) == 0) break;
        if (line.rfind("texture ", 0) == 0) continue;
        size_t state = line.find("= sampler_state");
        if (state != std::string::npos) {
            out += line.substr(0, state) + ";\n";
            at = text.find("};", at) + 3;
            continue;
        }
        out += line + "\n";
    }
    return out;
}

TEST(BuiltInEffects, AnOutsideHlslCompilerAcceptsTheirShaders) {
    if (std::system("glslangValidator --version > /dev/null 2>&1") != 0) GTEST_SKIP() << "no glslangValidator";
    const std::string folder = ::testing::TempDir();
    for (const EffectFile& e : kEffects) {
        SCOPED_TRACE(e.file);
        std::vector<uint8_t> bytes;
        ASSERT_TRUE(vantor::platform::ReadWholeFile(Media(e.file), 1u << 20, bytes));
        const std::string hlsl = ShaderLanguageOnly(std::string(bytes.begin(), bytes.end()));
        const std::string source = folder + "/shaders_of_" + e.file + ".hlsl";
        std::FILE* out = std::fopen(source.c_str(), "wb");
        ASSERT_TRUE(out);
        std::fwrite(hlsl.data(), 1, hlsl.size(), out);
        std::fclose(out);
        for (const auto& [entry, stage] : {std::pair{e.vertex, "vert"}, std::pair{e.pixel, "frag"}}) {
            SCOPED_TRACE(entry);
            const std::string command = std::string("glslangValidator -D -V --hlsl-dx9-compatible -S ") + stage +
                                        " -e " + entry + " -o " + folder + "/check.spv " + source + " > " + folder +
                                        "/check.log 2>&1";
            EXPECT_EQ(std::system(command.c_str()), 0) << hlsl;
        }
    }
}

}  // namespace
