// Icons and cursors from files through LoadImageA and the one .ico/.cur reader: depths and
// masks, the choice and scaling of entries, PNG entries, hostile files, freeing, and the
// class icon a window shows.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/win32/cursor_file.h"
#include "platform/win32/window.h"
#include "platform/win32/window_styles.h"
#include "platform/win32/window_styles_hooks.h"
#include "tests/platform/picture_fixtures.h"
#include "tests/platform/win32_icon_files.h"
#include "tests/support/test_folder.h"

namespace {

using icontest::Bytes;
using icontest::Entry;
using vantor::platform::IconFileResult;
using vantor::platform::IconFileType;

std::string Write(const std::string& name, const Bytes& bytes) {
    static vantor::testing::TestFolder scratch("win32-icons");
    const std::string path = scratch.Write(name, bytes);
    EXPECT_FALSE(path.empty()) << name;
    return path;
}

HICON LoadIconFile(const Bytes& file, int width, int height, UINT flags = LR_LOADFROMFILE) {
    return static_cast<HICON>(LoadImageA(nullptr, Write("icon.ico", file).c_str(), IMAGE_ICON, width, height, flags));
}

struct Read {
    int width = 0, height = 0;
    std::vector<uint32_t> argb;
};

Read PixelsOf(HICON icon) {
    Read r;
    vantor::platform::IconPixels p{};
    if (!vantor::platform::GetIconPixels(icon, &p)) return r;
    r.width = p.width, r.height = p.height;
    r.argb.assign(p.argb, p.argb + size_t(p.width) * p.height);
    return r;
}

IconFileResult ReadBytes(const Bytes& file, IconFileType type = IconFileType::kIcon, int side = 48) {
    vantor::platform::IconFileImage image;
    return vantor::platform::ReadIconFile(vantor::platform::ByteReader(file.data(), file.size()), type, side, side,
                                          image);
}

class Win32Icons : public ::testing::Test {
protected:
    void SetUp() override { setenv("VANTOR_VIDEO", "offscreen", 1); }
};

// Every depth reads to its pixels; the AND mask makes pixels transparent unless 32-bit
// pixels carry alpha, and 32-bit pixels without any alpha take the mask too.
TEST_F(Win32Icons, EveryDepthReadsToItsPixelsWithTheMask) {
    std::vector<Entry> cases;
    for (int bpp : {1, 4, 8, 24, 32}) cases.push_back(icontest::Pattern(48, bpp));
    Entry noAlpha = icontest::Pattern(48, 32);
    for (uint32_t& v : noAlpha.values) v &= 0xFFFFFF;
    cases.push_back(noAlpha);
    for (const Entry& e : cases) {
        SCOPED_TRACE(e.bpp);
        HICON icon = LoadIconFile(icontest::File({e}), 48, 48);
        ASSERT_NE(icon, nullptr);
        Read r = PixelsOf(icon);
        EXPECT_EQ(r.width, 48);
        EXPECT_EQ(r.height, 48);
        EXPECT_EQ(r.argb, icontest::Expected(e));
        EXPECT_EQ(r.argb[0], e.bpp == 32 && e.values[0] >> 24 ? e.values[0] : 0u);  // the diagonal is masked
        EXPECT_TRUE(DestroyIcon(icon));
    }
}

// The entry nearest the asked size is taken (the larger of two as near, then the deeper)
// and scaled to the size by the nearest pixel; a side of 0 keeps the entry's own.
TEST_F(Win32Icons, TheNearestEntryIsChosenAndScaled) {
    const Bytes file = icontest::File({icontest::Solid(16, 0x000010, 8), icontest::Solid(32, 0x000020, 4),
                                       icontest::Solid(48, 0x000030, 8), icontest::Solid(48, 0x000031, 32),
                                       icontest::Solid(64, 0x000040, 24)});
    struct Case {
        int width, height;
        UINT flags;
        int wantWidth, wantHeight;
        uint32_t colour;
    } cases[] = {
        {48, 48, LR_LOADFROMFILE, 48, 48, 0x000031},  // same size: the deeper
        {40, 40, LR_LOADFROMFILE, 40, 40, 0x000031},  // 32 and 48 as near: the larger
        {24, 24, LR_LOADFROMFILE, 24, 24, 0x000020},
        {8, 8, LR_LOADFROMFILE, 8, 8, 0x000010},
        {200, 100, LR_LOADFROMFILE, 200, 100, 0x000040},
        {0, 0, LR_LOADFROMFILE, 32, 32, 0x000020},  // chosen for 32, kept at its own size
        {0, 0, LR_LOADFROMFILE | LR_DEFAULTSIZE, 32, 32, 0x000020},
        {0, 60, LR_LOADFROMFILE, 48, 60, 0x000031},  // chosen for 32 x 60
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << "x" << c.height);
        HICON icon = LoadIconFile(file, c.width, c.height, c.flags);
        ASSERT_NE(icon, nullptr);
        Read r = PixelsOf(icon);
        EXPECT_EQ(r.width, c.wantWidth);
        EXPECT_EQ(r.height, c.wantHeight);
        EXPECT_EQ(r.argb, std::vector<uint32_t>(size_t(r.width) * r.height, 0xFF000000u | c.colour));
        DestroyIcon(icon);
    }
    // Scaling takes the nearest source pixel: a 16-pixel entry of halves, taken at 40.
    Entry halves = icontest::Solid(16, 0, 24);
    for (int y = 0; y < 16; ++y)
        for (int x = 8; x < 16; ++x) halves.values[size_t(y) * 16 + x] = 0xFFFFFF;
    HICON icon = LoadIconFile(icontest::File({halves}), 40, 40);
    Read r = PixelsOf(icon);
    ASSERT_EQ(r.argb.size(), 40u * 40);
    for (int x = 0; x < 40; ++x) EXPECT_EQ(r.argb[39 * 40 + x], x * 16 / 40 < 8 ? 0xFF000000u : 0xFFFFFFFFu) << x;
    DestroyIcon(icon);
}

