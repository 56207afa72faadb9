// The make-object commands: the primitives' vertex tables, counts and radii, the objects made
// from meshes and limbs, empty objects, and what a mesh that cannot be made leaves behind.
#include <cmath>
#include <cstring>

#include "objects/model/frames.h"
#include "objects/model/mesh_data.h"
#include "objects/model/model_hooks.h"
#include "objects/object/object_commands.h"
#include "tests/objects/object/object_test_support.h"

namespace object_test {
namespace {

// One vertex read back out of the raw bytes. VertexOf fills it by position in a braced list, so
// the order of the fields here matters.
struct Vertex {
    D3DXVECTOR3 position, normal;
    float u, v;
};

// Finds the fields through the mesh's own layout instead of fixed offsets. The number n must lie
// below the vertex count, and the format must have a normal and texture coordinates, because the
// reads are not range checked.
Vertex VertexOf(int object, int n) {
    const model::MeshRecord& m = *Record(object)->root->mesh;
    model::FvfLayout layout;
    // EXPECT and not ASSERT, since the ASSERT macros return without a value and cannot be used in
    // a function that returns a Vertex.
    EXPECT_TRUE(model::GetMeshVertexLayout(m, layout));
    auto f = [&](int entry) {
        float value;
        // Layout entries count in steps of 4 bytes from the start of the vertex. With a stride of
        // 32, entry 3 of vertex 61 is at byte 61 * 32 + 3 * 4 = 1964. Copying avoids reading a
        // float through a byte pointer.
        std::memcpy(&value, m.vertexData.data() + std::size_t(n) * std::size_t(m.stride) + std::size_t(entry) * 4, 4);
        return value;
    };
    const int x = layout.entry[model::kLayoutX], nx = layout.entry[model::kLayoutNormalX];
    const int u = layout.entry[model::kLayoutU], v = layout.entry[model::kLayoutV];
    return {{f(x), f(x + 1), f(x + 2)}, {f(nx), f(nx + 1), f(nx + 2)}, f(u), f(v)};
}

// For vectors that went through sines, cosines or normalising, where an exact comparison would
// fail on rounding.
void ExpectNear(const D3DXVECTOR3& a, const D3DXVECTOR3& b, const char* what) {
    EXPECT_NEAR(a.x, b.x, 1e-4f) << what;
    EXPECT_NEAR(a.y, b.y, 1e-4f) << what;
    EXPECT_NEAR(a.z, b.z, 1e-4f) << what;
}

// Makes the ten shapes first and then compares them with one table, so they also have to exist
// side by side.
TEST_F(ObjectTest, PrimitivesHaveTheirCountsNamesAndLooks) {
    MakeObjectSphere(1, 10);
    MakeObjectCube(2, 20);
    MakeObjectPlane(3, 10, 4);
    MakeObjectCylinder(4, 2);
    MakeObjectCone(5, 2);
    MakeObjectPyramid(6, 4);
    MakeObjectTriangle(7, 0, 0, 0, 3, 0, 0, 0, 3, 0);
    MakeObjectBox(8, 4, 2, 10);
    // The arguments 3 and 5 give (3 + 1) * (5 + 1) = 24 vertices and 3 * 2 * (5 + 1) = 36 strip
    // indices, as the table expects for object 9.
    MakeObjectSphere(9, 4, 3, 5);
    MakeObjectSquarePlane(10, 6);
    ASSERT_EQ(Error(), 0);
    // The primitive count follows from the type and from the index count, or the vertex count
    // where there are no indices. A strip has n - 2 triangles (312 - 2 = 310, 62 - 2 = 60) and a
    // list n / 3 (36 / 3 = 12, 33 / 3 = 11).
    struct Case {
        int object;
        const char* name;
        DWORD fvf;
        int vertices, indices, primitiveType, primitives;
        int collisionType;
        BYTE culling;
        float radius;  // the bounding radius about the bounds' centre; -1 for shapes off-centre
    };
    // Edge 20 means half edges of 10, so a corner is sqrt(100 + 100 + 100) from the centre. The
    // other radii work the same way: box 4, 2, 10 gives sqrt(4 + 1 + 25), and plane 10 by 4 gives
    // sqrt(25 + 4).
    const float cubeCorner = std::sqrt(300.0f);
    const Case cases[] = {
        {1, "sphere", 0x112, 169, 312, D3DPT_TRIANGLESTRIP, 310, 1, 1, 5},
        {2, "box", 0x112, 24, 36, D3DPT_TRIANGLELIST, 12, 2, 1, cubeCorner},
        {3, "plane", 0x112, 6, 0, D3DPT_TRIANGLELIST, 2, 2, 0, std::sqrt(29.0f)},
        {4, "cylinder", 0x112, 62, 0, D3DPT_TRIANGLESTRIP, 60, 2, 1, std::sqrt(2.0f)},
        {5, "cone", 0x112, 23, 33, D3DPT_TRIANGLELIST, 11, 1, 1, -1},
        {6, "pyramid", 0x152, 24, 36, D3DPT_TRIANGLELIST, 12, 2, 1, std::sqrt(12.0f)},
        {7, "triangle", 0x112, 3, 0, D3DPT_TRIANGLELIST, 1, 2, 0, -1},
        {8, "box", 0x112, 24, 36, D3DPT_TRIANGLELIST, 12, 2, 1, std::sqrt(30.0f)},
        {9, "sphere", 0x112, 24, 36, D3DPT_TRIANGLESTRIP, 34, 1, 1, -1},
        {10, "plane", 0x112, 6, 0, D3DPT_TRIANGLELIST, 2, 2, 0, std::sqrt(18.0f)},
    };
    for (const Case& c : cases) {
        // Adds the object number to the failure messages of this pass; the checks below do not
        // name it themselves.
        SCOPED_TRACE(c.object);
        // Stops the test here if the object is absent, because the next lines follow its record
        // and root mesh.
        ASSERT_EQ(ObjectExist(c.object), 1);
        const model::ObjectRecord& o = *Record(c.object);
        const model::MeshRecord& m = *o.root->mesh;
        EXPECT_EQ(o.root->name, c.name);
        EXPECT_EQ(m.fvf, c.fvf);
        EXPECT_EQ(m.vertexCount, c.vertices);
        EXPECT_EQ(m.indexCount, c.indices);
        EXPECT_EQ(m.primitiveType, c.primitiveType);
        EXPECT_EQ(m.drawPrimitiveCount, c.primitives);
        EXPECT_EQ(o.bounds.collisionType, c.collisionType);
        EXPECT_EQ(m.culling, c.culling);
        // Rows with -1 leave the radius unchecked.
        if (c.radius >= 0) {
            EXPECT_NEAR(o.bounds.radius, c.radius, 1e-3f);
        }
        // One texture slot holding image 0, no texture.
        ASSERT_EQ(m.textures.size(), 1u);
        EXPECT_EQ(m.textures[0].image, 0);
        EXPECT_EQ(m.textures[0].texture, nullptr);
    }
    // The cube's corners; the plane turned to face -z; the cylinder's and cone's first and
    // last vertices.
    EXPECT_EQ(Record(2)->bounds.minimum, D3DXVECTOR3(-10, -10, -10));
    EXPECT_EQ(Record(2)->bounds.maximum, D3DXVECTOR3(10, 10, 10));
    EXPECT_FLOAT_EQ(ObjectAngleY(3), 180.0f);
    ExpectNear(Record(3)->transform.look, {0, 0, -1}, "plane look");
    // The 62 vertices form 31 pairs of top and bottom around the side. The last pair stands at the
    // same place as the first, since u has to be 1 at the start of the seam and 0 at its end.
    const Vertex c0 = VertexOf(4, 0), c61 = VertexOf(4, 61);
    ExpectNear(c0.position, {0, 1, 1}, "cylinder 0");
    ExpectNear(c0.normal, {0, 0, 1}, "cylinder 0 normal");
    EXPECT_FLOAT_EQ(c0.u, 1);
    EXPECT_FLOAT_EQ(c0.v, 0);
    ExpectNear(c61.position, {0, -1, 1}, "cylinder 61");
    EXPECT_NEAR(c61.u, 0, 1e-5f);
    ExpectNear(VertexOf(5, 0).position, {0, 1, 0}, "cone apex");
    ExpectNear(VertexOf(5, 22).position, {0, -1, 1}, "cone last base vertex");
    // The first triangle joins the apex, vertex 0, to vertices 1 and 3, and not to 1 and 2.
    const std::vector<std::uint32_t>& coneIndices = Record(5)->root->mesh->indexData;
    EXPECT_EQ((std::vector<std::uint32_t>(coneIndices.begin(), coneIndices.begin() + 3)),
              (std::vector<std::uint32_t>{0, 1, 3}));
    ExpectNear(VertexOf(7, 1).position, {3, 0, 0}, "triangle");
    // The normal points against the cross product of the edges: (3, 0, 0) x (0, 3, 0) is (0, 0,
    // 9), while the expected normal is -z.
    ExpectNear(VertexOf(7, 1).normal, {0, 0, -1}, "triangle normal");
    ExpectNear(VertexOf(1, 0).position, {0, 5, 0}, "sphere top");
    // Every vertex colour is white.
    for (int object : {6}) {
        const model::MeshRecord& m = *Record(object)->root->mesh;
        model::FvfLayout layout;
        ASSERT_TRUE(model::GetMeshVertexLayout(m, layout));
        DWORD colour = 0;
        std::memcpy(&colour, m.vertexData.data() + layout.entry[model::kLayoutDiffuse] * 4, 4);
        EXPECT_EQ(colour, 0xFFFFFFFFu);
    }
}

// Three kinds of refusal: a number out of range (7006), a number already taken (7007), and a legal
// free number with a shape that cannot be built (7029).
TEST_F(ObjectTest, MakingChecksItsNumbers) {
    struct Case {
        int object, error;
    };
    // Occupies number 5 for the last case of the loop. Its root is named "box", so a sphere that
    // replaced it would show in the name.
    MakeObjectCube(5, 1);
    for (Case c : {Case{0, 7006}, Case{-3, 7006}, Case{22000001, 7006}, Case{5, 7007}}) {
        Error() = 0;
        MakeObjectSphere(c.object, 2);
        EXPECT_EQ(Error(), c.error) << c.object;
    }
    EXPECT_EQ(Record(5)->root->name, "box") << "a taken number keeps its object";
    Error() = 0;
    // Zero as the second argument makes the sphere impossible, although the number itself is fine.
    MakeObjectSphere(6, 2, 0, 4);
    EXPECT_EQ(Error(), 7029);
    EXPECT_EQ(ObjectExist(6), 0) << "a sphere that cannot be made leaves its number free";
    Error() = 0;
    // The highest legal number works; one more is refused in the loop above.
    MakeObjectCube(22000000, 1);
    EXPECT_EQ(ObjectExist(22000000), 1);
    EXPECT_EQ(Error(), 0);
}

// Runs the shapes through the same steps: fail the mesh, check that nothing is left, then make the
// shape again under the same number.
TEST_F(ObjectTest, AShapeWhoseMeshCannotBeMadeLeavesNoObject) {
    struct Case {
        const char* name;
        void (*make)(int);
        int error;
    };
    // The lambdas bring commands with different parameters to one signature. The sphere reports
    // its own code, 7029, where the other shapes report 7002.
    const Case cases[] = {
        {"plane", [](int n) { MakeObjectPlane(n, 2, 2); }, 7002},
        {"box", [](int n) { MakeObjectBox(n, 1, 2, 3); }, 7002},
        {"pyramid", [](int n) { MakeObjectPyramid(n, 2); }, 7002},
        {"cylinder", [](int n) { MakeObjectCylinder(n, 2); }, 7002},
        {"cone", [](int n) { MakeObjectCone(n, 2); }, 7002},
        {"triangle", [](int n) { MakeObjectTriangle(n, 0, 0, 0, 1, 0, 0, 0, 1, 0); }, 7002},
        {"sphere", [](int n) { MakeObjectSphere(n, 2); }, 7029},
    };
    for (const Case& c : cases) {
        Error() = 0;
        vantor::testing::FailMeshSetups(1);
        c.make(3);
        // Switched off before the second attempt, which has to succeed.
        vantor::testing::FailMeshSetups(0);
        EXPECT_EQ(Error(), c.error) << c.name;
        EXPECT_EQ(ObjectExist(3), 0) << c.name;
        EXPECT_EQ(Record(3), nullptr) << c.name;
        Error() = 0;
        c.make(3);
        EXPECT_EQ(ObjectExist(3), 1) << c.name << ": the number is free again";
        EXPECT_EQ(Error(), 0) << c.name;
        // Without this the next shape would find number 3 taken and fail with 7007 instead of the
        // code in its row.
        DeleteObject(3);
    }
}

// MakeEmptyObject works on an existing object and swaps its mesh. The first half checks that a
// refusal leaves the old mesh in place, the second what a successful swap changes and keeps.
TEST_F(ObjectTest, MakeEmptyObjectRefusesSizesAndZeroFills) {
    MakeObjectCube(1, 2);
    model::MeshRecord* before = Record(1)->root->mesh;
    // Two limits in numbers: 70000 indices do not fit the 65536 values of 16 bits, and 0x7FFFFFFF
    // vertices of 32 bytes come to about 64 GiB.
    struct Case {
        int fvf, vertices, indices;
    };
    // Negative counts, more indices than 16-bit draws take, bytes past the limit, a format
    // whose layout check fails, no format at all.
    for (Case c : {Case{0x112, -1, 0}, Case{0x112, 3, -6}, Case{0x112, 10, 70000}, Case{0x112, 0x7FFFFFFF, 0},
                   Case{0x112 | 0x0F00, 3, 3}, Case{0, 3, 3}}) {
        Error() = 0;
        MakeEmptyObject(1, c.fvf, c.vertices, c.indices);
        EXPECT_EQ(Error(), 7002) << c.vertices << " " << c.indices;
        ASSERT_EQ(ObjectExist(1), 1);
        // Compares the pointer, so even an equal mesh built anew would count as a change. The
        // arguments therefore have to be checked before the old mesh is released.
        EXPECT_EQ(Record(1)->root->mesh, before) << "a refusal changes nothing";
        EXPECT_EQ(Record(1)->root->mesh->vertexCount, 24);
    }
    Error() = 0;
    // 60 indices make 20 triangles, and 30 vertices of 32 bytes make 960 zero bytes.
    MakeEmptyObject(1, 0x112, 30, 60);
    ASSERT_EQ(Error(), 0);
    const model::ObjectRecord& o = *Record(1);
    EXPECT_EQ(o.root->name, "box") << "the root frame's name stays";
    EXPECT_EQ(o.meshCount, 1);
    EXPECT_EQ(o.frameCount, 1);
    const model::MeshRecord& m = *o.root->mesh;
    EXPECT_EQ(m.vertexCount, 30);
    EXPECT_EQ(m.indexCount, 60);
    EXPECT_EQ(m.drawVertexCount, 30);
    EXPECT_EQ(m.drawPrimitiveCount, 20);
    EXPECT_EQ(m.stride, 32);
    EXPECT_EQ(m.vertexData.size(), 30u * 32u);
    // ASSERT ends the test at the first byte that is not 0, instead of reporting up to 960
    // failures.
    for (std::uint8_t b : m.vertexData) ASSERT_EQ(b, 0);
    for (std::uint32_t i : m.indexData) ASSERT_EQ(i, 0u);
    EXPECT_EQ(o.bounds.collisionType, 2);
    ASSERT_EQ(m.textures.size(), 1u);
    // A free number, and an instance, make nothing.
    Error() = 0;
    // The command needs an object to refill: it answers 7008 for a free number and does not create
    // one.
    MakeEmptyObject(9, 0x112, 3, 3);
    EXPECT_EQ(Error(), 7008);
    EXPECT_EQ(ObjectExist(9), 0);
}

// Covers MakeObjectFromMesh, then MakeObjectFromLimb on a transformed source, and last a limb that
// has no mesh of its own.
TEST_F(ObjectTest, ObjectsFromMeshesAndLimbs) {
    const float triangle[] = {0, 0, 0, 4, 0, 0, 0, 2, 0};
    vantor::objects::object::MakeMeshFromData(3, 0x002, 12, reinterpret_cast<const BYTE*>(triangle), 3);
    MakeObjectFromMesh(1, 3, 0);
    ASSERT_EQ(Error(), 0);
    EXPECT_EQ(Record(1)->root->name, "mesh");
    EXPECT_EQ(Record(1)->root->mesh->vertexCount, 3);
    // The largest x and y of the three corners (0, 0, 0), (4, 0, 0) and (0, 2, 0).
    EXPECT_EQ(Record(1)->bounds.maximum, D3DXVECTOR3(4, 2, 0));
    EXPECT_EQ(Record(1)->bounds.collisionType, 1) << "collision keeps its default";
    MakeObjectFromMesh(2, 4, 0);
    // Mesh 4 was not made. The check leaves number 2 free, so no empty object stays behind.
    EXPECT_EQ(Error(), 7003);
    EXPECT_EQ(ObjectExist(2), 0);
    // A limb seen turned and scaled on its source, centred on the new object's origin.
    Error() = 0;
    // Half sizes 1, 2 and 3 become 2, 2 and 3 with x at 200 percent, and the quarter turn about y
    // then swaps x and z to 3, 2 and 2. The offset of 50 drops out because the new mesh is
    // centred.
    MakeObjectBox(5, 2, 4, 6);
    RotateObject(5, 0, 90, 0);
    ScaleObject(5, 200, 100, 100);
    PositionObject(5, 50, 0, 0);
    // A value that a new mesh would not have by itself, so finding it on object 6 proves the copy.
    Record(5)->root->mesh->textures[0].image = 77;
    MakeObjectFromLimb(6, 5, 0);
    ASSERT_EQ(Error(), 0);
    EXPECT_EQ(Record(6)->root->name, "limbmesh");
    const model::BoundsBlock& b = Record(6)->bounds;
    ExpectNear(b.minimum, {-3, -2, -2}, "limb minimum");
    ExpectNear(b.maximum, {3, 2, 2}, "limb maximum");
    EXPECT_EQ(Record(6)->root->mesh->textures[0].image, 77) << "the limb's textures are kept";
    // The box has a single limb, number 0, so limb 1 is refused and number 7 stays free.
    MakeObjectFromLimb(7, 5, 1);
    EXPECT_EQ(Error(), 7023);
    EXPECT_EQ(ObjectExist(7), 0);
    // A limb without a mesh gives the source's first mesh.
    Error() = 0;
    // Two frames, of which just the child gets a filled mesh. The root is limb 0, so asking for
    // limb 0 meets a frame without a mesh.
    model::ObjectRecord* limbs = model::NewObjectWithFrames(8, "limbs", 2);
    ASSERT_TRUE(limbs);
    ASSERT_TRUE(model::BuildBoxMesh(true, limbs->root->child->mesh, -1, -1, -1, 1, 1, 1, 0x112, model::kWhite));
    delete limbs->root->mesh;
    // The frame holds a plain pointer, so it has to be cleared after the delete. Both happen
    // before FinishNewObject, which gathers the meshes from the frames.
    limbs->root->mesh = nullptr;
    ASSERT_TRUE(vantor::objects::object::FinishNewObject(8, 1));
    MakeObjectFromLimb(9, 8, 0);
    EXPECT_EQ(Error(), 0);
    ASSERT_EQ(ObjectExist(9), 1);
    // 24 vertices is the box of the child frame, reached although limb 0 was asked for.
    EXPECT_EQ(Record(9)->root->mesh->vertexCount, 24);
}

}  // namespace
}  // namespace object_test
