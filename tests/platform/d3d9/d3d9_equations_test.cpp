// Pixels against values worked out by hand from Direct3D's fixed-function equations: normal
// transformation, light range, fog in every mode, stage results, specular power, depth of
// pretransformed vertices, the last pixel of lines, generated mip levels, and the states the
// program cache must tell apart.
#include <cmath>
#include <cstring>
#include <vector>

#include "tests/platform/d3d9_support.h"

using namespace d3d9test;

namespace {

DWORD Bits(float value) {
    DWORD bits;
    std::memcpy(&bits, &value, 4);
    return bits;
}

D3DMATRIX Diagonal(float x, float y, float z, float w = 1.f) {
    D3DMATRIX m{};
    m._11 = x, m._22 = y, m._33 = z, m._44 = w;
    return m;
}

struct LitVertex {
    float x, y, z, nx, ny, nz;
};

class D3d9EquationsTest : public D3d9DeviceTest {
protected:
    void SetUp() override {
        D3d9DeviceTest::SetUp();
        MakeDevice(64, 64);
        device->SetRenderState(D3DRS_LIGHTING, FALSE);
        device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
        device->SetRenderState(D3DRS_ZENABLE, FALSE);
        device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
        device->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_DIFFUSE);
        Clear();
    }

    void Clear() { device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000, 1.f, 0); }

    // A quad over the whole view at depth z (left edge) to zRight (right edge), in world space.
    void ColorQuad(float z, D3DCOLOR color = 0xFFFFFFFF, float extent = 1.f, float zRight = -1.f) {
        if (zRight < 0) zRight = z;
        ColorVertex v[4] = {{-extent, extent, z, color},
                            {extent, extent, zRight, color},
                            {-extent, -extent, z, color},
                            {extent, -extent, zRight, color}};
        device->SetFVF(kColorFvf);
        ASSERT_EQ(device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, v, sizeof(ColorVertex)), D3D_OK);
    }

    // A quad whose every vertex has the given normal, lit by `light` alone.
    void LitQuad(const D3DLIGHT9& light, float z, const float normal[3], const D3DMATERIAL9* material = nullptr) {
        LitVertex v[4];
        const float corners[4][2] = {{-1, 1}, {1, 1}, {-1, -1}, {1, -1}};
        for (int i = 0; i < 4; ++i) v[i] = {corners[i][0], corners[i][1], z, normal[0], normal[1], normal[2]};
        device->SetRenderState(D3DRS_LIGHTING, TRUE);
        device->SetRenderState(D3DRS_AMBIENT, 0);
        D3DMATERIAL9 white{};
        white.Diffuse = {1.f, 1.f, 1.f, 1.f};
        device->SetMaterial(material ? material : &white);
        ASSERT_EQ(device->SetLight(0, &light), D3D_OK);
        device->LightEnable(0, TRUE);
        device->SetFVF(D3DFVF_XYZ | D3DFVF_NORMAL);
        ASSERT_EQ(device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, v, sizeof(LitVertex)), D3D_OK);
    }

    D3DLIGHT9 IntoScreen() {
        D3DLIGHT9 light{};
        light.Type = D3DLIGHT_DIRECTIONAL;
        light.Diffuse = {1.f, 1.f, 1.f, 1.f};
        light.Direction = {0, 0, 1};
        return light;
    }

    int Red(int x, int y) { return int((BackBufferAt(x, y) >> 16) & 255); }
};

}  // namespace