// PNG-compressed entries are not read: the bitmap entries are used instead, and a file of
// PNG entries alone gives null.
TEST_F(Win32Icons, PngEntriesArePassedOver) {
    Entry png;
    png.width = png.height = 0;  // 256
    png.bytes = picturetest::Png(std::vector<uint32_t>(256 * 256, 0xFF00FF00u), 256, 256);
    Entry bitmap = icontest::Solid(32, 0x123456, 24);
    HICON icon = LoadIconFile(icontest::File({png, bitmap}), 256, 256);
    ASSERT_NE(icon, nullptr);
    Read r = PixelsOf(icon);
    EXPECT_EQ(r.width, 256);
    EXPECT_EQ(r.argb, std::vector<uint32_t>(256 * 256, 0xFF123456u));
    DestroyIcon(icon);
    EXPECT_EQ(LoadIconFile(icontest::File({png}), 48, 48), nullptr);
    EXPECT_EQ(ReadBytes(icontest::File({png})), IconFileResult::kOnlyPngEntries);
}

// Cursors load through the same reader, at the asked size with the hot spot scaled.
TEST_F(Win32Icons, CursorsLoadThroughTheSameReader) {
    Entry shape = icontest::Pattern(48, 8);
    shape.hotspotX = 12, shape.hotspotY = 30;
    const std::string path = Write("shape.cur", icontest::File({shape}, 2));
    HCURSOR cursor = static_cast<HCURSOR>(LoadImageA(nullptr, path.c_str(), IMAGE_CURSOR, 24, 24, LR_LOADFROMFILE));
    ASSERT_NE(cursor, nullptr);
    vantor::platform::CursorInfo info{};
    ASSERT_TRUE(vantor::platform::GetCursorInfoOf(cursor, &info));
    EXPECT_EQ(info.width, 24);
    EXPECT_EQ(info.hotspotX, 6);
    EXPECT_EQ(info.hotspotY, 15);
    EXPECT_TRUE(DestroyCursor(cursor));
    // Each kind reads only its own files.
    EXPECT_EQ(LoadImageA(nullptr, path.c_str(), IMAGE_ICON, 48, 48, LR_LOADFROMFILE), nullptr);
    EXPECT_EQ(ReadBytes(icontest::File({shape}, 2)), IconFileResult::kWrongType);
    EXPECT_EQ(ReadBytes(icontest::File({shape}, 1), IconFileType::kCursor), IconFileResult::kWrongType);
}

