// X text files: the input follows a text header.
#include "fuzz/xfile_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    vantor::fuzz::FuzzXFile("xof 0303txt 0032\n", data, size);
    return 0;
}
