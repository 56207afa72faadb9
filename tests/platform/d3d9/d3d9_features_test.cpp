// The device's texture kinds and drawing features, pixel for pixel: cube maps (faces, face
// render targets, reflection and normal coordinates), volumes, DXT blocks, surface and texture
// updates, containers, clip planes, point sprites, declarations with two streams, vertex
// blending, MIRRORONCE, StretchRect, ColorFill, mip generation, merged UP draws, and the
// recording and compile-count hooks.
#define GL_GLEXT_PROTOTYPES 1
#include <GL/gl.h>
#include <GL/glext.h>

#include <cstring>
#include <vector>

#include "tests/platform/d3d9_support.h"

using namespace d3d9test;

namespace {

// Float-valued render states travel through SetRenderState as a DWORD holding the float's bit
// pattern, so a numeric cast would pass the wrong value: 8.f has to arrive as 0x41000000, not as
// 8. The memcpy reads the bits without breaking the aliasing rules.
DWORD Bits(float value) {
    DWORD bits;
    std::memcpy(&bits, &value, 4);
    return bits;
}

// Direct3D multiplies row vectors from the left, so the offset sits in the fourth row (_41 to
// _43). The recording test relies on this layout when it expects "1 2 3 1" as the last four
// values.
D3DMATRIX Translation(float x, float y, float z) {
    D3DMATRIX m{};
    m._11 = m._22 = m._33 = m._44 = 1.f;
    m._41 = x, m._42 = y, m._43 = z;
    return m;
}

// w = z, depth (z - 1) / z: a point at z = 2 is in view at depth 0.5.
D3DMATRIX Perspective() {
    // With row vectors, z' = z * _33 + _43 = z - 1 and w = z * _34 = z. _44 has to stay 0 from the
    // zero initialisation, or w would no longer equal the eye distance.
    D3DMATRIX m{};
    m._11 = m._22 = m._33 = m._34 = 1.f;
    m._43 = -1.f;
    return m;
}

// Indexed by D3DCUBEMAP_FACES value, so entry 0 is +X and entry 5 is -Z. The six colours are all
// different, so a sample that lands on the wrong face can't pass by chance.
const uint32_t kFaceColors[6] = {0xFFFF0000, 0xFF00FF00, 0xFF0000FF, 0xFFFFFF00, 0xFFFFFFFF, 0xFF00FFFF};

class D3d9FeaturesTest : public D3d9DeviceTest {
protected:
    // Lighting is on and culling is CCW by default. Most quads here carry no normal, and the tests
    // compare exact colours, so both are turned off; tests that depend on them turn them on again.
    // With depth testing off, quads that all sit at depth 0.5 can overdraw each other within a
    // test.
    void SetUp() override {
        D3d9DeviceTest::SetUp();
        MakeDevice(64, 64);
        device->SetRenderState(D3DRS_LIGHTING, FALSE);
        device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
        device->SetRenderState(D3DRS_ZENABLE, FALSE);
        Clear();
    }

    // Clears colour alone, to opaque black. Pixels that a draw misses therefore read back as
    // 0xFF000000, the value the tests expect wherever nothing may appear.
    void Clear() { device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.f, 0); }

    // SELECTARG1 passes the texel through without multiplying in the vertex colour, so a pixel can
    // be compared directly with the texture's contents. The texture stays bound afterwards; tests
    // unbind it before their final Release so that stage 0 no longer refers to it.
    void SampleTexture(IDirect3DBaseTexture9* texture) {
        device->SetTexture(0, texture);
        device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
        device->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
        device->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
        device->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_TEXTURE);
    }

    // A screen quad over [x, x + w) x [y, y + h) whose every vertex has the 3-component
    // texture coordinate (s, t, r).
    void CoordQuad(float x, float y, float w, float h, float s, float t, float r) {
        struct Vertex {
            float x, y, z, rhw, s, t, r;
        };
        // Direct3D 9 puts pixel centres at whole coordinates. Moving the quad by half a pixel lays
        // its edges between pixels: x = 8 with w = 8 spans 7.5 to 15.5 and covers exactly pixels 8
        // to 15.
        x -= 0.5f, y -= 0.5f;
        Vertex v[4] = {{x, y, 0.5f, 1, s, t, r},
                       {x + w, y, 0.5f, 1, s, t, r},
                       {x, y + h, 0.5f, 1, s, t, r},
                       {x + w, y + h, 0.5f, 1, s, t, r}};
        // Texture coordinates have two components unless the FVF says otherwise. TEXCOORDSIZE3(0)
        // makes set 0 three floats, which matches the 28-byte Vertex; without it the vertex size
        // implied by the format would disagree with the stride.
        device->SetFVF(D3DFVF_XYZRHW | D3DFVF_TEX1 | D3DFVF_TEXCOORDSIZE3(0));
        ASSERT_EQ(device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, v, sizeof(Vertex)), D3D_OK);
    }

    void ScreenQuad(float x, float y, float w, float h, float u0 = 0, float v0 = 0, float u1 = 1, float v1 = 1,
                    D3DCOLOR color = 0xFFFFFFFF) {
        // The same half-pixel shift as in CoordQuad. It also fixes where texture coordinates fall:
        // pixel i of the quad samples u0 + (u1 - u0) * (i + 0.5) / w, which is the formula behind
        // the expected texels in the mirror and wrap tests.
        x -= 0.5f, y -= 0.5f;
        ScreenVertex v[4] = {{x, y, 0.5f, 1, color, u0, v0},
                             {x + w, y, 0.5f, 1, color, u1, v0},
                             {x, y + h, 0.5f, 1, color, u0, v1},
                             {x + w, y + h, 0.5f, 1, color, u1, v1}};
        device->SetFVF(kScreenFvf);
        // A failed ASSERT in a helper returns from the helper alone. The calling test goes on, so
        // its later pixel checks may fail as well.
        ASSERT_EQ(device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, v, sizeof(ScreenVertex)), D3D_OK);
    }

    // Writes 32 bits per texel, so the surface must be lockable and have a 32-bit format. It
    // covers the whole surface, as no rectangle is given to the lock.
    void Fill(IDirect3DSurface9* surface, uint32_t color) {
        D3DLOCKED_RECT locked;
        D3DSURFACE_DESC desc;
        surface->GetDesc(&desc);
        ASSERT_EQ(surface->LockRect(&locked, nullptr, 0), D3D_OK);
        // Rows are found through Pitch and not Width * 4, because a locked surface may have
        // padding at the end of each row.
        for (UINT y = 0; y < desc.Height; ++y)
            for (UINT x = 0; x < desc.Width; ++x)
                reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(locked.pBits) + y * locked.Pitch)[x] = color;
        surface->UnlockRect();
    }

    // Makes a one-level cube with 2 x 2 faces, each filled with its entry of kFaceColors. The
    // caller owns the returned reference. The checks are EXPECT because ASSERT can't be used in a
    // function that returns a value.
    IDirect3DCubeTexture9* ColoredCube(D3DPOOL pool = D3DPOOL_MANAGED) {
        IDirect3DCubeTexture9* cube = nullptr;
        EXPECT_EQ(device->CreateCubeTexture(2, 1, 0, D3DFMT_A8R8G8B8, pool, &cube, nullptr), D3D_OK);
        for (int face = 0; face < 6; ++face) {
            IDirect3DSurface9* surface = nullptr;
            EXPECT_EQ(cube->GetCubeMapSurface(D3DCUBEMAP_FACES(face), 0, &surface), D3D_OK);
            Fill(surface, kFaceColors[face]);
            // GetCubeMapSurface hands out a reference, so each face is released here; a missed one
            // would keep the cube alive after the test's own Release.
            surface->Release();
        }
        return cube;
    }

    // A quad filling the view at depth 0.5 with one normal for every vertex.
    void NormalQuad(float nx, float ny, float nz) {
        struct Vertex {
            float x, y, z, nx, ny, nz;
        };
        // With world, view and projection left at identity, these positions are already clip
        // coordinates, so -1 to 1 in x and y fills the whole viewport.
        Vertex v[4] = {
            {-1, 1, 0.5f, nx, ny, nz}, {1, 1, 0.5f, nx, ny, nz}, {-1, -1, 0.5f, nx, ny, nz}, {1, -1, 0.5f, nx, ny, nz}};
        device->SetFVF(D3DFVF_XYZ | D3DFVF_NORMAL);
        ASSERT_EQ(device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, v, sizeof(Vertex)), D3D_OK);
    }

    // Draws an untransformed white quad that fills the view when xShift is 0. The clip plane test
    // passes -0.5 to cancel a view translation of +0.5, so that the quad still fills the view
    // while the plane's cut moves.
    void WhiteWorldQuad(float xShift = 0) {
        ColorVertex v[4] = {{-1 + xShift, 1, 0.5f, 0xFFFFFFFF},
                            {1 + xShift, 1, 0.5f, 0xFFFFFFFF},
                            {-1 + xShift, -1, 0.5f, 0xFFFFFFFF},
                            {1 + xShift, -1, 0.5f, 0xFFFFFFFF}};
        // Stage 0 is set to the vertex colour on each call, so the result doesn't depend on what
        // an earlier SampleTexture selected.
        device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
        device->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_DIFFUSE);
        device->SetFVF(kColorFvf);
        ASSERT_EQ(device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, v, sizeof(ColorVertex)), D3D_OK);
    }
};

}  // namespace

