// Effect files written as game code writes them (an SDK-style lighting effect with one struct
// for both stages, indexed-palette skinning, a kernel-array blur, a fixed-function pass,
// alpha-tested foliage, parallax occlusion mapping and a filtered shadow map), each built from
// its file and drawn, the pixels compared with values worked out by hand.
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "platform/d3dxeffect/d3dx_effect.h"
#include "platform/d3dxeffect/hlsl_compiler.h"
#include "tests/platform/d3d9_support.h"
#include "tests/support/kept_frames.h"
#include "tests/test_paths.h"

namespace {

using d3d9test::D3d9DeviceTest;
using vantor::platform::ComRef;

constexpr UINT kSize = 96, kHalf = kSize / 2;  // the frame, big enough to look at

std::string EffectPath(const char* name) {
    return std::string(vantor::testing::SourceFolder()) + "/tests/platform/d3dxeffect/effects/" + name;
}

// A vertex of the lit meshes and one of the coloured ones.
struct LitVertex {
    float x, y, z, nx, ny, nz, u, v;
};
constexpr DWORD kLitFvf = D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_TEX1;
struct ColouredVertex {
    float x, y, z;
    D3DCOLOR colour;
    float u, v;
};
constexpr DWORD kColouredFvf = D3DFVF_XYZ | D3DFVF_DIFFUSE | D3DFVF_TEX1;

// Two triangles over [x0, x1] x [y0, y1] at depth 0.5, facing the camera (normal -z), the
// texture's top left at the top left.
std::vector<LitVertex> Quad(float x0, float y0, float x1, float y1) {
    return {{x0, y0, 0.5f, 0, 0, -1, 0, 1}, {x0, y1, 0.5f, 0, 0, -1, 0, 0}, {x1, y0, 0.5f, 0, 0, -1, 1, 1},
            {x1, y0, 0.5f, 0, 0, -1, 1, 1}, {x0, y1, 0.5f, 0, 0, -1, 0, 0}, {x1, y1, 0.5f, 0, 0, -1, 1, 0}};
}

// A unit sphere of triangles, for the frames looked at.
std::vector<LitVertex> Sphere(int rings, int segments) {
    std::vector<LitVertex> out;
    auto at = [&](int r, int s) {
        const float theta = 3.14159265f * float(r) / float(rings), phi = 6.2831853f * float(s) / float(segments);
        const float x = std::sin(theta) * std::cos(phi), y = std::cos(theta), z = std::sin(theta) * std::sin(phi);
        return LitVertex{x, y, z, x, y, z, float(s) / float(segments), float(r) / float(rings)};
    };
    for (int r = 0; r < rings; ++r)
        for (int s = 0; s < segments; ++s) {
            LitVertex a = at(r, s), b = at(r + 1, s), c = at(r, s + 1), d = at(r + 1, s + 1);
            out.insert(out.end(), {a, c, b, b, c, d});
        }
    return out;
}

class EffectFileTest : public D3d9DeviceTest {
protected:
    void SetUp() override {
        D3d9DeviceTest::SetUp();
        MakeDevice(kSize, kSize);
    }
    ComRef<ID3DXEffect> Load(const char* name, std::string& messages, const D3DXMACRO* defines = nullptr) {
        ComRef<ID3DXEffect> effect;
        ComRef<ID3DXBuffer> errors;
        D3DXCreateEffectFromFileA(device, EffectPath(name).c_str(), defines, nullptr, 0, nullptr, effect.Put(),
                                  errors.Put());
        messages = errors ? static_cast<const char*>(errors->GetBufferPointer()) : "";
        return effect;
    }

