// The display, 2D drawing and bitmap libraries set up on a real device at 16 or 32 bits,
// as the start-up chain leaves them, with pixels read back from the back buffer.
#pragma once

#include <gtest/gtest.h>

#include "media2d/basic2d/basic2d_commands.h"
#include "media2d/basic2d/basic2d_library.h"
#include "media2d/bitmap/bitmap_commands.h"
#include "media2d/bitmap/bitmap_library.h"
#include "platform/d3d9/device_hooks.h"
#include "tests/runtime/display/display_fixture.h"

namespace drawing_test {

constexpr DWORD kRed = 0xFFFF0000, kGreen = 0xFF00FF00, kBlue = 0xFF0000FF, kWhite = 0xFFFFFFFF, kBlack = 0xFF000000;

class DrawingTest : public display_test::DisplayTest, public ::testing::WithParamInterface<int> {
protected:
    void SetUp() override {
        DisplayTest::SetUp();
        // A window takes the desktop's 32 bits; 16-bit back buffers come with full screen.
        ASSERT_TRUE(SetModeDirect(640, 480, Depth(), Depth() == 16 ? 0 : 1, 64, 1));
        vantor::display::PassCoreData(core, 1);
        vantor::display::RegisterRefreshEntry(vantor::display::kRefresh2D, vantor::basic2d::RefreshD3D);
        vantor::display::RegisterRefreshEntry(vantor::display::kRefreshBitmap, vantor::bitmap::RefreshD3D);
        vantor::basic2d::Constructor(nullptr);
        vantor::basic2d::SetErrorHandler(&errorWord);
        vantor::basic2d::PassCoreData(core);
        vantor::bitmap::Constructor(nullptr);
        vantor::bitmap::SetErrorHandler(&errorWord);
        vantor::bitmap::PassCoreData(core);
        SetInk(kWhite, kBlack);
        ClearScreen(kBlack);
        vantor::testing::ClearMessageBoxLog();
    }
    void TearDown() override {
        vantor::bitmap::Destructor();
        vantor::basic2d::Destructor();
        DisplayTest::TearDown();
    }
    int Depth() const { return GetParam(); }

    // The back buffer's pixel as 0x00RRGGBB.
    static DWORD Screen(int x, int y) {
        auto frame = vantor::testing::ReadBackBuffer();
        return frame.At(x, y) & 0xFFFFFF;
    }
    static vantor::testing::FramePixels Frame() { return vantor::testing::ReadBackBuffer(); }
    static DWORD Rgb(DWORD colour) { return colour & 0xFFFFFF; }
};

inline std::string DepthName(const ::testing::TestParamInfo<int>& info) { return "Bits" + std::to_string(info.param); }

}  // namespace drawing_test
