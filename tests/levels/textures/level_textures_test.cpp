// The level texture manager: names found in packages under either ending, remembered missing
// names, and light maps read back texel by texel.
#include <gtest/gtest.h>

#include "levels/textures/level_textures.h"
#include "levels/zip/pk3.h"
#include "tests/levels/zip/zip_fixtures.h"
#include "tests/platform/d3d9_support.h"
#include "tests/platform/picture_fixtures.h"
#include "tests/support/test_folder.h"

namespace {

using vantor::levels::textures::LevelTextureManager;

class LevelTextures : public d3d9test::D3d9DeviceTest {
protected:
    void SetUp() override {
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
        ASSERT_EQ(vantor::levels::zip::RegisterPk3(first.c_str()), 1);
        ASSERT_EQ(vantor::levels::zip::RegisterPk3(second.c_str()), 1);
    }

    vantor::testing::TestFolder folder{"level_textures"};
    std::string first, second;
    LevelTextureManager textures;
};

TEST_F(LevelTextures, NamesAreFoundUnderEitherEndingInTheFirstPackageHoldingThem) {
    const int32_t wall = textures.Load(device, "textures/base/wall");
    ASSERT_EQ(wall, 0);
    EXPECT_EQ(textures.Textures()[0].width, 3u);
    EXPECT_EQ(textures.Textures()[0].height, 2u);
    D3DSURFACE_DESC desc{};
    textures.Texture(wall)->GetLevelDesc(0, &desc);
    EXPECT_EQ(desc.Width, 4u);  // rounded up to powers of two
    EXPECT_EQ(desc.Height, 2u);
    EXPECT_GT(textures.Texture(wall)->GetLevelCount(), 1u);  // a full mip chain
    // A jpg stands in for a tga of the same name.
    EXPECT_EQ(textures.Load(device, "textures/base/floor.tga"), 1);
    // The other endings find the loaded texture again without a search.
    const std::size_t searches = textures.PackageSearches();
    EXPECT_EQ(textures.Load(device, "textures/base/wall.tga"), wall);
    EXPECT_EQ(textures.Load(device, "TEXTURES/BASE/WALL.JPG"), wall);
    EXPECT_EQ(textures.PackageSearches(), searches);
    EXPECT_EQ(textures.Load(device, "sky"), 2);  // a suffix of a member's name
    EXPECT_EQ(textures.Load(device, ""), -1);
}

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
    EXPECT_EQ(textures.PackageSearches(), 3u);
    EXPECT_EQ(textures.MissingCount(), 1u);
    textures.Clear();
    EXPECT_EQ(textures.Find("textures/base/none", false), -2);
}

TEST_F(LevelTextures, LightmapsAreManagedTexturesOfTheirTexels) {
    std::vector<uint8_t> pixels(128 * 128 * 3);
    for (std::size_t i = 0; i < pixels.size(); i += 3) {
        pixels[i] = 0x10;      // red
        pixels[i + 1] = 0x20;  // green
        pixels[i + 2] = static_cast<uint8_t>(i / 3);
    }
    ASSERT_EQ(textures.CreateLightmap(device, pixels.data(), 128, 128, 24), 0);
    ASSERT_EQ(textures.CreateLightmap(device, pixels.data(), 128, 128, 24), 1);
    EXPECT_EQ(textures.Lightmaps()[0].name, "$Q1/2lightmap0");
    EXPECT_EQ(textures.Lightmaps()[1].name, "$Q1/2lightmap1");
    IDirect3DTexture9* map = textures.Lightmap(1);
    ASSERT_NE(map, nullptr);
    D3DSURFACE_DESC desc{};
    map->GetLevelDesc(0, &desc);
    EXPECT_EQ(desc.Pool, D3DPOOL_MANAGED);
    D3DLOCKED_RECT locked{};
    ASSERT_EQ(map->LockRect(0, &locked, nullptr, D3DLOCK_READONLY), D3D_OK);
    const uint8_t* row = static_cast<const uint8_t*>(locked.pBits) + 3 * locked.Pitch;
    EXPECT_EQ(row[5 * 4 + 0], static_cast<uint8_t>(3 * 128 + 5));  // blue first in memory
    EXPECT_EQ(row[5 * 4 + 1], 0x20);
    EXPECT_EQ(row[5 * 4 + 2], 0x10);
    map->UnlockRect(0);
    EXPECT_EQ(textures.CreateLightmap(device, pixels.data(), 128, 128, 12), -1);
    EXPECT_EQ(textures.Lightmaps().size(), 2u);
    EXPECT_EQ(textures.Lightmap(2), nullptr);
}

}  // namespace
