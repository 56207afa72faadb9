// The CSG commands between objects and on the locked vertex data: each mesh in its own world,
// a hidden object taking no part, the number checks.
#include "objects/model/mesh_data.h"
#include "objects/object/object_commands.h"
#include "tests/objects/object/object_test_support.h"

namespace object_test {
namespace {

using vantor::objects::object::CsgOperation;
using vantor::objects::object::PerformObjectCsg;

// Adds up the signed volumes of the tetrahedra between the origin and each triangle, p0 · (p1 x
// p2) / 6. For a closed mesh the parts outside cancel out and the enclosed volume is left,
// wherever the mesh lies; its sign follows the winding. Positions are the mesh's own, without the
// object's transform, and an empty mesh gives 0.
double Volume(const model::MeshRecord& m) {
    double v = 0;
    for (int t = 0; t + 2 < m.indexCount; t += 3) {
        D3DXVECTOR3 p[3];
        for (int c = 0; c < 3; ++c) p[c] = model::VertexPosition(m, int(m.indexData[std::size_t(t + c)]));
        D3DXVECTOR3 cross;
        D3DXVec3Cross(&cross, &p[1], &p[2]);
        v += double(D3DXVec3Dot(&p[0], &cross)) / 6.0;
    }
    return v;
}

TEST_F(ObjectTest, CsgCommandsCombineObjectsWhereTheyStand) {
    MakeObjectCube(1, 2);
    MakeObjectCube(2, 2);
    PositionObject(1, 5, 0, 0);
    PositionObject(2, 6, 0, 0);
    const double cube = Volume(*Record(1)->root->mesh);
    ASSERT_NEAR(std::fabs(cube), 8.0, 1e-4);
    // Taken from a plain cube, so the later checks expect positive volumes and also fail if a
    // result comes out with its winding reversed.
    const double sign = cube > 0 ? 1.0 : -1.0;
    // Cleared first, so the 1 found below must come from the union.
    Record(1)->needsRebatch = 0;
    PerformCsgUnion(1, 2);
    // The cubes span x 4 to 6 and 5 to 7 and share 1 x 2 x 2 = 4, so the union holds 8 + 8 - 4 =
    // 12.
    EXPECT_NEAR(sign * Volume(*Record(1)->root->mesh), 12.0, 1e-3) << "in object 1's own space";
    EXPECT_EQ(Record(1)->needsRebatch, 1);
    EXPECT_TRUE(Record(1)->root->mesh->vertexBackup.empty());
    MakeObjectCube(3, 2);
    PositionObject(3, 5, 0, 0);
    PerformCsgDifference(3, 2);
    // Object 3 stands where object 1 stood and loses the shared 4 of its 8. This also needs object
    // 2 to be unchanged by the union before.
    EXPECT_NEAR(sign * Volume(*Record(3)->root->mesh), 4.0, 1e-3);
    MakeObjectCube(4, 2);
    HideObject(2);
    const std::vector<std::uint8_t> before = Record(4)->root->mesh->vertexData;
    PerformCsgDifference(4, 2);
    EXPECT_EQ(Record(4)->root->mesh->vertexData, before) << "a hidden object takes no part";
}

// An object of one box whose six sides are n x n grids of quads (format 0x112).
bool MakeGridBox(int object, const D3DXVECTOR3& lo, const D3DXVECTOR3& hi, int n) {
    // NewObject gives null when it cannot make the object, and the caller's ASSERT_TRUE then ends
    // the test.
    model::ObjectRecord* r = model::NewObject(object, "grid");
    if (!r) return false;
    model::MeshRecord* m = r->root->mesh;
    const int triangles = 12 * n * n;
    // Triangles share no vertices, so there are as many vertices as indexes: three for each of the
    // 12 * n * n triangles.
    if (!model::SetupMesh(m, 0x112, 3 * triangles, 3 * triangles)) return false;
    const D3DXVECTOR3 size = hi - lo;
    // Each row is a corner of the unit cube followed by two edges from it. First edge x second
    // edge points out of the box in all six rows, so every side has the same winding; swapping the
    // edges of one row would turn that side inside out.
    const float sides[6][9] = {{0, 0, 0, 0, 0, 1, 0, 1, 0}, {1, 0, 0, 0, 1, 0, 0, 0, 1}, {0, 0, 0, 1, 0, 0, 0, 0, 1},
                               {0, 1, 0, 0, 0, 1, 1, 0, 0}, {0, 0, 0, 0, 1, 0, 1, 0, 0}, {0, 0, 1, 1, 0, 0, 0, 1, 0}};
    int v = 0;
    for (const auto& s : sides)
        for (int i = 0; i < n; ++i)
            for (int j = 0; j < n; ++j) {
                // Neighbouring quads compute a shared corner from the same whole numbers and get
                // exactly the same position, which leaves no cracks in the closed surface.
                auto at = [&](int a, int b) {
                    const float fa = float(a) / float(n), fb = float(b) / float(n);
                    return D3DXVECTOR3(lo.x + (s[0] + s[3] * fa + s[6] * fb) * size.x,
                                       lo.y + (s[1] + s[4] * fa + s[7] * fb) * size.y,
                                       lo.z + (s[2] + s[5] * fa + s[8] * fb) * size.z);
                };
                for (const D3DXVECTOR3& p :
                     {at(i, j), at(i + 1, j), at(i + 1, j + 1), at(i, j), at(i + 1, j + 1), at(i, j + 1)}) {
                    model::WriteMeshVertex(m, v, p.x, p.y, p.z, 0, 1, 0, 0xFFFFFFFFu, 0, 0);
                    m->indexData[std::size_t(v)] = std::uint32_t(v);
                    ++v;
                }
            }
    m->drawVertexCount = 3 * triangles;
    m->drawPrimitiveCount = triangles;
    // Needs the finished vertices, so it comes after the loop and before the object is finished.
    model::ComputeMeshBounds(m);
    return vantor::objects::object::FinishNewObject(object, 1);
}

TEST_F(ObjectTest, ACsgResultNoMeshCanHoldChangesNothingAndStoresTheError) {
    // 13,872 triangles each, barely overlapping: their union passes 21,845 triangles.
    ASSERT_TRUE(MakeGridBox(1, {0, 0, 0}, {10, 10, 10}, 34));
    // Shifted by 1 in y and z as well, so that no side lies in the same plane as a side of the
    // first box. The overlap, 1 x 9 x 9, hides only a small part of the 27,744 triangles.
    ASSERT_TRUE(MakeGridBox(2, {9, 1, 1}, {19, 11, 11}, 34));
    const int indexes = Record(1)->root->mesh->indexCount;
    Error() = 0;
    PerformCsgUnion(1, 2);
    EXPECT_EQ(Error(), 7002);
    EXPECT_EQ(Record(1)->root->mesh->indexCount, indexes);
    // One that fits stores none.
    MakeObjectCube(3, 2);
    MakeObjectCube(4, 2);
    PositionObject(4, 1, 0, 0);
    Error() = 0;
    PerformCsgUnion(3, 4);
    EXPECT_EQ(Error(), 0);
}

TEST_F(ObjectTest, CsgCommandsCheckBothNumbers) {
    MakeObjectCube(1, 2);
    MakeObjectCube(2, 2);
    ASSERT_TRUE(model::NewInstance(3, Record(2)));
    struct Case {
        int a, b, error;
    };
    // The last two cases put an instance on either side: the call is refused, but no error is
    // stored.
    for (Case c : {Case{0, 2, 7006}, Case{1, 22000001, 7006}, Case{9, 2, 7008}, Case{1, 9, 7008}, Case{3, 2, 0},
                   Case{1, 3, 0}}) {
        Error() = 0;
        // Reset for each case, so a mark found afterwards belongs to this call.
        Record(1)->needsRebatch = 0;
        EXPECT_FALSE(PerformObjectCsg(c.a, c.b, CsgOperation::kUnion)) << c.a << " " << c.b;
        EXPECT_EQ(Error(), c.error) << c.a << " " << c.b;
        EXPECT_EQ(Record(1)->needsRebatch, 0) << c.a << " " << c.b;
    }
}

// Both cubes are centred on one spot, with half edges of 2 and 0.5, so the second lies wholly
// inside the first. The number given to each command is the mesh to combine with the locked one.
TEST_F(ObjectTest, VertexDataCsgCombinesTheLockedMesh) {
    MakeObjectCube(1, 4);
    MakeObjectCube(2, 1);
    MakeMeshFromObject(1, 1);
    MakeMeshFromObject(2, 2);
    PerformCsgUnionOnVertexData(2);  // nothing locked: nothing done
    LockVertexDataForMesh(1);
    PerformCsgUnionOnVertexData(2);
    // The small cube lies inside: only the large one's surface is left.
    EXPECT_EQ(GetVertexDataIndexCount(), 36);
    // Works on the result of the union still under the lock. The small cube's sides become the
    // walls of the hollow and add to the 36 indexes of the outer surface.
    PerformCsgDifferenceOnVertexData(2);
    EXPECT_GT(GetVertexDataIndexCount(), 36) << "a hollow inside";
    Error() = 0;
    PerformCsgClipOnVertexData(7);
    // Mesh 7 was never made. The test asks only for some error, not for a particular code.
    EXPECT_NE(Error(), 0);
    UnlockVertexData();
}

}  // namespace
}  // namespace object_test
