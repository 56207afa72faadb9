// The camera loop inside the engine's frame: which cameras clear and draw under the camera
// mask, read back from the frame of a headless engine.
#include <gtest/gtest.h>

#include "platform/d3d9/device_hooks.h"
#include "runtime/core/frame.h"
#include "runtime/core/core_commands.h"
#include "runtime/display/display_library.h"
#include "media2d/image/image_commands.h"
#include "media2d/image/image_library.h"
#include "scene/camera/camera_commands.h"
#include "tests/support/engine_fixture.h"

namespace scene_test {
namespace {

constexpr D3DCOLOR kRed = 0xFFFF0000, kGreen = 0xFF00FF00, kGrey = 0xFF404040;

TEST(CameraFrame, TheCameraMaskChoosesWhichCamerasClear) {
    ASSERT_EQ(vantor::testing::StartHeadlessEngine(), 0);
    SetManualFrames();
    SetBackgroundColor(kRed);
    SetCameraBackgroundOn(0);
    CreateCamera(1);
    SetCameraView(1, 0, 0, 320, 240);
    SetCameraBackgroundColor(1, kGreen);
    const struct {
        unsigned mask;
        D3DCOLOR inCamera1, outside;
    } cases[] = {{~0u, kGreen, kRed}, {1u, kRed, kRed}, {2u, kGreen, kGrey}, {0u, kGrey, kGrey}};
    for (const auto& c : cases) {
        SetCameraMask(c.mask);
        GetD3DDevice()->Clear(0, nullptr, D3DCLEAR_TARGET, kGrey, 1, 0);
        DrawFrame();
        auto frame = vantor::testing::ReadBackBuffer();
        ASSERT_GT(frame.width, 320);
        EXPECT_EQ(frame.At(10, 10) | 0xFF000000u, c.inCamera1) << std::hex << c.mask;
        EXPECT_EQ(frame.At(frame.width - 10, frame.height - 10) | 0xFF000000u, c.outside) << std::hex << c.mask;
    }
}

// What the sprite library does with a paste: the image's texture on a screen quad.
void PasteAsQuad(int image, int x, int y, float u, float v, int) {
    struct Vertex {
        float x, y, z, rhw, u, v;
    };
    const float l = float(x) - 0.5f, t = float(y) - 0.5f, r = l + 64, b = t + 64;
    const Vertex quad[] = {{l, t, 0, 1, 0, 0}, {r, t, 0, 1, u, 0}, {l, b, 0, 1, 0, v}, {r, b, 0, 1, u, v}};
    IDirect3DDevice9* d = GetD3DDevice();
    d->SetTexture(0, GetImageTexture(image));
    d->SetRenderState(D3DRS_LIGHTING, FALSE);
    d->SetRenderState(D3DRS_ZENABLE, FALSE);
    d->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
    d->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
    d->SetFVF(D3DFVF_XYZRHW | D3DFVF_TEX1);
    d->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad, sizeof(Vertex));
    d->SetTexture(0, nullptr);
}

// The image a camera renders into, pasted by the game between frames, shows the picture the
// camera drew in the last frame.
TEST(CameraFrame, APastedCameraImageShowsTheLastFrame) {
    ASSERT_EQ(vantor::testing::StartHeadlessEngine(), 0);
    vantor::image::RegisterSpriteLinks(PasteAsQuad, nullptr);  // no sprite library yet
    vantor::image::LinkSpriteLibrary(nullptr);
    SetManualFrames();
    SetBackgroundColor(kRed);
    SetCameraBackgroundOn(0);
    CreateCamera(1);
    SetCameraBackgroundColor(1, kGreen);
    RenderCameraToImage(1, 5, 64, 64);
    ASSERT_TRUE(HasImage(5));
    const D3DCOLOR colours[] = {kGreen, 0xFF0000FF, kGrey};
    for (D3DCOLOR colour : colours) {
        SetCameraBackgroundColor(1, colour);
        DrawFrame();
        PasteImage(5, 300, 200);
        auto frame = vantor::testing::ReadBackBuffer();
        EXPECT_EQ(frame.At(330, 230) | 0xFF000000u, colour) << std::hex << colour;
        EXPECT_EQ(frame.At(10, 10) | 0xFF000000u, kRed);  // camera 1 drew into its image only
    }
}

}  // namespace
}  // namespace scene_test