// Each axis direction samples its own face (Direct3D's face order +X, -X, +Y, -Y, +Z, -Z).
TEST_F(D3d9FeaturesTest, CubeTexturesSampleTheFaceADirectionPointsAt) {
    IDirect3DCubeTexture9* cube = ColoredCube();
    EXPECT_EQ(cube->GetLevelCount(), 1u);
    SampleTexture(cube);
    // The component with the largest magnitude picks the face, and its sign picks which of the
    // pair. The order matches kFaceColors, so one index serves for both the direction and the
    // expected colour.
    const float directions[6][3] = {{1, 0, 0}, {-1, 0, 0}, {0, 1, 0}, {0, -1, 0}, {0, 0, 1}, {0, 0, -1}};
    for (int face = 0; face < 6; ++face) {
        // The six quads lie side by side, 8 pixels each, and are read at their middle: face 3
        // covers x from 24 to 31 and is checked at x = 28.
        CoordQuad(float(face * 8), 0, 8, 8, directions[face][0], directions[face][1], directions[face][2]);
        EXPECT_EQ(BackBufferAt(face * 8 + 4, 4), kFaceColors[face]) << "face " << face;
    }
    device->SetTexture(0, nullptr);
    cube->Release();
}

// Camera-space normals and reflection vectors address the cube: a quad facing the viewer
// (normal -z) reflects the view back towards -z; normals of +x sample +X.
TEST_F(D3d9FeaturesTest, CubeSamplingByGeneratedCoordinates) {
    IDirect3DCubeTexture9* cube = ColoredCube();
    SampleTexture(cube);
    struct Case {
        DWORD generation;
        float normal[3];
        uint32_t expected;
    };
    // World and view are identity, so the camera-space normal is the vertex normal itself. For the
    // reflection case, the view ray at the middle of the screen runs along +z, meets the normal
    // (0, 0, -1) and returns along -z, which is face 5.
    const Case cases[] = {{D3DTSS_TCI_CAMERASPACENORMAL, {1, 0, 0}, kFaceColors[0]},
                          {D3DTSS_TCI_CAMERASPACENORMAL, {0, -1, 0}, kFaceColors[3]},
                          {D3DTSS_TCI_CAMERASPACEREFLECTIONVECTOR, {0, 0, -1}, kFaceColors[5]}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "generation " << std::hex << c.generation);
        // NormalQuad supplies no texture coordinates at all, so the direction that reaches the
        // cube can come only from this generation mode.
        device->SetTextureStageState(0, D3DTSS_TEXCOORDINDEX, c.generation);
        NormalQuad(c.normal[0], c.normal[1], c.normal[2]);
        EXPECT_EQ(BackBufferAt(32, 32), c.expected);
    }
    device->SetTexture(0, nullptr);
    cube->Release();
}

// Clears each face through its own surface, checks what the surface reports as its container, then
// samples the cube to see that the cleared colour arrived on the right face.
TEST_F(D3d9FeaturesTest, CubeFacesAreRenderTargetsWithTheirCubeAsContainer) {
    IDirect3DCubeTexture9* cube = nullptr;
    // Render target textures have to be in D3DPOOL_DEFAULT; the managed pool that ColoredCube uses
    // by default doesn't allow this usage.
    ASSERT_EQ(device->CreateCubeTexture(4, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, &cube, nullptr),
              D3D_OK);
    IDirect3DSurface9* back = nullptr;
    // Keeps a reference to the back buffer so that it can be bound again after the loop. The
    // sampling draw has to land there, because that is where BackBufferAt reads.
    device->GetRenderTarget(0, &back);
    for (int face = 0; face < 6; ++face) {
        IDirect3DSurface9* surface = nullptr;
        ASSERT_EQ(cube->GetCubeMapSurface(D3DCUBEMAP_FACES(face), 0, &surface), D3D_OK);
        ASSERT_EQ(device->SetRenderTarget(0, surface), D3D_OK);
        // The colours are rotated by three, so each face differs from what ColoredCube would put
        // there. Face 2 (+Y) gets entry (2 + 3) % 6 = 5, the one expected below.
        device->Clear(0, nullptr, D3DCLEAR_TARGET, kFaceColors[(face + 3) % 6], 1.f, 0);
        void* container = nullptr;
        ASSERT_EQ(surface->GetContainer(IID_IDirect3DCubeTexture9, &container), D3D_OK);
        EXPECT_EQ(container, static_cast<void*>(cube));
        // A successful GetContainer adds a reference, which is dropped at once. The refused query
        // on the next line gives none, so nothing is released for it.
        static_cast<IUnknown*>(container)->Release();
        EXPECT_EQ(surface->GetContainer(IID_IDirect3DTexture9, &container), E_NOINTERFACE);
        surface->Release();
    }
    device->SetRenderTarget(0, back);
    back->Release();
    SampleTexture(cube);
    CoordQuad(0, 0, 8, 8, 0, 1, 0);  // +Y, cleared with the colour three faces on
    EXPECT_EQ(BackBufferAt(4, 4), kFaceColors[5]);
    device->SetTexture(0, nullptr);
    cube->Release();
}

// Two slices, red then blue: r = 0.25 samples the first, r = 0.75 the second.
TEST_F(D3d9FeaturesTest, VolumeTexturesSampleBySlice) {
    IDirect3DVolumeTexture9* volume = nullptr;
    ASSERT_EQ(device->CreateVolumeTexture(2, 2, 2, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &volume, nullptr), D3D_OK);
    D3DLOCKED_BOX box;
    ASSERT_EQ(volume->LockBox(0, &box, nullptr, 0), D3D_OK);
    // Slices are SlicePitch bytes apart and rows within a slice RowPitch bytes apart. Both come
    // from the lock and must not be worked out from the width.
    for (int z = 0; z < 2; ++z)
        for (int y = 0; y < 2; ++y)
            for (int x = 0; x < 2; ++x)
                reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(box.pBits) + z * box.SlicePitch +
                                            y * box.RowPitch)[x] = z == 0 ? 0xFFFF0000 : 0xFF0000FF;
    ASSERT_EQ(volume->UnlockBox(0), D3D_OK);
    D3DVOLUME_DESC desc;
    ASSERT_EQ(volume->GetLevelDesc(0, &desc), D3D_OK);
    EXPECT_EQ(desc.Depth, 2u);
    SampleTexture(volume);
    // In a texture two texels deep the slice centres are at (0 + 0.5) / 2 = 0.25 and (1 + 0.5) / 2
    // = 0.75. Sampling there gives a pure slice colour, with no share of the other slice.
    CoordQuad(0, 0, 8, 8, 0.25f, 0.25f, 0.25f);
    CoordQuad(8, 0, 8, 8, 0.25f, 0.25f, 0.75f);
    EXPECT_EQ(BackBufferAt(4, 4), 0xFFFF0000u);
    EXPECT_EQ(BackBufferAt(12, 4), 0xFF0000FFu);
    device->SetTexture(0, nullptr);
    volume->Release();
}