    // A post-processing effect whose scene is one white column of texels at kHalf on black, its
    // texel size set, drawn with culling off.
    ComRef<ID3DXEffect> LoadOverAColumn(const char* name, std::string& messages) {
        ComRef<ID3DXEffect> effect = Load(name, messages);
        if (!effect) return effect;
        ComRef<IDirect3DTexture9> column = Texture(kSize, kSize,
                                                   [](UINT x, UINT) { return x == kHalf ? 0xFFFFFFFF : 0xFF000000; });
        effect->SetTexture("SceneTexture", column.Get());
        const D3DXVECTOR4 texel(1.f / kSize, 1.f / kSize, 0, 0);
        effect->SetVector("TexelSize", &texel);
        device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
        return effect;
    }

    // A texture of w x h texels given by `texel(x, y)`.
    ComRef<IDirect3DTexture9> Texture(UINT w, UINT h, const std::function<D3DCOLOR(UINT, UINT)>& texel) {
        ComRef<IDirect3DTexture9> t;
        EXPECT_EQ(device->CreateTexture(w, h, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, t.Put(), nullptr), D3D_OK);
        D3DLOCKED_RECT locked{};
        EXPECT_EQ(t->LockRect(0, &locked, nullptr, 0), D3D_OK);
        for (UINT y = 0; y < h; ++y)
            for (UINT x = 0; x < w; ++x)
                reinterpret_cast<D3DCOLOR*>(static_cast<uint8_t*>(locked.pBits) + y * UINT(locked.Pitch))[x] = texel(x,
                                                                                                                     y);
        t->UnlockRect(0);
        return t;
    }

    // Every pass of the technique over the triangles; the frame.
    template <typename Vertex>
    vantor::testing::FramePixels Draw(ID3DXEffect* effect, const char* technique, const std::vector<Vertex>& vertices,
                                      DWORD fvf, IDirect3DVertexDeclaration9* declaration = nullptr) {
        device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000, 1.f, 0);
        device->BeginScene();
        if (declaration) device->SetVertexDeclaration(declaration);
        else device->SetFVF(fvf);
        EXPECT_EQ(effect->SetTechnique(technique), D3D_OK);
        UINT passes = 0;
        effect->Begin(&passes, 0);
        for (UINT p = 0; p < passes; ++p) {
            effect->BeginPass(p);
            device->DrawPrimitiveUP(D3DPT_TRIANGLELIST, UINT(vertices.size() / 3), vertices.data(), sizeof(Vertex));
            effect->EndPass();
        }
        effect->End();
        device->EndScene();
        vantor::testing::FramePixels frame = vantor::testing::ReadBackBuffer();
        vantor::testing::KeepFrame(frame, technique);
        return frame;
    }

    static void SetIdentity(ID3DXEffect* effect, const char* name) {
        D3DXMATRIX identity;
        D3DXMatrixIdentity(&identity);
        effect->SetMatrix(name, &identity);
    }
};

uint32_t Rgb(float r, float g, float b) {
    auto byte = [](float f) { return uint32_t(std::lround(std::fmin(std::fmax(f, 0.f), 1.f) * 255.f)); };
    return 0xFF000000u | byte(r) << 16 | byte(g) << 8 | byte(b);
}

