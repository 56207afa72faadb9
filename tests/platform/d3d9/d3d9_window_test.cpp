// The device in a real window (an X display, e.g. Xvfb), where it draws the back buffer
// straight into the window's framebuffer: pictures, viewports, scissors, clears, culling and
// point sprites stand the right way up; locks, copies, another target sharing the depth
// buffer and rectangle presents see the pixels drawn in the window; a copying present keeps
// the back buffer. Skipped where no X display answers (CI may have none).
#include <cstring>

#include "platform/win32/window.h"
#include "tests/platform/d3d9_support.h"
#include "tests/support/x_display.h"

namespace {

using namespace d3d9test;

constexpr int kWidth = 64, kHeight = 48;
constexpr uint32_t kBlue = 0xFF0000FF, kRed = 0xFFFF0000, kGreen = 0xFF00FF00, kYellow = 0xFFFFFF00;

DWORD Bits(float value) {
    DWORD bits;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

class D3d9WindowTest : public D3d9DeviceTest {
protected:
    void SetUp() override {
        if (!vantor::testing::XDisplayAnswers()) GTEST_SKIP() << "no X display answers";
        setenv("VANTOR_VIDEO", "window", 1);
        D3d9DeviceTest::SetUp();
        // Another X server starting beside ours can refuse the connection; SDL then falls back.
        const char* driver = SDL_GetCurrentVideoDriver();
        if (!driver || std::strcmp(driver, "x11") != 0) GTEST_SKIP() << "the X display stopped answering";
        vantor::platform::SetDeviceGlAttributes();
        window = SDL_CreateWindow("device window test", 0, 0, kWidth, kHeight, SDL_WINDOW_OPENGL);
        ASSERT_NE(window, nullptr);
        vantor::testing::SetDeviceWindowOverride(window);
        MakeDevice(kWidth, kHeight);
        ASSERT_TRUE(vantor::testing::DrawsIntoWindow());
        device->SetRenderState(D3DRS_LIGHTING, FALSE);
        device->SetRenderState(D3DRS_ZENABLE, FALSE);
        ASSERT_EQ(device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, kBlue, 1.0f, 0), D3D_OK);
    }

    // A flat quad over [x0, x1) x [y0, y1) at depth z.
    void Quad(float x0, float y0, float x1, float y1, D3DCOLOR color, float z = 0.5f) {
        const ScreenVertex quad[4] = {{x0 - 0.5f, y0 - 0.5f, z, 1, color, 0, 0},
                                      {x1 - 0.5f, y0 - 0.5f, z, 1, color, 1, 0},
                                      {x0 - 0.5f, y1 - 0.5f, z, 1, color, 0, 1},
                                      {x1 - 0.5f, y1 - 0.5f, z, 1, color, 1, 1}};
        device->SetFVF(kScreenFvf);
        ASSERT_EQ(device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad, sizeof quad[0]), D3D_OK);
    }

    // A quad over the whole viewport through the (identity) transforms.
    void ViewportQuad(D3DCOLOR color) {
        const ColorVertex quad[4] = {
            {-1, 1, 0.5f, color}, {1, 1, 0.5f, color}, {-1, -1, 0.5f, color}, {1, -1, 0.5f, color}};
        device->SetFVF(kColorFvf);
        ASSERT_EQ(device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad, sizeof quad[0]), D3D_OK);
    }

    vantor::testing::FramePixels Presented() {
        EXPECT_EQ(device->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
        return vantor::testing::LastPresentedFrame();
    }
};

TEST_F(D3d9WindowTest, PicturesStandUprightInTheWindowAndTheBackBuffer) {
    Quad(0, 0, 32, 16, kRed);
    const vantor::testing::FramePixels frame = Presented();
    ASSERT_EQ(frame.width, kWidth);
    ASSERT_EQ(frame.height, kHeight);
    EXPECT_EQ(frame.At(4, 4), kRed);
    EXPECT_EQ(frame.At(31, 15), kRed);
    EXPECT_EQ(frame.At(32, 4), kBlue);
    EXPECT_EQ(frame.At(4, 16), kBlue);
    EXPECT_EQ(frame.At(4, 40), kBlue);
    EXPECT_EQ(BackBufferAt(4, 4), kRed);
    EXPECT_EQ(BackBufferAt(4, 40), kBlue);
}