// DXT levels lock as rows of blocks and keep them; they go to GL as blocks where it offers
// S3TC, or decoded here into texels. Both draw the hand-computed texels (colour, and alpha
// replicated into colour; GL's decoder may round the thirds one step apart), every level of a
// full chain goes up, and a locked block goes up alone.
TEST_F(D3d9FeaturesTest, DxtTexturesDrawAlikeAsBlocksOrDecoded) {
    bool s3tc = false;
    GLint extensions = 0;
    // Core contexts list their extensions one by one through glGetStringi; the single long string
    // of glGetString is gone there.
    glGetIntegerv(GL_NUM_EXTENSIONS, &extensions);
    for (GLint i = 0; i < extensions; ++i)
        s3tc |= std::strcmp(reinterpret_cast<const char*>(glGetStringi(GL_EXTENSIONS, GLuint(i))),
                            "GL_EXT_texture_compression_s3tc") == 0;
    // This is a failure and not a skip because the first pass below requires that compressed
    // uploads really took place.
    ASSERT_TRUE(s3tc) << "the block path needs a context with S3TC";
    struct Case {
        const char* name;
        D3DFORMAT format;
        std::vector<uint8_t> block;
        uint32_t texels[4];  // the first row, 0xAARRGGBB
    };
    const Case cases[] = {
        {"dxt1 four colours",
         D3DFMT_DXT1,
         {0x00, 0xF8, 0x1F, 0x00, 0xE4, 0xE4, 0xE4, 0xE4},
         {0xFFFF0000, 0xFF0000FF, 0xFFAA0055, 0xFF5500AA}},
        {"dxt1 one-bit alpha",
         D3DFMT_DXT1,
         {0x1F, 0x00, 0x00, 0xF8, 0xE4, 0xE4, 0xE4, 0xE4},
         {0xFF0000FF, 0xFFFF0000, 0xFF800080, 0x00000000}},
        {"dxt3 explicit alpha",
         D3DFMT_DXT3,
         {0xF0, 0x85, 0, 0, 0, 0, 0, 0, 0x1F, 0x00, 0x00, 0xF8, 0xFF, 0xFF, 0xFF, 0xFF},
         {0x00AA0055, 0xFFAA0055, 0x55AA0055, 0x88AA0055}},
        {"dxt5 eight alphas",
         D3DFMT_DXT5,
         {200, 100, 0x88, 0x0E, 0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0},
         {0xC8FFFFFF, 0x64FFFFFF, 0xBAFFFFFF, 0x72FFFFFF}},
    };
    const uint8_t greenColor[8] = {0xE0, 0x07, 0xE0, 0x07, 0, 0, 0, 0};
    const uint8_t opaqueAlpha[8] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};  // DXT3 nibbles, DXT5 a0 = a1
    // Draws the texture one texel to a pixel. SampleTexture sets COLORARG1 to the plain texture,
    // so the alpha-replicate flag has to be applied after it. Alpha is viewed as grey because the
    // comparisons below hold the back buffer's own alpha at 0xFF.
    auto draw = [&](IDirect3DTexture9* texture, bool alpha) {
        Clear();
        SampleTexture(texture);
        device->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE | (alpha ? D3DTA_ALPHAREPLICATE : 0));
        ScreenQuad(0, 0, 8, 8);
    };
    // The same cases run along both upload paths with the same expected texels. The switch is set
    // before any texture of the pass exists, and the counters restart so that they describe this
    // pass alone.
    for (bool decode : {false, true}) {
        vantor::testing::ForceDxtDecode(decode);
        vantor::testing::ResetDxtUploads();
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << c.name << (decode ? ", decoded" : ", as blocks"));
            // glGetError returns one stored error at a time, so the loop drains them all. The
            // check at the end of the case then speaks only of GL calls made during it.
            while (glGetError() != GL_NO_ERROR) {
            }
            IDirect3DTexture9* texture = nullptr;
            ASSERT_EQ(device->CreateTexture(8, 8, 0, 0, c.format, D3DPOOL_MANAGED, &texture, nullptr), D3D_OK);
            EXPECT_EQ(texture->GetLevelCount(), 4u);  // 8, 4, 2 and 1 texels wide
            D3DLOCKED_RECT locked;
            ASSERT_EQ(texture->LockRect(0, &locked, nullptr, 0), D3D_OK);
            // The pitch of a DXT level counts a row of blocks, not of texels. Eight texels are two
            // blocks, so it is 16 bytes for DXT1 and 32 for DXT3 and DXT5.
            EXPECT_EQ(size_t(locked.Pitch), 2 * c.block.size());
            // The same block goes into all four places of level 0, so the expected row repeats
            // every four pixels, hence x % 4 below. Row 4 is read because it is the first texel
            // row of the lower blocks.
            for (int blockRow = 0; blockRow < 2; ++blockRow)
                for (int blockColumn = 0; blockColumn < 2; ++blockColumn)
                    std::memcpy(
                        static_cast<uint8_t*>(locked.pBits) + blockRow * locked.Pitch + blockColumn * c.block.size(),
                        c.block.data(), c.block.size());
            texture->UnlockRect(0);
            for (bool alpha : {false, true}) {
                draw(texture, alpha);
                for (int x = 0; x < 8; ++x) {
                    uint32_t texel = c.texels[x % 4];
                    // For the alpha view the top byte is spread over all three colour channels:
                    // texel 0x88AA0055 is expected as 0x888888. For the colour view the alpha byte
                    // is dropped, leaving 0xAA0055.
                    uint32_t expected = alpha ? (texel >> 24) * 0x010101u : texel & 0xFFFFFFu;
                    EXPECT_TRUE(Near(BackBufferAt(x, 4), 0xFF000000u | expected))
                        << std::hex << "x " << x << (alpha ? " alpha " : " colour ") << BackBufferAt(x, 4);
                }
            }
            // Reads the level back after it has been drawn. The bytes must still be the original
            // block in the decoding pass too, so decoding may not replace the level's own data.
            ASSERT_EQ(texture->LockRect(0, &locked, nullptr, D3DLOCK_READONLY), D3D_OK);
            EXPECT_EQ(std::memcmp(locked.pBits, c.block.data(), c.block.size()), 0);
            texture->UnlockRect(0);
            // Locks of DXT levels must start on block boundaries, multiples of four texels. A left
            // edge of 1 falls inside a block and is refused.
            RECT unaligned = {1, 0, 4, 4};
            EXPECT_EQ(texture->LockRect(0, &locked, &unaligned, 0), D3DERR_INVALIDCALL);
            // The right column of blocks alone turns opaque green.
            RECT column = {4, 0, 8, 8};
            // pBits now points at the first locked block, the right-hand one of the upper row, so
            // no column offset is added below. The step from one row of blocks to the next is
            // still the full level's pitch.
            ASSERT_EQ(texture->LockRect(0, &locked, &column, 0), D3D_OK);
            for (int blockRow = 0; blockRow < 2; ++blockRow) {
                uint8_t* block = static_cast<uint8_t*>(locked.pBits) + blockRow * locked.Pitch;
                // DXT3 and DXT5 blocks are 16 bytes: 8 of alpha, then 8 of colour. The alpha half
                // is written first and the pointer moved past it; DXT1 blocks have the colour half
                // alone.
                if (c.format != D3DFMT_DXT1) std::memcpy(block, opaqueAlpha, 8), block += 8;
                std::memcpy(block, greenColor, 8);
            }
            texture->UnlockRect(0);
            draw(texture, false);
            // Rows 1 and 5 fall in the upper and lower rows of blocks. Pixel 5 lies in the
            // rewritten right column, and pixel 1 in the left column, which must still show its
            // old second texel.
            for (int y : {1, 5}) {
                EXPECT_EQ(BackBufferAt(5, y), 0xFF00FF00u) << "y " << y;
                EXPECT_TRUE(Near(BackBufferAt(1, y), 0xFF000000u | (c.texels[1] & 0xFFFFFFu))) << "y " << y;
            }
            EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
            device->SetTexture(0, nullptr);
            texture->Release();
        }
        vantor::testing::DxtUploadCounts uploads = vantor::testing::DxtUploads();
        // Each pass must use its own path and none of the other: the block pass may decode
        // nothing, and the decoding pass may send no compressed data.
        EXPECT_EQ(uploads.compressed > 0, !decode);
        EXPECT_EQ(uploads.decoded > 0, decode);
    }
    // The switch lives outside the fixture, so it is put back here for whatever test runs next.
    vantor::testing::ForceDxtDecode(false);
}

