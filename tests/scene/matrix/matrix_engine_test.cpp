// The game's battlefield grid in the started engine, textured through the image library:
// lit and fogged ground by pixel probes, and the grid's own hold on its texture.
#include <gtest/gtest.h>

#include "media2d/image/image_commands.h"
#include "platform/d3d9/device_hooks.h"
#include "platform/d3dx/d3dx_math.h"
#include "runtime/core/errors.h"
#include "runtime/display/display_commands.h"
#include "runtime/display/display_library.h"
#include "runtime/support/maths_commands.h"
#include "scene/light/light_commands.h"
#include "scene/matrix/matrix_commands.h"
#include "scene/matrix/matrix_library.h"
#include "tests/support/engine_fixture.h"

namespace {

constexpr D3DCOLOR kGround = 0xFF20A020;

class MatrixEngineTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(vantor::testing::StartHeadlessEngine(), 0);
        vantor::display::ChangeDisplayMode(640, 480, 32);
        ASSERT_NE(GetD3DDevice(), nullptr);
        *vantor::core::RuntimeErrorWordAddress() = 0;
    }
    void TearDown() override { vantor::matrix::Destructor(); }

    // A 100 x 100 image of one colour: not a power of two, so the grid has it stretched.
    static void GroundImage(int image) {
        IDirect3DTexture9* texture = CreateImage(image, 100, 100);
        ASSERT_NE(texture, nullptr);
        LockImage(image);
        for (int y = 0; y < 100; ++y)
            for (int x = 0; x < 100; ++x) WriteImagePixel(image, y, x, 255, 0x20, 0xA0, 0x20);
        UnlockImage(image);
    }

    // The game's grid, looked at from behind its near edge.
    static void Battlefield() {
        CreateMatrix(1, 3000, 3000, 10, 10);
        SeedRandom(7);
        SetRandomMatrixHeights(1, 20);
        PositionMatrix(1, -500, -10, -500);
        D3DXMATRIX view, projection;
        D3DXVECTOR3 eye(1000, 400, -900), at(1000, 0, 800), up(0, 1, 0);
        D3DXMatrixLookAtLH(&view, &eye, &at, &up);
        D3DXMatrixPerspectiveFovLH(&projection, D3DX_PI / 4, 640.0f / 480.0f, 1, 10000);
        GetD3DDevice()->SetTransform(D3DTS_VIEW, &view);
        GetD3DDevice()->SetTransform(D3DTS_PROJECTION, &projection);
    }

    static vantor::testing::FramePixels Frame() {
        IDirect3DDevice9* d = GetD3DDevice();
        d->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000, 1.0f, 0);
        d->BeginScene();
        vantor::matrix::DrawMatricesPass0();
        vantor::matrix::DrawMatricesPass1();
        d->EndScene();
        return vantor::testing::ReadBackBuffer();
    }

    static int Red(uint32_t c) { return (c >> 16) & 0xFF; }
    static int Green(uint32_t c) { return (c >> 8) & 0xFF; }
    static int Blue(uint32_t c) { return c & 0xFF; }
};

TEST_F(MatrixEngineTest, BattlefieldIsWireframeThenTexturedLitAndFogged) {
    Battlefield();
    vantor::testing::FramePixels wire = Frame();
    int drawn = 0;
    for (uint32_t p : wire.pixels) drawn += (p & 0xFFFFFF) != 0;
    EXPECT_GT(drawn, 1000);  // the lines, and no filled tiles
    EXPECT_LT(drawn, 640 * 480 / 5);
    GroundImage(2);
    SetMatrixTexture(1, 2, 1, 1);
    EXPECT_EQ(*vantor::core::RuntimeErrorWordAddress(), 0);
    D3DSURFACE_DESC desc{};
    vantor::matrix::FindMatrixRecord(1)->textures[0]->GetLevelDesc(0, &desc);
    EXPECT_EQ(desc.Width, 128u);  // stretched to the next power of two
    // Lit by the scene's directional light and ambient: the ground's hue, every probe.
    vantor::testing::FramePixels lit = Frame();
    for (int y : {460, 400, 300, 200}) {
        const uint32_t c = lit.At(320, y);
        EXPECT_GT(Green(c), 2 * Red(c) + 20) << std::hex << c << " at row " << std::dec << y;
        EXPECT_NEAR(Red(c), Blue(c), 4) << y;
    }
    // Red fog from 500 to 3000 units: the far ground turns red, the near ground stays green.
    SetFogColorRGB(255, 0, 0);
    SetFogRange(500, 3000);
    FogOn();
    vantor::testing::FramePixels fogged = Frame();
    const uint32_t nearPixel = fogged.At(320, 460), farPixel = fogged.At(320, 200);
    EXPECT_GT(Green(nearPixel), Red(nearPixel)) << std::hex << nearPixel;
    EXPECT_GT(Red(farPixel), Green(farPixel)) << std::hex << farPixel;
    EXPECT_GT(Red(farPixel), Red(nearPixel));
    FogOff();
}

// Deleting the image leaves the grid its own reference: it still draws the ground.
TEST_F(MatrixEngineTest, DeletingTheGroundImageLeavesTheGridAValidTexture) {
    Battlefield();
    GroundImage(2);
    SetMatrixTexture(1, 2, 1, 1);
    DeleteImage(2);
    EXPECT_EQ(ImageExists(2), 0);
    const uint32_t c = Frame().At(320, 400);
    EXPECT_GT(Green(c), 2 * Red(c) + 20) << std::hex << c;
    vantor::matrix::Destructor();  // the grid lets its reference go
}

}  // namespace
