// The atlas on its own: cells per page and where they go, shared cells, the near-black fill,
// the face coordinates and the page names.
#include "objects/lightmap/light_atlas.h"
#include "tests/objects/lightmap/lightmap_test_support.h"

namespace lightmap_test {
namespace {

using vantor::objects::lightmap::LightMapAtlas;

// A mesh of faces in the light-map layout, each face's 0..1 coordinates (0, 0), (1, 0), (0, 1).
std::unique_ptr<model::MeshRecord> FaceMesh(int faces) {
    auto m = std::make_unique<model::MeshRecord>();
    // Format 0x212 takes 40 bytes: position 12, normal 12 and two texture pairs of 8. The second
    // pair, the one for the light map, starts at byte 32. Without indices each face has three
    // vertices of its own.
    if (!model::SetupMesh(m.get(), 0x212, 3 * faces, 0)) return nullptr;
    for (int v = 0; v < 3 * faces; ++v) {
        float* set1 = reinterpret_cast<float*>(m->vertexData.data() + std::size_t(v) * 40 + 32);
        set1[0] = v % 3 == 1 ? 1.0f : 0.0f;
        set1[1] = v % 3 == 2 ? 1.0f : 0.0f;
    }
    return m;
}

// Reads back a vertex's second texture pair, which AddBlock replaces with coordinates in the page.
std::pair<float, float> SetOne(const model::MeshRecord& m, int vertex) {
    const float* set1 = reinterpret_cast<const float*>(m.vertexData.data() + std::size_t(vertex) * 40 + 32);
    return {set1[0], set1[1]};
}

TEST_F(LightMapTest, APageHoldsAsManyCellsAsFitAndFillsColumnsTopToBottom) {
    struct Case {
        int size, cells, perColumn;
    };
    // The page is 512 texels wide and high: 512 / 100 leaves room for 5 whole cells per column, 5
    // * 5 = 25 in all, and the 12 texels left over stay unused.
    for (const Case& c : {Case{4, 16384, 128}, Case{128, 16, 4}, Case{100, 25, 5}}) {
        LightMapAtlas atlas(nullptr);
        int counter = 0;
        ASSERT_TRUE(atlas.CreatePage(c.size, c.size, counter));
        // One face more than fits, so AddBlock must return false after placing the others.
        const int faces = c.cells + 1;
        auto mesh = FaceMesh(faces);
        ASSERT_NE(mesh, nullptr);
        std::vector<std::uint32_t> blocks(std::size_t(faces) * std::size_t(c.size * c.size), 0xFF102030u);
        // All blocks have the same colour; marking them shadowed keeps them from sharing one cell,
        // which would never fill the page.
        const std::vector<std::uint8_t> shadowed(std::size_t(faces), 1);
        EXPECT_FALSE(atlas.AddBlock(mesh.get(), blocks.data(), shadowed.data(), faces)) << c.size;
        EXPECT_EQ(atlas.PlacedCount(), c.cells) << c.size;
        const auto& cells = atlas.Cells();
        EXPECT_EQ(cells[1].x, 0);
        EXPECT_EQ(cells[1].y, c.size);
        EXPECT_EQ(cells[std::size_t(c.perColumn)].x, c.size) << c.size;
        EXPECT_EQ(cells[std::size_t(c.perColumn)].y, 0) << c.size;
        // bottom is the edge just past the cell: 5 * 100 = 500 for the last cell of size 100.
        EXPECT_EQ(cells.back().bottom, c.perColumn * c.size);
        // The faces before the one that did not fit keep their cells.
        const float inset = 1.0f / 512;
        // Face perColumn has the first cell of the second column. Coordinates stay one texel
        // inside the cell: for size 4 the cell spans texels 4 to 8, so u runs from 5/512 to 7/512.
        EXPECT_FLOAT_EQ(SetOne(*mesh, 3 * c.perColumn).first, float(c.size) / 512 + inset);
        EXPECT_FLOAT_EQ(SetOne(*mesh, 3 * c.perColumn + 1).first, float(2 * c.size - 1) / 512);
        EXPECT_FLOAT_EQ(SetOne(*mesh, 3 * c.perColumn + 2).second, float(c.size - 1) / 512);
        atlas.SavePage();
    }
}

TEST_F(LightMapTest, EqualUnshadowedBlocksShareACellAndAShadowedOneGetsItsOwn) {
    LightMapAtlas atlas(nullptr);
    int counter = 0;
    ASSERT_TRUE(atlas.CreatePage(8, 8, counter));
    auto mesh = FaceMesh(4);
    std::vector<std::uint32_t> blocks(4 * 64, 0xFF808080u);
    std::fill(blocks.begin() + 3 * 64, blocks.end(), 0xFF404040u);
    // Faces 0, 1 and 2 have equal blocks but face 2 is shadowed, and face 3 has another colour:
    // three cells for four faces.
    const std::vector<std::uint8_t> flags = {0, 0, 1, 0};
    ASSERT_TRUE(atlas.AddBlock(mesh.get(), blocks.data(), flags.data(), 4));
    EXPECT_EQ(atlas.PlacedCount(), 3);
    for (int k = 0; k < 3; ++k) EXPECT_EQ(SetOne(*mesh, 3 + k), SetOne(*mesh, k)) << k;
    EXPECT_NE(SetOne(*mesh, 6), SetOne(*mesh, 0));
    // Face 2 has the second cell, from y 8, and face 3 the third, from y 16; the one-texel inset
    // makes 9 and 17.
    EXPECT_FLOAT_EQ(SetOne(*mesh, 6).second, 9.0f / 512);
    EXPECT_FLOAT_EQ(SetOne(*mesh, 9).second, 17.0f / 512);
    atlas.SavePage();
}

TEST_F(LightMapTest, TexelsNearBlackOnesOfSmallBlocksBecomeTheirNeighbourhoodsMean) {
    struct Case {
        int size;
        std::uint32_t corner, nextToCorner, farCorner;  // stored (0, 0), (1, 1), (size-1, size-1)
    };
    // One black texel at (0, 0) among grey 100s: (0, 0) averages 4 texels (300 / 4 = 75),
    // (1, 1) averages 9 (800 / 9 = 88); a 33 x 33 block is stored as it was.
    for (const Case& c : {Case{4, Argb(75, 75, 75), Argb(88, 88, 88), Argb(100, 100, 100)},
                          Case{32, Argb(75, 75, 75), Argb(88, 88, 88), Argb(100, 100, 100)},
                          Case{33, Argb(0, 0, 0), Argb(100, 100, 100), Argb(100, 100, 100)}}) {
        LightMapAtlas atlas(nullptr);
        int counter = 0;
        ASSERT_TRUE(atlas.CreatePage(c.size, c.size, counter));
        auto mesh = FaceMesh(2);
        const std::size_t texels = std::size_t(c.size * c.size);
        std::vector<std::uint32_t> blocks(2 * texels, Argb(100, 100, 100));
        blocks[0] = Argb(0, 0, 0);
        std::fill(blocks.begin() + std::ptrdiff_t(texels), blocks.end(), Argb(0, 0, 0));
        const std::vector<std::uint8_t> flags = {1, 1};
        ASSERT_TRUE(atlas.AddBlock(mesh.get(), blocks.data(), flags.data(), 2));
        const std::uint32_t* stored = atlas.StoredCell(0);
        EXPECT_EQ(stored[0], c.corner) << c.size;
        // Texel (1, 1) was 100 and still changes, because the black texel is among its nine. The
        // mean is taken from the block as given: using the 75 already stored at (0, 0) would give
        // more than 88.
        EXPECT_EQ(stored[std::size_t(c.size + 1)], c.nextToCorner) << c.size;
        EXPECT_EQ(stored[texels - 1], c.farCorner) << c.size;
        // All black is averaged into black again.
        for (std::size_t i = 0; i < texels; ++i) ASSERT_EQ(atlas.StoredCell(1)[i], Argb(0, 0, 0)) << c.size;
        atlas.SavePage();
    }
}

TEST_F(LightMapTest, PagesAreNamedInTheFolderAndCountedOnlyWhenNamed) {
    struct Case {
        const char* folder;
        const char* name;
        int counter;
    };
    // The page takes the counter's value from before the step, so the first is 0.dds and the
    // counter then reads 1. With a null folder there is no name and the counter stays at 0.
    for (const Case& c : {Case{"maps", "maps\\0.dds", 1}, Case{"", "", 0}, Case{nullptr, "", 0}}) {
        LightMapAtlas atlas(c.folder);
        int counter = 0;
        ASSERT_TRUE(atlas.CreatePage(4, 4, counter));
        EXPECT_EQ(atlas.PageName(), c.name);
        EXPECT_EQ(counter, c.counter);
        atlas.SavePage();
    }
    // A folder of 260 characters still gets its page and still moves the counter to 1, but the
    // name stays empty. The counter therefore cannot be used to tell whether a page has a name.
    const std::string tooLong(260, 'f');
    LightMapAtlas atlas(tooLong.c_str());
    int counter = 0;
    ASSERT_TRUE(atlas.CreatePage(4, 4, counter));
    EXPECT_EQ(atlas.PageName(), "");
    EXPECT_EQ(counter, 1);
    atlas.SavePage();
}

}  // namespace
}  // namespace lightmap_test
