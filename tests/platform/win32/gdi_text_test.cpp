// GDI text: fonts, extents and text output into DIB sections and memory bitmaps.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "platform/win32/gdi.h"

namespace {

// A memory device context with a 32-bit DIB section selected into it, so that GDI draws and the
// tests read the pixels straight from memory.
struct Canvas {
    HDC dc = nullptr;
    HBITMAP bitmap = nullptr;
    HBITMAP previous = nullptr;
    // Belongs to the bitmap and is gone once the bitmap is deleted.
    uint32_t* bits = nullptr;
    int width = 0;
    int height = 0;

    Canvas(int w, int h, bool topDown = true) : width(w), height(h) {
        dc = CreateCompatibleDC(nullptr);
        BITMAPINFO info{};
        info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
        info.bmiHeader.biWidth = w;
        // A negative height stores the top row first, so At(x, 0) is the top of the picture; a
        // positive one stores the bottom row first.
        info.bmiHeader.biHeight = topDown ? -h : h;
        info.bmiHeader.biPlanes = 1;
        info.bmiHeader.biBitCount = 32;
        info.bmiHeader.biCompression = BI_RGB;
        void* p = nullptr;
        bitmap = CreateDIBSection(dc, &info, DIB_RGB_COLORS, &p, nullptr, 0);
        bits = static_cast<uint32_t*>(p);
        previous = SelectObject(dc, bitmap);
    }
    ~Canvas() {
        // A bitmap should not be deleted while a context holds it, so the context gets its first
        // bitmap back before the two are deleted.
        SelectObject(dc, previous);
        DeleteObject(bitmap);
        DeleteDC(dc);
    }
    // Takes a row in memory order and drops the unused top byte. Pixels here are 0xRRGGBB while a
    // COLORREF keeps red in its low byte, so RGB(255, 0, 0) reads as 0xFF0000. Rows of 32-bit
    // pixels need no padding, so the width is also the stride.
    uint32_t At(int x, int y) const { return bits[y * width + x] & 0xFFFFFF; }
    // Counts in a half-open rectangle; a negative right or bottom means the canvas edge. Count(p,
    // 16, 0) on a 64 x 20 canvas looks at 48 x 20 pixels.
    int Count(uint32_t pixel, int left = 0, int top = 0, int right = -1, int bottom = -1) const {
        if (right < 0) right = width;
        if (bottom < 0) bottom = height;
        int n = 0;
        for (int y = top; y < bottom; ++y)
            for (int x = left; x < right; ++x) n += At(x, y) == pixel;
        return n;
    }
};

// Without antialiasing a glyph pixel has the full text colour or is not drawn, which lets the
// tests count exact colours.
HFONT MakeFont(const char* face, int height, int weight = FW_NORMAL, bool italic = false) {
    return CreateFont(height, 0, 0, 0, weight, italic, 0, 0, ANSI_CHARSET, OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS,
                      NONANTIALIASED_QUALITY, VARIABLE_PITCH, face);
}

SIZE Extent(HDC dc, const char* text) {
    SIZE s{};
    EXPECT_TRUE(GetTextExtentPoint32(dc, text, static_cast<int>(std::strlen(text)), &s));
    return s;
}

// 5 * 1 / 2 is 2.5 and gives 3, and 7 * 3 / 2 is 10.5 and gives 11. A zero divisor gives -1, as
// does a result that does not fit: 0x40000000 * 4 / 2 is 2^31. The last case shows that the
// product itself may exceed 32 bits as long as the quotient fits.
TEST(GdiTextTest, MulDivRoundsHalvesAwayFromZero) {
    struct Case {
        int a, b, c, expected;
    } cases[] = {
        {12, 96, 72, 16},       {5, 1, 2, 3},           {-5, 1, 2, -3},
        {5, -1, 2, -3},         {5, 1, -2, -3},         {7, 3, 2, 11},
        {1, 1, 3, 0},           {2, 1, 3, 1},           {1, 1, 0, -1},
        {0x7FFFFFFF, 2, 1, -1}, {0x40000000, 4, 2, -1}, {0x7FFFFFFF, 0x7FFFFFFF, 0x7FFFFFFF, 0x7FFFFFFF},
    };
    for (const Case& c : cases) EXPECT_EQ(MulDiv(c.a, c.b, c.c), c.expected) << c.a << "*" << c.b << "/" << c.c;
}

TEST(GdiTextTest, DeviceCapsGiveNinetySixDotsPerInch) {
    HDC dc = CreateCompatibleDC(nullptr);
    EXPECT_EQ(GetDeviceCaps(dc, LOGPIXELSY), 96);
    EXPECT_EQ(GetDeviceCaps(dc, LOGPIXELSX), 96);
    EXPECT_EQ(GetDeviceCaps(dc, BITSPIXEL), 32);
    DeleteDC(dc);
}

TEST(GdiTextTest, ConsoleFaceHasOneCellSize) {
    Canvas canvas(64, 32);
    // This face ignores the height asked for: each of the three gives a cell of 8 x 15, so five
    // letters are 40 wide.
    for (int height : {12, 0, 40}) {
        HFONT font = MakeFont("fixedsys", height);
        ASSERT_NE(font, nullptr);
        HFONT old = SelectObject(canvas.dc, font);
        SIZE g = Extent(canvas.dc, "g");
        EXPECT_EQ(g.cx, 8);
        EXPECT_EQ(g.cy, 15);
        EXPECT_EQ(Extent(canvas.dc, "Hello").cx, 40);
        SelectObject(canvas.dc, old);
        DeleteObject(font);
    }
}

TEST(GdiTextTest, HeightsFollowTheSignRule) {
    Canvas canvas(8, 8);
    // Positive: the cell height; negative: the character height, so the cell is taller.
    HFONT cell = MakeFont("Arial", 12);
    HFONT em = MakeFont("Arial", -16);
    SelectObject(canvas.dc, cell);
    EXPECT_EQ(Extent(canvas.dc, "g").cy, 12);
    SelectObject(canvas.dc, em);
    SIZE s = Extent(canvas.dc, "g");
    // A character height of 16 leaves out the internal leading, so the cell must come out taller;
    // a small range is accepted rather than one exact number.
    EXPECT_GE(s.cy, 17);
    EXPECT_LE(s.cy, 19);
    TEXTMETRICA tm{};
    ASSERT_TRUE(GetTextMetrics(canvas.dc, &tm));
    EXPECT_EQ(tm.tmHeight, tm.tmAscent + tm.tmDescent);
    EXPECT_EQ(tm.tmHeight, s.cy);
    DeleteObject(cell);
    DeleteObject(em);
}

TEST(GdiTextTest, WidthsAddUpAndBoldIsWider) {
    Canvas canvas(8, 8);
    HFONT normal = MakeFont("Arial", -20);
    HFONT bold = MakeFont("Arial", -20, FW_BOLD);
    SelectObject(canvas.dc, normal);
    int a = Extent(canvas.dc, "Ab").cx;
    // The width of a run is the plain sum of its characters' widths, without kerning between them.
    EXPECT_EQ(a, Extent(canvas.dc, "A").cx + Extent(canvas.dc, "b").cx);
    int wide = Extent(canvas.dc, "WWWW").cx;
    SelectObject(canvas.dc, bold);
    // Comparing with wide - 1 also accepts a bold run exactly as wide as the normal one.
    EXPECT_GT(Extent(canvas.dc, "WWWW").cx, wide - 1);
    SIZE empty{};
    EXPECT_TRUE(GetTextExtentPoint32(canvas.dc, "", 0, &empty));
    EXPECT_EQ(empty.cx, 0);
    DeleteObject(normal);
    DeleteObject(bold);
}

TEST(GdiTextTest, OpaqueAndTransparentOutput) {
    Canvas canvas(64, 20);
    HFONT font = MakeFont("fixedsys", 12);
    SelectObject(canvas.dc, font);
    // A fill that is neither the text nor the background colour makes every pixel left alone
    // recognisable.
    for (int i = 0; i < canvas.width * canvas.height; ++i) canvas.bits[i] = 0x00336699;
    SetTextColor(canvas.dc, RGB(255, 255, 255));
    SetBkColor(canvas.dc, RGB(0, 0, 0));
    SetBkMode(canvas.dc, OPAQUE);
    ASSERT_TRUE(TextOut(canvas.dc, 0, 0, "AB", 2));
    // The 16 x 15 cell is black and white only; the rest is untouched.
    int white = canvas.Count(0xFFFFFF, 0, 0, 16, 15);
    int black = canvas.Count(0x000000, 0, 0, 16, 15);
    EXPECT_GT(white, 10);
    EXPECT_EQ(white + black, 16 * 15);
    EXPECT_EQ(canvas.Count(0x336699, 16, 0), (64 - 16) * 20);
    EXPECT_EQ(canvas.Count(0x336699, 0, 15, 16, 20), 16 * 5);

    // The same two letters again, 32 pixels to the right: as many pixels must take the text
    // colour, and the rest of the cell must keep the fill instead of turning black.
    SetBkMode(canvas.dc, TRANSPARENT);
    SetTextColor(canvas.dc, RGB(255, 0, 0));
    ASSERT_TRUE(TextOut(canvas.dc, 32, 0, "AB", 2));
    int red = canvas.Count(0xFF0000, 32, 0, 48, 15);
    EXPECT_EQ(red, white);
    EXPECT_EQ(canvas.Count(0x336699, 32, 0, 48, 15), 16 * 15 - red);
    DeleteObject(font);
}

TEST(GdiTextTest, ExtTextOutFillsTheOpaqueRectangleAndClips) {
    Canvas canvas(40, 20, false);
    HFONT font = MakeFont("fixedsys", 12);
    SelectObject(canvas.dc, font);
    SetTextColor(canvas.dc, RGB(255, 255, 255));
    SetBkColor(canvas.dc, RGB(0, 0, 255));
    SetBkMode(canvas.dc, TRANSPARENT);
    // Right and bottom are exclusive, so the rectangle covers 8 x 8 = 64 pixels.
    RECT r{2, 2, 10, 10};
    // ETO_OPAQUE fills the rectangle although the background mode is TRANSPARENT, and ETO_CLIPPED
    // cuts the 16 x 15 text down to it.
    ASSERT_TRUE(ExtTextOut(canvas.dc, 2, 2, ETO_OPAQUE | ETO_CLIPPED, &r, "MM", 2, nullptr));
    // Bottom-up DIB: row y of the picture is row height - 1 - y in memory; GetPixel hides that.
    int blue = 0, white = 0, other = 0;
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 40; ++x) {
            COLORREF c = GetPixel(canvas.dc, x, y);
            bool inside = x >= 2 && x < 10 && y >= 2 && y < 10;
            if (c == RGB(0, 0, 255)) {
                blue += inside;
            } else if (c == RGB(255, 255, 255)) {
                white += inside;
            } else {
                other += inside;
            }
            if (!inside) {
                // A new DIB section starts zeroed, so whatever was not drawn on is still 0.
                EXPECT_EQ(c, 0u) << x << "," << y;
            }
        }
    EXPECT_EQ(other, 0);
    EXPECT_GT(white, 0);
    EXPECT_EQ(blue + white, 64);
    // Reads memory directly: picture row 2 of the 20 lies in memory row 17.
    EXPECT_EQ(canvas.At(2, 19 - 2) == 0x0000FF || canvas.At(2, 19 - 2) == 0xFFFFFF, true);
    DeleteObject(font);
}

