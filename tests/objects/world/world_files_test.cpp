// A world's object file and companion file: saved and loaded equal, written as a pair or not
// at all, and companion files that end early or carry hostile counts and indices refused.
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "objects/object/object_world_commands.h"
#include "runtime/core/errors.h"
#include "tests/objects/world/world_test_support.h"

namespace world_test {
namespace {

using vantor::objects::world::CompanionPath;
using vantor::objects::world::WorldArea;

struct Snapshot {
    struct Node {
        D3DXVECTOR3 minimum, maximum, centre;
        std::size_t lists[3];
        std::vector<std::tuple<int, int, int, D3DXVECTOR3, D3DXVECTOR3>> portals;
    };
    struct Area {
        D3DXVECTOR3 centre, halfSize;
        int neighbours[6];
        std::vector<D3DXVECTOR3> corners;
        std::vector<int> values;
    };
    std::vector<Node> nodes;
    std::vector<Area> areas;
    std::vector<int> meshVertices;
};

Snapshot Take() {
    Snapshot s;
    for (const auto& n : World().Nodes()) {
        Snapshot::Node out{n->minimum, n->maximum, n->centre, {}, {}};
        for (int l = 0; l < 3; ++l) out.lists[l] = n->meshLists[l].size();
        for (const auto& p : n->portals)
            out.portals.emplace_back(p->target, p->facing, p->value, p->minimum, p->maximum);
        s.nodes.push_back(out);
    }
    for (int a = 0; a < World().AreaCount(); ++a) {
        const WorldArea& area = World().Areas()[std::size_t(a)];
        Snapshot::Area out{area.centre, area.halfSize, {}, {}, {}};
        for (int f = 0; f < 6; ++f) out.neighbours[f] = area.neighbours[f] ? World().AreaIndex(area.neighbours[f]) : -1;
        for (const auto& t : area.triangles) {
            out.corners.insert(out.corners.end(), t.corners, t.corners + 3);
            out.values.push_back(t.value);
        }
        s.areas.push_back(out);
    }
    for (const auto* m : World().FlatMeshes()) s.meshVertices.push_back(m->vertexCount);
    return s;
}

void ExpectEqual(const Snapshot& a, const Snapshot& b) {
    ASSERT_EQ(a.nodes.size(), b.nodes.size());
    for (std::size_t i = 0; i < a.nodes.size(); ++i) {
        EXPECT_EQ(a.nodes[i].minimum, b.nodes[i].minimum) << i;
        EXPECT_EQ(a.nodes[i].maximum, b.nodes[i].maximum) << i;
        EXPECT_EQ(a.nodes[i].centre, b.nodes[i].centre) << i;
        for (int l = 0; l < 3; ++l) EXPECT_EQ(a.nodes[i].lists[l], b.nodes[i].lists[l]) << i << " list " << l;
        EXPECT_EQ(a.nodes[i].portals, b.nodes[i].portals) << i;
    }
    ASSERT_EQ(a.areas.size(), b.areas.size());
    for (std::size_t i = 0; i < a.areas.size(); ++i) {
        EXPECT_EQ(a.areas[i].centre, b.areas[i].centre) << i;
        EXPECT_EQ(a.areas[i].halfSize, b.areas[i].halfSize) << i;
        for (int f = 0; f < 6; ++f) EXPECT_EQ(a.areas[i].neighbours[f], b.areas[i].neighbours[f]) << i << " " << f;
        EXPECT_EQ(a.areas[i].corners, b.areas[i].corners) << i;
        EXPECT_EQ(a.areas[i].values, b.areas[i].values) << i;
    }
    EXPECT_EQ(a.meshVertices, b.meshVertices);
}

std::string Scratch(const char* name) {
    const std::string path = ::testing::TempDir() + "/world_files_" + name;
    std::filesystem::remove(path);
    std::filesystem::remove(CompanionPath(path.c_str()));
    return path;
}

std::vector<std::uint8_t> Bytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

void Put(const std::string& path, const std::vector<std::uint8_t>& bytes) {
    std::ofstream(path, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

class WorldFilesTest : public WorldTest {
public:
    // A level of two nodes joined by portals, saved; its snapshot after the save.
    Snapshot SaveLevel(const std::string& path) {
        AddModuleLevel({{"....", ".###"}});
        EXPECT_EQ(BuildStaticWorld(), 1);
        SaveStaticWorld(path.c_str());
        return Take();
    }
};

TEST(CompanionPathTest, ReplacesTheExtension) {
    const std::pair<const char*, const char*> cases[] = {
        {"level.vxo", "level.vxw"},   {"maps\\level.x", "maps\\level.vxw"},
        {"abcdefgh", "abcdefgh.vxw"}, {"maps.v2/level", "maps.v2/level.vxw"},
        {".hidden", ".hidden.vxw"},   {"a.b.model", "a.b.vxw"},
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(CompanionPath(in), out) << in;
    EXPECT_EQ(CompanionPath(std::string(255, 'a').c_str()), "");
    EXPECT_EQ(CompanionPath((std::string(250, 'a') + ".vxo").c_str()), std::string(250, 'a') + ".vxw");
}

TEST_F(WorldFilesTest, ASavedWorldLoadsEqual) {
    const std::string path = Scratch("equal.vxo");
    const Snapshot saved = SaveLevel(path);
    ASSERT_GE(saved.nodes.size(), 2u);
    ASSERT_FALSE(saved.meshVertices.empty());
    ASSERT_FALSE(saved.nodes[1].portals.empty());
    ASSERT_TRUE(std::filesystem::exists(CompanionPath(path.c_str())));
    // Every node list 1 and 2 batch is in the object file once, node by node.
    std::size_t batches = 0;
    for (const auto& n : saved.nodes) batches += n.lists[0] + n.lists[1];
    EXPECT_EQ(batches, saved.meshVertices.size());

    LoadStaticWorld(path.c_str(), 0);
    ExpectEqual(Take(), saved);
    for (const auto& n : World().Nodes())
        for (const auto& p : n->portals) EXPECT_EQ(p->debugBox, nullptr);
    EXPECT_EQ(World().ReadStatistic(4), int(saved.nodes.size()));
    ASSERT_NE(World().RootArea(), nullptr);
    // Index 0 is written both for the first area and for none: the links came back as they
    // were (compared above), with some of each kind among them.
    int first = 0, none = 0;
    for (const auto& area : saved.areas)
        for (int n : area.neighbours) {
            first += n == 0;
            none += n < 0;
        }
    EXPECT_GT(first, 0);
    EXPECT_GT(none, 0);
}

TEST_F(WorldFilesTest, SavesThePairOrNothing) {
    // A companion name already taken: neither file is written.
    const std::string path = Scratch("pair.vxo"), companion = CompanionPath(path.c_str());
    Put(companion, {1, 2, 3});
    SaveLevel(path);
    EXPECT_FALSE(std::filesystem::exists(path));
    EXPECT_EQ(Bytes(companion), (std::vector<std::uint8_t>{1, 2, 3}));
    EXPECT_EQ(Error(), 106);
    // An object name already taken: the companion is not written either.
    std::filesystem::remove(companion);
    Put(path, {4});
    SaveStaticWorld(path.c_str());
    EXPECT_FALSE(std::filesystem::exists(companion));
    EXPECT_EQ(Bytes(path), (std::vector<std::uint8_t>{4}));
}

TEST_F(WorldFilesTest, RefusesShortAndHostileCompanionFiles) {
    const std::string path = Scratch("hostile.vxo"), companion = CompanionPath(path.c_str());
    SaveLevel(path);
    const std::vector<std::uint8_t> good = Bytes(companion);
    ASSERT_GT(good.size(), 100u);
    auto withInt = [&](std::size_t at, std::int32_t v) {
        std::vector<std::uint8_t> b = good;
        std::memcpy(b.data() + at, &v, 4);
        return b;
    };
    // The first node's first list count is at 16 + 36, its first index after it.
    const std::vector<std::pair<const char*, std::vector<std::uint8_t>>> cases = {
        {"empty", {}},
        {"cut in the header", {good.begin(), good.begin() + 10}},
        {"cut by one byte", {good.begin(), good.end() - 1}},
        {"a byte too many",
         [&] {
             auto b = good;
             b.push_back(0);
             return b;
         }()},
        {"negative root", withInt(0, -100)},
        {"node count huge", withInt(12, 0x7FFFFFFF)},
        {"node count negative", withInt(12, -1)},
        {"list count huge", withInt(52, 0x10000000)},
        {"mesh index past the list", withInt(56, 100000)},
        {"mesh index negative", withInt(56, -1)},
        {"node minimum NaN", withInt(16, 0x7FC00000)},
        {"node centre infinite", withInt(16 + 24, 0x7F800000)},
    };
    for (const auto& [name, bytes] : cases) {
        std::filesystem::remove(companion);
        Put(companion, bytes);
        Error() = 0;
        LoadStaticWorld(path.c_str(), 0);
        // The load error and no half world: no meshes without their nodes and areas.
        EXPECT_EQ(Error(), 7018) << name;
        EXPECT_TRUE(World().Nodes().empty()) << name;
        EXPECT_EQ(World().AreaCount(), 0) << name;
        EXPECT_EQ(World().RootArea(), nullptr) << name;
        EXPECT_TRUE(World().FlatMeshes().empty()) << name;
        EXPECT_EQ(StaticWorldRayCast(50, 50, 50, 50, -50, 50), 0) << name;
    }
    // No companion file at all.
    std::filesystem::remove(companion);
    Error() = 0;
    LoadStaticWorld(path.c_str(), 0);
    EXPECT_EQ(Error(), 105);
    EXPECT_TRUE(World().FlatMeshes().empty());
    EXPECT_EQ(World().RootArea(), nullptr);
    // The untouched file loads.
    Put(companion, good);
    LoadStaticWorld(path.c_str(), 0);
    EXPECT_FALSE(World().Nodes().empty());
}

TEST_F(WorldFilesTest, NoMoreAreasOrNodesThanTheRootHasCells) {
    // Areas without triangles and nodes without meshes or portals, under a root of the given
    // half sizes: a build lays out one area per 100-unit cell at most, and each node takes one.
    auto file = [](std::int32_t halfY, int nodes, int areas) {
        std::vector<std::uint8_t> b;
        auto put = [&](std::int32_t v) {
            for (int k = 0; k < 4; ++k) b.push_back(std::uint8_t(std::uint32_t(v) >> (8 * k)));
        };
        for (std::int32_t h : {100, halfY, 100}) put(h);
        put(nodes);
        for (int n = 0; n < nodes; ++n)
            for (int i = 0; i < 13; ++i) put(0);  // three boxes, three empty lists, no portals
        put(areas);
        for (int a = 0; a < areas; ++a)
            for (int i = 0; i < 13; ++i) put(0);  // centre, half size, six links, no triangles
        return b;
    };
    struct Case {
        std::int32_t halfY;
        int nodes, areas;
        bool read;
    };
    // NaN or infinite values: the first node's box at 16, the first area's centre at 72 and
    // half size at 84 of a file of one node and one area.
    for (const auto& [at, bits] : std::vector<std::pair<std::size_t, std::uint32_t>>{
             {16, 0x7FC00000u}, {16 + 32, 0x7F800000u}, {72, 0xFF800000u}, {84 + 4, 0x7FC00001u}}) {
        std::vector<std::uint8_t> bytes = file(100, 1, 1);
        ASSERT_TRUE(World().ReadCompanionBytes(bytes.data(), bytes.size()));
        std::memcpy(bytes.data() + at, &bits, 4);
        EXPECT_FALSE(World().ReadCompanionBytes(bytes.data(), bytes.size())) << "at " << at;
    }
    const Case cases[] = {
        {100, 8, 8, true},  {100, 0, 9, false},
        {100, 9, 0, false}, {49, 4, 4, true},  // no whole cell across y: one layer all the same
        {49, 0, 5, false},
    };
    for (const Case& c : cases) {
        const std::vector<std::uint8_t> bytes = file(c.halfY, c.nodes, c.areas);
        EXPECT_EQ(World().ReadCompanionBytes(bytes.data(), bytes.size()), c.read)
            << c.halfY << " " << c.nodes << " " << c.areas;
    }
}

}  // namespace
}  // namespace world_test
