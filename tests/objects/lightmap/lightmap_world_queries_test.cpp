// What the light mapper asks of the world, on two rooms that meet through a door: rooms x -100
// to 100 (node 1) and 100 to 300 (node 0), the wall between them at x 100 for z 0 to 100,
// the door at z -100 to 0.
#include "objects/lightmap/lightmap_world_queries.h"
#include "tests/objects/lightmap/lightmap_test_support.h"

namespace lightmap_test {
namespace {

using vantor::objects::lightmap::LightReachesBox;
using vantor::objects::lightmap::MeshesInBox;
using vantor::objects::lightmap::ReachedFrustum;
using vantor::objects::lightmap::SegmentHitsMesh;

// Node numbers passed to the queries count from 1, with 0 for no node: the room at Nodes()[1] is
// node 2.
class TwoRoomsTest : public LightMapTest {
public:
    void SetUp() override {
        LightMapTest::SetUp();
        world_test::AddModuleLevel({{"....", "...."}, {{1, 1, 4}}});
        ASSERT_EQ(BuildStaticWorld(), 1);
        ASSERT_EQ(world_test::World().Nodes().size(), 2u);
        // The tests below use node 2 for the room around x 0, so this stops them if the build
        // orders the rooms the other way.
        ASSERT_EQ(world_test::World().Nodes()[1]->minimum, D3DXVECTOR3(-100, 0, -100));
    }
    static const vantor::objects::world::StaticWorld& World() { return world_test::World(); }
};

TEST_F(TwoRoomsTest, NodeBoxesHoldTheirBounds) {
    const D3DXVECTOR3 low(0, 0, 0), high(100, 100, 100);
    struct Case {
        D3DXVECTOR3 p, q;
        bool overlaps;
    };
    // Bounds are inclusive: a box that only touches a face or corner of the 0 to 100 box overlaps
    // it, while 0.01 beyond does not.
    for (const Case& c : {Case{{100, 100, 100}, {100, 100, 100}, true}, Case{{0, 0, 0}, {0, 0, 0}, true},
                          Case{{100.01f, 50, 50}, {100.01f, 50, 50}, false}, Case{{-10, -10, -10}, {0, 0, 0}, true},
                          Case{{-10, -10, -10}, {-0.01f, 50, 50}, false}, Case{{50, 50, 50}, {200, 200, 200}, true}})
        EXPECT_EQ(vantor::objects::world::StaticWorld::NodeBoxOverlaps(c.p, c.q, low, high), c.overlaps)
            << c.p.x << " " << c.q.x;
}

// The wall lies at x 150, and the segments cross it at y 20, z 20, inside the triangle. One that
// ends on the wall is not blocked, so a surface does not shadow its own points; ending 0.02 behind
// it is enough to be blocked.
TEST_F(TwoRoomsTest, ASegmentIsBlockedOnlyShortOfItsEnd) {
    ASSERT_NE(MakeTriangles(1, {{150, 0, 0}, {150, 100, 0}, {150, 0, 100}}), nullptr);
    const model::MeshRecord& wall = *model::FindObjectRecord(1)->root->mesh;
    struct Case {
        float endX;
        bool blocked;
    };
    for (const Case& c : {Case{250, true}, Case{150.02f, true}, Case{150, false}, Case{149, false}})
        EXPECT_EQ(SegmentHitsMesh(wall, {50, 20, 20}, {c.endX, 20, 20}), c.blocked) << c.endX;
    // The wall blocks from either side. The second segment crosses x 150 halfway along, at z 110,
    // outside the triangle.
    EXPECT_TRUE(SegmentHitsMesh(wall, {250, 20, 20}, {50, 20, 20}));
    EXPECT_FALSE(SegmentHitsMesh(wall, {50, 20, 20}, {250, 20, 200}));
}

TEST_F(TwoRoomsTest, MeshesInABoxComeFromTheAreasItTouches) {
    std::vector<model::MeshRecord*> found;
    // The corners are given in mixed order, with y and z running from high to low, and the query
    // must still find the meshes between them.
    MeshesInBox(World(), {240, 5, 60}, {260, -5, 40}, found);
    ASSERT_FALSE(found.empty());
    for (const model::MeshRecord* m : found) {
        EXPECT_LE(m->bounds.minimum.x, 260);
        EXPECT_GE(m->bounds.maximum.x, 240);
        EXPECT_LE(m->bounds.minimum.z, 60);
        EXPECT_GE(m->bounds.maximum.z, 40);
    }
    // Emptied so that the next check counts only what its own query adds.
    found.clear();
    MeshesInBox(World(), {1000, 20, 60}, {1100, 30, 40}, found);
    EXPECT_TRUE(found.empty());
}

// A false result with a frustum in the list means the light may reach the box through a door, so a
// caller has to look at both.
TEST_F(TwoRoomsTest, ALightReachesABoxInItsNodeOrThroughThePortalsThatSeeIt) {
    const D3DXVECTOR3 light(0, 50, -50);
    struct Case {
        const char* what;
        int node;
        D3DXVECTOR3 centre, half;
        bool reaches;
        std::size_t frusta;
    };
    // The light's view through the door widens to z -50 + x / 2. At x 150 that is 25, so the third
    // box, starting at z 0, is partly seen. At x 255 it is 77.5, short of the last box, which
    // starts at z 85.
    const Case cases[] = {
        {"no node", 0, {250, 50, 50}, {5, 5, 5}, true, 0},
        {"in the light's node", 2, {0, 20, 50}, {5, 5, 5}, true, 0},
        {"seen through the door", 2, {200, 10, 50}, {50, 0, 50}, false, 1},
        {"behind the wall", 2, {250, 50, 90}, {5, 5, 5}, false, 0},
    };
    for (const Case& c : cases) {
        std::vector<ReachedFrustum> reached;
        EXPECT_EQ(LightReachesBox(World(), c.node, light, c.centre, c.half, reached), c.reaches) << c.what;
        EXPECT_EQ(reached.size(), c.frusta) << c.what;
    }
}

TEST_F(TwoRoomsTest, ALightThroughADoorLightsOnlyWhatTheDoorLetsThrough) {
    // Lumel (a, b) has its portal point at x 150 + 25 a, z 25 b; the door's frustum from the
    // light reaches z -50 + (x / 100) x 50 at most.
    struct Case {
        int a, b;
        bool lit;
    };
    // Lumel (3, 1) has its point at x 225, z 25, within the limit of 62.5. Lumel (1, 3) has it at
    // x 175, z 75, past the limit of 37.5.
    const Case cases[] = {{0, 0, true}, {2, 0, true}, {3, 1, true}, {1, 3, false}, {0, 3, false}};
    for (int shadows : {1, 0}) {
        const int object = 1 + shadows;
        model::ObjectRecord* r = MakeTriangles(object, {{150, 10, 0}, {150, 10, 100}, {250, 10, 0}});
        ASSERT_NE(r, nullptr);
        ClearLightMapLights();
        AddLightMapLight(0, 50, -50, 300, 255, 255, 255, 100, shadows);
        AddLightMapObject(object);
        BuildLightMaps(4, 0, nullptr);
        ASSERT_EQ(GetLightMapper().Lights()[0].node, 2);
        const Lumels& l = Caught(r->root->mesh);
        ASSERT_EQ(l.size, 4);
        // Only a shadow-casting light is held to the door. Without shadows the same light passes
        // the wall, and all five lumels must be lit.
        for (const Case& c : cases)
            EXPECT_EQ(l.At(0, c.a, c.b) != Argb(0, 0, 0), c.lit || !shadows)
                << "lumel " << c.a << ", " << c.b << " shadows " << shadows;
        EXPECT_EQ(l.flags[0], shadows);
    }
}

}  // namespace
}  // namespace lightmap_test
