// VANTOR_CAPTURE: every presented frame lands in the folder as a numbered PNG.
#include <png.h>

#include <cstdlib>
#include <filesystem>
#include <vector>

#include "tests/runtime/display/display_fixture.h"
#include "tests/support/test_folder.h"

namespace display_test {
namespace {

struct Picture {
    int width = 0, height = 0;
    std::vector<png_byte> rgb;
    uint32_t At(int x, int y) const {
        const png_byte* p = &rgb[(static_cast<size_t>(y) * width + x) * 3];
        return uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2];
    }
};

Picture ReadPng(const std::string& path) {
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

TEST_F(DisplayTest, CaptureWritesEachPresentedFrameAsANumberedPng) {
    vantor::testing::TestFolder scratch("capture");
    ASSERT_TRUE(scratch.ok());
    const std::string frames = scratch.File("frames");  // made on the first present
    ASSERT_TRUE(FirstMode());
    struct Case {
        int r, g, b;
        uint32_t colour;
    } cases[] = {{255, 0, 0, 0xFF0000}, {0, 0, 255, 0x0000FF}, {10, 200, 30, 0x0AC81E}};
    ::setenv("VANTOR_CAPTURE", frames.c_str(), 1);
    for (const Case& c : cases) {
        EndDisplayScene();
        ClearDisplay(c.r, c.g, c.b);
        PresentDisplay();
        BeginDisplayScene();
    }
    ::unsetenv("VANTOR_CAPTURE");
    PresentDisplay();  // no longer captured
    int number = 1;
    for (const Case& c : cases) {
        char name[32];
        std::snprintf(name, sizeof name, "/frame-%06d.png", number++);
        Picture picture = ReadPng(frames + name);
        ASSERT_EQ(picture.width, 640) << name;
        ASSERT_EQ(picture.height, 480) << name;
        EXPECT_EQ(picture.At(0, 0), c.colour) << name;
        EXPECT_EQ(picture.At(639, 479), c.colour) << name;
    }
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(frames), std::filesystem::directory_iterator()), 3);
}

}  // namespace
}  // namespace display_test
