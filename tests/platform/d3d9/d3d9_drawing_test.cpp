// Drawing through the generated fixed-function pipeline: textured screen quads texel for
// texel, blending, alpha test, depth, culling, stage operations, transformed geometry,
// vertex and index buffers, and the program cache.
#define GL_GLEXT_PROTOTYPES 1
#include <GL/gl.h>
#include <GL/glext.h>

#include <cstring>
#include <vector>

#include "platform/d3dxmath/d3dx_math.h"
#include "tests/platform/d3d9_support.h"

using namespace d3d9test;
using vantor::testing::FramePixels;

namespace {

// Google Test builds a new fixture object for each test, so a state or light changed in one test
// is not carried on in the fixture to the next. Tests here state what differs from SetUp and
// otherwise lean on Direct3D's defaults, such as identity transforms, a modulating stage 0 and
// point filtering.
class D3d9DrawingTest : public D3d9DeviceTest {
protected:
    void SetUp() override {
        D3d9DeviceTest::SetUp();
        MakeDevice(64, 64);
        // Direct3D starts a device with lighting on and counter-clockwise culling, and with depth
        // testing on when it has an automatic depth buffer. All three are turned off so that a
        // plain quad lands whatever its winding or depth; a test about one of them turns it back
        // on.
        device->SetRenderState(D3DRS_LIGHTING, FALSE);
        device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
        device->SetRenderState(D3DRS_ZENABLE, FALSE);
        // Opaque black marks pixels nothing has drawn to, which many expectations below rely on.
        // Depth starts at the far value 1, so the first depth-tested quad passes.
        device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000, 1.f, 0);
    }

    // Two triangles covering [x, x + w) x [y, y + h) with Direct3D's pixel-centre rule.
    void Quad(float x, float y, float w, float h, D3DCOLOR color, float z = 0.5f, float u0 = 0, float v0 = 0,
              float u1 = 1, float v1 = 1) {
        // Direct3D 9 puts pixel centres at whole coordinates, so the edges must lie halfway
        // between them. Quad(10, 20, 4, 4) spans x from 9.5 to 13.5 and covers the centres 10, 11,
        // 12 and 13. Without the shift the edges would run through pixel centres and the texture
        // would be sampled half a texel off.
        x -= 0.5f, y -= 0.5f;
        // Strip order: top left, top right, bottom left, bottom right. The fourth component is the
        // reciprocal w; at 1 the texture coordinates are interpolated without perspective.
        ScreenVertex v[4] = {{x, y, z, 1, color, u0, v0},
                             {x + w, y, z, 1, color, u1, v0},
                             {x, y + h, z, 1, color, u0, v1},
                             {x + w, y + h, z, 1, color, u1, v1}};
        // The screen format stays set after the call, so a test that mixes Quad with its own
        // geometry has to set its format again. A failed assertion below leaves this helper but
        // not the calling test.
        device->SetFVF(kScreenFvf);
        ASSERT_EQ(device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, v, sizeof(ScreenVertex)), D3D_OK);
    }

    // The six 16-bit indices of a quad's two triangles (vertices 0-1-2 and 2-1-3).
    IDirect3DIndexBuffer9* QuadIndices() {
        IDirect3DIndexBuffer9* ib = nullptr;
        EXPECT_EQ(device->CreateIndexBuffer(6 * 2, 0, D3DFMT_INDEX16, D3DPOOL_MANAGED, &ib, nullptr), D3D_OK);
        void* data = nullptr;
        // The result may be null after a failed creation, which is why callers assert on it before
        // drawing. A failed lock still returns the buffer, unwritten, so the caller has something
        // to release.
        if (!ib || FAILED(ib->Lock(0, 0, &data, 0))) return ib;
        // Both triangles turn the same way, clockwise on screen when the vertices are in Quad's
        // strip order, so culling treats the two halves alike.
        const uint16_t indices[6] = {0, 1, 2, 2, 1, 3};
        std::memcpy(data, indices, sizeof indices);
        ib->Unlock();
        return ib;
    }

    // Makes a square texture with a single level, so minification has no smaller level to pick.
    // `texels` must hold size * size values, top row first, each already packed in the texture's
    // own format. The caller owns the returned reference.
    IDirect3DTexture9* MakeTexture(D3DFORMAT format, int size, const std::vector<uint32_t>& texels) {
        IDirect3DTexture9* texture = nullptr;
        EXPECT_EQ(device->CreateTexture(size, size, 1, 0, format, D3DPOOL_MANAGED, &texture, nullptr), D3D_OK);
        D3DLOCKED_RECT locked;
        EXPECT_EQ(texture->LockRect(0, &locked, nullptr, 0), D3D_OK);
        for (int y = 0; y < size; ++y)
            for (int x = 0; x < size; ++x) {
                // Rows are stepped by the pitch, in bytes, because a locked row may be longer than
                // its texels.
                auto* row = static_cast<uint8_t*>(locked.pBits) + y * locked.Pitch;
                uint32_t t = texels[y * size + x];
                // The two formats named here are written as 32-bit texels and whatever else is
                // passed as the low 16 bits. Another 32-bit format has to be added to this test,
                // or its texels would be cut in half and packed too closely.
                if (format == D3DFMT_A8R8G8B8 || format == D3DFMT_X8R8G8B8) reinterpret_cast<uint32_t*>(row)[x] = t;
                else reinterpret_cast<uint16_t*>(row)[x] = static_cast<uint16_t>(t);
            }
        texture->UnlockRect(0);
        return texture;
    }

    // A white-diffuse quad filling the view at depth 0.5, facing the viewer, lit by light 0
    // alone (no ambient) and drawn with its lit colour.
    void DrawLitQuad(const D3DLIGHT9& light) {
        struct LitVertex {
            float x, y, z, nx, ny, nz;
        };
        // The normals point to -z, towards the viewer, so a light travelling along +z meets them
        // head on. With identity transforms the corners at +-1 are the corners of the view.
        LitVertex v[4] = {
            {-1, 1, 0.5f, 0, 0, -1}, {1, 1, 0.5f, 0, 0, -1}, {-1, -1, 0.5f, 0, 0, -1}, {1, -1, 0.5f, 0, 0, -1}};
        device->SetRenderState(D3DRS_LIGHTING, TRUE);
        // With no ambient light, and the material's other colours zeroed below, a quad that light
        // 0 doesn't reach comes out black rather than dim.
        device->SetRenderState(D3DRS_AMBIENT, 0);
        D3DMATERIAL9 material{};
        material.Diffuse = {1.f, 1.f, 1.f, 1.f};
        device->SetMaterial(&material);
        // This sets the light's properties but does not switch it on. The caller decides that with
        // LightEnable, which lets the same helper show both the lit and the unlit result.
        device->SetLight(0, &light);
        // The vertices carry no colour, so the diffuse argument is the lighting result from the
        // material. Selecting it keeps any bound texture out of the picture.
        device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
        device->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_DIFFUSE);
        device->SetFVF(D3DFVF_XYZ | D3DFVF_NORMAL);
        ASSERT_EQ(device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, v, sizeof(LitVertex)), D3D_OK);
    }
};

}  // namespace