// Truncated and hostile files, and the forms LoadImageA does not load, give null.
TEST_F(Win32Icons, BrokenFilesAndOtherFormsGiveNull) {
    const Bytes good = icontest::File({icontest::Pattern(32, 8)});
    ASSERT_EQ(ReadBytes(good), IconFileResult::kRead);
    // Every cut of the file is refused.
    for (size_t n = 0; n < good.size(); ++n)
        ASSERT_NE(ReadBytes(Bytes(good.begin(), good.begin() + std::ptrdiff_t(n))), IconFileResult::kRead) << n;
    // Changed fields: directory (6 + 16 bytes), then the bitmap header at 22.
    struct Change {
        size_t at;
        std::vector<uint8_t> bytes;
        const char* what;
    } changes[] = {
        {0, {1}, "reserved word"},
        {2, {3}, "unknown type"},
        {4, {0, 0}, "no entries"},
        {4, {0xFF, 0xFF}, "more entries than the file holds"},
        {14, {0xFF, 0xFF, 0xFF, 0xFF}, "entry size past the end"},
        {18, {0xFF, 0xFF, 0xFF, 0x7F}, "entry offset past the end"},
        {22, {0xFF, 0xFF}, "header larger than the entry"},
        {22, {12}, "header too small"},
        {26, {0, 0, 0, 0}, "width 0"},
        {26, {0xFF, 0xFF, 0xFF, 0xFF}, "negative width"},
        {26, {1, 1}, "width 257"},
        {30, {63}, "odd height"},
        {30, {0, 0, 0, 0x80}, "negative height"},
        {36, {16}, "16 bits"},
        {38, {1}, "run-length compressed"},
        {54, {1, 1}, "257 palette colours"},
    };
    for (const Change& c : changes) {
        Bytes bad = good;
        for (size_t i = 0; i < c.bytes.size(); ++i) bad[c.at + i] = c.bytes[i];
        EXPECT_EQ(LoadIconFile(bad, 48, 48), nullptr) << c.what;
    }
    const std::string path = Write("good.ico", good);
    HICON unchanged = LoadIconFile(good, 48, 48);
    EXPECT_NE(unchanged, nullptr);
    DestroyIcon(unchanged);
    Bytes largest = good;  // a file of the largest size, its tail unused
    largest.resize(vantor::platform::kMaxCursorFileBytes);
    HICON kept = LoadIconFile(largest, 48, 48);
    EXPECT_NE(kept, nullptr);
    DestroyIcon(kept);
    Bytes huge = good;
    huge.resize(vantor::platform::kMaxCursorFileBytes + 1);
    EXPECT_EQ(LoadIconFile(huge, 48, 48), nullptr);
    for (int side : {-1, vantor::platform::kMaxCursorSide + 1})
        EXPECT_EQ(LoadImageA(nullptr, path.c_str(), IMAGE_ICON, side, 48, LR_LOADFROMFILE), nullptr) << side;
    EXPECT_EQ(LoadImageA(nullptr, path.c_str(), IMAGE_BITMAP, 48, 48, LR_LOADFROMFILE), nullptr);
    EXPECT_EQ(LoadImageA(nullptr, path.c_str(), IMAGE_ICON, 48, 48, 0), nullptr);  // a resource name
    EXPECT_EQ(LoadImageA(reinterpret_cast<HINSTANCE>(1), path.c_str(), IMAGE_ICON, 48, 48, LR_LOADFROMFILE), nullptr);
    EXPECT_EQ(LoadImageA(nullptr, MAKEINTRESOURCEA(1), IMAGE_ICON, 48, 48, LR_LOADFROMFILE), nullptr);
    EXPECT_EQ(LoadImageA(nullptr, nullptr, IMAGE_ICON, 48, 48, LR_LOADFROMFILE), nullptr);
    EXPECT_EQ(LoadImageA(nullptr, "no-such.ico", IMAGE_ICON, 48, 48, LR_LOADFROMFILE), nullptr);
    EXPECT_EQ(LoadImageA(nullptr, std::string(MAX_PATH, 'a').c_str(), IMAGE_ICON, 48, 48, LR_LOADFROMFILE), nullptr);
}