TEST_F(EffectFileTest, SdkStyleLightingSharesOneStructAndTakesDefines) {
    for (const char* scale : {"", "1"}) {
        SCOPED_TRACE(scale);
        const D3DXMACRO defines[] = {{"AMBIENT_SCALE", scale}, {nullptr, nullptr}};
        std::string messages;
        ComRef<ID3DXEffect> effect = Load("lighting.fx", messages, *scale ? defines : nullptr);
        ASSERT_TRUE(effect) << messages;
        SetIdentity(effect.Get(), "World");
        SetIdentity(effect.Get(), "WorldViewProjection");
        const D3DXVECTOR4 eye(0, 0, -10, 1), specular(0.1f, 0.1f, 0.1f, 1);
        effect->SetVector("EyePosition", &eye);
        effect->SetVector("MaterialSpecular", &specular);
        // Facing the light and the eye: lit(1, 1, 16) = (1, 1, 1, 1); diffuse (0.8, 0.6, 0.4) plus the
        // specular 0.1 times the ambient scale (0.5 by the include's default).
        const float add = *scale ? 0.1f : 0.05f;
        vantor::testing::FramePixels frame = Draw(effect.Get(), "RenderSceneNoTexture", Quad(-1, -1, 1, 1), kLitFvf);
        EXPECT_PRED3(d3d9test::Near, frame.At(kHalf, kHalf), Rgb(0.8f + add, 0.6f + add, 0.4f + add), 2);
    }
    // The textured technique on a sphere in perspective, to be looked at.
    std::string messages;
    ComRef<ID3DXEffect> effect = Load("lighting.fx", messages);
    ASSERT_TRUE(effect) << messages;
    ComRef<IDirect3DTexture9> checks = Texture(8, 8,
                                               [](UINT x, UINT y) { return (x + y) % 2 ? 0xFFFFFFFF : 0xFF4080FF; });
    effect->SetTexture("DiffuseTexture", checks.Get());
    D3DXMATRIX view, projection, both;
    const D3DXVECTOR3 eye(0, 0, -3), at(0, 0, 0), up(0, 1, 0);
    D3DXMatrixLookAtLH(&view, &eye, &at, &up);
    D3DXMatrixPerspectiveFovLH(&projection, 0.8f, 1.f, 0.1f, 10.f);
    D3DXMatrixMultiply(&both, &view, &projection);
    SetIdentity(effect.Get(), "World");
    effect->SetMatrix("WorldViewProjection", &both);
    const D3DXVECTOR4 eye4(0, 0, -3, 1), light(0.5f, -0.5f, 1, 0);
    effect->SetVector("EyePosition", &eye4);
    effect->SetVector("LightDir", &light);
    device->SetRenderState(D3DRS_ZENABLE, TRUE);
    device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    vantor::testing::FramePixels frame = Draw(effect.Get(), "RenderSceneWithTexture", Sphere(24, 48), kLitFvf);
    // Lit from the upper left: the upper left of the ball is brighter than its lower right, and
    // the corners are background.
    auto luminance = [](uint32_t c) { return ((c >> 16) & 255) + ((c >> 8) & 255) + (c & 255); };
    EXPECT_GT(luminance(frame.At(kSize * 3 / 8, kSize * 3 / 8)), luminance(frame.At(kSize * 5 / 8, kSize * 5 / 8)));
    EXPECT_EQ(frame.At(0, 0), 0xFF000000u);
}