// Normals go through the inverse transpose of the world-view matrix: scale 2 halves an
// unnormalised normal (N.L = 0.5); scale (4, 1, 1) turns (1, 0, -1) towards the viewer:
// (0.25, 0, -1) normalised gives N.L = 1 / sqrt(1.0625) = 0.970.
TEST_F(D3d9EquationsTest, NormalsUseTheInverseTranspose) {
    struct Case {
        const char* name;
        D3DMATRIX world;
        float normal[3];
        BOOL normalize;
        int expected;
    };
    const float r = std::sqrt(0.5f);
    const Case cases[] = {
        {"uniform scale", Diagonal(2, 2, 2), {0, 0, -1}, FALSE, 128},
        {"non-uniform scale", Diagonal(4, 1, 1), {r, 0, -r}, TRUE, 247},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Clear();
        device->SetTransform(D3DTS_WORLD, &c.world);
        device->SetRenderState(D3DRS_NORMALIZENORMALS, c.normalize);
        LitQuad(IntoScreen(), 0.25f, c.normal);
        EXPECT_NEAR(Red(32, 32), c.expected, 1);
    }
}

// Alpha argument 2 with COMPLEMENT and a texture-transform count share no key bits: both
// states draw their own alpha (1 - 0x40 and 0x40) through SRCALPHA blending of white.
TEST_F(D3d9EquationsTest, ProgramKeyFieldsDoNotCollide) {
    device->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
    device->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
    device->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_ZERO);
    device->SetRenderState(D3DRS_TEXTUREFACTOR, 0x40FFFFFF);
    device->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG2);
    device->SetTextureStageState(0, D3DTSS_ALPHAARG2, D3DTA_TFACTOR | D3DTA_COMPLEMENT);
    ColorQuad(0.5f);
    EXPECT_NEAR(Red(32, 32), 0xBF, 1);
    device->SetTextureStageState(0, D3DTSS_ALPHAARG2, D3DTA_TFACTOR);
    device->SetTextureStageState(0, D3DTSS_TEXTURETRANSFORMFLAGS, D3DTTFF_COUNT1);
    ColorQuad(0.5f);
    EXPECT_NEAR(Red(32, 32), 0x40, 1);
}

TEST_F(D3d9EquationsTest, LightRangeBoundsWhatALightReaches) {
    D3DLIGHT9 light{};
    light.Type = D3DLIGHT_POINT;
    light.Diffuse = {1.f, 1.f, 1.f, 1.f};
    light.Attenuation0 = 1.f;
    const float normal[3] = {0, 0, -1};
    light.Range = 0.f;  // nothing lies within
    LitQuad(light, 0.5f, normal);
    EXPECT_EQ(BackBufferAt(32, 32), 0xFF000000u);
    light.Range = 2.f;  // each corner, at 1.5, sees N.L = 0.5 / 1.5
    LitQuad(light, 0.5f, normal);
    EXPECT_NEAR(Red(32, 32), 85, 1);
    light.Range = 2e19f;  // beyond the square root of FLT_MAX
    EXPECT_EQ(device->SetLight(0, &light), D3DERR_INVALIDCALL);
    light.Range = -1.f;
    EXPECT_EQ(device->SetLight(0, &light), D3DERR_INVALIDCALL);
    D3DLIGHT9 directional = IntoScreen();
    directional.Range = 2e19f;  // directional lights have no range
    EXPECT_EQ(device->SetLight(1, &directional), D3D_OK);
}

