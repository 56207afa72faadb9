// Icon (.ico) and cursor (.cur) files written byte by byte for the tests and the fuzz seeds:
// entries of any size and depth, each a bitmap (colour rows then the AND mask, bottom-up) or
// given bytes (a PNG-compressed entry), and the ARGB pixels the bitmap should read as.
#pragma once

#include <cstdint>
#include <vector>

namespace icontest {

using Bytes = std::vector<uint8_t>;

inline void Put16(Bytes& b, uint32_t v) { b.push_back(uint8_t(v)), b.push_back(uint8_t(v >> 8)); }
inline void Put32(Bytes& b, uint32_t v) { Put16(b, v & 0xFFFF), Put16(b, v >> 16); }

struct Entry {
    int width = 0;
    int height = 0;
    int bpp = 32;
    // Top row first: palette indices for 1 to 8 bits, 0xRRGGBB for 24, ARGB for 32.
    std::vector<uint32_t> values;
    std::vector<uint32_t> palette;  // 0xRRGGBB
    std::vector<bool> transparent;  // the AND mask, top row first; empty: all opaque
    Bytes bytes;                    // when not empty, the entry's data as it stands
    int hotspotX = 0;               // cursors only
    int hotspotY = 0;
};

inline bool MaskBit(const Entry& e, int x, int y) {
    return !e.transparent.empty() && e.transparent[size_t(y) * e.width + x];
}

// The entry's bitmap, its header telling bpp and twice the height (colour and mask rows).
inline Bytes Dib(const Entry& e) {
    Bytes b;
    Put32(b, 40);
    Put32(b, uint32_t(e.width));
    Put32(b, uint32_t(e.height * 2));
    Put16(b, 1);
    Put16(b, uint32_t(e.bpp));
    for (int i = 0; i < 6; ++i) Put32(b, i == 4 ? uint32_t(e.palette.size()) : 0);
    for (uint32_t c : e.palette) Put32(b, c);
    const size_t stride = (size_t(e.width) * e.bpp + 31) / 32 * 4;
    for (int y = e.height - 1; y >= 0; --y) {
        Bytes row(stride, 0);
        for (int x = 0; x < e.width; ++x) {
            const uint32_t v = e.values[size_t(y) * e.width + x];
            if (e.bpp == 32) {
                for (int k = 0; k < 4; ++k) row[size_t(x) * 4 + k] = uint8_t(v >> (8 * k));
            } else if (e.bpp == 24) {
                for (int k = 0; k < 3; ++k) row[size_t(x) * 3 + k] = uint8_t(v >> (8 * k));
            } else {
                const size_t bit = size_t(x) * e.bpp;
                row[bit / 8] |= uint8_t(v << (8 - e.bpp - bit % 8));
            }
        }
        b.insert(b.end(), row.begin(), row.end());
    }
    const size_t maskStride = (size_t(e.width) + 31) / 32 * 4;
    for (int y = e.height - 1; y >= 0; --y) {
        Bytes row(maskStride, 0);
        for (int x = 0; x < e.width; ++x)
            if (MaskBit(e, x, y)) row[size_t(x) / 8] |= uint8_t(0x80 >> (x % 8));
        b.insert(b.end(), row.begin(), row.end());
    }
    return b;
}

// What the reader should make of the entry's bitmap: 32-bit pixels with any alpha as they
// stand, every other pixel opaque unless the mask makes it 0.
inline std::vector<uint32_t> Expected(const Entry& e) {
    bool alpha = false;
    if (e.bpp == 32)
        for (uint32_t v : e.values) alpha = alpha || (v >> 24) != 0;
    std::vector<uint32_t> out;
    for (int y = 0; y < e.height; ++y)
        for (int x = 0; x < e.width; ++x) {
            const uint32_t v = e.values[size_t(y) * e.width + x];
            if (alpha) {
                out.push_back(v);
                continue;
            }
            const uint32_t rgb = e.bpp <= 8 ? e.palette[v] : (v & 0xFFFFFF);
            out.push_back(MaskBit(e, x, y) ? 0 : (0xFF000000u | rgb));
        }
    return out;
}

// type 1: icon, 2: cursor.
inline Bytes File(const std::vector<Entry>& entries, uint16_t type = 1) {
    Bytes file;
    Put16(file, 0);
    Put16(file, type);
    Put16(file, uint32_t(entries.size()));
    Bytes data;
    const size_t first = 6 + 16 * entries.size();
    for (const Entry& e : entries) {
        const Bytes image = e.bytes.empty() ? Dib(e) : e.bytes;
        file.push_back(uint8_t(e.width));  // 256 is written as 0
        file.push_back(uint8_t(e.height));
        file.push_back(e.bpp <= 8 && !e.palette.empty() && e.palette.size() < 256 ? uint8_t(e.palette.size()) : 0);
        file.push_back(0);
        Put16(file, uint32_t(type == 1 ? 1 : e.hotspotX));
        Put16(file, uint32_t(type == 1 ? e.bpp : e.hotspotY));
        Put32(file, uint32_t(image.size()));
        Put32(file, uint32_t(first + data.size()));
        data.insert(data.end(), image.begin(), image.end());
    }
    file.insert(file.end(), data.begin(), data.end());
    return file;
}

// An entry of one colour (opaque 24-bit), to tell entries apart by what is read.
inline Entry Solid(int side, uint32_t rgb, int bpp = 24) {
    Entry e;
    e.width = e.height = side;
    e.bpp = bpp;
    if (bpp <= 8) {
        e.palette = {rgb};
        e.values.assign(size_t(side) * side, 0);
    } else {
        e.values.assign(size_t(side) * side, bpp == 32 ? (0xFF000000u | rgb) : rgb);
    }
    return e;
}

// An entry of the given depth whose every pixel differs from its neighbours where the depth
// allows, with a diagonal of transparent mask bits.
inline Entry Pattern(int side, int bpp) {
    Entry e;
    e.width = e.height = side;
    e.bpp = bpp;
    if (bpp <= 8)
        for (uint32_t i = 0; i < (1u << bpp); ++i) e.palette.push_back(0x102030u + i * 0x030507u);
    for (int y = 0; y < side; ++y)
        for (int x = 0; x < side; ++x) {
            uint32_t v = 0;
            if (bpp <= 8) v = uint32_t(x * 3 + y * 5) % (1u << bpp);
            else if (bpp == 24) v = uint32_t(x * 5) << 16 | uint32_t(y * 5) << 8 | uint32_t((x + y) & 0xFF);
            else v = uint32_t(0x40 + x * 4) << 24 | uint32_t(x * 5) << 16 | uint32_t(y * 5) << 8 | 0x33;
            e.values.push_back(v);
            e.transparent.push_back(x == y);
        }
    return e;
}

}  // namespace icontest