TEST_F(EffectFileTest, IndexedPaletteSkinningMovesVerticesByTheirBones) {
    std::string messages;
    ComRef<ID3DXEffect> effect = Load("skinning.fx", messages);
    ASSERT_TRUE(effect) << messages;
    struct SkinVertex {
        float x, y, z, weights[4];
        D3DCOLOR indices;
        float nx, ny, nz, u, v, w;
    };
    const D3DVERTEXELEMENT9 elements[] = {
        {0, 0, D3DDECLTYPE_FLOAT3, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_POSITION, 0},
        {0, 12, D3DDECLTYPE_FLOAT4, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_BLENDWEIGHT, 0},
        {0, 28, D3DDECLTYPE_D3DCOLOR, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_BLENDINDICES, 0},
        {0, 32, D3DDECLTYPE_FLOAT3, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_NORMAL, 0},
        {0, 44, D3DDECLTYPE_FLOAT3, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_TEXCOORD, 0},
        D3DDECL_END()};
    ComRef<IDirect3DVertexDeclaration9> declaration;
    ASSERT_EQ(device->CreateVertexDeclaration(elements, declaration.Put()), D3D_OK);
    // Half on bone 0 (stays) and half on bone 2 (moved right by 0.5): moved by 0.25. The indices
    // are a D3DCOLOR read as (r, g, b, a) = (bone of weight 0, ..., bone of weight 3).
    std::vector<SkinVertex> quad;
    for (const LitVertex& v : Quad(-0.5f, -0.5f, 0.5f, 0.5f))
        quad.push_back({v.x, v.y, v.z, {0.5f, 0.5f, 0, 0}, D3DCOLOR_ARGB(0, 0, 2, 0), 0, 0, -1, v.u, v.v, 0});
    D3DXMATRIX bones[3];
    for (D3DXMATRIX& b : bones) D3DXMatrixIdentity(&b);
    D3DXMatrixTranslation(&bones[2], 0.5f, 0, 0);
    // A float4x3 parameter takes the upper 4x3 of each matrix.
    std::vector<float> palette;
    for (const D3DXMATRIX& b : bones)
        for (int r = 0; r < 4; ++r)
            for (int c = 0; c < 3; ++c) palette.push_back(b.m[r][c]);
    ASSERT_EQ(effect->SetValue("mWorldMatrixArray", palette.data(), UINT(palette.size() * 4)), D3D_OK);
    SetIdentity(effect.Get(), "mViewProj");
    device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    // Lit head on: ambient 0.1 + diffuse 0.8.
    const uint32_t lit = Rgb(0.9f, 0.9f, 0.9f);
    for (const char* technique : {"t1", "t0"}) {
        for (int bonesUsed : {2, 3}) {
            SCOPED_TRACE(std::string(technique) + " " + std::to_string(bonesUsed));
            effect->SetInt("CurNumBones", bonesUsed - 1);  // vsArray[i] blends i + 1 bones
            vantor::testing::FramePixels frame = Draw(effect.Get(), technique, quad, 0, declaration.Get());
            // x = -0.4 was covered before the move and is not after; x = 0.6 is covered now.
            const int left = int((-0.4f + 1) * kHalf), right = int((0.6f + 1) * kHalf);
            EXPECT_EQ(frame.At(left, kHalf), 0xFF000000u);
            EXPECT_PRED3(d3d9test::Near, frame.At(right, kHalf), lit, 2);
            if (std::string(technique) == "t1") break;  // t1 has one shader
        }
    }
}

TEST_F(EffectFileTest, BlurSpreadsAColumnByItsKernel) {
    std::string messages;
    ComRef<ID3DXEffect> effect = LoadOverAColumn("blur.fx", messages);
    ASSERT_TRUE(effect) << messages;
    vantor::testing::FramePixels across = Draw(effect.Get(), "BlurHorizontal", Quad(-1, -1, 1, 1), kLitFvf);
    const float weights[5] = {0.0625f, 0.25f, 0.375f, 0.25f, 0.0625f};
    for (int dx = -3; dx <= 3; ++dx) {
        const float w = std::abs(dx) <= 2 ? weights[dx + 2] : 0.f;
        EXPECT_PRED3(d3d9test::Near, across.At(kHalf + dx, 10), Rgb(w, w, w), 2) << dx;
    }
    // Blurred up and down, the column stays one texel wide.
    vantor::testing::FramePixels down = Draw(effect.Get(), "BlurVertical", Quad(-1, -1, 1, 1), kLitFvf);
    EXPECT_EQ(down.At(kHalf, 10), 0xFFFFFFFFu);
    EXPECT_EQ(down.At(kHalf - 1, 10), 0xFF000000u);
}

