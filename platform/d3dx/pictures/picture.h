// A decoded picture and the one small interface every picture-file reader and writer sits
// behind. Readers work on the shared byte reader and refuse what passes the limits below;
// a picture is always 32-bit ARGB words (0xAARRGGBB), top row first, whatever the file held,
// with the file's own format kept for the image information.
#pragma once

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/base/byte_reader.h"
#include "platform/d3dx/d3dx_image.h"

namespace vantor::d3dx {

// Named limits of every picture reader.
constexpr uint32_t kMaxPictureDimension = 16384;
constexpr uint64_t kMaxPicturePixels = 64ull * 1024 * 1024;  // 256 MiB of ARGB words
constexpr uint64_t kMaxPictureFileBytes = 512ull * 1024 * 1024;
constexpr uint32_t kMaxPaletteEntries = 256;
constexpr uint32_t kMaxPictureDepth = 2048;
// A whole load, the decoded picture and every level of the texture made of it together: a
// small compressed file may declare the largest picture, and each copy of that costs.
constexpr uint64_t kMaxLoadPixels = kMaxPicturePixels;

struct Picture {
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t mipLevels = 1;  // levels the file holds (DDS); only level 0 is decoded
    D3DFORMAT format = D3DFMT_UNKNOWN;
    D3DXIMAGE_FILEFORMAT fileFormat = D3DXIFF_BMP;
    std::vector<uint32_t> pixels;  // width * height ARGB words; empty after an info-only read
    bool cube = false;             // a cube map: faces holds the five faces after the first
    std::vector<std::vector<uint32_t>> faces;
    uint32_t depth = 1;  // a volume (ReadDdsVolume): slices holds level 0's slices after the first
    std::vector<std::vector<uint32_t>> slices;

    uint32_t At(uint32_t x, uint32_t y) const { return pixels[static_cast<size_t>(y) * width + x]; }
};

// One file format. Matches looks at the first bytes only; Read fills the header fields,
// and the pixels too unless infoOnly. Both leave the picture untouched on failure.
struct PictureReader {
    const char* name;
    D3DXIMAGE_FILEFORMAT fileFormat;
    bool (*Matches)(const uint8_t* data, size_t size);
    bool (*Read)(platform::ByteReader bytes, Picture& picture, bool infoOnly);
};

const PictureReader& BmpReader();
const PictureReader& TgaReader();
const PictureReader& PngReader();
const PictureReader& JpegReader();
const PictureReader& DdsReader();

// The reader for a file by its first bytes (TGA, which has no signature, last); null when
// none matches.
const PictureReader* FindPictureReader(const uint8_t* data, size_t size);
// Reads a whole picture file from memory with the matching reader.
bool ReadPicture(const uint8_t* data, size_t size, Picture& picture, bool infoOnly);
// A DDS volume texture's level 0, every slice (kMaxPictureDepth at most, their pixels together
// within kMaxPicturePixels); false, the picture untouched, for anything else.
bool ReadDdsVolume(const uint8_t* data, size_t size, Picture& picture);

// One colour channel of a packed pixel given by its bit mask, scaled to 0..255.
struct ChannelMask {
    uint32_t mask = 0;
    int shift = 0;
    int bits = 0;
    explicit ChannelMask(uint32_t m = 0) : mask(m) {
        if (!m) return;
        while (!((m >> shift) & 1)) ++shift;
        while (bits + shift < 32 && ((m >> (shift + bits)) & 1)) ++bits;
    }
    uint32_t Channel(uint32_t value, uint32_t absent) const {
        if (!bits) return absent;
        uint32_t v = (value & mask) >> shift;
        uint32_t max = bits >= 32 ? 0xFFFFFFFFu : (1u << bits) - 1;
        return static_cast<uint32_t>((uint64_t(v) * 255 + max / 2) / max);
    }
};

// Checks a file's width and height against the limits (each at least 1).
inline bool PictureSizeAllowed(uint64_t width, uint64_t height) {
    uint64_t pixels = 0;
    return width >= 1 && height >= 1 && width <= kMaxPictureDimension && height <= kMaxPictureDimension &&
           platform::CheckedProduct(width, height, kMaxPicturePixels, pixels);
}

// Whether a picture of one size may be loaded into a texture of another with that many
// levels (0 for the whole chain down to 1 x 1): all their pixels within kMaxLoadPixels.
inline bool LoadSizeAllowed(uint64_t pictureWidth, uint64_t pictureHeight, uint64_t textureWidth,
                            uint64_t textureHeight, uint32_t levels) {
    if (!PictureSizeAllowed(pictureWidth, pictureHeight) || textureWidth == 0 || textureHeight == 0) return false;
    // No device makes a texture past the largest picture.
    textureWidth = std::min<uint64_t>(textureWidth, kMaxPictureDimension);
    textureHeight = std::min<uint64_t>(textureHeight, kMaxPictureDimension);
    uint64_t pixels = pictureWidth * pictureHeight;
    for (uint32_t level = 0; levels == 0 || level < levels; ++level) {
        pixels += textureWidth * textureHeight;
        if (textureWidth == 1 && textureHeight == 1) break;
        textureWidth = textureWidth > 1 ? textureWidth / 2 : 1;
        textureHeight = textureHeight > 1 ? textureHeight / 2 : 1;
    }
    return pixels <= kMaxLoadPixels;
}

// Writers: ARGB words in, file bytes out. hasAlpha chooses an alpha channel where the
// format has a choice.
bool WriteBmp(const Picture& picture, bool hasAlpha, std::vector<uint8_t>& out);
bool WritePng(const Picture& picture, bool hasAlpha, std::vector<uint8_t>& out);
bool WriteJpeg(const Picture& picture, int quality, std::vector<uint8_t>& out);
// DDS in the given format: A8R8G8B8, X8R8G8B8 or one of DXT1 to DXT5.
bool WriteDds(const Picture& picture, D3DFORMAT format, std::vector<uint8_t>& out);
// DXT blocks as they stand (rows of blocks packed), so a saved block surface is not encoded twice.
bool WriteDdsBlocks(uint32_t width, uint32_t height, D3DFORMAT format, const uint8_t* blocks,
                    std::vector<uint8_t>& out);

bool WriteWholeFile(const char* path, const std::vector<uint8_t>& bytes);

}  // namespace vantor::d3dx
