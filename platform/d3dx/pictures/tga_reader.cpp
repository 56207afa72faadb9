// TGA files: true colour (15, 16, 24, 32-bit), grey and colour-mapped, uncompressed and
// run-length encoded, in either vertical and horizontal order.
#include <algorithm>

#include "platform/d3dx/pictures/picture.h"

namespace vantor::d3dx {
namespace {

using platform::ByteReader;

// Decodes TGA files in one pass: header, optional colour map, then pixels into a flat array in
// file order, which is last copied into top-down, left-to-right order. Matches is a plausibility
// test on the header, and Read repeats it before trusting any field. Sizes are checked against the
// data left before the arrays are made, because the decode lambda does no bounds checks on its
// input. The caller's picture is assigned only on success.
constexpr size_t kTgaLongestRun = 128;  // pixels one run-length packet can give

// Five bits widen to eight by repeating the top ones, so 31 becomes 255 and 16 becomes 132. Bit 15
// is all or nothing as alpha.
uint32_t Pixel16(uint32_t v, bool withAlpha) {
    auto five = [](uint32_t c) { return (c << 3) | (c >> 2); };
    uint32_t a = withAlpha ? ((v & 0x8000) ? 255u : 0u) : 255u;
    return (a << 24) | (five((v >> 10) & 31) << 16) | (five((v >> 5) & 31) << 8) | five(v & 31);
}

// TGA has no signature: the header's fields must make sense.
bool Matches(const uint8_t* data, size_t size) {
    if (size < 18) return false;
    const uint8_t colorMapType = data[1], imageType = data[2], depth = data[16];
    if (colorMapType > 1) return false;
    const uint8_t base = imageType & 7;
    // Bit 3 marks run-length encoding and is masked off: type 10 is encoded true colour (2), while
    // type 4 is refused.
    if ((imageType & ~uint8_t(8)) > 3 || base == 0) return false;
    if (base == 1) return colorMapType == 1 && (depth == 8 || depth == 16);
    if (base == 2) return depth == 15 || depth == 16 || depth == 24 || depth == 32;
    return depth == 8 || depth == 16;
}

bool Read(ByteReader in, Picture& picture, bool infoOnly) {
    if (!Matches(in.Data(), in.Size())) return false;
    const uint32_t idLength = in.U8();
    const uint32_t colorMapType = in.U8();
    const uint32_t imageType = in.U8();
    const uint32_t mapFirst = in.U16(), mapLength = in.U16(), mapDepth = in.U8();
    in.Skip(4);
    const uint32_t w = in.U16(), h = in.U16(), depth = in.U8(), descriptor = in.U8();
    if (!in.Ok() || !PictureSizeAllowed(w, h)) return false;
    const uint32_t base = imageType & 7;
    const bool rle = imageType & 8;
    // Used only as a yes or no: with zero alpha bits declared, 16-bit pixels and map entries come
    // out opaque.
    const uint32_t alphaBits = descriptor & 15;

    Picture result;
    result.width = w;
    result.height = h;
    result.fileFormat = D3DXIFF_TGA;
    if (base == 1) result.format = D3DFMT_P8;
    else if (base == 3) result.format = depth == 16 ? D3DFMT_A8L8 : D3DFMT_L8;
    else if (depth == 32) result.format = D3DFMT_A8R8G8B8;
    else if (depth == 24) result.format = D3DFMT_R8G8B8;
    else result.format = alphaBits ? D3DFMT_A1R5G5B5 : D3DFMT_X1R5G5B5;
    // Returns before the image ID, map and pixels are looked at, so information can be had from a
    // file whose body is cut short.
    if (infoOnly) {
        picture = std::move(result);
        return true;
    }
    in.Skip(idLength);

    std::vector<uint32_t> map;
    // A true-colour or grey file may carry a map too; it is read all the same, to get past it to
    // the pixels.
    if (colorMapType == 1) {
        if (mapDepth != 15 && mapDepth != 16 && mapDepth != 24 && mapDepth != 32) return false;
        // Adding one rounds 15 bits up to 2 bytes and leaves the others right: 16 gives 2, 24
        // gives 3 and 32 gives 4.
        const uint32_t entryBytes = (mapDepth + 1) / 8;
        if (!in.CheckCount(mapLength, 65535, entryBytes)) return false;
        map.resize(mapLength);
        for (uint32_t i = 0; i < mapLength; ++i) {
            if (entryBytes == 2) map[i] = Pixel16(in.U16(), mapDepth == 16 && alphaBits);
            else {
                uint32_t b = in.U8(), g = in.U8(), r = in.U8(), a = entryBytes == 4 ? in.U8() : 255;
                map[i] = (a << 24) | (r << 16) | (g << 8) | b;
            }
        }
    }
    const uint32_t bytes = (depth + 1) / 8;
    auto decode = [&](const uint8_t* s) -> uint32_t {
        switch (base) {
            case 1: {
                uint32_t index = bytes == 2 ? uint32_t(s[0] | (s[1] << 8)) : s[0];
                // The map may start above zero: with mapFirst 16 and four entries, indices 16 to
                // 19 pick entries 0 to 3, and others give transparent black.
                return index >= mapFirst && index - mapFirst < map.size() ? map[index - mapFirst] : 0;
            }
            case 3: {
                uint32_t l = s[0], a = bytes == 2 ? s[1] : 255;
                return (a << 24) | (l << 16) | (l << 8) | l;
            }
            default:
                if (bytes == 2) return Pixel16(uint32_t(s[0] | (s[1] << 8)), depth == 16 && alphaBits);
                return (uint32_t(bytes == 4 ? s[3] : 255) << 24) | (uint32_t(s[2]) << 16) | (uint32_t(s[1]) << 8) |
                       s[0];
        }
    };

    const size_t count = size_t(w) * h;
    // The data must be able to hold the declared picture before it is made: every pixel
    // uncompressed, or one packet (a header and a pixel) per longest run.
    if (!rle && !in.CheckCount(count, kMaxPicturePixels, bytes)) return false;
    // For 300 pixels at 24 bits, at least (300 + 127) / 128 = 3 packets of 4 bytes must be
    // present.
    if (rle && !in.CheckCount((count + kTgaLongestRun - 1) / kTgaLongestRun, kMaxPicturePixels, 1 + bytes))
        return false;
    std::vector<uint32_t> flat(count);
    if (!rle) {
        const uint8_t* s = in.Here();
        for (size_t i = 0; i < count; ++i) flat[i] = decode(s + i * bytes);
    } else {
        size_t i = 0;
        while (i < count) {
            const uint32_t header = in.U8();
            // The low seven bits hold the length less one, so 0x82 repeats one pixel three times.
            // The cut to count - i keeps a last packet that is too long inside flat; packets may
            // cross rows.
            const size_t run = std::min<size_t>((header & (kTgaLongestRun - 1)) + 1, count - i);
            if (header & 128) {
                if (!in.Need(bytes)) return false;
                const uint32_t v = decode(in.Here());
                in.Skip(bytes);
                for (size_t k = 0; k < run; ++k) flat[i++] = v;
            } else {
                // A raw packet needs all its pixels present before decode touches them.
                if (!in.Need(size_t(run) * bytes)) return false;
                const uint8_t* s = in.Here();
                for (size_t k = 0; k < run; ++k) flat[i++] = decode(s + k * bytes);
                in.Skip(run * bytes);
            }
            if (!in.Ok()) return false;
        }
    }
    // Origin bits: 5 set means the first row is the top, 4 set means right to left.
    const bool top = descriptor & 0x20, right = descriptor & 0x10;
    result.pixels.resize(count);
    for (uint32_t y = 0; y < h; ++y) {
        // With three rows stored bottom first, output row 0 comes from file row 2; right to left
        // mirrors x in the same way.
        const uint32_t* s = flat.data() + size_t(top ? y : h - 1 - y) * w;
        uint32_t* d = result.pixels.data() + size_t(y) * w;
        for (uint32_t x = 0; x < w; ++x) d[x] = s[right ? w - 1 - x : x];
    }
    picture = std::move(result);
    return true;
}

}  // namespace

// The static lives until the program ends, so FindPictureReader can hand out its address.
const PictureReader& TgaReader() {
    static const PictureReader reader{"TGA", D3DXIFF_TGA, Matches, Read};
    return reader;
}

}  // namespace vantor::d3dx
