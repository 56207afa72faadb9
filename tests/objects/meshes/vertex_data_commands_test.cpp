// The vertex-data commands by tables: locks, reads and writes of every element, indices, the
// stage that adds texture sets, joining and cutting meshes, and the mends around them.
#include <gtest/gtest.h>

#include <memory>

#include "objects/model/mesh_data.h"
#include "objects/object/object_commands.h"
#include "objects/object/object_mesh_edits.h"
#include "tests/objects/meshes/mesh_test_support.h"
#include "tests/objects/object/object_test_support.h"

namespace mesh_test {
namespace {

using object_test::ObjectTest;
using object_test::Record;

model::MeshRecord* StoreBox(int number, DWORD fvf = 0x112) {
    auto box = std::make_unique<model::MeshRecord>();
    if (!model::BuildBoxMesh(true, box.get(), -1, -1, -1, 1, 1, 1, fvf, model::kWhite)) return nullptr;
    return model::StoreMesh(number, std::move(box));
}

using VertexDataTest = ObjectTest;

TEST_F(VertexDataTest, WritesAndReadsFollowTheFormat) {
    struct Case {
        DWORD fvf;
        bool normal, diffuse, uv;
    };
    const Case cases[] = {{0x112, true, false, true},
                          {0x152, true, true, true},
                          {0x002, false, false, false},
                          {0x042, false, true, false}};
    int number = 1;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fvf);
        ASSERT_TRUE(StoreBox(number, c.fvf));
        LockVertexDataForMesh(number);
        EXPECT_EQ(GetVertexDataVertexCount(), 24);
        EXPECT_EQ(GetVertexDataIndexCount(), 36);
        SetVertexDataPosition(5, 1.5f, 2.5f, 3.5f);
        SetVertexDataNormals(5, 0.5f, 0.25f, 0.125f);
        SetVertexDataDiffuse(5, 0x80112233u);
        SetVertexDataUV(5, 0.75f, 0.5f);
        EXPECT_EQ(GetVertexDataPositionX(5), 1.5f);
        EXPECT_EQ(GetVertexDataPositionY(5), 2.5f);
        EXPECT_EQ(GetVertexDataPositionZ(5), 3.5f);
        EXPECT_EQ(GetVertexDataNormalsX(5), c.normal ? 0.5f : 0.0f);
        EXPECT_EQ(GetVertexDataNormalsZ(5), c.normal ? 0.125f : 0.0f);
        EXPECT_EQ(GetVertexDataDiffuse(5), c.diffuse ? 0x80112233u : 0u);
        EXPECT_EQ(GetVertexDataU(5), c.uv ? 0.75f : 0.0f);
        EXPECT_EQ(GetVertexDataV(5), c.uv ? 0.5f : 0.0f);
        // Out of range: nothing written, 0 read.
        SetVertexDataPosition(-1, 9, 9, 9);
        SetVertexDataPosition(24, 9, 9, 9);
        EXPECT_EQ(GetVertexDataPositionX(24), 0.0f);
        EXPECT_EQ(GetVertexDataPositionX(-1), 0.0f);
        UnlockVertexData();
        EXPECT_EQ(GetVertexDataVertexCount(), 0);
        EXPECT_EQ(GetVertexDataPositionX(5), 0.0f);
        ++number;
    }
    EXPECT_EQ(Error(), 0);
}

TEST_F(VertexDataTest, AStagePastTheFormatsSetsAddsThemAndRebuildsTheBackup) {
    model::MeshRecord* m = StoreBox(3);
    ASSERT_TRUE(m);
    model::BackupMeshVertices(m);
    LockVertexDataForMesh(3);
    const float u0 = GetVertexDataU(0), v0 = GetVertexDataV(0);
    SetVertexDataUV(0, 1, 0.25f, 0.5f);
    EXPECT_EQ(m->fvf, DWORD(0x212));
    EXPECT_EQ(GetVertexDataU(0, 1), 0.25f);
    EXPECT_EQ(GetVertexDataV(0, 1), 0.5f);
    EXPECT_EQ(GetVertexDataU(0, 0), u0);  // the first set kept
    EXPECT_EQ(GetVertexDataV(0, 0), v0);
    // The backup is the new format's, not the old one's.
    EXPECT_EQ(m->vertexBackup.size(), m->vertexData.size());
    SetVertexDataUV(0, 8, 1, 1);  // no ninth stage
    EXPECT_EQ(m->fvf, DWORD(0x212));
    // With three sets, set 1 is written in place.
    ASSERT_TRUE(StoreBox(4, 0x312));
    LockVertexDataForMesh(4);
    SetVertexDataUV(2, 1, 0.5f, 0.5f);
    EXPECT_EQ(model::Tables().meshes.Find(4)->fvf, DWORD(0x312));
    EXPECT_EQ(GetVertexDataU(2, 1), 0.5f);
}