TEST_F(EffectFileTest, BloomTakesItsTapsFromAnOutputArrayAndGathersAsManySamplesAsAsked) {
    std::string messages;
    ComRef<ID3DXEffect> effect = LoadOverAColumn("bloom.fx", messages);
    ASSERT_TRUE(effect) << messages;
    // Taps at x - 1 .. x + 2: a quarter white from kHalf - 2 to kHalf + 1, then (0.25 - 0.05) * 2.
    vantor::testing::FramePixels bright = Draw(effect.Get(), "BrightPass", Quad(-1, -1, 1, 1), kLitFvf);
    for (int dx = -4; dx <= 3; ++dx) {
        const float v = dx >= -2 && dx <= 1 ? 0.4f : 0.f;
        EXPECT_PRED3(d3d9test::Near, bright.At(kHalf + dx, 10), Rgb(v, v, v), 2) << dx;
    }
    // Offsets -1, 0, 1 texels (to the texels' centres) weighted 1/4, 1/2, 1/4; then only the
    // first two.
    const float centre = 0.5f / kSize;
    const D3DXVECTOR2 offsets[3] = {{centre - 1.f / kSize, centre}, {centre, centre}, {centre + 1.f / kSize, centre}};
    const D3DXVECTOR4 weights[3] = {{0.25f, 0.25f, 0.25f, 1}, {0.5f, 0.5f, 0.5f, 1}, {0.25f, 0.25f, 0.25f, 1}};
    ASSERT_EQ(effect->SetValue("SampleOffsets", offsets, sizeof offsets), D3D_OK);
    ASSERT_EQ(effect->SetValue("SampleWeights", weights, sizeof weights), D3D_OK);
    for (int count : {3, 2}) {
        SCOPED_TRACE(count);
        ASSERT_EQ(effect->SetInt("SampleCount", count), D3D_OK);
        vantor::testing::FramePixels gathered = Draw(effect.Get(), "Gather", Quad(-1, -1, 1, 1), kLitFvf);
        // Pixel x reads x - 1 (weight 1/4), x and x + 1: the column gives x = kHalf + 1 a
        // quarter, kHalf a half and kHalf - 1 a quarter, which the count of 2 leaves out.
        const float want[3] = {count == 3 ? 0.25f : 0.f, 0.5f, 0.25f};
        for (int dx = -1; dx <= 1; ++dx)
            EXPECT_PRED3(d3d9test::Near, gathered.At(kHalf + dx, 10), Rgb(want[dx + 1], want[dx + 1], want[dx + 1]), 2)
                << dx;
        EXPECT_EQ(gathered.At(kHalf + 3, 10), 0xFF000000u);
    }
    // For the eye: a bright disc glowing through both passes.
    ComRef<IDirect3DTexture9> disc = Texture(kSize, kSize, [](UINT x, UINT y) {
        const float dx = float(x) - kHalf, dy = float(y) - kHalf;
        return dx * dx + dy * dy < 200 ? 0xFFFFE080 : 0xFF101020;
    });
    effect->SetTexture("SceneTexture", disc.Get());
    Draw(effect.Get(), "BrightPass", Quad(-1, -1, 1, 1), kLitFvf);
    ASSERT_EQ(effect->SetInt("SampleCount", 3), D3D_OK);
    Draw(effect.Get(), "Gather", Quad(-1, -1, 1, 1), kLitFvf);
}

TEST_F(EffectFileTest, FixedFunctionPassLightsAndTexturesByItsStates) {
    std::string messages;
    ComRef<ID3DXEffect> effect = Load("fixed.fx", messages);
    ASSERT_TRUE(effect) << messages;
    for (const char* m : {"matWorld", "matView", "matProj"}) SetIdentity(effect.Get(), m);
    ComRef<IDirect3DTexture9> white = Texture(2, 2, [](UINT, UINT) { return 0xFFFFFFFF; });
    effect->SetTexture("Tex0", white.Get());
    // The light (1, 0.5, 0.25) head on, plus the ambient 0x20 of a white material.
    vantor::testing::FramePixels frame = Draw(effect.Get(), "FixedFunction", Quad(-1, -1, 1, 1), kLitFvf);
    const float ambient = 32.f / 255.f;
    EXPECT_PRED3(d3d9test::Near, frame.At(kHalf, kHalf), Rgb(1.f, 0.5f + ambient, 0.25f + ambient), 2);
    // A light colour from the parameter, read again at the next Begin.
    const D3DXVECTOR4 blue(0, 0, 0.5f, 1);
    effect->SetVector("LightDiffuse", &blue);
    frame = Draw(effect.Get(), "FixedFunction", Quad(-1, -1, 1, 1), kLitFvf);
    EXPECT_PRED3(d3d9test::Near, frame.At(kHalf, kHalf), Rgb(ambient, ambient, 0.5f + ambient), 2);
}

