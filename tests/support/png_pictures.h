// PNG files read back as RGB pixels, for the tests of what a headless run writes.
#pragma once

#include <png.h>

#include <cstdint>
#include <string>
#include <vector>

namespace vantor::test {

struct Picture {
    int width = 0, height = 0;
    std::vector<png_byte> rgb;
    uint32_t At(int x, int y) const {
        const png_byte* p = &rgb[(static_cast<size_t>(y) * width + x) * 3];
        return uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2];
    }
};

// Empty (width 0) when the file is missing or is no PNG.
inline Picture ReadPng(const std::string& path) {
    Picture picture;
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str())) return picture;
    image.format = PNG_FORMAT_RGB;
    picture.rgb.resize(PNG_IMAGE_SIZE(image));
    if (png_image_finish_read(&image, nullptr, picture.rgb.data(), 0, nullptr)) {
        picture.width = static_cast<int>(image.width);
        picture.height = static_cast<int>(image.height);
    }
    png_image_free(&image);
    return picture;
}

}  // namespace vantor::test