TEST_F(D3d9EquationsTest, LightsThatCannotLightAreRefused) {
    D3DLIGHT9 spot{};
    spot.Type = D3DLIGHT_SPOT;
    spot.Direction = {0, 0, 1};
    spot.Range = 10.f;
    spot.Attenuation0 = 1.f;
    spot.Theta = 0.5f, spot.Phi = 1.f, spot.Falloff = 1.f;
    ASSERT_EQ(device->SetLight(0, &spot), D3D_OK);
    const struct {
        const char* what;
        D3DLIGHTTYPE type;
        void (*change)(D3DLIGHT9&);
    } cases[] = {
        {"spot with no direction", D3DLIGHT_SPOT,
         [](D3DLIGHT9& l) {
             l.Direction = {0, 0, 0};
         }},
        {"directional with no direction", D3DLIGHT_DIRECTIONAL,
         [](D3DLIGHT9& l) {
             l.Direction = {0, 0, 0};
         }},
        {"direction NaN", D3DLIGHT_DIRECTIONAL, [](D3DLIGHT9& l) { l.Direction.y = std::nanf(""); }},
        {"theta above phi", D3DLIGHT_SPOT, [](D3DLIGHT9& l) { l.Theta = 1.5f; }},
        {"phi above pi", D3DLIGHT_SPOT, [](D3DLIGHT9& l) { l.Phi = 3.5f; }},
        {"theta negative", D3DLIGHT_SPOT, [](D3DLIGHT9& l) { l.Theta = -0.1f; }},
        {"attenuation all zero", D3DLIGHT_POINT, [](D3DLIGHT9& l) { l.Attenuation0 = 0; }},
        {"attenuation NaN", D3DLIGHT_POINT, [](D3DLIGHT9& l) { l.Attenuation2 = std::nanf(""); }},
        {"attenuation negative", D3DLIGHT_SPOT, [](D3DLIGHT9& l) { l.Attenuation1 = -1; }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        D3DLIGHT9 light = spot;
        light.Type = c.type;
        c.change(light);
        EXPECT_EQ(device->SetLight(0, &light), D3DERR_INVALIDCALL);
        D3DLIGHT9 kept{};
        device->GetLight(0, &kept);
        EXPECT_EQ(std::memcmp(&kept, &spot, sizeof kept), 0);
    }
    D3DLIGHT9 directional = spot;
    directional.Type = D3DLIGHT_DIRECTIONAL;
    directional.Attenuation0 = 0;  // a directional light is not attenuated
    EXPECT_EQ(device->SetLight(0, &directional), D3D_OK);
}

// White quads fogged towards black. Vertex fog uses eye depth (or eye distance with range
// fog); table fog uses device depth under an affine projection and eye depth (w) under a
// perspective one, evaluates exp and exp2 per pixel, and ignores range fog.
TEST_F(D3d9EquationsTest, FogModes) {
    struct Case {
        const char* name;
        DWORD vertexMode, tableMode;
        float start, end, density;
        D3DMATRIX projection;
        float z, zRight, extent;
        BOOL rangeFog;
        int x;  // sampled at (x, 32)
        int expected;
    };
    D3DMATRIX perspective{};
    perspective._11 = perspective._22 = perspective._33 = perspective._34 = 1.f;
    perspective._43 = -1.f;  // w = z; depth (z - 1) / z
    const Case cases[] = {
        // f = (1 - 0.25) / 1.
        {"vertex linear", D3DFOG_LINEAR, D3DFOG_NONE, 0, 1, 1, Diagonal(1, 1, 1), 0.25f, 0.25f, 1, FALSE, 32, 191},
        // Device depth 0.5 * 0.5 = 0.25, not the eye depth 0.5.
        {"table linear affine", D3DFOG_NONE, D3DFOG_LINEAR, 0, 1, 1, Diagonal(1, 1, 0.5f), 0.5f, 0.5f, 1, FALSE, 32,
         191},
        // w = 2: (5 - 2) / (5 - 1).
        {"table linear perspective", D3DFOG_NONE, D3DFOG_LINEAR, 1, 5, 1, perspective, 2.f, 2.f, 4, FALSE, 32, 191},
        // An end before the start keeps the equation's sign: (0 - 0.25) / (0 - 1).
        {"vertex linear reversed", D3DFOG_LINEAR, D3DFOG_NONE, 1, 0, 1, Diagonal(1, 1, 1), 0.25f, 0.25f, 1, FALSE, 32,
         64},
        // Range fog is vertex fog's: table fog at x = 8 still sees depth 0.5.
        {"table ignores range", D3DFOG_NONE, D3DFOG_LINEAR, 0, 1, 1, Diagonal(1, 1, 1), 0.5f, 0.5f, 1, TRUE, 8, 128},
        // Depth runs 0 to 1 across the quad; at the centre exp(-4 * 0.5) = 0.135, where
        // per-vertex fog would give (1 + exp(-4)) / 2 = 0.51.
        {"table exp per pixel", D3DFOG_NONE, D3DFOG_EXP, 0, 1, 4, Diagonal(1, 1, 1), 0.f, 1.f, 1, FALSE, 32, 35},
        // exp(-(2 * 0.5)^2) = 0.368.
        {"table exp2 per pixel", D3DFOG_NONE, D3DFOG_EXP2, 0, 1, 2, Diagonal(1, 1, 1), 0.f, 1.f, 1, FALSE, 32, 94},
        // exp(-1 * 0.25).
        {"vertex exp", D3DFOG_EXP, D3DFOG_NONE, 0, 1, 1, Diagonal(1, 1, 1), 0.25f, 0.25f, 1, FALSE, 32, 199},
    };
    device->SetRenderState(D3DRS_FOGENABLE, TRUE);
    device->SetRenderState(D3DRS_FOGCOLOR, 0xFF000000);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Clear();
        device->SetRenderState(D3DRS_FOGVERTEXMODE, c.vertexMode);
        device->SetRenderState(D3DRS_FOGTABLEMODE, c.tableMode);
        device->SetRenderState(D3DRS_FOGSTART, Bits(c.start));
        device->SetRenderState(D3DRS_FOGEND, Bits(c.end));
        device->SetRenderState(D3DRS_FOGDENSITY, Bits(c.density));
        device->SetRenderState(D3DRS_RANGEFOGENABLE, c.rangeFog);
        device->SetTransform(D3DTS_PROJECTION, &c.projection);
        ColorQuad(c.z, 0xFFFFFFFF, c.extent, c.zRight);
        EXPECT_NEAR(Red(c.x, 32), c.expected, 2);
    }
}