TEST_F(D3d9DrawingTest, TexturedScreenQuadMapsTexelsOneToOne) {
    // A4R4G4B4 texels, each distinct, drawn with linear filtering: exact only when every
    // pixel centre falls on a texel centre.
    std::vector<uint32_t> texels(16);
    // Alpha is full, red counts up, green counts down, and blue steps by 7 modulo 16, which also
    // takes 16 different values because 7 is odd. For i = 5 the texel is 0xF5A3: red 5, green 10,
    // blue 35 & 15 = 3.
    for (int i = 0; i < 16; ++i) texels[i] = 0xF000u | (i << 8) | ((15 - i) << 4) | ((i * 7) & 15);
    IDirect3DTexture9* texture = MakeTexture(D3DFMT_A4R4G4B4, 4, texels);
    device->SetTexture(0, texture);
    // Linear filtering makes the test strict: a sample even slightly off a texel centre would mix
    // neighbours and miss the exact value, where point filtering would hide the error.
    device->SetSamplerState(0, D3DSAMP_MINFILTER, D3DTEXF_LINEAR);
    device->SetSamplerState(0, D3DSAMP_MAGFILTER, D3DTEXF_LINEAR);
    device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_MODULATE);
    device->SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_DIFFUSE);
    Quad(10, 20, 4, 4, 0xFFFFFFFF);
    FramePixels frame = vantor::testing::ReadBackBuffer();
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x) {
            uint32_t t = texels[y * 4 + x];
            // A 4-bit value n widens to 8 bits as n * 0x11, so 0 stays 0 and 15 becomes 255. The
            // texel 0xF5A3 is expected as 0xFF55AA33.
            uint32_t expected = 0xFF000000u | ((t >> 8) & 15) * 0x110000u | ((t >> 4) & 15) * 0x1100u |
                                (t & 15) * 0x11u;
            EXPECT_EQ(frame.At(10 + x, 20 + y), expected) << x << "," << y;
        }
    // The pixels just left of, right of and below the quad must still be the clear colour, which
    // shows that its edges cover four columns and rows and no more.
    EXPECT_EQ(frame.At(9, 20), 0xFF000000u);
    EXPECT_EQ(frame.At(14, 20), 0xFF000000u);
    EXPECT_EQ(frame.At(10, 24), 0xFF000000u);
    texture->Release();
}

TEST_F(D3d9DrawingTest, TextureFormatsConvert) {
    // Each texel is given in its format's own bits. The 16-bit cases use channels that are either
    // empty or full, so the expected bytes are 0 or 255 however the widening rounds. The formats
    // with an unused X field have it clear here and must still read as opaque.
    struct Case {
        D3DFORMAT format;
        uint32_t texel;
        uint32_t expected;
    } cases[] = {
        {D3DFMT_A8R8G8B8, 0xFF123456, 0xFF123456}, {D3DFMT_X8R8G8B8, 0x00654321, 0xFF654321},
        {D3DFMT_R5G6B5, 0xF800, 0xFFFF0000},       {D3DFMT_R5G6B5, 0x07E0, 0xFF00FF00},
        {D3DFMT_X1R5G5B5, 0x001F, 0xFF0000FF},     {D3DFMT_A1R5G5B5, 0xFC00, 0xFFFF0000},
        {D3DFMT_A4R4G4B4, 0xF0F0, 0xFF00FF00},
    };
    for (const Case& c : cases) {
        IDirect3DTexture9* texture = MakeTexture(c.format, 1, {c.texel});
        device->SetTexture(0, texture);
        // One texel is stretched over 8 x 8 pixels and multiplied by white, the default stage 0
        // operation, so the pixel in the middle is the converted texel itself.
        Quad(0, 0, 8, 8, 0xFFFFFFFF);
        EXPECT_EQ(BackBufferAt(4, 4), c.expected) << c.format;
        // A bound texture is referenced by the device, so it is unbound first to let Release drop
        // the last reference before the next case.
        device->SetTexture(0, nullptr);
        texture->Release();
    }
}

TEST_F(D3d9DrawingTest, UnlockUploadsOnlyWhatChanged) {
    IDirect3DTexture9* texture = MakeTexture(D3DFMT_A8R8G8B8, 2, {0xFF0000FF, 0xFF0000FF, 0xFF0000FF, 0xFF0000FF});
    // The right and bottom of a RECT are exclusive, so this covers the single texel (1, 1).
    RECT one = {1, 1, 2, 2};
    D3DLOCKED_RECT locked;
    // For a partial lock pBits points at the rectangle's first texel, not at the texture's, so the
    // write below goes to (1, 1) without an offset.
    ASSERT_EQ(texture->LockRect(0, &locked, &one, 0), D3D_OK);
    *static_cast<uint32_t*>(locked.pBits) = 0xFFFF0000;
    texture->UnlockRect(0);
    device->SetTexture(0, texture);
    Quad(0, 0, 2, 2, 0xFFFFFFFF);
    // The texel outside the locked rectangle must keep its first upload. A texture that sent the
    // wrong region or position would disturb this pixel or miss the next one.
    EXPECT_EQ(BackBufferAt(0, 0), 0xFF0000FFu);
    EXPECT_EQ(BackBufferAt(1, 1), 0xFFFF0000u);
    texture->Release();
}

TEST_F(D3d9DrawingTest, AlphaBlendMixesWithTheTarget) {
    device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF0000FF, 1.f, 0);
    device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
    device->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_DIFFUSE);
    // Stage 0 would otherwise take its alpha from the texture argument. Selecting diffuse makes
    // the quad's own 0x80 the blend factor.
    device->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
    device->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_DIFFUSE);
    device->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
    device->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
    device->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
    Quad(0, 0, 16, 16, 0x80FF0000);
    // The source weight is 128/255, giving red 128 (0x80), and the target keeps 127/255 of its
    // blue, giving 127 (0x7F). The factors apply to alpha as well, so that byte is forced to 0xFF
    // and the colours alone are compared.
    EXPECT_TRUE(Near(BackBufferAt(8, 8) | 0xFF000000u, 0xFF80007F)) << std::hex << BackBufferAt(8, 8);
    // With blending off the factors set above no longer matter: the same half-transparent red
    // replaces the target unmixed.
    device->SetRenderState(D3DRS_ALPHABLENDENABLE, FALSE);
    Quad(20, 0, 4, 4, 0x80FF0000);
    EXPECT_EQ(BackBufferAt(21, 1), 0xFFFF0000u);
}

