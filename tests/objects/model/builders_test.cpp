// The primitive builders: counts, corner vertices, indices and bounds.
#include "objects/model/builders.h"
#include "tests/objects/model/model_test_support.h"

namespace model_test {
namespace {

using namespace vantor::objects::model;

// Reads floats 3 to 5 of a vertex, just after the three of its position. The mesh's format must
// therefore hold a normal there, as 0x112 and 0x152 do.
D3DXVECTOR3 Normal(const MeshRecord& m, int v) {
    return {VertexFloat(m, v, 3), VertexFloat(m, v, 4), VertexFloat(m, v, 5)};
}

// Each of the six faces owns four vertices, because corners shared between faces need different
// normals: 6 x 4 = 24 vertices, and two triangles a face give 36 indices.
TEST_F(ModelTest, BoxFacesFollowTheTable) {
    MeshRecord mesh;
    ASSERT_TRUE(BuildBoxMesh(true, &mesh, -1, -1, -1, 1, 1, 1, 0x112, kWhite));
    EXPECT_EQ(mesh.vertexCount, 24);
    EXPECT_EQ(mesh.indexCount, 36);
    EXPECT_EQ(mesh.drawVertexCount, 24);
    EXPECT_EQ(mesh.drawPrimitiveCount, 12);
    EXPECT_EQ(mesh.primitiveType, D3DPT_TRIANGLELIST);
    // The front face at z -1: top left, top right, bottom right, bottom left.
    const D3DXVECTOR3 first[] = {{-1, 1, -1}, {1, 1, -1}, {1, -1, -1}, {-1, -1, -1}};
    for (int v = 0; v < 4; ++v) {
        EXPECT_TRUE(NearVector(VertexPosition(mesh, v), first[v])) << v;
        EXPECT_TRUE(NearVector(Normal(mesh, v), {0, 0, -1})) << v;
    }
    // Two faces' worth of indices: the second face repeats the pattern 0 1 2, 2 3 0 raised by its
    // first vertex, 4.
    const std::vector<std::uint32_t> start(mesh.indexData.begin(), mesh.indexData.begin() + 12);
    EXPECT_EQ(start, (std::vector<std::uint32_t>{0, 1, 2, 2, 3, 0, 4, 5, 6, 6, 7, 4}));
    // In format 0x112, floats 6 and 7 are u and v, after the position and the normal.
    EXPECT_EQ(VertexFloat(mesh, 1, 6), 1.0f);  // u of the front's second corner
    ComputeMeshBounds(&mesh);
    EXPECT_TRUE(NearVector(mesh.bounds.minimum, {-1, -1, -1}));
    EXPECT_TRUE(NearVector(mesh.bounds.maximum, {1, 1, 1}));
    // Half the box's diagonal: the square root of 1 + 1 + 1.
    EXPECT_TRUE(Near(mesh.bounds.radius, std::sqrt(3.0f)));
    // Rewritten in place at another size; a mesh of another format is left alone.
    ASSERT_TRUE(BuildBoxMesh(false, &mesh, -2, -2, -2, 2, 2, 2, 0x112, kWhite));
    EXPECT_TRUE(NearVector(VertexPosition(mesh, 0), {-2, 2, -2}));
    EXPECT_FALSE(BuildBoxMesh(false, &mesh, -3, -3, -3, 3, 3, 3, 0x152, kWhite));
    EXPECT_TRUE(NearVector(VertexPosition(mesh, 0), {-2, 2, -2}));
}

TEST_F(ModelTest, SpheresAreOneStrip) {
    struct Case {
        int rings, segments, vertices, indices;
    };
    // Vertices are (rings + 1) x (segments + 1), since each ring repeats its first vertex to close
    // the texture; indices are rings x 2 x (segments + 1). For 2 rings of 4 segments that is 3 x 5
    // = 15 and 2 x 2 x 5 = 20.
    const Case cases[] = {{2, 4, 15, 20}, {12, 12, 169, 312}, {5, 8, 54, 90}, {1, 1, 4, 4}};
    for (const Case& c : cases) {
        MeshRecord mesh;
        ASSERT_TRUE(BuildSphereMesh(true, &mesh, 1, 2, 3, 2, c.rings, c.segments, 0x112, kWhite));
        EXPECT_EQ(mesh.vertexCount, c.vertices);
        EXPECT_EQ(mesh.indexCount, c.indices);
        EXPECT_EQ(mesh.primitiveType, D3DPT_TRIANGLESTRIP);
        EXPECT_EQ(mesh.drawVertexCount, c.vertices);
        // In a strip each index after the first two adds a triangle.
        EXPECT_EQ(mesh.drawPrimitiveCount, c.indices - 2);
        // The strip runs from the top pole to the bottom one: centre y 2, plus and minus the
        // radius 2.
        EXPECT_TRUE(NearVector(VertexPosition(mesh, 0), {1, 4, 3}));
        EXPECT_TRUE(NearVector(VertexPosition(mesh, c.vertices - 1), {1, 0, 3}));
    }
    MeshRecord mesh;
    ASSERT_TRUE(BuildSphereMesh(true, &mesh, 0, 0, 0, 1, 2, 4, 0x112, kWhite));
    // The strip zigzags between a ring and the next, which starts segments + 1 = 5 vertices later.
    EXPECT_EQ(std::vector<std::uint32_t>(mesh.indexData.begin(), mesh.indexData.begin() + 4),
              (std::vector<std::uint32_t>{0, 5, 1, 6}));
    EXPECT_EQ(VertexFloat(mesh, 0, 6), 1.0f);  // u = 1 - k / s
    ComputeMeshBounds(&mesh);
    EXPECT_TRUE(Near(mesh.bounds.radius, 1.0f));
}

TEST_F(ModelTest, SphereDivisionsBelowOneAreRefused) {
    // The last pair is not below one: adding 1 to either count would overflow an int, so it has to
    // be refused as well.
    const std::pair<int, int> cases[] = {{0, 12}, {12, 0}, {-3, 5}, {5, -1}, {0x7FFFFFFF, 0x7FFFFFFF}};
    for (auto [rings, segments] : cases) {
        MeshRecord mesh;
        // The mesh starts as a box, so its 24 vertices show that a refused sphere has not touched
        // it.
        ASSERT_TRUE(BuildBoxMesh(true, &mesh, -1, -1, -1, 1, 1, 1, 0x112, kWhite));
        errorWord = 0;
        EXPECT_FALSE(BuildSphereMesh(true, &mesh, 0, 0, 0, 1, rings, segments, 0x112, kWhite));
        EXPECT_EQ(errorWord, 7029) << rings << " " << segments;
        EXPECT_EQ(mesh.vertexCount, 24);
    }
}

TEST_F(ModelTest, PyramidsMoveTheTopCornersToTheApex) {
    MeshRecord mesh;
    ASSERT_TRUE(BuildPyramidMesh(&mesh, true, 2, 0x152, kWhite));
    // 12 bytes of position, 12 of normal, 4 of colour and 8 of texture coordinates.
    EXPECT_EQ(mesh.stride, 36);
    // The top face's four corners all meet at the apex, while vertex 3, a bottom corner, stays
    // where the box would have it.
    for (int v = 8; v < 12; ++v) EXPECT_TRUE(NearVector(VertexPosition(mesh, v), {0, 2, 0})) << v;
    EXPECT_TRUE(NearVector(VertexPosition(mesh, 0), {0, 2, 0}));
    EXPECT_TRUE(NearVector(VertexPosition(mesh, 3), {-2, -2, -2}));
    DWORD colour;
    // With 0x152 the colour follows the six floats of position and normal, at byte 24; it is
    // copied as raw bits because it is not a float.
    std::memcpy(&colour, mesh.vertexData.data() + 6 * 4, 4);
    EXPECT_EQ(colour, kWhite);
}

TEST_F(ModelTest, PlainsCylindersConesAndTriangles) {
    MeshRecord plain;
    ASSERT_TRUE(BuildPlainMesh(&plain, 2, 1));
    EXPECT_EQ(plain.vertexCount, 6);
    EXPECT_EQ(plain.drawPrimitiveCount, 2);
    // The sizes are half extents: 2 and 1 span x -2..2 and y -1..1.
    EXPECT_TRUE(NearVector(VertexPosition(plain, 0), {-2, 1, 0}));
    EXPECT_TRUE(NearVector(Normal(plain, 0), {0, 0, 1}));
    ASSERT_TRUE(BuildPlainMeshReversed(&plain, 2, 1));
    EXPECT_TRUE(NearVector(Normal(plain, 5), {0, 0, -1}));
    EXPECT_TRUE(NearVector(VertexPosition(plain, 2), {2, -1, 0}));

    MeshRecord cylinder;
    ASSERT_TRUE(BuildCylinderMesh(&cylinder, 2));
    // 31 pairs of a top and a bottom vertex. The last pair closes the circle at the first one's
    // place but with u 0 instead of 1, so the looser tolerance absorbs the rounding of a full
    // turn.
    EXPECT_EQ(cylinder.vertexCount, 62);
    EXPECT_EQ(cylinder.drawPrimitiveCount, 60);
    EXPECT_EQ(cylinder.primitiveType, D3DPT_TRIANGLESTRIP);
    EXPECT_TRUE(NearVector(VertexPosition(cylinder, 0), {0, 1, 1}));
    EXPECT_TRUE(NearVector(Normal(cylinder, 0), {0, 0, 1}));
    EXPECT_EQ(VertexFloat(cylinder, 0, 6), 1.0f);
    EXPECT_TRUE(NearVector(VertexPosition(cylinder, 61), {0, -1, 1}, 1e-3f));
    EXPECT_TRUE(Near(VertexFloat(cylinder, 61, 6), 0.0f, 1e-5f));

    MeshRecord cone;
    ASSERT_TRUE(BuildConeMesh(&cone, 2));
    EXPECT_EQ(cone.vertexCount, 23);
    EXPECT_EQ(cone.indexCount, 33);
    EXPECT_EQ(cone.drawPrimitiveCount, 11);
    EXPECT_TRUE(NearVector(VertexPosition(cone, 0), {0, 1, 0}));
    EXPECT_TRUE(NearVector(VertexPosition(cone, 22), {0, -1, 1}, 1e-3f));
    EXPECT_EQ(std::vector<std::uint32_t>(cone.indexData.begin(), cone.indexData.begin() + 3),
              (std::vector<std::uint32_t>{0, 1, 3}));
    // Stepping the first triangle, 0 1 3, by two would end at 20 21 23, one past the last vertex,
    // so the final triangle takes 22. The loop below checks that bound for every index.
    EXPECT_EQ(std::vector<std::uint32_t>(cone.indexData.end() - 3, cone.indexData.end()),
              (std::vector<std::uint32_t>{20, 21, 22}));
    for (std::uint32_t i : cone.indexData) EXPECT_LT(i, 23u);

    MeshRecord triangle;
    ASSERT_TRUE(BuildTriangleMesh(&triangle, {0, 0, 0}, {1, 0, 0}, {1, 1, 0}));
    EXPECT_EQ(triangle.drawPrimitiveCount, 1);
    EXPECT_TRUE(NearVector(VertexPosition(triangle, 2), {1, 1, 0}));
    EXPECT_EQ(VertexFloat(triangle, 2, 7), 1.0f);
}

TEST_F(ModelTest, BoxFacesWriteAtTheCursors) {
    MeshRecord mesh;
    // Room for exactly two faces, but the cursors start inside it at 2 and 3, so only one fits.
    ASSERT_TRUE(SetupMesh(&mesh, 0x152, 8, 12));
    int vertex = 2, index = 3;
    BoxFaceFlags top;
    top.plusY = true;
    ASSERT_TRUE(WriteBoxFaces(&mesh, vertex, index, -1, -1, -1, 1, 1, 1, 0xFF112233u, top));
    // One face moves the cursors by 4 vertices and 6 indices, and its indices count from the
    // vertex cursor: 0 1 2, 2 3 0 becomes 2 3 4, 4 5 2.
    EXPECT_EQ(vertex, 6);
    EXPECT_EQ(index, 9);
    for (int v = 2; v < 6; ++v) EXPECT_TRUE(NearVector(Normal(mesh, v), {0, 1, 0}));
    EXPECT_EQ(std::vector<std::uint32_t>(mesh.indexData.begin() + 3, mesh.indexData.begin() + 9),
              (std::vector<std::uint32_t>{2, 3, 4, 4, 5, 2}));
    BoxFaceFlags two;
    two.minusX = two.plusX = true;
    // Two faces from vertex 6 would need 14 vertices of the 8, so the call fails and the vertex
    // cursor does not move.
    EXPECT_FALSE(WriteBoxFaces(&mesh, vertex, index, -1, -1, -1, 1, 1, 1, 0, two)) << "no room for two faces";
    EXPECT_EQ(vertex, 6);
}

TEST_F(ModelTest, FailedSetUpReportsAndLeavesTheMesh) {
    EXPECT_FALSE(BuildBoxMesh(true, nullptr, 0, 0, 0, 1, 1, 1, 0x112, kWhite));
    MeshRecord mesh;
    EXPECT_FALSE(BuildBoxMesh(true, &mesh, 0, 0, 0, 1, 1, 1, 0x004, kWhite));
    EXPECT_EQ(errorWord, 7002);
    EXPECT_EQ(mesh.vertexCount, 0);
}

}  // namespace
}  // namespace model_test
