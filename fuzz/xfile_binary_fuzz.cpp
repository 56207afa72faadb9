// X binary files: the input's first byte picks 32- or 64-bit floats, the rest follows the header.
#include "fuzz/xfile_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    vantor::fuzz::FuzzXFile((data[0] & 1) ? "xof 0303bin 0064" : "xof 0303bin 0032", data + 1, size - 1);
    return 0;
}
