// Mesh repair and simplification, by properties over built meshes (a grid, a seamed box, a
// seamed sphere) and over the X models of assimp-testmodels where they are installed.
#include <gtest/gtest.h>
#include <meshoptimizer.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <numbers>
#include <string>
#include <vector>

#include "platform/d3dxmesh/d3dx_mesh.h"
#include "platform/d3dxmesh/d3dx_mesh_algorithms.h"
#include "platform/win32/com.h"
#include "tests/support/surface_distance.h"

namespace {

using vantor::platform::ComRef;

// Exercises adjacency, point representatives, welding, cleaning, validation and progressive
// simplification through the ID3DXMesh and ID3DXPMesh interfaces. The shape builders fill vertex
// and index arrays and hand them to Build; Adjacency then derives the neighbour table that most of
// the later calls take, so it must come from the same mesh. A progressive mesh is set to a vertex
// count first and then cloned into a plain mesh, whose buffers are read back. Models on disk join
// in when their folder exists, so the set of meshes depends on the machine. Vertex is copied as
// raw bytes, so its fields must keep the order position, normal, texture coordinate that Build's
// vertex format declares.
struct Vertex {
    float x, y, z, nx, ny, nz, u, v;
};

// Three indices make a face, and the 32-bit option matches the 4-byte elements copied below;
// 16-bit indices would need narrowing first. Index values are not checked here, which the
// validation test relies on. A failed creation gives an empty reference.
ComRef<ID3DXMesh> Build(const std::vector<Vertex>& vertices, const std::vector<uint32_t>& indices) {
    ComRef<ID3DXMesh> mesh;
    if (FAILED(D3DXCreateMeshFVF(DWORD(indices.size() / 3), DWORD(vertices.size()), D3DXMESH_32BIT,
                                 D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_TEX1, nullptr, mesh.Put())))
        return {};
    void* data = nullptr;
    mesh->LockVertexBuffer(0, &data);
    std::memcpy(data, vertices.data(), vertices.size() * sizeof(Vertex));
    mesh->UnlockVertexBuffer();
    mesh->LockIndexBuffer(0, &data);
    std::memcpy(data, indices.data(), indices.size() * 4);
    mesh->UnlockIndexBuffer();
    return mesh;
}

// n x n vertices on y = 0, one unit apart.
ComRef<ID3DXMesh> Grid(int n) {
    std::vector<Vertex> v;
    std::vector<uint32_t> i;
    for (int z = 0; z < n; ++z)
        for (int x = 0; x < n; ++x) v.push_back({float(x), 0, float(z), 0, 1, 0, float(x) / n, float(z) / n});
    // Both loops stop one short of n because a cell needs a neighbour on each side: 12 x 12
    // vertices give 11 * 11 * 2 = 242 faces.
    for (int z = 0; z + 1 < n; ++z)
        for (int x = 0; x + 1 < n; ++x) {
            // With n = 12 the first cell is a = 0, b = 1, c = 12, d = 13 and gives (0, 12, 1) and
            // (1, 12, 13). The shared diagonal runs in opposite directions in the two, so both
            // wind the same way.
            const uint32_t a = uint32_t(z * n + x), b = a + 1, c = a + uint32_t(n), d = c + 1;
            i.insert(i.end(), {a, c, b, b, c, d});
        }
    return Build(v, i);
}

// 24 vertices: every corner is three vertices with their own normals.
ComRef<ID3DXMesh> Box() {
    std::vector<Vertex> v;
    std::vector<uint32_t> i;
    const float n[6][3] = {{0, 0, -1}, {0, 0, 1}, {0, 1, 0}, {0, -1, 0}, {1, 0, 0}, {-1, 0, 0}};
    for (int f = 0; f < 6; ++f) {
        // Two axes across the face, chosen so the corners run clockwise seen from outside.
        float a[3] = {0, 0, 0}, b[3] = {0, 0, 0};
        // The index of the normal's nonzero component; the two following axes, taken cyclically,
        // span the face.
        const int axis = n[f][0] != 0 ? 0 : n[f][1] != 0 ? 1 : 2;
        a[(axis + 1) % 3] = 1;
        b[(axis + 2) % 3] = 1;
        const float s = n[f][axis];
        // Taken before the four corners are pushed, so base to base + 3 name this face's own
        // vertices.
        const uint32_t base = uint32_t(v.size());
        const float corners[4][2] = {{-1, -1}, {1, -1}, {1, 1}, {-1, 1}};
        for (const auto& c : corners) {
            float p[3] = {n[f][0], n[f][1], n[f][2]};
            // Starts at the face's centre and steps one unit along both axes: for the normal (0,
            // 1, 0), corner (-1, -1) lands on (-1, 1, -1).
            for (int k = 0; k < 3; ++k) p[k] += c[0] * a[k] + c[1] * b[k];
            v.push_back({p[0], p[1], p[2], n[f][0], n[f][1], n[f][2], c[0], c[1]});
        }
        // a x b points along the positive axis whichever side the face is on, so the positive
        // faces need the reverse order for all six to wind alike.
        if (s > 0) i.insert(i.end(), {base, base + 2, base + 1, base, base + 3, base + 2});
        else i.insert(i.end(), {base, base + 1, base + 2, base, base + 2, base + 3});
    }
    return Build(v, i);
}

// A sphere of rings x segments with a texture seam and repeated poles.
ComRef<ID3DXMesh> Sphere(int rings, int segments) {
    std::vector<Vertex> v;
    std::vector<uint32_t> i;
    // Both loops include their end. The last column repeats the first at u = 1, which makes the
    // texture seam, and the first and last rows put segments + 1 vertices on a pole.
    for (int j = 0; j <= rings; ++j)
        for (int k = 0; k <= segments; ++k) {
            const float phi = float(j) * std::numbers::pi_v<float> / float(rings);
            // At k = segments the sine of the rounded 2 pi is tiny but not 0, so the seam's two
            // columns agree closely rather than bit for bit.
            const float theta = float(k) * 2 * std::numbers::pi_v<float> / float(segments);
            const float x = std::sin(theta) * std::sin(phi), y = std::cos(phi), z = std::cos(theta) * std::sin(phi);
            v.push_back({x, y, z, x, y, z, float(k) / segments, float(j) / rings});
        }
    for (int j = 0; j < rings; ++j)
        for (int k = 0; k < segments; ++k) {
            const uint32_t a = uint32_t(j * (segments + 1) + k), b = a + 1, c = a + uint32_t(segments + 1), d = c + 1;
            // In the top row a and b both stand on the pole, and in the bottom row c and d do, so
            // those triangles would have no area. Leaving them out gives 2 * segments * (rings -
            // 1) faces, 252 for Sphere(10, 14).
            if (j > 0) i.insert(i.end(), {a, b, c});
            if (j + 1 < rings) i.insert(i.end(), {b, d, c});
        }
    return Build(v, i);
}

// Widens 16-bit indices to 32, so callers can compare lists whatever format the mesh was created
// or loaded with.
std::vector<uint32_t> Indices(ID3DXMesh* mesh) {
    std::vector<uint32_t> out(mesh->GetNumFaces() * 3);
    void* data = nullptr;
    mesh->LockIndexBuffer(0, &data);
    for (std::size_t k = 0; k < out.size(); ++k) {
        if (mesh->GetOptions() & D3DXMESH_32BIT) std::memcpy(&out[k], static_cast<uint8_t*>(data) + 4 * k, 4);
        else {
            uint16_t narrow;
            std::memcpy(&narrow, static_cast<uint8_t*>(data) + 2 * k, 2);
            out[k] = narrow;
        }
    }
    mesh->UnlockIndexBuffer();
    return out;
}

// Entry f * 3 + e is the face across edge e of face f, or kNoNeighbour where the edge is open. A
// failure is recorded but does not stop the caller, which still receives the table.
std::vector<DWORD> Adjacency(ID3DXMesh* mesh, float epsilon = 0.0001f) {
    std::vector<DWORD> adjacency(mesh->GetNumFaces() * 3);
    EXPECT_EQ(mesh->GenerateAdjacency(epsilon, adjacency.data()), D3D_OK);
    return adjacency;
}

// Closed means no open edge at all; an empty table therefore counts as closed.
bool Closed(const std::vector<DWORD>& adjacency) {
    for (DWORD a : adjacency)
        if (a == kNoNeighbour) return false;
    return true;
}

// The adjacency is mutual, never points at its own face, and points only at faces.
void ExpectMutual(const std::vector<DWORD>& adjacency) {
    const DWORD faces = DWORD(adjacency.size() / 3);
    for (DWORD f = 0; f < faces; ++f)
        for (int e = 0; e < 3; ++e) {
            const DWORD g = adjacency[f * 3 + DWORD(e)];
            if (g == kNoNeighbour) continue;
            // The range check comes before the lookups below, which would otherwise read past the
            // table. It is fatal to this helper only; the calling test goes on.
            ASSERT_LT(g, faces);
            ASSERT_NE(g, f);
            // The shared edge may have another number in face g, so all three of its entries are
            // searched.
            EXPECT_TRUE(adjacency[g * 3] == f || adjacency[g * 3 + 1] == f || adjacency[g * 3 + 2] == f);
        }
}

// closed = true promises that no edge is open and turns on the stricter checks; false means
// nothing is claimed, not that the mesh is open.
struct Named {
    std::string name;
    ComRef<ID3DXMesh> mesh;
    bool closed;
};

std::vector<Named> Meshes() {
    std::vector<Named> out;
    out.push_back({"grid", Grid(12), false});
    out.push_back({"box", Box(), true});
    out.push_back({"sphere", Sphere(10, 14), true});
    const std::filesystem::path folder = "/usr/share/assimp/models/X";
    if (std::filesystem::exists(folder))
        for (const auto& entry : std::filesystem::directory_iterator(folder)) {
            // The file system may be case-sensitive, so both spellings of the extension are
            // accepted. Files that fail to load or give no mesh are passed over below without
            // failing the test.
            const std::string ending = entry.path().extension().string();
            if (ending != ".x" && ending != ".X") continue;
            ComRef<ID3DXMesh> mesh;
            if (SUCCEEDED(D3DXLoadMeshFromXA(entry.path().c_str(), D3DXMESH_MANAGED | D3DXMESH_32BIT, nullptr, nullptr,
                                             nullptr, nullptr, nullptr, mesh.Put())) &&
                mesh)
                out.push_back({entry.path().filename().string(), mesh, false});
        }
    return out;
}

TEST(D3DXMeshAlgorithms, AdjacencyIsMutualAndClosesClosedMeshes) {
    // The range-for keeps the returned vector alive for the whole loop, so m may refer into it.
    for (Named& m : Meshes()) {
        SCOPED_TRACE(m.name);
        const std::vector<DWORD> adjacency = Adjacency(m.mesh.Get());
        ExpectMutual(adjacency);
        if (m.closed) EXPECT_TRUE(Closed(adjacency));
        EXPECT_EQ(D3DXValidMesh(m.mesh.Get(), adjacency.data(), nullptr), D3D_OK);
    }
    // The seamed box shares no vertex between faces; positions alone join its corners.
    EXPECT_TRUE(Closed(Adjacency(Box().Get(), 0.0f)));
    // Corners a little apart join only within the epsilon.
    ComRef<ID3DXMesh> apart = Build({{0, 0, 0, 0, 0, 0, 0, 0},
                                     {1, 0, 0, 0, 0, 0, 0, 0},
                                     {0, 1, 0, 0, 0, 0, 0, 0},
                                     {1.01f, 0, 0, 0, 0, 0, 0, 0},
                                     {0, 1.01f, 0, 0, 0, 0, 0, 0},
                                     {1, 1, 0, 0, 0, 0, 0, 0}},
                                    {0, 1, 2, 4, 3, 5});
    // The corners are 0.01 apart, beyond an epsilon of 0.001, so all six edges stay open.
    EXPECT_EQ(Adjacency(apart.Get(), 0.001f), (std::vector<DWORD>(6, kNoNeighbour)));
    const std::vector<DWORD> joined = Adjacency(apart.Get(), 0.02f);
    // Edge 1 of face 0 runs from vertex 1 to 2, and edge 0 of face 1 from 4 to 3, the same edge
    // backwards once 0.02 joins the corners. Each names the other face.
    EXPECT_EQ(joined[1], 1u);
    EXPECT_EQ(joined[3], 0u);
}

TEST(D3DXMeshAlgorithms, PointRepresentativesNameTheFirstVertexAtAPlace) {
    for (Named& m : Meshes()) {
        SCOPED_TRACE(m.name);
        const std::vector<DWORD> adjacency = Adjacency(m.mesh.Get());
        std::vector<DWORD> reps(m.mesh->GetNumVertices());
        ASSERT_EQ(m.mesh->ConvertAdjacencyToPointReps(adjacency.data(), reps.data()), D3D_OK);
        Vertex* v = nullptr;
        const DWORD stride = m.mesh->GetNumBytesPerVertex();
        m.mesh->LockVertexBuffer(0, reinterpret_cast<void**>(&v));
        const auto* bytes = reinterpret_cast<const uint8_t*>(v);
        for (DWORD k = 0; k < reps.size(); ++k) {
            // A representative has no higher number than the vertex it stands for, and represents
            // itself, so one lookup is enough and chains cannot occur.
            ASSERT_LE(reps[k], k);
            ASSERT_EQ(reps[reps[k]], reps[k]);
            // Loaded models may have other vertex formats, so the step is the mesh's own stride
            // and just the first 12 bytes, the position, are read.
            float a[3], b[3];
            std::memcpy(a, bytes + std::size_t(k) * stride, 12);
            std::memcpy(b, bytes + std::size_t(reps[k]) * stride, 12);
            for (int c = 0; c < 3; ++c) EXPECT_NEAR(a[c], b[c], 0.001f);
        }
        m.mesh->UnlockVertexBuffer();
    }
    // The box's 24 vertices stand at its 8 corners.
    ComRef<ID3DXMesh> box = Box();
    const std::vector<DWORD> adjacency = Adjacency(box.Get());
    std::vector<DWORD> reps(24);
    box->ConvertAdjacencyToPointReps(adjacency.data(), reps.data());
    // Counts vertices by representative; the number of keys is the number of distinct places.
    std::map<DWORD, int> corners;
    for (DWORD r : reps) ++corners[r];
    EXPECT_EQ(corners.size(), 8u);
}

TEST(D3DXMeshAlgorithms, WeldingMergesOnlyEqualVertices) {
    // The sphere repeats its seam and poles: the weld with zero epsilons merges only vertices
    // equal in every element, so the seam (different u) stays and nothing else changes.
    ComRef<ID3DXMesh> sphere = Sphere(6, 8);
    const DWORD before = sphere->GetNumVertices();
    std::vector<DWORD> adjacency = Adjacency(sphere.Get()), after(adjacency.size());
    D3DXWELDEPSILONS zero = {};
    ComRef<ID3DXBuffer> remap;
    ASSERT_EQ(D3DXWeldVertices(sphere.Get(), 0, &zero, adjacency.data(), after.data(), nullptr, remap.Put()), D3D_OK);
    // Sphere(6, 8) starts with 7 rows of 9 = 63 vertices, and the count must not move.
    EXPECT_EQ(sphere->GetNumVertices(), before);
    // Wide texture epsilons merge the seam and each pole: five rings of 8 and two poles.
    D3DXWELDEPSILONS loose = {};
    // u and v run from 0 to 1, so a limit of 2 lets any two texture coordinates match and leaves
    // position and normal to decide.
    for (float& t : loose.Texcoord) t = 2.0f;
    loose.Normal = 0.001f;
    loose.Position = 0.0001f;
    ASSERT_EQ(D3DXWeldVertices(sphere.Get(), 0, &loose, adjacency.data(), after.data(), nullptr, remap.Put()), D3D_OK);
    // Each of the five inner rows drops from 9 vertices to 8, and each pole row from 9 to 1: 42 in
    // all.
    EXPECT_EQ(sphere->GetNumVertices(), DWORD(5 * 8 + 2));
    ASSERT_TRUE(remap);
    // One 4-byte entry for each vertex left after the weld: 42 * 4 = 168 bytes.
    EXPECT_EQ(remap->GetBufferSize(), sphere->GetNumVertices() * 4);
    for (uint32_t index : Indices(sphere.Get())) EXPECT_LT(index, sphere->GetNumVertices());
    EXPECT_EQ(D3DXValidMesh(sphere.Get(), Adjacency(sphere.Get()).data(), nullptr), D3D_OK);
    // The adjacency is generated anew, because the check concerns the welded mesh and not the
    // table the weld returned.
    EXPECT_TRUE(Closed(Adjacency(sphere.Get())));
}

TEST(D3DXMeshAlgorithms, CleaningSplitsABackFacingPair) {
    // Two triangles on the same three vertices, wound opposite ways, like the two sides of a
    // sheet.
    ComRef<ID3DXMesh> pair = Build({{0, 0, 0, 0, 0, 0, 0, 0}, {1, 0, 0, 0, 0, 0, 0, 0}, {0, 1, 0, 0, 0, 0, 0, 0}},
                                   {0, 1, 2, 0, 2, 1});
    const std::vector<DWORD> adjacency = Adjacency(pair.Get());
    EXPECT_TRUE(Closed(adjacency));  // the two faces meet on all three edges
    ComRef<ID3DXMesh> clean;
    std::vector<DWORD> after(6);
    ASSERT_EQ(D3DXCleanMesh(D3DXCLEAN_BACKFACING, pair.Get(), adjacency.data(), clean.Put(), after.data(), nullptr),
              D3D_OK);
    // The second face gets its own copies of the three vertices, 3 + 3 = 6, and with no vertex
    // shared the neighbours recorded on all three edges are gone.
    EXPECT_EQ(clean->GetNumVertices(), 6u);
    EXPECT_EQ(Indices(clean.Get()), (std::vector<uint32_t>{0, 1, 2, 3, 4, 5}));
    for (DWORD a : after) EXPECT_EQ(a, kNoNeighbour);
    // A closed mesh has no such pair and comes out as it went in.
    ComRef<ID3DXMesh> box = Box(), boxClean;
    const std::vector<DWORD> boxAdjacency = Adjacency(box.Get());
    std::vector<DWORD> boxAfter(boxAdjacency.size());
    ASSERT_EQ(
        D3DXCleanMesh(D3DXCLEAN_BACKFACING, box.Get(), boxAdjacency.data(), boxClean.Put(), boxAfter.data(), nullptr),
        D3D_OK);
    EXPECT_EQ(boxClean->GetNumVertices(), 24u);
    EXPECT_EQ(boxAfter, boxAdjacency);
}

TEST(D3DXMeshAlgorithms, ValidationRefusesBadIndicesAndOneSidedAdjacency) {
    // The last index is 7 where the mesh has 3 vertices; the mesh is still created, and finding
    // the bad index is left to validation.
    ComRef<ID3DXMesh> mesh = Build({{0, 0, 0, 0, 0, 0, 0, 0}, {1, 0, 0, 0, 0, 0, 0, 0}, {0, 1, 0, 0, 0, 0, 0, 0}},
                                   {0, 1, 2, 0, 2, 7});
    ComRef<ID3DXBuffer> errors;
    // Adjacency may be null, in which case the indices alone decide the result.
    EXPECT_EQ(D3DXValidMesh(mesh.Get(), nullptr, errors.Put()), D3DXERR_INVALIDMESH);
    ASSERT_TRUE(errors);
    // Looks for part of the message, so the text around it can change without breaking the test.
    EXPECT_NE(std::string(static_cast<const char*>(errors->GetBufferPointer())).find("past the vertex count"),
              std::string::npos);
    ComRef<ID3DXMesh> good = Grid(3);
    std::vector<DWORD> adjacency = Adjacency(good.Get());
    EXPECT_EQ(D3DXValidMesh(good.Get(), adjacency.data(), nullptr), D3D_OK);
    // Face 0 lies on the border; pointing one of its open edges at the far corner's face,
    // which does not point back, is refused.
    const DWORD last = good->GetNumFaces() - 1;
    for (int e = 0; e < 3; ++e)
        if (adjacency[DWORD(e)] == kNoNeighbour) {
            adjacency[DWORD(e)] = last;
            break;
        }
    EXPECT_EQ(D3DXValidMesh(good.Get(), adjacency.data(), nullptr), D3DXERR_INVALIDMESH);
}

// Every level of the progressive mesh: counts within its minimum and maximum, indices inside
// the vertices, no folded face, and a closed mesh stays closed.
void CheckLevels(ID3DXPMesh* pmesh, bool closed) {
    const DWORD low = pmesh->GetMinVertices(), high = pmesh->GetMaxVertices();
    ASSERT_LE(low, high);
    ASSERT_GE(low, 1u);
    // 0 and high + 100 lie outside the range and must be clamped. The targets rise, so after the
    // coarsest level the mesh has to bring vertices back: with low = 20 and high = 100 they are 0,
    // 20, 60, 80, 100 and 200.
    for (DWORD target : {DWORD(0), low, (low + high) / 2, high - (high - low) / 4, high, high + 100}) {
        SCOPED_TRACE(target);
        ASSERT_EQ(pmesh->SetNumVertices(target), D3D_OK);
        EXPECT_EQ(pmesh->GetNumVertices(), std::clamp(target, low, high));
        EXPECT_GE(pmesh->GetNumFaces(), pmesh->GetMinFaces());
        EXPECT_LE(pmesh->GetNumFaces(), pmesh->GetMaxFaces());
        ComRef<ID3DXMesh> level;
        // The clone holds just the current level, so its buffers can be read as a plain mesh and
        // its counts must equal those the progressive mesh reports.
        ASSERT_EQ(pmesh->CloneMeshFVF(D3DXMESH_32BIT, pmesh->GetFVF(), nullptr, level.Put()), D3D_OK);
        EXPECT_EQ(level->GetNumVertices(), pmesh->GetNumVertices());
        EXPECT_EQ(level->GetNumFaces(), pmesh->GetNumFaces());
        const std::vector<uint32_t> indices = Indices(level.Get());
        for (std::size_t k = 0; k < indices.size(); k += 3) {
            ASSERT_LT(indices[k], level->GetNumVertices());
            ASSERT_LT(indices[k + 1], level->GetNumVertices());
            ASSERT_LT(indices[k + 2], level->GetNumVertices());
            // A face naming one vertex twice is what an edge collapse leaves if the folded
            // triangle is not removed.
            EXPECT_TRUE(indices[k] != indices[k + 1] && indices[k + 1] != indices[k + 2] &&
                        indices[k + 2] != indices[k]);
        }
        // Built from the level's own positions, so a crack between vertices that should have moved
        // together shows up as an open edge.
        const std::vector<DWORD> adjacency = Adjacency(level.Get());
        ExpectMutual(adjacency);
        if (closed) EXPECT_TRUE(Closed(adjacency));
    }
}

// Asks for a single vertex, so simplification goes as far as it can, and GetMinVertices tells
// where it stopped. Weights other than position and boundary are 0. If generation fails, the
// failure is recorded and the reference may be empty, so callers should test it before use.
ComRef<ID3DXPMesh> Progressive(ID3DXMesh* mesh) {
    const std::vector<DWORD> adjacency = Adjacency(mesh);
    D3DXATTRIBUTEWEIGHTS weights = {};
    weights.Position = 1.0f;
    weights.Boundary = 2.0f;
    ComRef<ID3DXPMesh> pmesh;
    EXPECT_EQ(D3DXGeneratePMesh(mesh, adjacency.data(), &weights, nullptr, 1, D3DXMESHSIMP_VERTEX, pmesh.Put()),
              D3D_OK);
    return pmesh;
}

TEST(D3DXMeshAlgorithms, ProgressiveMeshLevelsStayValid) {
    for (Named& m : Meshes()) {
        SCOPED_TRACE(m.name);
        ComRef<ID3DXPMesh> pmesh = Progressive(m.mesh.Get());
        ASSERT_TRUE(pmesh);
        // The finest level has to be the source mesh itself in vertex and face count.
        EXPECT_EQ(pmesh->GetMaxVertices(), m.mesh->GetNumVertices());
        EXPECT_EQ(pmesh->GetMaxFaces(), m.mesh->GetNumFaces());
        CheckLevels(pmesh.Get(), m.closed);
        ComRef<ID3DXPMesh> clone;
        // The clone drops the texture coordinates but must keep the whole range of levels, not
        // just the current one, so the same checks run on it again.
        ASSERT_EQ(pmesh->ClonePMeshFVF(D3DXMESH_MANAGED | D3DXMESH_VB_SHARE | D3DXMESH_32BIT,
                                       D3DFVF_XYZ | D3DFVF_NORMAL, nullptr, clone.Put()),
                  D3D_OK);
        EXPECT_EQ(clone->GetFVF(), DWORD(D3DFVF_XYZ | D3DFVF_NORMAL));
        EXPECT_EQ(clone->GetMinVertices(), pmesh->GetMinVertices());
        CheckLevels(clone.Get(), m.closed);
    }
}

TEST(D3DXMeshAlgorithms, SimplificationReducesSmoothSurfaces) {
    // A flat grid folds down to a handful of points; its border is kept straight.
    ComRef<ID3DXPMesh> grid = Progressive(Grid(10).Get());
    // A grid of 100 vertices; a flat interior adds nothing to the shape, so few points beyond the
    // corners are needed.
    EXPECT_LE(grid->GetMinVertices(), 12u);
    grid->SetNumVertices(grid->GetMinVertices());
    ComRef<ID3DXMesh> flat;
    // Cloning to bare positions makes a vertex exactly three floats, so p[k * 3 + 1] is its y.
    // Exact equality holds because the source heights are all 0.
    ASSERT_EQ(grid->CloneMeshFVF(D3DXMESH_32BIT, D3DFVF_XYZ, nullptr, flat.Put()), D3D_OK);
    float* p = nullptr;
    flat->LockVertexBuffer(0, reinterpret_cast<void**>(&p));
    for (DWORD k = 0; k < flat->GetNumVertices(); ++k) EXPECT_EQ(p[k * 3 + 1], 0.0f);
    flat->UnlockVertexBuffer();
    // The seamed sphere reduces while its seam moves as one.
    ComRef<ID3DXPMesh> sphere = Progressive(Sphere(12, 16).Get());
    // 13 rows of 17 make 221 vertices, so the minimum must fall below 221 / 3 = 73.
    EXPECT_LT(sphere->GetMinVertices(), sphere->GetMaxVertices() / 3);
    // The box has nothing to lose.
    ComRef<ID3DXPMesh> box = Progressive(Box().Get());
    // Removing any of the 24 would flatten a corner or tear a face away from its neighbours.
    EXPECT_EQ(box->GetMinVertices(), 24u);
}

// A mesh's positions and faces, for the surface distance.
vantor::testing::Surface SurfaceOf(ID3DXMesh* mesh) {
    vantor::testing::Surface s;
    ComRef<ID3DXMesh> bare;
    // A failed clone gives an empty surface. The position-only format packs vertices 12 bytes
    // apart, which lets the whole buffer be copied in one go below.
    if (FAILED(mesh->CloneMeshFVF(D3DXMESH_32BIT, D3DFVF_XYZ, nullptr, bare.Put()))) return s;
    s.indices = Indices(bare.Get());
    s.positions.resize(std::size_t(bare->GetNumVertices()) * 3);
    void* data = nullptr;
    bare->LockVertexBuffer(0, &data);
    std::memcpy(s.positions.data(), data, s.positions.size() * sizeof(float));
    bare->UnlockVertexBuffer();
    return s;
}

// Testwuson.X (3,205 vertices) at falling vertex counts: each level has the count asked and
// the file's format, and lies as near the original surface (sampled both ways) as
// meshoptimizer called directly for the same face count, down to the least it keeps (its
// texture seams stay, so that is about a third of the vertices).
TEST(D3DXMeshAlgorithms, SimplifiedLevelsKeepTheirCountsFormatAndShape) {
    const std::string file = "/usr/share/assimp/models/X/Testwuson.X";
    // The model comes from an optional package, so its absence skips the test instead of failing
    // it.
    if (!std::filesystem::exists(file)) GTEST_SKIP() << "assimp-testmodels is not installed";
    ComRef<ID3DXMesh> mesh;
    ASSERT_EQ(
        D3DXLoadMeshFromXA(file.c_str(), D3DXMESH_MANAGED, nullptr, nullptr, nullptr, nullptr, nullptr, mesh.Put()),
        D3D_OK);
    ComRef<ID3DXPMesh> pmesh = Progressive(mesh.Get());
    ASSERT_TRUE(pmesh);
    const vantor::testing::Surface original = SurfaceOf(mesh.Get());
    EXPECT_LT(pmesh->GetMinFaces(), pmesh->GetMaxFaces() / 3);
    for (DWORD target : {DWORD(2400), DWORD(1600), DWORD(1300), DWORD(200)}) {
        SCOPED_TRACE(target);
        ASSERT_EQ(pmesh->SetNumVertices(target), D3D_OK);
        // A target under the minimum settles at the minimum, so the expected count is the larger
        // of the two.
        EXPECT_EQ(pmesh->GetNumVertices(), std::max(target, pmesh->GetMinVertices()));
        ComRef<ID3DXMesh> level;
        // Cloned in the mesh's own vertex format, unlike the bare copy SurfaceOf makes, so that
        // the format can be compared as well.
        ASSERT_EQ(pmesh->CloneMeshFVF(D3DXMESH_MANAGED, pmesh->GetFVF(), nullptr, level.Put()), D3D_OK);
        EXPECT_EQ(level->GetFVF(), mesh->GetFVF());
        EXPECT_EQ(level->GetNumVertices(), pmesh->GetNumVertices());
        const vantor::testing::SurfaceDistance ours = vantor::testing::DistanceBetween(original, SurfaceOf(level.Get()),
                                                                                       600);
        vantor::testing::Surface direct = original;
        // meshopt_simplify may write up to the original index count before it returns the final
        // one, so the destination has full size until the outer resize trims it.
        direct.indices.resize(original.indices.size());
        // The goal is this level's face count times 3 indices, and an error limit of 1.0 is loose
        // enough that the count, not the error, should decide where it stops. The two results are
        // then compared at about the same size.
        direct.indices.resize(meshopt_simplify(
            direct.indices.data(), original.indices.data(), original.indices.size(), original.positions.data(),
            original.positions.size() / 3, sizeof(float) * 3, std::size_t(level->GetNumFaces()) * 3, 1.0f, 0, nullptr));
        const vantor::testing::SurfaceDistance theirs = vantor::testing::DistanceBetween(original, direct, 600);
        std::printf(
            "%u vertices, %u faces: largest %.4f mean %.5f of the diagonal; meshoptimizer %zu faces: %.4f %.5f\n",
            unsigned(level->GetNumVertices()), unsigned(level->GetNumFaces()), ours.largest, ours.mean,
            direct.indices.size() / 3, theirs.largest, theirs.mean);
        // The small constant keeps the bound above 0 where the reference is nearly exact: a
        // reference of 0.01 allows 0.01 * 1.5 + 0.005 = 0.02.
        EXPECT_LE(ours.largest, theirs.largest * 1.5 + 0.005);
        EXPECT_LE(ours.mean, theirs.mean * 1.5 + 0.001);
        // A fixed ceiling besides the relative one, so that two equally poor results do not pass
        // together.
        EXPECT_LT(ours.largest, 0.05);
    }
}

TEST(D3DXMeshAlgorithms, ProgressiveMeshRefusesMissingInput) {
    ComRef<ID3DXPMesh> pmesh;
    ComRef<ID3DXMesh> grid = Grid(3);
    // A real mesh without adjacency must be refused, and the output reference must stay empty; the
    // second call leaves out the mesh as well.
    EXPECT_EQ(D3DXGeneratePMesh(grid.Get(), nullptr, nullptr, nullptr, 1, D3DXMESHSIMP_VERTEX, pmesh.Put()),
              D3DERR_INVALIDCALL);
    EXPECT_FALSE(pmesh);
    EXPECT_EQ(D3DXGeneratePMesh(nullptr, nullptr, nullptr, nullptr, 1, D3DXMESHSIMP_VERTEX, pmesh.Put()),
              D3DERR_INVALIDCALL);
}

}  // namespace
