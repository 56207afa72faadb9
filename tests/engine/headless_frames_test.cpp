// A headless run asked for N frames (VANTOR_FRAMES) with captures (VANTOR_CAPTURE): the game's
// loop runs N frames and N captures are written, numbered like the frames and showing them,
// whichever way the device presents (a copy swap, or the one blit of a discarding swap chain).
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>

#include "engine/startup.h"
#include "engine/vantor.h"
#include "media2d/basic2d/basic2d_commands.h"
#include "platform/win32/kernel.h"
#include "runtime/display/display_state.h"
#include "tests/support/engine_fixture.h"
#include "tests/support/png_pictures.h"
#include "tests/support/test_folder.h"

namespace {

constexpr DWORD kColours[] = {0xFFFF0000, 0xFF0000FF, 0xFF0AC81E, 0xFFFFFFFF, 0xFF808080};

void RunThreeFrames(bool discardingSwapChain) {
    vantor::testing::TestFolder scratch("headless-frames");
    ASSERT_TRUE(scratch.ok());
    const std::string folder = scratch.File("frames");
    ::setenv("VANTOR_FRAMES", "3", 1);
    ::setenv("VANTOR_CAPTURE", folder.c_str(), 1);
    vantor::testing::UseHeadlessRun(1);
    int frames = 0;
    D3DSWAPEFFECT swapEffect = D3DSWAPEFFECT(0);
    vantor::testing::SetGameMain([&] {
        if (discardingSwapChain) {
            // The adapter family the display gives a discarding swap chain in a window.
            auto& display = *vantor::display::State();
            std::snprintf(display.currentAdapterName, sizeof display.currentAdapterName, "NVIDIA test adapter");
            SetDisplayMode(640, 480, 32);
        }
        if (vantor::display::State()->presentParameters)
            swapEffect = vantor::display::State()->presentParameters->SwapEffect;
        // What is drawn between two steps is the frame the second step presents.
        while (KeepRunning() && frames < 100) {
            ClearScreen(kColours[frames % 5]);
            StepFrame();
            ++frames;
        }
        return 0;
    });
    char commandLine[] = "";
    WinMain(GetModuleHandleA(nullptr), nullptr, commandLine, 1);
    ::unsetenv("VANTOR_CAPTURE");
    EXPECT_EQ(swapEffect, discardingSwapChain ? D3DSWAPEFFECT_DISCARD : D3DSWAPEFFECT_COPY);
    EXPECT_EQ(frames, 3);
    std::set<std::string> written;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(folder, error))
        written.insert(entry.path().filename());
    EXPECT_EQ(written, (std::set<std::string>{"frame-000001.png", "frame-000002.png", "frame-000003.png"}));
    for (int n = 1; n <= 3; ++n) {
        char name[32];
        std::snprintf(name, sizeof name, "/frame-%06d.png", n);
        vantor::test::Picture picture = vantor::test::ReadPng(folder + name);
        ASSERT_EQ(picture.width, 640) << name;
        ASSERT_EQ(picture.height, 480) << name;
        EXPECT_EQ(picture.At(320, 240), kColours[n - 1] & 0xFFFFFF) << name;
    }
}

TEST(HeadlessFrames, FrameCountAndCapturesAgreeOnACopySwap) { RunThreeFrames(false); }

TEST(HeadlessFrames, FrameCountAndCapturesAgreeOnADiscardingSwapChain) { RunThreeFrames(true); }

}  // namespace
