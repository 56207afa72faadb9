// The separating-axis test, the pair tests of spheres, boxes and polygons, the axis-aligned
// push, the oriented sliding response, the limb test and the static box list.
#include "tests/objects/collision/collision_test_support.h"

namespace collision_test {
namespace {

D3DXMATRIX TurnY(float degrees) {
    D3DXMATRIX m;
    D3DXMatrixRotationY(&m, degrees * model::kDegreesToRadians);
    return m;
}

TEST(SeparatingAxes, TableOfBoxPairs) {
    const D3DXVECTOR3 unit(1, 1, 1);
    struct Case {
        const char* name;
        D3DXVECTOR3 centreB;
        D3DXVECTOR3 halfB;
        float turnB;
        int expected;
    } cases[] = {
        {"touching at a face", {2, 0, 0}, unit, 0, 1},           {"apart by a little", {2.001f, 0, 0}, unit, 0, 0},
        {"inside", {0.2f, 0.1f, 0}, {0.1f, 0.1f, 0.1f}, 0, 1},   {"above", {0, 2.5f, 0}, unit, 0, 0},
        {"turned corner reaches in", {2.3f, 0, 0}, unit, 45, 1},  // corner at 2.3 - 1.414
        {"turned corner short", {2.45f, 0, 0}, unit, 45, 0},      // 2.45 - 1.414 > 1
    };
    for (const Case& c : cases) {
        const collision::SatBox a{{0, 0, 0}, unit, model::IdentityMatrix()};
        const collision::SatBox b{c.centreB, c.halfB, TurnY(c.turnB)};
        EXPECT_EQ(collision::ObbSeparatingAxisTest(a, b), c.expected) << c.name;
        EXPECT_EQ(collision::ObbSeparatingAxisTest(b, a), c.expected) << c.name;
    }
}

TEST_F(CollisionTest, TableOfObjectPairs) {
    struct Case {
        const char* name;
        int typeA, typeB;  // 1 sphere, 2 box, 3 polygons
        D3DXVECTOR3 at;    // b's position, a at the origin
        float turnB;
        bool expected;
    } cases[] = {
        {"spheres 1.5 apart", 1, 1, {1.5f, 0, 0}, 0, true},
        {"spheres exactly 2 apart", 1, 1, {2, 0, 0}, 0, false},
        {"spheres 3 apart", 1, 1, {0, 3, 0}, 0, false},
        {"sphere into a box", 1, 2, {1.9f, 0, 0}, 0, true},
        {"sphere touching a box", 1, 2, {2, 0, 0}, 0, false},
        {"box into a sphere", 2, 1, {1.9f, 0, 0}, 0, true},
        {"boxes touching", 2, 2, {2, 0, 0}, 0, true},
        {"boxes apart", 2, 2, {2.01f, 0, 0}, 0, false},
        {"turned box corner in", 2, 2, {2.3f, 0, 0}, 45, true},
        {"turned box corner out", 2, 2, {2.45f, 0, 0}, 45, false},
        {"sphere against polygons, inside the surface", 3, 1, {0.9f, 0, 0}, 0, true},
        {"sphere beside polygons", 3, 1, {2.5f, 0, 0}, 0, false},
        {"polygons against a sphere", 1, 3, {0.9f, 0, 0}, 0, true},
    };
    for (const Case& c : cases) {
        model::ResetTables();
        ObjectRecord* a = c.typeA == 1 ? MakeSphere(1, 1) : MakeBox(1, 1, 1, 1);
        ObjectRecord* b = c.typeB == 1 ? MakeSphere(2, 1) : MakeBox(2, 1, 1, 1);
        ASSERT_TRUE(a && b) << c.name;
        if (c.typeA == 3) collision::SetCollisionToPolygons(*a);
        if (c.typeB == 3) collision::SetCollisionToPolygons(*b);
        if (c.typeA == 1) collision::SetCollisionRadius(*a, 1);
        if (c.typeB == 1) collision::SetCollisionRadius(*b, 1);
        Place(b, c.at.x, c.at.y, c.at.z);
        Turn(b, 0, c.turnB, 0);
        EXPECT_EQ(collision::TestObjectPair(*a, *b), c.expected) << c.name;
        EXPECT_EQ(collision::CheckObjectCollision(*a, b), c.expected ? 1 : 0) << c.name;
    }
}

TEST_F(CollisionTest, SpheresPushApartByTheirDepth) {
    ObjectRecord* a = MakeSphere(1, 1);
    ObjectRecord* b = MakeSphere(2, 1);
    collision::SetCollisionRadius(*a, 1);
    collision::SetCollisionRadius(*b, 1);
    Place(b, 1.5f, 0, 0);
    ASSERT_TRUE(collision::TestObjectPair(*a, *b));
    EXPECT_TRUE(collision::ResponseValid());
    EXPECT_TRUE(Near(collision::PushVector().x, 0.5f));
    EXPECT_TRUE(Near(collision::PushVector().y, 0));
}

TEST_F(CollisionTest, AxisAlignedPushLeavesThroughTheFaceEntered) {
    ObjectRecord* a = MakeSphere(1, 1);  // a sphere takes the axis-aligned test
    ObjectRecord* b = MakeBox(2, 5, 5, 5);
    struct Case {
        D3DXVECTOR3 from, to;
        D3DXVECTOR3 push;
    } cases[] = {
        {{-8, 0, 0}, {-5.5f, 0, 0}, {0.5f, 0, 0}},   // from -x: A's max x minus B's min x
        {{8, 0, 0}, {5.25f, 0, 0}, {-0.75f, 0, 0}},  // from +x
        {{0, 8, 0}, {0, 5.9f, 0}, {0, -0.1f, 0}},    // from above
        {{0, 0, -8}, {0.5f, 0, -5.2f}, {0, 0, 0.8f}},
    };
    for (const auto& c : cases) {
        Place(a, c.from.x, c.from.y, c.from.z);
        Place(a, c.to.x, c.to.y, c.to.z);
        ASSERT_EQ(collision::BoxCollisionWithResponse(*a, *b), 1);
        const D3DXVECTOR3 p = collision::PushVector();
        EXPECT_TRUE(Near(p.x, c.push.x) && Near(p.y, c.push.y) && Near(p.z, c.push.z))
            << p.x << "," << p.y << "," << p.z;
        // Moved back by the push, the boxes only touch.
        Place(a, c.to.x - p.x, c.to.y - p.y, c.to.z - p.z);
        EXPECT_EQ(collision::ObjectBoxCollision(*a, *b), 0);
    }
    // No push is asked for: none is set.
    b->bounds.automaticByte = 0;
    Place(a, -8, 0, 0);
    Place(a, -5.5f, 0, 0);
    EXPECT_EQ(collision::BoxCollisionWithResponse(*a, *b), 1);
    EXPECT_EQ(collision::PushVector(), D3DXVECTOR3(0, 0, 0));
}

TEST_F(CollisionTest, AnOrientedBoxSlidesAlongAWall) {
    ObjectRecord* wall = MakeBox(1, 1, 5, 20);
    Turn(wall, 0, 30, 0);
    ObjectRecord* mover = MakeBox(2, 0.5f, 0.5f, 0.5f);
    Turn(mover, 0, 30, 0);
    // The wall's +x face normal, turned by 30 degrees, and the direction along it.
    const D3DXVECTOR3 normal(std::cos(30 * model::kDegreesToRadians), 0, -std::sin(30 * model::kDegreesToRadians));
    const D3DXVECTOR3 along(std::sin(30 * model::kDegreesToRadians), 0, std::cos(30 * model::kDegreesToRadians));
    const D3DXVECTOR3 before = normal * 1.6f;
    const D3DXVECTOR3 motion = -normal * 0.3f + along * 0.4f;
    Place(mover, before.x, before.y, before.z);
    const D3DXVECTOR3 after = before + motion;
    Place(mover, after.x, after.y, after.z);
    ASSERT_EQ(collision::BoxCollisionWithResponse(*mover, *wall), 1);
    // The part into the wall is undone, the part along it kept.
    const D3DXVECTOR3 push = collision::PushVector();
    EXPECT_TRUE(Near(D3DXVec3Dot(&push, &normal), -0.3f)) << D3DXVec3Dot(&push, &normal);
    EXPECT_TRUE(Near(D3DXVec3Dot(&push, &along), 0)) << D3DXVec3Dot(&push, &along);
    // Already in the wall before the move, the slide still overlaps: the whole motion is undone.
    const D3DXVECTOR3 inside = normal * 1.4f;
    const D3DXVECTOR3 deep = inside + motion;
    Place(mover, inside.x, inside.y, inside.z);
    Place(mover, deep.x, deep.y, deep.z);
    ASSERT_EQ(collision::BoxCollisionWithResponse(*mover, *wall), 1);
    const D3DXVECTOR3 whole = motion;
    EXPECT_TRUE(Near(collision::PushVector().x, whole.x) && Near(collision::PushVector().z, whole.z));
}

// The box hit has its origin far from its box: every corner of the mover lies further than
// 10,000 units from it, and the corner nearest to it still decides the face.
TEST_F(CollisionTest, TheNearestCornerIsFoundAtAnyDistance) {
    ObjectRecord* b = MakeBox(1, 1, 1, 1);
    collision::SetCollisionBox(*b, {-50, -50, -22050}, {50, 50, -21950}, 1);  // the box round (5000, 0, 3000)
    Place(b, 5000, 0, 25000);
    ObjectRecord* a = MakeBox(2, 10, 10, 10);
    Place(a, 4939, 0, 3000);
    Place(a, 4944, 0, 3003);
    ASSERT_EQ(collision::BoxCollisionWithResponse(*a, *b), 1);
    // Entered through B's -x face: only the motion into it is undone.
    EXPECT_TRUE(Near(collision::PushVector().x, 5));
    EXPECT_TRUE(Near(collision::PushVector().z, 0)) << collision::PushVector().z;
}

TEST_F(CollisionTest, LimbBoxesPlacedByTheirFrames) {
    model::BoundsBlock unit;
    unit.minimum = {-1, -1, -1};
    unit.maximum = {1, 1, 1};
    D3DXMATRIX a = model::IdentityMatrix(), b;
    D3DXMatrixTranslation(&b, 2.0f, 0, 0);
    EXPECT_GT(collision::LimbBoxOverlap({0, 0, 0}, a, unit, {2, 0, 0}, b, unit), 0);
    D3DXMatrixTranslation(&b, 2.01f, 0, 0);
    EXPECT_EQ(collision::LimbBoxOverlap({0, 0, 0}, a, unit, {2.01f, 0, 0}, b, unit), 0);
    b = TurnY(45);
    b._41 = 2.3f;
    EXPECT_GT(collision::LimbBoxOverlap({0, 0, 0}, a, unit, {2.3f, 0, 0}, b, unit), 0);
}

TEST(BoxList, TouchingOverlapsAndTheLaterNodeWins) {
    collision::ClearStaticCollisionBoxes();
    EXPECT_EQ(collision::AddStaticCollisionBox({0, -5, -5}, {1, 5, 5}), 1);
    // A box that only touches the node overlaps it; it came from -x.
    EXPECT_TRUE(collision::CollideBoxWithBoxList({-3, 0, 0}, {-2, 1, 1}, {-1, 0, 0}, {0, 1, 1}));
    EXPECT_TRUE(Near(collision::BoxListPushVector().x, 0) && Near(collision::BoxListPushVector().y, 0));
    EXPECT_TRUE(collision::CollideBoxWithBoxList({-3, 0, 0}, {-2, 1, 1}, {-0.75f, 0, 0}, {0.25f, 1, 1}));
    EXPECT_TRUE(Near(collision::BoxListPushVector().x, 0.25f));
    // Two nodes hit on the same axis: the later one's value stays.
    collision::AddStaticCollisionBox({0.05f, -5, -5}, {1, 5, 5});
    collision::AddStaticCollisionBox({0.1f, -5, -5}, {1, 5, 5});
    EXPECT_TRUE(collision::CollideBoxWithBoxList({-3, 0, 0}, {-2, 1, 1}, {-0.75f, 0, 0}, {0.25f, 1, 1}));
    EXPECT_TRUE(Near(collision::BoxListPushVector().x, 0.15f));
    EXPECT_FALSE(collision::CollideBoxWithBoxList({-9, 0, 0}, {-8, 1, 1}, {-7, 0, 0}, {-6, 1, 1}));
    EXPECT_EQ(collision::CollisionBoxCount(), 3);
    collision::ClearStaticCollisionBoxes();
    EXPECT_EQ(collision::CollisionBoxCount(), 0);
}

TEST(BoxList, ASegmentWalksToTheEarliestBox) {
    collision::ClearStaticCollisionBoxes();
    collision::AddStaticCollisionBox({20, 0, -1}, {22, 2, 1});
    collision::AddStaticCollisionBox({8, 0, -1}, {9, 2, 1});
    // Unit steps along x: the step to 8 enters the second box, the point before it is 7.
    EXPECT_TRUE(collision::WalkSegmentThroughBoxList({0, 1, 0}, {30, 1, 0}, 0, 1));
    EXPECT_TRUE(Near(collision::BoxListWalkPoint().x, 7));
    // A margin reaches a step earlier.
    EXPECT_TRUE(collision::WalkSegmentThroughBoxList({0, 1, 0}, {30, 1, 0}, 1.5f, 1));
    EXPECT_TRUE(Near(collision::BoxListWalkPoint().x, 6));
    // Divisor 4 walks only the first quarter: no box is reached.
    EXPECT_FALSE(collision::WalkSegmentThroughBoxList({0, 1, 0}, {30, 1, 0}, 0, 4));
    EXPECT_TRUE(Near(collision::BoxListWalkPoint().x, 0));
    EXPECT_TRUE(collision::WalkSegmentThroughBoxList({30, 1, 0}, {0, 1, 0}, 0, 1));
    EXPECT_TRUE(Near(collision::BoxListWalkPoint().x, 23));
    // Starting next to a box: entered at the first step, the walk stays at its start.
    EXPECT_TRUE(collision::WalkSegmentThroughBoxList({7.5f, 1, 0}, {30, 1, 0}, 0, 1));
    EXPECT_TRUE(Near(collision::BoxListWalkPoint().x, 7.5f));
    collision::ClearStaticCollisionBoxes();
}

TEST_F(CollisionTest, TrianglesInsideABoxAreRemoved) {
    ObjectRecord* r = MakeBox(1, 1, 1, 1);
    model::MeshRecord& mesh = *r->root->mesh;
    ASSERT_EQ(mesh.indexCount, 36);
    // The +x face's two triangles lie in the slab x >= 0.9.
    EXPECT_EQ(collision::RemoveTrianglesInsideBox(mesh, {0.9f, -2, -2}, {2, 2, 2}), 10);
    EXPECT_EQ(mesh.indexCount, 30);
    EXPECT_EQ(collision::RemoveTrianglesInsideBox(mesh, {5, 5, 5}, {6, 6, 6}), 10);
    EXPECT_EQ(collision::RemoveTrianglesInsideBox(mesh, {-2, -2, -2}, {2, 2, 2}), 0);
    EXPECT_EQ(mesh.indexCount, 0);
}

}  // namespace
}  // namespace collision_test
