// Segments cast at an object's meshes: the nearer limb, an instance's hidden limbs, hits at
// the segment's start, triangles naming missing vertices, limbs scaled to nothing, and the
// results as the checklist readers see them.
#include <cstring>

#include "objects/collision/mesh_ray.h"
#include "objects/model/mesh_data.h"
#include "runtime/core/core_record.h"
#include "tests/objects/collision/collision_test_support.h"

namespace collision_test {
namespace {

// Two limbs: a unit box round (0, 0, 5) and one round (0, 0, 10).
ObjectRecord* MakeTwoLimbs(int number) {
    ObjectRecord* r = model::NewObjectWithFrames(number, "limbs", 2);
    if (!r || !model::BuildFrameList(r) || r->frameList.size() != 2) return nullptr;
    for (int i = 0; i < 2; ++i) {
        const float z = i == 0 ? 5.0f : 10.0f;
        if (!model::BuildBoxMesh(true, r->frameList[std::size_t(i)]->mesh, -1, -1, z - 1, 1, 1, z + 1, 0x112,
                                 model::kWhite)) {
            return nullptr;
        }
    }
    return Finish(r);
}

float Cast(ObjectRecord& r, D3DXVECTOR3 from, D3DXVECTOR3 to) {
    float distance = -1;
    return collision::IntersectObjectMeshes(r, from, to, distance) ? distance : 0.0f;
}

TEST_F(CollisionTest, TheNearerLimbIsReported) {
    ObjectRecord* r = MakeTwoLimbs(1);
    ASSERT_TRUE(r);
    EXPECT_TRUE(Near(Cast(*r, {0, 0, 0}, {0, 0, 20}), 4));
    EXPECT_EQ(collision::Results().limb, 0);
    EXPECT_TRUE(Near(collision::Results().hitPoint.z, 4));
    // From the far side the other limb is nearer.
    EXPECT_TRUE(Near(Cast(*r, {0, 0, 20}, {0, 0, 0}), 9));
    EXPECT_EQ(collision::Results().limb, 1);
    // Moved and turned with the object.
    Place(r, 100, 0, 0);
    EXPECT_EQ(Cast(*r, {0, 0, 0}, {0, 0, 20}), 0);
    EXPECT_TRUE(Near(Cast(*r, {100, 0, 0}, {100, 0, 20}), 4));
    Turn(r, 0, 90, 0);
    EXPECT_TRUE(Near(Cast(*r, {100, 0, 0}, {120, 0, 0}), 4));
}

// Seeded random segments at the two limbs, moved, turned and with a corner pulled far out of
// the box it started in: the cast agrees with every triangle of every limb tried in turn.
TEST_F(CollisionTest, RandomSegmentsAgreeWithEveryTriangleTried) {
    ObjectRecord* r = MakeTwoLimbs(1);
    ASSERT_TRUE(r);
    Place(r, 3, -2, 1);
    Turn(r, 20, 35, 0);
    model::MeshRecord& pulled = *r->frameList[1]->mesh;
    const D3DXVECTOR3 corner = model::VertexPosition(pulled, 0) * 4.0f;
    std::memcpy(pulled.vertexData.data(), &corner, 12);
    Cast(*r, {0, 0, 0}, {0, 0, 1});  // the limbs' world matrices
    std::uint64_t seed = 12345;
    auto unit = [&] {
        seed = seed * 6364136223846793005ULL + 1442695040888963407ULL;
        return float(double(seed >> 11) / double(1ULL << 53));
    };
    int hits = 0;
    for (int n = 0; n < 3000; ++n) {
        const D3DXVECTOR3 from(unit() * 60 - 30, unit() * 60 - 30, unit() * 60 - 30),
            to(unit() * 8 - 1, unit() * 8 - 6, unit() * 16 - 2);  // round the limbs
        float expected = 0;
        for (model::FrameRecord* f : r->frameList) {
            D3DXMATRIX inverse;
            ASSERT_TRUE(D3DXMatrixInverse(&inverse, nullptr, &f->world));
            D3DXVECTOR3 a, b, d;
            D3DXVec3TransformCoord(&a, &from, &inverse);
            D3DXVec3TransformCoord(&b, &to, &inverse);
            const D3DXVECTOR3 local = b - a, world = to - from;
            D3DXVec3Normalize(&d, &local);
            const float scale = D3DXVec3Length(&world) / D3DXVec3Length(&local);
            const model::MeshRecord& m = *f->mesh;
            for (int k = 0; k + 2 < m.indexCount; k += 3) {
                const D3DXVECTOR3 p[3] = {model::VertexPosition(m, int(m.indexData[std::size_t(k)])),
                                          model::VertexPosition(m, int(m.indexData[std::size_t(k + 1)])),
                                          model::VertexPosition(m, int(m.indexData[std::size_t(k + 2)]))};
                float u, v, t;
                if (D3DXIntersectTri(&p[0], &p[1], &p[2], &a, &d, &u, &v, &t) && t * scale > 0 &&
                    (expected == 0 || t * scale < expected))
                    expected = t * scale;
            }
        }
        const float got = Cast(*r, from, to);
        if (expected > 0) ++hits;
        ASSERT_TRUE(Near(got, expected, 1e-4f * (1 + expected))) << n << ": " << got << " against " << expected;
    }
    EXPECT_GT(hits, 150);  // enough of both kinds
    EXPECT_LT(hits, 2700);
}

TEST_F(CollisionTest, AnInstanceCastsAtItsSourceWithoutItsHiddenLimbs) {
    ObjectRecord* source = MakeTwoLimbs(1);
    ASSERT_TRUE(source);
    ObjectRecord* instance = model::NewInstance(2, source);
    ASSERT_TRUE(instance);
    Place(instance, 50, 0, 0);
    EXPECT_TRUE(Near(Cast(*instance, {50, 0, 0}, {50, 0, 20}), 4));
    instance->instanceLimbVisible[0] = 0;
    EXPECT_TRUE(Near(Cast(*instance, {50, 0, 0}, {50, 0, 20}), 9));
    EXPECT_EQ(collision::Results().limb, 1);
    // The source still has both.
    EXPECT_TRUE(Near(Cast(*source, {0, 0, 0}, {0, 0, 20}), 4));
}

TEST_F(CollisionTest, AHitAtTheStartIsNoHitAndHidesNothing) {
    ObjectRecord* r = MakeTwoLimbs(1);
    ASSERT_TRUE(r);
    // On the first box's near face: the far face behind it is the hit.
    EXPECT_TRUE(Near(Cast(*r, {0, 0, 4}, {0, 0, 20}), 2));
    // On the second box's far face going away: the only hit is at the start.
    collision::Results().limb = 77;
    EXPECT_EQ(Cast(*r, {0, 0, 11}, {0, 0, 30}), 0);
    EXPECT_EQ(collision::Results().limb, 77);  // left as it was
}

TEST_F(CollisionTest, TrianglesNamingMissingVerticesAreSkipped) {
    ObjectRecord* r = MakeBox(1, 1, 1, 1);
    model::MeshRecord& mesh = *r->root->mesh;
    for (int i = 0; i < 18; ++i) mesh.indexData[std::size_t(i)] = 0x7FFFFFF0u + std::uint32_t(i);
    // The faces whose indices were spoilt are gone; the others are still hit.
    int hits = 0;
    const D3DXVECTOR3 from[6] = {{-5, 0, 0}, {5, 0, 0}, {0, -5, 0}, {0, 5, 0}, {0, 0, -5}, {0, 0, 5}};
    for (const D3DXVECTOR3& f : from) hits += Cast(*r, f, -f) > 0 ? 1 : 0;
    EXPECT_GE(hits, 3);
    EXPECT_LT(hits, 6);
}

TEST_F(CollisionTest, ALimbScaledToNothingIsLeftOut) {
    ObjectRecord* r = MakeBox(1, 1, 1, 1);
    model::SetObjectScale(r, 0, 100, 100);
    EXPECT_EQ(Cast(*r, {0, 0, -5}, {0, 0, 5}), 0);
    EXPECT_EQ(Cast(*r, {-5, 0, 0}, {5, 0, 0}), 0);
    model::SetObjectScale(r, 100, 100, 100);
    EXPECT_TRUE(Near(Cast(*r, {0, 0, -5}, {0, 0, 5}), 4));
}

TEST_F(CollisionTest, TheChecklistRowsStartAtTheFirstTheReadersRead) {
    ObjectRecord* r = MakeTwoLimbs(1);
    ASSERT_TRUE(r);
    ASSERT_TRUE(Near(Cast(*r, {0.25f, 0.5f, 20}, {0.25f, 0.5f, 0}), 9));
    CoreRecord* core = GetCoreRecord();
    ASSERT_EQ(core->checklistCount, 9);
    ASSERT_TRUE(core->checklistPresent && core->checklistHasValues && core->checklistHasStrings);
    // A reader's row i is entry i - 1.
    const ChecklistEntry* rows = core->checklist;
    EXPECT_STREQ(rows[0].string, "1,-1");
    EXPECT_EQ(rows[0].valueA, 1);
    EXPECT_EQ(rows[0].valueB, -1);
    const auto& res = collision::Results();
    EXPECT_EQ(rows[1].valueA, res.indices[0]);
    EXPECT_EQ(rows[1].valueC, res.indices[2]);
    EXPECT_EQ(rows[2].floatC, res.vertices[0].z);
    EXPECT_STREQ(rows[5].string, "0.250000,0.500000,11.000000");
    EXPECT_EQ(rows[5].floatA, 0.25f);
    EXPECT_STREQ(rows[6].string, "0.000000,0.000000,0.000000");
    EXPECT_STREQ(rows[8].string, rows[6].string);
}

}  // namespace
}  // namespace collision_test