TEST_F(D3d9DrawingTest, StageOperations) {
    IDirect3DTexture9* texture = MakeTexture(D3DFMT_A8R8G8B8, 1, {0xFF406080});
    device->SetTexture(0, texture);
    // Worked per channel with the texel 40 60 80 (hex): adding 10 20 30 gives 50 80 B0,
    // subtracting it gives 30 40 50, and the complement, FF minus the channel, gives BF 9F 7F. The
    // order of the arguments matters for SUBTRACT, which is arg1 - arg2.
    struct Case {
        DWORD op;
        DWORD arg1, arg2;
        D3DCOLOR diffuse;
        uint32_t expected;
    } cases[] = {
        {D3DTOP_SELECTARG1, D3DTA_TEXTURE, D3DTA_DIFFUSE, 0xFF102030, 0xFF406080},
        {D3DTOP_SELECTARG2, D3DTA_TEXTURE, D3DTA_DIFFUSE, 0xFF102030, 0xFF102030},
        {D3DTOP_ADD, D3DTA_TEXTURE, D3DTA_DIFFUSE, 0xFF102030, 0xFF5080B0},
        {D3DTOP_MODULATE, D3DTA_TEXTURE, D3DTA_DIFFUSE, 0xFFFFFFFF, 0xFF406080},
        {D3DTOP_MODULATE, D3DTA_TEXTURE, D3DTA_DIFFUSE, 0xFF000000, 0xFF000000},
        {D3DTOP_SUBTRACT, D3DTA_TEXTURE, D3DTA_DIFFUSE, 0xFF102030, 0xFF304050},
        {D3DTOP_SELECTARG1, D3DTA_TEXTURE | D3DTA_COMPLEMENT, D3DTA_DIFFUSE, 0, 0xFFBF9F7F},
        {D3DTOP_SELECTARG1, D3DTA_TFACTOR, D3DTA_DIFFUSE, 0, 0xFF0A0B0C},
    };
    // The texture factor is a device-wide constant; it affects the case that names D3DTA_TFACTOR
    // and is ignored by the others.
    device->SetRenderState(D3DRS_TEXTUREFACTOR, 0xFF0A0B0C);
    for (const Case& c : cases) {
        // Operation and both arguments are set anew for each case, since stage states persist and
        // the previous case's would otherwise leak in.
        device->SetTextureStageState(0, D3DTSS_COLOROP, c.op);
        device->SetTextureStageState(0, D3DTSS_COLORARG1, c.arg1);
        device->SetTextureStageState(0, D3DTSS_COLORARG2, c.arg2);
        Quad(0, 0, 4, 4, c.diffuse);
        EXPECT_TRUE(Near(BackBufferAt(1, 1), c.expected)) << c.op << " " << std::hex << BackBufferAt(1, 1);
    }
    // Stage 1 modulates stage 0's result by the diffuse colour; disabling it ends the chain.
    device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
    device->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
    device->SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_MODULATE);
    // D3DTA_CURRENT is the result of the stage before, here the bare texel.
    device->SetTextureStageState(1, D3DTSS_COLORARG1, D3DTA_CURRENT);
    device->SetTextureStageState(1, D3DTSS_COLORARG2, D3DTA_DIFFUSE);
    // Black diffuse tells the two setups apart: with stage 1 active the texel times zero is black,
    // and with it disabled the texel comes through unchanged.
    Quad(0, 0, 4, 4, 0xFF000000);
    EXPECT_EQ(BackBufferAt(1, 1), 0xFF000000u);
    device->SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_DISABLE);
    Quad(0, 0, 4, 4, 0xFF000000);
    EXPECT_EQ(BackBufferAt(1, 1), 0xFF406080u);
    texture->Release();
}

TEST_F(D3d9DrawingTest, AlphaTestDiscards) {
    device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
    device->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_DIFFUSE);
    // The alpha test looks at the alpha that leaves the stages, so the quad's own alpha has to be
    // selected here for the reference to be compared with it.
    device->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
    device->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_DIFFUSE);
    device->SetRenderState(D3DRS_ALPHATESTENABLE, TRUE);
    device->SetRenderState(D3DRS_ALPHAFUNC, D3DCMP_GREATEREQUAL);
    // The reference is on the 0 to 255 scale. The two quads sit on either side of the limit: 0x7F
    // is one below and is discarded, while 0x80 is equal and passes GREATEREQUAL.
    device->SetRenderState(D3DRS_ALPHAREF, 0x80);
    Quad(0, 0, 4, 4, 0x7FFF0000);
    Quad(8, 0, 4, 4, 0x80FF0000);
    // A discarded fragment leaves the target as it was, hence the clear colour. The second quad
    // passes with alpha 0x80, so its alpha byte is masked before comparing.
    EXPECT_EQ(BackBufferAt(1, 1), 0xFF000000u);
    EXPECT_EQ(BackBufferAt(9, 1) | 0xFF000000u, 0xFFFF0000u);
}

TEST_F(D3d9DrawingTest, DepthTestAndWrite) {
    device->SetRenderState(D3DRS_ZENABLE, D3DZB_TRUE);
    device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
    device->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_DIFFUSE);
    // The green quad passes against the cleared depth of 1 and stores 0.2. The comparison is still
    // Direct3D's default, LESSEQUAL, so the next quad at 0.6 fails.
    Quad(0, 0, 8, 8, 0xFF00FF00, 0.2f);
    Quad(0, 0, 8, 8, 0xFFFF0000, 0.6f);  // behind: hidden
    EXPECT_EQ(BackBufferAt(4, 4), 0xFF00FF00u);
    // ALWAYS lets the farther quad through and, with depth writes still on, raises the stored
    // depth from 0.2 to 0.6. The last step depends on that value.
    device->SetRenderState(D3DRS_ZFUNC, D3DCMP_ALWAYS);
    Quad(0, 0, 8, 8, 0xFFFF0000, 0.6f);
    EXPECT_EQ(BackBufferAt(4, 4), 0xFFFF0000u);
    device->SetRenderState(D3DRS_ZFUNC, D3DCMP_LESSEQUAL);
    device->SetRenderState(D3DRS_ZWRITEENABLE, FALSE);
    Quad(0, 0, 8, 8, 0xFF0000FF, 0.1f);  // drawn, but leaves depth at 0.6
    // White at 0.4 passes against the stored 0.6. Had the blue quad written its 0.1, white would
    // fail and the pixel would stay blue.
    Quad(0, 0, 8, 8, 0xFFFFFFFF, 0.4f);
    EXPECT_EQ(BackBufferAt(4, 4), 0xFFFFFFFFu);
}

TEST_F(D3d9DrawingTest, CullingFollowsDirect3DWinding) {
    device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
    device->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_DIFFUSE);
    // Clockwise on screen (y down).
    ScreenVertex clockwise[3] = {
        {0, 0, 0.5f, 1, 0xFFFF0000, 0, 0}, {16, 0, 0.5f, 1, 0xFFFF0000, 0, 0}, {0, 16, 0.5f, 1, 0xFFFF0000, 0, 0}};
    // Swapping the last two corners reverses the winding but covers the same area, so pixel (2, 2)
    // lies inside both triangles.
    ScreenVertex counter[3] = {clockwise[0], clockwise[2], clockwise[1]};
    device->SetFVF(kScreenFvf);
    // The mode names the winding that is thrown away. The counter-clockwise triangle goes first,
    // while the pixel is still black, so that a wrongly kept one would show.
    device->SetRenderState(D3DRS_CULLMODE, D3DCULL_CCW);
    device->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 1, counter, sizeof(ScreenVertex));
    EXPECT_EQ(BackBufferAt(2, 2), 0xFF000000u);
    device->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 1, clockwise, sizeof(ScreenVertex));
    EXPECT_EQ(BackBufferAt(2, 2), 0xFFFF0000u);
    // The pixel is red from the last draw and has to be black again before a culled triangle can
    // be recognised by its absence.
    device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.f, 0);
    device->SetRenderState(D3DRS_CULLMODE, D3DCULL_CW);
    device->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 1, clockwise, sizeof(ScreenVertex));
    EXPECT_EQ(BackBufferAt(2, 2), 0xFF000000u);
}