// DOTPRODUCT3 puts its result in alpha too: 4 * ((1 - 0.5) * (1 - 0.5) + ...) = 1, so white
// blended by its own alpha stays white though the alpha operation selects alpha 0.
TEST_F(D3d9EquationsTest, DotProductReplicatesIntoAlpha) {
    device->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
    device->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
    device->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_ZERO);
    device->SetRenderState(D3DRS_TEXTUREFACTOR, 0x00FF8080);
    device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_DOTPRODUCT3);
    device->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TFACTOR);
    device->SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_DIFFUSE);
    device->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
    device->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_TFACTOR);
    ColorQuad(0.5f, 0xFFFF8080);
    EXPECT_EQ(BackBufferAt(32, 32), 0xFFFFFFFFu);
}

// Vertex colours are saturated before the stages: a float diffuse of (2, -1, 0.5) modulated
// by a factor of 0.5 gives (0.5, 0, 0.25), not the product saturated afterwards (1, 0, 0.25).
TEST_F(D3d9EquationsTest, FloatVertexColoursAreSaturated) {
    const D3DVERTEXELEMENT9 elements[] = {{0, 0, D3DDECLTYPE_FLOAT4, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_POSITIONT, 0},
                                          {0, 16, D3DDECLTYPE_FLOAT4, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_COLOR, 0},
                                          D3DDECL_END()};
    IDirect3DVertexDeclaration9* declaration = nullptr;
    ASSERT_EQ(device->CreateVertexDeclaration(elements, &declaration), D3D_OK);
    const float corners[4][2] = {{-0.5f, -0.5f}, {63.5f, -0.5f}, {-0.5f, 63.5f}, {63.5f, 63.5f}};
    float v[4][8];
    for (int i = 0; i < 4; ++i) {
        const float vertex[8] = {corners[i][0], corners[i][1], 0.5f, 1.f, 2.f, -1.f, 0.5f, 1.f};
        std::memcpy(v[i], vertex, sizeof vertex);
    }
    device->SetVertexDeclaration(declaration);
    device->SetRenderState(D3DRS_TEXTUREFACTOR, 0xFF808080);
    device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_MODULATE);
    device->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_DIFFUSE);
    device->SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_TFACTOR);
    ASSERT_EQ(device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, v, sizeof v[0]), D3D_OK);
    EXPECT_TRUE(Near(BackBufferAt(32, 32), 0xFF800040, 1)) << std::hex << BackBufferAt(32, 32);
    device->SetVertexDeclaration(nullptr);
    declaration->Release();
}