TEST_F(VertexDataTest, IndicesAreReadAndWrittenInsideTheVertices) {
    ASSERT_TRUE(StoreBox(1));
    LockVertexDataForMesh(1);
    struct Case {
        int index, value;
        unsigned expected;
        int error;  // a value refused stores that the mesh's indices cannot take it
    };
    const Case cases[] = {
        {0, 23, 23, 0},                                   // inside
        {1, 24, 1, model::kErrorMeshSetupFailed},         // past the vertices: refused, the old value stays
        {2, -1, 2, model::kErrorMeshSetupFailed},         // negative: refused
        {3, 65536 + 5, 0, model::kErrorMeshSetupFailed},  // past 16 bits: refused, not wrapped to 5
        {36, 5, 0, 0},                                    // past the indices: nothing, read as 0
        {-1, 5, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.index);
        Error() = 0;
        const unsigned before = GetIndexData(c.index);
        SetIndexData(c.index, c.value);
        EXPECT_EQ(GetIndexData(c.index), c.error ? before : c.expected);
        EXPECT_EQ(Error(), c.error);
    }
}

TEST_F(VertexDataTest, UnlockingTellsTheRendererByTheLockMode) {
    ASSERT_TRUE(object_test::MakeCube(1, 2));
    model::MeshRecord* mesh = Record(1)->root->mesh;
    model::BackupMeshVertices(mesh);
    // Mode 0: the object is re-batched and its backup stays as it was.
    LockVertexDataForLimb(1, 0, 0);
    SetVertexDataPosition(0, 7, 7, 7);
    UnlockVertexData();
    EXPECT_NE(mesh->vertexBackup, mesh->vertexData);
    // Mode 1: uploaded again.
    mesh->verticesChanged = 0;
    LockVertexDataForLimb(1, 0);
    UnlockVertexData();
    EXPECT_EQ(mesh->verticesChanged, 1);
    // Mode 2: the backup made again from the vertices.
    LockVertexDataForLimb(1, 0, 2);
    UnlockVertexData();
    EXPECT_EQ(mesh->vertexBackup, mesh->vertexData);
}

TEST_F(VertexDataTest, JoiningMeshesRaisesTheSecondsIndices) {
    ASSERT_TRUE(StoreBox(1));
    ASSERT_TRUE(StoreBox(2));
    LockVertexDataForMesh(1);
    AddMeshToVertexData(2);
    const model::MeshRecord& a = *model::Tables().meshes.Find(1);
    EXPECT_EQ(a.vertexCount, 48);
    EXPECT_EQ(a.indexCount, 72);
    EXPECT_EQ(a.drawPrimitiveCount, 24);
    for (int i = 0; i < 36; ++i) EXPECT_EQ(a.indexData[std::size_t(36 + i)], a.indexData[std::size_t(i)] + 24);
    // A mesh without indices joins as if it listed its vertices in order.
    auto plain = std::make_unique<model::MeshRecord>();
    ASSERT_TRUE(model::BuildPlainMesh(plain.get(), 1, 1));
    ASSERT_TRUE(model::StoreMesh(3, std::move(plain)));
    LockVertexDataForMesh(3);
    AddMeshToVertexData(2);
    const model::MeshRecord& p = *model::Tables().meshes.Find(3);
    EXPECT_EQ(p.vertexCount, 30);
    ASSERT_EQ(p.indexCount, 42);
    for (int i = 0; i < 6; ++i) EXPECT_EQ(p.indexData[std::size_t(i)], std::uint32_t(i));
    EXPECT_EQ(p.indexData[6], model::Tables().meshes.Find(2)->indexData[0] + 6);
}

