// Bitmaps on a real device at 16 and 32 bits: making, queries and errors, the current
// bitmap as the drawing target, copies (clipped, scaled, overlapping), the effects by pixel
// tables, data round trips through memory blocks, and the device refresh.
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "media2d/bitmap/bitmap_library.h"
#include "runtime/core/core_record.h"
#include "services/memblock/memblock_commands.h"
#include "services/memblock/memblock_library.h"
#include "tests/media2d/basic2d/drawing_fixture.h"

namespace drawing_test {
namespace {

using Pixels = std::vector<uint32_t>;  // raw surface values, 16 or 32 bits each

// Runs each test at the fixture's depth. Put and Get move pictures as plain vectors of raw values
// through the data commands, and Raw turns a colour into the value expected at that depth, so one
// expectation serves both depths.
class BitmapTest : public DrawingTest {
protected:
    // Bytes in one pixel: 2 at 16 bits, 4 at 32.
    int Bytes() const { return Depth() / 8; }

    // Raw values of a colour at this depth (5-6-5 at 16 bits).
    uint32_t Raw(DWORD colour) const { return Depth() == 16 ? vantor::basic2d::PackColour565(colour) : colour; }

    // Packs the low Bytes() bytes of each value, which relies on little-endian order, into rows
    // without padding. raw must hold width * height values.
    void Put(int bitmap, int width, int height, const Pixels& raw) {
        std::vector<unsigned char> bytes(raw.size() * Bytes());
        for (size_t i = 0; i < raw.size(); ++i) std::memcpy(&bytes[i * Bytes()], &raw[i], Bytes());
        SetBitmapData(bitmap, width, height, Depth(), bytes.data(), static_cast<int>(bytes.size()));
    }

    // Reads a bitmap back through GetBitmapData. A failed read gives an empty vector, so comparing
    // it with an expected picture fails instead of reading through a null pointer.
    Pixels Get(int bitmap) {
        int w = 0, h = 0, d = 0, size = 0;
        unsigned char* data = nullptr;
        GetBitmapData(bitmap, &w, &h, &d, &data, &size, 1);
        Pixels out;
        if (!data) return out;
        EXPECT_EQ(d, Depth());
        // Rows come without padding: 3 x 2 pixels at 16 bits are 12 bytes.
        EXPECT_EQ(size, w * h * d / 8);
        out.resize(static_cast<size_t>(w) * h);
        for (size_t i = 0; i < out.size(); ++i) {
            // Starts at zero because at 16 bits only the low two bytes are copied in.
            uint32_t v = 0;
            std::memcpy(&v, data + i * Bytes(), Bytes());
            out[i] = Depth() == 32 ? (v & 0xFFFFFF) | 0xFF000000u : v;  // X8R8G8B8 alpha is not kept
        }
        // The last argument 1 asks for the pixels; the matching call with 0 ends the read and must
        // leave the pointer null.
        GetBitmapData(bitmap, &w, &h, &d, &data, &size, 0);
        EXPECT_EQ(data, nullptr);
        return out;
    }

