// The level texture manager: names found in packages under either ending, remembered missing
// names, and light maps read back texel by texel.
#include <gtest/gtest.h>

#include "levels/textures/level_textures.h"
#include "levels/zip/pk3.h"
#include "tests/levels/level/level_fixtures.h"
#include "tests/levels/zip/zip_fixtures.h"
#include "tests/platform/d3d9_support.h"
#include "tests/platform/picture_fixtures.h"
#include "tests/support/test_folder.h"

namespace {

using vantor::levels::textures::LevelTextureManager;

// Gives each test a device, two registered packages and an empty manager. The packages overlap on
// purpose: wall is a tga in the first and a jpg in the second, floor exists only as a jpg, and
// broken is four bytes that do not decode.
class LevelTextures : public d3d9test::D3d9DeviceTest {
protected:
    void SetUp() override {
        // The base class has to be set up before MakeDevice, and the tests need the device for
        // every load. A failed ASSERT in here keeps the test body from running.
        D3d9DeviceTest::SetUp();
        MakeDevice();
        ASSERT_TRUE(folder.ok());
        using zipfix::Stored;
        first = folder.Write("first.pk3",
                             zipfix::BuildZip({
                                 Stored("textures/base/wall.tga", picturetest::Tga(24, false)),
                                 Stored("textures/base/floor.jpg", picturetest::Jpeg(picturetest::Colours(), 3, 2)),
                                 Stored("textures/base/broken.tga", {1, 2, 3, 4}),
                             }));
        second = folder.Write("second.pk3",
                              zipfix::BuildZip({
                                  Stored("textures/base/wall.jpg", picturetest::Jpeg(picturetest::Colours(), 3, 2)),
                                  Stored("textures/other/sky.tga", picturetest::Tga(32, false)),
                              }));
        // The order of registration is part of the setup, as it ranks packages that hold the same
        // name.
        ASSERT_EQ(vantor::levels::zip::RegisterPk3(first.c_str()), 1);
        ASSERT_EQ(vantor::levels::zip::RegisterPk3(second.c_str()), 1);
    }