// Both calls copy from system memory into the default pool and refuse the reverse direction. The
// results are checked by drawing the target textures.
TEST_F(D3d9FeaturesTest, UpdateSurfaceAndUpdateTextureCopyFromSystemMemory) {
    IDirect3DSurface9* source = nullptr;
    ASSERT_EQ(device->CreateOffscreenPlainSurface(4, 4, D3DFMT_A8R8G8B8, D3DPOOL_SYSTEMMEM, &source, nullptr), D3D_OK);
    Fill(source, 0xFF00FF00);
    IDirect3DTexture9* target = nullptr;
    ASSERT_EQ(device->CreateTexture(8, 8, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, &target, nullptr), D3D_OK);
    IDirect3DSurface9* level = nullptr;
    target->GetSurfaceLevel(0, &level);
    // A 4 x 4 source placed at (2, 2) covers texels 2 to 5 of the 8 x 8 target, so (3, 3) turns
    // green and (0, 0) doesn't. Placed at (6, 6) it would reach 10, past the edge, and the call is
    // refused.
    RECT rect = {0, 0, 4, 4};
    POINT at = {2, 2};
    ASSERT_EQ(device->UpdateSurface(source, &rect, level, &at), D3D_OK);
    POINT outside = {6, 6};
    EXPECT_EQ(device->UpdateSurface(source, &rect, level, &outside), D3DERR_INVALIDCALL);
    EXPECT_EQ(device->UpdateSurface(level, nullptr, source, nullptr), D3DERR_INVALIDCALL);  // wrong pools
    level->Release();
    SampleTexture(target);
    ScreenQuad(0, 0, 8, 8);
    EXPECT_EQ(BackBufferAt(3, 3), 0xFF00FF00u);
    EXPECT_EQ(BackBufferAt(0, 0), 0xFF000000u);

    // A two-level system-memory texture into a one-level 4 x 4 one: its second level goes.
    IDirect3DTexture9* system = nullptr;
    ASSERT_EQ(device->CreateTexture(8, 8, 2, 0, D3DFMT_A8R8G8B8, D3DPOOL_SYSTEMMEM, &system, nullptr), D3D_OK);
    IDirect3DSurface9* small = nullptr;
    // Level 1 is the 4 x 4 level, and it alone is filled. If the copy started from level 0, the
    // magenta would not show up in the target.
    system->GetSurfaceLevel(1, &small);
    Fill(small, 0xFFFF00FF);
    small->Release();
    IDirect3DTexture9* four = nullptr;
    ASSERT_EQ(device->CreateTexture(4, 4, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, &four, nullptr), D3D_OK);
    ASSERT_EQ(device->UpdateTexture(system, four), D3D_OK);
    EXPECT_EQ(device->UpdateTexture(four, system), D3DERR_INVALIDCALL);
    SampleTexture(four);
    ScreenQuad(16, 0, 4, 4);
    EXPECT_EQ(BackBufferAt(17, 1), 0xFFFF00FFu);
    device->SetTexture(0, nullptr);
    // The four objects have different interface types, so each is cast to IUnknown to share one
    // list.
    for (IUnknown* object : {static_cast<IUnknown*>(source), static_cast<IUnknown*>(target),
                             static_cast<IUnknown*>(system), static_cast<IUnknown*>(four)})
        object->Release();
}

// A texture level names its texture as its container, while a stand-alone surface names the
// device. Asking a level for the device fails even though the device made the texture. Each
// successful query adds a reference that is released again.
TEST_F(D3d9FeaturesTest, ContainersOfSurfaces) {
    IDirect3DTexture9* texture = nullptr;
    ASSERT_EQ(device->CreateTexture(4, 4, 2, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &texture, nullptr), D3D_OK);
    IDirect3DSurface9* level = nullptr;
    texture->GetSurfaceLevel(1, &level);
    void* container = nullptr;
    ASSERT_EQ(level->GetContainer(IID_IDirect3DTexture9, &container), D3D_OK);
    EXPECT_EQ(container, static_cast<void*>(texture));
    static_cast<IUnknown*>(container)->Release();
    EXPECT_EQ(level->GetContainer(IID_IDirect3DDevice9, &container), E_NOINTERFACE);
    level->Release();
    IDirect3DSurface9* plain = nullptr;
    ASSERT_EQ(device->CreateOffscreenPlainSurface(4, 4, D3DFMT_X8R8G8B8, D3DPOOL_SYSTEMMEM, &plain, nullptr), D3D_OK);
    ASSERT_EQ(plain->GetContainer(IID_IDirect3DDevice9, &container), D3D_OK);
    EXPECT_EQ(container, static_cast<void*>(device));
    static_cast<IUnknown*>(container)->Release();
    plain->Release();
    texture->Release();
}

// The world-space plane x >= 0 cuts the quad; with the view moved right by 0.5 the cut moves
// with it, to eye x = 0.5 (pixel 48).
TEST_F(D3d9FeaturesTest, ClipPlanesCutGeometryInWorldSpace) {
    // A plane (a, b, c, d) keeps the points where ax + by + cz + d >= 0, which here is x >= 0.
    // World x = 0 falls at pixel 32, so pixel 28 is cut and pixel 36 is kept.
    const float plane[4] = {1, 0, 0, 0};
    ASSERT_EQ(device->SetClipPlane(0, plane), D3D_OK);
    device->SetRenderState(D3DRS_CLIPPLANEENABLE, D3DCLIPPLANE0);
    WhiteWorldQuad();
    EXPECT_EQ(BackBufferAt(28, 32), 0xFF000000u);
    EXPECT_EQ(BackBufferAt(36, 32), 0xFFFFFFFFu);
    Clear();
    // SetClipPlane isn't called again, so the stored plane must stay in world space and follow the
    // new view. World x = 0 lands at eye x = 0.5, which is pixel (0.5 + 1) * 32 = 48.
    D3DMATRIX view = Translation(0.5f, 0, 0);
    device->SetTransform(D3DTS_VIEW, &view);
    WhiteWorldQuad(-0.5f);
    EXPECT_EQ(BackBufferAt(44, 32), 0xFF000000u);
    EXPECT_EQ(BackBufferAt(52, 32), 0xFFFFFFFFu);
    // With the plane off, the same quad reaches pixel 44. That shows the black seen there before
    // came from clipping and not from the quad's shape.
    device->SetRenderState(D3DRS_CLIPPLANEENABLE, 0);
    WhiteWorldQuad(-0.5f);
    EXPECT_EQ(BackBufferAt(44, 32), 0xFFFFFFFFu);
}

// A point sprite of POINTSIZE 8 at (32, 32) maps a 2 x 2 texture's quarters onto its own;
// only points take sprite coordinates.
TEST_F(D3d9FeaturesTest, PointSpritesCarryTheWholeTexture) {
    IDirect3DTexture9* texture = nullptr;
    ASSERT_EQ(device->CreateTexture(2, 2, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &texture, nullptr), D3D_OK);
    D3DLOCKED_RECT locked;
    ASSERT_EQ(texture->LockRect(0, &locked, nullptr, 0), D3D_OK);
    const uint32_t texels[4] = {0xFFFF0000, 0xFF00FF00, 0xFF0000FF, 0xFFFFFFFF};
    // Each step copies one row of two texels, 8 bytes, to the start of a pitch-aligned row.
    for (int y = 0; y < 2; ++y) std::memcpy(static_cast<uint8_t*>(locked.pBits) + y * locked.Pitch, &texels[y * 2], 8);
    texture->UnlockRect(0);
    SampleTexture(texture);
    device->SetRenderState(D3DRS_POINTSPRITEENABLE, TRUE);
    device->SetRenderState(D3DRS_POINTSIZE, Bits(8.f));
    // The vertex's own coordinate is (0, 0), so without sprite coordinates all of the point would
    // show the first texel. The point spans 28 to 36 in both directions, which is why pixel 26
    // stays black.
    ScreenVertex point = {32, 32, 0.5f, 1, 0xFFFFFFFF, 0, 0};
    device->SetFVF(kScreenFvf);
    ASSERT_EQ(device->DrawPrimitiveUP(D3DPT_POINTLIST, 1, &point, sizeof point), D3D_OK);
    EXPECT_EQ(BackBufferAt(30, 30), texels[0]);
    EXPECT_EQ(BackBufferAt(34, 30), texels[1]);
    EXPECT_EQ(BackBufferAt(30, 34), texels[2]);
    EXPECT_EQ(BackBufferAt(34, 34), texels[3]);
    EXPECT_EQ(BackBufferAt(26, 32), 0xFF000000u);
    // Triangles drawn with point sprites on keep their own coordinates: a quad over 40..56
    // shows the four texels in its quarters, not one texel everywhere.
    const ScreenVertex quad[4] = {{39.5f, 39.5f, 0.5f, 1, 0xFFFFFFFF, 0, 0},
                                  {55.5f, 39.5f, 0.5f, 1, 0xFFFFFFFF, 1, 0},
                                  {39.5f, 55.5f, 0.5f, 1, 0xFFFFFFFF, 0, 1},
                                  {55.5f, 55.5f, 0.5f, 1, 0xFFFFFFFF, 1, 1}};
    ASSERT_EQ(device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad, sizeof quad[0]), D3D_OK);
    EXPECT_EQ(BackBufferAt(44, 44), texels[0]);
    EXPECT_EQ(BackBufferAt(52, 44), texels[1]);
    EXPECT_EQ(BackBufferAt(44, 52), texels[2]);
    EXPECT_EQ(BackBufferAt(52, 52), texels[3]);
    // And points after them get sprite coordinates again.
    ScreenVertex second = {16, 16, 0.5f, 1, 0xFFFFFFFF, 0, 0};
    // The quad before this may have turned sprite coordinates off internally. No render state
    // changes between the two draws, so the change of primitive type has to bring them back by
    // itself.
    ASSERT_EQ(device->DrawPrimitiveUP(D3DPT_POINTLIST, 1, &second, sizeof second), D3D_OK);
    EXPECT_EQ(BackBufferAt(14, 14), texels[0]);
    EXPECT_EQ(BackBufferAt(18, 18), texels[3]);
    device->SetTexture(0, nullptr);
    texture->Release();
}

