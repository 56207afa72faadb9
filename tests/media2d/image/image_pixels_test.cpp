// Image pixels: locking, reading and writing words, translucency, packed data out and in,
// grabbing the render surface (and refusing when it cannot be read) and stretching.
#include "platform/testing/message_boxes.h"
#include "runtime/core/core_record.h"
#include "runtime/core/sprite_links.h"
#include "tests/media2d/image/image_test_support.h"

namespace imagetest {
namespace {

// Gives an empty string when no box has been shown, since back() on an empty log is undefined.
std::string LastMessage() {
    const auto& log = vantor::testing::MessageBoxLog();
    return log.empty() ? std::string() : log.back().text;
}

// Counts calls through the second sprite link; at file scope because the link is a plain function
// pointer.
int refreshes = 0;
void CountRefresh() { ++refreshes; }

TEST_F(ImageLibraryTest, LockedPixelsReadAndWriteByRowAndColumn) {
    // 64 pixels of 4 bytes make the pitch of 256 expected below.
    CreateImage(1, 64, 8);
    vantor::testing::ClearMessageBoxLog();
    WriteImagePixel(1, 2, 3, 255, 1, 2, 3);
    EXPECT_EQ(LastMessage(), "Unable to modify texture data for image library as it isn't locked");
    // The refused read must leave its outputs alone, so r stays -1.
    int r = -1, g = -1, b = -1;
    ReadImagePixel(1, 2, 3, &r, &g, &b);
    EXPECT_EQ(LastMessage(), "Unable to get texture data for image library as it isn't locked");
    EXPECT_EQ(r, -1);
    LockImage(1);
    auto& record = *vantor::image::Library().images.Find(1);
    ASSERT_EQ(record.locked, 1);
    ASSERT_EQ(record.lockedPitch, 256);
    // Kept to show that a second lock is refused without replacing the pointer held from the
    // first.
    BYTE* first = record.lockedBits;
    LockImage(1);
    EXPECT_EQ(LastMessage(), "Failed to lock image for image library as it's already locked");
    EXPECT_EQ(record.lockedBits, first);
    // The arguments are row, column, then alpha, red, green and blue. Row 2, column 3 is word 3 +
    // 2 * 64 = 131, stored as 0x80123456.
    WriteImagePixel(1, 2, 3, 0x80, 0x12, 0x34, 0x56);
    EXPECT_EQ(reinterpret_cast<uint32_t*>(first)[3 + 2 * 64], 0x80123456u);
    ReadImagePixel(1, 2, 3, &r, &g, &b);
    EXPECT_EQ((std::vector<int>{r, g, b}), (std::vector<int>{0x12, 0x34, 0x56}));
    WriteImagePixel(1, 8, 0, 1, 1, 1, 1);  // below the texture: refused
    // Column 64 is one past the row and would otherwise reach the first pixel of row 1. The read
    // is refused, so r keeps 0x12 from before.
    ReadImagePixel(1, 0, 64, &r, &g, &b);
    EXPECT_EQ(r, 0x12);
    UnlockImage(1);
    EXPECT_EQ(record.locked, 0);
    EXPECT_EQ(Words(1)[3 + 2 * 64], 0x80123456u);
}

TEST_F(ImageLibraryTest, TranslucencySetsTheAlphaOfEveryPixelButTransparentBlack) {
    const uint32_t words[2] = {0xFF123456, 0};
    SetImageData(2, 2, 1, 32, reinterpret_cast<BYTE*>(const_cast<uint32_t*>(words)));
    // 128 is 0x80, which replaces the alpha of the first word and keeps its colour. The second
    // word is 0 and stays 0, so see-through pixels do not turn into black ones.
    SetImageTranslucency(2, 128);
    EXPECT_EQ(Words(2), (std::vector<uint32_t>{0x80123456, 0}));
}

TEST_F(ImageLibraryTest, DataOutIsPackedAndDataInKeepsOrRemakesTheImage) {
    vantor::core::PublishSpriteLinks({nullptr, CountRefresh, nullptr});
    // Makes the image library take the counter just published.
    vantor::image::LinkSpriteLibrary(nullptr);
    CreateImage(3, 100, 60);
    DWORD w = 0, h = 0, depth = 0, size = 0;
    BYTE* pixels = nullptr;
    // The last argument asks for the pixels. Rows come without padding, so the size is 100 * 60 *
    // 4 = 24000 bytes.
    GetImageData(3, &w, &h, &depth, &pixels, &size, 1);
    EXPECT_EQ((std::vector<DWORD>{w, h, depth, size}), (std::vector<DWORD>{100, 60, 32, 24000}));
    ASSERT_NE(pixels, nullptr);
    for (DWORD i = 0; i < size; ++i) pixels[i] = BYTE(i);
    IDirect3DTexture9* before = GetImageTexture(3);
    // Restarts the count, so calls made during the setup are left out.
    refreshes = 0;
    // The same size and depth keep the texture and write into it, with one refresh.
    SetImageData(3, 100, 60, 32, pixels);
    EXPECT_EQ(GetImageTexture(3), before);
    EXPECT_EQ(refreshes, 1);
    std::vector<uint32_t> back = Words(3);
    EXPECT_EQ(std::memcmp(back.data(), pixels, size), 0);
    // A new size and depth make the image again. The 24000-byte buffer easily covers the 10 * 6 *
    // 2 = 120 bytes wanted.
    SetImageData(3, 10, 6, 16, pixels);
    EXPECT_EQ(GetImageWidth(3), 10);
    EXPECT_EQ(Level0(3).Format, D3DFMT_A1R5G5B5);
    EXPECT_EQ(refreshes, 3);            // the maker and the copy
    SetImageData(4, 2, 2, 24, pixels);  // no format for 24 bits
    EXPECT_EQ(ImageExists(4), 0);
    // With the last argument 0 no pixels are handed out and the pointer is set to null; the other
    // outputs may be null.
    GetImageData(3, nullptr, nullptr, nullptr, &pixels, nullptr, 0);
    EXPECT_EQ(pixels, nullptr);
    vantor::core::PublishSpriteLinks({nullptr, nullptr, nullptr});
}

TEST_F(ImageLibraryTest, DataInCopiesNoMoreThanTheBytesGiven) {
    // 4 x 2 at 32 bits wants 32 bytes; 20 are given (five words), on the heap so that a read
    // past them is seen by the sanitizers.
    const struct {
        size_t bytes;
        std::vector<uint32_t> words;  // level 0 afterwards, 32-bit words
    } cases[] = {
        {20, {1, 2, 3, 4, 5, 0, 0, 0}},
        {0, {0, 0, 0, 0, 0, 0, 0, 0}},
        {64, {1, 2, 3, 4, 5, 6, 7, 8}},  // more than the picture: the picture
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.bytes);
        // Starts each case with a new image, so words left by the case before cannot pass for
        // copied ones.
        DeleteImage(5);
        // Holds at least the 8 words of the picture, and 16 for the 64-byte case, so the copy
        // below stays inside it.
        std::vector<uint32_t> given(std::max<size_t>(c.bytes, 32) / 4);
        for (size_t i = 0; i < given.size(); ++i) given[i] = uint32_t(i + 1);
        // Exactly as long as the size passed on, except that 0 bytes still gets one so there is a
        // real buffer to point at.
        auto buffer = std::make_unique<BYTE[]>(c.bytes ? c.bytes : 1);
        std::memcpy(buffer.get(), given.data(), c.bytes);
        SetImageData(5, 4, 2, 32, buffer.get(), c.bytes);
        ASSERT_EQ(GetImageWidth(5), 4);
        EXPECT_EQ(Words(5), c.words);
    }
}

// Fills the back buffer with four quadrant colours and makes it the render surface.
void PaintQuadrants(uint32_t colours[4]) {
    IDirect3DDevice9* device = GetD3DDevice();
    // Right and bottom edges are exclusive, so the four rectangles meet at (320, 240) and cover
    // 640 x 480 with no gap or overlap.
    const D3DRECT quads[4] = {{0, 0, 320, 240}, {320, 0, 640, 240}, {0, 240, 320, 480}, {320, 240, 640, 480}};
    for (int i = 0; i < 4; ++i) device->Clear(1, &quads[i], D3DCLEAR_TARGET, colours[i], 1.0f, 0);
}

TEST_F(ImageLibraryTest, GrabbingTakesTheRectangleAndStretchesByType) {
    uint32_t colours[4] = {0xFF200000, 0xFF002000, 0xFF000020, 0xFF202020};
    PaintQuadrants(colours);
    ASSERT_NE(GetCoreRecord()->currentRenderSurface, nullptr);
    // Type 1: exactly the rectangle, not stretched.
    ASSERT_TRUE(GrabImage(1, 300, 220, 340, 260, 1));
    EXPECT_EQ(Level0(1).Width, 40u);
    std::vector<uint32_t> words = Words(1);
    ASSERT_EQ(words.size(), 1600u);
    EXPECT_EQ(words[0], colours[0]);
    EXPECT_EQ(words[39], colours[1]);
    EXPECT_EQ(words[40 * 39], colours[2]);
    EXPECT_EQ(words[1599], colours[3]);
    // Type 0: stretched to powers of two with the picture filling the texture.
    ASSERT_TRUE(GrabImage(2, 0, 0, 100, 50));
    EXPECT_EQ(GetImageWidth(2), 100);
    EXPECT_EQ(GetImageHeight(2), 50);
    EXPECT_EQ(Level0(2).Width, 128u);
    EXPECT_EQ(Level0(2).Height, 64u);
    EXPECT_EQ(GetImageUScale(2), 1.0f);
    // Same size again: the image is kept and reused.
    IDirect3DTexture9* kept = GetImageTexture(1);
    ASSERT_TRUE(GrabImage(1, 0, 0, 40, 40, 3));
    EXPECT_EQ(GetImageTexture(1), kept);
    EXPECT_EQ(Words(1)[0], colours[0]);
    EXPECT_EQ(Error(), 0);
}

TEST_F(ImageLibraryTest, AGrabThatCannotReadTheSurfaceFailsAndMakesNoImage) {
    IDirect3DDevice9* device = GetD3DDevice();
    IDirect3DSurface9* unreadable = nullptr;
    // The FALSE makes the render target not lockable.
    ASSERT_EQ(device->CreateRenderTarget(64, 64, D3DFMT_X8R8G8B8, D3DMULTISAMPLE_NONE, 0, FALSE, &unreadable, nullptr),
              D3D_OK);
    CoreRecord* core = GetCoreRecord();
    IDirect3DSurface9* previous = core->currentRenderSurface;
    core->currentRenderSurface = unreadable;
    EXPECT_FALSE(GrabImage(5, 0, 0, 16, 16));
    EXPECT_EQ(Error(), 500);
    EXPECT_EQ(ImageExists(5), 0);
    // Having no render surface at all fails with the same 500 as one that cannot be read.
    core->currentRenderSurface = nullptr;
    EXPECT_FALSE(GrabImage(5, 0, 0, 16, 16));
    EXPECT_EQ(Error(), 500);
    // Put back before the release, so the core record does not point at a surface that is gone.
    core->currentRenderSurface = previous;
    unreadable->Release();
}

TEST_F(ImageLibraryTest, StretchingRemakesOnlyPicturesThatDoNotFillAPowerOfTwo) {
    CreateImage(6, 128, 64);
    IDirect3DTexture9* square = GetImageTexture(6);
    // 128 x 64 already fills a power-of-two texture, so the request for 256 x 256 is ignored.
    StretchImageTexture(6, 256, 256);
    EXPECT_EQ(GetImageTexture(6), square);

    // Each row is 50 blue pixels followed by 50 red ones, giving one sharp edge to follow through
    // the stretch.
    const std::vector<uint32_t> left(50, 0xFF0000FF), right(50, 0xFFFF0000);
    std::vector<uint32_t> picture;
    for (int y = 0; y < 60; ++y) {
        picture.insert(picture.end(), left.begin(), left.end());
        picture.insert(picture.end(), right.begin(), right.end());
    }
    SetImageData(7, 100, 60, 32, reinterpret_cast<BYTE*>(picture.data()));
    StretchImageTexture(7, 128, 64);
    EXPECT_EQ(Level0(7).Width, 128u);
    EXPECT_EQ(Level0(7).Height, 64u);
    EXPECT_EQ(GetImageWidth(7), 100);
    EXPECT_EQ(GetImageHeight(7), 60);
    EXPECT_EQ(GetImageUScale(7), 1.0f);
    D3DLOCKED_RECT locked{};
    ASSERT_EQ(GetImageTexture(7)->LockRect(0, &locked, nullptr, D3DLOCK_READONLY), D3D_OK);
    const auto* row = static_cast<uint32_t*>(locked.pBits);
    EXPECT_EQ(row[0], 0xFF0000FFu);
    // The edge at column 50 of 100 lands at 64 of 128. Columns 63 and 65 are checked and 64 is
    // left out, where the stretch may blend the two colours.
    EXPECT_EQ(row[63], 0xFF0000FFu);
    EXPECT_EQ(row[65], 0xFFFF0000u);
    EXPECT_EQ(row[127], 0xFFFF0000u);
    GetImageTexture(7)->UnlockRect(0);
}

}  // namespace
}  // namespace imagetest
