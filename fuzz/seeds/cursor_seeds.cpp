// Seeds for cursor files: one-entry and two-entry .cur files at each depth the reader takes.
#include <string>
#include <vector>

#include "fuzz/fuzz_support.h"

namespace {

void Put16(std::vector<uint8_t>& d, uint32_t v) {
    for (int i = 0; i < 2; ++i) d.push_back((v >> (8 * i)) & 0xFF);
}
void Put32(std::vector<uint8_t>& d, uint32_t v) {
    for (int i = 0; i < 4; ++i) d.push_back((v >> (8 * i)) & 0xFF);
}

// The bitmap of one entry: header, palette, colour rows, then the AND mask.
std::vector<uint8_t> Image(int size, int bpp) {
    std::vector<uint8_t> image;
    Put32(image, 40);
    Put32(image, size);
    Put32(image, size * 2);
    Put16(image, 1);
    Put16(image, bpp);
    for (int i = 0; i < 6; ++i) Put32(image, 0);
    if (bpp <= 8) {
        for (int i = 0; i < (1 << bpp); ++i) Put32(image, 0x00808080 + i);
    }
    size_t stride = (static_cast<size_t>(size) * bpp + 31) / 32 * 4;
    for (int y = 0; y < size; ++y) {
        for (size_t x = 0; x < stride; ++x) image.push_back(static_cast<uint8_t>(bpp == 32 ? 0xFF : x * 7 + y));
    }
    size_t maskStride = (static_cast<size_t>(size) + 31) / 32 * 4;
    for (int y = 0; y < size; ++y) {
        for (size_t x = 0; x < maskStride; ++x) image.push_back(static_cast<uint8_t>(y & 1 ? 0xF0 : 0));
    }
    return image;
}

std::vector<uint8_t> Cursor(const std::vector<std::pair<int, int>>& entries, int hx, int hy) {
    std::vector<uint8_t> file;
    Put16(file, 0);
    Put16(file, 2);
    Put16(file, static_cast<uint32_t>(entries.size()));
    std::vector<uint8_t> images;
    size_t offset = 6 + 16 * entries.size();
    for (auto [size, bpp] : entries) {
        std::vector<uint8_t> image = Image(size, bpp);
        file.push_back(static_cast<uint8_t>(size));
        file.push_back(static_cast<uint8_t>(size));
        file.push_back(0);
        file.push_back(0);
        Put16(file, hx);
        Put16(file, hy);
        Put32(file, static_cast<uint32_t>(image.size()));
        Put32(file, static_cast<uint32_t>(offset + images.size()));
        images.insert(images.end(), image.begin(), image.end());
    }
    file.insert(file.end(), images.begin(), images.end());
    return file;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) return 2;
    const std::string out = argv[1];
    for (int bpp : {1, 4, 8, 24, 32}) {
        vantor::fuzz::WriteFile(out + "/depth" + std::to_string(bpp) + ".cur", Cursor({{16, bpp}}, 3, 5));
    }
    vantor::fuzz::WriteFile(out + "/two_entries.cur", Cursor({{8, 4}, {32, 1}}, 7, 1));
    return 0;
}