TEST_F(D3d9DrawingTest, TransformedGeometryUsesWorldViewProjection) {
    // A square in the upper-left quarter of clip space (x < 0, y > 0).
    ColorVertex v[4] = {
        {-1, 1, 0.5f, 0xFF00FF00}, {0, 1, 0.5f, 0xFF00FF00}, {-1, 0, 0.5f, 0xFF00FF00}, {0, 0, 0.5f, 0xFF00FF00}};
    device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
    device->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_DIFFUSE);
    device->SetFVF(kColorFvf);
    ASSERT_EQ(device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, v, sizeof(ColorVertex)), D3D_OK);
    // On the 64-pixel view, clip x from -1 to 0 maps to columns 0 to 31, and y from 1 down to 0
    // maps to rows 0 to 31. The four pixels read below straddle the corner at 32, where the right
    // and bottom edges are exclusive.
    FramePixels frame = vantor::testing::ReadBackBuffer();
    EXPECT_EQ(frame.At(0, 0), 0xFF00FF00u);
    EXPECT_EQ(frame.At(31, 31), 0xFF00FF00u);
    EXPECT_EQ(frame.At(32, 31), 0xFF000000u);
    EXPECT_EQ(frame.At(31, 32), 0xFF000000u);

    // The world matrix moves it right by half the screen (translation in the fourth row).
    D3DMATRIX world{};
    world._11 = world._22 = world._33 = world._44 = 1.f;
    // Direct3D multiplies row vectors, so _41 is the x translation. Adding 1 turns clip x from
    // -1..0 into 0..1, which is columns 32 to 63. A matrix read the wrong way round would not move
    // the square by this.
    world._41 = 1.f;
    device->SetTransform(D3DTS_WORLD, &world);
    device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.f, 0);
    device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, v, sizeof(ColorVertex));
    EXPECT_EQ(BackBufferAt(31, 10), 0xFF000000u);
    EXPECT_EQ(BackBufferAt(32, 10), 0xFF00FF00u);
    EXPECT_EQ(BackBufferAt(63, 31), 0xFF00FF00u);
}

TEST_F(D3d9DrawingTest, DirectionalLightShadesByTheNormal) {
    D3DLIGHT9 light{};
    light.Type = D3DLIGHT_DIRECTIONAL;
    // The light meets the surface head on, so N.L is 1 and the diffuse colour arrives whole: 0.5 *
    // 255 rounds to 0x80, 0.25 * 255 to 0x40, and 1 is 0xFF.
    light.Diffuse = {0.5f, 0.25f, 1.f, 1.f};
    light.Direction = {0, 0, 1};
    // The light may be enabled before its properties are given; DrawLitQuad sets them before it
    // draws.
    device->LightEnable(0, TRUE);
    DrawLitQuad(light);
    EXPECT_TRUE(Near(BackBufferAt(32, 32), 0xFF8040FF)) << std::hex << BackBufferAt(32, 32);
    // DrawLitQuad sets the same light again below, and that must not switch it back on. With no
    // light and no ambient the quad is black, still opaque.
    device->LightEnable(0, FALSE);
    DrawLitQuad(light);
    EXPECT_EQ(BackBufferAt(32, 32), 0xFF000000u);
}

TEST_F(D3d9DrawingTest, DynamicVertexBufferWithDiscardAndNoOverwrite) {
    IDirect3DVertexBuffer9* buffer = nullptr;
    // Room for two quads of four vertices, filled and drawn in two steps.
    ASSERT_EQ(device->CreateVertexBuffer(8 * sizeof(ScreenVertex), D3DUSAGE_DYNAMIC | D3DUSAGE_WRITEONLY, 0,
                                         D3DPOOL_DEFAULT, &buffer, nullptr),
              D3D_OK);
    device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
    device->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_DIFFUSE);
    device->SetFVF(kScreenFvf);
    device->SetStreamSource(0, buffer, 0, sizeof(ScreenVertex));
    // Writes one 8-pixel quad in strip order. The callers have already shifted x by half a pixel,
    // so -0.5 covers columns 0 to 7 and 15.5 covers columns 16 to 23.
    auto fill = [](ScreenVertex* v, float x, D3DCOLOR color) {
        v[0] = {x, 0, 0.5f, 1, color, 0, 0};
        v[1] = {x + 8, 0, 0.5f, 1, color, 0, 0};
        v[2] = {x, 8, 0.5f, 1, color, 0, 0};
        v[3] = {x + 8, 8, 0.5f, 1, color, 0, 0};
    };
    void* data = nullptr;
    // DISCARD gives up the old contents, so the driver may hand out fresh memory instead of
    // waiting for earlier draws.
    ASSERT_EQ(buffer->Lock(0, 0, &data, D3DLOCK_DISCARD), D3D_OK);
    fill(static_cast<ScreenVertex*>(data), -0.5f, 0xFFFF0000);
    buffer->Unlock();
    ASSERT_EQ(device->DrawPrimitive(D3DPT_TRIANGLESTRIP, 0, 2), D3D_OK);
    // NOOVERWRITE promises that bytes already used by draws are left alone. That holds because the
    // lock starts at vertex 4, behind the quad just drawn. Data points at that place, so the fill
    // begins again at v[0].
    ASSERT_EQ(buffer->Lock(4 * sizeof(ScreenVertex), 4 * sizeof(ScreenVertex), &data, D3DLOCK_NOOVERWRITE), D3D_OK);
    fill(static_cast<ScreenVertex*>(data), 15.5f, 0xFF0000FF);
    buffer->Unlock();
    ASSERT_EQ(device->DrawPrimitive(D3DPT_TRIANGLESTRIP, 4, 2), D3D_OK);
    EXPECT_EQ(BackBufferAt(4, 4), 0xFFFF0000u);
    EXPECT_EQ(BackBufferAt(20, 4), 0xFF0000FFu);
    // Two strip triangles need four vertices, here 6 to 9, while the buffer ends at vertex 7.
    EXPECT_EQ(device->DrawPrimitive(D3DPT_TRIANGLESTRIP, 6, 2), D3DERR_INVALIDCALL);  // past the end
    // Nine vertices are asked of a buffer of eight; the lock must be refused rather than
    // shortened.
    EXPECT_EQ(buffer->Lock(0, 9 * sizeof(ScreenVertex), &data, 0), D3DERR_INVALIDCALL);
    buffer->Release();
}

TEST_F(D3d9DrawingTest, IndexedDrawingChecksItsIndices) {
    IDirect3DVertexBuffer9* vb = nullptr;
    IDirect3DIndexBuffer9* ib = nullptr;
    ASSERT_EQ(device->CreateVertexBuffer(4 * sizeof(ScreenVertex), 0, kScreenFvf, D3DPOOL_MANAGED, &vb, nullptr),
              D3D_OK);
    ASSERT_EQ(device->CreateIndexBuffer(6 * 2, 0, D3DFMT_INDEX16, D3DPOOL_MANAGED, &ib, nullptr), D3D_OK);
    void* data = nullptr;
    vb->Lock(0, 0, &data, 0);
    auto* v = static_cast<ScreenVertex*>(data);
    v[0] = {-0.5f, -0.5f, 0.5f, 1, 0xFF00FFFF, 0, 0};
    v[1] = {7.5f, -0.5f, 0.5f, 1, 0xFF00FFFF, 0, 0};
    v[2] = {-0.5f, 7.5f, 0.5f, 1, 0xFF00FFFF, 0, 0};
    v[3] = {7.5f, 7.5f, 0.5f, 1, 0xFF00FFFF, 0, 0};
    vb->Unlock();
    ib->Lock(0, 0, &data, 0);
    const uint16_t indices[6] = {0, 1, 2, 2, 1, 3};
    std::memcpy(data, indices, sizeof indices);
    ib->Unlock();
    device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
    device->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_DIFFUSE);
    device->SetFVF(kScreenFvf);
    device->SetStreamSource(0, vb, 0, sizeof(ScreenVertex));
    device->SetIndices(ib);
    ASSERT_EQ(device->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, 4, 0, 2), D3D_OK);
    // Pixel (7, 7) is the quad's bottom right corner and belongs to the second triangle, so it
    // also shows that indices 3 to 5 were used.
    EXPECT_EQ(BackBufferAt(7, 7), 0xFF00FFFFu);
    // A base vertex of 1 is added to each index, so the highest index, 3, becomes vertex 4 of a
    // buffer holding 0 to 3.
    EXPECT_EQ(device->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 1, 0, 4, 0, 2), D3DERR_INVALIDCALL);
    // Starting at index 3, two triangles need indices 3 to 8, but the buffer has six.
    EXPECT_EQ(device->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, 4, 3, 2), D3DERR_INVALIDCALL);
    vb->Release();
    ib->Release();
}

