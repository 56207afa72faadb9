// Member decompressor over arbitrary data: byte 0 picks the method, byte 1 the flags,
// bytes 2-3 the declared size in KB (plus byte 4 for the low part); the rest is member data.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "levels/zip/unzip.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    using namespace vantor::levels::zip;
    if (size < 5) return 0;
    static const uint16_t kMethods[] = {0, 1, 2, 3, 4, 5, 6, 8};
    uint16_t method = kMethods[data[0] & 7];
    uint16_t flags = data[1];
    std::size_t outSize = (std::size_t{data[2]} | static_cast<std::size_t>(data[3] & 0x0F) << 8) * 1024 + data[4];
    std::vector<uint8_t> out(outSize);
    std::size_t produced = UnzipByMethod(method, flags, data + 5, size - 5, out.data(), out.size());
    if (produced > outSize) __builtin_trap();
    for (std::size_t i = produced; i < outSize; ++i)
        if (out[i] != 0) __builtin_trap();  // bytes not produced stay zero
    return 0;
}
