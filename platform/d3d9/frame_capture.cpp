// Frames as PNG files: the window image of the frame the engine numbers goes to the folder
// VANTOR_CAPTURE names, as frame-000001.png, frame-000002.png, ... The engine asks once per
// frame, after all of the frame's presents, whichever way the device presented them.
#include <png.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/base/regular_file.h"
#include "platform/d3d9/device_internal.h"

namespace vantor::testing {

bool CaptureWindowFrame(int number) {
    const char* folder = std::getenv("VANTOR_CAPTURE");
    vantor::d3d9::Device* device = vantor::d3d9::hooks::LastPresenter();
    if (!folder || !*folder || !device || number < 1) return false;
    // A missing folder is made (one level); its parent must exist.
    if (::mkdir(folder, 0755) != 0 && errno != EEXIST) return false;
    char name[32];
    std::snprintf(name, sizeof name, "/frame-%06d.png", number);
    return WriteFramePng(device->ReadWindowPixels(), (std::string(folder) + name).c_str());
}

bool WriteFramePng(const FramePixels& frame, const char* path) {
    if (!path || frame.width <= 0 || frame.height <= 0 ||
        frame.pixels.size() != static_cast<size_t>(frame.width) * frame.height)
        return false;
    std::vector<png_byte> rgb(frame.pixels.size() * 3);
    for (size_t i = 0; i < frame.pixels.size(); ++i) {
        const uint32_t pixel = frame.pixels[i];
        rgb[i * 3] = static_cast<png_byte>(pixel >> 16);
        rgb[i * 3 + 1] = static_cast<png_byte>(pixel >> 8);
        rgb[i * 3 + 2] = static_cast<png_byte>(pixel);
    }
    FILE* file = vantor::platform::OpenRegularFile(path, "wb");
    if (!file) return false;
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = static_cast<png_uint_32>(frame.width);
    image.height = static_cast<png_uint_32>(frame.height);
    image.format = PNG_FORMAT_RGB;
    const bool written = png_image_write_to_stdio(&image, file, 0, rgb.data(), frame.width * 3, nullptr) != 0;
    png_image_free(&image);
    return (std::fclose(file) == 0) && written;
}

}  // namespace vantor::testing