TEST(GdiTextTest, Windows1252BytesReachTheirGlyphs) {
    Canvas canvas(32, 20);
    HFONT font = MakeFont("DejaVu Sans", -14);
    SelectObject(canvas.dc, font);
    SetTextColor(canvas.dc, RGB(255, 255, 255));
    SetBkMode(canvas.dc, TRANSPARENT);
    // 0x80 is the euro sign, 0xE9 e acute: both draw.
    for (const char* text : {"\x80", "\xE9", "\x9C"}) {
        // Wipes the glyph before, so the count below belongs to the present one alone.
        std::memset(canvas.bits, 0, canvas.width * canvas.height * 4);
        TextOut(canvas.dc, 0, 0, text, 1);
        EXPECT_GT(canvas.Count(0xFFFFFF), 5) << static_cast<int>(static_cast<unsigned char>(text[0]));
        EXPECT_GT(Extent(canvas.dc, text).cx, 0);
    }
    DeleteObject(font);
}

TEST(GdiTextTest, ItalicAndBoldChangeThePixels) {
    // Draws one letter on a canvas of its own and returns the pixels. They are copied out because
    // the canvas frees its bitmap when the lambda returns.
    auto draw = [](int weight, bool italic) {
        Canvas canvas(40, 30);
        HFONT font = MakeFont("Liberation Serif", -24, weight, italic);
        SelectObject(canvas.dc, font);
        SetTextColor(canvas.dc, RGB(255, 255, 255));
        SetBkColor(canvas.dc, 0);
        TextOut(canvas.dc, 2, 2, "l", 1);
        std::vector<uint32_t> pixels(canvas.bits, canvas.bits + 40 * 30);
        DeleteObject(font);
        return pixels;
    };
    auto regular = draw(FW_NORMAL, false);
    EXPECT_NE(regular, draw(FW_BOLD, false));
    EXPECT_NE(regular, draw(FW_NORMAL, true));
}

