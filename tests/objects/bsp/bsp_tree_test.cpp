// The tree compiler: the chain of a convex box, shared and opposite planes, splitter ties,
// clipping another tree's faces and restoring splits, allocation failures, and leaves that
// partition space as the input solids do.
#include <random>

#include "objects/bsp/bsp_hooks.h"
#include "objects/bsp/bsp_passes.h"
#include "tests/objects/bsp/bsp_test_support.h"

namespace bsp_test {
namespace {

using bsp::cBSPTree;

std::unique_ptr<cBSPTree> Build(const std::vector<std::unique_ptr<bsp::cFace>>& faces, int* stats = nullptr,
                                bsp::BspTreeOptions options = {}) {
    auto tree = std::make_unique<cBSPTree>();
    tree->SetOptions(options);
    tree->SetStatistics(stats);
    const auto pointers = Pointers(faces);
    EXPECT_EQ(tree->AddPolygons(pointers.data(), int(pointers.size()), true), 0);
    EXPECT_EQ(tree->Compile(), 0);
    return tree;
}

TEST(BspTree, ConvexBoxIsAChainOfSideNodes) {
    std::vector<std::unique_ptr<bsp::cFace>> faces;
    AddBox(faces, {0, 0, 0}, {1, 1, 1});
    int stats[5] = {};
    auto tree = Build(faces, stats);
    EXPECT_EQ(tree->NodeCount(), 6);
    EXPECT_EQ(tree->PlaneCount(), 6);
    EXPECT_EQ(tree->LeafCount(), 6);
    EXPECT_EQ(tree->FaceCount(), 12);
    EXPECT_EQ(stats[0], 12);
    EXPECT_EQ(stats[1], 12);
    EXPECT_EQ(stats[2], 6);
    EXPECT_EQ(stats[3], 6);
    EXPECT_EQ(stats[4], 6);
    // Each node takes the first unused face of its list; its side's two triangles share the
    // plane and the leaf in front. Every side appears once.
    std::vector<int> sides;
    for (int n = 0; n < 6; ++n) {
        const bsp::cBSPNode* node = tree->Node(n);
        ASSERT_TRUE(node);
        EXPECT_EQ(node->front, -(n + 1)) << n;
        EXPECT_EQ(node->back, n < 5 ? n + 1 : -1) << n;
        const bsp::cBSPLeaf* leaf = tree->Leaf(n);
        ASSERT_EQ(leaf->FaceCount(), 2) << n;
        const int low = std::min(leaf->faceIndexes[0], leaf->faceIndexes[1]);
        EXPECT_EQ(std::max(leaf->faceIndexes[0], leaf->faceIndexes[1]), low + 1) << n;
        EXPECT_EQ(low % 2, 0) << n;
        sides.push_back(low / 2);
    }
    // The working list starts with the last face added (+z); the lists reverse at every node.
    EXPECT_EQ(sides, (std::vector<int>{5, 0, 4, 1, 3, 2}));
    EXPECT_EQ(tree->LeafAt({0.5f, 0.5f, 0.5f}), -1);
    EXPECT_EQ(tree->LeafAt({0.5f, 0.5f, 2}), 0);
    EXPECT_TRUE(tree->SphereTouchesSolid({0.5f, 0.5f, 1.5f}, 0.6f));
    EXPECT_FALSE(tree->SphereTouchesSolid({0.5f, 0.5f, 1.5f}, 0.4f));
}

TEST(BspTree, OppositeFacesOnOnePlaneKeepApartPlanes) {
    std::vector<std::unique_ptr<bsp::cFace>> faces;
    faces.push_back(Triangle({0, 0, 0}, {1, 0, 0}, {0, 1, 0}));  // facing +z
    faces.push_back(Triangle({0, 0, 0}, {0, 1, 0}, {1, 0, 0}));  // the same, facing -z
    faces.push_back(Triangle({0, 0, 1}, {1, 0, 1}, {0, 1, 1}));  // +z, one unit up
    auto tree = Build(faces);
    // Planes in working-list order (the last added first); the two at z = 0 stay apart.
    ASSERT_EQ(tree->PlaneCount(), 3);
    EXPECT_EQ(tree->Plane(1)->normal, cVector3(0, 0, -1));
    EXPECT_EQ(tree->Plane(2)->normal, cVector3(0, 0, 1));
    // The -z face scores best; the +z face on its plane faces away and goes behind it, where
    // the last node leaves it, used, alone in its cell. That cell lies in front of it, and the
    // faces wind round it less than half a turn: empty, closed by a node on the face's own
    // plane with the face in its front leaf.
    EXPECT_EQ(tree->Node(0)->planeIndex, 1);
    EXPECT_EQ(tree->Node(0)->front, -1);
    ASSERT_EQ(tree->Node(0)->back, 1);
    EXPECT_EQ(tree->Node(1)->planeIndex, 0);
    ASSERT_EQ(tree->Node(1)->back, 2);
    EXPECT_EQ(tree->Node(2)->planeIndex, 2);
    EXPECT_EQ(tree->Node(2)->front, -3);
    EXPECT_EQ(tree->Node(2)->back, -1);
    EXPECT_EQ(tree->RemovedCount(), 0);
    EXPECT_EQ(tree->LeafAt({0.25f, 0.25f, 0.5f}), 2);
}

// Two boxes touching face to face: the faces between them lie on nodes' planes, and the cells
// they alone bound are solid (the surface winds round them once), so every point inside
// either box is in solid space.
TEST(BspTree, CellsBoundOnlyByFacesOnNodePlanesAreSolidWhereTheSurfaceWindsRoundThem) {
    std::vector<std::unique_ptr<bsp::cFace>> touching;
    AddBox(touching, {0, 0, 0}, {1, 1, 1});
    AddBox(touching, {0, 0, 1}, {1, 1, 2});
    auto stacked = Build(touching);
    for (const cVector3& p : {cVector3(0.5f, 0.5f, 0.5f), cVector3(0.5f, 0.5f, 1.5f), cVector3(0.1f, 0.9f, 1.9f)})
        EXPECT_EQ(stacked->LeafAt(p), -1) << p.x << " " << p.y << " " << p.z;
    EXPECT_NE(stacked->LeafAt({0.5f, 0.5f, 2.5f}), -1);
}

TEST(BspTree, AddingNothingChangesNothing) {
    cBSPTree tree;
    EXPECT_EQ(tree.AddPolygons(nullptr, 3, true), 1);
    std::vector<std::unique_ptr<bsp::cFace>> faces;
    AddBox(faces, {0, 0, 0}, {1, 1, 1});
    const auto pointers = Pointers(faces);
    EXPECT_EQ(tree.AddPolygons(pointers.data(), 0, true), 1);
    EXPECT_EQ(tree.Compile(), 1);
    EXPECT_EQ(tree.FaceCount(), 0);
}

std::vector<std::unique_ptr<bsp::cFace>> Quad(float x1, float x2, float y1, float y2, float z) {
    std::vector<std::unique_ptr<bsp::cFace>> out;
    auto q = std::make_unique<bsp::cFace>();
    for (cVector3 p : {cVector3(x1, y1, z), cVector3(x2, y1, z), cVector3(x2, y2, z), cVector3(x1, y2, z)}) {
        q->vertices.push_back(bsp::cVertex(p));
    }
    q->normal = {0, 0, 1};
    out.push_back(std::move(q));
    return out;
}

TEST(BspTree, ClipRemovesTheOtherTreesFacesInside) {
    std::vector<std::unique_ptr<bsp::cFace>> box;
    AddBox(box, {0, 0, 0}, {2, 2, 2});
    auto solid = Build(box);
    // A square at z = 1 reaching half out of the box on x: the +x side splits it.
    auto other = Build(Quad(1, 3, 0.5f, 1.5f, 1));
    ASSERT_EQ(solid->ClipTree(other.get(), true, false, 0, nullptr), 0);
    ASSERT_EQ(other->FaceCount(), 3);
    EXPECT_TRUE(other->Face(0)->deleted);
    const bsp::cBSPFace* outside = other->Face(other->Face(0)->frontFragment);
    const bsp::cBSPFace* inside = other->Face(other->Face(0)->backFragment);
    EXPECT_FALSE(outside->deleted);
    EXPECT_TRUE(inside->deleted);
    for (const bsp::cVertex& v : outside->vertices) EXPECT_GE(v.position.x, 2.0f - 1e-5f);
    for (const bsp::cVertex& v : inside->vertices) EXPECT_LE(v.position.x, 2.0f + 1e-5f);
    // Clipping the outside instead keeps the inside piece.
    auto again = Build(Quad(1, 3, 0.5f, 1.5f, 1));
    ASSERT_EQ(solid->ClipTree(again.get(), false, false, 0, nullptr), 0);
    EXPECT_TRUE(again->Face(again->Face(0)->frontFragment)->deleted);
    EXPECT_FALSE(again->Face(again->Face(0)->backFragment)->deleted);
}

TEST(BspTree, SplitsWhoseFragmentsBothSurviveAreUndone) {
    std::vector<std::unique_ptr<bsp::cFace>> boxes;
    AddBox(boxes, {0, 0, 0}, {1, 1, 1});
    AddBox(boxes, {3, 0, 0}, {4, 1, 1});
    auto solid = Build(boxes);
    // Above both boxes: cut by their side planes, never inside.
    auto above = Build(Quad(-1, 5, 3, 4, 0.5f));
    ASSERT_EQ(solid->ClipTree(above.get(), true, false, 0, nullptr), 0);
    ASSERT_GT(above->FaceCount(), 2);
    EXPECT_TRUE(above->Face(0)->deleted);
    above->RestoreSplitFaces();
    EXPECT_FALSE(above->Face(0)->deleted);
    for (int i = 1; i < above->FaceCount(); ++i) EXPECT_TRUE(above->Face(i)->deleted) << i;
    EXPECT_FALSE(solid->AnyFaceTouchesSolid(above.get()));
    EXPECT_TRUE(solid->AnyFaceTouchesSolid(Build(Quad(0.5f, 2, 0.2f, 0.8f, 0.5f)).get()));
}

// A clip given a limit counts the triangles that reach kept space (those left undeleted by a
// whole clip) and stops as soon as they pass it, having sorted only part of the faces.
TEST(BspTree, ALimitedClipStopsOnceItKeepsTooMuch) {
    std::vector<std::unique_ptr<bsp::cFace>> box, sphere;
    AddBox(box, {0, 0, 0}, {2, 2, 2});
    AddSphere(sphere, {2, 1, 1}, 1.5f, 24, 36);
    auto solid = Build(box);
    auto whole = Build(sphere);
    vantor::testing::ResetBspFacesClipped();
    int kept = 0;
    ASSERT_EQ(solid->ClipTree(whole.get(), true, false, 0, nullptr, 1 << 30, &kept), 0);
    const long long allSorted = vantor::testing::BspFacesClipped();
    int survivors = 0;
    for (int i = 0; i < whole->FaceCount(); ++i)
        if (!whole->Face(i)->deleted) survivors += whole->Face(i)->VertexCount() - 2;
    EXPECT_EQ(kept, survivors);
    ASSERT_GT(survivors, 400);
    auto limited = Build(sphere);
    vantor::testing::ResetBspFacesClipped();
    kept = 0;
    EXPECT_EQ(solid->ClipTree(limited.get(), true, false, 0, nullptr, survivors / 10, &kept), bsp::kClipPastLimit);
    EXPECT_GT(kept, survivors / 10);
    EXPECT_LT(vantor::testing::BspFacesClipped(), allSorted / 2);
}

// The union's hidden-surface pass of two meshes given a limit stops once the faces it keeps
// pass it, having sorted far fewer faces than the whole pass; a limit of the whole result's
// size never stops it.
TEST(BspTree, AUnionPassGivenALimitStopsOnceItKeepsTooMany) {
    std::vector<std::unique_ptr<bsp::cFace>> first, second;
    AddSphere(first, {0, 0, 0}, 1.5f, 24, 36);
    AddSphere(second, {1, 0.2f, 0.1f}, 1.4f, 24, 36);
    auto mesh = [](const std::vector<std::unique_ptr<bsp::cFace>>& faces) {
        auto m = std::make_unique<bsp::cMesh>();
        for (const auto& f : faces) m->polygons.push_back(std::make_unique<bsp::cFace>(*f));
        return m;
    };
    auto a = mesh(first), b = mesh(second);
    auto run = [&](int limit, long long& sorted) {
        bsp::cProcessHSR hsr;
        hsr.SetKeptLimit(limit);
        EXPECT_TRUE(hsr.AddMesh(a.get()) && hsr.AddMesh(b.get()));
        vantor::testing::ResetBspFacesClipped();
        const int result = hsr.Process();
        sorted = vantor::testing::BspFacesClipped();
        return std::make_pair(result, hsr.Result() ? hsr.Result()->PolygonCount() : -1);
    };
    long long allSorted = 0, sorted = 0;
    const auto [done, faces] = run(-1, allSorted);
    ASSERT_EQ(done, 0);
    ASSERT_GT(faces, 1000);
    EXPECT_EQ(run(faces, sorted), std::make_pair(0, faces));
    EXPECT_EQ(sorted, allSorted);
    EXPECT_EQ(run(faces / 10, sorted).first, bsp::kClipPastLimit);
    EXPECT_LT(sorted, allSorted / 2);
}

// Everything a build decides, as numbers.
std::vector<double> Structure(const cBSPTree& t) {
    std::vector<double> out;
    for (int i = 0; i < t.NodeCount(); ++i) {
        const bsp::cBSPNode* n = t.Node(i);
        out.insert(out.end(),
                   {double(n->planeIndex), double(n->front), double(n->back), n->bounds.minimum.x, n->bounds.minimum.y,
                    n->bounds.minimum.z, n->bounds.maximum.x, n->bounds.maximum.y, n->bounds.maximum.z});
    }
    for (int i = 0; i < t.LeafCount(); ++i) {
        out.push_back(-1);
        for (int f : t.Leaf(i)->faceIndexes) out.push_back(f);
    }
    return out;
}

// A convex set (a fine sphere, a box of split sides, a box with a face twice) builds the tree
// the splitter search builds, node for node, leaf for leaf, without measuring every face
// against every candidate; a set that is not convex is built as before.
TEST(BspTree, AConvexSetIsBuiltAsTheSearchBuildsItWithoutMeasuringEveryPair) {
    std::vector<std::vector<std::unique_ptr<bsp::cFace>>> sets(4);
    AddSphere(sets[0], {2, 1, 1}, 1.5f, 24, 36);
    for (int x = 0; x < 4; ++x)
        for (int z = 0; z < 4; ++z) {
            auto q = Quad(float(x), float(x + 1), float(z), float(z + 1), 4);
            sets[1].push_back(std::move(q[0]));
        }
    AddBox(sets[1], {0, 0, 0}, {4, 4, 4});
    AddBox(sets[2], {0, 0, 0}, {1, 2, 3});
    AddBox(sets[2], {0, 0, 0}, {1, 2, 3});
    AddBox(sets[3], {0, 0, 0}, {1, 1, 1});
    AddBox(sets[3], {0.5f, 0.5f, 0.5f}, {1.5f, 1.5f, 1.5f});
    // A box whose sides are fine grids: each side's faces share one plane, which is measured
    // once, not once for each of its faces.
    sets.emplace_back();
    const int cells = 8;
    const float n = float(cells);
    const cVector3 x(1, 0, 0), y(0, 1, 0), z(0, 0, 1), o(0, 0, 0);
    // Each side: its corner and two edges whose cross product points out.
    const cVector3 sides[6][3] = {{{n, 0, 0}, y, z}, {o, z, y},         {{0, n, 0}, z, x},
                                  {o, x, z},         {{0, 0, n}, x, y}, {o, y, x}};
    for (const auto& side : sides)
        for (int i = 0; i < cells; ++i)
            for (int j = 0; j < cells; ++j) {
                const cVector3 a = side[0] + side[1] * float(i) + side[2] * float(j);
                sets[4].push_back(Triangle(a, a + side[1], a + side[1] + side[2]));
                sets[4].push_back(Triangle(a, a + side[1] + side[2], a + side[2]));
            }
    for (std::size_t k = 0; k < sets.size(); ++k) {
        vantor::testing::BuildConvexSetsAsAnyOther(true);
        vantor::testing::ScoreSplittersOnWholeLists(true);
        vantor::testing::ResetBspCornersMeasured();
        const auto searched = Build(sets[k]);
        const long long searchMeasures = vantor::testing::BspCornersMeasured();
        vantor::testing::ScoreSplittersOnWholeLists(false);
        vantor::testing::BuildConvexSetsAsAnyOther(false);
        vantor::testing::ResetBspCornersMeasured();
        const auto built = Build(sets[k]);
        const long long measures = vantor::testing::BspCornersMeasured();
        EXPECT_EQ(Structure(*built), Structure(*searched)) << k;
        if (k == 0) EXPECT_LT(measures * 20, searchMeasures);
        if (k == 3) EXPECT_GE(measures, searchMeasures);
        // About one measure of each corner for each side's plane, not one for each face's.
        if (k == 4) {
            EXPECT_LT(measures, 3LL * 12 * 6 * cells * cells * 2) << "grid sides";
        }
    }
}

TEST(BspTree, CoincidentFacesFollowTheCoplanarSide) {
    std::vector<std::unique_ptr<bsp::cFace>> box, top;
    AddBox(box, {0, 0, 0}, {1, 1, 1});
    AddBox(top, {0, 0, 0}, {1, 1, 1});
    struct Case {
        bool inside, coplanarBack;
        int survivors;
    } cases[] = {{true, false, 12}, {true, true, 0}, {false, false, 0}, {false, true, 12}};
    for (const Case& c : cases) {
        auto solid = Build(box);
        auto other = Build(top);
        ASSERT_EQ(solid->ClipTree(other.get(), c.inside, c.coplanarBack, 0, nullptr), 0);
        int survivors = 0;
        for (int i = 0; i < other->FaceCount(); ++i) survivors += !other->Face(i)->deleted;
        EXPECT_EQ(survivors, c.survivors) << c.inside << c.coplanarBack;
    }
}

TEST(BspTree, AllocationFailuresAreReportedAndLeakNothing) {
    std::vector<std::unique_ptr<bsp::cFace>> faces;
    AddBox(faces, {0, 0, 0}, {1, 1, 1});
    AddBox(faces, {0.5f, 0.5f, 0.5f}, {3, 1.5f, 1.5f});
    const auto pointers = Pointers(faces);
    int failures = 0;
    for (int skip = 0; skip < 400; ++skip) {
        cBSPTree tree;
        vantor::testing::FailBspAllocations(1, skip);
        int r = tree.AddPolygons(pointers.data(), int(pointers.size()), true);
        if (r == 0) r = tree.Compile();
        vantor::testing::FailBspAllocations(0);
        if (r != 0) {
            ++failures;
            continue;
        }
        // A compile that succeeded saw no failure: its tree is the whole one.
        cBSPTree reference;
        ASSERT_EQ(reference.AddPolygons(pointers.data(), int(pointers.size()), true), 0);
        ASSERT_EQ(reference.Compile(), 0);
        EXPECT_EQ(tree.NodeCount(), reference.NodeCount()) << skip;
        EXPECT_EQ(tree.LeafCount(), reference.LeafCount()) << skip;
    }
    EXPECT_GT(failures, 20);
    EXPECT_LT(failures, 400);
}

// Points away from every surface fall in solid space exactly when an input solid holds them.
TEST(BspTree, LeavesPartitionSpaceAsTheSolidsDo) {
    std::mt19937 random(47);
    std::uniform_real_distribution<float> coordinate(-3, 3);
    struct Box {
        cVector3 lo, hi;
    };
    for (int round = 0; round < 6; ++round) {
        std::vector<std::unique_ptr<bsp::cFace>> faces;
        std::vector<Box> boxes;
        // Apart boxes (a closed surface each) and, every other round, a sphere beside them.
        for (int k = 0; k < 3; ++k) {
            const cVector3 lo(-3.0f + 2.0f * float(k), coordinate(random) * 0.3f, coordinate(random) * 0.3f);
            const cVector3 hi = lo + cVector3(1.5f, 1.0f + float(round % 3) * 0.5f, 1.2f);
            boxes.push_back({lo, hi});
            AddBox(faces, lo, hi);
        }
        const bool sphere = round % 2 == 1;
        const cVector3 centre(0, 2.5f, 0);
        if (sphere) AddSphere(faces, centre, 0.9f, 8, 12);
        auto tree = Build(faces);
        int checked = 0;
        for (int n = 0; n < 3000; ++n) {
            const cVector3 p(coordinate(random), coordinate(random) * 0.7f + 0.5f, coordinate(random));
            bool near = false, inside = false;
            for (const Box& b : boxes) {
                const bool in = p.x > b.lo.x && p.y > b.lo.y && p.z > b.lo.z && p.x < b.hi.x && p.y < b.hi.y &&
                                p.z < b.hi.z;
                const float e = 0.03f;
                const bool inGrown = p.x > b.lo.x - e && p.y > b.lo.y - e && p.z > b.lo.z - e && p.x < b.hi.x + e &&
                                     p.y < b.hi.y + e && p.z < b.hi.z + e;
                const bool inShrunk = p.x > b.lo.x + e && p.y > b.lo.y + e && p.z > b.lo.z + e && p.x < b.hi.x - e &&
                                      p.y < b.hi.y - e && p.z < b.hi.z - e;
                near = near || (inGrown && !inShrunk);
                inside = inside || in;
            }
            if (sphere) {
                // The faceted surface lies within 0.04 of the sphere's.
                const float distance = std::sqrt(bsp::Dot(p - centre, p - centre));
                near = near || std::fabs(distance - 0.9f) < 0.1f;
                inside = inside || distance < 0.9f;
            }
            if (near) continue;
            ++checked;
            EXPECT_EQ(tree->LeafAt(p) == -1, inside) << round << ": " << p.x << " " << p.y << " " << p.z;
        }
        EXPECT_GT(checked, 1500);
    }
}

// A long list that is not convex (a fine torus) scores its splitter candidates on a bounded
// sample of the list: under half the corners measured of scoring on the whole list, hardly
// more nodes or pieces, and points away from the surface in solid space exactly when the
// torus holds them.
TEST(BspTree, ALongListIsSearchedOnASampleAndStillPartitionsSpace) {
    std::vector<std::unique_ptr<bsp::cFace>> faces;
    const float R = 2, r = 0.8f;
    AddTorus(faces, {0, 0, 0}, R, r, 72, 24);
    ASSERT_GT(int(faces.size()), 40 * bsp::kSplitterSample);
    long long measured[2];
    std::unique_ptr<cBSPTree> trees[2];
    for (int whole = 0; whole < 2; ++whole) {
        vantor::testing::ScoreSplittersOnWholeLists(whole == 1);
        vantor::testing::ResetBspCornersMeasured();
        trees[whole] = Build(faces);
        measured[whole] = vantor::testing::BspCornersMeasured();
    }
    vantor::testing::ScoreSplittersOnWholeLists(false);
    EXPECT_LT(measured[0] * 2, measured[1]);
    EXPECT_LT(trees[0]->NodeCount(), trees[1]->NodeCount() * 5 / 4);
    EXPECT_LT(trees[0]->FaceCount(), trees[1]->FaceCount() * 5 / 4);
    // The root's box is the torus's (its faces moved onto their planes by a rounding), and
    // every node's box holds its children's.
    const bsp::cBox& all = trees[0]->Bounds();
    EXPECT_TRUE(bsp::NearlyEqual(trees[0]->Node(0)->bounds.minimum, all.minimum, 1e-5f));
    EXPECT_TRUE(bsp::NearlyEqual(trees[0]->Node(0)->bounds.maximum, all.maximum, 1e-5f));
    for (int n = 0; n < trees[0]->NodeCount(); ++n) {
        const bsp::cBSPNode* node = trees[0]->Node(n);
        for (int side = 0; side < 2; ++side) {
            const int child = side == 0 ? node->front : node->back;
            const bsp::cBox* below = child >= 0  ? &trees[0]->Node(child)->bounds
                                     : side == 0 ? &trees[0]->Leaf(-child - 1)->bounds
                                                 : nullptr;
            if (!below || below->minimum.x > below->maximum.x) continue;
            EXPECT_TRUE(node->bounds.Contains(below->minimum) && node->bounds.Contains(below->maximum)) << n;
        }
    }
    std::mt19937 random(67);
    std::uniform_real_distribution<float> coordinate(-3.2f, 3.2f);
    int checked = 0;
    for (int n = 0; n < 4000; ++n) {
        const cVector3 p(coordinate(random), coordinate(random) * 0.4f, coordinate(random));
        // The distance from the tube's middle circle; the faceted surface lies within 0.03 of
        // the torus's.
        const float ring = std::sqrt(p.x * p.x + p.z * p.z) - R, tube = std::sqrt(ring * ring + p.y * p.y);
        if (std::fabs(tube - r) < 0.06f) continue;
        ++checked;
        EXPECT_EQ(trees[0]->LeafAt(p) == -1, tube < r) << p.x << " " << p.y << " " << p.z;
    }
    EXPECT_GT(checked, 3000);
}

}  // namespace
}  // namespace bsp_test