// (N.H)^0 = 1: a material of power 0 reflects the light's full specular colour.
TEST_F(D3d9EquationsTest, SpecularPowerZeroIsOne) {
    D3DLIGHT9 light = IntoScreen();
    light.Diffuse = {0, 0, 0, 0};
    light.Specular = {1.f, 0.5f, 0.25f, 1.f};
    D3DMATERIAL9 material{};
    material.Specular = {1.f, 1.f, 1.f, 1.f};
    material.Power = 0.f;
    device->SetRenderState(D3DRS_SPECULARENABLE, TRUE);
    const float normal[3] = {0, 0, -1};
    LitQuad(light, 0.5f, normal, &material);
    EXPECT_TRUE(Near(BackBufferAt(32, 32), 0xFFFF8040, 1)) << std::hex << BackBufferAt(32, 32);
}

// A pretransformed z is the depth written: the viewport's 0.5..1 range does not remap it,
// so z = 0.2 passes LESS against a cleared 0.3 (remapped it would be 0.6 and fail).
TEST_F(D3d9EquationsTest, PretransformedDepthIsFinal) {
    D3DVIEWPORT9 viewport = {0, 0, 64, 64, 0.5f, 1.f};
    device->SetViewport(&viewport);
    device->SetRenderState(D3DRS_ZENABLE, TRUE);
    device->SetRenderState(D3DRS_ZFUNC, D3DCMP_LESS);
    device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000, 0.3f, 0);
    ScreenVertex v[4] = {{-0.5f, -0.5f, 0.2f, 1, 0xFFFFFFFF, 0, 0},
                         {63.5f, -0.5f, 0.2f, 1, 0xFFFFFFFF, 0, 0},
                         {-0.5f, 63.5f, 0.2f, 1, 0xFFFFFFFF, 0, 0},
                         {63.5f, 63.5f, 0.2f, 1, 0xFFFFFFFF, 0, 0}};
    device->SetFVF(kScreenFvf);
    ASSERT_EQ(device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, v, sizeof(ScreenVertex)), D3D_OK);
    EXPECT_EQ(BackBufferAt(32, 32), 0xFFFFFFFFu);
}

// LASTPIXEL (on by default) draws a line's end pixel; off, the line stops before it.
TEST_F(D3d9EquationsTest, LastPixelOfLines) {
    struct Case {
        D3DPRIMITIVETYPE type;
        BOOL lastPixel;
        uint32_t expectedEnd;
    };
    const Case cases[] = {{D3DPT_LINELIST, TRUE, 0xFFFFFFFF},
                          {D3DPT_LINELIST, FALSE, 0xFF000000},
                          {D3DPT_LINESTRIP, TRUE, 0xFFFFFFFF},
                          {D3DPT_LINESTRIP, FALSE, 0xFF000000}};
    device->SetFVF(kScreenFvf);
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "type " << c.type << " last pixel " << c.lastPixel);
        Clear();
        device->SetRenderState(D3DRS_LASTPIXEL, c.lastPixel);
        ScreenVertex v[3] = {
            {2, 5, 0.5f, 1, 0xFFFFFFFF, 0, 0}, {10, 5, 0.5f, 1, 0xFFFFFFFF, 0, 0}, {10, 12, 0.5f, 1, 0xFFFFFFFF, 0, 0}};
        UINT count = c.type == D3DPT_LINELIST ? 1 : 2;
        ASSERT_EQ(device->DrawPrimitiveUP(c.type, count, v, sizeof(ScreenVertex)), D3D_OK);
        EXPECT_EQ(BackBufferAt(2, 5), 0xFFFFFFFFu);
        EXPECT_EQ(BackBufferAt(6, 5), 0xFFFFFFFFu);
        int endY = c.type == D3DPT_LINELIST ? 5 : 12;
        EXPECT_EQ(BackBufferAt(10, endY), c.expectedEnd);
    }
}