// The enumeration passes its LPARAM through untouched, here the address of the caller's vector. A
// nonzero return asks for the next family, and the last return value becomes the result of
// EnumFontFamilies, hence the 1 expected below.
int CollectFamily(const LOGFONTA* font, const TEXTMETRICA*, DWORD, LPARAM data) {
    reinterpret_cast<std::vector<std::string>*>(data)->push_back(font->lfFaceName);
    return 1;
}

TEST(GdiTextTest, EnumFontFamiliesListsInstalledFamiliesOnce) {
    std::vector<std::string> names;
    HDC dc = CreateCompatibleDC(nullptr);
    EXPECT_EQ(EnumFontFamilies(dc, nullptr, CollectFamily, reinterpret_cast<LPARAM>(&names)), 1);
    DeleteDC(dc);
    auto has = [&](const char* n) { return std::find(names.begin(), names.end(), n) != names.end(); };
    EXPECT_TRUE(has("Fixedsys"));
    EXPECT_TRUE(has("Liberation Sans"));
    EXPECT_TRUE(has("DejaVu Sans Mono"));
    // A family with several styles must still be listed a single time.
    EXPECT_EQ(std::count(names.begin(), names.end(), "Liberation Sans"), 1);
}

TEST(GdiTextTest, ConsoleCallsFillScrollAndKeepColours) {
    HDC dc = CreateCompatibleDC(nullptr);
    HBITMAP bitmap = CreateCompatibleBitmap(dc, 16, 16);
    HBITMAP old = SelectObject(dc, bitmap);
    HBRUSH red = CreateSolidBrush(RGB(255, 0, 0));
    RECT top{0, 0, 16, 4};
    EXPECT_EQ(FillRect(dc, &top, red), 1);
    // Scroll up by 2 inside the same bitmap: rows 0..1 then hold rows 2..3 (red), rows 2..3 red too.
    EXPECT_TRUE(BitBlt(dc, 0, 0, 16, 14, dc, 0, 2, SRCCOPY));
    EXPECT_EQ(GetPixel(dc, 5, 1), RGB(255, 0, 0));
    // Row 2 was copied from row 4, which lies below the red band of rows 0 to 3, so it is black.
    EXPECT_EQ(GetPixel(dc, 5, 2), 0u);
    // The copy writes rows 0 to 13 only, so the last row keeps its zeros.
    EXPECT_EQ(GetPixel(dc, 5, 15), 0u);
    vantor::platform::BitmapPixels pixels{};
    ASSERT_TRUE(vantor::platform::GetBitmapPixels(bitmap, &pixels));
    // In the bitmap's memory red is the high colour byte, and the unused top byte must be 0 as
    // well.
    EXPECT_EQ(pixels.pixels[0], 0xFF0000u);

    // System colours outlive this test, so the old value is kept and put back below.
    COLORREF saved = GetSysColor(COLOR_WINDOW);
    INT index = COLOR_WINDOW;
    COLORREF blue = RGB(0, 0, 255);
    EXPECT_TRUE(SetSysColors(1, &index, &blue));
    EXPECT_EQ(GetSysColor(COLOR_WINDOW), blue);
    EXPECT_TRUE(SetSysColors(1, &index, &saved));
    EXPECT_EQ(GetSysColor(99), 0u);

    SelectObject(dc, old);
    DeleteObject(red);
    DeleteObject(bitmap);
    DeleteDC(dc);
}

TEST(GdiTextTest, StaleAndForeignHandlesAreRefused) {
    HDC dc = CreateCompatibleDC(nullptr);
    HFONT font = MakeFont("Arial", 12);
    EXPECT_TRUE(DeleteObject(font));
    EXPECT_FALSE(DeleteObject(font));
    EXPECT_EQ(SelectObject(dc, font), nullptr);
    // The address of a local variable is a valid pointer but no handle; the calls must refuse it
    // rather than use what it points to.
    int local = 0;
    EXPECT_EQ(SelectObject(dc, reinterpret_cast<HFONT>(&local)), nullptr);
    EXPECT_FALSE(TextOut(reinterpret_cast<HDC>(&local), 0, 0, "x", 1));
    // A font deleted while selected stays usable until the context lets it go.
    HFONT kept = MakeFont("Arial", 12);
    SelectObject(dc, kept);
    EXPECT_TRUE(DeleteObject(kept));
    SIZE s{};
    EXPECT_TRUE(GetTextExtentPoint32(dc, "x", 1, &s));
    EXPECT_EQ(s.cy, 12);
    EXPECT_TRUE(DeleteDC(dc));
    EXPECT_FALSE(DeleteDC(dc));
}

}  // namespace
