// BMP and DIB files (every bit depth, bit fields, RLE8 and RLE4), as the picture loader reads them: the header alone,
// then the whole picture.
#include "fuzz/picture_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    return FuzzPictureReader(vantor::d3dx::BmpReader(), data, size);
}
