// A level made through the commands (two rooms, a doorway, an L corridor, a pillar and a
// coloured crate), saved, loaded and saved again: the same triangles each time, every batch
// drawn by the nodes whose faces it closes, and the same pixels from inside each room as the
// level showed before it was saved.
#include <algorithm>
#include <array>
#include <cstdlib>
#include <filesystem>
#include <iterator>
#include <map>
#include <random>
#include <set>

#include "objects/object/object_appearance_commands.h"
#include "objects/object/object_file_commands.h"
#include "objects/object/object_make_commands.h"
#include "objects/object/object_position_commands.h"
#include "objects/object/object_world_commands.h"
#include "scene/camera/camera_commands.h"
#include "tests/objects/world/world_test_support.h"
#include "tests/support/kept_frames.h"

namespace world_test {
namespace {

using vantor::objects::world::CompanionPath;
using vantor::testing::FramePixels;
using Triangle = std::array<float, 9>;

// Room A (columns 0-2, a pillar at (1, 2)), a doorway at (3, 1) into room B (columns 4-6),
// and an L corridor from room B down column 4 and along row 4.
const ModuleLevel kLevel{{
    "...#...#",
    ".......#",
    "...#...#",
    ".#.#...#",
    "####.###",
    "####....",
}};

constexpr int kCrate = 5000;
constexpr DWORD kCrateColour = 0xFFD02020u;

// Every triangle of the meshes, corners in a fixed order, sorted: a multiset to compare.
std::vector<Triangle> Triangles(const std::vector<const model::MeshRecord*>& meshes) {
    std::vector<Triangle> out;
    for (const model::MeshRecord* m : meshes)
        for (int t = 0; t + 2 < m->indexCount; t += 3) {
            std::array<std::array<float, 3>, 3> c;
            for (int k = 0; k < 3; ++k) {
                const D3DXVECTOR3 p = model::VertexPosition(*m, int(m->indexData[std::size_t(t + k)]));
                c[std::size_t(k)] = {p.x, p.y, p.z};
            }
            std::rotate(c.begin(), std::min_element(c.begin(), c.end()), c.end());
            Triangle tri;
            for (int k = 0; k < 9; ++k) tri[std::size_t(k)] = c[std::size_t(k / 3)][std::size_t(k % 3)];
            out.push_back(tri);
        }
    std::sort(out.begin(), out.end());
    return out;
}

std::vector<Triangle> WorldMeshTriangles() {
    std::vector<const model::MeshRecord*> meshes;
    for (const auto& m : World().WorldMeshes()) meshes.push_back(m.get());
    return Triangles(meshes);
}

std::vector<Triangle> FlatTriangles() { return Triangles({World().FlatMeshes().begin(), World().FlatMeshes().end()}); }

std::string Scratch(const char* name) {
    const std::string path = ::testing::TempDir() + "/world_round_trip_" + name;
    std::filesystem::remove(path);
    std::filesystem::remove(CompanionPath(path.c_str()));
    return path;
}

// The cameras: the middle of each room cell at eye height, looking four ways.
struct View {
    D3DXVECTOR3 eye;
    float yaw;
};
std::vector<View> Views() {
    std::vector<View> out;
    for (int r = 0; r < int(kLevel.rows.size()); ++r)
        for (int c = 0; c < int(kLevel.rows[std::size_t(r)].size()); ++c)
            if (RoomCell(kLevel, c, r))
                for (float yaw : {0.0f, 90.0f, 180.0f, 270.0f}) out.push_back({CellCentre(c, r), yaw});
    return out;
}

std::vector<FramePixels> Frames(const std::vector<View>& views) {
    std::vector<FramePixels> out;
    for (const View& v : views) {
        WorldTest::LookFrom(v.eye, v.yaw);
        out.push_back(WorldTest::Frame());
    }
    return out;
}

// Triangles missing from the batches and triangles the batches hold twice or from nowhere.
void ExpectSameTriangles(const std::vector<Triangle>& batches, const std::vector<Triangle>& meshes, const char* what) {
    std::vector<Triangle> missing, extra;
    std::set_difference(meshes.begin(), meshes.end(), batches.begin(), batches.end(), std::back_inserter(missing));
    std::set_difference(batches.begin(), batches.end(), meshes.begin(), meshes.end(), std::back_inserter(extra));
    EXPECT_EQ(missing.size(), 0u) << what << ": triangles missing of " << meshes.size();
    EXPECT_EQ(extra.size(), 0u) << what << ": triangles too many";
}

// Pixels of the views against those before saving; how many show the crate's red.
int ExpectSamePixels(const std::vector<View>& views, const std::vector<FramePixels>& before,
                     const std::vector<FramePixels>& after, const char* what) {
    int crateSeen = 0;
    for (std::size_t v = 0; v < views.size(); ++v) {
        const FramePixels &a = before[v], &b = after[v];
        EXPECT_EQ(a.pixels.size(), b.pixels.size());
        if (a.pixels.size() != b.pixels.size()) continue;
        int differing = 0, black = 0;
        for (std::size_t p = 0; p < a.pixels.size(); ++p) {
            differing += vantor::testing::ChannelDistance(a.pixels[p], b.pixels[p]) > 2;
            black += (a.pixels[p] & 0xFFFFFFu) == 0;
            const int red = int((b.pixels[p] >> 16) & 0xFF), green = int((b.pixels[p] >> 8) & 0xFF);
            crateSeen += red > 0xC0 && red > green + 0x60;
        }
        const std::string where = std::string(what) + ": view at " + std::to_string(int(views[v].eye.x)) + "," +
                                  std::to_string(int(views[v].eye.z)) + " yaw " + std::to_string(int(views[v].yaw));
        // Inside a closed level every pixel is a wall, floor, ceiling or the crate.
        EXPECT_EQ(black, 0) << where << " shows the backdrop before saving";
        EXPECT_EQ(differing, 0) << where;
        vantor::testing::KeepFrame(a, "world_before_" + std::to_string(v));
        vantor::testing::KeepFrame(b, "world_after_" + std::to_string(v));
    }
    return crateSeen;
}

class WorldRoundTripTest : public WorldTest {
public:
    void SetUp() override {
        WorldTest::SetUp();
        SetCameraBackgroundColor(0, 0xFF000000u);
        SetAmbientPercent(25);  // the crate's faces away from the light are not black
        next_ = AddModuleLevel(kLevel);
        MakeObjectBox(kCrate, 40, 40, 40);
        ColorObject(kCrate, kCrateColour);
        PositionObject(kCrate, 550, 20, 150);
        ASSERT_EQ(AddStaticObject(kCrate, 0, 7, 0, 0), 1);
        ASSERT_EQ(BuildStaticWorld(), 1);
    }
    void TearDown() override {
        DeleteObjects(1000, next_);
        DeleteObject(kCrate);
    }

private:
    int next_ = 1000;
};

TEST_F(WorldRoundTripTest, SavedLoadedAndSavedAgainKeepsEveryTriangleAndPixel) {
    const std::vector<View> views = Views();
    const std::vector<FramePixels> before = Frames(views);
    const std::vector<Triangle> built = WorldMeshTriangles();
    ASSERT_GT(built.size(), 150u);

    const std::string first = Scratch("first.vxo"), second = Scratch("second.vxo");
    SaveStaticWorld(first.c_str());
    ExpectSameTriangles(FlatTriangles(), built, "saved batches");
    LoadStaticWorld(first.c_str(), 0);
    ASSERT_EQ(Error(), 0);
    ExpectSameTriangles(FlatTriangles(), built, "loaded batches");
    const std::vector<FramePixels> loadedOnce = Frames(views);
    SaveStaticWorld(second.c_str());
    ASSERT_TRUE(std::filesystem::exists(second));
    EXPECT_EQ(std::filesystem::file_size(second), std::filesystem::file_size(first));
    EXPECT_EQ(std::filesystem::file_size(CompanionPath(second.c_str())),
              std::filesystem::file_size(CompanionPath(first.c_str())));
    LoadStaticWorld(second.c_str(), 0);
    ASSERT_EQ(Error(), 0);
    ExpectSameTriangles(FlatTriangles(), built, "loaded again");

    ExpectSamePixels(views, before, loadedOnce, "loaded");
    const int crateSeen = ExpectSamePixels(views, before, Frames(views), "loaded again");
    EXPECT_GT(crateSeen, 0) << "the crate keeps its colour";
}

// Each world mesh is in one batch of list 1 or 2, and every node whose area face a mesh
// closes draws a batch holding that mesh's first triangle.
TEST_F(WorldRoundTripTest, EveryMeshInOneBatchDrawnByTheNodesItCloses) {
    const std::string path = Scratch("batches.vxo");
    SaveStaticWorld(path.c_str());
    ExpectSameTriangles(FlatTriangles(), WorldMeshTriangles(), "saved batches");
    std::map<const model::MeshRecord*, std::vector<Triangle>> batchTriangles;
    for (const model::MeshRecord* m : World().FlatMeshes()) batchTriangles[m] = Triangles({m});
    const auto& nodes = World().Nodes();
    int closings = 0;
    for (std::size_t n = 0; n < nodes.size(); ++n) {
        std::vector<const model::MeshRecord*> drawn;
        for (const auto& list : nodes[n]->meshLists)
            for (const auto* h : list) drawn.push_back(h->mesh);
        for (const auto* area : nodes[n]->areas)
            for (const auto& face : area->faces) {
                if (!face.closingMesh) continue;
                ++closings;
                const Triangle first = Triangles({face.closingMesh}).front();
                const bool found = std::any_of(drawn.begin(), drawn.end(), [&](const model::MeshRecord* b) {
                    const auto& t = batchTriangles[b];
                    return std::binary_search(t.begin(), t.end(), first);
                });
                EXPECT_TRUE(found) << "node " << n << " does not draw the mesh closing a face of its area at "
                                   << area->centre.x << "," << area->centre.y << "," << area->centre.z;
            }
    }
    EXPECT_GT(closings, 100);
}

// Whether the segment from p to q passes through the triangle (double precision, edges in).
bool SegmentCrosses(const D3DXVECTOR3& p, const D3DXVECTOR3& q, const Triangle& t) {
    const double a[3] = {t[0], t[1], t[2]}, b[3] = {t[3], t[4], t[5]}, c[3] = {t[6], t[7], t[8]};
    const double d[3] = {double(q.x) - p.x, double(q.y) - p.y, double(q.z) - p.z};
    const double e1[3] = {b[0] - a[0], b[1] - a[1], b[2] - a[2]}, e2[3] = {c[0] - a[0], c[1] - a[1], c[2] - a[2]};
    auto cross = [](const double* u, const double* v, double* w) {
        w[0] = u[1] * v[2] - u[2] * v[1];
        w[1] = u[2] * v[0] - u[0] * v[2];
        w[2] = u[0] * v[1] - u[1] * v[0];
    };
    auto dot = [](const double* u, const double* v) { return u[0] * v[0] + u[1] * v[1] + u[2] * v[2]; };
    double h[3], k[3];
    cross(d, e2, h);
    const double det = dot(e1, h);
    if (std::abs(det) < 1e-12) return false;
    const double s[3] = {p.x - a[0], p.y - a[1], p.z - a[2]};
    const double u = dot(s, h) / det;
    cross(s, e1, k);
    const double v = dot(d, k) / det, along = dot(e2, k) / det;
    return u >= 0 && v >= 0 && u + v <= 1 && along >= 0 && along <= 1;
}

// Slides of random length and heading from room to room, with a fall in each: no slide ever
// ends in a solid cell or under the floor, nor passes through any triangle on its way.
TEST_F(WorldRoundTripTest, RandomSlidesNeverPassATriangle) {
    const std::vector<Triangle> triangles = WorldMeshTriangles();
    std::mt19937 random(67);
    std::uniform_real_distribution<float> heading(0, 6.2831853f), length(0, 160), fall(-25, 5);
    D3DXVECTOR3 at = CellCentre(0, 0);
    at.y = 30 * 1.01f;
    int hits = 0, rooms = 0;
    std::set<std::pair<int, int>> visited;
    for (int step = 0; step < 3000; ++step) {
        const float angle = heading(random), reach = length(random);
        const D3DXVECTOR3 end = at + D3DXVECTOR3(std::cos(angle) * reach, fall(random), std::sin(angle) * reach);
        D3DXVECTOR3 next = end;
        if (StaticWorldSlide(at.x, at.y, at.z, end.x, end.y, end.z, 1)) {
            next = at + D3DXVECTOR3(GetStaticCollisionX(), GetStaticCollisionY(), GetStaticCollisionZ());
            ++hits;
        }
        const int column = int(std::floor(next.x / 100)) + 1, row = int(std::floor(next.z / 100)) + 1;
        ASSERT_TRUE(RoomCell(kLevel, column, row)) << "step " << step << " from " << at.x << "," << at.y << "," << at.z
                                                   << " to " << next.x << "," << next.y << "," << next.z;
        ASSERT_GT(next.y, 29.0f) << "step " << step << " sank into the floor";
        ASSERT_LT(next.y, 71.0f) << "step " << step << " rose into the ceiling";
        for (const Triangle& t : triangles)
            ASSERT_FALSE(SegmentCrosses(at, next, t))
                << "step " << step << " from " << at.x << "," << at.y << "," << at.z << " to " << next.x << ","
                << next.y << "," << next.z << " passes a triangle at " << t[0] << "," << t[1] << "," << t[2];
        visited.insert({column, row});
        at = next;
    }
    rooms = int(visited.size());
    EXPECT_GT(hits, 2000);
    EXPECT_GT(rooms, 10) << "the walk stayed in a few cells";
}

}  // namespace
}  // namespace world_test
