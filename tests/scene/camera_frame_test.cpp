// The camera loop inside the engine's frame: which cameras clear and draw under the camera
// mask, read back from the frame of a headless engine.
#include <gtest/gtest.h>

#include "platform/d3d9/device_hooks.h"
#include "runtime/core/frame.h"
#include "runtime/core/core_commands.h"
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

}  // namespace
}  // namespace scene_test