TEST_F(EffectFileTest, FoliageIsCutWhereTheLeafIsClear) {
    std::string messages;
    ComRef<ID3DXEffect> effect = Load("foliage.fx", messages);
    ASSERT_TRUE(effect) << messages;
    // The leaf is solid green on its left half and clear on its right.
    ComRef<IDirect3DTexture9> leaf = Texture(8, 8, [](UINT x, UINT) { return x < 4 ? 0xFF30C040 : 0x0030C040; });
    effect->SetTexture("LeafTexture", leaf.Get());
    SetIdentity(effect.Get(), "WorldViewProj");
    std::vector<ColouredVertex> quad;
    for (const LitVertex& v : Quad(-1, -1, 1, 1)) quad.push_back({v.x, v.y, v.z, 0x00FFFF80, v.u, v.v});
    vantor::testing::FramePixels frame = Draw(effect.Get(), "Foliage", quad, kColouredFvf);
    // The leaf's colour times the vertex colour (1, 1, 0.5); the clear half is cut away.
    EXPECT_PRED3(d3d9test::Near, frame.At(kSize / 8, kHalf),
                 Rgb(0x30 / 255.f, 0xC0 / 255.f, 0x40 / 255.f * 128.f / 255.f), 2);
    EXPECT_EQ(frame.At(kSize * 7 / 8, kHalf), 0xFF000000u);
}

// A shader of an effect file compiled by itself, with the registers and slots it reports.
vantor::d3dxeffect::HlslShader CompileFromFile(const char* name, const char* entry, const char* target) {
    std::ifstream file(EffectPath(name));
    std::stringstream text;
    text << file.rdbuf();
    vantor::d3dxeffect::HlslShader shader;
    std::string errors;
    EXPECT_TRUE(vantor::d3dxeffect::CompileHlsl(name, text.str(), entry, target, {}, 1, shader, errors)) << errors;
    return shader;
}

// A vertex of the parallax meshes: a lit vertex with the tangent along u.
struct TangentVertex {
    LitVertex lit;
    float tx, ty, tz;
};