TEST_F(VertexDataTest, AJoinPastSixteenBitsLeavesTheLockedMeshAsItWas) {
    std::unique_ptr<model::MeshRecord> big = Grid(200);  // 40,000 vertices
    ASSERT_TRUE(big);
    big->indexCount = 0, big->indexData.clear();  // its vertices only
    ASSERT_TRUE(model::StoreMesh(1, std::move(big)));
    std::unique_ptr<model::MeshRecord> other = Grid(200);
    other->indexCount = 0, other->indexData.clear();
    ASSERT_TRUE(model::StoreMesh(2, std::move(other)));
    LockVertexDataForMesh(1);
    const std::vector<std::uint8_t> before = model::Tables().meshes.Find(1)->vertexData;
    AddMeshToVertexData(2);
    const model::MeshRecord& a = *model::Tables().meshes.Find(1);
    EXPECT_EQ(a.vertexCount, 40000);
    EXPECT_EQ(a.indexCount, 0);
    EXPECT_EQ(a.vertexData, before);
    EXPECT_EQ(Error(), model::kErrorMeshSetupFailed);
}

TEST_F(VertexDataTest, ReducingAMeshPastSixteenBitsStoresItsError) {
    std::unique_ptr<model::MeshRecord> big = Grid(300);  // 90,000 vertices
    ASSERT_TRUE(big);
    ASSERT_TRUE(model::StoreMesh(1, std::move(big)));
    ReduceMesh(1, 1000, 2);
    EXPECT_EQ(MeshExist(2), 0);
    EXPECT_EQ(model::Tables().meshes.Find(1)->vertexCount, 90000);
    EXPECT_EQ(Error(), model::kErrorSphereSetupFailed);  // 7029: too large for 16-bit vertex numbers
}

TEST_F(VertexDataTest, CuttingRangesLowersTheLaterIndices) {
    auto mesh = std::make_unique<model::MeshRecord>();
    ASSERT_TRUE(model::SetupMesh(mesh.get(), 0x002, 12, 18));
    for (int i = 0; i < 18; ++i) mesh->indexData[std::size_t(i)] = std::uint32_t((i + 6) % 12);
    ASSERT_TRUE(model::StoreMesh(1, std::move(mesh)));
    LockVertexDataForMesh(1);
    DeleteMeshFromVertexData(4, 13, 6, 12);  // past the vertices: nothing
    EXPECT_EQ(GetVertexDataVertexCount(), 12);
    DeleteMeshFromVertexData(4, 8, 6, 12);
    EXPECT_EQ(GetVertexDataVertexCount(), 8);
    ASSERT_EQ(GetVertexDataIndexCount(), 12);
    // Kept: indices 0..5 and 12..17, both 6 7 8 9 10 11; values from 8 drop by 4, values inside
    // the cut (6, 7) stay for the caller's own triangles.
    const unsigned expected[6] = {6, 7, 4, 5, 6, 7};
    for (int i = 0; i < 12; ++i) EXPECT_EQ(GetIndexData(i), expected[i % 6]);
    DeleteMeshFromVertexData(3, 2, 0, 1);  // reversed
    EXPECT_EQ(GetVertexDataVertexCount(), 8);
}

TEST_F(VertexDataTest, DeletingTheLockedMeshOrObjectLetsGoOfTheLock) {
    ASSERT_TRUE(StoreBox(1));
    LockVertexDataForMesh(1);
    DeleteMesh(1);
    EXPECT_EQ(MeshExist(1), 0);
    EXPECT_EQ(GetVertexDataVertexCount(), 0);
    SetVertexDataPosition(0, 1, 1, 1);  // no lock, nothing written
    ASSERT_TRUE(object_test::MakeCube(2, 2));
    LockVertexDataForLimb(2, 0);
    DeleteObject(2);
    EXPECT_EQ(GetVertexDataVertexCount(), 0);
    UnlockVertexData();
}

TEST_F(VertexDataTest, MeshesByNumber) {
    EXPECT_EQ(MeshExist(0), 0);
    EXPECT_EQ(MeshExist(-5), 0);
    ASSERT_TRUE(object_test::MakeCube(1, 2));
    MakeMeshFromObject(4, 1);
    EXPECT_EQ(MeshExist(4), 1);
    EXPECT_EQ(model::Tables().meshes.Find(4)->vertexCount, 24);
    ReduceMesh(4, 8, 5);
    EXPECT_EQ(MeshExist(5), 1);
    EXPECT_EQ(MeshExist(4), 1);      // the source stays
    PerformCsgUnionOnVertexData(4);  // nothing locked: nothing to combine, and no error
    EXPECT_EQ(Error(), 0);
}

}  // namespace
}  // namespace mesh_test
