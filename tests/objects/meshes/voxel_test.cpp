// Voxel shells and coverage: the shell of a box and of a step carved from the back, the
// coverage answers by a table of meshes, and the X-file and voxel commands on numbered meshes.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "objects/geometry/voxel.h"
#include "objects/model/mesh_data.h"
#include "objects/object/object_commands.h"
#include "tests/objects/meshes/mesh_test_support.h"
#include "tests/objects/object/object_test_support.h"

namespace mesh_test {
namespace {

namespace geometry = vantor::objects::geometry;
using object_test::ObjectTest;

std::unique_ptr<model::MeshRecord> Box(float x1, float y1, float z1, float x2, float y2, float z2) {
    auto box = std::make_unique<model::MeshRecord>();
    if (!model::BuildBoxMesh(true, box.get(), x1, y1, z1, x2, y2, z2, 0x112, model::kWhite)) return nullptr;
    return box;
}

// Both boxes' triangles in one mesh.
std::unique_ptr<model::MeshRecord> Joined(const model::MeshRecord& a, const model::MeshRecord& b) {
    auto out = std::make_unique<model::MeshRecord>();
    if (!model::SetupMesh(out.get(), a.fvf, a.vertexCount + b.vertexCount, a.indexCount + b.indexCount)) return nullptr;
    std::copy(a.vertexData.begin(), a.vertexData.end(), out->vertexData.begin());
    std::copy(b.vertexData.begin(), b.vertexData.end(), out->vertexData.begin() + long(a.vertexData.size()));
    for (int i = 0; i < a.indexCount; ++i) out->indexData[std::size_t(i)] = a.indexData[std::size_t(i)];
    for (int i = 0; i < b.indexCount; ++i)
        out->indexData[std::size_t(a.indexCount + i)] = b.indexData[std::size_t(i)] + std::uint32_t(a.vertexCount);
    out->primitiveType = D3DPT_TRIANGLELIST;
    out->drawVertexCount = out->vertexCount;
    out->drawPrimitiveCount = out->indexCount / 3;
    return out;
}

TEST(VoxelShell, ABoxStaysOneBoxWithEverySideShown) {
    auto box = Box(0, 0, 0, 6, 6, 6);
    ASSERT_TRUE(box);
    ASSERT_TRUE(geometry::BuildVoxelShellMesh(box.get(), 3, 3, 3));
    EXPECT_EQ(box->vertexCount, 24);
    EXPECT_EQ(box->indexCount, 36);
    EXPECT_EQ(box->drawPrimitiveCount, 12);
    EXPECT_EQ(box->fvf, 0x112u);
    model::ComputeMeshBounds(box.get());
    EXPECT_EQ(box->bounds.minimum, D3DXVECTOR3(0, 0, 0));
    EXPECT_EQ(box->bounds.maximum, D3DXVECTOR3(6, 6, 6));
}

TEST(VoxelShell, AStepIsCarvedFromTheBackIntoTwoBoxes) {
    // A full-height slab at the front (z 0..2) and a low block behind it (y 0..2, z 2..6):
    // in 3 x 3 x 3 cells of 2, the rows above the block are carved behind the slab.
    auto front = Box(0, 0, 0, 6, 6, 2), back = Box(0, 0, 2, 6, 2, 6);
    ASSERT_TRUE(front && back);
    auto step = Joined(*front, *back);
    ASSERT_TRUE(step);
    ASSERT_TRUE(geometry::BuildVoxelShellMesh(step.get(), 3, 3, 3));
    // The slab shows all six sides; the block five (its front rests against the slab).
    EXPECT_EQ(step->vertexCount, 11 * 4);
    EXPECT_EQ(step->indexCount, 11 * 6);
    model::ComputeMeshBounds(step.get());
    EXPECT_EQ(step->bounds.maximum, D3DXVECTOR3(6, 6, 6));
}

TEST(VoxelShell, CountsAboveFiftyChangeNothingAndSmallCountsAreRaised) {
    auto box = Box(0, 0, 0, 6, 6, 6);
    ASSERT_TRUE(box);
    const auto vertices = box->vertexData;
    EXPECT_FALSE(geometry::BuildVoxelShellMesh(box.get(), 51, 3, 3));
    EXPECT_FALSE(geometry::BuildVoxelShellMesh(box.get(), 3, 3, 51));
    EXPECT_EQ(box->vertexData, vertices);
    EXPECT_TRUE(geometry::BuildVoxelShellMesh(box.get(), 0, 0, 0));
    EXPECT_EQ(box->vertexCount, 24);
}

TEST(MeshCoverage, AnswersByHowManyRaysHit) {
    struct Case {
        const char* name;
        D3DXVECTOR3 a, b, c;  // one triangle, in a mesh whose bounds are the box below
        int divisions;
        int expected;
    };
    // The box 0..10 x 0..10 x -1..1: rays run along z (the thinnest) from z -5.
    const Case cases[] = {
        {"covering", {-100, -100, 0}, {300, -100, 0}, {-100, 300, 0}, 10, 2},
        {"half", {0, 0, 0}, {10, 0, 0}, {0, 10, 0}, 10, 1},
        {"beyond the reach", {-100, -100, 20}, {300, -100, 20}, {-100, 300, 20}, 10, 0},
        {"too many divisions", {-100, -100, 0}, {300, -100, 0}, {-100, 300, 0}, 51, 0},
        {"few divisions count as three", {-100, -100, 0}, {300, -100, 0}, {-100, 300, 0}, 1, 2},
    };
    for (const Case& c : cases) {
        model::MeshRecord m;
        ASSERT_TRUE(model::SetupMesh(&m, 0x002, 3, 0));
        std::memcpy(m.vertexData.data(), &c.a, 12);
        std::memcpy(m.vertexData.data() + 12, &c.b, 12);
        std::memcpy(m.vertexData.data() + 24, &c.c, 12);
        m.bounds.minimum = {0, 0, -1};
        m.bounds.maximum = {10, 10, 1};
        EXPECT_EQ(geometry::TestMeshCoverage(&m, c.divisions, c.divisions, c.divisions), c.expected) << c.name;
    }
}

TEST_F(ObjectTest, ObjectEnclosesBoxWhenTheBoxIsWithinACoveredMesh) {
    MakeObjectCube(1, 10);
    EXPECT_EQ(ObjectEnclosesBox(1, -2, -2, -2, 2, 2, 2), 1);
    EXPECT_EQ(ObjectEnclosesBox(1, -6, -2, -2, 2, 2, 2), 0);  // out of the bounds
    EXPECT_EQ(ObjectEnclosesBox(1, -2, -2, -2, 2, 2, 6), 0);
    EXPECT_EQ(ObjectEnclosesBox(2, -2, -2, -2, 2, 2, 2), 0);
    EXPECT_NE(Error(), 0);
}

TEST_F(ObjectTest, MeshesGoToXFilesAndComeBack) {
    ASSERT_TRUE(object_test::MakeCube(1, 2));
    MakeMeshFromObject(1, 1);
    const std::string path = ::testing::TempDir() + "voxel_test_cube.x";
    SaveMesh(path.c_str(), 1);
    LoadMesh(path.c_str(), 2);
    EXPECT_EQ(Error(), 0);
    ASSERT_EQ(MeshExist(2), 1);
    LockVertexDataForMesh(2);
    EXPECT_EQ(GetVertexDataVertexCount(), 24);
    EXPECT_EQ(GetVertexDataIndexCount(), 36);
    EXPECT_FLOAT_EQ(std::abs(GetVertexDataPositionX(0)), 1.0f);
    // Loading over the locked mesh lets go of the lock.
    LoadMesh(path.c_str(), 2);
    EXPECT_EQ(GetVertexDataVertexCount(), 0);
    std::filesystem::remove(path);
}

TEST_F(ObjectTest, AMeshFileThatCannotBeLoadedStores7003AndLeavesTheNumberFree) {
    LoadMesh("no such mesh.x", 3);
    EXPECT_EQ(Error(), 7003);
    EXPECT_EQ(MeshExist(3), 0);
    Error() = 0;
    SaveMesh("anything.x", 4);  // no mesh 4
    EXPECT_NE(Error(), 0);
    EXPECT_FALSE(std::filesystem::exists("anything.x"));
}

TEST_F(ObjectTest, RealXMeshesLoadWithTheCountsAssimpReads) {
    // `assimp info`: 24 vertices and 12 faces in each.
    for (const char* name : {"test_cube_text.x", "test_cube_binary.x"}) {
        const std::filesystem::path file = std::filesystem::path("/usr/share/assimp/models/X") / name;
        if (!std::filesystem::exists(file)) GTEST_SKIP() << "assimp-testmodels not installed";
        LoadMesh(file.c_str(), 5);
        ASSERT_EQ(MeshExist(5), 1) << name;
        LockVertexDataForMesh(5);
        EXPECT_EQ(GetVertexDataVertexCount(), 24) << name;
        EXPECT_EQ(GetVertexDataIndexCount(), 36) << name;
    }
    EXPECT_EQ(Error(), 0);
}

TEST_F(ObjectTest, MakeVoxelMeshReplacesTheNumberedMeshByItsShell) {
    ASSERT_TRUE(object_test::MakeCube(1, 6));
    MakeMeshFromObject(1, 1);
    MakeVoxelMesh(1, 3, 3, 3, 0, 0);
    LockVertexDataForMesh(1);
    EXPECT_EQ(GetVertexDataVertexCount(), 24);
    EXPECT_EQ(GetVertexDataIndexCount(), 36);
    MakeVoxelMesh(9, 3, 3, 3, 0, 0);
    EXPECT_NE(Error(), 0);
}

}  // namespace
}  // namespace mesh_test
