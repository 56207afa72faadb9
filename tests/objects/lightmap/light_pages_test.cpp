// Saved pages: standard DXT1 DDS files of one 512 x 512 level, numbered from 0 in every
// build, decoded alike by an outside reader (Pillow) and by the platform's own DDS reader.
#include <cstdio>
#include <cstdlib>

#include "platform/base/regular_file.h"
#include "platform/d3dx/pictures/picture.h"
#include "tests/objects/lightmap/lightmap_test_support.h"
#include "tests/support/test_folder.h"

namespace lightmap_test {
namespace {

std::vector<std::uint8_t> ReadFile(const std::string& path) {
    std::vector<std::uint8_t> bytes;
    vantor::platform::ReadWholeFile(path, std::size_t(1) << 24, bytes);
    return bytes;
}

std::uint32_t Word(const std::vector<std::uint8_t>& b, std::size_t at) {
    return std::uint32_t(b[at]) | std::uint32_t(b[at + 1]) << 8 | std::uint32_t(b[at + 2]) << 16 |
           std::uint32_t(b[at + 3]) << 24;
}

bool PillowPresent() { return std::system("/usr/bin/python3 -c 'import PIL.DdsImagePlugin' > /dev/null 2>&1") == 0; }

class LightPagesTest : public LightMapTest {
public:
    // A lit room whose 20 floor triangles do not fit a page at lumel size 128 (16 cells): the
    // first page is saved full, the retry fills the second, which is saved, and the third
    // stays empty.
    void BuildPages(const std::string& folder) {
        BuildRoom();
        std::vector<D3DXVECTOR3> corners;
        for (int i = 0; i < 20; ++i) {
            const float x = -90 + 9 * float(i);
            for (const D3DXVECTOR3& p : FloorTriangle(5))
                corners.push_back({x + p.x * 0.08f, float(i % 5), -50 + p.z * 0.5f});
        }
        ASSERT_NE(MakeTriangles(1, corners), nullptr);
        AddLightMapObject(1);
        AddLightMapLight(0, 60, 0, 150, 250, 180, 90, 100, 0);
        BuildLightMaps(128, 0, folder.c_str());
    }
};

TEST_F(LightPagesTest, PagesAreNumberedDxt1FilesDecodedAlikeByPillowAndOurReader) {
    vantor::testing::TestFolder folder("light_pages");
    ASSERT_TRUE(folder.ok());
    BuildPages(folder.path());
    EXPECT_EQ(GetLightMapper().PageCounter(), 3);
    const std::vector<std::uint8_t> first = ReadFile(folder.File("0.dds"));
    ASSERT_EQ(first.size(), 128u + 512u * 512u / 2u);
    EXPECT_EQ(Word(first, 0), 0x20534444u);  // "DDS "
    EXPECT_EQ(Word(first, 12), 512u);        // height
    EXPECT_EQ(Word(first, 16), 512u);        // width
    EXPECT_EQ(Word(first, 84), std::uint32_t('D' | 'X' << 8 | 'T' << 16 | '1' << 24));
    EXPECT_EQ(ReadFile(folder.File("1.dds")).size(), first.size());
    EXPECT_TRUE(ReadFile(folder.File("2.dds")).empty());

    vantor::d3dx::Picture ours;
    ASSERT_TRUE(vantor::d3dx::ReadPicture(first.data(), first.size(), ours, false));
    ASSERT_EQ(ours.width, 512u);
    ASSERT_EQ(ours.height, 512u);
    // The first cell's centre texel decodes near its lumel (DXT1 keeps 5-6-5 colours).
    const Lumels& l = Caught(model::FindObjectRecord(1)->root->mesh);
    const std::uint32_t lumel = l.At(0, 64, 64), page = ours.At(64, 64);
    EXPECT_TRUE(render_test::Near(lumel, page, 12)) << std::hex << lumel << " " << page;
    EXPECT_NE(lumel & 0xFFFFFF, 0u);

    if (!PillowPresent()) GTEST_SKIP() << "Pillow (python3-pil) is not installed";
    const std::string raw = folder.File("pillow.rgba");
    const std::string decode =
        "/usr/bin/python3 -c \"from PIL import Image; import sys; "
        "open(sys.argv[2], 'wb').write(Image.open(sys.argv[1]).convert('RGBA').tobytes())\" '" +
        folder.File("0.dds") + "' '" + raw + "'";
    ASSERT_EQ(std::system(decode.c_str()), 0);
    const std::vector<std::uint8_t> pillow = ReadFile(raw);
    ASSERT_EQ(pillow.size(), 512u * 512u * 4u);
    int differing = 0;
    for (std::uint32_t y = 0; y < 512; ++y)
        for (std::uint32_t x = 0; x < 512; ++x) {
            const std::uint8_t* p = pillow.data() + (std::size_t(y) * 512 + x) * 4;
            const std::uint32_t theirs = std::uint32_t(p[3]) << 24 | std::uint32_t(p[0]) << 16 |
                                         std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]);
            if (!render_test::Near(theirs, ours.At(x, y), 1) || (theirs >> 24) != (ours.At(x, y) >> 24)) ++differing;
        }
    EXPECT_EQ(differing, 0);
}

TEST_F(LightPagesTest, WithoutAFolderNothingIsWrittenAndTheCounterStaysZero) {
    vantor::testing::TestFolder folder("light_pages_none");
    ASSERT_TRUE(folder.ok());
    BuildPages("");
    EXPECT_EQ(GetLightMapper().PageCounter(), 0);
    EXPECT_EQ(GetLightMapper().Pages().size(), 3u);
    EXPECT_TRUE(ReadFile(folder.File("0.dds")).empty());
}

}  // namespace
}  // namespace lightmap_test
