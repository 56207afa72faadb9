// Normals from faces and reduced meshes with skirts, over built meshes.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <set>
#include <utility>
#include <vector>

#include "objects/geometry/d3dx_mesh_conversion.h"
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
        EXPECT_NEAR(length, 1.0f, 1e-4f) << v;  // a pole vertex no face uses shares its place's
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

// Triangles of positions as a list mesh (XYZ, normal, one texture set) with zero normals.
void Triangles(model::MeshRecord& m, const std::vector<D3DXVECTOR3>& points,
               const std::vector<std::uint32_t>& corners) {
    EXPECT_TRUE(model::SetupMesh(&m, 0x112, int(points.size()), int(corners.size())));
    for (std::size_t v = 0; v < points.size(); ++v)
        model::WriteMeshVertex(&m, int(v), points[v].x, points[v].y, points[v].z, 0, 0, 0, model::kWhite, 0, 0);
    for (std::size_t k = 0; k < corners.size(); ++k) m.indexData[k] = corners[k];
    m.drawVertexCount = m.vertexCount;
    m.drawPrimitiveCount = int(corners.size() / 3);
}

D3DXVECTOR3 NormalOf(const model::MeshRecord& m, int v) { return {Float(m, v, 3), Float(m, v, 4), Float(m, v, 5)}; }
bool Near(const D3DXVECTOR3& a, const D3DXVECTOR3& b, float tolerance) {
    return std::fabs(a.x - b.x) < tolerance && std::fabs(a.y - b.y) < tolerance && std::fabs(a.z - b.z) < tolerance;
}

// The engine's generator and the D3DX one give the same normals, worked out by hand: faces
// weigh by their angle at the corner, vertices split at a seam smooth together within the
// crease angle, a box's edges stay sharp, and no vertex is left without a normal.
TEST(MeshNormals, AnglesWeighSeamsSmoothAndNoneIsZero) {
    using Generator = void (*)(model::MeshRecord*);
    const std::pair<const char*, Generator> generators[] = {{"engine", &model::GenerateMeshNormals},
                                                            {"D3DX", &geometry::ComputeMeshNormalsD3DX}};
    for (const auto& [name, generate] : generators) {
        SCOPED_TRACE(name);
        // Corner 0 sees two faces at right angles to each other, each with a right angle there
        // but areas of 50 and 5: by angle the normal lies halfway. Corner 2 sees the large face
        // at 45 degrees, the small one at atan(1 / 10).
        model::MeshRecord corner;
        Triangles(corner, {{0, 0, 0}, {10, 0, 0}, {0, 10, 0}, {0, 0, 1}}, {0, 1, 2, 0, 2, 3});
        generate(&corner);
        const float half = std::sqrt(0.5f);
        EXPECT_TRUE(Near(NormalOf(corner, 0), {half, 0, half}, 1e-4f)) << NormalOf(corner, 0).x;
        const double big = std::atan(1.0), small = std::atan(0.1), length = std::sqrt(big * big + small * small);
        EXPECT_TRUE(Near(NormalOf(corner, 2), {float(small / length), 0, float(big / length)}, 1e-4f))
            << NormalOf(corner, 2).x;
        // A fold of 10 degrees along x = 0 whose two faces have their own copies of the fold's
        // ends (a texture seam): both copies take the normal tilted 5 degrees.
        const float tilt = std::tan(10.0f * 3.14159265f / 180.0f) * 10.0f;
        model::MeshRecord seam;
        Triangles(seam, {{0, 0, 0}, {10, 0, 0}, {0, 10, 0}, {0, 0, 0}, {0, 10, 0}, {-10, 0, -tilt}},
                  {0, 1, 2, 3, 4, 5});
        generate(&seam);
        const float s5 = std::sin(5.0f * 3.14159265f / 180.0f), c5 = std::cos(5.0f * 3.14159265f / 180.0f);
        for (int v : {0, 3})
            EXPECT_TRUE(Near(NormalOf(seam, v), {-s5, 0, c5}, 1e-3f)) << v << " " << NormalOf(seam, v).x;
        EXPECT_TRUE(Near(NormalOf(seam, 1), {0, 0, 1}, 1e-5f));
        // The same split at a right angle is a crease: each copy keeps its own face's normal.
        model::MeshRecord crease;
        Triangles(crease, {{0, 0, 0}, {10, 0, 0}, {0, 10, 0}, {0, 0, 0}, {0, 10, 0}, {0, 0, 10}}, {0, 1, 2, 3, 4, 5});
        generate(&crease);
        EXPECT_TRUE(Near(NormalOf(crease, 0), {0, 0, 1}, 1e-5f));
        EXPECT_TRUE(Near(NormalOf(crease, 3), {1, 0, 0}, 1e-5f)) << NormalOf(crease, 3).x;
        // A vertex no face with an area touches, alone at its place: it points away from the
        // middle of the mesh rather than nowhere.
        model::MeshRecord lone;
        Triangles(lone, {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {5, 5, 5}, {6, 6, 6}}, {0, 1, 2, 3, 3, 4});
        generate(&lone);
        for (int v = 0; v < lone.vertexCount; ++v) {
            const D3DXVECTOR3 n = NormalOf(lone, v);
            EXPECT_NEAR(D3DXVec3Length(&n), 1.0f, 1e-4f) << v;
        }
    }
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
