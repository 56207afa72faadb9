/*
 * Reads an icon or cursor file into a single 32-bit ARGB image. ReadIconFile checks the directory,
 * collects the entries that hold bitmaps, ranks them by fit to the wanted size and takes the first
 * that DecodeDib accepts. That bitmap is then scaled to the wanted size, together with a cursor's
 * hotspot. Failures come back as distinct results, so a caller can tell a wrong file type from a
 * damaged directory or a file with only PNG entries.
 */
#include "platform/win32/cursor_file.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>

namespace vantor::platform {
namespace {

constexpr size_t kDirectoryEntryBytes = 16;
constexpr std::array<uint8_t, 8> kPngSignature = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};

// One bitmap of an entry, unscaled.
bool DecodeDib(ByteReader dib, int* width, int* height, std::vector<uint32_t>* pixels) {
    ByteReader header = dib;
    const uint32_t headerSize = header.U32();
    const int32_t w = header.I32();
    const int32_t h2 = header.I32();  // colour rows and mask rows
    header.Skip(2);                   // planes
    const int bpp = header.U16();
    const uint32_t compression = header.U32();
    header.Skip(12);  // image size, resolution
    const uint32_t colorsUsed = header.U32();
    if (!header.Ok() || headerSize < kMinBitmapHeaderBytes || headerSize > dib.Size() || compression != 0) return false;
    // The stored height counts colour and mask rows together, so a 32-pixel image says 64; it must
    // be even and may reach twice the side limit. Negative heights are refused too.
    if (w <= 0 || w > kMaxCursorSide || h2 <= 0 || h2 > 2 * kMaxCursorSide || h2 % 2 != 0) return false;
    if (bpp != 1 && bpp != 4 && bpp != 8 && bpp != 24 && bpp != 32) return false;
    const int h = h2 / 2;
    // A colour count of 0 means the full palette, such as 16 colours at 4 bits. The cap is checked
    // before the count is used for any size.
    const uint64_t paletteCount = bpp <= 8 ? (colorsUsed ? colorsUsed : (1u << bpp)) : 0;
    if (paletteCount > kMaxPaletteColours) return false;
    // Rows are padded to whole 4-byte units: 10 pixels at 24 bits are 240 bits, which take 8 units
    // or 32 bytes.
    const size_t stride = ((static_cast<size_t>(w) * bpp + 31) / 32) * 4;
    const size_t maskStride = ((static_cast<size_t>(w) + 31) / 32) * 4;
    ByteReader body = dib.At(headerSize, dib.Size() - headerSize);
    // Palette, colour rows and mask rows follow one another in the data, so the slices must be
    // taken in this order.
    ByteReader palette = body.Slice(static_cast<size_t>(paletteCount) * 4);
    ByteReader colour = body.Slice(stride * h);
    ByteReader mask = body.Slice(maskStride * h);
    if (!palette.Ok() || !colour.Ok() || !mask.Ok()) return false;
    std::vector<uint32_t> colours(static_cast<size_t>(paletteCount));
    // The fourth palette byte is no alpha; dropping it leaves transparency to the mask.
    for (uint32_t& c : colours) c = palette.U32() & 0xFFFFFF;
    pixels->assign(static_cast<size_t>(w) * h, 0);
    bool anyAlpha = false;
    for (int y = 0; y < h; ++y) {
        // Rows are stored bottom-up, so output row 0 comes from stored row h - 1.
        ByteReader row = colour.At(stride * (h - 1 - y), stride);
        const uint8_t* bytes = row.Here();
        for (int x = 0; x < w; ++x) {
            uint32_t argb = 0;
            if (bpp == 32) {
                argb = row.U32();
                // One pixel with non-zero alpha is enough for the whole image to keep its alpha
                // and ignore the mask.
                if (argb >> 24) anyAlpha = true;
            } else if (bpp == 24) {
                const uint32_t b = row.U8(), g = row.U8(), r = row.U8();
                argb = b | (g << 8) | (r << 16);
            } else {
                const size_t bit = static_cast<size_t>(x) * bpp;
                // The leftmost pixel sits in the highest bits: at 4 bits, x = 0 shifts by 4 and x
                // = 1 by 0.
                const int index = (bytes[bit / 8] >> (8 - bpp - bit % 8)) & ((1 << bpp) - 1);
                // An index past the palette leaves the colour at 0, black unless the mask hides
                // it.
                if (static_cast<size_t>(index) < colours.size()) argb = colours[static_cast<size_t>(index)];
            }
            (*pixels)[static_cast<size_t>(y) * w + x] = argb;
        }
    }
    // 32-bit pixels with alpha carry their own transparency; all others take the mask's.
    if (!anyAlpha) {
        for (int y = 0; y < h; ++y) {
            const uint8_t* row = mask.At(maskStride * (h - 1 - y), maskStride).Here();
            for (int x = 0; x < w; ++x) {
                // One bit per pixel, highest first: x = 9 is bit 6 of byte 1. A set bit clears the
                // pixel's colour as well as its alpha.
                const bool transparent = (row[x / 8] >> (7 - x % 8)) & 1;
                uint32_t& p = (*pixels)[static_cast<size_t>(y) * w + x];
                p = transparent ? 0 : (p | 0xFF000000u);
            }
        }
    }
    *width = w;
    *height = h;
    return true;
}

// A directory entry that may be decoded. Its size only serves the ranking; DecodeDib takes the
// real one from the bitmap.
struct Entry {
    int width = 0, height = 0, hotspotX = 0, hotspotY = 0;
    int depth = 0;  // bits per pixel of its bitmap; 0 when unknown
    ByteReader data;
};

bool IsPng(ByteReader data) {
    std::array<uint8_t, kPngSignature.size()> head{};
    return data.Read(head.data(), head.size()) && head == kPngSignature;
}

}  // namespace