    // Reads and clears the error in one step, so an error is not counted again for a later
    // command.
    int TakeError() { return std::exchange(errorWord, 0); }
};

TEST_P(BitmapTest, NumbersAndErrors) {
    // Bitmap 3 is the only one made here; the table relies on 4 and 5 staying missing.
    CreateBitmap(3, 8, 8);
    struct Case {
        const char* name;
        std::function<int()> run;
        int error;
        int result;
    };
    // Commands that return nothing yield 0 through the comma operator, so the result column tells
    // something only for the queries. Asking whether a missing bitmap exists is a plain 0 without
    // an error, while asking its width is error 1002.
    const Case cases[] = {
        {"create 0", [] { return CreateBitmap(0, 64, 64), 0; }, 1001, 0},
        {"create above the range", [] { return CreateBitmap(22000001, 4, 4), 0; }, 1001, 0},
        {"delete 0", [] { return DeleteBitmap(0), 0; }, 1001, 0},
        {"delete missing", [] { return DeleteBitmap(5), 0; }, 1002, 0},
        {"copy onto itself", [] { return CopyBitmap(3, 3), 0; }, 1001, 0},
        {"copy from missing", [] { return CopyBitmap(4, 3), 0; }, 1002, 0},
        {"current missing", [] { return SetCurrentBitmap(5), 0; }, 1002, 0},
        {"exists above the range", [] { return BitmapExists(22000001); }, 1001, 0},
        {"exists missing", [] { return BitmapExists(5); }, 0, 0},
        {"width missing", [] { return BitmapWidth(5); }, 1002, 0},
        {"flip missing", [] { return FlipBitmap(5), 0; }, 1002, 0},
        {"blur above the range", [] { return BlurBitmap(22000001, 3), 0; }, 1001, 0},
        {"load above the range", [] { return LoadBitmap("x.bmp", 22000001), 0; }, 1001, 0},
        {"data of 24 bits",
         [] {
             // 2 x 2 pixels of 3 bytes fill exactly these 12 bytes, so the buffer is long enough
             // and the refusal is for the depth.
             unsigned char b[12] = {};
             return SetBitmapData(3, 2, 2, 24, b, 12), 0;
         },
         116, 0},
    };
    for (const Case& c : cases) {
        // Drops whatever the setup or the previous case left behind.
        TakeError();
        EXPECT_EQ(c.run(), c.result) << c.name;
        EXPECT_EQ(TakeError(), c.error) << c.name;
    }
}

TEST_P(BitmapTest, MadeBitmapIsTheCurrentTarget) {
    ASSERT_EQ(BitmapExists(0), 1);
    EXPECT_EQ(BitmapWidth(0), 640);
    EXPECT_EQ(BitmapDepth(0), Depth());
    CreateBitmap(1, 64, 32);
    EXPECT_EQ(BitmapExists(1), 1);
    EXPECT_EQ(GetCurrentBitmap(), 1);
    EXPECT_EQ(CurrentBitmapWidth(), 64);
    EXPECT_EQ(CurrentBitmapHeight(), 32);
    EXPECT_EQ(CurrentBitmapDepth(), Depth());
    EXPECT_EQ(CurrentBitmapExists(), 1);
    EXPECT_NE(core->currentRenderSurface, core->backBufferSurface);
    EXPECT_EQ(Get(1), Pixels(64 * 32, Raw(0xFF000000)));  // cleared

    // Drawing goes to the bitmap until the screen is current again; then it is copied out.
    SetInk(kRed, kBlack);
    DrawBox(0, 0, 16, 16);
    // The dot lies outside the 16 x 16 box, so (20, 20) and the untouched (25, 25) later tell
    // drawn pixels from cleared ones.
    DrawDotWithColour(20, 20, kWhite);
    // The screen must still be black here, although the box covers the same place in the bitmap.
    EXPECT_EQ(Frame().At(5, 5) & 0xFFFFFF, 0u);
    SetCurrentBitmap(0);
    EXPECT_EQ(core->currentRenderSurface, core->backBufferSurface);
    CopyBitmap(1, 0);
    CopyBitmapArea(1, 0, 0, 16, 16, 0, 100, 100, 132, 132);  // doubled
    auto frame = Frame();
    EXPECT_EQ(frame.At(5, 5) & 0xFFFFFF, 0xFF0000u);
    EXPECT_EQ(frame.At(20, 20) & 0xFFFFFF, 0xFFFFFFu);
    EXPECT_EQ(frame.At(25, 25) & 0xFFFFFF, 0u);
    // Right and bottom edges are exclusive: 16 pixels doubled from 100 end at 131, and 132 is the
    // first one outside.
    EXPECT_EQ(frame.At(131, 131) & 0xFFFFFF, 0xFF0000u);
    EXPECT_EQ(frame.At(132, 132) & 0xFFFFFF, 0u);

    DeleteBitmap(1);
    EXPECT_EQ(BitmapExists(1), 0);
    EXPECT_EQ(GetCurrentBitmap(), 0);
    EXPECT_EQ(errorWord, 0);
}

TEST_P(BitmapTest, CopiesClipScaleAndOverlap) {
    // 100 x 50 red onto 50 x 100 blue: the 50 x 50 top-left block.
    CreateBitmap(1, 100, 50);
    // ClearScreen fills the current target, which is the bitmap just created, so each clear must
    // directly follow its own CreateBitmap.
    ClearScreen(kRed);
    CreateBitmap(2, 50, 100);
    ClearScreen(kBlue);
    CopyBitmap(1, 2);
    Pixels target = Get(2);
    // Index is y * 50 + x: (49, 49) is the last pixel the red reaches, and (10, 60) lies below the
    // 50 rows of the source.
    EXPECT_EQ(target[49 * 50 + 49], Raw(kRed));
    EXPECT_EQ(target[60 * 50 + 10], Raw(kBlue));

    // 10 x 10 onto 20 x 20: every pixel doubled both ways.
    Pixels pattern(100);
    // Blue flips between 0 and 255 from one pixel to the next, so a sample taken one column off or
    // blended shows up.
    for (int i = 0; i < 100; ++i) pattern[i] = Raw(MakeRgb(i * 2, 255 - i * 2, i % 2 ? 255 : 0));
    Put(3, 10, 10, pattern);
    CreateBitmap(4, 20, 20);
    CopyBitmapArea(3, 0, 0, 10, 10, 4, 0, 0, 20, 20);
    Pixels doubled = Get(4), source = Get(3);
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 20; ++x) ASSERT_EQ(doubled[y * 20 + x], source[(y / 2) * 10 + x / 2]) << x << "," << y;

