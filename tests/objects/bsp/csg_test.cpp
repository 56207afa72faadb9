// Union, difference and clip on engine meshes: closed outputs whose volumes agree (divergence
// theorem), the edge cases of overlap, containment and identity, and every refusal leaving A
// as it was.
#include <algorithm>
#include <cstring>

#include "objects/bsp/bsp_compiler.h"
#include "objects/bsp/bsp_hooks.h"
#include "objects/bsp/csg_mesh.h"
#include "objects/model/mesh_data.h"
#include "tests/objects/bsp/bsp_test_support.h"

namespace bsp_test {
namespace {

using vantor::objects::model::MeshRecord;
namespace model = vantor::objects::model;
using Faces = std::vector<std::unique_ptr<bsp::cFace>>;

// D3DXMatrixIdentity fills a matrix through a pointer, so this wrapper lets a call take the matrix
// as a value.
D3DXMATRIX Identity() {
    D3DXMATRIX m;
    D3DXMatrixIdentity(&m);
    return m;
}

// Each face's corners as their own vertices, indexed in order, texture coordinates from x, y.
void FillMesh(MeshRecord& mesh, const Faces& faces, bool indexed = true) {
    // Three vertices for each face and none shared, so two faces that meet at a corner can carry
    // different normals there.
    const int n = int(faces.size()) * 3;
    // A fatal assertion returns from the function it stands in, which is why this helper returns
    // void. An index count of 0 makes an unindexed mesh, which Triangles below then reads in
    // vertex order. The layout 0x112 has to match cVertex, because the bytes are written through a
    // cVertex pointer.
    ASSERT_TRUE(model::SetupMesh(&mesh, 0x112, n, indexed ? n : 0));
    auto* v = reinterpret_cast<bsp::cVertex*>(mesh.vertexData.data());
    for (std::size_t f = 0; f < faces.size(); ++f) {
        for (int c = 0; c < 3; ++c) {
            bsp::cVertex& out = v[f * 3 + std::size_t(c)];
            out = faces[f]->vertices[std::size_t(c)];
            out.normal = faces[f]->normal;
            out.u = out.position.x;
            out.v = out.position.y;
            if (indexed) mesh.indexData[f * 3 + std::size_t(c)] = std::uint32_t(f * 3 + std::size_t(c));
        }
    }
    // The bounds come from the positions, so this has to follow the loop that writes them.
    model::ComputeMeshBounds(&mesh);
}

// The mesh gets 12 triangles, two a side, so its index count is 36, the number several tests use
// to tell that A was left alone.
void BoxMesh(MeshRecord& mesh, const cVector3& lo, const cVector3& hi) {
    Faces f;
    AddBox(f, lo, hi);
    FillMesh(mesh, f);
}

// The sphere is faceted and holds less than the round one, so tests compare against its measured
// MeshVolume and not against a formula in r.
void SphereMesh(MeshRecord& mesh, const cVector3& c, float r) {
    Faces f;
    AddSphere(f, c, r, 8, 12);
    FillMesh(mesh, f);
}

// UnionOfBoxesByTheirPlacement copies p as nine floats in one block, so the corners must stay
// plain, packed x, y, z values.
struct Triangle3 {
    cVector3 p[3];
};
// Reads a mesh back as loose triangles, for checks of shape that do not depend on how vertices are
// shared or ordered. The primitive type is not looked at: three corners in a row always make one
// triangle, even after a test has relabelled the mesh as a strip.
std::vector<Triangle3> Triangles(const MeshRecord& m) {
    std::vector<Triangle3> out;
    const auto* v = reinterpret_cast<const bsp::cVertex*>(m.vertexData.data());
    // Without indexes the vertices themselves are the corners, in order. A mesh with neither gives
    // an empty list.
    const int corners = m.indexCount > 0 ? m.indexCount : m.vertexCount;
    for (int t = 0; t + 2 < corners; t += 3) {
        Triangle3 tri;
        // Stays false once one corner fails, so a triangle with a single bad index is dropped
        // whole and its other corners are not used.
        bool inside = true;
        for (int c = 0; c < 3; ++c) {
            const int i = m.indexCount > 0 ? int(m.indexData[std::size_t(t + c)]) : t + c;
            inside = inside && i < m.vertexCount;  // a spoiled index names no vertex
            if (inside) tri.p[c] = v[i].position;
        }
        if (inside) out.push_back(tri);
    }
    return out;
}

// Sums the signed volumes of the tetrahedra from origin to each triangle, a . (b x c) / 6. Outward
// winding gives a positive total. For a closed surface the origin cancels out; for an open one the
// result shifts with it, which ExpectClosed uses.
double MeshVolume(const MeshRecord& m, const cVector3& origin = {0, 0, 0}) {
    double v = 0;
    for (const Triangle3& t : Triangles(m)) {
        const cVector3 a = t.p[0] - origin, b = t.p[1] - origin, c = t.p[2] - origin;
        v += double(bsp::Dot(a, bsp::Cross(b, c))) / 6.0;
    }
    return v;
}

// Closed: the area vectors cancel and the volume does not depend on the origin.
void ExpectClosed(const MeshRecord& m, const char* what) {
    // The cross product is twice a triangle's area vector. Sum and area both carry that factor, so
    // their ratio is unaffected and the limit of 1e-3 is relative to the surface's size.
    cVector3 sum;
    double area = 0;
    for (const Triangle3& t : Triangles(m)) {
        const cVector3 n = bsp::Cross(t.p[1] - t.p[0], t.p[2] - t.p[0]);
        sum += n;
        area += n.Length();
    }
    // An empty mesh fails here instead of counting as closed.
    EXPECT_GT(area, 0) << what;
    EXPECT_LT(sum.Length(), 1e-3 * area) << what;
    // Moving the origin by o changes the volume by o . sum / 6, so an open surface shows up as a
    // difference between the two. The tolerance is relative for volumes above 1 and a flat 1e-3
    // below, so that small solids are not held to a limit finer than the float arithmetic.
    EXPECT_NEAR(MeshVolume(m), MeshVolume(m, {3, -2, 5}), 1e-3 * std::max(1.0, std::fabs(MeshVolume(m)))) << what;
}

// The intersection's surface: each mesh's faces inside the other.
double IntersectionVolume(MeshRecord& a, MeshRecord& b) {
    // Works without the Csg functions under test: each mesh is compiled to its own tree, its faces
    // are clipped to the part inside the other, and the two remaining surfaces together bound the
    // common solid. That gives the volume tests a figure to hold union and difference against.
    bsp::cCompiler first, second;
    const std::uint8_t off = 0;
    for (bsp::cCompiler* c : {&first, &second}) {
        c->SetOptions(0, &off);
        c->SetOptions(5, &off);
    }
    const D3DXMATRIX id = Identity();
    // Both trees must exist before the first clip, since each mesh is clipped against the other's.
    EXPECT_TRUE(first.Compile(&a, id, nullptr, id));
    EXPECT_TRUE(second.Compile(&b, id, nullptr, id));
    EXPECT_TRUE(first.ClipAgainst(second.Tree(), false));
    // This uses the first tree after the first compiler's own faces were clipped, so the clip must
    // leave that tree describing the whole of A.
    EXPECT_TRUE(second.ClipAgainst(first.Tree(), false));
    EXPECT_TRUE(first.GetTriangles(false));
    EXPECT_TRUE(second.GetTriangles(false));
    MeshRecord both;
    // One vertex is only a placeholder that gives the mesh its layout; RebuildMeshFromTriangles
    // puts in the real contents.
    EXPECT_TRUE(model::SetupMesh(&both, 0x112, 1, 0));
    std::vector<bsp::cVertex> all = first.Output();
    all.insert(all.end(), second.Output().begin(), second.Output().end());
    EXPECT_TRUE(bsp::RebuildMeshFromTriangles(&both, all));
    return MeshVolume(both);
}

using Maker = void (*)(MeshRecord&, MeshRecord&);

TEST(Csg, VolumesOfGeneratedSolidsAgree) {
    struct Case {
        const char* name;
        Maker make;
    } cases[] = {
        {"box and offset box",
         [](MeshRecord& a, MeshRecord& b) {
             BoxMesh(a, {0, 0, 0}, {1, 1, 1});
             BoxMesh(b, {0.5f, 0.3f, 0.2f}, {1.7f, 1.4f, 0.8f});
         }},
        {"box and a box through it",
         [](MeshRecord& a, MeshRecord& b) {
             BoxMesh(a, {0, 0, 0}, {2, 1, 1});
             BoxMesh(b, {0.5f, -0.5f, 0.25f}, {1.5f, 1.5f, 0.75f});
         }},
        {"sphere and box",
         [](MeshRecord& a, MeshRecord& b) {
             SphereMesh(a, {0, 0, 0}, 1);
             BoxMesh(b, {0.3f, -0.4f, -0.35f}, {1.6f, 0.45f, 0.5f});
         }},
        {"two spheres",
         [](MeshRecord& a, MeshRecord& b) {
             SphereMesh(a, {0, 0, 0}, 1);
             SphereMesh(b, {0.8f, 0.3f, 0.1f}, 0.9f);
         }},
    };
    const D3DXMATRIX id = Identity();
    for (const Case& c : cases) {
        MeshRecord a, b;
        c.make(a, b);
        const double va = MeshVolume(a), vb = MeshVolume(b);
        ASSERT_GT(va, 0) << c.name;
        const double vi = IntersectionVolume(a, b);
        // Makes sure the solids really overlap; with nothing in common the identities below would
        // hold without any cutting.
        EXPECT_GT(vi, 0.01) << c.name;
        // An operation writes its result into A, so each one starts from freshly made meshes.
        MeshRecord ua, ub;
        c.make(ua, ub);
        ASSERT_TRUE(bsp::CsgUnion(&ua, id, &ub, id)) << c.name;
        ExpectClosed(ua, c.name);
        EXPECT_NEAR(MeshVolume(ua), va + vb - vi, 1e-3 * va) << c.name;
        MeshRecord da, db;
        c.make(da, db);
        ASSERT_TRUE(bsp::CsgDifference(&da, id, &db, id)) << c.name;
        ExpectClosed(da, c.name);
        EXPECT_NEAR(MeshVolume(da), va - vi, 1e-3 * va) << c.name;
        EXPECT_NEAR(MeshVolume(ua), MeshVolume(da) + vb, 1e-3 * va) << c.name;
        MeshRecord ca, cb;
        c.make(ca, cb);
        ASSERT_TRUE(bsp::CsgClip(&ca, id, &cb, id)) << c.name;
        // The clipped surface is A's part of the difference's.
        EXPECT_LT(Triangles(ca).size(), Triangles(da).size()) << c.name;
    }
}

// The volumes follow from the corners: half-way is 1 + 1 - 0.5 = 1.5, and a unit box inside a box
// of side 4 adds nothing to 64. Where no cut is needed the triangle count is fixed too: 12 for one
// surviving box, 24 for two apart. The half-way case leaves it open, as it depends on how faces
// are split.
TEST(Csg, UnionOfBoxesByTheirPlacement) {
    const D3DXMATRIX id = Identity();
    struct Case {
        const char* name;
        cVector3 loA, hiA, loB, hiB;
        double volume;
        int triangles;  // -1: not checked
    } cases[] = {
        {"half-way", {0, 0, 0}, {1, 1, 1}, {0.5f, 0, 0}, {1.5f, 1, 1}, 1.5, -1},
        {"identical: one copy", {0, 0, 0}, {1, 1, 1}, {0, 0, 0}, {1, 1, 1}, 1.0, 12},
        {"small inside, listed after", {0, 0, 0}, {4, 4, 4}, {1, 1, 1}, {2, 2, 2}, 64.0, 12},
        {"small inside, listed first", {1, 1, 1}, {2, 2, 2}, {0, 0, 0}, {4, 4, 4}, 64.0, 12},
        {"apart", {0, 0, 0}, {1, 1, 1}, {3, 0, 0}, {4, 1, 1}, 2.0, 24},
    };
    for (const Case& c : cases) {
        MeshRecord a, b;
        BoxMesh(a, c.loA, c.hiA);
        BoxMesh(b, c.loB, c.hiB);
        ASSERT_TRUE(bsp::CsgUnion(&a, id, &b, id)) << c.name;
        ExpectClosed(a, c.name);
        EXPECT_NEAR(MeshVolume(a), c.volume, 1e-4) << c.name;
        if (c.triangles >= 0) EXPECT_EQ(int(Triangles(a).size()), c.triangles) << c.name;
        // No triangle twice.
        std::vector<std::vector<float>> seen;
        // Faces of the two boxes lie in the same planes in the half-way and identical cases, so a
        // patch kept from both would appear as two equal triangles. Each triangle becomes a key of
        // nine floats, and sorting brings equal keys side by side for adjacent_find.
        for (const Triangle3& t : Triangles(a)) {
            std::vector<float> key(9);
            std::memcpy(key.data(), t.p, sizeof t.p);
            seen.push_back(key);
        }
        std::sort(seen.begin(), seen.end());
        EXPECT_EQ(std::adjacent_find(seen.begin(), seen.end()), seen.end()) << c.name;
        EXPECT_EQ(a.primitiveType, D3DPT_TRIANGLELIST);
        EXPECT_EQ(a.drawPrimitiveCount * 3, a.indexCount);
    }
}

TEST(Csg, DifferenceNotchesAndClipOpens) {
    const D3DXMATRIX id = Identity();
    MeshRecord a, b;
    BoxMesh(a, {0, 0, 0}, {1, 1, 1});
    // B covers everything of A beyond x = 0.5 and overhangs it in y and z, so exactly half the
    // unit box remains.
    BoxMesh(b, {0.5f, -1, -1}, {2, 2, 2});
    ASSERT_TRUE(bsp::CsgDifference(&a, id, &b, id));
    ExpectClosed(a, "difference");
    EXPECT_NEAR(MeshVolume(a), 0.5, 1e-4);
    MeshRecord c, d;
    BoxMesh(c, {0, 0, 0}, {1, 1, 1});
    // B enters A through the side x = 1 alone and ends inside at x = 0.5. The clip therefore takes
    // a 0.5 by 0.5 window out of that side and adds no pocket walls.
    BoxMesh(d, {0.5f, 0.25f, 0.25f}, {2, 0.75f, 0.75f});
    ASSERT_TRUE(bsp::CsgClip(&c, id, &d, id));
    // Open where B cut it: the surface no longer closes; every vertex is A's own surface.
    cVector3 sum;
    for (const Triangle3& t : Triangles(c)) sum += bsp::Cross(t.p[1] - t.p[0], t.p[2] - t.p[0]);
    // The missing window has area 0.25 and the cross products count double, so the sum should have
    // length 0.5. A closed surface would give 0.
    EXPECT_GT(sum.Length(), 0.4f);
    for (const Triangle3& t : Triangles(c)) {
        for (const cVector3& p : t.p) {
            // A corner of the pocket's walls, such as (0.5, 0.25, 0.25), has no coordinate near 0
            // or 1, so a face taken over from B would fail here.
            const bool onSurface = p.x < 1e-5f || p.x > 1 - 1e-5f || p.y < 1e-5f || p.y > 1 - 1e-5f || p.z < 1e-5f ||
                                   p.z > 1 - 1e-5f;
            EXPECT_TRUE(onSurface);
        }
    }
}

TEST(Csg, ApartMeshesKeepTheirShapeButGetNormals) {
    const D3DXMATRIX id = Identity();
    MeshRecord a, b;
    BoxMesh(a, {0, 0, 0}, {1, 1, 1});
    BoxMesh(b, {1.21f, 0, 0}, {2, 1, 1});
    // Spoils one normal on purpose. The boxes are 0.21 apart and nothing is cut, so a unit normal
    // afterwards shows that the operation fills normals in on this path as well.
    reinterpret_cast<bsp::cVertex*>(a.vertexData.data())->normal = {0, 0, 0};
    ASSERT_TRUE(bsp::CsgDifference(&a, id, &b, id));
    EXPECT_EQ(a.indexCount, 36);
    EXPECT_NEAR(MeshVolume(a), 1.0, 1e-5);
    EXPECT_NEAR(reinterpret_cast<bsp::cVertex*>(a.vertexData.data())->normal.Length(), 1.0f, 1e-5f);
}

TEST(Csg, RefusalsLeaveATheSame) {
    const D3DXMATRIX id = Identity();
    D3DXMATRIX flat;
    // Scaling y by 0 flattens the box and leaves a matrix without an inverse.
    D3DXMatrixScaling(&flat, 1, 0, 1);
    D3DXMATRIX moved;
    // A real offset makes a half-done operation visible: if A were left in world space, its
    // corners would be 0.25 off, far past the 1e-5 allowed below.
    D3DXMatrixTranslation(&moved, 0.25f, 0, 0);
    struct Case {
        const char* name;
        void (*spoil)(MeshRecord&);
        D3DXMATRIX worldA;
    } cases[] = {
        {"a strip", [](MeshRecord& m) { m.primitiveType = D3DPT_TRIANGLESTRIP; }, moved},
        {"a singular matrix", [](MeshRecord&) {}, flat},
        {"an index past the vertices", [](MeshRecord& m) { m.indexData[5] = 900; }, moved},
    };
    using Operation = bool (*)(MeshRecord*, const D3DXMATRIX&, MeshRecord*, const D3DXMATRIX&);
    for (Operation op : {Operation(bsp::CsgUnion), Operation(bsp::CsgDifference), Operation(bsp::CsgClip)}) {
        for (const Case& c : cases) {
            MeshRecord a, b;
            BoxMesh(a, {0, 0, 0}, {1, 1, 1});
            BoxMesh(b, {0.5f, 0, 0}, {1.5f, 1, 1});
            // Only A is spoiled; B stays a valid box, so the refusal comes from A or its matrix.
            c.spoil(a);
            // The raw indexes are kept as well because Triangles skips the triangle with index
            // 900. In that case 11 of the 12 triangles are compared by position, and this copy
            // covers the twelfth.
            const std::vector<std::uint32_t> indexes = a.indexData;
            const std::vector<Triangle3> before = Triangles(a);
            EXPECT_FALSE(op(&a, c.worldA, &b, id)) << c.name;
            EXPECT_EQ(a.indexData, indexes) << c.name;
            const std::vector<Triangle3> after = Triangles(a);
            ASSERT_EQ(after.size(), before.size()) << c.name;
            for (std::size_t t = 0; t < after.size(); ++t) {
                for (int k = 0; k < 3; ++k) {
                    EXPECT_TRUE(bsp::NearlyEqual(after[t].p[k], before[t].p[k], 1e-5f)) << c.name;
                }
            }
        }
    }
    MeshRecord a;
    BoxMesh(a, {0, 0, 0}, {1, 1, 1});
    EXPECT_FALSE(bsp::CsgDifference(&a, id, nullptr, id));
    EXPECT_FALSE(bsp::CsgClip(nullptr, id, &a, id));
    EXPECT_FALSE(bsp::CsgUnion(nullptr, id, &a, id));
}

TEST(Csg, MemoryRunningOutLeavesATheSame) {
    const D3DXMATRIX id = Identity();
    int failures = 0;
    // Moves the point of failure through the operation: skip takes 0, 7, 14 and so on up to 595,
    // which is 86 runs on fresh meshes.
    for (int skip = 0; skip < 600; skip += 7) {
        MeshRecord a, b;
        BoxMesh(a, {0, 0, 0}, {1, 1, 1});
        BoxMesh(b, {0.5f, 0.2f, 0}, {1.5f, 1, 1.3f});
        vantor::testing::FailBspAllocations(1, skip);
        const bool ok = bsp::CsgUnion(&a, id, &b, id);
        // Switched off before anything is checked, so that the failure is confined to the union
        // itself.
        vantor::testing::FailBspAllocations(0);
        if (!ok) {
            ++failures;
            EXPECT_EQ(a.indexCount, 36) << skip;
            EXPECT_NEAR(MeshVolume(a), 1.0, 1e-5) << skip;
        } else {
            // B measures 1 * 0.8 * 1.3 = 1.04 and shares 0.5 * 0.8 * 1 = 0.4 with A, so a union
            // that reports success must hold 1.64. Together with the branch above, this allows
            // either the full result or the old A, and nothing between.
            EXPECT_NEAR(MeshVolume(a), 1.0 + 1.3 * 0.8 - 0.5 * 0.8, 1e-4) << skip;
        }
    }
    // Guards the test itself: if the failures never reached the union, every run would succeed and
    // prove nothing about A being kept.
    EXPECT_GT(failures, 10);
}

// Both inputs have an index count of 0. The volume is the same 1.5 as for the indexed half-way
// boxes.
TEST(Csg, UnindexedMeshesAreReadInVertexOrder) {
    const D3DXMATRIX id = Identity();
    Faces fa, fb;
    AddBox(fa, {0, 0, 0}, {1, 1, 1});
    AddBox(fb, {0.5f, 0, 0}, {1.5f, 1, 1});
    MeshRecord a, b;
    FillMesh(a, fa, false);
    FillMesh(b, fb, false);
    ASSERT_TRUE(bsp::CsgUnion(&a, id, &b, id));
    ExpectClosed(a, "unindexed");
    EXPECT_NEAR(MeshVolume(a), 1.5, 1e-4);
}

TEST(Csg, AMeshThatCannotTakeTheCompilerFormatIsRefused) {
    // Past 65,535 vertices the format conversion makes no mesh, so the layout stays its own.
    MeshRecord a, b;
    ASSERT_TRUE(model::SetupMesh(&a, D3DFVF_XYZ, 70002, 0, model::IndexWidth::k32));
    for (int v = 0; v < 70002; ++v) {
        // Every three vertices form a right triangle in a plane of constant z, each plane 0.001
        // above the last. Vertex 4, for example, is (1, 0, 0.001). The integer division v / 3
        // gives the three corners one height.
        const float p[3] = {float(v % 3 == 1), float(v % 3 == 2), float(v / 3) * 0.001f};
        std::memcpy(a.vertexData.data() + std::size_t(v) * 12, p, 12);
    }
    model::ComputeMeshBounds(&a);
    BoxMesh(b, {0, 0, 0}, {1, 1, 1});
    // The mesh holds bare positions of 12 bytes, so the cVertex view in Triangles does not fit it
    // and the raw bytes are compared instead.
    const std::vector<std::uint8_t> before = a.vertexData;
    EXPECT_FALSE(bsp::CsgUnion(&a, Identity(), &b, Identity()));
    EXPECT_EQ(a.fvf, DWORD(D3DFVF_XYZ));
    EXPECT_EQ(a.vertexData, before);
}

TEST(Csg, UnionNormalsFollowEachMeshsMatrix) {
    D3DXMATRIX turn;
    D3DXMatrixRotationY(&turn, 1.5707963f);
    MeshRecord a, b;
    BoxMesh(a, {0, 0, 0}, {1, 1, 1});
    BoxMesh(b, {-0.5f, 0, 0}, {0.5f, 1, 3});  // turned, it reaches out along +x
    // The quarter turn maps B's local z onto x, so its length of 3 runs along A's x axis. B's
    // normals have to turn with it: one left in B's own space would stand at a right angle to most
    // of its sides.
    ASSERT_TRUE(bsp::CsgUnion(&a, Identity(), &b, turn));
    const auto* v = reinterpret_cast<const bsp::cVertex*>(a.vertexData.data());
    for (std::size_t t = 0; t + 2 < a.indexData.size(); t += 3) {
        const bsp::cVertex& p0 = v[a.indexData[t]];
        // The direction from the winding serves as the reference. A dot product above 0.999 allows
        // about 2.5 degrees between it and the stored normal.
        const cVector3 face = bsp::Normalized(
            bsp::Cross(v[a.indexData[t + 1]].position - p0.position, v[a.indexData[t + 2]].position - p0.position));
        EXPECT_GT(bsp::Dot(face, p0.normal), 0.999f) << t;
    }
}

TEST(CsgMesh, ResultsPastTheIndexLimitAreRefusedBeforeTheMeshIsTouched) {
    MeshRecord m;
    BoxMesh(m, {0, 0, 0}, {1, 1, 1});
    const std::vector<std::uint8_t> before = m.vertexData;
    // 65538 corners are 21846 triangles, one more than fits. Each corner gets its own x, so
    // welding cannot merge any and bring the count down.
    std::vector<bsp::cVertex> sequence(65538);
    for (std::size_t i = 0; i < sequence.size(); ++i) sequence[i].position = {float(i), 0, 0};
    EXPECT_FALSE(bsp::RebuildMeshFromTriangles(&m, sequence));
    EXPECT_EQ(m.indexCount, 36);
    EXPECT_EQ(m.vertexData, before);
    // Exactly 21845 triangles, the largest result accepted. All corners lie on one line, so the
    // triangles have no area, yet the rebuild keeps every index.
    sequence.resize(65535);
    EXPECT_TRUE(bsp::RebuildMeshFromTriangles(&m, sequence));
    EXPECT_EQ(m.indexCount, 65535);
}

// A box whose sides are n x n grids of quads, two outward triangles each.
void GridBoxMesh(MeshRecord& mesh, const cVector3& lo, const cVector3& hi, int n) {
    Faces faces;
    const cVector3 size = hi - lo;
    // Each side is given in the unit cube by a corner and two edge directions, ordered so that u x
    // v points outward. The first has u = +z and v = +y, whose product is -x, right for the side
    // at x = 0.
    struct Side {
        cVector3 origin, u, v;
    } sides[6] = {
        {{0, 0, 0}, {0, 0, 1}, {0, 1, 0}}, {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}, {{0, 0, 0}, {1, 0, 0}, {0, 0, 1}},
        {{0, 1, 0}, {0, 0, 1}, {1, 0, 0}}, {{0, 0, 0}, {0, 1, 0}, {1, 0, 0}}, {{0, 0, 1}, {1, 0, 0}, {0, 1, 0}},
    };
    for (const Side& s : sides)
        for (int i = 0; i < n; ++i)
            for (int j = 0; j < n; ++j) {
                // Takes a grid point from 0 to n along each direction, as a fraction of the side,
                // and stretches the unit cube onto the box from lo to hi.
                auto at = [&](int a, int b) {
                    const cVector3 c = s.origin + s.u * (float(a) / float(n)) + s.v * (float(b) / float(n));
                    return lo + cVector3(c.x * size.x, c.y * size.y, c.z * size.z);
                };
                // Both triangles turn from u towards v, so both keep the outward direction of the
                // side.
                faces.push_back(Triangle(at(i, j), at(i + 1, j), at(i + 1, j + 1)));
                faces.push_back(Triangle(at(i, j), at(i + 1, j + 1), at(i, j + 1)));
            }
    FillMesh(mesh, faces);
}

// Two boxes of 13,872 triangles each, B barely overlapping A (union) or inside it (difference,
// a hollow): the result passes the 21,845 triangles a mesh holds. A keeps its shape and the
// operation says why.
TEST(Csg, AResultPastTheIndexLimitIsRefusedAndSaysSo) {
    const D3DXMATRIX id = Identity();
    for (int op = 0; op < 2; ++op) {
        MeshRecord a, b;
        // 6 sides * 34 * 34 quads * 2 gives 13872 triangles, or 41616 indexes. Each input fits
        // alone, while both surfaces together come to 27744 triangles, past the limit even when
        // the union loses the small part that overlaps.
        GridBoxMesh(a, {0, 0, 0}, {1, 1, 1}, 34);
        if (op == 0) GridBoxMesh(b, {0.9f, 0.1f, 0.1f}, {1.9f, 1.1f, 1.1f}, 34);
        else GridBoxMesh(b, {0.1f, 0.1f, 0.1f}, {0.9f, 0.9f, 0.9f}, 34);
        const std::vector<Triangle3> before = Triangles(a);
        EXPECT_FALSE(op == 0 ? bsp::CsgUnion(&a, id, &b, id) : bsp::CsgDifference(&a, id, &b, id)) << op;
        // Tells this refusal apart from the other reasons for a false result, and has to be read
        // before the next operation.
        EXPECT_TRUE(bsp::CsgResultTooLarge()) << op;
        EXPECT_EQ(a.indexCount, 41616) << op;
        const std::vector<Triangle3> after = Triangles(a);
        ASSERT_EQ(after.size(), before.size());
        // The matrices are identities and the refusal must come before A is written, so the
        // corners are compared exactly, without a tolerance.
        for (std::size_t t = 0; t < after.size(); ++t)
            for (int c = 0; c < 3; ++c) ASSERT_EQ(after[t].p[c], before[t].p[c]) << op << " " << t;
    }
    // A result that fits says nothing.
    MeshRecord a, b;
    BoxMesh(a, {0, 0, 0}, {1, 1, 1});
    BoxMesh(b, {0.5f, 0, 0}, {1.5f, 1, 1});
    EXPECT_TRUE(bsp::CsgUnion(&a, id, &b, id));
    // The two operations above left the answer true, so a successful one has to reset it.
    EXPECT_FALSE(bsp::CsgResultTooLarge());
}

TEST(CsgMesh, WeldStoresASharedCornerOnce) {
    bsp::cVertex corner({0, 0, 0});
    corner.normal = {0, 0, 1};
    std::vector<bsp::cVertex> sequence;
    for (int t = 0; t < 3; ++t) {
        bsp::cVertex b({float(t + 1), 0, 0}), c({float(t + 1), 1, 0});
        b.normal = c.normal = corner.normal;
        // Three triangles fan out from one corner: nine corners in all, of which the shared one is
        // stored once and the other six are distinct, giving 7 vertices and 9 indexes.
        sequence.insert(sequence.end(), {corner, b, c});
    }
    MeshRecord m;
    ASSERT_TRUE(model::SetupMesh(&m, 0x112, 1, 0));
    ASSERT_TRUE(bsp::RebuildMeshFromTriangles(&m, sequence));
    EXPECT_EQ(m.vertexCount, 7);
    EXPECT_EQ(m.indexCount, 9);
    // The shared corner comes first in each triangle, so indexes 0, 3 and 6 must all name the
    // first vertex stored.
    EXPECT_EQ(m.indexData[0], 0u);
    EXPECT_EQ(m.indexData[3], 0u);
    EXPECT_EQ(m.indexData[6], 0u);
    EXPECT_TRUE(bsp::VerticesEqual(corner, corner));
    bsp::cVertex other = corner;
    // Equality covers the texture coordinates and has no tolerance: even a difference of 1e-7
    // keeps two vertices apart, so welding cannot shift a value.
    other.v = 1e-7f;
    EXPECT_FALSE(bsp::VerticesEqual(corner, other));
}

TEST(CsgMesh, RemoveInsideUsesAllCornersOfATurnedBox) {
    // A row of small triangles along z at x = 0; B a unit box turned 45 degrees about y, whose
    // world box reaches to +-0.707 on x and z.
    Faces row;
    for (int i = 0; i < 10; ++i) {
        const float z = -0.8f + 0.2f * float(i);
        // The rows start at z = -0.8, -0.6 and so on up to 1.0. With x = 0 and y between 0.4 and
        // 0.45 they lie well within the box's other two extents, so z alone decides which are
        // removed.
        row.push_back(Triangle({0, 0.4f, z}, {0, 0.45f, z}, {0, 0.4f, z + 0.05f}));
    }
    MeshRecord a, b;
    FillMesh(a, row);
    BoxMesh(b, {-0.5f, 0, -0.5f}, {0.5f, 1, 0.5f});
    D3DXMATRIX turn;
    D3DXMatrixRotationY(&turn, 0.78539816f);
    ASSERT_TRUE(bsp::CsgRemoveInside(&a, Identity(), &b, turn));
    // Grown by 0.1 the box reaches z = +-0.807: the triangles from z = 0.8 and 1.0 stay. The
    // minimum and maximum corners alone turn to z = 0 (grown, +-0.1), holding only the one at 0.
    EXPECT_EQ(a.indexCount, 3 * 2) << "kept";
    MeshRecord c;
    FillMesh(c, row);
    MeshRecord same;
    FillMesh(same, row);
    // The same row serves as both meshes, so every triangle lies within the other's box, yet all
    // ten must stay and the call still reports success.
    EXPECT_TRUE(bsp::CsgRemoveInside(&c, Identity(), &same, Identity()));
    EXPECT_EQ(c.indexCount, 30) << "equal boxes change nothing";
    D3DXMATRIX flat;
    // Scaling x by 0 gives A a matrix without an inverse, which is refused here as in the other
    // operations.
    D3DXMatrixScaling(&flat, 0, 1, 1);
    EXPECT_FALSE(bsp::CsgRemoveInside(&c, flat, &b, turn));
    EXPECT_FALSE(bsp::CsgRemoveInside(nullptr, flat, &b, turn));
}

}  // namespace
}  // namespace bsp_test