// Scaled points: size = viewport height * size * sqrt(1 / (A + B d + C d^2)); at eye distance
// 2 with A = B = 0, C = 1 and size 0.25 that is 64 * 0.25 / 2 = 8, then clamped to min and max.
TEST_F(D3d9FeaturesTest, PointScaleAndSizeLimits) {
    struct Case {
        float minimum, maximum;
        int size;
    };
    // The computed size is 8 in each case. Limits of 1 to 64 leave it alone, a minimum of 10
    // raises it to 10, and a maximum of 4 lowers it to 4.
    const Case cases[] = {{1, 64, 8}, {10, 64, 10}, {1, 4, 4}};
    D3DMATRIX projection = Perspective();
    device->SetTransform(D3DTS_PROJECTION, &projection);
    device->SetRenderState(D3DRS_POINTSCALEENABLE, TRUE);
    device->SetRenderState(D3DRS_POINTSCALE_A, Bits(0.f));
    device->SetRenderState(D3DRS_POINTSCALE_B, Bits(0.f));
    device->SetRenderState(D3DRS_POINTSCALE_C, Bits(1.f));
    device->SetRenderState(D3DRS_POINTSIZE, Bits(0.25f));
    device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
    device->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_DIFFUSE);
    // The point sits on the view axis, so it projects to the middle of the screen, and its z of 2
    // is the eye distance used in the size formula.
    ColorVertex point = {0, 0, 2, 0xFFFFFFFF};
    device->SetFVF(kColorFvf);
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "expected size " << c.size);
        Clear();
        device->SetRenderState(D3DRS_POINTSIZE_MIN, Bits(c.minimum));
        device->SetRenderState(D3DRS_POINTSIZE_MAX, Bits(c.maximum));
        ASSERT_EQ(device->DrawPrimitiveUP(D3DPT_POINTLIST, 1, &point, sizeof point), D3D_OK);
        // Centred on pixel 32: covered out to 32 + size / 2 - 1, not from 32 + size / 2 + 1.
        EXPECT_EQ(BackBufferAt(32 + c.size / 2 - 1, 32), 0xFFFFFFFFu);
        // The pixel at exactly 32 + size / 2 isn't tested, because it lies on the point's edge.
        // For size 8, pixel 35 must be white and pixel 37 black.
        EXPECT_EQ(BackBufferAt(32 + c.size / 2 + 1, 32), 0xFF000000u);
    }
}

// Positions from stream 0, colours from stream 1.
TEST_F(D3d9FeaturesTest, DeclarationsReadSeveralStreams) {
    // Stream 1 interleaves a 4-byte colour with a 12-byte tangent, matching ColorAndTangent and
    // its stride of 16. The tangent has no visible effect in this draw, but the colour must still
    // be read correctly beside it.
    const D3DVERTEXELEMENT9 elements[] = {{0, 0, D3DDECLTYPE_FLOAT3, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_POSITION, 0},
                                          {1, 0, D3DDECLTYPE_D3DCOLOR, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_COLOR, 0},
                                          {1, 4, D3DDECLTYPE_FLOAT3, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_TANGENT, 0},
                                          D3DDECL_END()};
    IDirect3DVertexDeclaration9* declaration = nullptr;
    ASSERT_EQ(device->CreateVertexDeclaration(elements, &declaration), D3D_OK);
    UINT count = 0;
    // With a null array, GetDeclaration reports just the element count. The end marker is
    // included, so three real elements give 4.
    ASSERT_EQ(declaration->GetDeclaration(nullptr, &count), D3D_OK);
    EXPECT_EQ(count, 4u);
    const float positions[4][3] = {{-1, 1, 0.5f}, {1, 1, 0.5f}, {-1, -1, 0.5f}, {1, -1, 0.5f}};
    struct ColorAndTangent {
        D3DCOLOR color;
        float tangent[3];
    };
    const ColorAndTangent colors[4] = {
        {0xFF20C040, {1, 0, 0}}, {0xFF20C040, {1, 0, 0}}, {0xFF20C040, {1, 0, 0}}, {0xFF20C040, {1, 0, 0}}};
    IDirect3DVertexBuffer9* buffers[2] = {};
    const void* sources[2] = {positions, colors};
    const UINT sizes[2] = {sizeof positions, sizeof colors};
    for (int i = 0; i < 2; ++i) {
        ASSERT_EQ(device->CreateVertexBuffer(sizes[i], 0, 0, D3DPOOL_MANAGED, &buffers[i], nullptr), D3D_OK);
        void* data = nullptr;
        buffers[i]->Lock(0, 0, &data, 0);
        std::memcpy(data, sources[i], sizes[i]);
        buffers[i]->Unlock();
    }
    device->SetVertexDeclaration(declaration);
    device->SetStreamSource(0, buffers[0], 0, 12);
    device->SetStreamSource(1, buffers[1], 0, sizeof(ColorAndTangent));
    device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
    device->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_DIFFUSE);
    ASSERT_EQ(device->DrawPrimitive(D3DPT_TRIANGLESTRIP, 0, 2), D3D_OK);
    EXPECT_EQ(BackBufferAt(32, 32), 0xFF20C040u);
    // The declaration still names stream 1, so the draw must be refused and not read from an empty
    // stream.
    device->SetStreamSource(1, nullptr, 0, 0);
    EXPECT_EQ(device->DrawPrimitive(D3DPT_TRIANGLESTRIP, 0, 2), D3DERR_INVALIDCALL);  // stream 1 missing
    IDirect3DVertexDeclaration9* current = nullptr;
    // GetVertexDeclaration adds a reference when it returns an object, so it is released before
    // the pointer is used again.
    device->GetVertexDeclaration(&current);
    EXPECT_EQ(current, declaration);
    current->Release();
    device->SetFVF(kColorFvf);  // an FVF replaces the declaration
    device->GetVertexDeclaration(&current);
    EXPECT_EQ(current, nullptr);
    for (auto* buffer : buffers) buffer->Release();
    declaration->Release();
}

// One weight between WORLD (moved off by 2) and WORLD1 (identity): weight 0 draws at the
// identity; weight 0.5 moves the quad by 1, so it covers only the right half.
TEST_F(D3d9FeaturesTest, VertexBlendingByWorldMatrices) {
    struct Vertex {
        float x, y, z, weight;
        D3DCOLOR color;
    };
    // The vertex carries one weight w for the first matrix, and the second gets the remaining 1 -
    // w. At w = 0.5 the shift is 0.5 * 2 + 0.5 * 0 = 1, so the quad spans x from 0 to 2.
    D3DMATRIX world0 = Translation(2, 0, 0), world1 = Translation(0, 0, 0);
    device->SetTransform(D3DTS_WORLD, &world0);
    device->SetTransform(D3DTS_WORLD1, &world1);
    device->SetRenderState(D3DRS_VERTEXBLEND, D3DVBF_1WEIGHTS);
    device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
    device->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_DIFFUSE);
    device->SetFVF(D3DFVF_XYZB1 | D3DFVF_DIFFUSE);
    for (float weight : {0.f, 0.5f}) {
        SCOPED_TRACE(weight);
        Clear();
        Vertex v[4] = {{-1, 1, 0.5f, weight, 0xFFFFFFFF},
                       {1, 1, 0.5f, weight, 0xFFFFFFFF},
                       {-1, -1, 0.5f, weight, 0xFFFFFFFF},
                       {1, -1, 0.5f, weight, 0xFFFFFFFF}};
        ASSERT_EQ(device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, v, sizeof(Vertex)), D3D_OK);
        // Pixel 16 is about x = -0.5 and pixel 48 about x = 0.5. The moved quad leaves the first
        // uncovered and still covers the second.
        EXPECT_EQ(BackBufferAt(16, 32), weight == 0.f ? 0xFFFFFFFFu : 0xFF000000u);
        EXPECT_EQ(BackBufferAt(48, 32), 0xFFFFFFFFu);
    }
}