// An AUTOGENMIPMAP texture reports one level and samples generated lower ones: a 4 x 4
// red and blue texture drawn on one pixel with point mip filtering is their average.
TEST_F(D3d9EquationsTest, AutoGeneratedMipLevels) {
    IDirect3DTexture9* texture = nullptr;
    ASSERT_EQ(
        device->CreateTexture(4, 4, 0, D3DUSAGE_AUTOGENMIPMAP, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &texture, nullptr),
        D3D_OK);
    EXPECT_EQ(texture->GetLevelCount(), 1u);
    D3DLOCKED_RECT locked;
    ASSERT_EQ(texture->LockRect(0, &locked, nullptr, 0), D3D_OK);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x)
            reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(locked.pBits) + y * locked.Pitch)[x] = x < 2 ? 0xFFFF0000
                                                                                                           : 0xFF0000FF;
    texture->UnlockRect(0);
    device->SetTexture(0, texture);
    device->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
    device->SetSamplerState(0, D3DSAMP_MINFILTER, D3DTEXF_POINT);
    device->SetSamplerState(0, D3DSAMP_MIPFILTER, D3DTEXF_POINT);
    ScreenVertex v[4] = {{9.5f, 9.5f, 0.5f, 1, 0xFFFFFFFF, 0, 0},
                         {10.5f, 9.5f, 0.5f, 1, 0xFFFFFFFF, 1, 0},
                         {9.5f, 10.5f, 0.5f, 1, 0xFFFFFFFF, 0, 1},
                         {10.5f, 10.5f, 0.5f, 1, 0xFFFFFFFF, 1, 1}};
    device->SetFVF(kScreenFvf);
    ASSERT_EQ(device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, v, sizeof(ScreenVertex)), D3D_OK);
    EXPECT_TRUE(Near(BackBufferAt(10, 10), 0xFF800080, 1)) << std::hex << BackBufferAt(10, 10);
    device->SetTexture(0, nullptr);
    texture->Release();
}

TEST_F(D3d9EquationsTest, CapsClaimOnlyWhatIsBuilt) {
    D3DCAPS9 caps{};
    ASSERT_EQ(device->GetDeviceCaps(&caps), D3D_OK);
    EXPECT_FALSE(caps.TextureOpCaps & D3DTEXOPCAPS_PREMODULATE);
    EXPECT_FALSE(caps.TextureOpCaps & D3DTEXOPCAPS_BUMPENVMAP);
    EXPECT_FALSE(caps.TextureOpCaps & D3DTEXOPCAPS_BUMPENVMAPLUMINANCE);
    EXPECT_TRUE(caps.TextureOpCaps & D3DTEXOPCAPS_DOTPRODUCT3);
    EXPECT_TRUE(caps.RasterCaps & D3DPRASTERCAPS_FOGRANGE);
    EXPECT_TRUE(caps.LineCaps & D3DLINECAPS_TEXTURE);
    EXPECT_TRUE(caps.LineCaps & D3DLINECAPS_BLEND);
}