TEST_F(EffectFileTest, ParallaxOcclusionStepsTheViewRayIntoTheHeightField) {
    // Many scalars and pairs live through the loop: each on a register of its own, they were
    // past ps_3_0's 32.
    const vantor::d3dxeffect::HlslShader shader = CompileFromFile("parallax.fx", "RenderScenePS", "ps_3_0");
    EXPECT_GT(shader.temps, 0);
    EXPECT_LE(shader.temps, 32);
    EXPECT_LE(shader.arithmeticSlots + shader.textureSlots, 512);

    std::string messages;
    ComRef<ID3DXEffect> effect = Load("parallax.fx", messages);
    ASSERT_TRUE(effect) << messages;
    const D3DVERTEXELEMENT9 elements[] = {{0, 0, D3DDECLTYPE_FLOAT3, 0, D3DDECLUSAGE_POSITION, 0},
                                          {0, 12, D3DDECLTYPE_FLOAT3, 0, D3DDECLUSAGE_NORMAL, 0},
                                          {0, 24, D3DDECLTYPE_FLOAT2, 0, D3DDECLUSAGE_TEXCOORD, 0},
                                          {0, 32, D3DDECLTYPE_FLOAT3, 0, D3DDECLUSAGE_TANGENT, 0},
                                          D3DDECL_END()};
    ComRef<IDirect3DVertexDeclaration9> declaration;
    ASSERT_EQ(device->CreateVertexDeclaration(elements, declaration.Put()), D3D_OK);
    std::vector<TangentVertex> quad;
    for (const LitVertex& v : Quad(-1, -1, 1, 1)) quad.push_back({v, 1, 0, 0});

    // A flat height field at 128/255 with its normal straight up; the base texture gives each
    // texel's column and row (twice each) in red and green.
    ComRef<IDirect3DTexture9> base = Texture(kSize, kSize,
                                             [](UINT x, UINT y) { return 0xFF000000u | x * 2 << 16 | y * 2 << 8; });
    ComRef<IDirect3DTexture9> flat = Texture(kSize, kSize, [](UINT, UINT) { return 0x808080FFu; });
    effect->SetTexture("BaseTexture", base.Get());
    effect->SetTexture("NormalHeightTexture", flat.Get());
    SetIdentity(effect.Get(), "World");
    SetIdentity(effect.Get(), "WorldViewProjection");
    const float heightScale = 0.2f;
    const D3DXVECTOR4 eye(3, 0, -1, 1), none(0, 0, 0, 0);
    effect->SetVector("EyePosition", &eye);
    effect->SetVector("AmbientColour", &none);
    effect->SetVector("SpecularColour", &none);
    effect->SetFloat("HeightScale", heightScale);
    vantor::testing::FramePixels frame = Draw(effect.Get(), "ParallaxOcclusionMapping", quad, 0, declaration.Get());
    // The quad faces the light, and the eye looks at it from the right. In tangent space
    // (t = x, b = -y, n = -z) the view at (x, y, 0.5) is (3 - x, y, 1.5): the ray crosses
    // (3 - x, y) / 1.5 * scale of the texture from the top of the field to its floor, and
    // meets a flat field at height h after (1 - h) of that, whatever the steps (the hit is
    // found between the last two samples along a straight line).
    const float h = 128.f / 255.f, n = 128.f / 255.f * 2 - 1;
    const float diffuse = 1 / std::sqrt(2 * n * n + 1);
    for (UINT py : {20u, 48u, 70u})
        for (UINT px : {44u, 60u, 80u}) {
            SCOPED_TRACE(testing::Message() << px << ", " << py);
            // Pixel centres are at whole coordinates.
            const float x = float(px) / kHalf - 1, y = 1 - float(py) / kHalf;
            const float u = (x + 1) / 2 - (1 - h) * (3 - x) / 1.5f * heightScale;
            const float v = (1 - y) / 2 - (1 - h) * y / 1.5f * heightScale;
            const float column = std::floor(u * kSize), row = std::floor(v * kSize);
            EXPECT_PRED3(d3d9test::Near, frame.At(px, py), Rgb(column * 2 / 255 * diffuse, row * 2 / 255 * diffuse, 0),
                         3);
        }

    // For the eye: bricks standing out of their mortar, seen from above and to the right, lit
    // from the upper left, in perspective.
    ComRef<IDirect3DTexture9> bricks = Texture(kSize, kSize, [](UINT x, UINT y) {
        const bool mortar = y % 24 < 3 || (x + (y / 24 % 2) * 24) % 48 < 3;
        return mortar ? 0xFF909088u : 0xFFB04830u;
    });
    ComRef<IDirect3DTexture9> heights = Texture(kSize, kSize, [](UINT x, UINT y) {
        const bool mortar = y % 24 < 3 || (x + (y / 24 % 2) * 24) % 48 < 3;
        return mortar ? 0x208080FFu : 0xFF8080FFu;
    });
    effect->SetTexture("BaseTexture", bricks.Get());
    effect->SetTexture("NormalHeightTexture", heights.Get());
    // The quad tipped back 1 radian about x (about its centre), seen from above, the right and
    // in front.
    D3DXMATRIX centre, tip, world, view, projection, all;
    D3DXMatrixTranslation(&centre, 0, 0, -0.5f);
    D3DXMatrixRotationX(&tip, 1.f);
    world = centre * tip;
    const D3DXVECTOR3 from(0.6f, 1.4f, -2.f), at(0, 0, 0), up(0, 1, 0);
    D3DXMatrixLookAtLH(&view, &from, &at, &up);
    D3DXMatrixPerspectiveFovLH(&projection, 0.9f, 1.f, 0.1f, 10.f);
    all = world * view * projection;
    effect->SetMatrix("World", &world);
    effect->SetMatrix("WorldViewProjection", &all);
    const D3DXVECTOR4 eye2(from.x, from.y, from.z, 1), ambient(0.2f, 0.2f, 0.2f, 1);
    effect->SetVector("EyePosition", &eye2);
    effect->SetVector("AmbientColour", &ambient);
    const D3DXVECTOR4 light(-0.5f, 0.6f, -0.6f, 0);
    effect->SetValue("LightDirection", &light, 12);
    effect->SetFloat("HeightScale", 0.05f);
    frame = Draw(effect.Get(), "ParallaxOcclusionMapping", quad, 0, declaration.Get());
    EXPECT_NE(frame.At(kHalf, kHalf), 0xFF000000u);
}

