// The build of module levels: areas, the faces walls close, nodes and portals, by tables.
#include "objects/geometry/voxel.h"
#include "objects/model/mesh_services.h"
#include "tests/objects/world/world_test_support.h"

namespace world_test {
namespace {

using vantor::objects::world::WorldArea;
using vantor::objects::world::WorldPortal;

// One expected node: its box in world units and how many areas it holds. Rows are compared by
// index, so a table must list nodes in the order the build makes them.
struct NodeRow {
    D3DXVECTOR3 minimum, maximum;
    int areas;
};
// One expected portal. node and target are indices into the world's node list: the node that owns
// the portal and the one it leads to. An opening seen from both sides therefore takes two rows.
struct PortalRow {
    int node, target, facing;
    D3DXVECTOR3 minimum, maximum;
    int value;
};

// Boxes are compared exactly, without a tolerance, because the expected corners are whole
// multiples of the 100-unit cell. The size assertion leaves this helper before the loop can index
// past a shorter list; the calling test still goes on.
void ExpectNodes(const std::vector<NodeRow>& rows) {
    const auto& nodes = World().Nodes();
    ASSERT_EQ(nodes.size(), rows.size());
    for (std::size_t i = 0; i < rows.size(); ++i) {
        EXPECT_EQ(nodes[i]->minimum, rows[i].minimum) << "node " << i;
        EXPECT_EQ(nodes[i]->maximum, rows[i].maximum) << "node " << i;
        EXPECT_EQ(int(nodes[i]->areas.size()), rows[i].areas) << "node " << i;
    }
    // The statistic must agree with the node list itself, since callers read the count through it.
    EXPECT_EQ(World().ReadStatistic(4), int(rows.size()));
}

// Flattens the portals of all nodes into one list, by node and then by place within the node, so
// the expected rows must follow that order.
void ExpectPortals(const std::vector<PortalRow>& rows) {
    std::vector<PortalRow> found;
    const auto& nodes = World().Nodes();
    for (std::size_t i = 0; i < nodes.size(); ++i) {
        // The count is stored beside the list and has to be kept in step with it.
        EXPECT_EQ(nodes[i]->portalCount, int(nodes[i]->portals.size()));
        for (const auto& p : nodes[i]->portals)
            found.push_back({int(i), p->target, p->facing, p->minimum, p->maximum, p->value});
    }
    ASSERT_EQ(found.size(), rows.size());
    for (std::size_t i = 0; i < rows.size(); ++i) {
        EXPECT_EQ(found[i].node, rows[i].node) << "portal " << i;
        EXPECT_EQ(found[i].target, rows[i].target) << "portal " << i;
        EXPECT_EQ(found[i].facing, rows[i].facing) << "portal " << i;
        EXPECT_EQ(found[i].minimum, rows[i].minimum) << "portal " << i;
        EXPECT_EQ(found[i].maximum, rows[i].maximum) << "portal " << i;
        EXPECT_EQ(found[i].value, rows[i].value) << "portal " << i;
    }
}

// With no geometry added, the build still lays out four areas around the origin. Nothing closes
// the faces between them, so they merge into one node and need no portal.
TEST_F(WorldTest, AnEmptyWorldIsATwoByTwoBlockOfOneNode) {
    ASSERT_EQ(BuildStaticWorld(), 1);
    ASSERT_EQ(World().AreaCount(), 4);
    // The four centres are (-50 or 50, 50, -50 or 50). Taking absolute values of x and z leaves
    // the order of the areas open.
    for (int i = 0; i < 4; ++i) {
        const D3DXVECTOR3 c = World().Areas()[std::size_t(i)].centre;
        EXPECT_EQ(std::abs(c.x), 50);
        EXPECT_EQ(c.y, 50);
        EXPECT_EQ(std::abs(c.z), 50);
    }
    ExpectNodes({{{-100, 0, -100}, {100, 100, 100}, 4}});
    ExpectPortals({});
    // The cells at -50 and +50 have slots of their own: n/2 - 1 and n/2 of 60.
    EXPECT_NE(World().AreaAtCell(29, 30, 29), nullptr);
    EXPECT_NE(World().AreaAtCell(30, 30, 30), nullptr);
    // Both -50 / 100 and 50 / 100 truncate to 0, so an index made by truncation alone would put
    // these two cells in one slot.
    EXPECT_NE(World().AreaAtCell(29, 30, 29), World().AreaAtCell(30, 30, 30));
    EXPECT_EQ(World().AreaAtCell(30, 30, 30)->centre, D3DXVECTOR3(50, 50, 50));
}

// Five columns from x = -100 to 400 and two rows give the ten areas. The solid row is laid out too
// and becomes a node of its own, closed off from the corridor.
TEST_F(WorldTest, ACorridorIsOneNodeBesideItsSolidRow) {
    AddModuleLevel({{".....", "#####"}});
    ASSERT_EQ(BuildStaticWorld(), 1);
    EXPECT_EQ(World().AreaCount(), 10);
    // Areas in order from the top, the high x and the high z: the solid row's end cell first.
    EXPECT_EQ(World().Areas()[0].centre, D3DXVECTOR3(350, 50, 50));
    // The solid row has the higher z, so its areas come first and it is node 0; the corridor is
    // node 1.
    ExpectNodes({{{-100, 0, 0}, {400, 100, 100}, 5}, {{-100, 0, -100}, {400, 100, 0}, 5}});
    ExpectPortals({});
    // The corridor's cells are open to each other and closed everywhere else.
    const WorldArea& end = *World().AreaAtCell(33, 30, 29);
    // Cell 33 is three cells past the middle slot 30, so its centre is 3 * 100 + 50 = 350; cell 29
    // is one before it, at -50.
    EXPECT_EQ(end.centre, D3DXVECTOR3(350, 50, -50));
    EXPECT_EQ(end.faces[vantor::objects::world::kFacePlusX].open, 0);
    EXPECT_EQ(end.faces[vantor::objects::world::kFaceMinusX].open, 1);
    EXPECT_EQ(end.faces[vantor::objects::world::kFacePlusZ].open, 0);
    // Floor and ceiling are checked by value: 2 is also the value with which a panel closes a face
    // in the panel test below.
    EXPECT_EQ(end.faces[vantor::objects::world::kFacePlusY].value, 2);
    EXPECT_EQ(end.faces[vantor::objects::world::kFaceMinusY].value, 2);
}

TEST_F(WorldTest, AnLShapedRoomIsTwoNodesJoinedByOnePortalEachWay) {
    AddModuleLevel({{"....", ".###"}});
    ASSERT_EQ(BuildStaticWorld(), 1);
    ExpectNodes(
        {{{0, 0, 0}, {300, 100, 100}, 3}, {{-100, 0, -100}, {300, 100, 0}, 4}, {{-100, 0, 0}, {0, 100, 100}, 1}});
    // The opening spans x -100 to 0 in the plane z = 0, so its box has no depth. Both nodes get a
    // portal with the same box and opposite facings: 0 leads from node 1 towards +z, 1 leads back.
    ExpectPortals({{1, 2, 0, {-100, 0, 0}, {0, 100, 0}, 0}, {2, 1, 1, {-100, 0, 0}, {0, 100, 0}, 0}});
    const WorldPortal& p = *World().Nodes()[1]->portals[0];
    EXPECT_EQ(p.centre, D3DXVECTOR3(-50, 50, 0));
    EXPECT_EQ(p.halfSize, D3DXVECTOR3(50, 50, 0));
    // The plane through corners 1, 2 and 3 faces along the portal's facing normal.
    D3DXVECTOR3 a = p.corners[1] - p.corners[0], b = p.corners[2] - p.corners[0], n;
    D3DXVec3Cross(&n, &a, &b);
    const D3DXVECTOR3 facing = vantor::objects::world::FacingNormal(p.facing);
    // A strict comparison also rejects a degenerate quad, whose cross product would be zero.
    EXPECT_GT(D3DXVec3Dot(&n, &facing), 0);
}

TEST_F(WorldTest, TwoRoomsMeetThroughTheirDoorOnly) {
    AddModuleLevel({{"....", "...."}, {{1, 1, 4}}});
    ASSERT_EQ(BuildStaticWorld(), 1);
    // The wall's plane x = 100 splits the eight cells into two blocks of four, with the high x
    // block first.
    ExpectNodes({{{100, 0, -100}, {300, 100, 100}, 4}, {{-100, 0, -100}, {100, 100, 100}, 4}});
    // The wall stands at row 1 (z 0 to 100): the door is row 0.
    ExpectPortals({{0, 1, 4, {100, 0, -100}, {100, 100, 0}, 0}, {1, 0, 5, {100, 0, -100}, {100, 100, 0}, 0}});
}

TEST_F(WorldTest, AGrilleInTheOpeningMarksThePortalsThroughIt) {
    AddModuleLevel({{"....", ".###"}, {{0, 0, 1, 1}}});
    // The grille is taken to be the last mesh the level added, so this must run before anything
    // else is added.
    model::MeshRecord* grille = World().WorldMeshes().back().get();
    // A coverage of 0 means the build could not tell a grille from a solid wall, so the
    // expectations below would not apply.
    if (vantor::objects::geometry::TestMeshCoverage(grille, 10, 10, 10) == 0)
        GTEST_SKIP() << "no coverage test in this build";
    ASSERT_EQ(BuildStaticWorld(), 1);
    EXPECT_EQ(grille->worldClass, 1);
    ExpectNodes(
        {{{0, 0, 0}, {300, 100, 100}, 3}, {{-100, 0, -100}, {300, 100, 0}, 4}, {{-100, 0, 0}, {0, 100, 100}, 1}});
    // Nodes and boxes equal those of the L-shaped room without a grille: it does not close the
    // face, but turns the value of both portals from 0 to 1.
    ExpectPortals({{1, 2, 0, {-100, 0, 0}, {0, 100, 0}, 1}, {2, 1, 1, {-100, 0, 0}, {0, 100, 0}, 1}});
}

// The panel stands in the plane x = 0 between two cells and is inset by shrink on all four edges.
// An inset of 0.005 still closes the face and 0.02 does not, so the tolerance lies between them. A
// full panel with value 0 leaves the face open.
TEST_F(WorldTest, APanelClosesAFaceOnlyWhenItCoversItExactly) {
    struct Case {
        float shrink;
        int valueB;
        int open;
    };
    for (const Case& c : {Case{0, 2, 0}, Case{0.02f, 2, 1}, Case{0, 0, 1}, Case{0.005f, 2, 0}}) {
        // Each case needs a new world, because deleting the object does not remove the copy an
        // earlier case added.
        MakeStaticWorld(3000, 3000, 3000);
        ASSERT_NE(MakePanel(1, {0, c.shrink, -100 + c.shrink}, {0, 100 - c.shrink, -c.shrink}, 0xFFFFFFFF), nullptr);
        ASSERT_EQ(AddStaticObject(1, 0, 0, 0, c.valueB), 1);
        ASSERT_EQ(BuildStaticWorld(), 1);
        const WorldArea& left = *World().AreaAtCell(29, 30, 29);
        const WorldArea& right = *World().AreaAtCell(30, 30, 29);
        EXPECT_EQ(left.faces[vantor::objects::world::kFacePlusX].open, c.open) << c.shrink << " " << c.valueB;
        EXPECT_EQ(right.faces[vantor::objects::world::kFaceMinusX].open, c.open) << c.shrink << " " << c.valueB;
        DeleteObject(1);
    }
}

TEST_F(WorldTest, AFloorAtTheAreaCentreHeightClosesTheTopFace) {
    // The height 50 is equally far from the bottom at 0 and the top at 100; the tie goes to the
    // top face.
    ASSERT_NE(MakePanel(1, {0, 50, 0}, {100, 50, 100}, 0xFFFFFFFF), nullptr);
    ASSERT_EQ(AddStaticObject(1, 0, 0, 0, 2), 1);
    ASSERT_EQ(BuildStaticWorld(), 1);
    const WorldArea& area = *World().AreaAtCell(30, 30, 30);
    EXPECT_EQ(area.faces[vantor::objects::world::kFacePlusY].open, 0);
    EXPECT_EQ(area.faces[vantor::objects::world::kFaceMinusY].open, 1);
}

TEST_F(WorldTest, CollisionTrianglesAreKeptInTheSlideSpaceWithTheirValue) {
    // A ceiling over one area: its centre (50, 100, 50) lies in that area, top face included.
    ASSERT_NE(MakePanel(1, {0, 100, 0}, {100, 100, 100}, 0xFFFFFFFF), nullptr);
    // The 77 is the value handed on to the triangles. The last argument, 0, is the one that
    // decides about closing faces.
    ASSERT_EQ(AddStaticObject(1, 0, 77, 0, 0), 1);
    ASSERT_EQ(BuildStaticWorld(), 1);
    int holding = 0;
    // Adds one for each area that holds triangles, so a ceiling shared out to neighbouring areas
    // would give more than 1.
    for (int i = 0; i < World().AreaCount(); ++i) holding += !World().Areas()[std::size_t(i)].triangles.empty();
    EXPECT_EQ(holding, 1);
    const WorldArea& area = *World().AreaAtCell(30, 30, 30);
    ASSERT_EQ(area.triangles.size(), 2u);
    EXPECT_EQ(area.triangles[0].value, 77);
    // Slide space divides x by 10 and y by 30, so the world corner (100, 100, 0) becomes (10,
    // 3.33, 0).
    EXPECT_EQ(area.triangles[0].corners[1], D3DXVECTOR3(10, 100.0f / 30.0f, 0));
    for (int k = 0; k < 3; ++k) {
        // The bounds stay in world units, unlike the corners. The ceiling is flat, so y is 100 in
        // both minimum and maximum.
        EXPECT_NEAR((&area.triangleMinimum.x)[k], k == 1 ? 100 : 0, 1e-3);
        EXPECT_NEAR((&area.triangleMaximum.x)[k], 100, 1e-3);
    }
    // An area without triangles overlaps no query.
    EXPECT_GT(World().AreaAtCell(29, 30, 29)->triangleMinimum.x, World().AreaAtCell(29, 30, 29)->triangleMaximum.x);
}

// Cells of 100 units across 4,000,000 units make 40,000 per axis, or 6.4e13 in all. The build must
// return 0 and leave no areas or nodes, and rendering must still succeed.
TEST_F(WorldTest, ARootTooLargeToLayOutFailsTheBuild) {
    MakeStaticWorld(2000000, 2000000, 2000000);
    EXPECT_EQ(BuildStaticWorld(), 0);
    EXPECT_EQ(World().AreaCount(), 0);
    EXPECT_TRUE(World().Nodes().empty());
    EXPECT_TRUE(World().Render());
}

// The second build must replace the areas and nodes of the first; if it appended to them, there
// would be 6 nodes.
TEST_F(WorldTest, ASecondBuildStartsAgain) {
    AddModuleLevel({{"....", ".###"}});
    ASSERT_EQ(BuildStaticWorld(), 1);
    ASSERT_EQ(BuildStaticWorld(), 1);
    EXPECT_EQ(World().Nodes().size(), 3u);
    EXPECT_EQ(World().ReadStatistic(4), 3);
}

}  // namespace
}  // namespace world_test
