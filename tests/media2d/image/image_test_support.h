// The image library inside a headless engine on a 640 x 480 lockable display, with picture
// files written to a folder of the test's own.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "media2d/image/image_commands.h"
#include "media2d/image/image_library.h"
#include "runtime/core/errors.h"
#include "runtime/display/display_commands.h"
#include "runtime/display/display_library.h"
#include "tests/platform/picture_fixtures.h"
#include "tests/support/engine_fixture.h"

namespace imagetest {

using namespace picturetest;

class ImageLibraryTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id keeps the folders of test processes that run side by side apart. Tests
        // within one process share this path, so TearDown removes it before the next test fills
        // it.
        folder = std::filesystem::path(::testing::TempDir()) / ("images_" + std::to_string(getpid()));
        std::filesystem::create_directories(folder);
        ASSERT_EQ(vantor::testing::StartHeadlessEngine(), 0);
        vantor::display::ChangeDisplayMode(640, 480, 32);
        ASSERT_NE(GetD3DDevice(), nullptr);
        // Throws away any code that the start and the mode change left, so that a test's first
        // Error() tells only of its own commands.
        Error();
    }
    void TearDown() override {
        vantor::image::Destructor();
        std::filesystem::remove_all(folder);
    }

    static int Error() {
        int code = *vantor::core::RuntimeErrorWordAddress();
        *vantor::core::RuntimeErrorWordAddress() = 0;
        return code;
    }

    std::string File(const std::string& name, const Bytes& bytes) {
        const std::string path = (folder / name).string();
        EXPECT_TRUE(WriteFile(path, bytes));
        return path;
    }
    std::string Path(const std::string& name) { return (folder / name).string(); }
    // A file's bytes as written (empty when it cannot be read).
    static Bytes ReadBytes(const std::string& path) {
        Bytes bytes;
        FILE* f = std::fopen(path.c_str(), "rb");
        if (!f) return bytes;
        // c is an int so that a 0xFF byte, read as 255, is not taken for EOF.
        for (int c; (c = std::fgetc(f)) != EOF;) bytes.push_back(uint8_t(c));
        std::fclose(f);
        return bytes;
    }

    // The image's picture as packed words (GetImageData).
    static std::vector<uint32_t> Words(int image) {
        DWORD w = 0, h = 0, depth = 0, size = 0;
        BYTE* pixels = nullptr;
        GetImageData(image, &w, &h, &depth, &pixels, &size, 1);
        std::vector<uint32_t> out;
        // A depth other than 32 gives an empty vector. The words are copied out before the second
        // call, with 0 as its last argument, gets pixels back, so the result does not rest on that
        // block.
        if (pixels && depth == 32)
            out.assign(reinterpret_cast<uint32_t*>(pixels), reinterpret_cast<uint32_t*>(pixels) + w * h);
        GetImageData(image, nullptr, nullptr, nullptr, &pixels, nullptr, 0);
        return out;
    }

    static D3DSURFACE_DESC Level0(int image) {
        // Stays all zero for an image without a texture, so a size check fails instead of going
        // through a null pointer.
        D3DSURFACE_DESC desc{};
        if (IDirect3DTexture9* t = GetImageTexture(image)) t->GetLevelDesc(0, &desc);
        return desc;
    }

    std::filesystem::path folder;
};

}  // namespace imagetest