// A shadow map whose left half holds a caster at depth 0.2, its right half nothing (1), over a
// receiver at depth 0.5: each tap is 0 or 1, and the lit share of them scales the diffuse.
TEST_F(EffectFileTest, ShadowMapFilteringSharesWhatItsTapsRepeat) {
    // Nine taps each making the coordinates and the depth again: with what they repeat made
    // once the shader fits ps_2_0's 64 arithmetic and 32 texture slots.
    const vantor::d3dxeffect::HlslShader nine = CompileFromFile("shadow_pcf.fx", "ShadowedPS", "ps_2_0");
    EXPECT_GT(nine.arithmeticSlots, 0);
    EXPECT_LE(nine.arithmeticSlots, 64);
    EXPECT_LE(nine.textureSlots, 32);
    EXPECT_LE(nine.temps, 12);

    std::string messages;
    ComRef<ID3DXEffect> effect = Load("shadow_pcf.fx", messages);
    ASSERT_TRUE(effect) << messages;
    ComRef<IDirect3DTexture9> depths = Texture(kSize, kSize,
                                               [](UINT x, UINT) { return x < kHalf ? 0xFF330000u : 0xFFFF0000u; });
    effect->SetTexture("ShadowMap", depths.Get());
    SetIdentity(effect.Get(), "WorldViewProjection");
    // The light's projection doubles x, y and w: the divide by w gives the screen's place back,
    // moved half a texel so that each pixel's centre (at whole coordinates) is a texel's.
    D3DXMATRIX twice;
    D3DXMatrixScaling(&twice, 2, 2, 2);
    twice._44 = 2;
    twice._41 = 2.f / kSize;
    twice._42 = -2.f / kSize;
    effect->SetMatrix("LightViewProjection", &twice);
    auto shadowed = [](int x) { return x < int(kHalf) ? 0.f : 1.f; };
    for (const char* technique : {"ShadowedPcf3x3", "ShadowedFourTap"}) {
        SCOPED_TRACE(technique);
        const bool nineTaps = std::string(technique) == "ShadowedPcf3x3";
        vantor::testing::FramePixels frame = Draw(effect.Get(), technique, Quad(-1, -1, 1, 1), kLitFvf);
        for (int px = int(kHalf) - 4; px <= int(kHalf) + 3; ++px) {
            // Pixel x reads texels x - 1 to x + 1 (three rows alike), or x and x + 1 weighted
            // alike (the pixel is halfway between their centres).
            const float lit = nineTaps ? (shadowed(px - 1) + shadowed(px) + shadowed(px + 1)) / 3
                                       : (shadowed(px) + shadowed(px + 1)) / 2;
            EXPECT_PRED3(d3d9test::Near, frame.At(UINT(px), kHalf),
                         Rgb(0.1f + 0.8f * lit, 0.1f + 0.6f * lit, 0.1f + 0.4f * lit), 2)
                << px;
        }
    }
}

TEST_F(EffectFileTest, EveryFileBuildsWithoutMessages) {
    for (const char* name : {"lighting.fx", "skinning.fx", "blur.fx", "bloom.fx", "fixed.fx", "foliage.fx",
                             "parallax.fx", "shadow_pcf.fx"}) {
        SCOPED_TRACE(name);
        std::string messages;
        ComRef<ID3DXEffect> effect = Load(name, messages);
        EXPECT_TRUE(effect) << messages;
        EXPECT_EQ(messages, "");
    }
}

}  // namespace
