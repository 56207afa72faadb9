// DDS files (bit-mask formats, DXT1 to DXT5, mip chains and cube maps), as the picture loader reads them: the header
// alone, then the whole picture.
#include "fuzz/picture_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    return FuzzPictureReader(vantor::d3dx::DdsReader(), data, size);
}
