// The sprite and image libraries inside a headless engine on a 640 x 480 display, with
// images made from pixel functions and frames read back from the device.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <functional>
#include <vector>

#include "media2d/image/image_commands.h"
#include "media2d/image/image_library.h"
#include "media2d/sprite/sprite_commands.h"
#include "media2d/sprite/sprite_library.h"
#include "platform/d3d9/device_hooks.h"
#include "runtime/core/core_commands.h"
#include "runtime/core/core_record.h"
#include "runtime/core/errors.h"
#include "runtime/display/display_commands.h"
#include "runtime/display/display_library.h"
#include "tests/support/engine_fixture.h"

namespace spritetest {

constexpr uint32_t kRed = 0xFFFF0000, kGreen = 0xFF00FF00, kBlue = 0xFF0000FF, kWhite = 0xFFFFFFFF;
constexpr uint32_t kBackdrop = 0x000080;  // the cleared backdrop, without alpha

inline bool Near(uint32_t a, uint32_t b, int tolerance) {
    for (int shift = 0; shift < 24; shift += 8)
        if (std::abs(int((a >> shift) & 255) - int((b >> shift) & 255)) > tolerance) return false;
    return true;
}

class SpriteTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(vantor::testing::StartHeadlessEngine(), 0);
        vantor::display::ChangeDisplayMode(640, 480, 32);
        ASSERT_NE(GetD3DDevice(), nullptr);
        SetManualFrames();
        StepFrame();  // frames from here on are presented
        Error();
    }
    void TearDown() override {
        vantor::sprite::Destructor();
        vantor::image::Destructor();
    }

    static int Error() {
        int code = *vantor::core::RuntimeErrorWordAddress();
        *vantor::core::RuntimeErrorWordAddress() = 0;
        return code;
    }

    // An image of the given size whose texel (x, y) is pixel(x, y), as ARGB.
    static void MakeImage(int image, int width, int height, const std::function<uint32_t(int, int)>& pixel) {
        std::vector<uint32_t> words(size_t(width) * size_t(height));
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) words[size_t(y) * size_t(width) + size_t(x)] = pixel(x, y);
        SetImageData(image, DWORD(width), DWORD(height), 32, reinterpret_cast<BYTE*>(words.data()));
    }
    static void Solid(int image, uint32_t colour, int size = 32) {
        MakeImage(image, size, size, [=](int, int) { return colour; });
    }

    static vantor::sprite::SpriteRecord& Record(int sprite) { return *vantor::sprite::Library().sprites.Find(sprite); }

    // The frame presented after the sprites changed (a frame clears its backdrop as it opens,
    // so the second one shows it), and the colour (no alpha) of a pixel of it.
    void Frame() {
        StepFrame();
        StepFrame();
        frame = vantor::testing::LastPresentedFrame();
    }
    uint32_t At(int x, int y) const { return frame.At(x, y) & 0xFFFFFF; }

    vantor::testing::FramePixels frame;
};

}  // namespace spritetest
