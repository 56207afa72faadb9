// Writes seed files for dxt_fuzz into the folder named: the texel patterns of the DXT tests
// (two colours, a colour line, flat, transparent texels, alpha steps and ramps, a checker with
// partial blocks), encoded in each format at a few sizes, behind the target's three header
// bytes (format index, width - 1, height - 1).
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/d3d9/dxt.h"

int main(int argc, char** argv) {
    if (argc != 2) return 2;
    namespace dxt = vantor::d3d9::dxt;
    const D3DFORMAT formats[] = {D3DFMT_DXT1, D3DFMT_DXT2, D3DFMT_DXT3, D3DFMT_DXT4, D3DFMT_DXT5};
    const struct Pattern {
        const char* name;
        uint32_t texels[4];
    } patterns[] = {
        {"two", {0xFFFF0000, 0xFF0000FF, 0xFFFF0000, 0xFF0000FF}},
        {"line", {0xFFFF0000, 0xFFAA0055, 0xFF5500AA, 0xFF0000FF}},
        {"flat", {0xFF848284, 0xFF848284, 0xFF848284, 0xFF848284}},
        {"holes", {0x00000000, 0xFFFF0000, 0xFF0000FF, 0x00000000}},
        {"nibbles", {0x00FF0000, 0x88FF0000, 0xFF0000FF, 0x110000FF}},
        {"ramp", {0x00FFFFFF, 0xFFFFFFFF, 0x49FFFFFF, 0x92FFFFFF}},
    };
    const struct Size { uint32_t width, height; } sizes[] = {{4, 4}, {6, 5}, {16, 8}, {1, 1}};
    int written = 0;
    for (size_t f = 0; f < 5; ++f) {
        for (const Pattern& pattern : patterns) {
            for (const Size& size : sizes) {
                std::vector<uint32_t> image(size_t(size.width) * size.height);
                for (uint32_t y = 0; y < size.height; ++y)
                    for (uint32_t x = 0; x < size.width; ++x)
                        image[y * size.width + x] = pattern.texels[(x + 2 * y) % 4];
                std::vector<uint8_t> bytes = {uint8_t(f), uint8_t(size.width - 1), uint8_t(size.height - 1)};
                std::vector<uint8_t> blocks(dxt::ImageBytes(formats[f], size.width, size.height));
                dxt::EncodeImage(formats[f], reinterpret_cast<const uint8_t*>(image.data()), size.width * 4, size.width,
                                 size.height, blocks.data());
                bytes.insert(bytes.end(), blocks.begin(), blocks.end());
                const std::string path = std::string(argv[1]) + "/dxt" + std::to_string(f + 1) + "-" + pattern.name +
                                         "-" + std::to_string(size.width) + "x" + std::to_string(size.height);
                FILE* file = std::fopen(path.c_str(), "wb");
                if (!file) return 1;
                const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
                if (std::fclose(file) != 0 || !ok) return 1;
                ++written;
            }
        }
    }
    return written > 0 ? 0 : 1;
}
