/*
 * Checks which parts of the back buffer PresentDisplay sends to the window and where they land.
 * Each test sets up a present list or an excluded area in the record, presents, and compares the
 * logged source and destination rectangles, or reads back the frame. Sources are in display pixels
 * and destinations in client pixels, so the two differ once the client area is enlarged. The order
 * of the logged presents counts where a list is expected.
 */
#include <vector>

#include "tests/runtime/display/display_fixture.h"

namespace display_test {
namespace {

bool SameRect(const RECT& a, const RECT& b) {
    return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

// The mode set leaves the scene open, and Direct3D 9 does not present inside a scene, so SetUp
// closes it. The log is cleared last to drop any present made during the set-up.
class PresentTest : public DisplayTest {
protected:
    void SetUp() override {
        DisplayTest::SetUp();
        ASSERT_TRUE(FirstMode());
        EndDisplayScene();
        vantor::testing::ClearPresentLog();
    }

    // Gives the window a client area twice the display size.
    void DoubleTheClientArea() {
        RECT outer{}, client{};
        GetWindowRect(window, &outer);
        GetClientRect(window, &client);
        // The frame is what the outer size has beyond the client size, and it must be added back
        // to make the client area exactly double.
        int frameW = (outer.right - outer.left) - client.right;
        int frameH = (outer.bottom - outer.top) - client.bottom;
        SetWindowPos(window, HWND_TOP, 0, 0, 2 * core->displayWidth + frameW, 2 * core->displayHeight + frameH,
                     SWP_NOMOVE);
        GetClientRect(window, &client);
        ASSERT_EQ(client.right, 2 * core->displayWidth);
    }

    // The sizes must agree before the loop, which indexes both lists together.
    void ExpectPresents(const std::vector<std::pair<RECT, RECT>>& expected) {
        const auto& log = vantor::testing::PresentLog();
        ASSERT_EQ(log.size(), expected.size());
        for (size_t i = 0; i < log.size(); ++i) {
            EXPECT_TRUE(log[i].hasSource && log[i].hasDest) << i;
            EXPECT_TRUE(SameRect(log[i].source, expected[i].first)) << i;
            EXPECT_TRUE(SameRect(log[i].dest, expected[i].second)) << i;
        }
    }
};

TEST_F(PresentTest, PlainPresentShowsTheWholeBackBuffer) {
    PresentDisplay();
    const auto& log = vantor::testing::PresentLog();
    ASSERT_EQ(log.size(), 1u);
    EXPECT_FALSE(log[0].hasSource);
    EXPECT_FALSE(log[0].hasDest);
}

TEST_F(PresentTest, PresentRectanglesGoToTheirScaledPlaces) {
    DoubleTheClientArea();
    SetPresentRectangleMode(1);
    AddPresentRectangle({0, 0, 100, 50});
    AddPresentRectangle({200, 100, 333, 201});
    PresentDisplay();
    // The client area is twice the display, so every edge doubles: 333 becomes 666 and 201 becomes
    // 402.
    ExpectPresents({{{0, 0, 100, 50}, {0, 0, 200, 100}}, {{200, 100, 333, 201}, {400, 200, 666, 402}}});

    vantor::testing::ClearPresentLog();
    // An empty list with the mode still on presents nothing. It does not fall back to the whole
    // picture, which returns only with mode 0.
    ClearPresentRectangles();
    PresentDisplay();
    EXPECT_TRUE(vantor::testing::PresentLog().empty());

    SetPresentRectangleMode(0);
    PresentDisplay();
    EXPECT_EQ(vantor::testing::PresentLog().size(), 1u);
}

TEST_F(PresentTest, PresentRectanglesAreCutToTheDisplay) {
    DoubleTheClientArea();
    SetPresentRectangleMode(1);
    // These edges lie 4000000000 apart, more than a 32-bit int holds, and doubling one of them
    // would overflow too. They have to be cut to the display before any size or scale is worked
    // out.
    AddPresentRectangle({-2000000000, -2000000000, 2000000000, 2000000000});
    AddPresentRectangle({600, 400, 900, 900});
    AddPresentRectangle({700, 0, 800, 100});  // wholly off the display
    PresentDisplay();
    ExpectPresents({{{0, 0, 640, 480}, {0, 0, 1280, 960}}, {{600, 400, 640, 480}, {1200, 800, 1280, 960}}});
}

TEST_F(PresentTest, ExcludedRectangleLeavesFourBands) {
    core->excludedRect[0] = 100;
    core->excludedRect[1] = 120;
    core->excludedRect[2] = 300;
    core->excludedRect[3] = 200;
    PresentDisplay();
    // The order is top, left, right, bottom. Top and bottom span the full width, while the side
    // bands cover only rows 120 to 200, so no pixel is sent twice.
    ExpectPresents({{{0, 0, 640, 120}, {0, 0, 640, 120}},
                    {{0, 120, 100, 200}, {0, 120, 100, 200}},
                    {{300, 120, 640, 200}, {300, 120, 640, 200}},
                    {{0, 200, 640, 480}, {0, 200, 640, 480}}});
}

// The excluded half touches the top, left and bottom edges, so three of the four bands are empty
// and must be dropped. The remaining one starts at 320, which lands at 640.
TEST_F(PresentTest, ExcludedRectangleBandsAreScaledToTheWindow) {
    DoubleTheClientArea();
    core->excludedRect[0] = 0;
    core->excludedRect[1] = 0;
    core->excludedRect[2] = 320;
    core->excludedRect[3] = 480;
    PresentDisplay();
    ExpectPresents({{{320, 0, 640, 480}, {640, 0, 1280, 960}}});
}

TEST_F(PresentTest, ExcludedListPresentsEveryPixelOutsideItOnce) {
    // The first two overlap and the third repeats the first, so subtracting each area in turn
    // would remove too much.
    RECT excluded[3] = {{50, 50, 250, 200}, {200, 150, 400, 300}, {50, 50, 250, 200}};
    core->excludedRects = excluded;
    core->excludedRectCount = 3;
    PresentDisplay();
    const auto& log = vantor::testing::PresentLog();
    ASSERT_FALSE(log.empty());
    long long area = 0;
    for (const auto& p : log) {
        EXPECT_TRUE(SameRect(p.source, p.dest));
        for (const RECT& e : excluded) {
            bool overlaps = p.source.left < e.right && e.left < p.source.right && p.source.top < e.bottom &&
                            e.top < p.source.bottom;
            EXPECT_FALSE(overlaps);
        }
        // With overlaps ruled out above, the total shows the rest: a gap would make it too small
        // and a doubled piece too large.
        area += static_cast<long long>(p.source.right - p.source.left) * (p.source.bottom - p.source.top);
    }
    // The two distinct rectangles cover 200x150 + 200x150 less their 50x50 overlap.
    EXPECT_EQ(area, 640LL * 480 - (30000 + 30000 - 2500));
    // The list itself is left as the video library wrote it.
    EXPECT_EQ(excluded[2].right, 250);
    // The record outlives this local array, so the pointer must not stay in it.
    core->excludedRects = nullptr;
    core->excludedRectCount = 0;
}

TEST_F(PresentTest, ExcludedListCoveringTheDisplayPresentsNothing) {
    RECT excluded[1] = {{0, 0, 640, 480}};
    core->excludedRects = excluded;
    core->excludedRectCount = 1;
    PresentDisplay();
    EXPECT_TRUE(vantor::testing::PresentLog().empty());
    core->excludedRects = nullptr;
    core->excludedRectCount = 0;
}

// The first present fills the window with blue, and the second sends only the right half of a red
// picture. At x 100 the blue must remain, while x 500 turns red.
TEST_F(PresentTest, ExcludedAreaKeepsWhatTheWindowShowedBefore) {
    ClearDisplay(0, 0, 255);
    PresentDisplay();
    ClearDisplay(255, 0, 0);
    core->excludedRect[0] = 0;
    core->excludedRect[1] = 0;
    core->excludedRect[2] = 320;
    core->excludedRect[3] = 480;
    PresentDisplay();
    auto frame = vantor::testing::LastPresentedFrame();
    ASSERT_EQ(frame.width, 640);
    EXPECT_EQ(frame.At(100, 240) & 0xFFFFFF, 0x0000FFu);
    EXPECT_EQ(frame.At(500, 240) & 0xFFFFFF, 0xFF0000u);
}

}  // namespace
}  // namespace display_test