// A vertex buffer released and another made (GL may hand back the same name) draws the new
// buffer's contents, not the old one's.
TEST_F(D3d9EquationsTest, ReusedBufferNamesDrawTheirNewContents) {
    for (D3DCOLOR color : {0xFFFF0000u, 0xFF00FF00u}) {
        IDirect3DVertexBuffer9* buffer = nullptr;
        ASSERT_EQ(device->CreateVertexBuffer(4 * sizeof(ColorVertex), 0, kColorFvf, D3DPOOL_MANAGED, &buffer, nullptr),
                  D3D_OK);
        void* data = nullptr;
        ASSERT_EQ(buffer->Lock(0, 0, &data, 0), D3D_OK);
        ColorVertex v[4] = {{-1, 1, 0.5f, color}, {1, 1, 0.5f, color}, {-1, -1, 0.5f, color}, {1, -1, 0.5f, color}};
        std::memcpy(data, v, sizeof v);
        buffer->Unlock();
        device->SetFVF(kColorFvf);
        device->SetStreamSource(0, buffer, 0, sizeof(ColorVertex));
        ASSERT_EQ(device->DrawPrimitive(D3DPT_TRIANGLESTRIP, 0, 2), D3D_OK);
        EXPECT_EQ(BackBufferAt(32, 32), color);
        device->SetStreamSource(0, nullptr, 0, 0);
        buffer->Release();
    }
}

// Point and spot lights at the eye under scaled worlds, per vertex: with scale 2 each corner
// (+-2, +-2, 0.5) sees N.L = 0.5 * 0.5 / 2.872 = 0.087 (the normal halved by the inverse
// transpose); with scale (4, 1, 1) and normals (1, 0, -1) the left corners see 0.294 and the
// right ones none, so the middle is half of 0.294.
TEST_F(D3d9EquationsTest, PositionalLightsUnderScale) {
    struct Case {
        const char* name;
        D3DLIGHTTYPE type;
        D3DMATRIX world;
        float normal[3];
        BOOL normalize;
        int expected;
    };
    const float r = std::sqrt(0.5f);
    const Case cases[] = {
        {"point, uniform", D3DLIGHT_POINT, Diagonal(2, 2, 2), {0, 0, -1}, FALSE, 22},
        {"spot, uniform", D3DLIGHT_SPOT, Diagonal(2, 2, 2), {0, 0, -1}, FALSE, 22},
        {"point, non-uniform", D3DLIGHT_POINT, Diagonal(4, 1, 1), {r, 0, -r}, TRUE, 37},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Clear();
        D3DLIGHT9 light{};
        light.Type = c.type;
        light.Diffuse = {1.f, 1.f, 1.f, 1.f};
        light.Direction = {0, 0, 1};
        light.Range = 100.f;
        light.Attenuation0 = 1.f;
        light.Theta = 3.f, light.Phi = 3.1f, light.Falloff = 1.f;  // every corner inside the inner cone
        device->SetTransform(D3DTS_WORLD, &c.world);
        device->SetRenderState(D3DRS_NORMALIZENORMALS, c.normalize);
        LitQuad(light, 0.25f, c.normal);
        EXPECT_NEAR(Red(32, 32), c.expected, 2);
    }
}

// Specular of power 2 from a light along the view: with the viewer at infinity H = N and
// (N.H)^2 = 1; with a local viewer each corner's H gives N.H = 0.816, squared 0.667.
TEST_F(D3d9EquationsTest, SpecularWithAndWithoutLocalViewer) {
    D3DLIGHT9 light = IntoScreen();
    light.Diffuse = {0, 0, 0, 0};
    light.Specular = {1.f, 1.f, 1.f, 1.f};
    D3DMATERIAL9 material{};
    material.Specular = {1.f, 1.f, 1.f, 1.f};
    material.Power = 2.f;
    device->SetRenderState(D3DRS_SPECULARENABLE, TRUE);
    const float normal[3] = {0, 0, -1};
    for (auto [localViewer, expected] : {std::pair{FALSE, 255}, std::pair{TRUE, 170}}) {
        SCOPED_TRACE(localViewer);
        Clear();
        device->SetRenderState(D3DRS_LOCALVIEWER, localViewer);
        LitQuad(light, 0.5f, normal, &material);
        EXPECT_NEAR(Red(32, 32), expected, 2);
    }
}

