// Drawing the world: the portal walk from camera 0 against a brute-force ray march through
// the open faces, what tracked objects learn, the frame stamp, and the pixels of the nodes.
#include <cmath>
#include <map>

#include "objects/geometry/frustum.h"
#include "scene/camera/camera_library.h"
#include "tests/objects/world/world_test_support.h"

namespace world_test {
namespace {

using vantor::objects::world::WorldArea;

constexpr float kYawPlusX = 90, kYawMinusX = -90, kYawPlusZ = 0;

// The node of every area.
std::map<const WorldArea*, int> NodeOfArea() {
    std::map<const WorldArea*, int> out;
    const auto& nodes = World().Nodes();
    for (std::size_t i = 0; i < nodes.size(); ++i)
        for (const WorldArea* a : nodes[i]->areas) out[a] = int(i);
    return out;
}

int CellOf(float v, int axis) { return int(std::floor(v / 100.0f)) + World().CellsAlong(axis) / 2; }

// The nodes a ray reaches from the eye through open faces: marching in small steps, a step
// into another cell passes only when the face left and the face entered are both open.
void MarchRay(const D3DXVECTOR3& eye, const D3DXVECTOR3& direction, float far, std::map<const WorldArea*, int>& nodeOf,
              std::set<int>& reached) {
    int cell[3] = {CellOf(eye.x, 0), CellOf(eye.y, 1), CellOf(eye.z, 2)};
    const WorldArea* area = World().AreaAtCell(cell[0], cell[1], cell[2]);
    if (!area) return;
    reached.insert(nodeOf[area]);
    for (float t = 1; t < far; t += 1) {
        const D3DXVECTOR3 p = eye + direction * t;
        const int next[3] = {CellOf(p.x, 0), CellOf(p.y, 1), CellOf(p.z, 2)};
        int changed = 0, axis = 0;
        for (int k = 0; k < 3; ++k)
            if (next[k] != cell[k]) ++changed, axis = k;
        if (changed == 0) continue;
        if (changed > 1) return;  // through an edge: counted as blocked
        const int step = next[axis] - cell[axis];
        const int face = axis == 0 ? (step > 0 ? 4 : 5) : axis == 1 ? (step > 0 ? 2 : 3) : (step > 0 ? 1 : 0);
        const WorldArea* beyond = World().AreaAtCell(next[0], next[1], next[2]);
        if (!beyond || !area->faces[face].open || !beyond->faces[face ^ 1].open) return;
        area = beyond;
        std::copy(next, next + 3, cell);
        reached.insert(nodeOf[area]);
    }
}

// Rays through a grid of points over camera 0's view.
std::set<int> BruteForceReached() {
    const vantor::camera::CameraRecord* camera = vantor::camera::GetCameraPointer(0);
    const D3DXMATRIX& v = camera->view;
    const D3DXVECTOR3 right(v._11, v._21, v._31), up(v._12, v._22, v._32), forward(v._13, v._23, v._33);
    const float tanX = 1.0f / camera->projection._11, tanY = 1.0f / camera->projection._22;
    std::set<int> reached;
    std::map<const WorldArea*, int> nodeOf = NodeOfArea();
    constexpr int kAcross = 48, kDown = 36;
    for (int i = 0; i < kAcross; ++i)
        for (int j = 0; j < kDown; ++j) {
            const float sx = -0.95f + 1.9f * float(i) / (kAcross - 1), sy = -0.95f + 1.9f * float(j) / (kDown - 1);
            D3DXVECTOR3 d = forward + right * (sx * tanX) + up * (sy * tanY);
            D3DXVec3Normalize(&d, &d);
            MarchRay(camera->position, d, camera->farClip, nodeOf, reached);
        }
    return reached;
}

// What the walk reached must hold everything a ray sees, and only nodes in the view.
void ExpectWalkAgainstRays(const char* what) {
    StepFrame();
    const std::set<int> walked = VisitedNodes(), seen = BruteForceReached();
    for (int n : seen) EXPECT_TRUE(walked.count(n)) << what << ": node " << n << " seen by a ray, not walked";
    for (int n : walked) {
        const WorldNode& node = *World().Nodes()[std::size_t(n)];
        const D3DXVECTOR3 c = (node.minimum + node.maximum) * 0.5f, h = (node.maximum - node.minimum) * 0.5f;
        EXPECT_TRUE(vantor::objects::geometry::BoxInFrustum(0, c.x, c.y, c.z, h.x, h.y, h.z))
            << what << ": node " << n << " walked outside the view";
    }
    EXPECT_FALSE(seen.empty()) << what;
}

constexpr uint32_t kRoomWall = 0xFF2080C0u;

// A 2 x 2 room, built, camera 0 in its middle looking along +z at a wall.
bool BuildRoomAndLookInside() {
    ModuleLevel room{{"..", ".."}};
    room.wallColour = kRoomWall;
    AddModuleLevel(room);
    if (BuildStaticWorld() != 1) return false;
    WorldTest::LookFrom({0, 50, 0}, kYawPlusZ);
    return true;
}

TEST_F(WorldTest, TheCameraInsideTheOnlyNodeDrawsIt) {
    ASSERT_TRUE(BuildRoomAndLookInside());
    const auto f = Frame();
    EXPECT_EQ(f.At(320, 240), kRoomWall) << std::hex << f.At(320, 240);
    EXPECT_EQ(VisitedNodes(), (std::set<int>{0}));
    EXPECT_EQ(GetObjectStatistic(3), 1);
    EXPECT_GT(GetObjectStatistic(6), 0) << "primitives drawn in the camera's node";
    EXPECT_GT(GetObjectStatistic(7), 0) << "draw calls in the camera's node";
    // Outside every node the kept node is drawn still.
    LookFrom({0, 500, 0}, kYawPlusZ);
    StepFrame();
    EXPECT_EQ(GetObjectStatistic(3), 1);
    EXPECT_EQ(VisitedNodes(), (std::set<int>{0}));
}

TEST_F(WorldTest, TheWalkEntersTheSecondNodeOnlyWhenItsPortalIsInView) {
    AddModuleLevel({{"....", ".###"}});
    ASSERT_EQ(BuildStaticWorld(), 1);
    LookFrom({250, 50, -50}, kYawMinusX);
    StepFrame();
    EXPECT_EQ(VisitedNodes(), (std::set<int>{1, 2}));
    LookFrom({250, 50, -50}, kYawPlusX);
    StepFrame();
    EXPECT_EQ(VisitedNodes(), (std::set<int>{1}));
    // From the second node looking back the first is reached; the walk goes no further.
    LookFrom({-50, 50, 50}, 180);
    StepFrame();
    EXPECT_EQ(VisitedNodes(), (std::set<int>{1, 2}));
    EXPECT_EQ(GetObjectStatistic(3), 3);
}

TEST_F(WorldTest, TheWalkReachesWhatRaysThroughOpenFacesReach) {
    // A 6 x 6 block of rooms, a third of the faces between them walled, from a fixed seed.
    ModuleLevel level{{"......", "......", "......", "......", "......", "......"}};
    unsigned seed = 12345;
    auto next = [&] { return (seed = seed * 1103515245u + 12345u) >> 16 & 0x7FFF; };
    for (int r = 0; r < 6; ++r)
        for (int c = 0; c < 6; ++c) {
            if (c < 5 && next() % 3 == 0) level.walls.push_back({c, r, 4});
            if (r < 5 && next() % 3 == 0) level.walls.push_back({c, r, 1});
        }
    AddModuleLevel(level);
    ASSERT_EQ(BuildStaticWorld(), 1);
    ASSERT_GT(World().Nodes().size(), 4u);
    struct Camera {
        int column, row;
        float yaw;
    };
    for (const Camera& c : {Camera{0, 0, 45}, Camera{5, 5, -135}, Camera{2, 3, 0}, Camera{3, 1, 90}, Camera{1, 4, 180},
                            Camera{4, 2, -90}, Camera{0, 5, 135}, Camera{5, 0, -45}}) {
        const D3DXVECTOR3 eye = CellCentre(c.column, c.row) + D3DXVECTOR3(13, -7, 9);
        LookFrom(eye, c.yaw);
        const std::string what = "camera " + std::to_string(c.column) + "," + std::to_string(c.row);
        ExpectWalkAgainstRays(what.c_str());
    }
}

TEST_F(WorldTest, AChainDeeperThanTheFrustumStackIsWalkedToItsEnd) {
    // 25 column nodes in a row, each joined to the next by a door in the middle row.
    ModuleLevel level{{std::string(25, '.'), std::string(25, '.'), std::string(25, '.')}};
    for (int c = 0; c < 24; ++c) {
        level.walls.push_back({c, 0, 4});
        level.walls.push_back({c, 2, 4});
    }
    AddModuleLevel(level);
    ASSERT_EQ(BuildStaticWorld(), 1);
    ASSERT_EQ(World().Nodes().size(), 25u);
    LookFrom(CellCentre(0, 1), kYawPlusX);
    StepFrame();
    EXPECT_EQ(VisitedNodes().size(), 25u);
    ExpectWalkAgainstRays("down the chain");
}

TEST_F(WorldTest, TrackedObjectsAreShownOnlyWhileTheirNodeIsReached) {
    AddModuleLevel({{"....", ".###"}});
    ASSERT_EQ(BuildStaticWorld(), 1);
    model::ObjectRecord* inside = Cube(1, 10, -50, 10, 50);    // in the L's foot
    model::ObjectRecord* outside = Cube(2, 10, 900, 10, 900);  // in no node
    ASSERT_TRUE(inside && outside);
    outside->portalVisible = 0;
    AttachObjectToStaticWorld(1);
    AttachObjectToStaticWorld(2);
    LookFrom({250, 50, -50}, kYawPlusX);
    StepFrame();
    EXPECT_EQ(inside->portalVisible, 0);
    EXPECT_EQ(inside->worldNode, 2);
    EXPECT_EQ(outside->portalVisible, 0) << "an object in no node keeps its byte";
    EXPECT_EQ(ObjectVisible(1), 0);
    LookFrom({250, 50, -50}, kYawMinusX);
    StepFrame();
    EXPECT_EQ(inside->portalVisible, 1);
    LookFrom({250, 50, -50}, kYawPlusX);
    StepFrame();
    DetachObjectFromStaticWorld(1);
    EXPECT_EQ(inside->portalVisible, 1);
}

TEST_F(WorldTest, TheFrameStampSkipsZeroWhenItWraps) {
    ASSERT_TRUE(BuildRoomAndLookInside());
    World().SetFrameCounter(65535);
    const auto f = Frame();
    EXPECT_EQ(World().FrameCounter(), 1);
    EXPECT_EQ(f.At(320, 240), kRoomWall) << "meshes never drawn (stamp 0) are drawn after the wrap";
    int stamped = 0;
    for (const auto& mesh : World().WorldMeshes()) stamped += mesh->worldFrameStamp == 1;
    EXPECT_GT(stamped, 0);
}

TEST_F(WorldTest, ObjectsAddedToTheWorldAreDrawnByItNotByThePasses) {
    ModuleLevel room{{"..", ".."}};
    room.wallColour = kRoomWall;
    AddModuleLevel(room);
    LookFrom({0, 50, 0}, kYawPlusZ);
    // Before the build the world has no nodes: nothing of the level is drawn.
    const uint32_t background = Frame().At(320, 240);
    EXPECT_NE(background, kRoomWall);
    ASSERT_EQ(BuildStaticWorld(), 1);
    EXPECT_EQ(Frame().At(320, 240), kRoomWall);
}

TEST_F(WorldTest, TheDebugViewDrawsNodeBoxesInWireframe) {
    AddModuleLevel({{"....", ".###"}});
    ASSERT_EQ(BuildStaticWorld(), 1);
    LookFrom({250, 50, -50}, kYawMinusX);
    const auto plain = Frame();
    StaticWorldDebugOn();
    const auto debug = Frame();
    EXPECT_EQ(World().WorldMeshes()[0]->wireframe, 1);
    int changed = 0;
    for (std::size_t i = 0; i < plain.pixels.size(); ++i) changed += plain.pixels[i] != debug.pixels[i];
    EXPECT_GT(changed, 1000);
    StaticWorldDebugOff();
    EXPECT_EQ(Frame().pixels, plain.pixels);
    EXPECT_EQ(Error(), 0);
}

}  // namespace
}  // namespace world_test

