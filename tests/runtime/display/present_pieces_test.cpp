/*
 * Checks CutAroundExcluded, which takes a list of excluded rectangles and a display size and
 * returns the pieces of the display that remain. The cases run from no rectangle at all to a
 * thousand overlapping ones, with equal, nested and out-of-display rectangles in between. Where
 * the exact pieces are not fixed by the test, a per-pixel count decides whether the cut is right,
 * so another way of splitting the same area would pass as well.
 */
#include "runtime/display/present_pieces.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using vantor::display::CutAroundExcluded;

long long Area(const RECT& r) { return static_cast<long long>(r.right - r.left) * (r.bottom - r.top); }

// Every pixel of the display is covered exactly once by the pieces or by an excluded
// rectangle, never by both.
void ExpectExactCover(const std::vector<RECT>& excluded, const std::vector<RECT>& pieces, int width, int height) {
    // One counter per pixel, stored row by row, so pixel (x, y) sits at y * width + x.
    std::vector<int> cover(static_cast<size_t>(width * height), 0);
    for (const RECT& p : pieces) {
        // The bounds are asserted before the counting loop because they keep its index inside the
        // vector. A failed ASSERT leaves only this helper; the calling test carries on.
        ASSERT_LT(p.left, p.right);
        ASSERT_LT(p.top, p.bottom);
        ASSERT_GE(p.left, 0);
        ASSERT_GE(p.top, 0);
        ASSERT_LE(p.right, width);
        ASSERT_LE(p.bottom, height);
        for (int y = p.top; y < p.bottom; ++y)
            for (int x = p.left; x < p.right; ++x) ++cover[static_cast<size_t>(y * width + x)];
    }
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            bool excludedHere = false;
            for (const RECT& e : excluded)
                if (x >= e.left && x < e.right && y >= e.top && y < e.bottom) excludedHere = true;
            // A pixel inside several excluded rectangles still expects 0, and parts of a rectangle
            // outside the display are never looked at. Edges are half open: right and bottom
            // belong to the neighbour.
            ASSERT_EQ(cover[static_cast<size_t>(y * width + x)], excludedHere ? 0 : 1) << x << "," << y;
        }
    }
}

TEST(PresentPieces, NoRectanglesGivesTheWholeDisplay) {
    auto pieces = CutAroundExcluded(nullptr, 0, 40, 30);
    ASSERT_EQ(pieces.size(), 1u);
    EXPECT_EQ(Area(pieces[0]), 40 * 30);
}

TEST(PresentPieces, OneRectangleGivesTheFourBands) {
    RECT r{10, 5, 20, 15};
    auto pieces = CutAroundExcluded(&r, 1, 40, 30);
    // The order is part of the check: top band (y 0 to 5), left part (up to x 10), right part
    // (from x 20), bottom band (from y 15).
    ASSERT_EQ(pieces.size(), 4u);
    EXPECT_EQ(pieces[0].top, 0);
    EXPECT_EQ(pieces[0].bottom, 5);
    EXPECT_EQ(pieces[1].right, 10);
    EXPECT_EQ(pieces[2].left, 20);
    EXPECT_EQ(pieces[3].top, 15);
    ExpectExactCover({r}, pieces, 40, 30);
}

TEST(PresentPieces, WholeDisplayExcludedPresentsNothing) {
    RECT r{0, 0, 40, 30};
    EXPECT_TRUE(CutAroundExcluded(&r, 1, 40, 30).empty());
    // Reaches past all four sides, so the result is empty only if the overhang is cut off rather
    // than turned into pieces.
    RECT larger{-5, -5, 50, 50};
    EXPECT_TRUE(CutAroundExcluded(&larger, 1, 40, 30).empty());
}

TEST(PresentPieces, EqualRectanglesActAsOne) {
    RECT one{10, 5, 20, 15};
    RECT two[2] = {one, one};
    auto single = CutAroundExcluded(&one, 1, 40, 30);
    auto doubled = CutAroundExcluded(two, 2, 40, 30);
    ASSERT_EQ(single.size(), doubled.size());
    // The caller's list is not changed.
    EXPECT_EQ(two[0].right, 20);
    EXPECT_EQ(two[1].right, 20);
}

TEST(PresentPieces, OverlappingRectanglesCoverEachPixelOnce) {
    struct Case {
        std::vector<RECT> excluded;
    };
    const Case cases[] = {
        {{{5, 5, 25, 20}, {15, 10, 35, 28}}},
        {{{0, 0, 10, 30}, {30, 0, 40, 30}, {5, 12, 35, 18}}},
        {{{5, 5, 30, 25}, {10, 10, 15, 15}}},    // one inside the other
        {{{-10, -10, 8, 8}, {35, 25, 60, 60}}},  // reaching out of the display
        {{{2, 2, 6, 6}, {4, 4, 8, 8}, {6, 6, 10, 10}, {8, 8, 12, 12}, {1, 7, 9, 9}}},
    };
    for (const Case& c : cases) {
        auto pieces = CutAroundExcluded(c.excluded.data(), static_cast<int>(c.excluded.size()), 40, 30);
        ExpectExactCover(c.excluded, pieces, 40, 30);
    }
}

TEST(PresentPieces, ManyOverlappingRectanglesStayBounded) {
    std::vector<RECT> excluded;
    // Corners repeat every 37 * 23 = 851 steps, so the last 149 rectangles are exact duplicates.
    // The largest right edge is 36 + 7 = 43 and the largest bottom edge 22 + 5 = 27, so all lie
    // inside 64 x 48.
    for (int i = 0; i < 1000; ++i) excluded.push_back({i % 37, i % 23, i % 37 + 7, i % 23 + 5});
    auto pieces = CutAroundExcluded(excluded.data(), static_cast<int>(excluded.size()), 64, 48);
    // 64 * 48 = 3072 would be one piece for each pixel, the worst cut without overlap.
    EXPECT_LT(pieces.size(), 64u * 48u);
}

}  // namespace