// A 4-texel row red, green, blue, white addressed from u = -2 to 2: MIRRORONCE mirrors about
// 0 once then clamps (u = -1.59 gives the edge, white), where MIRROR repeats (0.41: green).
TEST_F(D3d9FeaturesTest, MirrorOnceMirrorsOnceThenClamps) {
    IDirect3DTexture9* texture = nullptr;
    ASSERT_EQ(device->CreateTexture(4, 1, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &texture, nullptr), D3D_OK);
    D3DLOCKED_RECT locked;
    ASSERT_EQ(texture->LockRect(0, &locked, nullptr, 0), D3D_OK);
    const uint32_t texels[4] = {0xFFFF0000, 0xFF00FF00, 0xFF0000FF, 0xFFFFFFFF};
    std::memcpy(locked.pBits, texels, sizeof texels);
    texture->UnlockRect(0);
    SampleTexture(texture);
    struct Case {
        DWORD address;
        // Expected colours at pixels 6, 25 and 41. Over 64 pixels u = -2 + 4 * (x + 0.5) / 64,
        // which gives about -1.59, -0.41 and 0.59. The last two mirror to 0.41 (texel 1) and 0.59
        // (texel 2) in both modes, so only pixel 6 tells the modes apart.
        uint32_t at6, at25, at41;
    };
    const Case cases[] = {{D3DTADDRESS_MIRRORONCE, texels[3], texels[1], texels[2]},
                          {D3DTADDRESS_MIRROR, texels[1], texels[1], texels[2]}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.address);
        device->SetSamplerState(0, D3DSAMP_ADDRESSU, c.address);
        ScreenQuad(0, 0, 64, 8, -2, 0, 2, 1);
        EXPECT_EQ(BackBufferAt(6, 4), c.at6);
        EXPECT_EQ(BackBufferAt(25, 4), c.at25);
        EXPECT_EQ(BackBufferAt(41, 4), c.at41);
    }
    device->SetTexture(0, nullptr);
    texture->Release();
}

// Point filtering is checked for exact copies and linear filtering for a real mix, followed by the
// calls that have to fail with D3DERR_INVALIDCALL.
TEST_F(D3d9FeaturesTest, StretchRectCopiesWithItsFilterAndRefusesWhatDirect3DRefuses) {
    IDirect3DSurface9* plain = nullptr;
    ASSERT_EQ(device->CreateOffscreenPlainSurface(2, 2, D3DFMT_X8R8G8B8, D3DPOOL_DEFAULT, &plain, nullptr), D3D_OK);
    D3DLOCKED_RECT locked;
    ASSERT_EQ(plain->LockRect(&locked, nullptr, 0), D3D_OK);
    const uint32_t texels[4] = {0xFFFF0000, 0xFF00FF00, 0xFF0000FF, 0xFFFFFFFF};
    for (int y = 0; y < 2; ++y) std::memcpy(static_cast<uint8_t*>(locked.pBits) + y * locked.Pitch, &texels[2 * y], 8);
    plain->UnlockRect();
    IDirect3DSurface9* back = nullptr;
    device->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &back);
    // Enlarging 2 x 2 to 8 x 8 gives each source texel a 4 x 4 square, so pixels 1 and 6 fall well
    // inside the first and second squares.
    RECT dest = {0, 0, 8, 8};
    ASSERT_EQ(device->StretchRect(plain, nullptr, back, &dest, D3DTEXF_POINT), D3D_OK);
    EXPECT_EQ(BackBufferAt(1, 1), texels[0]);
    EXPECT_EQ(BackBufferAt(6, 1), texels[1]);
    EXPECT_EQ(BackBufferAt(1, 6), texels[2]);
    EXPECT_EQ(BackBufferAt(6, 6), texels[3]);
    // Linear filtering blends between the corners: the middle of the top edge mixes red and green.
    RECT wide = {16, 0, 48, 32};
    ASSERT_EQ(device->StretchRect(plain, nullptr, back, &wide, D3DTEXF_LINEAR), D3D_OK);
    uint32_t mixed = BackBufferAt(32, 2);
    // The bounds are loose because the exact blend near an edge depends on rounding and edge
    // handling. A point-filtered copy would leave one of the two channels at 0 and fail.
    EXPECT_GT((mixed >> 16) & 255, 0x40u);
    EXPECT_GT((mixed >> 8) & 255, 0x40u);

    IDirect3DSurface9* system = nullptr;
    ASSERT_EQ(device->CreateOffscreenPlainSurface(2, 2, D3DFMT_X8R8G8B8, D3DPOOL_SYSTEMMEM, &system, nullptr), D3D_OK);
    RECT outside = {60, 60, 70, 70}, overlap = {0, 0, 8, 8}, shifted = {4, 4, 12, 12};
    // The refusals in order: a source in system memory, a filter StretchRect doesn't take, a
    // destination reaching 70 on a 64-pixel surface, overlapping rectangles on one surface, and a
    // render target copied into a plain offscreen surface.
    EXPECT_EQ(device->StretchRect(system, nullptr, back, &dest, D3DTEXF_POINT), D3DERR_INVALIDCALL);
    EXPECT_EQ(device->StretchRect(plain, nullptr, back, &dest, D3DTEXF_ANISOTROPIC), D3DERR_INVALIDCALL);
    EXPECT_EQ(device->StretchRect(plain, nullptr, back, &outside, D3DTEXF_POINT), D3DERR_INVALIDCALL);
    EXPECT_EQ(device->StretchRect(back, &overlap, back, &shifted, D3DTEXF_POINT), D3DERR_INVALIDCALL);
    EXPECT_EQ(device->StretchRect(back, nullptr, plain, nullptr, D3DTEXF_POINT), D3DERR_INVALIDCALL);
    system->Release();
    back->Release();
    plain->Release();
}

// ColorFill takes an A8R8G8B8 colour and must convert it to the surface's format. The second half
// fills a render target and reads it back through GetRenderTargetData.
TEST_F(D3d9FeaturesTest, ColorFillAndRenderTargetDataAtSixteenAndThirtyTwoBits) {
    IDirect3DSurface9* plain = nullptr;
    ASSERT_EQ(device->CreateOffscreenPlainSurface(4, 4, D3DFMT_R5G6B5, D3DPOOL_DEFAULT, &plain, nullptr), D3D_OK);
    RECT corner = {2, 2, 4, 4};
    ASSERT_EQ(device->ColorFill(plain, &corner, 0xFFFF0000), D3D_OK);
    D3DLOCKED_RECT locked;
    ASSERT_EQ(plain->LockRect(&locked, nullptr, D3DLOCK_READONLY), D3D_OK);
    // Captures locked by reference, so it may be used only between this lock and the matching
    // unlock.
    auto at16 = [&](int x, int y) {
        return reinterpret_cast<uint16_t*>(static_cast<uint8_t*>(locked.pBits) + y * locked.Pitch)[x];
    };
    // Full red in R5G6B5 sets the top five bits, giving 0xF800. The rectangle covers texels 2 and
    // 3 in both directions, so (3, 3) is filled and (0, 0) keeps its zero.
    EXPECT_EQ(at16(3, 3), 0xF800);
    EXPECT_EQ(at16(0, 0), 0x0000);
    plain->UnlockRect();

    IDirect3DSurface9* target = nullptr;
    ASSERT_EQ(device->CreateRenderTarget(6, 3, D3DFMT_X8R8G8B8, D3DMULTISAMPLE_NONE, 0, FALSE, &target, nullptr),
              D3D_OK);
    ASSERT_EQ(device->ColorFill(target, nullptr, 0xFF123456), D3D_OK);
    IDirect3DSurface9* system = nullptr;
    // GetRenderTargetData needs a system-memory destination with the same size and format as the
    // render target.
    ASSERT_EQ(device->CreateOffscreenPlainSurface(6, 3, D3DFMT_X8R8G8B8, D3DPOOL_SYSTEMMEM, &system, nullptr), D3D_OK);
    EXPECT_EQ(device->ColorFill(system, nullptr, 0), D3DERR_INVALIDCALL);  // system memory
    ASSERT_EQ(device->GetRenderTargetData(target, system), D3D_OK);
    ASSERT_EQ(system->LockRect(&locked, nullptr, D3DLOCK_READONLY), D3D_OK);
    // Reads the last texel of the last row, so the copy must have reached the far corner and
    // stepped by the destination's pitch.
    EXPECT_EQ(reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(locked.pBits) + 2 * locked.Pitch)[5], 0xFF123456u);
    system->UnlockRect();
    system->Release();
    target->Release();
    plain->Release();
}

