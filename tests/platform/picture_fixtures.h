// Small picture files made by the tests: BMP, TGA and DDS written byte by byte, PNG through
// libpng and JPEG through libjpeg, all holding the same 3 x 2 picture (or a given one).
#pragma once

#include <png.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <jpeglib.h>

namespace picturetest {

using Bytes = std::vector<uint8_t>;

// The test picture, ARGB words, top row first.
constexpr uint32_t kWidth = 3, kHeight = 2;
inline const std::vector<uint32_t>& Colours() {
    static const std::vector<uint32_t> c = {0xFF102030, 0xFF405060, 0xFF708090, 0xFFA0B0C0, 0xFFD0E0F0, 0xFF000000};
    return c;
}

inline void Put16(Bytes& b, uint32_t v) { b.push_back(uint8_t(v)), b.push_back(uint8_t(v >> 8)); }
inline void Put32(Bytes& b, uint32_t v) { Put16(b, v & 0xFFFF), Put16(b, v >> 16); }

inline uint32_t To555(uint32_t c) { return (((c >> 19) & 31) << 10) | (((c >> 11) & 31) << 5) | ((c >> 3) & 31); }
inline uint32_t To565(uint32_t c) { return (((c >> 19) & 31) << 11) | (((c >> 10) & 63) << 5) | ((c >> 3) & 31); }

// A BMP of the test picture. bits 1/4/8 use a palette of the colours (1-bit: the first two
// colours, pixel i taking colour i % 2); compression 1/2 writes RLE8/RLE4; core uses the
// 12-byte header; topDown a negative height; fields writes 16-bit 565 bit fields.
inline Bytes Bmp(int bits, int compression = 0, bool core = false, bool topDown = false, bool fields = false) {
    const auto& c = Colours();
    const int paletteCount = bits == 1 ? 2 : bits <= 8 ? 6 : 0;
    auto index = [&](uint32_t i) { return bits == 1 ? i % 2 : i; };
    Bytes pixels;
    if (compression == 1) {  // RLE8: each row as one literal run of 3 (padded) then end of line
        for (int y = kHeight - 1; y >= 0; --y) {
            pixels.push_back(0), pixels.push_back(3);
            for (uint32_t x = 0; x < kWidth; ++x) pixels.push_back(uint8_t(index(y * kWidth + x)));
            pixels.push_back(0);
            pixels.push_back(0), pixels.push_back(0);
        }
        pixels.push_back(0), pixels.push_back(1);
    } else if (compression == 2) {  // RLE4: an encoded run of 2 then a literal of 1, per row
        for (int y = kHeight - 1; y >= 0; --y) {
            uint32_t a = index(y * kWidth), b = index(y * kWidth + 1), d = index(y * kWidth + 2);
            pixels.push_back(2), pixels.push_back(uint8_t((a << 4) | b));
            pixels.push_back(1), pixels.push_back(uint8_t(d << 4));
            pixels.push_back(0), pixels.push_back(0);
        }
        pixels.push_back(0), pixels.push_back(1);
    } else {
        const uint32_t stride = (kWidth * bits + 31) / 32 * 4;
        for (uint32_t r = 0; r < kHeight; ++r) {
            uint32_t y = topDown ? r : kHeight - 1 - r;
            Bytes row(stride, 0);
            for (uint32_t x = 0; x < kWidth; ++x) {
                uint32_t i = y * kWidth + x, v = c[i];
                switch (bits) {
                    case 1: row[x / 8] |= uint8_t(index(i) << (7 - x % 8)); break;
                    case 4: row[x / 2] |= uint8_t(index(i) << (x & 1 ? 0 : 4)); break;
                    case 8: row[x] = uint8_t(i); break;
                    case 16: {
                        uint32_t p = fields ? To565(v) : To555(v);
                        row[2 * x] = uint8_t(p), row[2 * x + 1] = uint8_t(p >> 8);
                        break;
                    }
                    case 24:
                        row[3 * x] = uint8_t(v), row[3 * x + 1] = uint8_t(v >> 8), row[3 * x + 2] = uint8_t(v >> 16);
                        break;
                    case 32:
                        for (int k = 0; k < 4; ++k) row[4 * x + k] = uint8_t(v >> (8 * k));
                        break;
                }
            }
            pixels.insert(pixels.end(), row.begin(), row.end());
        }
    }
    const uint32_t header = core ? 12 : 40, masks = fields ? 12 : 0;
    const uint32_t offset = 14 + header + masks + paletteCount * (core ? 3 : 4);
    Bytes b = {'B', 'M'};
    Put32(b, offset + uint32_t(pixels.size()));
    Put32(b, 0);
    Put32(b, offset);
    Put32(b, header);
    if (core) {
        Put16(b, kWidth), Put16(b, kHeight), Put16(b, 1), Put16(b, bits);
    } else {
        Put32(b, kWidth), Put32(b, topDown ? uint32_t(-int32_t(kHeight)) : kHeight), Put16(b, 1), Put16(b, bits);
        Put32(b, fields ? 3 : compression), Put32(b, uint32_t(pixels.size())), Put32(b, 0), Put32(b, 0);
        Put32(b, paletteCount), Put32(b, 0);
        if (fields) Put32(b, 0xF800), Put32(b, 0x07E0), Put32(b, 0x001F);
    }
    for (int i = 0; i < paletteCount; ++i) {
        b.push_back(uint8_t(c[i])), b.push_back(uint8_t(c[i] >> 8)), b.push_back(uint8_t(c[i] >> 16));
        if (!core) b.push_back(0);
    }
    b.insert(b.end(), pixels.begin(), pixels.end());
    return b;
}

// A TGA of the test picture: 24 or 32-bit true colour or 8-bit grey (of the blue bytes),
// bottom-up unless top; rle packs each row as a repeat of its first pixel? no: literal runs.
inline Bytes Tga(int bits, bool rle, bool top = false) {
    const auto& c = Colours();
    const bool grey = bits == 8;
    Bytes b = {0, 0, uint8_t((grey ? 3 : 2) | (rle ? 8 : 0)), 0, 0, 0, 0, 0, 0, 0, 0, 0};
    Put16(b, kWidth), Put16(b, kHeight);
    b.push_back(uint8_t(bits)), b.push_back(uint8_t((bits == 32 ? 8 : 0) | (top ? 0x20 : 0)));
    for (uint32_t r = 0; r < kHeight; ++r) {
        uint32_t y = top ? r : kHeight - 1 - r;
        if (rle) {
            // First two pixels as a literal run, the third as a repeat run of one.
            b.push_back(1);
        }
        for (uint32_t x = 0; x < kWidth; ++x) {
            if (rle && x == 2) b.push_back(0x80);
            uint32_t v = c[y * kWidth + x];
            for (int k = 0; k < bits / 8; ++k) b.push_back(uint8_t(v >> (8 * k)));
        }
    }
    return b;
}

// A DDS of the test picture in A8R8G8B8 (alpha taken from the colours) or R5G6B5.
inline Bytes Dds(bool r5g6b5) {
    const auto& c = Colours();
    Bytes b = {'D', 'D', 'S', ' '};
    Put32(b, 124), Put32(b, 0x100F), Put32(b, kHeight), Put32(b, kWidth), Put32(b, kWidth * (r5g6b5 ? 2 : 4));
    Put32(b, 0), Put32(b, 1);
    for (int i = 0; i < 11; ++i) Put32(b, 0);
    Put32(b, 32), Put32(b, r5g6b5 ? 0x40 : 0x41), Put32(b, 0), Put32(b, r5g6b5 ? 16 : 32);
    if (r5g6b5) Put32(b, 0xF800), Put32(b, 0x7E0), Put32(b, 0x1F), Put32(b, 0);
    else Put32(b, 0xFF0000), Put32(b, 0xFF00), Put32(b, 0xFF), Put32(b, 0xFF000000);
    Put32(b, 0x1000);
    for (int i = 0; i < 4; ++i) Put32(b, 0);
    for (uint32_t v : c) {
        if (r5g6b5) Put16(b, To565(v));
        else Put32(b, v);
    }
    return b;
}

// An A8R8G8B8 DDS cube map of side x side faces, each face one colour (face order +X, -X,
// +Y, -Y, +Z, -Z), one level.
inline Bytes CubeDds(uint32_t side, const uint32_t (&faces)[6]) {
    Bytes b = {'D', 'D', 'S', ' '};
    Put32(b, 124), Put32(b, 0x100F), Put32(b, side), Put32(b, side), Put32(b, side * 4);
    Put32(b, 0), Put32(b, 1);
    for (int i = 0; i < 11; ++i) Put32(b, 0);
    Put32(b, 32), Put32(b, 0x41), Put32(b, 0), Put32(b, 32);
    Put32(b, 0xFF0000), Put32(b, 0xFF00), Put32(b, 0xFF), Put32(b, 0xFF000000);
    Put32(b, 0x1008), Put32(b, 0x200 | 0xFC00);
    for (int i = 0; i < 3; ++i) Put32(b, 0);
    for (uint32_t colour : faces)
        for (uint32_t i = 0; i < side * side; ++i) Put32(b, colour);
    return b;
}

// A PNG through libpng's simplified writer (RGBA, or grey of the blue bytes).
inline Bytes Png(const std::vector<uint32_t>& argb, uint32_t width, uint32_t height, bool grey = false) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = width;
    image.height = height;
    image.format = grey ? PNG_FORMAT_GRAY : PNG_FORMAT_BGRA;
    std::vector<uint8_t> source;
    if (grey) {
        for (uint32_t v : argb) source.push_back(uint8_t(v));
    } else {
        source.resize(argb.size() * 4);
        std::memcpy(source.data(), argb.data(), source.size());
    }
    png_alloc_size_t size = 0;
    png_image_write_to_memory(&image, nullptr, &size, 0, source.data(), 0, nullptr);
    Bytes out(size);
    png_image_write_to_memory(&image, out.data(), &size, 0, source.data(), 0, nullptr);
    out.resize(size);
    return out;
}