// Static buffers share a GL store: one drawn after another needs no new vertex binding, and
// each draws from its own place, also one placed where a released buffer was, one at an offset
// that is no whole vertex of the stride, and a dynamic buffer of its own.
TEST_F(D3d9DrawingTest, StaticBuffersShareAStoreAndDrawFromTheirOwnPlace) {
    device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
    device->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_DIFFUSE);
    device->SetFVF(kScreenFvf);
    IDirect3DIndexBuffer9* ib = QuadIndices();
    ASSERT_TRUE(ib);
    // A quad of four vertices after `lead` unused bytes.
    auto make = [&](float x, D3DCOLOR color, DWORD usage, DWORD fvf, UINT lead) {
        IDirect3DVertexBuffer9* vb = nullptr;
        EXPECT_EQ(
            device->CreateVertexBuffer(lead + 4 * sizeof(ScreenVertex), usage, fvf, D3DPOOL_MANAGED, &vb, nullptr),
            D3D_OK);
        void* bytes = nullptr;
        EXPECT_EQ(vb->Lock(0, 0, &bytes, 0), D3D_OK);
        // The vertices begin `lead` bytes into the buffer; draw passes the same number as the
        // stream offset, so the two must agree for a given buffer.
        auto* v = reinterpret_cast<ScreenVertex*>(static_cast<BYTE*>(bytes) + lead);
        v[0] = {x - 0.5f, -0.5f, 0.5f, 1, color, 0, 0};
        v[1] = {x + 7.5f, -0.5f, 0.5f, 1, color, 0, 0};
        v[2] = {x - 0.5f, 7.5f, 0.5f, 1, color, 0, 0};
        v[3] = {x + 7.5f, 7.5f, 0.5f, 1, color, 0, 0};
        vb->Unlock();
        return vb;
    };
    // Takes either path to the same quad: six indices as a triangle list, or the four vertices
    // directly as a strip. Both have to find the buffer's own place within the shared store.
    auto draw = [&](IDirect3DVertexBuffer9* vb, UINT lead, bool indexed) {
        device->SetStreamSource(0, vb, lead, sizeof(ScreenVertex));
        device->SetIndices(ib);
        if (indexed) EXPECT_EQ(device->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, 4, 0, 2), D3D_OK);
        else EXPECT_EQ(device->DrawPrimitive(D3DPT_TRIANGLESTRIP, 0, 2), D3D_OK);
    };
    // Asks GL which buffer object attribute 0 reads from, as the last draw left it. Equal names
    // for two Direct3D buffers mean they live in one GL buffer.
    auto boundBuffer = [] {
        GLint name = 0;
        glGetVertexAttribiv(0, GL_VERTEX_ATTRIB_ARRAY_BUFFER_BINDING, &name);
        return name;
    };
    IDirect3DVertexBuffer9* red = make(0, 0xFFFF0000, 0, kScreenFvf, 0);
    IDirect3DVertexBuffer9* green = make(8, 0xFF00FF00, 0, kScreenFvf, 0);
    draw(red, 0, true);
    const GLint first = boundBuffer();
    draw(green, 0, false);
    EXPECT_EQ(boundBuffer(), first);
    // Red is released after its draw, which frees its place for the blue buffer made next. Its
    // pixels are checked at the end and must not change with the new contents.
    red->Release();
    IDirect3DVertexBuffer9* blue = make(16, 0xFF0000FF, 0, kScreenFvf, 0);
    // Without a vertex format a place need not be a whole number of vertices: after a spacer
    // of 12 bytes, this one's is not.
    IDirect3DVertexBuffer9* spacer = nullptr;
    ASSERT_EQ(device->CreateVertexBuffer(12, 0, 0, D3DPOOL_MANAGED, &spacer, nullptr), D3D_OK);
    void* data = nullptr;
    ASSERT_EQ(spacer->Lock(0, 0, &data, 0), D3D_OK);
    spacer->Unlock();
    IDirect3DVertexBuffer9* odd = make(24, 0xFFFFFF00, 0, 0, 12);
    IDirect3DVertexBuffer9* dynamic = make(32, 0xFF00FFFF, D3DUSAGE_DYNAMIC, kScreenFvf, 0);
    draw(blue, 0, true);
    draw(odd, 12, true);
    draw(dynamic, 0, false);
    // The five quads stand side by side, 8 columns each, and are sampled near their middles. A
    // draw that read another buffer's place would put the wrong colour in a column or leave it
    // black.
    EXPECT_EQ(BackBufferAt(4, 4), 0xFFFF0000u);
    EXPECT_EQ(BackBufferAt(12, 4), 0xFF00FF00u);
    EXPECT_EQ(BackBufferAt(20, 4), 0xFF0000FFu);
    EXPECT_EQ(BackBufferAt(28, 4), 0xFFFFFF00u);
    EXPECT_EQ(BackBufferAt(36, 4), 0xFF00FFFFu);
    for (IDirect3DVertexBuffer9* vb : {green, blue, spacer, odd, dynamic}) vb->Release();
    ib->Release();
}