// GenerateMipSubLevels fills the lower levels' own copies: a lock of level 2 of a red and
// blue 4 x 4 texture reads their average.
TEST_F(D3d9FeaturesTest, GeneratedMipLevelsAreInTheCpuCopies) {
    IDirect3DTexture9* texture = nullptr;
    ASSERT_EQ(device->CreateTexture(4, 4, 3, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &texture, nullptr), D3D_OK);
    D3DLOCKED_RECT locked;
    ASSERT_EQ(texture->LockRect(0, &locked, nullptr, 0), D3D_OK);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x)
            reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(locked.pBits) + y * locked.Pitch)[x] = x < 2 ? 0xFFFF0000
                                                                                                           : 0xFF0000FF;
    texture->UnlockRect(0);
    // The level is unlocked first, so the finished level 0 is what gets filtered.
    texture->GenerateMipSubLevels();
    ASSERT_EQ(texture->LockRect(1, &locked, nullptr, D3DLOCK_READONLY), D3D_OK);
    // Level 1 is 2 x 2. Each of its texels averages a 2 x 2 group lying wholly in the red or the
    // blue half, so the colours stay pure.
    EXPECT_EQ(static_cast<uint32_t*>(locked.pBits)[0], 0xFFFF0000u);
    EXPECT_EQ(static_cast<uint32_t*>(locked.pBits)[1], 0xFF0000FFu);
    texture->UnlockRect(1);
    ASSERT_EQ(texture->LockRect(2, &locked, nullptr, D3DLOCK_READONLY), D3D_OK);
    // The single texel of level 2 averages red and blue: 255 / 2 = 127.5 in each of the two
    // channels, rounded up to 0x80.
    EXPECT_EQ(static_cast<uint32_t*>(locked.pBits)[0], 0xFF800080u);
    texture->UnlockRect(2);
    texture->Release();
}

// Consecutive UP strips and fans with one state draw as one merged stream; culling still
// sees each triangle's own winding (the strip's odd triangles included).
TEST_F(D3d9FeaturesTest, MergedUpDrawsKeepEveryTriangle) {
    // SetUp turned culling off; it is needed here, because a strip triangle whose winding was lost
    // in merging would then disappear.
    device->SetRenderState(D3DRS_CULLMODE, D3DCULL_CCW);
    device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
    device->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_DIFFUSE);
    vantor::testing::ResetDrawCallCount();
    // The shift i % 3 * 8 puts 0x40 into blue, green, red and blue again, so neighbouring quads
    // always differ and a mixed-up vertex range would show.
    for (int i = 0; i < 4; ++i) ScreenQuad(float(i * 16), 0, 16, 16, 0, 0, 1, 1, 0xFF000000u | (0x40u << (i % 3 * 8)));
    ScreenVertex fan[4] = {{-0.5f, 31.5f, 0.5f, 1, 0xFFFFFFFF, 0, 0},
                           {15.5f, 31.5f, 0.5f, 1, 0xFFFFFFFF, 0, 0},
                           {15.5f, 47.5f, 0.5f, 1, 0xFFFFFFFF, 0, 0},
                           {-0.5f, 47.5f, 0.5f, 1, 0xFFFFFFFF, 0, 0}};
    ASSERT_EQ(device->DrawPrimitiveUP(D3DPT_TRIANGLEFAN, 2, fan, sizeof(ScreenVertex)), D3D_OK);
    // The count matches the DrawPrimitiveUP calls, four strips and one fan, although they may be
    // held back and merged.
    EXPECT_EQ(vantor::testing::DrawCallCount(), 5);
    for (int i = 0; i < 4; ++i) {
        uint32_t expected = 0xFF000000u | (0x40u << (i % 3 * 8));
        EXPECT_EQ(BackBufferAt(i * 16 + 3, 12), expected) << "quad " << i;  // lower-left triangle
        EXPECT_EQ(BackBufferAt(i * 16 + 12, 3), expected) << "quad " << i;  // upper-right triangle
    }
    // The fan splits its square from top left to bottom right. The first pixel lies in its first
    // triangle and the second in the other, so both must have survived culling.
    EXPECT_EQ(BackBufferAt(12, 34), 0xFFFFFFFFu);
    EXPECT_EQ(BackBufferAt(3, 44), 0xFFFFFFFFu);
}

// Light types, fog modes and alpha functions are uniforms: changing them compiles nothing
// (the step from one light to two does, and the first positional light among directional
// ones), and a
// plain textured sprite was compiled when the device was made.
TEST_F(D3d9FeaturesTest, StatesThatAreUniformsCompileNothing) {
    IDirect3DTexture9* texture = nullptr;
    ASSERT_EQ(device->CreateTexture(2, 2, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &texture, nullptr), D3D_OK);
    int warmed = vantor::testing::ProgramCompileCount();
    EXPECT_GT(warmed, 0);
    device->SetRenderState(D3DRS_LIGHTING, TRUE);  // back to the defaults, for the warmed sprite program
    device->SetRenderState(D3DRS_CULLMODE, D3DCULL_CCW);
    // SampleTexture isn't used here, because it would change the stage operations from their
    // defaults and could ask for a program other than the warmed one.
    device->SetTexture(0, texture);
    ScreenQuad(0, 0, 8, 8);
    EXPECT_EQ(BackBufferAt(4, 4), 0xFF000000u);  // the texture's black
    EXPECT_EQ(vantor::testing::ProgramCompileCount(), warmed);

    device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    device->SetTexture(0, nullptr);
    D3DLIGHT9 light{};
    light.Diffuse = {1, 1, 1, 1};
    light.Direction = {0, 0, 1};
    light.Range = 100.f;
    light.Attenuation0 = 1.f;
    // Theta, Phi and Falloff matter only to the spot light. They are filled in once so that the
    // loop below can change nothing but the type.
    light.Theta = 0.5f, light.Phi = 1.f, light.Falloff = 1.f;
    device->LightEnable(0, TRUE);
    device->SetRenderState(D3DRS_FOGENABLE, TRUE);
    device->SetRenderState(D3DRS_FOGVERTEXMODE, D3DFOG_LINEAR);
    device->SetRenderState(D3DRS_ALPHATESTENABLE, TRUE);
    light.Type = D3DLIGHT_DIRECTIONAL;
    device->SetLight(0, &light);
    NormalQuad(0, 0, -1);
    BackBufferAt(0, 0);  // a read-back draws what the merged UP calls still hold
    int afterFirst = vantor::testing::ProgramCompileCount();
    // The point light comes first and accounts for the one extra compile. The spot light shares
    // that positional form, and the directional light goes back to the program already made for
    // the first draw.
    const D3DLIGHTTYPE types[] = {D3DLIGHT_POINT, D3DLIGHT_SPOT, D3DLIGHT_DIRECTIONAL};
    const DWORD fogModes[] = {D3DFOG_EXP, D3DFOG_EXP2, D3DFOG_LINEAR};
    const DWORD alphaFunctions[] = {D3DCMP_GREATER, D3DCMP_ALWAYS, D3DCMP_NOTEQUAL};
    // The second round repeats the same states, so it also checks that returning to an earlier
    // combination compiles nothing.
    for (int round = 0; round < 2; ++round)
        for (int i = 0; i < 3; ++i) {
            light.Type = types[i];
            device->SetLight(0, &light);
            device->SetRenderState(D3DRS_FOGVERTEXMODE, fogModes[i]);
            device->SetRenderState(D3DRS_ALPHAFUNC, alphaFunctions[i]);
            NormalQuad(0, 0, -1);
        }
    BackBufferAt(0, 0);
    EXPECT_EQ(vantor::testing::ProgramCompileCount(), afterFirst + 1);  // the positional form, once
    // A second light turns the lights into a loop of their count; a third one, or every light
    // off (the one-light form with light 0 lighting nothing), compiles nothing more.
    device->LightEnable(1, TRUE);
    NormalQuad(0, 0, -1);
    // The count is meaningful only after this read-back, since a draw still waiting in the merge
    // buffer hasn't asked for its program yet.
    BackBufferAt(0, 0);
    EXPECT_EQ(vantor::testing::ProgramCompileCount(), afterFirst + 2);
    device->LightEnable(2, TRUE);
    NormalQuad(0, 0, -1);
    // Light 2 was drawn while on, just above. Turning off all three then returns to the one-light
    // form, so the count must stay where it was.
    for (DWORD light : {0u, 1u, 2u}) device->LightEnable(light, FALSE);
    NormalQuad(0, 0, -1);
    BackBufferAt(0, 0);
    EXPECT_EQ(vantor::testing::ProgramCompileCount(), afterFirst + 2);
    texture->Release();
}

