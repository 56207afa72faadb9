// The camera loop inside the engine's frame: which cameras clear and draw under the camera
// mask, and the images cameras render into as sprites and pastes show them, read back from
// the frames of a headless engine.
#include <gtest/gtest.h>

#include <iterator>

#include "media2d/image/image_commands.h"
#include "media2d/image/image_library.h"
#include "media2d/sprite/sprite_commands.h"
#include "platform/d3d9/device_hooks.h"
#include "runtime/core/core_commands.h"
#include "runtime/core/errors.h"
#include "runtime/core/frame.h"
#include "runtime/display/display_library.h"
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

// The frame draws sprites before it swaps and the cameras after, so a sprite showing the
// image camera 1 renders into shows the picture the camera drew in the previous frame; a
// type 1 image holds a copy taken before each rendering, one frame older still.
void ExpectSpriteShowsCameraImage(int type, size_t framesBehind) {
    ASSERT_EQ(vantor::testing::StartHeadlessEngine(), 0);
    vantor::display::ChangeDisplayMode(640, 480, 32);
    SetManualFrames();
    StepFrame();  // frames from here on are presented
    SetBackgroundColor(kRed);
    SetCameraBackgroundOn(0);
    CreateCamera(1);
    RenderCameraToImage(1, 5, 64, 64, type);
    ASSERT_TRUE(HasImage(5));
    ASSERT_EQ(GetImageWidth(5), 64);
    Sprite(1, 300, 200, 5);
    ASSERT_EQ(*vantor::core::RuntimeErrorWordAddress(), 0);
    const D3DCOLOR colours[] = {0xFF00FF00, 0xFF0000FF, 0xFFFFFF00, 0xFF00FFFF, 0xFFFF00FF, 0xFF808080};
    for (size_t frame = 0; frame < std::size(colours); ++frame) {
        SetCameraBackgroundColor(1, colours[frame]);
        StepFrame();  // presents the previous frame's passes under this frame's sprites
        if (frame < framesBehind) continue;
        const vantor::testing::FramePixels shown = vantor::testing::LastPresentedFrame();
        ASSERT_EQ(shown.width, 640);
        const D3DCOLOR seen = colours[frame - framesBehind];
        const int probes[][2] = {{330, 230}, {300, 200}, {363, 263}};  // the middle and corners
        for (const auto& p : probes)
            EXPECT_EQ(shown.At(p[0], p[1]) | 0xFF000000u, seen)
                << std::hex << "frame " << frame << " at " << std::dec << p[0] << "," << p[1];
        EXPECT_EQ(shown.At(299, 230) | 0xFF000000u, kRed);  // camera 0 around the sprite
        EXPECT_EQ(shown.At(364, 264) | 0xFF000000u, kRed);
        EXPECT_EQ(shown.At(10, 10) | 0xFF000000u, kRed);  // camera 1 drew into its image only
    }
}

TEST(CameraFrame, ASpriteShowsTheCameraImageOfThePreviousFrame) { ExpectSpriteShowsCameraImage(0, 1); }

TEST(CameraFrame, ASpriteShowsACopiedCameraImageTwoFramesBehind) { ExpectSpriteShowsCameraImage(1, 2); }

// A display mode change takes every device object: the camera makes its image again at the
// new mode, and a sprite made anew shows it as before.
TEST(CameraFrame, ASpriteShowsTheCameraImageAfterAModeChange) {
    ASSERT_EQ(vantor::testing::StartHeadlessEngine(), 0);
    vantor::display::ChangeDisplayMode(640, 480, 32);
    SetManualFrames();
    StepFrame();
    SetBackgroundColor(kRed);
    SetCameraBackgroundOn(0);
    CreateCamera(1);
    RenderCameraToImage(1, 5, 64, 64);
    Sprite(1, 300, 200, 5);
    SetCameraBackgroundColor(1, kGreen);
    StepFrame();
    vantor::display::ChangeDisplayMode(800, 600, 32);
    ASSERT_NE(GetD3DDevice(), nullptr);
    ASSERT_TRUE(HasImage(5));
    EXPECT_EQ(SpriteExists(1), 0);  // sprites go with the device
    Sprite(1, 300, 200, 5);
    SetBackgroundColor(kRed);  // camera 0 starts again from its defaults
    SetCameraBackgroundOn(0);
    const D3DCOLOR colours[] = {0xFF0000FF, kGrey, kGreen};
    for (size_t frame = 0; frame < std::size(colours); ++frame) {
        SetCameraBackgroundColor(1, colours[frame]);
        StepFrame();
        if (frame == 0) continue;
        const vantor::testing::FramePixels shown = vantor::testing::LastPresentedFrame();
        ASSERT_EQ(shown.width, 800);
        EXPECT_EQ(shown.At(330, 230) | 0xFF000000u, colours[frame - 1]) << std::hex << "frame " << frame;
        EXPECT_EQ(shown.At(700, 500) | 0xFF000000u, kRed);
    }
}

// An image pasted by the game between frames lands in the open scene, over the camera
// passes of the frame just drawn: it shows camera 1's picture of that same frame.
TEST(CameraFrame, APastedCameraImageShowsTheFrameJustDrawn) {
    ASSERT_EQ(vantor::testing::StartHeadlessEngine(), 0);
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
        PasteImage(5, 300, 200);  // through the sprite library's paste
        auto frame = vantor::testing::ReadBackBuffer();
        EXPECT_EQ(frame.At(330, 230) | 0xFF000000u, colour) << std::hex << colour;
        EXPECT_EQ(frame.At(10, 10) | 0xFF000000u, kRed);
    }
}

}  // namespace
}  // namespace scene_test