// Clear rectangles, viewports and scissor rectangles count rows from the top.
TEST_F(D3d9WindowTest, RectanglesCountRowsFromTheTop) {
    const D3DRECT area = {8, 4, 24, 12};
    ASSERT_EQ(device->Clear(1, &area, D3DCLEAR_TARGET, kGreen, 1.0f, 0), D3D_OK);
    const D3DVIEWPORT9 lowerRight = {32, 24, 32, 24, 0.f, 1.f};
    ASSERT_EQ(device->SetViewport(&lowerRight), D3D_OK);
    ViewportQuad(kRed);
    const RECT bottomRows = {0, 36, kWidth, kHeight};
    device->SetScissorRect(&bottomRows);
    device->SetRenderState(D3DRS_SCISSORTESTENABLE, TRUE);
    ViewportQuad(kYellow);
    const vantor::testing::FramePixels frame = Presented();
    EXPECT_EQ(frame.At(8, 4), kGreen);
    EXPECT_EQ(frame.At(23, 11), kGreen);
    EXPECT_EQ(frame.At(8, 12), kBlue);
    EXPECT_EQ(frame.At(8, 40), kBlue);
    EXPECT_EQ(frame.At(32, 24), kRed);
    EXPECT_EQ(frame.At(63, 35), kRed);
    EXPECT_EQ(frame.At(32, 36), kYellow);
    EXPECT_EQ(frame.At(63, 47), kYellow);
    EXPECT_EQ(frame.At(31, 40), kBlue);
    EXPECT_EQ(frame.At(40, 23), kBlue);
}

// With the default culling, triangles wound counter-clockwise on screen go, clockwise ones stay.
TEST_F(D3d9WindowTest, CullingKeepsItsSense) {
    const ScreenVertex clockwise[3] = {
        {0, 0, 0.5f, 1, kRed, 0, 0}, {32, 0, 0.5f, 1, kRed, 0, 0}, {0, 32, 0.5f, 1, kRed, 0, 0}};
    const ScreenVertex counterClockwise[3] = {
        {32, 0, 0.5f, 1, kGreen, 0, 0}, {32, 32, 0.5f, 1, kGreen, 0, 0}, {64, 0, 0.5f, 1, kGreen, 0, 0}};
    device->SetFVF(kScreenFvf);
    ASSERT_EQ(device->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 1, clockwise, sizeof clockwise[0]), D3D_OK);
    ASSERT_EQ(device->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 1, counterClockwise, sizeof counterClockwise[0]), D3D_OK);
    const vantor::testing::FramePixels frame = Presented();
    EXPECT_EQ(frame.At(4, 4), kRed);
    EXPECT_EQ(frame.At(36, 4), kBlue);
}

// A point sprite puts the texture's top row at its top.
TEST_F(D3d9WindowTest, PointSpritesTakeTheTextureTopRowFirst) {
    IDirect3DTexture9* texture = nullptr;
    ASSERT_EQ(device->CreateTexture(2, 2, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &texture, nullptr), D3D_OK);
    D3DLOCKED_RECT locked;
    ASSERT_EQ(texture->LockRect(0, &locked, nullptr, 0), D3D_OK);
    const uint32_t texels[4] = {kRed, kGreen, kYellow, 0xFFFFFFFF};
    for (int y = 0; y < 2; ++y) std::memcpy(static_cast<uint8_t*>(locked.pBits) + y * locked.Pitch, &texels[y * 2], 8);
    texture->UnlockRect(0);
    device->SetTexture(0, texture);
    device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
    device->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
    device->SetRenderState(D3DRS_POINTSPRITEENABLE, TRUE);
    device->SetRenderState(D3DRS_POINTSIZE, Bits(8.f));
    const ScreenVertex point = {32, 32, 0.5f, 1, 0xFFFFFFFF, 0, 0};
    device->SetFVF(kScreenFvf);
    ASSERT_EQ(device->DrawPrimitiveUP(D3DPT_POINTLIST, 1, &point, sizeof point), D3D_OK);
    const vantor::testing::FramePixels frame = Presented();
    EXPECT_EQ(frame.At(30, 30), texels[0]);
    EXPECT_EQ(frame.At(34, 30), texels[1]);
    EXPECT_EQ(frame.At(30, 34), texels[2]);
    EXPECT_EQ(frame.At(34, 34), texels[3]);
    device->SetTexture(0, nullptr);
    texture->Release();
}