TEST_F(D3d9DrawingTest, WaitingIndexedDrawsKeepWhatTheirCallSaw) {
    // Quads a quarter of the view wide in transformed space, each placed by the world matrix;
    // the draws between state changes wait and go to GL together.
    device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
    device->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_DIFFUSE);
    device->SetFVF(kColorFvf);
    IDirect3DIndexBuffer9* ib = QuadIndices();
    ASSERT_TRUE(ib);
    // Gives a buffer one quad of a single colour in the top left: clip x from -1 to -0.5 is 16
    // columns, and y from 1 to 0 is 32 rows. It is used both for the first contents and for
    // rewriting a buffer already drawn from.
    auto fill = [](IDirect3DVertexBuffer9* vb, D3DCOLOR color) {
        void* bytes = nullptr;
        ASSERT_EQ(vb->Lock(0, 0, &bytes, 0), D3D_OK);
        auto* v = static_cast<ColorVertex*>(bytes);
        v[0] = {-1, 1, 0.5f, color}, v[1] = {-0.5f, 1, 0.5f, color};
        v[2] = {-1, 0, 0.5f, color}, v[3] = {-0.5f, 0, 0.5f, color};
        vb->Unlock();
    };
    auto make = [&](D3DCOLOR color, DWORD usage = 0) {
        IDirect3DVertexBuffer9* vb = nullptr;
        // Direct3D does not allow dynamic buffers in the managed pool, so a buffer with usage
        // flags goes to the default one.
        EXPECT_EQ(device->CreateVertexBuffer(4 * sizeof(ColorVertex), usage, kColorFvf,
                                             usage ? D3DPOOL_DEFAULT : D3DPOOL_MANAGED, &vb, nullptr),
                  D3D_OK);
        if (vb) fill(vb, color);
        return vb;
    };
    // An x of 0.5 moves the quad one 16-column cell to the right and a y of -1 moves it to the
    // lower half, so the view is a grid of four by two cells. World, stream and indices are the
    // states that may change while draws wait.
    auto draw = [&](IDirect3DVertexBuffer9* vb, float x, float y) {
        D3DXMATRIX world;
        D3DXMatrixTranslation(&world, x, y, 0);
        device->SetTransform(D3DTS_WORLD, &world);
        device->SetStreamSource(0, vb, 0, sizeof(ColorVertex));
        device->SetIndices(ib);
        EXPECT_EQ(device->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, 4, 0, 2), D3D_OK);
    };
    IDirect3DVertexBuffer9* red = make(0xFFFF0000);
    IDirect3DVertexBuffer9* green = make(0xFF00FF00);
    IDirect3DVertexBuffer9* yellow = make(0xFFFFFF00);
    draw(red, 0, 0);
    draw(green, 0.5f, 0);
    draw(yellow, 1.0f, 0);
    // Three draws leave a count of 2, just as two leave 1 in the texture test further down: the
    // first draw of a run is not in the count.
    EXPECT_EQ(vantor::testing::WaitingDrawCount(), 2);
    // Writing a buffer a waiting draw reads draws it first, with the bytes it was given.
    fill(green, 0xFF0000FF);
    // The rewrite has emptied the queue. The second cell must stay green although the buffer now
    // holds blue, which the draw below puts in the fourth cell.
    EXPECT_EQ(vantor::testing::WaitingDrawCount(), 0);
    draw(green, 1.5f, 0);
    // A buffer of its own GL name released while a draw of it waits (the stream moved on).
    IDirect3DVertexBuffer9* dynamic = make(0xFFFFFF00, D3DUSAGE_DYNAMIC | D3DUSAGE_WRITEONLY);
    // The buffer is drawn twice so that at least one of its draws is still waiting when it is
    // released.
    draw(dynamic, 0, -1);
    draw(dynamic, 0.5f, -1);
    // Moves the stream to another buffer, so that the device's binding no longer keeps the dynamic
    // one referenced and the release below is its last.
    device->SetStreamSource(0, red, 0, sizeof(ColorVertex));
    dynamic->Release();
    draw(yellow, 1.0f, -1);
    // A state other than the world, streams and indices draws what waits first.
    draw(red, 1.5f, -1);
    // The red quad just drawn was issued while the stage still selected diffuse, so it must come
    // out red and not in the grey factor colour set next.
    device->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TFACTOR);
    device->SetRenderState(D3DRS_TEXTUREFACTOR, 0xFF808080);
    // Drawn over the first lower cell, which the dynamic buffer had made yellow. Depth testing is
    // off, so the later draw wins and the cell is expected grey.
    draw(red, 0, -1);
    const FramePixels frame = vantor::testing::ReadBackBuffer();
    const uint32_t expected[2][4] = {{0xFFFF0000u, 0xFF00FF00u, 0xFFFFFF00u, 0xFF0000FFu},
                                     {0xFF808080u, 0xFFFFFF00u, 0xFFFFFF00u, 0xFFFF0000u}};
    // Samples a point inside each cell: columns 8, 24, 40 and 56, in rows 8 and 40.
    for (int row = 0; row < 2; ++row)
        for (int column = 0; column < 4; ++column)
            EXPECT_EQ(frame.At(8 + 16 * column, 8 + 16 * 2 * row), expected[row][column]) << row << ", " << column;
    for (IDirect3DVertexBuffer9* vb : {red, green, yellow}) vb->Release();
    ib->Release();
}

TEST_F(D3d9DrawingTest, DrawsTurnedAlikeArePlacedAndLitEachByItsOwnWorld) {
    // Lit quads (a quarter of the view high, facing the viewer before their turn) drawn one
    // after another from buffers, turned about y by 60 degrees or not at all, each at its own
    // place: a quad turned by 60 degrees is half as wide and lit by cos 60 = 0.5 of the light.
    struct LitVertex {
        float x, y, z, nx, ny, nz;
    };
    IDirect3DVertexBuffer9* vb = nullptr;
    ASSERT_EQ(
        device->CreateVertexBuffer(4 * sizeof(LitVertex), 0, D3DFVF_XYZ | D3DFVF_NORMAL, D3DPOOL_MANAGED, &vb, nullptr),
        D3D_OK);
    void* bytes = nullptr;
    ASSERT_EQ(vb->Lock(0, 0, &bytes, 0), D3D_OK);
    // The corners are centred on the origin so that a turn about y keeps the quad's middle in
    // place. It is 0.5 wide, which is 16 columns.
    const LitVertex corners[4] = {{-0.25f, 0.25f, 0, 0, 0, -1},
                                  {0.25f, 0.25f, 0, 0, 0, -1},
                                  {-0.25f, -0.25f, 0, 0, 0, -1},
                                  {0.25f, -0.25f, 0, 0, 0, -1}};
    std::memcpy(bytes, corners, sizeof corners);
    vb->Unlock();
    IDirect3DIndexBuffer9* ib = QuadIndices();
    ASSERT_TRUE(ib);
    D3DLIGHT9 light{};
    light.Type = D3DLIGHT_DIRECTIONAL;
    light.Diffuse = {1, 1, 1, 1};
    light.Direction = {0, 0, 1};
    device->SetLight(0, &light);
    device->LightEnable(0, TRUE);
    device->SetRenderState(D3DRS_LIGHTING, TRUE);
    device->SetRenderState(D3DRS_AMBIENT, 0);
    D3DMATERIAL9 material{};
    material.Diffuse = {1, 1, 1, 1};
    device->SetMaterial(&material);
    device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
    device->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_DIFFUSE);
    device->SetFVF(D3DFVF_XYZ | D3DFVF_NORMAL);
    device->SetStreamSource(0, vb, 0, sizeof(LitVertex));
    device->SetIndices(ib);
    struct Placed {
        float degrees, x, y;
    };
    // Clip space is the view's (identity view and projection): x = -0.5 is column 16.
    const Placed quads[] = {{60, -0.5f, 0.5f}, {60, 0.5f, -0.5f}, {0, 0.5f, 0.5f}, {60, -0.5f, -0.5f}, {60, 0, 0}};
    // The unturned quad stands third, between turned ones, so a run of draws with the same
    // rotation is broken and then taken up again. Each still needs its own place and its own
    // shade.
    for (const Placed& q : quads) {
        D3DXMATRIX turn, place, world;
        D3DXMatrixRotationY(&turn, q.degrees * 0.017453292f);
        // The depth of 0.5 leaves room for the turn: an edge swings by 0.25 * sin 60, about 0.22,
        // so the quad stays between 0.28 and 0.72 and is not clipped.
        D3DXMatrixTranslation(&place, q.x, q.y, 0.5f);
        // With row vectors the left factor applies first, so the quad turns about its own centre
        // and is then moved. The other order would swing the offset around the y axis as well.
        world = turn * place;
        device->SetTransform(D3DTS_WORLD, &world);
        ASSERT_EQ(device->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, 4, 0, 2), D3D_OK);
    }
    const FramePixels frame = vantor::testing::ReadBackBuffer();
    for (const Placed& q : quads) {
        // Maps the quad's centre from clip space to pixels, with y turned downwards: (-0.5, 0.5)
        // becomes column 16, row 16.
        const int column = int((q.x + 1) * 32), row = int((1 - q.y) * 32);
        const uint32_t lit = q.degrees == 0 ? 0xFFFFFFFFu : 0xFF808080u;
        EXPECT_TRUE(Near(frame.At(column, row), lit, 2))
            << q.x << ", " << q.y << ": " << std::hex << frame.At(column, row);
        // Half a quad's width (8 columns) out: drawn only when not turned (4 columns wide).
        const uint32_t beside = frame.At(column + 6, row);
        // Six columns from the centre is inside an unturned quad, which reaches 8, and outside a
        // turned one, which reaches 4. This catches a quad drawn with a neighbour's rotation even
        // if its centre is right.
        EXPECT_EQ(beside != 0xFF000000u, q.degrees == 0) << q.x << ", " << q.y << ": " << std::hex << beside;
    }
    // Halfway between the two left-hand quads, whose rows end before 24 and begin at 40, nothing
    // may have been drawn.
    EXPECT_EQ(frame.At(16, 32), 0xFF000000u);
    vb->Release();
    ib->Release();
}

