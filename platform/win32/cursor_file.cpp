#include "platform/win32/cursor_file.h"

#include <algorithm>
#include <cstdlib>

namespace vantor::platform {
namespace {

constexpr uint16_t kCursorType = 2;
constexpr size_t kDirectoryEntryBytes = 16;

// One bitmap of a cursor entry, unscaled.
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
    if (w <= 0 || w > kMaxCursorSide || h2 <= 0 || h2 > 2 * kMaxCursorSide || h2 % 2 != 0) return false;
    if (bpp != 1 && bpp != 4 && bpp != 8 && bpp != 24 && bpp != 32) return false;
    const int h = h2 / 2;
    const uint64_t paletteCount = bpp <= 8 ? (colorsUsed ? colorsUsed : (1u << bpp)) : 0;
    if (paletteCount > kMaxPaletteColours) return false;
    const size_t stride = ((static_cast<size_t>(w) * bpp + 31) / 32) * 4;
    const size_t maskStride = ((static_cast<size_t>(w) + 31) / 32) * 4;
    ByteReader body = dib.At(headerSize, dib.Size() - headerSize);
    ByteReader palette = body.Slice(static_cast<size_t>(paletteCount) * 4);
    ByteReader colour = body.Slice(stride * h);
    ByteReader mask = body.Slice(maskStride * h);
    if (!palette.Ok() || !colour.Ok() || !mask.Ok()) return false;
    std::vector<uint32_t> colours(static_cast<size_t>(paletteCount));
    for (uint32_t& c : colours) c = palette.U32() & 0xFFFFFF;
    pixels->assign(static_cast<size_t>(w) * h, 0);
    bool anyAlpha = false;
    for (int y = 0; y < h; ++y) {
        ByteReader row = colour.At(stride * (h - 1 - y), stride);
        const uint8_t* bytes = row.Here();
        for (int x = 0; x < w; ++x) {
            uint32_t argb = 0;
            if (bpp == 32) {
                argb = row.U32();
                if (argb >> 24) anyAlpha = true;
            } else if (bpp == 24) {
                const uint32_t b = row.U8(), g = row.U8(), r = row.U8();
                argb = b | (g << 8) | (r << 16);
            } else {
                const size_t bit = static_cast<size_t>(x) * bpp;
                const int index = (bytes[bit / 8] >> (8 - bpp - bit % 8)) & ((1 << bpp) - 1);
                if (static_cast<size_t>(index) < colours.size()) argb = colours[static_cast<size_t>(index)];
            }
            (*pixels)[static_cast<size_t>(y) * w + x] = argb;
        }
    }
    if (!anyAlpha) {
        for (int y = 0; y < h; ++y) {
            const uint8_t* row = mask.At(maskStride * (h - 1 - y), maskStride).Here();
            for (int x = 0; x < w; ++x) {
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

}  // namespace

bool ReadCursorFile(ByteReader file, int size, CursorImage& image) {
    image = CursorImage{};
    ByteReader head = file;
    const uint16_t reserved = head.U16();
    const uint16_t type = head.U16();
    const uint16_t count = head.U16();
    if (!head.Ok() || reserved != 0 || type != kCursorType || count == 0) return false;
    if (!head.CheckCount(count, UINT16_MAX, kDirectoryEntryBytes)) return false;
    struct Entry {
        int width, height, hotspotX, hotspotY;
        uint32_t bytes, offset;
    };
    std::vector<Entry> entries(count);
    for (Entry& e : entries) {
        const int w = head.U8(), h = head.U8();
        e.width = w ? w : 256;
        e.height = h ? h : 256;
        head.Skip(2);  // colours, reserved
        e.hotspotX = head.U16();
        e.hotspotY = head.U16();
        e.bytes = head.U32();
        e.offset = head.U32();
    }
    // The entry nearest the size first, then the others in order.
    size_t best = 0;
    for (size_t i = 1; i < entries.size(); ++i) {
        auto distance = [&](const Entry& e) { return std::abs(e.width - size) + std::abs(e.height - size); };
        if (distance(entries[i]) < distance(entries[best])) best = i;
    }
    std::vector<size_t> order{best};
    for (size_t i = 0; i < entries.size(); ++i)
        if (i != best) order.push_back(i);
    for (size_t i : order) {
        const Entry& e = entries[i];
        int w = 0, h = 0;
        std::vector<uint32_t> source;
        ByteReader dib = file.At(e.offset, e.bytes);
        if (!dib.Ok() || !DecodeDib(dib, &w, &h, &source)) continue;
        image.width = size;
        image.height = size;
        image.hotspotX = std::min(size - 1, e.hotspotX * size / w);
        image.hotspotY = std::min(size - 1, e.hotspotY * size / h);
        image.pixels.resize(static_cast<size_t>(size) * size);
        for (int y = 0; y < size; ++y)
            for (int x = 0; x < size; ++x)
                image.pixels[static_cast<size_t>(y) * size + x] = source[static_cast<size_t>(y * h / size) * w + x * w / size];
        return true;
    }
    return false;
}

}  // namespace vantor::platform
