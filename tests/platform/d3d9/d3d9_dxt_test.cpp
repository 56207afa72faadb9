// The DXT block codec against blocks worked out by hand: colour endpoint expansion, both
// DXT1 modes, explicit and interpolated alpha, partial edge blocks, and encode round trips.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

#include "platform/d3d9/dxt.h"

namespace dxt = vantor::d3d9::dxt;

namespace {

struct DecodeCase {
    const char* name;
    D3DFORMAT format;
    std::vector<uint8_t> block;
    // The first four texels, then the value every later texel has (or, with `repeats`, the
    // four again in every group of four).
    std::array<uint32_t, 5> expected;
    bool repeats = false;
};

TEST(D3d9Dxt, DecodesHandComputedBlocks) {
    const DecodeCase cases[] = {
        // c0 red > c1 blue: thirds at (2*255 + 0 + 1) / 3 = 170 and (255 + 1) / 3 = 85.
        {"dxt1 four colours",
         D3DFMT_DXT1,
         {0x00, 0xF8, 0x1F, 0x00, 0xE4, 0xE4, 0xE4, 0xE4},
         {0xFFFF0000, 0xFF0000FF, 0xFFAA0055, 0xFF5500AA, 0xFFFF0000},
         true},
        // c0 blue <= c1 red: a half (128) and transparent black.
        {"dxt1 one-bit alpha",
         D3DFMT_DXT1,
         {0x1F, 0x00, 0x00, 0xF8, 0xE4, 0xE4, 0xE4, 0xE4},
         {0xFF0000FF, 0xFFFF0000, 0xFF800080, 0x00000000, 0xFF0000FF},
         true},
        // 5 and 6 bits widen by repeating their top bits: 16 -> 132, 32 -> 130.
        {"dxt1 expansion",
         D3DFMT_DXT1,
         {0x10, 0x84, 0x10, 0x84, 0, 0, 0, 0},
         {0xFF848284, 0xFF848284, 0xFF848284, 0xFF848284, 0xFF848284}},
        // Nibbles 0, F, 5, 8 times 17; the colour block stays in four-colour mode though
        // c0 < c1, and index 3 is (0 + 2 * 255 + 1) / 3 = 170 red, 85 blue.
        {"dxt3 explicit alpha",
         D3DFMT_DXT3,
         {0xF0, 0x85, 0, 0, 0, 0, 0, 0, 0x1F, 0x00, 0x00, 0xF8, 0xFF, 0xFF, 0xFF, 0xFF},
         {0x00AA0055, 0xFFAA0055, 0x55AA0055, 0x88AA0055, 0x00AA0055}},
        {"dxt2 premultiplied as stored",
         D3DFMT_DXT2,
         {0xF0, 0x85, 0, 0, 0, 0, 0, 0, 0x1F, 0x00, 0x00, 0xF8, 0xFF, 0xFF, 0xFF, 0xFF},
         {0x00AA0055, 0xFFAA0055, 0x55AA0055, 0x88AA0055, 0x00AA0055}},
        // a0 200 > a1 100: indices 0, 1, 2, 7 give 200, 100, (6*200 + 100) / 7 = 186 and
        // (200 + 6*100) / 7 = 114.
        {"dxt5 eight alphas",
         D3DFMT_DXT5,
         {200, 100, 0x88, 0x0E, 0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0},
         {0xC8FFFFFF, 0x64FFFFFF, 0xBAFFFFFF, 0x72FFFFFF, 0xC8FFFFFF}},
        // a0 50 <= a1 150: indices 0, 2, 6, 7 give 50, (4*50 + 150) / 5 = 70, 0 and 255.
        {"dxt5 six alphas",
         D3DFMT_DXT5,
         {50, 150, 0x90, 0x0F, 0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0},
         {0x32FFFFFF, 0x46FFFFFF, 0x00FFFFFF, 0xFFFFFFFF, 0x32FFFFFF}},
        {"dxt4 premultiplied as stored",
         D3DFMT_DXT4,
         {50, 150, 0x90, 0x0F, 0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0},
         {0x32FFFFFF, 0x46FFFFFF, 0x00FFFFFF, 0xFFFFFFFF, 0x32FFFFFF}},
    };
    for (const DecodeCase& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(c.block.size(), size_t(dxt::BlockBytes(c.format)));
        uint32_t texels[16];
        dxt::DecodeBlock(c.format, c.block.data(), texels);
        for (int i = 0; i < 16; ++i)
            EXPECT_EQ(texels[i], c.expected[c.repeats ? i % 4 : std::min(i, 4)]) << "texel " << i;
    }
}

TEST(D3d9Dxt, SizesCountWholeBlocks) {
    EXPECT_EQ(dxt::BlockBytes(D3DFMT_A8R8G8B8), 0);
    EXPECT_FALSE(dxt::IsBlockFormat(D3DFMT_X8R8G8B8));
    EXPECT_EQ(dxt::RowPitch(D3DFMT_DXT1, 6), 16u);
    EXPECT_EQ(dxt::ImageBytes(D3DFMT_DXT1, 6, 5), 32u);
    EXPECT_EQ(dxt::ImageBytes(D3DFMT_DXT5, 1, 1), 16u);
    EXPECT_EQ(dxt::ImageBytes(D3DFMT_DXT3, 8, 8), 64u);
}

// Texels that lie exactly on a block's palette come back unchanged.
TEST(D3d9Dxt, EncodedBlocksDecodeBackExactly) {
    struct EncodeCase {
        const char* name;
        D3DFORMAT format;
        std::array<uint32_t, 4> pattern;  // repeated over the block
    };
    const EncodeCase cases[] = {
        {"dxt1 two colours", D3DFMT_DXT1, {0xFFFF0000, 0xFF0000FF, 0xFFFF0000, 0xFF0000FF}},
        {"dxt1 on the line", D3DFMT_DXT1, {0xFFFF0000, 0xFFAA0055, 0xFF5500AA, 0xFF0000FF}},
        {"dxt1 flat", D3DFMT_DXT1, {0xFF848284, 0xFF848284, 0xFF848284, 0xFF848284}},
        {"dxt1 transparent texels", D3DFMT_DXT1, {0x00000000, 0xFFFF0000, 0xFF0000FF, 0x00000000}},
        {"dxt3 nibbles", D3DFMT_DXT3, {0x00FF0000, 0x88FF0000, 0xFF0000FF, 0x110000FF}},
        // 255 to 0 in sevenths: 73 and 146 are on the palette.
        {"dxt5 alpha ramp", D3DFMT_DXT5, {0x00FFFFFF, 0xFFFFFFFF, 0x49FFFFFF, 0x92FFFFFF}},
        {"dxt5 flat alpha", D3DFMT_DXT5, {0x80FF0000, 0x80FF0000, 0x80FF0000, 0x80FF0000}},
    };
    for (const EncodeCase& c : cases) {
        SCOPED_TRACE(c.name);
        uint32_t texels[16], decoded[16];
        for (int i = 0; i < 16; ++i) texels[i] = c.pattern[i % 4];
        uint8_t block[16];
        dxt::EncodeBlock(c.format, texels, block);
        dxt::DecodeBlock(c.format, block, decoded);
        for (int i = 0; i < 16; ++i) EXPECT_EQ(decoded[i], texels[i]) << "texel " << i;
    }
}

// Blocks where one channel varies across texels that the other channels' extremes leave: the
// end points must keep that channel varying. Colours are laid over the block i % count.
TEST(D3d9Dxt, EncodingKeepsAChannelThatVaries) {
    struct ChannelCase {
        const char* name;
        std::vector<uint32_t> colours;
    };
    const ChannelCase cases[] = {
        {"red beside a green-blue line", {0xFF0000FF, 0xFF00FF00, 0xFF0000FF, 0xFF00FF00, 0xFFFF0000}},
        {"red of one colour in three", {0xFFC19024, 0xFF4001E3, 0xFF42B30B}},
        {"red rising while green and blue spread", {0xFF0C74E3, 0xFF643F70, 0xFF5FFFAE}},
    };
    for (D3DFORMAT format : {D3DFMT_DXT1, D3DFMT_DXT5}) {
        for (const ChannelCase& c : cases) {
            SCOPED_TRACE(c.name);
            uint32_t texels[16], decoded[16];
            for (int i = 0; i < 16; ++i) texels[i] = c.colours[i % c.colours.size()];
            uint8_t block[16];
            dxt::EncodeBlock(format, texels, block);
            dxt::DecodeBlock(format, block, decoded);
            for (int shift : {16, 8, 0}) {
                int inLow = 255, inHigh = 0, outLow = 255, outHigh = 0;
                for (int i = 0; i < 16; ++i) {
                    const int in = (texels[i] >> shift) & 255, out = (decoded[i] >> shift) & 255;
                    inLow = std::min(inLow, in), inHigh = std::max(inHigh, in);
                    outLow = std::min(outLow, out), outHigh = std::max(outHigh, out);
                }
                EXPECT_GE(2 * (outHigh - outLow), inHigh - inLow) << "channel at bit " << shift;
            }
        }
    }
}

// Eight texels of one colour, six of another and two off the line between them, inside the
// box the others span in every channel that must keep varying: the extremes along the axis
// keep every channel, so they are the end points, each rounded to 5:6:5 by hand
// ((v * levels + 127) / 255 per channel), and no other pair is searched for.
TEST(D3d9Dxt, WhereTheAxisExtremesKeepEveryChannelTheyAreTheEndPoints) {
    struct EndCase {
        uint32_t first, second, off;
        uint16_t c0, c1;
    };
    const EndCase cases[] = {
        {0xFF80A0A0, 0xFF303090, 0xFF5868A8, 0x8513, 0x3192},  // 16:40:19 and 6:12:18
        {0xFF704030, 0xFFA03070, 0xFFA83850, 0x998E, 0x7206},  // 19:12:14 and 14:16:6
    };
    for (const EndCase& c : cases) {
        SCOPED_TRACE(c.first);
        uint32_t texels[16];
        for (int i = 0; i < 16; ++i) texels[i] = i < 8 ? c.first : i < 14 ? c.second : c.off;
        uint8_t block[8];
        dxt::EncodeBlock(D3DFMT_DXT1, texels, block);
        EXPECT_EQ(block[0] | block[1] << 8, c.c0);
        EXPECT_EQ(block[2] | block[3] << 8, c.c1);
    }
}

TEST(D3d9Dxt, EncodingRoundsAlphaToTheNearestStep) {
    // 0x80 is 8.03 sixteenths: nibble 8, decoded 136.
    uint32_t texels[16];
    for (uint32_t& t : texels) t = 0x80FFFFFF;
    uint8_t block[16];
    dxt::EncodeBlock(D3DFMT_DXT3, texels, block);
    EXPECT_EQ(block[0], 0x88);
    uint32_t decoded[16];
    dxt::DecodeBlock(D3DFMT_DXT3, block, decoded);
    EXPECT_EQ(decoded[5], 0x88FFFFFFu);
}

TEST(D3d9Dxt, ImagesWithPartialBlocksRoundTrip) {
    // 6 x 5 texels: two blocks wide, two high, the right and bottom ones partial.
    const uint32_t width = 6, height = 5;
    std::vector<uint32_t> image(width * height);
    for (uint32_t y = 0; y < height; ++y)
        for (uint32_t x = 0; x < width; ++x) image[y * width + x] = (x + y) % 2 ? 0xFFFFFFFF : 0xFF000000;
    std::vector<uint8_t> blocks(dxt::ImageBytes(D3DFMT_DXT1, width, height));
    dxt::EncodeImage(D3DFMT_DXT1, reinterpret_cast<const uint8_t*>(image.data()), width * 4, width, height,
                     blocks.data());
    // A pitch wider than the row, with a marker after it that must survive.
    const size_t pitch = (width + 1) * 4;
    std::vector<uint32_t> decoded((width + 1) * height, 0x12345678);
    dxt::DecodeImage(D3DFMT_DXT1, blocks.data(), width, height, reinterpret_cast<uint8_t*>(decoded.data()), pitch);
    for (uint32_t y = 0; y < height; ++y) {
        for (uint32_t x = 0; x < width; ++x) EXPECT_EQ(decoded[y * (width + 1) + x], image[y * width + x]);
        EXPECT_EQ(decoded[y * (width + 1) + width], 0x12345678u);
    }
}

}  // namespace
