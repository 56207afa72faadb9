// Portal generation: portals join the two leaves on either side of their plane, each pair once,
// recorded in both leaves; the convex box's last node yields none.
#include <algorithm>
#include <random>
#include <set>

#include "objects/bsp/bsp_hooks.h"
#include "objects/bsp/bsp_passes.h"
#include "tests/objects/bsp/bsp_test_support.h"

namespace bsp_test {
namespace {

using bsp::cBSPTree;

std::unique_ptr<cBSPTree> Compiled(const std::vector<std::unique_ptr<bsp::cFace>>& faces) {
    auto tree = std::make_unique<cBSPTree>();
    const auto pointers = Pointers(faces);
    EXPECT_EQ(tree->AddPolygons(pointers.data(), int(pointers.size()), true), 0);
    EXPECT_EQ(tree->Compile(), 0);
    return tree;
}

// The descent to the point's leaf meets no plane within the tolerance, and no plane but the
// portal's own passes between the point and its mirror across the portal (a piece smaller
// than the offset).
bool ClearOfPlanes(const cBSPTree& tree, const cVector3& p, const cVector3& mirror, int portalNode) {
    int index = 0;
    while (index >= 0) {
        const bsp::cBSPNode* node = tree.Node(index);
        const bsp::cPlane& plane = *tree.Plane(node->planeIndex);
        const bsp::PlaneSide side = plane.ClassifyPoint(p);
        if (side == bsp::kOnPlane) return false;
        if (index != portalNode && plane.ClassifyPoint(mirror) != side) return false;
        index = side == bsp::kBack ? node->back : node->front;
    }
    return true;
}

// Every portal lies on its node's plane between its two leaves: a point just in front of its
// centre falls in slot 0's leaf, just behind in slot 1's; both leaves list it; no pair twice.
void ExpectPortalsJoinTheirLeaves(const cBSPTree& tree, const char* what) {
    std::set<std::pair<int, int>> pairs;
    int checked = 0;
    for (int p = 0; p < tree.PortalCount(); ++p) {
        const bsp::cBSPPortal* portal = tree.Portal(p);
        ASSERT_TRUE(portal) << what;
        ASSERT_EQ(portal->leafCount, 2) << what;
        EXPECT_NE(portal->leafIndex[0], portal->leafIndex[1]) << what;
        EXPECT_TRUE(pairs.insert(std::minmax(portal->leafIndex[0], portal->leafIndex[1])).second) << what;
        const bsp::cPlane& plane = *tree.Plane(tree.Node(portal->nodeIndex)->planeIndex);
        cVector3 centre;
        for (const bsp::cVertex& v : portal->vertices) {
            EXPECT_NEAR(plane.DistanceTo(v.position), 0.0f, 1e-3f) << what;
            centre += v.position;
        }
        centre = centre / float(portal->VertexCount());
        const cVector3 ahead = centre + plane.normal * 0.02f, behind = centre - plane.normal * 0.02f;
        // A sliver's centre can lie on a plane of the descent within its tolerance: no side
        // to test there.
        const bool clear = ClearOfPlanes(tree, ahead, behind, portal->nodeIndex) &&
                           ClearOfPlanes(tree, behind, ahead, portal->nodeIndex);
        if (clear) {
            ++checked;
            EXPECT_EQ(tree.LeafAt(ahead), portal->leafIndex[0]) << what << " portal " << p;
            EXPECT_EQ(tree.LeafAt(behind), portal->leafIndex[1]) << what << " portal " << p;
        }
        for (int side = 0; side < 2; ++side) {
            const auto& list = tree.Leaf(portal->leafIndex[side])->portalIndexes;
            EXPECT_EQ(std::count(list.begin(), list.end(), p), 1) << what;
        }
    }
    EXPECT_GT(checked, tree.PortalCount() * 3 / 4) << what;
}

TEST(BspPortals, ConvexBoxLeavesJoinAroundIt) {
    std::vector<std::unique_ptr<bsp::cFace>> faces;
    AddBox(faces, {0, 0, 0}, {1, 1, 1});
    auto tree = Compiled(faces);
    bsp::cProcessPRT prt;
    int stats[2] = {};
    prt.SetStatistics(stats);
    ASSERT_TRUE(prt.Process(tree.get()));
    EXPECT_EQ(stats[0], 6);
    EXPECT_EQ(stats[1], tree->PortalCount());
    EXPECT_GT(tree->PortalCount(), 0);
    for (int p = 0; p < tree->PortalCount(); ++p) EXPECT_NE(tree->Portal(p)->nodeIndex, 5) << "the last node";
    ExpectPortalsJoinTheirLeaves(*tree, "box");
    EXPECT_FALSE(prt.Process(nullptr));
    int failures = 0;
    for (int skip = 0; skip < 80; ++skip) {
        auto again = Compiled(faces);
        vantor::testing::FailBspAllocations(1, skip);
        failures += !bsp::cProcessPRT().Process(again.get());
        vantor::testing::FailBspAllocations(0);
    }
    EXPECT_GT(failures, 20) << "memory running out ends the pass";
}

TEST(BspPortals, GeneratedScenesHavePortalsBetweenTheirLeaves) {
    std::mt19937 random(7);
    std::uniform_real_distribution<float> jitter(-0.3f, 0.3f);
    for (int round = 0; round < 4; ++round) {
        std::vector<std::unique_ptr<bsp::cFace>> faces;
        for (int k = 0; k < 3; ++k) {
            const cVector3 lo(2.5f * float(k) + jitter(random), jitter(random), jitter(random));
            AddBox(faces, lo, lo + cVector3(1.2f, 1.0f + jitter(random), 1.1f));
        }
        if (round % 2) AddSphere(faces, {2, 3, 0}, 0.8f, 6, 8);
        auto tree = Compiled(faces);
        bsp::cProcessPRT prt;
        prt.SetOptions(0, std::uint8_t(round >= 2));
        ASSERT_TRUE(prt.Process(tree.get())) << round;
        EXPECT_GT(tree->PortalCount(), 2) << round;
        ExpectPortalsJoinTheirLeaves(*tree, "scene");
        // Every empty leaf reaches another through some portal.
        for (int l = 0; l < tree->LeafCount(); ++l)
            EXPECT_GT(tree->Leaf(l)->PortalCount(), 0) << round << " leaf " << l;
    }
}

}  // namespace
}  // namespace bsp_test
