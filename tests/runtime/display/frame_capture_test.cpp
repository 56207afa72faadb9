// VANTOR_CAPTURE: the display writes the frame just presented as a numbered PNG, on a copy swap
// and on the one blit of a discarding swap chain alike (the frame loop asks once per frame).
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <vector>

#include "tests/runtime/display/display_fixture.h"
#include "tests/support/png_pictures.h"
#include "tests/support/test_folder.h"

namespace display_test {
namespace {

class CaptureTest : public DisplayTest {
protected:
    void ExpectCapturesOfEachPresentedFrame(bool discardingSwapChain);
};

void CaptureTest::ExpectCapturesOfEachPresentedFrame(bool discardingSwapChain) {
    vantor::testing::TestFolder scratch("capture");
    ASSERT_TRUE(scratch.ok());
    const std::string frames = scratch.File("frames");  // made on the first capture
    if (discardingSwapChain) {
        // The adapter family the display gives a discarding swap chain in a window.
        std::snprintf(vantor::display::State()->currentAdapterName, 256, "NVIDIA test adapter");
    }
    ASSERT_TRUE(FirstMode());
    ASSERT_EQ(vantor::display::State()->presentParameters->SwapEffect,
              discardingSwapChain ? D3DSWAPEFFECT_DISCARD : D3DSWAPEFFECT_COPY);
    struct Case {
        int r, g, b;
        uint32_t colour;
    } cases[] = {{255, 0, 0, 0xFF0000}, {0, 0, 255, 0x0000FF}, {10, 200, 30, 0x0AC81E}};
    ::setenv("VANTOR_CAPTURE", frames.c_str(), 1);
    int number = 0;
    for (const Case& c : cases) {
        EndDisplayScene();
        ClearDisplay(c.r, c.g, c.b);
        PresentDisplay();
        CaptureDisplayFrame(++number);
        BeginDisplayScene();
    }
    ::unsetenv("VANTOR_CAPTURE");
    PresentDisplay();
    CaptureDisplayFrame(++number);  // no longer captured
    number = 1;
    for (const Case& c : cases) {
        char name[32];
        std::snprintf(name, sizeof name, "/frame-%06d.png", number++);
        vantor::test::Picture picture = vantor::test::ReadPng(frames + name);
        ASSERT_EQ(picture.width, 640) << name;
        ASSERT_EQ(picture.height, 480) << name;
        EXPECT_EQ(picture.At(0, 0), c.colour) << name;
        EXPECT_EQ(picture.At(639, 479), c.colour) << name;
    }
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(frames), std::filesystem::directory_iterator()), 3);
}

TEST_F(CaptureTest, CaptureWritesEachPresentedFrameAsANumberedPng) { ExpectCapturesOfEachPresentedFrame(false); }

TEST_F(CaptureTest, CaptureWritesTheFramesOfADiscardingSwapChain) { ExpectCapturesOfEachPresentedFrame(true); }

}  // namespace
}  // namespace display_test
