// 2D drawing commands on a real back buffer at 16 and 32 bits: shapes, dots, clipping at
// the screen edges, pixel reads, area copies with overlap, and the device refresh.
#include <functional>
#include <iterator>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "runtime/core/core_record.h"
#include "tests/media2d/basic2d/drawing_fixture.h"

namespace drawing_test {
namespace {

struct Probe {
    int x, y;
    DWORD rgb;  // expected 0x00RRGGBB
};

struct ShapeCase {
    const char* name;
    std::function<void()> draw;
    std::vector<Probe> probes;
};

// Ink white, screen cleared black before each case.
const std::vector<ShapeCase>& ShapeCases() {
    static const std::vector<ShapeCase> cases = {
        {"box", [] { DrawBox(10, 10, 20, 20); }, {{10, 10, 0xFFFFFF}, {19, 19, 0xFFFFFF}, {20, 20, 0}, {9, 10, 0}}},
        {"box clipped at the edges",
         [] { DrawBox(-10, -10, 5, 5), DrawBox(630, 470, 700, 500); },
         {{0, 0, 0xFFFFFF}, {4, 4, 0xFFFFFF}, {5, 5, 0}, {639, 479, 0xFFFFFF}, {629, 479, 0}}},
        {"line", [] { DrawLine(0, 50, 100, 50); }, {{0, 50, 0xFFFFFF}, {50, 50, 0xFFFFFF}, {50, 49, 0}, {50, 51, 0}}},
        {"line off the screen", [] { DrawLine(600, 300, 700, 300); }, {{620, 300, 0xFFFFFF}, {639, 300, 0xFFFFFF}}},
        {"dots",
         [] { DrawDot(5, 5), DrawDot(-1, 5), DrawDot(640, 0), DrawDotWithColour(6, 5, kRed); },
         {{5, 5, 0xFFFFFF}, {6, 5, 0xFF0000}, {0, 5, 0}, {639, 0, 0}}},
        {"circle",
         [] { DrawCircle(100, 100, 10); },
         {{110, 100, 0xFFFFFF},
          {90, 100, 0xFFFFFF},
          {100, 110, 0xFFFFFF},
          {100, 90, 0xFFFFFF},
          {100, 100, 0},
          {108, 108, 0xFFFFFF},
          {107, 108, 0xFFFFFF}}},
        {"circle of radius 0", [] { DrawCircle(50, 60, 0); }, {{50, 60, 0xFFFFFF}, {51, 60, 0}, {50, 61, 0}}},
        {"circle over the corner", [] { DrawCircle(0, 0, 10); }, {{10, 0, 0xFFFFFF}, {0, 10, 0xFFFFFF}}},
        // The start point (0, ry) is left out, as no later step returns to it, and x reaches
        // rx - 1 only: trunc(sin(angle) x rx) stays below rx at every step of 0.001.
        {"ellipse",
         [] { DrawEllipse(200, 100, 20, 10); },
         {{219, 100, 0xFFFFFF},
          {181, 100, 0xFFFFFF},
          {200, 109, 0xFFFFFF},
          {200, 91, 0xFFFFFF},
          {200, 110, 0},
          {220, 100, 0},
          {218, 96, 0xFFFFFF},
          {200, 100, 0}}},
        {"gradient box of one colour",
         [] { DrawGradientBox(300, 10, 340, 50, kBlue, kBlue, kBlue, kBlue); },
         {{300, 10, 0x0000FF}, {320, 30, 0x0000FF}, {339, 49, 0x0000FF}, {340, 30, 0}, {320, 50, 0}}},
        {"clear", [] { ClearScreen(kGreen); }, {{0, 0, 0x00FF00}, {639, 479, 0x00FF00}}},
    };
    return cases;
}

TEST_P(DrawingTest, ShapesLandInTheInk) {
    for (const ShapeCase& c : ShapeCases()) {
        SCOPED_TRACE(c.name);
        ClearScreen(kBlack);
        c.draw();
        auto frame = Frame();
        ASSERT_EQ(frame.width, 640);
        for (const Probe& p : c.probes) EXPECT_EQ(frame.At(p.x, p.y) & 0xFFFFFF, p.rgb) << "at " << p.x << "," << p.y;
    }
    EXPECT_EQ(errorWord, 0);
}

TEST_P(DrawingTest, GradientBoxBlendsItsCorners) {
    DrawGradientBox(0, 0, 64, 64, kRed, kRed, kBlue, kBlue);
    auto frame = Frame();
    const DWORD left = frame.At(1, 32), right = frame.At(62, 32);
    EXPECT_GT((left >> 16) & 0xFF, 200u);
    EXPECT_LT(left & 0xFF, 40u);
    EXPECT_GT(right & 0xFF, 200u);
    EXPECT_LT((right >> 16) & 0xFF, 40u);
}

TEST_P(DrawingTest, InkAndPaperAreTheRecordsColours) {
    SetInk(kRed, kBlue);
    EXPECT_EQ(core->inkColour, kRed);
    EXPECT_EQ(core->paperColour, kBlue);
    DrawBox(0, 0, 4, 4);
    core->printCursorX = core->printCursorY = 7;
    EXPECT_EQ(Screen(1, 1), 0xFF0000u);
    ClearScreen(kBlack);
    EXPECT_EQ(core->printCursorX, 0);
    EXPECT_EQ(core->printCursorY, 0);
}

TEST_P(DrawingTest, ColourValuesAndPixelReads) {
    EXPECT_EQ(MakeRgb(300, 0, 0), 0xFF2C0000u);
    EXPECT_EQ(MakeRgb(1, 2, 3), 0xFF010203u);
    EXPECT_EQ(GetRgbRed(0x12345678), 0x34);
    EXPECT_EQ(GetRgbGreen(0x12345678), 0x56);
    EXPECT_EQ(GetRgbBlue(0x12345678), 0x78);
    EXPECT_EQ(GetScreenBytesPerPixel(), Depth() / 8);

    DrawDotWithColour(3, 4, kWhite);
    DrawDotWithColour(4, 4, 0xFF804020);
    EXPECT_EQ(GetPixelColour(3, 4) | 0xFF000000u, kWhite);  // 16-bit white clamps to 255
    const DWORD stored = GetPixelColour(4, 4);
    if (Depth() == 16) {
        // 0x80 >> 3 = 16 -> 132, 0x40 >> 2 = 16 -> 65, 0x20 >> 3 = 4 -> 33
        EXPECT_EQ(stored, 0xFF844121u);
    } else {
        EXPECT_EQ(stored & 0xFFFFFF, 0x804020u);
    }
    EXPECT_EQ(GetPixelColour(-1, 0), 0u);
    EXPECT_EQ(GetPixelColour(640, 0), 0u);

    LockPixels();
    EXPECT_NE(GetLockedPixels(), 0);
    EXPECT_GE(GetLockedPitch(), 640 * Depth() / 8);
    DrawDot(8, 8);  // inside the caller's lock, kept locked
    EXPECT_EQ(GetPixelColour(8, 8) | 0xFF000000u, kWhite);
    UnlockPixels();
    EXPECT_EQ(Screen(8, 8), 0xFFFFFFu);
}

TEST_P(DrawingTest, CopyScreenAreaScrollsAndCopiesOverlaps) {
    // Horizontal bands of 10 rows: red, green, blue, repeating.
    const DWORD bands[3] = {kRed, kGreen, kBlue};
    for (int band = 0; band < 48; ++band) {
        SetInk(bands[band % 3], kBlack);
        DrawBox(0, band * 10, 640, band * 10 + 10);
    }
    CopyScreenArea(0, 0, 640, 480, 0, 10);  // scroll up by 10
    auto frame = Frame();
    EXPECT_EQ(frame.At(5, 0) & 0xFFFFFF, 0x00FF00u);
    EXPECT_EQ(frame.At(5, 455) & 0xFFFFFF, 0x00FF00u);  // old row 465, band 46
    EXPECT_EQ(frame.At(5, 475) & 0xFFFFFF, 0x0000FFu);  // rows below the copied area keep band 47

    // Overlapping rectangles to the right, and a copy cut at the screen edge.
    ClearScreen(kBlack);
    SetInk(kRed, kBlack);
    DrawBox(0, 0, 10, 10);
    CopyScreenArea(5, 0, 10, 10, 0, 0);
    CopyScreenArea(635, 475, 20, 20, 0, 0);
    frame = Frame();
    EXPECT_EQ(frame.At(14, 5) & 0xFFFFFF, 0xFF0000u);
    EXPECT_EQ(frame.At(15, 5) & 0xFFFFFF, 0u);
    EXPECT_EQ(frame.At(639, 479) & 0xFFFFFF, 0xFF0000u);
    CopyScreenArea(-5, -5, 10, 10, 700, 700);  // nothing inside: nothing happens
    EXPECT_EQ(errorWord, 0);
}

TEST_P(DrawingTest, RefreshRemakesTheLineBuffer) {
    LockPixels();  // a lock held over the rebuild is given up
    vantor::display::ChangeDisplayMode(800, 600, Depth());
    ASSERT_NE(GetD3DDevice(), nullptr);
    ASSERT_EQ(core->displayWidth, 800);
    EXPECT_EQ(GetScreenBytesPerPixel(), Depth() / 8);
    ClearScreen(kBlack);
    DrawLine(600, 20, 780, 20);
    DrawDot(700, 500);
    auto frame = Frame();
    ASSERT_EQ(frame.width, 800);
    EXPECT_EQ(frame.At(700, 20) & 0xFFFFFF, 0xFFFFFFu);
    EXPECT_EQ(frame.At(700, 500) & 0xFFFFFF, 0xFFFFFFu);
}

TEST_P(DrawingTest, FailedLockReadsNothing) {
    DrawDotWithColour(1, 1, kRed);  // a lock that succeeded before
    D3DLOCKED_RECT held{};
    ASSERT_EQ(core->currentRenderSurface->LockRect(&held, nullptr, 0), D3D_OK);
    EXPECT_EQ(GetPixelColour(1, 1), 0u);
    EXPECT_EQ(LastWarning(), "Failed to lock pixels");
    core->currentRenderSurface->UnlockRect();
}

// A lock keeps its surface: deleting or replacing the locked bitmap leaves the dots going
// into the surface that was locked, never into freed pixels nor onto the screen.
TEST_P(DrawingTest, LockHoldsItsSurfaceOverTheBitmapsEnd) {
    const std::function<void()> ends[] = {[] { DeleteBitmap(1); }, [] { CreateBitmap(1, 32, 32); }};
    for (const auto& end : ends) {
        CreateBitmap(1, 64, 64);
        LockPixels();
        end();
        DrawDot(3, 3);
        UnlockPixels();
        SetCurrentBitmap(0);
        EXPECT_EQ(Screen(3, 3), 0u);
        DrawDot(4, 4);  // a new lock, on the screen
        EXPECT_EQ(Screen(4, 4), 0xFFFFFFu);
        ClearScreen(kBlack);
        if (BitmapExists(1)) DeleteBitmap(1);
    }
    EXPECT_EQ(errorWord, 0);
}

// A shape drawn through a pixel lock locks only its own box (clipped to the surface), so a
// small circle on a large back buffer moves few pixels between GL and memory; boxes and
// lines lock nothing, and on a 32-bit back buffer neither do circles and ellipses (drawn as
// points).
TEST_P(DrawingTest, PixelShapesLockOnlyTheirBox) {
    struct Case {
        const char* name;
        std::function<void()> draw;
        long long pixels;  // read back and, when drawn, uploaded again
        bool points;       // a circle or ellipse: no lock at 32 bits
    };
    const Case cases[] = {
        {"circle", [] { DrawCircle(100, 100, 25); }, 51 * 51, true},
        {"circle over the corner", [] { DrawCircle(0, 0, 10); }, 11 * 11, true},
        {"circle of negative radius", [] { DrawCircle(300, 200, -4); }, 9 * 9, true},
        {"ellipse", [] { DrawEllipse(200, 100, 20, 10); }, 41 * 21, true},
        {"dot", [] { DrawDot(5, 5); }, 1, false},
        {"dot of a colour", [] { DrawDotWithColour(6, 5, kRed); }, 1, false},
        {"box", [] { DrawBox(10, 10, 20, 20); }, 0, false},
        {"line", [] { DrawLine(0, 50, 100, 50); }, 0, false},
        {"circle off the screen", [] { DrawCircle(-100, -100, 20); }, 0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ClearScreen(kBlack);
        vantor::testing::ResetLockTransfers();
        c.draw();
        const long long pixels = c.points && Depth() == 32 ? 0 : c.pixels;
        EXPECT_EQ(vantor::testing::LockTransfers().read, pixels);
        EXPECT_EQ(vantor::testing::LockTransfers().uploaded, pixels);
    }
    vantor::testing::ResetLockTransfers();
    EXPECT_EQ(GetPixelColour(6, 5) & 0xFFFFFF, 0u);
    EXPECT_EQ(vantor::testing::LockTransfers().read, 1);
    EXPECT_EQ(vantor::testing::LockTransfers().uploaded, 0);
    EXPECT_EQ(errorWord, 0);
}

// Circles and ellipses drawn with no lock held (as points, at 32 bits) light exactly the
// pixels the same shapes light inside a held lock, where every pixel is written through
// memory, whatever states the device was left in: blending that would hide the ink, a depth
// test that fails every pixel, fog, a texture, a scissor and a viewport that cut the screen.
// Those states are what the device holds afterwards, and nothing was moved through a lock.
TEST_P(DrawingTest, CirclesAndEllipsesLightTheLocksPixelsWhateverTheStates) {
    const std::function<void()> shapes[] = {
        [] { DrawCircle(100, 100, 25); },     [] { DrawCircle(0, 0, 10); },
        [] { DrawCircle(639, 479, 30); },     [] { DrawCircle(320, 240, 0); },
        [] { DrawCircle(300, 200, -4); },     [] { DrawEllipse(200, 100, 20, 10); },
        [] { DrawEllipse(630, 10, 40, 25); }, [] { DrawEllipse(400, 300, 3, 60); },
    };
    IDirect3DDevice9* d = GetD3DDevice();
    ASSERT_NE(d, nullptr);
    IDirect3DTexture9* texture = nullptr;
    ASSERT_EQ(d->CreateTexture(4, 4, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &texture, nullptr), D3D_OK);
    const std::pair<D3DRENDERSTATETYPE, DWORD> hostile[] = {
        {D3DRS_ALPHABLENDENABLE, TRUE},  {D3DRS_SRCBLEND, D3DBLEND_ZERO}, {D3DRS_DESTBLEND, D3DBLEND_ONE},
        {D3DRS_ZENABLE, TRUE},           {D3DRS_ZFUNC, D3DCMP_NEVER},     {D3DRS_FOGENABLE, TRUE},
        {D3DRS_SCISSORTESTENABLE, TRUE}, {D3DRS_COLORWRITEENABLE, 0x1},   {D3DRS_ALPHATESTENABLE, TRUE},
        {D3DRS_ALPHAFUNC, D3DCMP_NEVER}};
    const D3DVIEWPORT9 corner{0, 0, 16, 16, 0.0f, 1.0f};
    const RECT scissor{0, 0, 8, 8};
    for (size_t i = 0; i < std::size(shapes); ++i) {
        SCOPED_TRACE("shape " + std::to_string(i));
        ClearScreen(kBlack);
        LockPixels();
        shapes[i]();  // into the held lock, and unlocked
        const auto expected = Frame();
        ClearScreen(kBlack);
        for (const auto& [state, value] : hostile) d->SetRenderState(state, value);
        d->SetTexture(0, texture);
        d->SetViewport(&corner);
        d->SetScissorRect(&scissor);
        vantor::testing::ResetLockTransfers();
        shapes[i]();
        const long long moved = vantor::testing::LockTransfers().read + vantor::testing::LockTransfers().uploaded;
        for (const auto& [state, value] : hostile) {
            DWORD now = 0;
            d->GetRenderState(state, &now);
            EXPECT_EQ(now, value) << "render state " << state;
        }
        D3DVIEWPORT9 viewport{};
        d->GetViewport(&viewport);
        EXPECT_EQ(viewport.Width, corner.Width);
        IDirect3DBaseTexture9* bound = nullptr;
        d->GetTexture(0, &bound);
        EXPECT_EQ(bound, texture);
        if (bound) bound->Release();
        d->SetRenderState(D3DRS_ALPHABLENDENABLE, FALSE), d->SetRenderState(D3DRS_ZENABLE, FALSE);
        d->SetRenderState(D3DRS_FOGENABLE, FALSE), d->SetRenderState(D3DRS_SCISSORTESTENABLE, FALSE);
        d->SetRenderState(D3DRS_COLORWRITEENABLE, 0xF), d->SetRenderState(D3DRS_ALPHATESTENABLE, FALSE);
        d->SetTexture(0, nullptr);
        const D3DVIEWPORT9 whole{0, 0, 640, 480, 0.0f, 1.0f};
        d->SetViewport(&whole);
        const auto drawn = Frame();
        ASSERT_EQ(drawn.width, expected.width);
        int lit = 0, differ = 0;
        for (int y = 0; y < drawn.height; ++y)
            for (int x = 0; x < drawn.width; ++x) {
                lit += (expected.At(x, y) & 0xFFFFFF) != 0;
                differ += (drawn.At(x, y) & 0xFFFFFF) != (expected.At(x, y) & 0xFFFFFF);
            }
        EXPECT_GT(lit, 0);
        EXPECT_EQ(differ, 0);
        if (Depth() == 32) EXPECT_EQ(moved, 0);
    }
    texture->Release();
    EXPECT_EQ(errorWord, 0);
}

// A circle or ellipse whose centre lies near the ends of the int range draws nothing on the
// screen (its offsets are summed without wrapping), and one reaching in from there still
// draws the pixels it touches.
TEST_P(DrawingTest, ShapesFarOffTheScreenDoNotWrap) {
    constexpr int kLow = std::numeric_limits<int>::min(), kHigh = std::numeric_limits<int>::max();
    DrawCircle(kLow, kLow, 25);
    DrawCircle(kHigh, kHigh, 25);
    DrawCircle(kLow + 3, 100, 30);
    DrawCircle(100, kHigh - 3, 30);
    DrawEllipse(kLow, kHigh, 25, 25);
    DrawEllipse(kHigh - 1, kLow + 1, 30, 10);
    DrawCircle(320, 240, kLow);
    auto frame = Frame();
    int lit = 0;
    for (uint32_t p : frame.pixels) lit += (p & 0xFFFFFF) != 0;
    EXPECT_EQ(lit, 0);
    EXPECT_EQ(errorWord, 0);
}

INSTANTIATE_TEST_SUITE_P(Depths, DrawingTest, ::testing::Values(16, 32), DepthName);

}  // namespace
}  // namespace drawing_test
