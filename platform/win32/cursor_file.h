// The reader of icon (.ico) and cursor (.cur) files, one format told apart by its type word:
// the directory of images, the choice of the entry that best fits the asked size, and that
// entry's device-independent bitmap (colour rows, then the AND mask, bottom-up) scaled to it.
// Entries compressed as PNG are not read: they are passed over for the bitmap entries.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/base/byte_reader.h"

namespace vantor::platform {

// Files larger than this are neither icons nor cursors; images are at most 256 pixels a side
// (the directory's one-byte sizes, 0 meaning 256).
constexpr size_t kMaxCursorFileBytes = size_t(4) << 20;
constexpr int kMaxCursorSide = 256;
constexpr uint32_t kMaxIconEntries = UINT16_MAX;
constexpr uint32_t kMinBitmapHeaderBytes = 40;
constexpr uint64_t kMaxPaletteColours = 256;

enum class IconFileType : uint16_t { kIcon = 1, kCursor = 2 };

enum class IconFileResult {
    kRead,
    kBadSize,         // an asked side outside 0..kMaxCursorSide
    kWrongType,       // a well-formed header of the other type
    kBadDirectory,    // not this format, or a directory that does not fit the file
    kOnlyPngEntries,  // every entry that fits the file is PNG-compressed
    kNoEntryDecodes,  // no bitmap entry decodes
};

struct IconFileImage {
    int width = 0;
    int height = 0;
    int hotspotX = 0;  // cursors: from the entry, scaled; icons: the centre
    int hotspotY = 0;
    std::vector<uint32_t> pixels;  // ARGB, top row first
};

// The best entry for width x height that decodes (then the next best, and so on), scaled to
// that size (nearest pixel). The best entry is the nearest in size (summed difference of the
// sides); of equally near ones the larger (shrinking loses less than growing), then the
// deeper. A side of 0 takes the chosen entry's own side, the entry being chosen for
// kDefaultIconSide there.
constexpr int kDefaultIconSide = 32;
IconFileResult ReadIconFile(ByteReader file, IconFileType type, int width, int height, IconFileImage& image);

}  // namespace vantor::platform
