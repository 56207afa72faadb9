// Picture files into bitmaps: a new bitmap takes the picture's size, an existing one keeps
// its own, the screen takes it at its top left, and a bad file leaves everything as it was.
#include <cstdio>
#include <string>
#include <vector>

#include "platform/win32/kernel.h"
#include "tests/media2d/basic2d/drawing_fixture.h"
#include "tests/support/long_paths.h"
#include "tests/support/test_folder.h"

namespace drawing_test {
namespace {

// A 24-bit bottom-up BMP whose pixel (x, y) is colour(x, y).
template <typename Colour>
std::string WriteBmp(const std::string& path, int width, int height, Colour colour) {
    const int rowBytes = (width * 3 + 3) & ~3;
    const int imageBytes = rowBytes * height;
    std::vector<unsigned char> file(54 + imageBytes, 0);
    auto put32 = [&](int at, uint32_t v) {
        for (int i = 0; i < 4; ++i) file[at + i] = static_cast<unsigned char>(v >> (8 * i));
    };
    file[0] = 'B', file[1] = 'M';
    put32(2, static_cast<uint32_t>(file.size()));
    put32(10, 54);
    put32(14, 40);
    put32(18, static_cast<uint32_t>(width));
    put32(22, static_cast<uint32_t>(height));
    file[26] = 1, file[28] = 24;
    put32(34, static_cast<uint32_t>(imageBytes));
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const DWORD c = colour(x, y);
            unsigned char* p = &file[54 + (height - 1 - y) * rowBytes + x * 3];
            p[0] = c & 0xFF, p[1] = (c >> 8) & 0xFF, p[2] = (c >> 16) & 0xFF;
        }
    std::FILE* out = std::fopen(path.c_str(), "wb");
    std::fwrite(file.data(), 1, file.size(), out);
    std::fclose(out);
    return path;
}

class BitmapFileTest : public DrawingTest {
protected:
    vantor::testing::TestFolder folder{"bitmap_files"};
};

TEST_P(BitmapFileTest, PicturesLoadIntoBitmaps) {
    // Red left half, blue right half, a green bottom row.
    ASSERT_TRUE(folder.ok());
    const std::string picture = WriteBmp(folder.File("picture.bmp"), 40, 20, [](int x, int y) {
        return y == 19 ? kGreen : x < 20 ? kRed : kBlue;
    });
    LoadBitmap(picture.c_str(), 1);
    ASSERT_EQ(errorWord, 0);
    EXPECT_EQ(BitmapWidth(1), 40);
    EXPECT_EQ(BitmapHeight(1), 20);
    EXPECT_EQ(BitmapDepth(1), Depth());
    EXPECT_EQ(GetCurrentBitmap(), 1);
    EXPECT_EQ(GetPixelColour(5, 5) & 0xFFFFFF, 0xFF0000u);
    EXPECT_EQ(GetPixelColour(30, 5) & 0xFFFFFF, 0x0000FFu);
    EXPECT_EQ(GetPixelColour(30, 19) & 0xFFFFFF, 0x00FF00u);

    // A smaller existing bitmap keeps its size and takes the picture's top left.
    CreateBitmap(2, 10, 10);
    LoadBitmap(picture.c_str(), 2);
    EXPECT_EQ(BitmapWidth(2), 10);
    EXPECT_EQ(GetPixelColour(9, 9) & 0xFFFFFF, 0xFF0000u);

    // The screen.
    LoadBitmap(picture.c_str());
    EXPECT_EQ(GetCurrentBitmap(), 0);
    EXPECT_EQ(Screen(30, 19), 0x00FF00u);
    EXPECT_EQ(Screen(45, 5), 0u);

    // A missing or broken file: 1003, the bitmap as it was.
    const std::string broken = folder.File("broken.bmp");
    std::FILE* out = std::fopen(broken.c_str(), "wb");
    std::fputs("BM not a picture", out);
    std::fclose(out);
    for (const std::string& bad : {broken, folder.File("missing.bmp")}) {
        errorWord = 0;
        LoadBitmap(bad.c_str(), 2);
        EXPECT_EQ(errorWord, 1003) << bad;
        EXPECT_EQ(BitmapWidth(2), 10);
    }
    errorWord = 0;
    LoadBitmap(picture.c_str(), 22000001);
    EXPECT_EQ(errorWord, 1001);
}

// A name of 260 characters or more is refused, even when its first 259 name a picture.
TEST_P(BitmapFileTest, NamesOfTheBufferLengthOrMoreAreRefused) {
    ASSERT_TRUE(folder.ok());
    const std::string fits = vantor::test::PathOfLength(folder.path(), 259, ".bmp");
    WriteBmp(fits, 8, 4, [](int, int) { return kRed; });
    LoadBitmap(fits.c_str(), 3);
    ASSERT_EQ(errorWord, 0);
    EXPECT_EQ(BitmapWidth(3), 8);
    for (const std::string& longer : {fits + "x", fits + std::string(100, 'x')}) {
        errorWord = 0;
        LoadBitmap(longer.c_str(), 4);
        EXPECT_EQ(errorWord, 1003) << longer.size();
        EXPECT_EQ(BitmapExists(4), 0);
    }
}

INSTANTIATE_TEST_SUITE_P(Depths, BitmapFileTest, ::testing::Values(16, 32), DepthName);

}  // namespace
}  // namespace drawing_test
