// BMP and DIB files: core and info headers (versions 3 to 5), 1, 4 and 8-bit palettes,
// 16 and 32-bit with or without bit fields, 24-bit, and the RLE8 and RLE4 forms.
#include <algorithm>

#include "platform/d3dx/pictures/picture.h"

namespace vantor::d3dx {
namespace {

using platform::ByteReader;

// Decodes BMP data into ARGB words, top row first. Read parses the headers in file order, loads a
// palette for 8 bits or less or builds channel masks for 16 and 32, and stops there when just the
// info is wanted. Pixels then take one of two paths: run-length codes are walked twice, plain rows
// are unpacked after a size check. Both write through the row lambda, which hides the file's row
// order. The caller's Picture is assigned at the point of success, so a refused file leaves it as
// it was.
constexpr uint32_t kRgb = 0, kRle8 = 1, kRle4 = 2, kBitFields = 3;

using Mask = ChannelMask;

bool Matches(const uint8_t* data, size_t size) { return size >= 2 && data[0] == 'B' && data[1] == 'M'; }

bool Read(ByteReader in, Picture& picture, bool infoOnly) {
    if (in.U8() != 'B' || in.U8() != 'M') return false;
    in.Skip(8);
    const uint32_t pixelOffset = in.U32();
    // Base for the palette seek: 14, just past the file header. headerSize counts its own four
    // bytes, so it is added to this offset and not to the one after the read.
    const size_t headerStart = in.Offset();
    const uint32_t headerSize = in.U32();
    if (!in.Ok()) return false;
    int64_t width = 0, height = 0;
    uint32_t planes = 1, bitCount = 0, compression = kRgb, colorsUsed = 0;
    uint32_t masks[4] = {0, 0, 0, 0};
    bool core = headerSize == 12;
    if (core) {
        width = in.U16();
        height = in.I16();
        planes = in.U16();
        bitCount = in.U16();
    } else if (headerSize >= 40 && headerSize <= 124) {
        width = in.I32();
        height = in.I32();
        planes = in.U16();
        bitCount = in.U16();
        compression = in.U32();
        in.Skip(12);
        colorsUsed = in.U32();
        in.Skip(4);
        if (headerSize >= 52 || compression == kBitFields) {
            // Masks follow a version-3 header when bit fields are used, else sit inside it.
            masks[0] = in.U32();
            masks[1] = in.U32();
            masks[2] = in.U32();
            // Without a fourth mask masks[3] stays 0, and the format chosen below is one without
            // alpha.
            if (headerSize >= 56) masks[3] = in.U32();
        }
    } else {
        return false;
    }
    if (!in.Ok() || planes != 1) return false;
    // A negative height marks rows stored top first. The value is held in 64 bits, so negating
    // even -2147483648 cannot overflow.
    const bool topDown = height < 0;
    if (topDown) height = -height;
    if (!PictureSizeAllowed(uint64_t(width < 0 ? 0 : width), uint64_t(height))) return false;
    const bool rle = compression == kRle8 || compression == kRle4;
    if (compression > kBitFields || (compression == kRle8 && bitCount != 8) ||
        (compression == kRle4 && bitCount != 4) || (rle && topDown) ||
        (compression == kBitFields && bitCount != 16 && bitCount != 32))
        return false;
    if (bitCount != 1 && bitCount != 4 && bitCount != 8 && bitCount != 16 && bitCount != 24 && bitCount != 32)
        return false;
    const uint32_t w = uint32_t(width), h = uint32_t(height);

    // Palette, after the header (and its masks).
    std::vector<uint32_t> palette;
    if (bitCount <= 8) {
        // Zero colours used means a full palette, such as 16 entries at 4 bits.
        uint32_t entries = colorsUsed ? colorsUsed : (1u << bitCount);
        if (entries > kMaxPaletteEntries) return false;
        if (!in.Seek(headerStart + headerSize + (!core && headerSize == 40 && compression == kBitFields ? 12 : 0)))
            return false;
        const int entrySize = core ? 3 : 4;
        if (!in.CheckCount(entries, kMaxPaletteEntries, entrySize)) return false;
        // Sized by the bit depth and not by the file's count, so an index taken from a pixel is in
        // range. A 4-bit file that lists 10 colours gets opaque black for indices 10 to 15.
        palette.resize(1u << bitCount, 0xFF000000u);
        for (uint32_t i = 0; i < entries; ++i) {
            uint32_t b = in.U8(), g = in.U8(), r = in.U8();
            if (!core) in.U8();
            // Entries beyond the bit depth are still read but dropped: a 1-bit file listing 4
            // colours keeps the first 2.
            if (i < palette.size()) palette[i] = 0xFF000000u | (r << 16) | (g << 8) | b;
        }
    }

    D3DFORMAT format = D3DFMT_P8;
    Mask red, green, blue, alpha;
    if (bitCount == 16 || bitCount == 32) {
        if (compression != kBitFields) {
            masks[0] = bitCount == 16 ? 0x7C00 : 0x00FF0000;
            masks[1] = bitCount == 16 ? 0x03E0 : 0x0000FF00;
            masks[2] = bitCount == 16 ? 0x001F : 0x000000FF;
            masks[3] = 0;
        }
        // Refuses masks that name bits outside a 16-bit pixel.
        if (bitCount == 16 && (masks[0] | masks[1] | masks[2] | masks[3]) > 0xFFFF) return false;
        red = Mask(masks[0]), green = Mask(masks[1]), blue = Mask(masks[2]), alpha = Mask(masks[3]);
        // The format is a label for the caller; the pixels are decoded from the masks themselves.
        // Green 0x07E0 is six bits wide and gives 5-6-5, while other 16-bit masks are reported as
        // a 5-5-5 form.
        if (bitCount == 16)
            format = masks[1] == 0x07E0 ? D3DFMT_R5G6B5 : (alpha.bits ? D3DFMT_A1R5G5B5 : D3DFMT_X1R5G5B5);
        else format = alpha.bits ? D3DFMT_A8R8G8B8 : D3DFMT_X8R8G8B8;
    } else if (bitCount == 24) {
        format = D3DFMT_R8G8B8;
    }

    Picture result;
    result.width = w;
    result.height = h;
    result.format = format;
    result.fileFormat = D3DXIFF_BMP;
    if (infoOnly) {
        picture = std::move(result);
        return true;
    }
    if (!in.Seek(pixelOffset)) return false;
    // Maps a row in file order to its place in the picture: with h = 4 stored bottom up, file row
    // 0 is y = 3. The pixels must have their full size before this is called.
    auto row = [&](uint32_t fileRow) -> uint32_t* {
        uint32_t y = topDown ? fileRow : h - 1 - fileRow;
        return result.pixels.data() + size_t(y) * w;
    };

    if (rle) {
        // The codes can skip any part of the picture, so no size bounds what the data must
        // hold: the stream is walked once to see it is whole before the picture is made.
        // Pixels the codes skip stay transparent black.
        const bool four = compression == kRle4;
        // Takes the reader by value, so both passes start at the same code. With paint false it
        // touches no pixels, which lets it run before they are allocated. It ends at the end code
        // or once y reaches h.
        auto walk = [&](ByteReader codes, bool paint) -> bool {
            uint32_t x = 0, y = 0;
            auto put = [&](uint32_t index) {
                // Pixels past the right edge are dropped, yet x still advances. The palette size
                // is a power of two here (16 or 256), so the mask keeps the index inside it.
                if (paint && x < w && y < h) row(y)[x] = palette[index & (palette.size() - 1)];
                ++x;
            };
            while (codes.Ok() && y < h) {
                uint32_t count = codes.U8(), value = codes.U8();
                if (!codes.Ok()) return false;
                if (count) {
                    // An RLE4 run alternates the two halves of its value, high first: count 5 with
                    // value 0x3A gives 3, A, 3, A, 3.
                    for (uint32_t i = 0; i < count; ++i) put(four ? (i & 1 ? value & 15 : value >> 4) : value);
                } else if (value == 0) {
                    x = 0, ++y;
                } else if (value == 1) {
                    break;
                } else if (value == 2) {
                    // A jump: the next two bytes move the position by columns and rows without
                    // painting.
                    x += codes.U8();
                    y += codes.U8();
                } else {
                    // Literal pixels, padded to an even byte count. Five RLE4 pixels take (5 + 1)
                    // / 2 = 3 bytes, and 4 are skipped.
                    size_t bytes = four ? (value + 1) / 2 : value;
                    if (!codes.Need(bytes)) return false;
                    for (uint32_t i = 0; i < value; ++i) {
                        uint8_t b = codes.Here()[four ? i / 2 : i];
                        put(four ? (i & 1 ? b & 15 : b >> 4) : b);
                    }
                    codes.Skip(bytes + (bytes & 1));
                }
            }
            return codes.Ok();
        };
        if (!walk(in, false)) return false;
        result.pixels.assign(size_t(w) * h, 0);
        // The result can be ignored, as the first walk already passed over these same bytes.
        walk(in, true);
        picture = std::move(result);
        return true;
    }

    uint64_t rowBits = 0;
    if (!platform::CheckedProduct(w, bitCount, uint64_t(kMaxPictureDimension) * 32, rowBits)) return false;
    // Rows are padded to 4 bytes: 5 pixels of 24 bits are 120 bits, (120 + 31) / 32 = 4 words, so
    // 16 bytes.
    const size_t stride = size_t((rowBits + 31) / 32 * 4);
    if (!in.CheckCount(h, kMaxPictureDimension, stride)) return false;
    result.pixels.assign(size_t(w) * h, 0);
    for (uint32_t fy = 0; fy < h; ++fy) {
        const uint8_t* s = in.Here();
        uint32_t* d = row(fy);
        for (uint32_t x = 0; x < w; ++x) {
            switch (bitCount) {
                // The leftmost pixel is the highest bit: x = 10 reads byte 1 shifted right by 5.
                case 1: d[x] = palette[(s[x / 8] >> (7 - x % 8)) & 1]; break;
                case 4: d[x] = palette[(s[x / 2] >> (x & 1 ? 0 : 4)) & 15]; break;
                case 8: d[x] = palette[s[x]]; break;
                case 24:
                    d[x] = 0xFF000000u | (uint32_t(s[3 * x + 2]) << 16) | (uint32_t(s[3 * x + 1]) << 8) | s[3 * x];
                    break;
                default: {
                    uint32_t v = bitCount == 16 ? uint32_t(s[2 * x] | (s[2 * x + 1] << 8))
                                                : uint32_t(s[4 * x] | (s[4 * x + 1] << 8) | (s[4 * x + 2] << 16) |
                                                           (uint32_t(s[4 * x + 3]) << 24));
                    d[x] = (alpha.Channel(v, 255) << 24) | (red.Channel(v, 0) << 16) | (green.Channel(v, 0) << 8) |
                           blue.Channel(v, 0);
                }
            }
        }
        in.Skip(stride);
    }
    picture = std::move(result);
    return true;
}

}  // namespace

const PictureReader& BmpReader() {
    static const PictureReader reader{"BMP", D3DXIFF_BMP, Matches, Read};
    return reader;
}

}  // namespace vantor::d3dx