TEST_F(D3d9DrawingTest, MakingATextureDrawsWhatWaitsWithTheBindingsItSaw) {
    struct TexturedVertex {
        float x, y, z, u, v;
    };
    // The quad covers the upper left quarter; the two world matrices below put it there and in the
    // upper right quarter.
    const TexturedVertex quad[4] = {{-1, 1, 0.5f, 0, 0}, {0, 1, 0.5f, 1, 0}, {-1, 0, 0.5f, 0, 1}, {0, 0, 0.5f, 1, 1}};
    const DWORD fvf = D3DFVF_XYZ | D3DFVF_TEX1;
    IDirect3DVertexBuffer9* vb = nullptr;
    ASSERT_EQ(device->CreateVertexBuffer(sizeof quad, 0, fvf, D3DPOOL_MANAGED, &vb, nullptr), D3D_OK);
    void* data = nullptr;
    ASSERT_EQ(vb->Lock(0, 0, &data, 0), D3D_OK);
    std::memcpy(data, quad, sizeof quad);
    vb->Unlock();
    IDirect3DIndexBuffer9* ib = QuadIndices();
    ASSERT_TRUE(ib);
    IDirect3DTexture9* red = MakeTexture(D3DFMT_A8R8G8B8, 2, std::vector<uint32_t>(4, 0xFFFF0000u));
    device->SetTexture(0, red);
    device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
    device->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
    device->SetFVF(fvf);
    device->SetStreamSource(0, vb, 0, sizeof(TexturedVertex));
    device->SetIndices(ib);
    for (float x : {0.0f, 1.0f}) {
        D3DXMATRIX world;
        D3DXMatrixTranslation(&world, x, 0, 0);
        device->SetTransform(D3DTS_WORLD, &world);
        ASSERT_EQ(device->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, 4, 0, 2), D3D_OK);
    }
    ASSERT_EQ(vantor::testing::WaitingDrawCount(), 1);
    // A new texture's storage is made through the bindings the waiting draw samples.
    IDirect3DTexture9* other = nullptr;
    // Creating the texture must first send the waiting draw, while the red texture is still what
    // it samples. Otherwise the right-hand quad could be drawn from the new texture, which has not
    // been filled.
    ASSERT_EQ(device->CreateTexture(2, 2, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &other, nullptr), D3D_OK);
    EXPECT_EQ(vantor::testing::WaitingDrawCount(), 0);
    // One pixel in each quad: the left one from the first draw, the right one from the draw that
    // was waiting.
    EXPECT_EQ(BackBufferAt(16, 16), 0xFFFF0000u);
    EXPECT_EQ(BackBufferAt(48, 16), 0xFFFF0000u);
    // Drops the device's reference to the red texture before the objects are released. The list is
    // typed as IUnknown because its four interfaces share no closer type.
    device->SetTexture(0, nullptr);
    for (IUnknown* object : std::initializer_list<IUnknown*>{other, red, vb, ib}) object->Release();
}

TEST_F(D3d9DrawingTest, ProgramsAreGeneratedOncePerState) {
    device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
    device->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_DIFFUSE);
    vantor::testing::ResetDrawCallCount();
    Quad(0, 0, 4, 4, 0xFFFFFFFF);
    // The count is taken as a baseline, since what matters is how it grows and not its exact
    // start.
    int programs = vantor::testing::CachedProgramCount();
    EXPECT_GE(programs, 1);
    // Colour and position are vertex data, not pipeline state, so this quad must reuse the
    // program.
    Quad(4, 0, 4, 4, 0xFF00FF00);
    EXPECT_EQ(vantor::testing::CachedProgramCount(), programs);
    // Choosing the other argument changes what the generated program computes, so one more is
    // expected in the cache, and the earlier one stays.
    device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG2);
    Quad(8, 0, 4, 4, 0xFFFFFFFF);
    EXPECT_EQ(vantor::testing::CachedProgramCount(), programs + 1);
    EXPECT_EQ(vantor::testing::DrawCallCount(), 3);
}

TEST_F(D3d9DrawingTest, DrawingBeforeAndAfterAPresentKeepsState) {
    // The window is set up before the device that is to present to it, so the fixture's device is
    // released and a new one made. The states from SetUp went with the old device and the needed
    // ones are set again.
    UseWindow(64, 64);
    device->Release();
    device = nullptr;
    MakeDevice(64, 64);
    device->SetRenderState(D3DRS_LIGHTING, FALSE);
    device->SetRenderState(D3DRS_ZENABLE, FALSE);
    device->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
    // A source factor of zero and a target factor of one keep the target exactly as it is. The
    // white quads are therefore invisible for as long as these states hold.
    device->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_ZERO);
    device->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_ONE);  // draws nothing visible
    device->SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_DIFFUSE);
    device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.f, 0);
    Quad(0, 0, 8, 8, 0xFFFFFFFF);
    device->Present(nullptr, nullptr, nullptr, nullptr);
    // If presenting had disturbed the blend state, this quad would turn the pixel white.
    Quad(0, 0, 8, 8, 0xFFFFFFFF);
    EXPECT_EQ(BackBufferAt(4, 4), 0xFF000000u);
}

