// BMP and DIB files (every bit depth, bit fields, RLE8 and RLE4), as the picture loader reads them: the header alone, then the whole picture.
#include <cstddef>
#include <cstdint>

#include "platform/d3dx/pictures/picture.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const vantor::d3dx::PictureReader& reader = vantor::d3dx::BmpReader();
    if (!reader.Matches(data, size)) return 0;
    vantor::d3dx::Picture info, picture;
    const bool header = reader.Read(vantor::platform::ByteReader(data, size), info, true);
    const bool whole = reader.Read(vantor::platform::ByteReader(data, size), picture, false);
    // A picture that decodes has the size its header gave and every pixel.
    if (whole && (!header || picture.width != info.width || picture.height != info.height ||
                  picture.pixels.size() != size_t(picture.width) * picture.height))
        __builtin_trap();
    return 0;
}