// A lock reads what was drawn in the window, what it writes reaches the window, and copies
// out of and into the back buffer see the same pixels.
TEST_F(D3d9WindowTest, LocksAndCopiesSeeThePixelsDrawnInTheWindow) {
    Quad(0, 0, 32, 16, kRed);
    IDirect3DSurface9* back = nullptr;
    ASSERT_EQ(device->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &back), D3D_OK);
    D3DLOCKED_RECT locked;
    ASSERT_EQ(back->LockRect(&locked, nullptr, 0), D3D_OK);
    auto pixel = [&](int x, int y) -> uint32_t& {
        return reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(locked.pBits) + y * locked.Pitch)[x];
    };
    EXPECT_EQ(pixel(4, 4) | 0xFF000000u, kRed);
    EXPECT_EQ(pixel(4, 40) | 0xFF000000u, kBlue);
    for (int x = 0; x < 8; ++x) pixel(x, 40) = kGreen;
    ASSERT_EQ(back->UnlockRect(), D3D_OK);
    Quad(40, 0, 56, 8, kYellow);
    IDirect3DSurface9* white = nullptr;
    ASSERT_EQ(device->CreateOffscreenPlainSurface(8, 8, D3DFMT_X8R8G8B8, D3DPOOL_SYSTEMMEM, &white, nullptr), D3D_OK);
    ASSERT_EQ(white->LockRect(&locked, nullptr, 0), D3D_OK);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x) pixel(x, y) = 0xFFFFFFFF;
    white->UnlockRect();
    const POINT at = {24, 40};
    ASSERT_EQ(device->UpdateSurface(white, nullptr, back, &at), D3D_OK);
    white->Release();

    IDirect3DSurface9* copy = nullptr;
    ASSERT_EQ(
        device->CreateRenderTarget(kWidth, kHeight, D3DFMT_X8R8G8B8, D3DMULTISAMPLE_NONE, 0, TRUE, &copy, nullptr),
        D3D_OK);
    ASSERT_EQ(device->StretchRect(back, nullptr, copy, nullptr, D3DTEXF_NONE), D3D_OK);
    const RECT corner = {0, 0, 16, 16};
    const RECT lowerRight = {48, 32, 64, 48};
    ASSERT_EQ(device->StretchRect(copy, &corner, back, &lowerRight, D3DTEXF_NONE), D3D_OK);
    ASSERT_EQ(copy->LockRect(&locked, nullptr, D3DLOCK_READONLY), D3D_OK);
    EXPECT_EQ(pixel(4, 4) | 0xFF000000u, kRed);
    EXPECT_EQ(pixel(4, 40) | 0xFF000000u, kGreen);
    EXPECT_EQ(pixel(48, 4) | 0xFF000000u, kYellow);
    copy->UnlockRect();

    const vantor::testing::FramePixels frame = Presented();
    EXPECT_EQ(frame.At(4, 4), kRed);
    EXPECT_EQ(frame.At(4, 40), kGreen);
    EXPECT_EQ(frame.At(8, 40), kBlue);
    EXPECT_EQ(frame.At(48, 4), kYellow);
    EXPECT_EQ(frame.At(28, 44), 0xFFFFFFFFu);
    EXPECT_EQ(frame.At(52, 36), kRed);
    EXPECT_EQ(frame.At(40, 40), kBlue);
    copy->Release();
    back->Release();
}

// A lock written after a present changes the next frame, not the one presented.
TEST_F(D3d9WindowTest, ALockAfterAPresentLeavesThePresentedFrame) {
    Quad(0, 0, 32, 16, kRed);
    ASSERT_EQ(device->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
    IDirect3DSurface9* back = nullptr;
    ASSERT_EQ(device->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &back), D3D_OK);
    const RECT area = {0, 0, 8, 8};
    D3DLOCKED_RECT locked;
    ASSERT_EQ(back->LockRect(&locked, &area, 0), D3D_OK);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x)
            reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(locked.pBits) + y * locked.Pitch)[x] = kGreen;
    ASSERT_EQ(back->UnlockRect(), D3D_OK);
    back->Release();
    const vantor::testing::FramePixels shown = vantor::testing::LastPresentedFrame();
    ASSERT_EQ(shown.width, kWidth);
    EXPECT_EQ(shown.At(4, 4), kRed);
    EXPECT_EQ(Presented().At(4, 4), kGreen);
}

