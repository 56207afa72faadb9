// Small BMP files written byte by byte, for tests that need a picture file on disk.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace vantor::testing {

// A 2 x 2 picture of one colour (0xRRGGBB), 24 bits, bottom-up rows padded to 4 bytes.
inline std::vector<uint8_t> OneColourBmp(uint32_t colour) {
    std::vector<uint8_t> b(54 + 16, 0);
    auto put = [&](std::size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i) b[at + std::size_t(i)] = uint8_t(v >> (8 * i));
    };
    b[0] = 'B';
    b[1] = 'M';
    put(2, uint32_t(b.size()));
    put(10, 54);
    put(14, 40);
    put(18, 2);
    put(22, 2);
    b[26] = 1;
    b[28] = 24;
    for (std::size_t row = 0; row < 2; ++row)
        for (std::size_t x = 0; x < 2; ++x)
            for (std::size_t c = 0; c < 3; ++c) b[54 + row * 8 + x * 3 + c] = uint8_t(colour >> (8 * c));
    return b;
}

}  // namespace vantor::testing