// A JPEG through libjpeg at the best quality.
inline Bytes Jpeg(const std::vector<uint32_t>& argb, uint32_t width, uint32_t height) {
    jpeg_compress_struct info{};
    jpeg_error_mgr error{};
    info.err = jpeg_std_error(&error);
    jpeg_create_compress(&info);
    unsigned char* data = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&info, &data, &size);
    info.image_width = width, info.image_height = height, info.input_components = 4;
    info.in_color_space = JCS_EXT_BGRX;
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, 100, TRUE);
    info.comp_info[0].h_samp_factor = info.comp_info[0].v_samp_factor = 1;  // no chroma subsampling
    jpeg_start_compress(&info, TRUE);
    while (info.next_scanline < height) {
        JSAMPROW row = reinterpret_cast<JSAMPROW>(const_cast<uint32_t*>(argb.data() + info.next_scanline * width));
        jpeg_write_scanlines(&info, &row, 1);
    }
    jpeg_finish_compress(&info);
    Bytes out(data, data + size);
    jpeg_destroy_compress(&info);
    std::free(data);
    return out;
}

inline bool WriteFile(const std::string& path, const Bytes& bytes) {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    bool ok = bytes.empty() || std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    return std::fclose(f) == 0 && ok;
}

// Channels within a tolerance.
inline bool Near(uint32_t a, uint32_t b, int tolerance) {
    for (int s = 0; s < 32; s += 8)
        if (std::abs(int((a >> s) & 255) - int((b >> s) & 255)) > tolerance) return false;
    return true;
}

}  // namespace picturetest
