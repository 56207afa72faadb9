// TGA files (true colour, grey and colour-mapped, raw and run-length encoded), as the picture loader reads them: the
// header alone, then the whole picture.
#include "fuzz/picture_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    return FuzzPictureReader(vantor::d3dx::TgaReader(), data, size);
}