namespace world_test {
namespace {

// A two-storey corridor of 21 column nodes (x 100 to 2200), each door the top cell of the +z
// row, leading into four nodes meeting at the line y 100, z 0 (x -100 to 100: each a cell of
// the last column and its tail in the column before, the tails walled apart). The eye stands
// on that line, so the facing test passes both ways between the four: beyond the deepest
// frustum slot only the path keeps the walk from circling them.
TEST_F(WorldTest, AWalkPastTheDeepestSlotNeverCirclesNodesOnItsPath) {
    int next = 1000;
    auto panel = [&](D3DXVECTOR3 low, D3DXVECTOR3 high) {
        ASSERT_NE(MakePanel(next, low, high, 0xFF808080u), nullptr);
        ASSERT_EQ(AddStaticObject(next, 0, 0, 0, 2), 1);
        ++next;
    };
    for (int i = -1; i <= 21; ++i) {
        const float x0 = 100.0f * float(i), x1 = x0 + 100;
        for (float z0 : {-100.0f, 0.0f}) {
            panel({x0, 0, z0}, {x1, 0, z0 + 100});
            panel({x0, 200, z0}, {x1, 200, z0 + 100});
        }
        for (float y0 : {0.0f, 100.0f}) {
            panel({x0, y0, -100}, {x1, y0 + 100, -100});
            panel({x0, y0, 100}, {x1, y0 + 100, 100});
            for (float z0 : {-100.0f, 0.0f}) {
                if (i == -1) panel({-100, y0, z0}, {-100, y0 + 100, z0 + 100});
                if (i == 21) panel({2200, y0, z0}, {2200, y0 + 100, z0 + 100});
                // Door walls at x 100 to 2100: every cell closed but the top +z one.
                if (i >= 1 && !(y0 == 100 && z0 == 0)) panel({x0, y0, z0}, {x0, y0 + 100, z0 + 100});
            }
        }
    }
    // The tails (x 0 to 100) walled apart.
    panel({0, 100, -100}, {100, 100, 0});
    panel({0, 100, 0}, {100, 100, 100});
    panel({0, 0, 0}, {100, 100, 0});
    panel({0, 100, 0}, {100, 200, 0});
    ASSERT_EQ(BuildStaticWorld(), 1);
    ASSERT_EQ(World().Nodes().size(), 25u);
    LookFrom({2150, 100, 0}, kYawMinusX);
    StepFrame();
    EXPECT_EQ(VisitedNodes().size(), 25u);
}

}  // namespace
}  // namespace world_test
