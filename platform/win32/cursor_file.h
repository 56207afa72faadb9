// The reader of .cur files: the directory of images and one image's device-independent
// bitmap (colour rows, then the AND mask, bottom-up), taken at a square size.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/base/byte_reader.h"

namespace vantor::platform {

// Files larger than this are not cursors; images are at most 256 pixels a side.
constexpr size_t kMaxCursorFileBytes = size_t(4) << 20;
constexpr int kMaxCursorSide = 256;
constexpr uint32_t kMinBitmapHeaderBytes = 40;
constexpr uint64_t kMaxPaletteColours = 256;

struct CursorImage {
    int width = 0;
    int height = 0;
    int hotspotX = 0;
    int hotspotY = 0;
    std::vector<uint32_t> pixels;  // ARGB, top row first
};

// The image of the file nearest size x size that decodes (then the others in order),
// scaled to size x size. False when none decodes.
bool ReadCursorFile(ByteReader file, int size, CursorImage& image);

}  // namespace vantor::platform