IconFileResult ReadIconFile(ByteReader file, IconFileType type, int width, int height, IconFileImage& image) {
    // Reset first, so that a failed read leaves no earlier image behind.
    image = IconFileImage{};
    if (width < 0 || width > kMaxCursorSide || height < 0 || height > kMaxCursorSide) return IconFileResult::kBadSize;
    ByteReader head = file;
    const uint16_t reserved = head.U16();
    const uint16_t fileType = head.U16();
    const uint16_t count = head.U16();
    if (!head.Ok() || reserved != 0 || count == 0) return IconFileResult::kBadDirectory;
    if (fileType != static_cast<uint16_t>(IconFileType::kIcon) &&
        fileType != static_cast<uint16_t>(IconFileType::kCursor))
        return IconFileResult::kBadDirectory;
    if (!head.CheckCount(count, kMaxIconEntries, kDirectoryEntryBytes)) return IconFileResult::kBadDirectory;
    // Tested after the directory checks, so this result means a plausible file of the other kind.
    if (fileType != static_cast<uint16_t>(type)) return IconFileResult::kWrongType;
    std::vector<Entry> entries;
    bool anyPng = false;
    for (uint32_t i = 0; i < count; ++i) {
        Entry e;
        const int w = head.U8(), h = head.U8();
        // A side is stored in one byte, where 0 stands for the largest side.
        e.width = w ? w : kMaxCursorSide;
        e.height = h ? h : kMaxCursorSide;
        head.Skip(2);             // colours, reserved
        e.hotspotX = head.U16();  // icons: planes
        e.hotspotY = head.U16();  // icons: bits per pixel, often left 0; the bitmap's is used
        const uint32_t bytes = head.U32();
        const uint32_t offset = head.U32();
        e.data = file.At(offset, bytes);
        // One bad entry does not fail the file, as the others may still serve.
        if (!e.data.Ok()) continue;  // an entry outside the file
        if (IsPng(e.data)) {
            // PNG entries are not decoded, only remembered to choose the result when no bitmap
            // entry is left.
            anyPng = true;
            continue;
        }
        ByteReader dib = e.data;
        // The bit count follows header size, width and height at 4 bytes each and planes at 2,
        // which makes 14.
        dib.Skip(14);
        e.depth = dib.U16();
        entries.push_back(e);
    }
    if (entries.empty()) return anyPng ? IconFileResult::kOnlyPngEntries : IconFileResult::kBadDirectory;

    // A wanted side of 0 ranks against the default side, though the output then keeps the bitmap's
    // own side.
    const int wantW = width ? width : kDefaultIconSide;
    const int wantH = height ? height : kDefaultIconSide;
    auto distance = [&](const Entry& e) { return std::abs(e.width - wantW) + std::abs(e.height - wantH); };
    // Nearest size first, then the larger, then the deeper; full ties keep file order. For a
    // wanted 32x32, entries of 24x24 and 40x40 are both 16 away, and 40x40 wins.
    std::stable_sort(entries.begin(), entries.end(), [&](const Entry& a, const Entry& b) {
        if (distance(a) != distance(b)) return distance(a) < distance(b);
        if (a.width + a.height != b.width + b.height) return a.width + a.height > b.width + b.height;
        return a.depth > b.depth;
    });
    for (const Entry& e : entries) {
        int w = 0, h = 0;
        std::vector<uint32_t> source;
        if (!DecodeDib(e.data, &w, &h, &source)) continue;
        const int outW = width ? width : w;
        const int outH = height ? height : h;
        image.width = outW;
        image.height = outH;
        if (type == IconFileType::kCursor) {
            // The hotspot scales with the image: 10 in a width of 32 becomes 20 in 64. The minimum
            // keeps a hotspot beyond the right edge on the last column.
            image.hotspotX = std::min(outW - 1, e.hotspotX * outW / w);
            image.hotspotY = std::min(outH - 1, e.hotspotY * outH / h);
        } else {
            // In icons the hotspot fields hold other values, so the centre is used.
            image.hotspotX = outW / 2;
            image.hotspotY = outH / 2;
        }
        image.pixels.resize(static_cast<size_t>(outW) * outH);
        // Each output pixel copies one source pixel, rounding down: going from 32 to 64 wide, x =
        // 5 reads column 2. Since x stays below outW, the column stays below w.
        for (int y = 0; y < outH; ++y)
            for (int x = 0; x < outW; ++x)
                image.pixels[static_cast<size_t>(y) * outW + x] =
                    source[static_cast<size_t>(y * h / outH) * w + static_cast<size_t>(x * w / outW)];
        return IconFileResult::kRead;
    }
    return IconFileResult::kNoEntryDecodes;
}

}  // namespace vantor::platform