// DestroyIcon frees icons from files once; the application icon is shared and stays.
TEST_F(Win32Icons, DestroyIconFreesFileIconsOnce) {
    HICON icon = LoadIconFile(icontest::File({icontest::Pattern(16, 4)}), 16, 16);
    ASSERT_NE(icon, nullptr);
    EXPECT_TRUE(DestroyIcon(icon));
    EXPECT_FALSE(DestroyIcon(icon));
    EXPECT_FALSE(DestroyIcon(nullptr));
    HICON application = LoadIconA(nullptr, IDI_APPLICATION);
    EXPECT_TRUE(DestroyIcon(application));
    EXPECT_EQ(LoadIconA(nullptr, IDI_APPLICATION), application);
    vantor::platform::IconPixels pixels{};
    EXPECT_FALSE(vantor::platform::GetIconPixels(application, &pixels));
}

LRESULT PlainProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    return DefWindowProcA(window, message, wParam, lParam);
}

// A class icon with pixels is shown by every window of the class; one without (the shared
// application icon) leaves the shown icon alone.
TEST_F(Win32Icons, WindowsShowTheirClassIcon) {
    WNDCLASSA windowClass{};
    windowClass.lpfnWndProc = PlainProc;
    windowClass.lpszClassName = "IconTestWindow";
    windowClass.hIcon = LoadIconA(nullptr, IDI_APPLICATION);
    ASSERT_NE(RegisterClassA(&windowClass), 0);
    HWND a = CreateWindowExA(0, "IconTestWindow", "a", WS_OVERLAPPEDWINDOW, 0, 0, 64, 48, nullptr, nullptr, nullptr,
                             nullptr);
    HWND b = CreateWindowExA(0, "IconTestWindow", "b", WS_OVERLAPPEDWINDOW, 0, 0, 64, 48, nullptr, nullptr, nullptr,
                             nullptr);
    ASSERT_TRUE(a && b);
    EXPECT_EQ(vantor::platform::ShownWindowIcon(a), nullptr);
    HICON icon = LoadIconFile(icontest::File({icontest::Pattern(48, 32)}), 48, 48);
    ASSERT_NE(icon, nullptr);
    SetClassLongPtrA(a, GCLP_HICON, reinterpret_cast<LONG_PTR>(icon));
    EXPECT_EQ(vantor::platform::ShownWindowIcon(a), icon);
    EXPECT_EQ(vantor::platform::ShownWindowIcon(b), icon);
    SetClassLongPtrA(a, GCLP_HICON, reinterpret_cast<LONG_PTR>(windowClass.hIcon));
    EXPECT_EQ(vantor::platform::ShownWindowIcon(a), icon);
    EXPECT_EQ(reinterpret_cast<HICON>(GetClassLongPtrA(b, GCLP_HICON)), windowClass.hIcon);
    // The window keeps its copy of the pixels: the icon may go first.
    EXPECT_TRUE(DestroyIcon(icon));
    DestroyWindow(a);
    DestroyWindow(b);
}

}  // namespace
