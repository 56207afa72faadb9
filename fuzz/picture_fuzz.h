// The check every picture reader's fuzz target makes: the header alone, then the whole
// picture; a picture that decodes has the size its header gave and every pixel.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/d3dx/pictures/picture.h"

inline int FuzzPictureReader(const vantor::d3dx::PictureReader& reader, const uint8_t* data, size_t size) {
    if (!reader.Matches(data, size)) return 0;
    vantor::d3dx::Picture info, picture;
    const bool header = reader.Read(vantor::platform::ByteReader(data, size), info, true);
    const bool whole = reader.Read(vantor::platform::ByteReader(data, size), picture, false);
    if (whole && (!header || picture.width != info.width || picture.height != info.height ||
                  picture.pixels.size() != size_t(picture.width) * picture.height))
        __builtin_trap();
    return 0;
}
