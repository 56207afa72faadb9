// Normals from faces and reduced meshes with skirts, over built meshes.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <set>

#include "objects/geometry/reduced_mesh.h"
#include "objects/model/mesh_services.h"
#include "tests/objects/meshes/mesh_test_support.h"

namespace mesh_test {
namespace {

namespace geometry = vantor::objects::geometry;

TEST(MeshNormals, NormalsComeFromTheFacesAroundEachVertex) {
    // The box's corners are separate per face: each takes its face's normal exactly.
    model::MeshRecord box;
    ASSERT_TRUE(model::BuildBoxMesh(true, &box, -1, -1, -1, 1, 1, 1, 0x112, model::kWhite));
    for (int v = 0; v < box.vertexCount; ++v)
        model::WriteMeshVertex(&box, v, model::VertexPosition(box, v).x, model::VertexPosition(box, v).y,
                               model::VertexPosition(box, v).z, 0, 0, 0, model::kWhite, 0, 0);
    box.verticesChanged = 0;
    model::GenerateMeshNormals(&box);
    EXPECT_EQ(box.verticesChanged, 1);
    const float expected[6][3] = {{0, 0, -1}, {0, 0, 1}, {0, 1, 0}, {0, -1, 0}, {1, 0, 0}, {-1, 0, 0}};
    for (int v = 0; v < 24; ++v)
        for (int c = 0; c < 3; ++c) EXPECT_NEAR(std::fabs(Float(box, v, 3 + c)), std::fabs(expected[v / 4][c]), 1e-5f);
    // Normals of the strip sphere point along the radius, away from or towards the centre
    // alike for every vertex (the winding decides which), and have unit length.
    model::MeshRecord sphere;
    ASSERT_TRUE(model::BuildSphereMesh(true, &sphere, 0, 0, 0, 2, 12, 12, 0x112, model::kWhite));
    model::GenerateMeshNormals(&sphere);
    int outward = 0, inward = 0;
    for (int v = 0; v < sphere.vertexCount; ++v) {
        const D3DXVECTOR3 p = model::VertexPosition(sphere, v);
        const float n[3] = {Float(sphere, v, 3), Float(sphere, v, 4), Float(sphere, v, 5)};
        const float length = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
        if (length == 0) continue;  // a pole vertex no face uses
        EXPECT_NEAR(length, 1.0f, 1e-4f);
        const float along = (p.x * n[0] + p.y * n[1] + p.z * n[2]) / 2.0f;
        if (along > 0.9f) ++outward;
        else if (along < -0.9f) ++inward;
    }
    EXPECT_TRUE(outward == 0 || inward == 0);
    EXPECT_GT(outward + inward, sphere.vertexCount * 3 / 4);
    // Without a normal in the format nothing is written.
    model::MeshRecord bare;
    ASSERT_TRUE(model::SetupMesh(&bare, 0x002, 3, 0));
    const auto before = bare.vertexData;
    model::GenerateMeshNormals(&bare);
    EXPECT_EQ(bare.vertexData, before);
    EXPECT_EQ(bare.verticesChanged, 0);
}

// A reduced mesh's indices stay inside its vertices and its counts within what was asked for.
void ExpectValid(const model::MeshRecord& m) {
    ASSERT_GT(m.vertexCount, 0);
    EXPECT_EQ(m.primitiveType, D3DPT_TRIANGLELIST);
    EXPECT_EQ(m.drawVertexCount, m.vertexCount);
    EXPECT_EQ(m.drawPrimitiveCount, m.indexCount / 3);
    for (int i = 0; i < m.indexCount; ++i) ASSERT_LT(m.indexData[std::size_t(i)], std::uint32_t(m.vertexCount));
}

TEST(ReducedMesh, AFullDetailGridGainsSkirtsOnItsFourBorders) {
    std::unique_ptr<model::MeshRecord> grid = Grid(10);
    model::MeshRecord* reduced = nullptr;
    ASSERT_TRUE(geometry::ReduceMesh(grid.get(), 100000, &reduced));
    std::unique_ptr<model::MeshRecord> held(reduced);
    ExpectValid(*reduced);
    // All 100 vertices kept, 40 skirt copies (the corners twice) at y = -1, 216 more indices.
    EXPECT_EQ(reduced->vertexCount, 140);
    EXPECT_EQ(reduced->indexCount, 81 * 6 + 216);
    for (int v = 100; v < 140; ++v) EXPECT_EQ(Float(*reduced, v, 1), -1.0f);
    for (int v = 0; v < 100; ++v) EXPECT_EQ(Float(*reduced, v, 1), 0.0f);
    // The source is kept.
    EXPECT_EQ(grid->vertexCount, 100);
}

TEST(ReducedMesh, ReductionMeetsTheTargetWithinTheSimplifiersRange) {
    for (int target : {1, 30, 60, 100}) {
        SCOPED_TRACE(target);
        std::unique_ptr<model::MeshRecord> grid = Grid(10);
        model::MeshRecord* reduced = nullptr;
        ASSERT_TRUE(geometry::ReduceMesh(grid.get(), target, &reduced));
        std::unique_ptr<model::MeshRecord> held(reduced);
        ExpectValid(*reduced);
        // The kept part (vertices on y = 0) is at most the target, at least the simplifier's floor.
        int kept = 0;
        for (int v = 0; v < reduced->vertexCount; ++v) kept += Float(*reduced, v, 1) == 0.0f;
        EXPECT_LE(kept, std::max(target, 4));
        EXPECT_GE(kept, std::min(target, 100));
        if (target >= 4) EXPECT_EQ(kept, target);
    }
    // A closed sphere reduces too, without skirts below its own bottom.
    model::MeshRecord sphere;
    ASSERT_TRUE(model::BuildSphereMesh(true, &sphere, 0, 0, 0, 3, 12, 12, 0x112, model::kWhite));
    model::MeshRecord* reduced = nullptr;
    ASSERT_TRUE(geometry::ReduceMesh(&sphere, 40, &reduced));
    std::unique_ptr<model::MeshRecord> held(reduced);
    ExpectValid(*reduced);
    EXPECT_LT(reduced->indexCount, sphere.indexCount * 3);
}

TEST(ReducedMesh, WithoutAnOutPointerNothingIsMade) {
    std::unique_ptr<model::MeshRecord> grid = Grid(4);
    EXPECT_FALSE(geometry::ReduceMesh(grid.get(), 8, nullptr));
    EXPECT_FALSE(geometry::ReduceMesh(nullptr, 8, nullptr));
}

TEST(ReducedMesh, SkirtsWhoseVertexNumbersWouldPassSixteenBitsAreRefused) {
    // A 20 x 20 grid has 80 border vertices (the corners twice); vertices no face uses are kept
    // by the simplifier. 400 + 65,000 + 80 = 65,480 vertex numbers fit; 65,580 do not.
    std::unique_ptr<model::MeshRecord> fits = Grid(20, 65000);
    model::MeshRecord* reduced = nullptr;
    ASSERT_TRUE(geometry::ReduceMesh(fits.get(), 1 << 20, &reduced));
    EXPECT_EQ(reduced->vertexCount, 65480);
    delete reduced;
    std::unique_ptr<model::MeshRecord> large = Grid(20, 65100);
    reduced = nullptr;
    EXPECT_FALSE(geometry::ReduceMesh(large.get(), 1 << 20, &reduced));
    EXPECT_EQ(reduced, nullptr);
}

}  // namespace
}  // namespace mesh_test