// The next frame begun in the window (a clear, a draw) ends the presented frame there; while
// presented frames are kept it still reads back whole and upright, frame after frame.
TEST_F(D3d9WindowTest, AKeptFrameOutlivesTheNextFramesDrawing) {
    Quad(0, 0, 32, 16, kRed);
    ASSERT_EQ(device->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
    ASSERT_EQ(device->Clear(0, nullptr, D3DCLEAR_TARGET, kGreen, 1.0f, 0), D3D_OK);
    EXPECT_EQ(vantor::testing::LastPresentedFrame().width, 0);
    vantor::testing::KeepPresentedFrames(true);
    for (const uint32_t colour : {kRed, kYellow}) {
        ASSERT_EQ(device->Clear(0, nullptr, D3DCLEAR_TARGET, kBlue, 1.0f, 0), D3D_OK);
        Quad(0, 0, 32, 16, colour);
        ASSERT_EQ(device->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
        ASSERT_EQ(device->Clear(0, nullptr, D3DCLEAR_TARGET, kGreen, 1.0f, 0), D3D_OK);
        Quad(32, 16, 64, 48, kRed);
        const vantor::testing::FramePixels shown = vantor::testing::LastPresentedFrame();
        ASSERT_EQ(shown.width, kWidth);
        ASSERT_EQ(shown.height, kHeight);
        EXPECT_EQ(shown.At(4, 4), colour);
        EXPECT_EQ(shown.At(31, 15), colour);
        EXPECT_EQ(shown.At(4, 40), kBlue);
        EXPECT_EQ(shown.At(40, 40), kBlue);
        EXPECT_EQ(BackBufferAt(40, 40), kRed);  // the frame being drawn is its own
    }
    vantor::testing::KeepPresentedFrames(false);
}

// The automatic depth buffer goes with whichever target uses it: depth written in the window
// holds in a texture target and back.
TEST_F(D3d9WindowTest, AnotherTargetSharesTheDepthBuffer) {
    ASSERT_EQ(device->Clear(0, nullptr, D3DCLEAR_ZBUFFER, 0, 0.5f, 0), D3D_OK);
    device->SetRenderState(D3DRS_ZENABLE, TRUE);
    device->SetRenderState(D3DRS_ZFUNC, D3DCMP_LESS);
    Quad(0, 0, kWidth, 24, kRed, 0.2f);  // the top half's depth is 0.2 now

    IDirect3DTexture9* texture = nullptr;
    ASSERT_EQ(device->CreateTexture(kWidth, kHeight, 1, D3DUSAGE_RENDERTARGET, D3DFMT_X8R8G8B8, D3DPOOL_DEFAULT,
                                    &texture, nullptr),
              D3D_OK);
    IDirect3DSurface9 *target = nullptr, *back = nullptr;
    texture->GetSurfaceLevel(0, &target);
    device->GetRenderTarget(0, &back);
    ASSERT_EQ(device->SetRenderTarget(0, target), D3D_OK);
    ASSERT_EQ(device->Clear(0, nullptr, D3DCLEAR_TARGET, kBlue, 1.0f, 0), D3D_OK);
    Quad(0, 0, kWidth, kHeight, kGreen, 0.35f);  // only below 0.5: the bottom half
    ASSERT_EQ(device->SetRenderTarget(0, back), D3D_OK);
    Quad(0, 0, kWidth, kHeight, kYellow, 0.3f);  // only below 0.35: the bottom half

    IDirect3DSurface9* copy = nullptr;
    ASSERT_EQ(device->CreateOffscreenPlainSurface(kWidth, kHeight, D3DFMT_X8R8G8B8, D3DPOOL_SYSTEMMEM, &copy, nullptr),
              D3D_OK);
    ASSERT_EQ(device->GetRenderTargetData(target, copy), D3D_OK);
    D3DLOCKED_RECT locked;
    ASSERT_EQ(copy->LockRect(&locked, nullptr, D3DLOCK_READONLY), D3D_OK);
    auto pixel = [&](int x, int y) {
        return reinterpret_cast<const uint32_t*>(static_cast<const uint8_t*>(locked.pBits) + y * locked.Pitch)[x] |
               0xFF000000u;
    };
    EXPECT_EQ(pixel(4, 4), kBlue);
    EXPECT_EQ(pixel(4, 40), kGreen);
    copy->UnlockRect();
    const vantor::testing::FramePixels frame = Presented();
    EXPECT_EQ(frame.At(4, 4), kRed);
    EXPECT_EQ(frame.At(4, 40), kYellow);
    copy->Release();
    back->Release();
    target->Release();
    texture->Release();
}

// A copying present leaves the back buffer as it was; a present of rectangles copies as before.
TEST_F(D3d9WindowTest, PresentsKeepTheBackBufferAndRectanglesStillCopy) {
    Quad(0, 0, 16, 16, kRed);
    vantor::testing::FramePixels frame = Presented();
    EXPECT_EQ(frame.At(4, 4), kRed);
    Quad(48, 32, 64, 48, kGreen);
    frame = Presented();
    EXPECT_EQ(frame.At(4, 4), kRed);
    EXPECT_EQ(frame.At(52, 36), kGreen);

    const RECT topLeft = {0, 0, 32, 24};
    ASSERT_EQ(device->Present(&topLeft, nullptr, nullptr, nullptr), D3D_OK);
    frame = vantor::testing::LastPresentedFrame();
    EXPECT_EQ(frame.At(8, 8), kRed);     // (4, 4) scaled by two
    EXPECT_EQ(frame.At(60, 44), kBlue);  // (30, 22)
    EXPECT_TRUE(vantor::testing::DrawsIntoWindow());
    Quad(16, 0, 32, 16, kYellow);
    frame = Presented();
    EXPECT_EQ(frame.At(4, 4), kRed);
    EXPECT_EQ(frame.At(20, 4), kYellow);
    EXPECT_EQ(frame.At(52, 36), kGreen);
}

}  // namespace