// One light is straight code, more a loop of their count: from none to three lights and back
// each adds its share, and none lights nothing.
TEST_F(D3d9FeaturesTest, LightsAddUpFromNoneToThreeAndBack) {
    device->SetRenderState(D3DRS_LIGHTING, TRUE);
    device->SetRenderState(D3DRS_AMBIENT, 0);
    device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    D3DMATERIAL9 material{};
    material.Diffuse = {1, 1, 1, 1};
    device->SetMaterial(&material);
    D3DLIGHT9 light{};
    light.Type = D3DLIGHT_DIRECTIONAL;
    // The light shines along +z onto a normal of -z, so it counts in full. One light gives 0.25 *
    // 255 = 63.75, about 64; two give 127.5 and three 191.25, hence the table below and its
    // tolerance of 1.
    light.Diffuse = {0.25f, 0.25f, 0.25f, 1};
    light.Direction = {0, 0, 1};
    // SetLight stores the parameters without turning the light on, so the first measurement still
    // sees no light.
    for (DWORD i = 0; i < 3; ++i) device->SetLight(i, &light);
    // The quad covers the whole view, so each measurement overwrites the one before and needs no
    // clear. All three channels are equal, so reading the lowest byte is enough.
    auto grey = [&] {
        NormalQuad(0, 0, -1);
        return int(BackBufferAt(16, 16) & 0xFF);
    };
    const int expected[] = {0, 64, 128, 191};
    EXPECT_EQ(grey(), 0);
    for (DWORD on = 1; on <= 3; ++on) {
        device->LightEnable(on - 1, TRUE);
        EXPECT_NEAR(grey(), expected[on], 1) << on << " lights";
    }
    // off is unsigned, and the loop ends when it reaches 0, before off - 1 could wrap round. After
    // light off - 1 goes out, exactly off - 1 lights remain.
    for (DWORD off = 3; off >= 1; --off) {
        device->LightEnable(off - 1, FALSE);
        EXPECT_NEAR(grey(), expected[off - 1], 1) << off - 1 << " lights";
    }
}

// Directional lights alone draw with shorter code: a light turning positional between two
// draws, with nothing else changed, lights by its new type (here out of range: black).
TEST_F(D3d9FeaturesTest, ALightTurningPositionalLightsByItsNewType) {
    device->SetRenderState(D3DRS_LIGHTING, TRUE);
    device->SetRenderState(D3DRS_AMBIENT, 0);
    D3DMATERIAL9 material{};
    material.Diffuse = {1, 1, 1, 1};
    device->SetMaterial(&material);
    D3DLIGHT9 directional{};
    directional.Type = D3DLIGHT_DIRECTIONAL;
    directional.Diffuse = {1, 1, 1, 1};
    directional.Direction = {0, 0, 1};
    D3DLIGHT9 point = directional;
    point.Type = D3DLIGHT_POINT;
    // The quad is about 100 units away and the range is 1, so the point light adds nothing.
    // Ambient is 0 as well, which makes the expected pixel plain black.
    point.Position = {0, 0, -100};
    point.Range = 1;
    point.Attenuation0 = 1;
    device->LightEnable(0, TRUE);
    // The closing directional draw checks the way back: white must return after the positional
    // form has been used.
    for (const D3DLIGHT9& light : {directional, point, directional}) {
        device->SetLight(0, &light);
        NormalQuad(0, 0, -1);
        EXPECT_EQ(BackBufferAt(32, 32), light.Type == D3DLIGHT_POINT ? 0xFF000000u : 0xFFFFFFFFu);
    }
}

// The recorder wraps the fixture's device and writes to a log owned by the test, so the log has to
// outlive the recorder.
TEST_F(D3d9FeaturesTest, RecordingDeviceLogsEachCallAndForwardsIt) {
    std::vector<vantor::testing::DeviceCall> log;
    IDirect3DDevice9* recorder = vantor::testing::CreateRecordingDevice(device, &log);
    ASSERT_NE(recorder, nullptr);
    ASSERT_EQ(recorder->SetRenderState(D3DRS_TEXTUREFACTOR, 0x12345678), D3D_OK);
    D3DMATRIX world = Translation(1, 2, 3);
    ASSERT_EQ(recorder->SetTransform(D3DTS_WORLD, &world), D3D_OK);
    DWORD value = 0;
    // Read from the wrapped device and not through the recorder. This shows that the call was
    // forwarded, and it adds no entry to the log, whose size must be exactly 2.
    device->GetRenderState(D3DRS_TEXTUREFACTOR, &value);
    EXPECT_EQ(value, 0x12345678u);
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(log[0].method, "SetRenderState");
    // Arguments are logged as decimal text: D3DRS_TEXTUREFACTOR is 60, and 0x12345678 is
    // 305419896.
    EXPECT_EQ(log[0].arguments, (std::vector<std::string>{"60", "305419896"}));
    EXPECT_EQ(log[1].method, "SetTransform");
    // The matrix is logged row by row, so the translation appears in the last four numbers.
    EXPECT_EQ(log[1].arguments[1], "[1 0 0 0 0 1 0 0 0 0 1 0 1 2 3 1]");
    recorder->Release();
}

// A device that discards its back buffer shows each whole-window frame (the back buffer's
// texture becomes the window image); drawing goes on into the next back buffer.
TEST_F(D3d9DeviceTest, DiscardingPresentsShowEveryFrame) {
    // This test uses the base fixture and makes its own device, because the swap effect has to be
    // chosen when the device is created.
    D3DPRESENT_PARAMETERS p = Parameters(32, 32);
    p.SwapEffect = D3DSWAPEFFECT_DISCARD;
    ASSERT_EQ(d3d->CreateDevice(0, D3DDEVTYPE_HAL, nullptr, D3DCREATE_HARDWARE_VERTEXPROCESSING, &p, &device), D3D_OK);
    // The colour changes with every frame, so an image left over from the previous present would
    // fail. (31, 31) is the last pixel and checks that the whole window was covered.
    for (D3DCOLOR color : {0xFFFF0000u, 0xFF00FF00u, 0xFF0000FFu}) {
        ASSERT_EQ(device->Clear(0, nullptr, D3DCLEAR_TARGET, color, 1.f, 0), D3D_OK);
        ASSERT_EQ(device->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
        vantor::testing::FramePixels frame = vantor::testing::LastPresentedFrame();
        ASSERT_EQ(frame.width, 32);
        EXPECT_EQ(frame.At(5, 5), color);
        EXPECT_EQ(frame.At(31, 31), color);
    }
    // A partial present still copies only its rectangle onto the kept image.
    ASSERT_EQ(device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFFFFFFFF, 1.f, 0), D3D_OK);
    RECT half = {0, 0, 16, 32};
    // The whole back buffer is white, but just the left 16 columns are presented. Pixel 20 must
    // therefore keep the blue of the last full frame.
    ASSERT_EQ(device->Present(&half, &half, nullptr, nullptr), D3D_OK);
    vantor::testing::FramePixels frame = vantor::testing::LastPresentedFrame();
    EXPECT_EQ(frame.At(5, 5), 0xFFFFFFFFu);
    EXPECT_EQ(frame.At(20, 5), 0xFF0000FFu);
}

// WRAP0 U: u runs from 0.9 to 0.1 across the quad the short way, through 1.0, so the middle
// samples the first texel (red) where plain interpolation passes 0.5 (green).
TEST_F(D3d9FeaturesTest, WrapTakesTheShortWayRound) {
    IDirect3DTexture9* texture = nullptr;
    ASSERT_EQ(device->CreateTexture(4, 1, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &texture, nullptr), D3D_OK);
    D3DLOCKED_RECT locked;
    ASSERT_EQ(texture->LockRect(0, &locked, nullptr, 0), D3D_OK);
    const uint32_t texels[4] = {0xFFFF0000, 0xFF00FF00, 0xFF0000FF, 0xFFFFFFFF};
    std::memcpy(locked.pBits, texels, sizeof texels);
    texture->UnlockRect(0);
    SampleTexture(texture);
    struct Case {
        // Plain interpolation reaches 0.69 at pixel 16 and 0.49 at pixel 32, which are texels 2
        // and 1. With wrapping, u climbs from 0.9 towards 1.1 and gives 0.95 (texel 3) and just
        // over 1.0, which the default WRAP address mode brings back to texel 0.
        DWORD wrap;
        uint32_t at16, at32;
    };
    // u at x = 16: 0.9 - 0.8 * 16.5 / 64 = 0.69 plain, 0.9 + 0.2 * 16.5 / 64 = 0.95 wrapped.
    const Case cases[] = {{0, texels[2], texels[1]}, {D3DWRAP_U, texels[3], texels[0]}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.wrap);
        device->SetRenderState(D3DRS_WRAP0, c.wrap);
        // The step from 0.9 to 0.1 is 0.8, more than half the range, so the short way is +0.2
        // through 1.0. A step of less than 0.5 would look the same in both cases.
        ScreenQuad(0, 0, 64, 8, 0.9f, 0, 0.1f, 1);
        EXPECT_EQ(BackBufferAt(16, 4), c.at16);
        EXPECT_EQ(BackBufferAt(32, 4), c.at32);
    }
    device->SetTexture(0, nullptr);
    texture->Release();
}