    // Equal, overlapping rectangles of one bitmap copy as if through a copy.
    Pixels row(8);
    for (int i = 0; i < 8; ++i) row[i] = Raw(MakeRgb(i * 30, 0, 0));
    Put(5, 8, 1, row);
    const Pixels before = Get(5);
    // Columns 0 to 5 go to 2 to 7. A plain left-to-right copy would read column 2 after it had
    // been overwritten with column 0, and so repeat the first two pixels along the row.
    CopyBitmapArea(5, 0, 0, 6, 1, 5, 2, 0, 8, 1);
    EXPECT_EQ(Get(5), (Pixels{before[0], before[1], before[0], before[1], before[2], before[3], before[4], before[5]}));
    // Rectangles past the edges are cut, never read or written outside.
    CopyBitmapArea(5, -4, 0, 4, 1, 5, 4, 0, 12, 1);
    CopyBitmapArea(3, 0, 0, 10, 10, 5, -50, -50, 70, 70);
    EXPECT_EQ(errorWord, 0);
}

// One effect and its rule: apply gets the bitmap number, and expect gives the raw value wanted at
// (x, y) from the picture read before the effect.
struct EffectCase {
    const char* name;
    std::function<void(int)> apply;
    std::function<uint32_t(int x, int y, const Pixels& before, int depth)> expect;
};

TEST_P(BitmapTest, EffectsByPixelTables) {
    // 3 x 3, the blue channel rising 0..8 (in 5-bit steps of 2 at 16 bits, 10 at 32).
    Pixels grid(9);
    for (int i = 0; i < 9; ++i) grid[i] = Depth() == 16 ? uint32_t(i * 2) : 0xFF000000u | uint32_t(i * 10);
    // Half of full red rounds down: 31 becomes 15 in five bits, 255 becomes 127 (0x7F) in eight.
    const uint32_t fullRed = Raw(kRed), halfRed = Depth() == 16 ? 15u << 11 : 0xFF7F0000u;
    const EffectCase cases[] = {
        {"flip", FlipBitmap, [](int x, int y, const Pixels& b, int) { return b[(2 - y) * 3 + x]; }},
        {"mirror", MirrorBitmap, [](int x, int y, const Pixels& b, int) { return b[y * 3 + 2 - x]; }},
        {"fade 100", [](int n) { FadeBitmap(n, 100); },
         [](int x, int y, const Pixels& b, int) { return b[y * 3 + x]; }},
        {"fade 101", [](int n) { FadeBitmap(n, 101); },
         [](int x, int y, const Pixels& b, int) { return b[y * 3 + x]; }},
        {"fade 0", [](int n) { FadeBitmap(n, 0); },
         [](int, int, const Pixels&, int d) { return d == 16 ? 0u : 0xFF000000u; }},
        {"blur 1", [](int n) { BlurBitmap(n, 1); }, [](int x, int y, const Pixels& b, int) { return b[y * 3 + x]; }},
        {"blur 10", [](int n) { BlurBitmap(n, 10); }, [](int x, int y, const Pixels& b, int) { return b[y * 3 + x]; }},
        // Size 3: corners average their 4 pixels inside, the middle all 9.
        {"blur 3", [](int n) { BlurBitmap(n, 3); },
         [](int x, int y, const Pixels&, int d) {
             // Scales the sum before dividing, so fractions of a step survive. The top middle
             // pixel sums 0 to 5, which is 15 over 6 pixels: 30 / 6 = 5 at 16 bits and 150 / 6 =
             // 25 at 32. Dividing first would give 4 and 20.
             auto blue = [&](int sum, int count) {
                 return d == 16 ? uint32_t(sum * 2 / count) : 0xFF000000u | uint32_t(sum * 10 / count);
             };
             int sum = 0, count = 0;
             // The window is cut at the picture's edges and count follows it: the top left corner
             // averages 0, 1, 3 and 4, giving 2 steps.
             for (int v = std::max(0, y - 1); v <= std::min(2, y + 1); ++v)
                 for (int u = std::max(0, x - 1); u <= std::min(2, x + 1); ++u) sum += v * 3 + u, ++count;
             return blue(sum, count);
         }},
    };
    for (const EffectCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Effects change the pixels in place, so each case starts from a fresh grid.
        Put(1, 3, 3, grid);
        const Pixels before = Get(1);
        c.apply(1);
        const Pixels after = Get(1);
        for (int y = 0; y < 3; ++y)
            for (int x = 0; x < 3; ++x) EXPECT_EQ(after[y * 3 + x], c.expect(x, y, before, Depth())) << x << "," << y;
    }
    // The last fade in the table is 0; three more rounds of Put and blur have run since.
    EXPECT_EQ(vantor::bitmap::FindBitmap(1)->fade, 0);

    // Flags, fade records and a 16-bit half red.
    Put(2, 2, 3, Pixels(6, fullRed));
    FlipBitmap(2);
    MirrorBitmap(2);
    EXPECT_EQ(BitmapFlipped(2), 1);
    EXPECT_EQ(BitmapMirrored(2), 1);
    // A second flip clears the flag, so it tells the present orientation and not that a flip once
    // happened.
    FlipBitmap(2);
    EXPECT_EQ(BitmapFlipped(2), 0);
    FadeBitmap(2, 101);
    // A fade above 100 is recorded as given even though the pixels stay the same.
    EXPECT_EQ(vantor::bitmap::FindBitmap(2)->fade, 101);
    EXPECT_EQ(Get(2), Pixels(6, fullRed));
    FadeBitmap(2, 50);
    EXPECT_EQ(Get(2), Pixels(6, halfRed));
    BlurBitmap(2, 4);  // uniform: unchanged
    EXPECT_EQ(Get(2), Pixels(6, halfRed));
    // The screen too.
    ClearScreen(kRed);
    FadeBitmap(0, 0);
    EXPECT_EQ(Screen(7, 7), 0u);
    EXPECT_EQ(errorWord, 0);
}

TEST_P(BitmapTest, DataRoundTripsThroughMemoryBlocks) {
    Pixels six = {Raw(kRed), Raw(kGreen), Raw(kBlue), Raw(kWhite), Raw(kBlack), Raw(kRed)};
    Put(1, 3, 2, six);
    int w = 0, h = 0, d = 0, size = 0;
    unsigned char* data = nullptr;
    GetBitmapData(1, &w, &h, &d, &data, &size, 1);
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(size, 3 * 2 * Bytes());  // 24 bytes at 32 bits
    GetBitmapData(1, &w, &h, &d, &data, &size, 0);
    GetBitmapData(9, &w, &h, &d, &data, &size, 1);  // missing: pixels left alone
    EXPECT_EQ(data, nullptr);

    // The block library is started here by hand and given the same error word, so the check at the
    // end covers its commands as well.
    vantor::memblock::Constructor(nullptr);
    vantor::memblock::SetErrorHandler(&errorWord);
    MakeMemoryBlockFromBitmap(1, 1);
    ASSERT_EQ(MemoryBlockExists(1), 1);
    // The bitmap number comes first, then the block: bitmap 2 is made from block 1.
    MakeBitmapFromMemoryBlock(2, 1);
    EXPECT_EQ(BitmapWidth(2), 3);
    EXPECT_EQ(Get(2), Get(1));
    vantor::memblock::Destructor();
    EXPECT_EQ(errorWord, 0);
}

TEST_P(BitmapTest, DataOfAnotherDepthIsConvertedAndClipped) {
    // Rows of the other depth: 32-bit rows into a 16-bit bitmap once overran it.
    const int other = Depth() == 32 ? 16 : 32;
    const DWORD colours[4] = {kRed, kGreen, kBlue, kWhite};
    std::vector<unsigned char> bytes;
    for (DWORD c : colours) {
        const uint32_t v = other == 16 ? vantor::basic2d::PackColour565(c) : c;
        // Appends the low two or four bytes of the value, again relying on little-endian order.
        bytes.insert(bytes.end(), reinterpret_cast<const unsigned char*>(&v),
                     reinterpret_cast<const unsigned char*>(&v) + other / 8);
    }
    SetBitmapData(1, 2, 2, other, bytes.data(), static_cast<int>(bytes.size()));
    // These colours use only 0 or full channels, which convert between 5-6-5 and eight bits
    // without loss, so the comparison can be exact at both depths.
    EXPECT_EQ(Get(1), (Pixels{Raw(kRed), Raw(kGreen), Raw(kBlue), Raw(kWhite)}));

    // Fewer bytes than the rows need: refused, the bitmap kept.
    SetBitmapData(1, 2, 2, other, bytes.data(), static_cast<int>(bytes.size()) - 1);
    EXPECT_EQ(LastWarning(), "Bitmap data is shorter than its rows");
    EXPECT_EQ(Get(1), (Pixels{Raw(kRed), Raw(kGreen), Raw(kBlue), Raw(kWhite)}));

    // The screen is never remade: rows wider and longer than it are cut to it.
    std::vector<uint32_t> wide(700 * 500, kGreen);
    SetBitmapData(0, 700, 500, 32, reinterpret_cast<const unsigned char*>(wide.data()),
                  static_cast<int>(wide.size() * 4));
    // The last pixel of the 640 x 480 screen; being green shows that rows were stepped by the
    // data's width of 700.
    EXPECT_EQ(Screen(639, 479), 0x00FF00u);
    EXPECT_EQ(BitmapWidth(0), 640);
    EXPECT_EQ(errorWord, 0);
}

TEST_P(BitmapTest, FailedLocksStopCopiesAndReads) {
    Put(2, 4, 4, Pixels(16, Raw(kRed)));
    // Made after bitmap 2 so that it is the current bitmap, the one LockPixels takes.
    CreateBitmap(1, 8, 8);
    LockPixels();  // bitmap 1 held by the 2D library
    vantor::testing::ClearMessageBoxLog();
    CopyBitmapArea(2, 0, 0, 4, 4, 1, 0, 0, 8, 8);
    EXPECT_EQ(LastWarning(), "Failed to lock bitmap");
    int w = 0, h = 0, d = 0, size = 0;
    unsigned char* data = nullptr;
    // Both failures give the same text, so the log is emptied again to prove that the second
    // warning is new.
    vantor::testing::ClearMessageBoxLog();
    GetBitmapData(1, &w, &h, &d, &data, &size, 1);
    EXPECT_EQ(data, nullptr);
    EXPECT_EQ(LastWarning(), "Failed to lock bitmap");
    // Must come before Get, which would otherwise fail on the lock and return nothing. The 64
    // cleared pixels then show that the refused copy wrote none of its red.
    UnlockPixels();
    EXPECT_EQ(Get(1), Pixels(64, Raw(0xFF000000)));
}

TEST_P(BitmapTest, RefreshKeepsOnlyTheScreen) {
    CreateBitmap(1, 16, 16);
    CreateBitmap(2, 16, 16);
    // A bitmap, not the screen, is current before the mode change, so the later return to 0 is a
    // real switch.
    ASSERT_EQ(GetCurrentBitmap(), 2);
    vantor::display::ChangeDisplayMode(800, 600, Depth());
    ASSERT_NE(GetD3DDevice(), nullptr);
    EXPECT_EQ(BitmapExists(1), 0);
    EXPECT_EQ(BitmapExists(2), 0);
    EXPECT_EQ(BitmapExists(0), 1);
    EXPECT_EQ(BitmapWidth(0), 800);
    EXPECT_EQ(BitmapDepth(0), Depth());
    EXPECT_EQ(GetCurrentBitmap(), 0);
    EXPECT_EQ(core->currentRenderSurface, core->backBufferSurface);
    // A number lost in the refresh can be used again, and drawing must reach the new bitmap on the
    // changed device.
    CreateBitmap(1, 16, 16);
    SetInk(kGreen, kBlack);
    DrawBox(0, 0, 16, 16);
    EXPECT_EQ(Get(1), Pixels(256, Raw(kGreen)));
    EXPECT_EQ(errorWord, 0);
}

INSTANTIATE_TEST_SUITE_P(Depths, BitmapTest, ::testing::Values(16, 32), DepthName);

}  // namespace
}  // namespace drawing_test