TEST_F(D3d9DrawingTest, SamplerAddressModes) {
    // Both rows are alike, red then blue, so the result depends on u alone.
    IDirect3DTexture9* texture = MakeTexture(D3DFMT_X8R8G8B8, 2, {0xFFFF0000, 0xFF0000FF, 0xFFFF0000, 0xFF0000FF});
    device->SetTexture(0, texture);
    device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
    struct Case {
        DWORD mode;
        uint32_t expected[4];
    } cases[] = {
        {D3DTADDRESS_WRAP, {0xFFFF0000, 0xFF0000FF, 0xFFFF0000, 0xFF0000FF}},
        {D3DTADDRESS_CLAMP, {0xFFFF0000, 0xFF0000FF, 0xFF0000FF, 0xFF0000FF}},
        {D3DTADDRESS_MIRROR, {0xFFFF0000, 0xFF0000FF, 0xFF0000FF, 0xFFFF0000}},
    };
    for (const Case& c : cases) {
        device->SetSamplerState(0, D3DSAMP_ADDRESSU, c.mode);
        // With u running from 0 to 2 over four pixels, the centres sample u = 0.25, 0.75, 1.25 and
        // 1.75. Past 1, wrapping repeats red and blue, clamping stays on blue, and mirroring runs
        // back: 1.25 reads as 0.75 (blue) and 1.75 as 0.25 (red).
        Quad(0, 0, 4, 2, 0xFFFFFFFF, 0.5f, 0, 0, 2, 1);
        for (int x = 0; x < 4; ++x) EXPECT_EQ(BackBufferAt(x, 0), c.expected[x]) << c.mode << " at " << x;
    }
    texture->Release();
}

TEST_F(D3d9DrawingTest, SixteenBitBackBufferLocksAsItsFormat) {
    // The fixture's device is replaced because the back buffer's format is fixed when the device
    // is created.
    device->Release();
    device = nullptr;
    D3DPRESENT_PARAMETERS p = Parameters(8, 8);
    p.BackBufferFormat = D3DFMT_R5G6B5;
    ASSERT_EQ(d3d->CreateDevice(0, D3DDEVTYPE_HAL, nullptr, D3DCREATE_HARDWARE_VERTEXPROCESSING, &p, &device), D3D_OK);
    device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFFFF0000, 1.f, 0);
    IDirect3DSurface9* back = nullptr;
    device->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &back);
    D3DSURFACE_DESC desc;
    back->GetDesc(&desc);
    EXPECT_EQ(desc.Format, D3DFMT_R5G6B5);
    D3DLOCKED_RECT locked;
    ASSERT_EQ(back->LockRect(&locked, nullptr, D3DLOCK_READONLY), D3D_OK);
    // Eight pixels of two bytes make a row of 16 bytes. Red fills the top five bits, so the first
    // pixel is 0xF800: the lock must give the declared format, not 32-bit pixels.
    EXPECT_EQ(locked.Pitch, 16);
    EXPECT_EQ(static_cast<uint16_t*>(locked.pBits)[0], 0xF800);
    back->UnlockRect();
    back->Release();
}

TEST_F(D3d9DrawingTest, LinearVertexFogMixesInTheFogColour) {
    ColorVertex v[4] = {
        {-1, 1, 0.5f, 0xFF00FF00}, {1, 1, 0.5f, 0xFF00FF00}, {-1, -1, 0.5f, 0xFF00FF00}, {1, -1, 0.5f, 0xFF00FF00}};
    device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
    device->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_DIFFUSE);
    device->SetRenderState(D3DRS_FOGENABLE, TRUE);
    device->SetRenderState(D3DRS_FOGVERTEXMODE, D3DFOG_LINEAR);
    device->SetRenderState(D3DRS_FOGCOLOR, 0xFFFF0000);
    float start = 0.f, end = 1.f;
    DWORD startBits, endBits;
    // Render states are DWORDs, so the fog distances are passed as the bit patterns of floats. A
    // plain conversion would turn 1.0 into the integer 1, which read as a float is almost zero.
    std::memcpy(&startBits, &start, 4);
    std::memcpy(&endBits, &end, 4);
    device->SetRenderState(D3DRS_FOGSTART, startBits);
    device->SetRenderState(D3DRS_FOGEND, endBits);
    device->SetFVF(kColorFvf);
    ASSERT_EQ(device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, v, sizeof(ColorVertex)), D3D_OK);
    // At depth 0.5 the fog factor is (end - depth) / (end - start) = 0.5, so half the green
    // remains and half the red fog is added. The tolerance of 2 covers rounding on either side of
    // 127.5.
    EXPECT_TRUE(Near(BackBufferAt(32, 32), 0xFF808000, 2)) << std::hex << BackBufferAt(32, 32);
}

TEST_F(D3d9DrawingTest, PointLightAttenuatesWithRange) {
    D3DLIGHT9 light{};
    light.Type = D3DLIGHT_POINT;
    light.Diffuse = {1.f, 1.f, 1.f, 1.f};
    light.Position = {0, 0, 0};
    light.Range = 10.f;
    // The other two attenuation terms stay zero from the initialisation, so the strength is 1/2 at
    // whatever distance, as long as it is within the range.
    light.Attenuation0 = 2.f;  // half strength everywhere in range
    device->LightEnable(0, TRUE);
    DrawLitQuad(light);
    // Lit per vertex: each corner at (+-1, +-1, 0.5) sees the light at N.L = 1/3, halved.
    EXPECT_TRUE(Near(BackBufferAt(32, 32), 0xFF2A2A2A, 2)) << std::hex << BackBufferAt(32, 32);
    // The nearest point of the quad is 0.5 from the light, twice the new range, so no vertex
    // receives light.
    light.Range = 0.25f;  // the quad lies beyond it
    DrawLitQuad(light);
    EXPECT_EQ(BackBufferAt(32, 32), 0xFF000000u);
}

TEST_F(D3d9DrawingTest, RenderTargetTextureIsDrawnThenSampled) {
    IDirect3DTexture9* target = nullptr;
    ASSERT_EQ(device->CreateTexture(4, 4, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, &target, nullptr),
              D3D_OK);
    IDirect3DSurface9* level = nullptr;
    ASSERT_EQ(target->GetSurfaceLevel(0, &level), D3D_OK);
    IDirect3DSurface9* back = nullptr;
    // GetRenderTarget hands out a reference, which is kept to restore the back buffer later and
    // released at the end.
    device->GetRenderTarget(0, &back);
    ASSERT_EQ(device->SetRenderTarget(0, level), D3D_OK);
    device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF00FF00, 1.f, 0);
    // The far edges are exclusive: this is the 2 x 2 block at the top left. Colouring one corner
    // makes a target that is stored or sampled upside down visible.
    D3DRECT corner = {0, 0, 2, 2};
    device->Clear(1, &corner, D3DCLEAR_TARGET, 0xFFFF00FF, 1.f, 0);
    // The texture must stop being the render target before it is sampled. Setting the target also
    // resets the viewport to the whole of the back buffer, which Quad's screen coordinates need.
    device->SetRenderTarget(0, back);
    device->SetTexture(0, target);
    device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
    Quad(0, 0, 4, 4, 0xFFFFFFFF);
    // Drawn at one texel per pixel, the magenta block must appear at the top left again and green
    // at the opposite corner.
    EXPECT_EQ(BackBufferAt(0, 0), 0xFFFF00FFu);
    EXPECT_EQ(BackBufferAt(1, 1), 0xFFFF00FFu);
    EXPECT_EQ(BackBufferAt(3, 3), 0xFF00FF00u);
    D3DLOCKED_RECT locked;
    EXPECT_EQ(target->LockRect(0, &locked, nullptr, 0), D3DERR_INVALIDCALL);  // default-pool target
    device->SetTexture(0, nullptr);
    level->Release();
    back->Release();
    target->Release();
}