    vantor::testing::TestFolder folder{"level_textures"};
    std::string first, second;
    // GoogleTest builds a new fixture for every test, so indices and the search count start at 0
    // each time.
    LevelTextureManager textures;
};

TEST_F(LevelTextures, NamesAreFoundUnderEitherEnding) {
    const int32_t wall = textures.Load(device, "textures/base/wall");
    ASSERT_EQ(wall, 0);
    // The record keeps the picture's own size of 3 by 2, while the Direct3D texture checked below
    // is 4 by 2.
    EXPECT_EQ(textures.Textures()[0].width, 3u);
    EXPECT_EQ(textures.Textures()[0].height, 2u);
    D3DSURFACE_DESC desc{};
    textures.Texture(wall)->GetLevelDesc(0, &desc);
    EXPECT_EQ(desc.Width, 4u);  // rounded up to powers of two
    EXPECT_EQ(desc.Height, 2u);
    // For 4 by 2 the full chain has three levels: 4x2, 2x1 and 1x1.
    EXPECT_GT(textures.Texture(wall)->GetLevelCount(), 1u);  // a full mip chain
    // A jpg stands in for a tga of the same name.
    EXPECT_EQ(textures.Load(device, "textures/base/floor.tga"), 1);
    // The other endings find the loaded texture again without a search.
    const std::size_t searches = textures.PackageSearches();
    // The search count taken before must not move: ending and case are both ignored when looking
    // among loaded textures.
    EXPECT_EQ(textures.Load(device, "textures/base/wall.tga"), wall);
    EXPECT_EQ(textures.Load(device, "TEXTURES/BASE/WALL.JPG"), wall);
    EXPECT_EQ(textures.PackageSearches(), searches);
    EXPECT_EQ(textures.Load(device, "sky"), 2);  // a suffix of a member's name
    EXPECT_EQ(textures.Load(device, ""), -1);
}

// Find tells two kinds of absence apart: -1 is a name remembered as missing, -2 one the manager
// has no record of. With true as the second argument the missing records are passed over, so the
// same name gives -2.
TEST_F(LevelTextures, MissingNamesAreSearchedOnceAndUndecodableOnesAgain) {
    EXPECT_EQ(textures.Load(device, "textures/base/none"), -1);
    EXPECT_EQ(textures.PackageSearches(), 1u);
    EXPECT_EQ(textures.Find("textures/base/none", false), -1);
    EXPECT_EQ(textures.Find("textures/base/none", true), -2);
    EXPECT_EQ(textures.Load(device, "textures/base/none"), -1);
    EXPECT_EQ(textures.Load(device, "textures/base/none.tga"), -1);
    EXPECT_EQ(textures.PackageSearches(), 1u);
    EXPECT_EQ(textures.Load(device, "textures/base/broken"), -1);
    EXPECT_EQ(textures.Load(device, "textures/base/broken"), -1);
    // One search for none plus one for each of the two tries at broken. A member that exists but
    // does not decode is not remembered, which is why the missing count stays at 1.
    EXPECT_EQ(textures.PackageSearches(), 3u);
    EXPECT_EQ(textures.MissingCount(), 1u);
    // Clear forgets missing names too, so a later load would search the packages again.
    textures.Clear();
    EXPECT_EQ(textures.Find("textures/base/none", false), -2);
}

// A name two packages hold is read from the one registered later (a patch package).
TEST_F(LevelTextures, ALaterPackageOverridesAnEarlierOne) {
    std::vector<uint32_t> colours(5 * 4, 0xFF204080u);
    // The picture is 5 by 4 where the first package's floor is 3 by 2, so the size alone tells
    // which one was read.
    const std::string third = folder.Write(
        "third.pk3", zipfix::BuildZip({zipfix::Stored("textures/base/floor.jpg", picturetest::Jpeg(colours, 5, 4))}));
    ASSERT_EQ(vantor::levels::zip::RegisterPk3(third.c_str()), 1);
    const int32_t floor = textures.Load(device, "textures/base/floor");
    ASSERT_GE(floor, 0);
    EXPECT_EQ(textures.Textures()[floor].width, 5u);
    EXPECT_EQ(textures.Textures()[floor].height, 4u);
    // The name as asked is looked for in every package before its other ending.
    EXPECT_EQ(textures.Textures()[textures.Load(device, "textures/base/wall")].width, 3u);
}

// Each mip level is the box average of the one above: two by two texels, rounded.
TEST_F(LevelTextures, MipLevelsAverageTheLevelAbove) {
    const int side = 16;
    // Sixteen is a power of two, so the picture is not resized on loading and its texels are known
    // exactly.
    std::vector<uint32_t> texels(side * side);
    uint32_t seed = 68;
    // Unsigned arithmetic wraps around by definition, so the noise is the same on every run.
    // Differing neighbours make a wrong texel in the average visible.
    for (uint32_t& t : texels) t = seed = seed * 1664525u + 1013904223u;
    const std::string package = folder.Write(
        "mips.pk3", zipfix::BuildZip({zipfix::Stored("textures/base/noise.tga",
                                                     vantor::testing::levelfix::DrawnTga(side, side, [&](int x, int y) {
                                                         return texels[y * side + x];
                                                     }))}));
    ASSERT_EQ(vantor::levels::zip::RegisterPk3(package.c_str()), 1);
    const int32_t noise = textures.Load(device, "textures/base/noise");
    ASSERT_GE(noise, 0);
    IDirect3DTexture9* texture = textures.Texture(noise);
    ASSERT_GE(texture->GetLevelCount(), 3u);
    std::vector<uint32_t> above = texels;
    int width = side;
    for (UINT level = 1; level < 3; ++level) {
        const int w = width / 2;
        std::vector<uint32_t> expected(std::size_t(w) * w);
        for (int y = 0; y < w; ++y)
            for (int x = 0; x < w; ++x) {
                uint32_t v = 0;
                for (int c = 0; c < 32; c += 8) {
                    // Starting at 2 rounds the division by four to the nearest: 1, 2, 2 and 2 make
                    // 7, and (7 + 2) / 4 is 2, where 7 / 4 would give 1.
                    uint32_t sum = 2;
                    // The four texels are reached by k / 2 as the row and k % 2 as the column; k =
                    // 3 reads 2x + 1, 2y + 1.
                    for (int k = 0; k < 4; ++k) sum += (above[(2 * y + k / 2) * width + 2 * x + k % 2] >> c) & 255;
                    v |= (sum / 4) << c;
                }
                expected[y * w + x] = v;
            }
        D3DLOCKED_RECT locked{};
        ASSERT_EQ(texture->LockRect(level, &locked, nullptr, D3DLOCK_READONLY), D3D_OK);
        for (int y = 0; y < w; ++y)
            for (int x = 0; x < w; ++x)
                EXPECT_EQ(reinterpret_cast<const uint32_t*>(static_cast<const uint8_t*>(locked.pBits) +
                                                            std::size_t(y) * locked.Pitch)[x],
                          expected[y * w + x])
                    << "level " << level << " at " << x << ", " << y;
        texture->UnlockRect(level);
        // The next level is averaged from these rounded values, not from the source picture, so
        // the rounding adds up just as the texture's own levels do.
        above = expected;
        width = w;
    }
}

TEST_F(LevelTextures, LightmapsAreManagedTexturesOfTheirTexels) {
    std::vector<uint8_t> pixels(128 * 128 * 3);
    for (std::size_t i = 0; i < pixels.size(); i += 3) {
        pixels[i] = 0x10;      // red
        pixels[i + 1] = 0x20;  // green
        // The texel's index, cut to a byte, so neighbouring texels differ and a shifted column
        // shows up.
        pixels[i + 2] = static_cast<uint8_t>(i / 3);
    }
    ASSERT_EQ(textures.CreateLightmap(device, pixels.data(), 128, 128, 24), 0);
    // The same pixels a second time still make a new light map with its own index and name.
    ASSERT_EQ(textures.CreateLightmap(device, pixels.data(), 128, 128, 24), 1);
    EXPECT_EQ(textures.Lightmaps()[0].name, "$Q1/2lightmap0");
    EXPECT_EQ(textures.Lightmaps()[1].name, "$Q1/2lightmap1");
    IDirect3DTexture9* map = textures.Lightmap(1);
    ASSERT_NE(map, nullptr);
    D3DSURFACE_DESC desc{};
    map->GetLevelDesc(0, &desc);
    // Direct3D keeps a system memory copy of managed textures, so they outlive a device reset and
    // can be locked for the reading below.
    EXPECT_EQ(desc.Pool, D3DPOOL_MANAGED);
    D3DLOCKED_RECT locked{};
    ASSERT_EQ(map->LockRect(0, &locked, nullptr, D3DLOCK_READONLY), D3D_OK);
    // Rows are stepped by the pitch, which may be larger than 128 texels of four bytes.
    const uint8_t* row = static_cast<const uint8_t*>(locked.pBits) + 3 * locked.Pitch;
    // Row 3, column 5 is texel 389, and 389 - 256 leaves 133 in the byte.
    EXPECT_EQ(row[5 * 4 + 0], static_cast<uint8_t>(3 * 128 + 5));  // blue first in memory
    EXPECT_EQ(row[5 * 4 + 1], 0x20);
    EXPECT_EQ(row[5 * 4 + 2], 0x10);
    map->UnlockRect(0);
    // A depth of 12 bits is refused, and the refusal adds no entry: the size stays 2 and index 2
    // gives null.
    EXPECT_EQ(textures.CreateLightmap(device, pixels.data(), 128, 128, 12), -1);
    EXPECT_EQ(textures.Lightmaps().size(), 2u);
    EXPECT_EQ(textures.Lightmap(2), nullptr);
}

}  // namespace
