// Frame grids cut from a picture file, and play stepped by the manual clock.
#include <unistd.h>

#include <filesystem>
#include <string>

#include "platform/testing/clock.h"
#include "tests/media2d/sprite/sprite_fixture.h"
#include "tests/platform/picture_fixtures.h"
#include "tests/support/long_paths.h"

namespace spritetest {
namespace {

class SpriteFramesTest : public SpriteTest {
protected:
    void SetUp() override {
        SpriteTest::SetUp();
        folder = std::filesystem::path(::testing::TempDir()) / ("sprites_" + std::to_string(getpid()));
        std::filesystem::create_directories(folder);
        // 256 x 128, eight 64 x 64 cells; cell n has red n * 16.
        std::vector<uint32_t> argb(256 * 128);
        for (int y = 0; y < 128; ++y)
            for (int x = 0; x < 256; ++x)
                argb[size_t(y) * 256 + size_t(x)] = 0xFF000000u | uint32_t((y / 64) * 4 + x / 64) * 16 << 16;
        file = (folder / "grid.png").string();
        ASSERT_TRUE(picturetest::WriteFile(file, picturetest::Png(argb, 256, 128)));
        vantor::testing::UseManualClock(1000, 0);
    }
    void TearDown() override {
        SpriteTest::TearDown();
        std::filesystem::remove_all(folder);
    }
    // The red of the cell the sprite shows, as drawn at (0, 0).
    int ShownCell() {
        Frame();
        return int((At(32, 32) >> 16) / 16);
    }
    std::filesystem::path folder;
    std::string file;
};

TEST_F(SpriteFramesTest, GridFramesAndTheirTextureCoordinates) {
    CreateAnimatedSprite(1, file.c_str(), 4, 2, 10);
    ASSERT_EQ(Error(), 0);
    ASSERT_EQ(SpriteExists(1), 1);
    EXPECT_EQ(GetSpriteWidth(1), 64);
    EXPECT_EQ(GetSpriteX(1), -1000000);
    Sprite(1, 0, 0, 3);  // moves, keeps the frame image
    EXPECT_EQ(GetSpriteImage(1), 10);
    SetSpriteFrame(1, 5);
    const auto& v = Record(1).vertices;
    const float U = GetImageUScale(10), V = GetImageVScale(10);
    EXPECT_FLOAT_EQ(v[0].u, 0.0f);
    EXPECT_FLOAT_EQ(v[3].u, U / 4);
    EXPECT_FLOAT_EQ(v[0].v, V / 2);
    EXPECT_FLOAT_EQ(v[3].v, V);
    EXPECT_EQ(ShownCell(), 4);
    EXPECT_EQ(GetSpriteFrame(1), 1);  // the frame shown before the call
    SetSpriteFrame(1, 8);
    EXPECT_EQ(ShownCell(), 7);
    SetSpriteFrame(1, 9);  // beyond the grid: nothing changes
    EXPECT_EQ(ShownCell(), 7);
    MirrorSprite(1);
    FlipSprite(1);
    EXPECT_EQ(ShownCell(), 7);
}

TEST_F(SpriteFramesTest, PlayStepsAtTheDelayOnTheClock) {
    CreateAnimatedSprite(1, file.c_str(), 4, 2, 10);
    Sprite(1, 0, 0, 10);
    std::vector<int> shown;
    PlaySprite(1, 1, 4, 100);  // arms only
    EXPECT_EQ(GetSpriteFrame(1), 1);
    for (int call = 0; call < 60; ++call) {
        PlaySprite(1, 1, 4, 100);
        const int f = GetSpriteFrame(1);
        if (shown.empty() || shown.back() != f) shown.push_back(f);
        vantor::testing::AdvanceClock(10);
    }
    EXPECT_EQ(shown, (std::vector<int>{1, 2, 3, 4, 1, 2}));
    EXPECT_EQ(ShownCell(), GetSpriteFrame(1) - 1);
    PlaySprite(1, 1, 4, -1);
    EXPECT_EQ(Error(), vantor::sprite::kErrorPlayDelayIllegal);
}

TEST_F(SpriteFramesTest, MissingFileReportsAndMakesNothing) {
    CreateAnimatedSprite(1, (folder / "none.png").string().c_str(), 4, 2, 10);
    EXPECT_EQ(Error(), vantor::sprite::kErrorAnimatedSpriteFailed);
    EXPECT_EQ(SpriteExists(1), 0);
}

// A picture whose pixels are cut short is a failed load, as a missing file is: no sprite of
// a blank image.
TEST_F(SpriteFramesTest, APictureCutShortMakesNothing) {
    std::vector<uint32_t> noise(64 * 64);
    uint32_t seed = 99;
    for (uint32_t& word : noise) word = 0xFF000000u | ((seed = seed * 1103515245u + 12345u) >> 8);
    picturetest::Bytes png = picturetest::Png(noise, 64, 64);
    png.resize(png.size() * 4 / 10);
    const std::string cut = (folder / "cut.png").string();
    ASSERT_TRUE(picturetest::WriteFile(cut, png));
    CreateAnimatedSprite(1, cut.c_str(), 4, 2, 10);
    EXPECT_EQ(Error(), vantor::sprite::kErrorAnimatedSpriteFailed);
    EXPECT_EQ(SpriteExists(1), 0);
    EXPECT_EQ(ImageExists(10), 0);
}

// A name of 260 characters or more is refused before anything changes, even when its first
// 259 name a picture.
TEST_F(SpriteFramesTest, NamesOfTheBufferLengthOrMoreAreRefused) {
    const std::string fits = vantor::test::PathOfLength(folder.string(), 259, ".png");
    std::filesystem::copy_file(file, fits);
    CreateAnimatedSprite(1, fits.c_str(), 4, 2, 10);
    ASSERT_EQ(Error(), 0);
    ASSERT_EQ(SpriteExists(1), 1);
    IDirect3DTexture9* kept = GetImageTexture(10);
    for (const std::string& longer : {fits + "x", fits + std::string(100, 'x')}) {
        CreateAnimatedSprite(2, longer.c_str(), 4, 2, 10);
        EXPECT_EQ(Error(), vantor::sprite::kErrorAnimatedSpriteFailed) << longer.size();
        EXPECT_EQ(SpriteExists(2), 0);
        EXPECT_EQ(GetImageTexture(10), kept);
    }
}

// A grid of more frames than a frame number can name is refused (its count would overflow).
TEST_F(SpriteFramesTest, GridsOfMoreFramesThanTheLimitAreRefused) {
    const int most = vantor::sprite::kMaxFrameGrid;
    CreateAnimatedSprite(1, file.c_str(), most, most, 10);
    EXPECT_EQ(Error(), vantor::sprite::kErrorFramesDownIllegal);
    EXPECT_EQ(SpriteExists(1), 0);
    CreateAnimatedSprite(1, file.c_str(), 2, vantor::sprite::kMaxFrameNumber / 2 + 1, 10);
    EXPECT_EQ(Error(), vantor::sprite::kErrorFramesDownIllegal);
    EXPECT_EQ(SpriteExists(1), 0);
}

}  // namespace
}  // namespace spritetest