TEST_F(D3d9EquationsTest, BlendFactorScalesTheSource) {
    device->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
    device->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_BLENDFACTOR);
    device->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_ZERO);
    device->SetRenderState(D3DRS_BLENDFACTOR, 0xFF804020);
    ColorQuad(0.5f);
    EXPECT_TRUE(Near(BackBufferAt(32, 32), 0xFF804020, 1)) << std::hex << BackBufferAt(32, 32);
}

// Stencil INCR wraps 255 to 0 where INCRSAT stays at 255; two-sided stencil runs the CCW
// operations for counter-clockwise triangles only.
TEST_F(D3d9EquationsTest, StencilWrapAndTwoSided) {
    auto screenQuad = [&](float x0, float x1, bool clockwise) {
        ScreenVertex cw[4] = {{x0, -0.5f, 0.5f, 1, 0xFFFFFFFF, 0, 0},
                              {x1, -0.5f, 0.5f, 1, 0xFFFFFFFF, 0, 0},
                              {x0, 63.5f, 0.5f, 1, 0xFFFFFFFF, 0, 0},
                              {x1, 63.5f, 0.5f, 1, 0xFFFFFFFF, 0, 0}};
        ScreenVertex ccw[4] = {cw[1], cw[0], cw[3], cw[2]};
        device->SetFVF(kScreenFvf);
        ASSERT_EQ(device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, clockwise ? cw : ccw, sizeof(ScreenVertex)), D3D_OK);
    };
    auto showStencilEqual = [&](DWORD ref) {
        device->SetRenderState(D3DRS_TWOSIDEDSTENCILMODE, FALSE);
        device->SetRenderState(D3DRS_COLORWRITEENABLE, 0xF);
        device->SetRenderState(D3DRS_STENCILFUNC, D3DCMP_EQUAL);
        device->SetRenderState(D3DRS_STENCILREF, ref);
        device->SetRenderState(D3DRS_STENCILPASS, D3DSTENCILOP_KEEP);
        screenQuad(-0.5f, 63.5f, true);
    };
    device->SetRenderState(D3DRS_STENCILENABLE, TRUE);
    for (auto [op, expected] :
         {std::pair{D3DSTENCILOP_INCR, 0xFFFFFFFFu}, std::pair{D3DSTENCILOP_INCRSAT, 0xFF000000u}}) {
        SCOPED_TRACE(op);
        device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_STENCIL, 0xFF000000, 1.f, 255);
        device->SetRenderState(D3DRS_COLORWRITEENABLE, 0);
        device->SetRenderState(D3DRS_STENCILFUNC, D3DCMP_ALWAYS);
        device->SetRenderState(D3DRS_STENCILPASS, op);
        screenQuad(-0.5f, 63.5f, true);
        showStencilEqual(0);
        EXPECT_EQ(BackBufferAt(32, 32), expected);
    }
    device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_STENCIL, 0xFF000000, 1.f, 0);
    device->SetRenderState(D3DRS_COLORWRITEENABLE, 0);
    device->SetRenderState(D3DRS_TWOSIDEDSTENCILMODE, TRUE);
    device->SetRenderState(D3DRS_STENCILFUNC, D3DCMP_ALWAYS);
    device->SetRenderState(D3DRS_CCW_STENCILFUNC, D3DCMP_ALWAYS);
    device->SetRenderState(D3DRS_STENCILREF, 5);
    device->SetRenderState(D3DRS_STENCILPASS, D3DSTENCILOP_KEEP);
    device->SetRenderState(D3DRS_CCW_STENCILPASS, D3DSTENCILOP_REPLACE);
    screenQuad(-0.5f, 31.5f, true);   // clockwise: KEEP
    screenQuad(31.5f, 63.5f, false);  // counter-clockwise: REPLACE with 5
    showStencilEqual(5);
    EXPECT_EQ(BackBufferAt(16, 32), 0xFF000000u);
    EXPECT_EQ(BackBufferAt(48, 32), 0xFFFFFFFFu);
}
