// Engine meshes through D3DX meshes and back, format changes, normals, bone influences and
// X mesh files.
#include <assimp/material.h>
#include <assimp/scene.h>
#include <gtest/gtest.h>

#include <unistd.h>
#include <assimp/Importer.hpp>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "objects/geometry/d3dx_mesh_conversion.h"
#include "objects/model/builders.h"
#include "objects/model/mesh_data.h"
#include "objects/model/mesh_services.h"
#include "runtime/core/errors.h"
#include "runtime/core/errors_hooks.h"

namespace {

namespace model = vantor::objects::model;
namespace geometry = vantor::objects::geometry;
using vantor::platform::ComRef;

// Receives the codes that the geometry code stores through the handler installed in SetUp; a test
// reads it after a call that should fail.
int errorWord = 0;

class ConversionTest : public ::testing::Test {
protected:
    // Clears the word before each test, so a code stored by one test cannot satisfy or spoil a
    // check in the next.
    void SetUp() override {
        errorWord = 0;
        vantor::core::SetErrorHandler(&errorWord);
    }
};

// An unindexed list of six vertices (two triangles) in 0x112.
void TwoTriangles(model::MeshRecord& mesh) {
    // ASSERT_TRUE returns from this helper only, which is why it must be void; a calling test
    // would run on with whatever the mesh holds. Zero indices make the list unindexed.
    ASSERT_TRUE(model::SetupMesh(&mesh, 0x112, 6, 0));
    // Each vertex gets its own x (its number) and u (number / 6), so a later check can tell which
    // vertex it reads: vertex 4 has x 4 and u 4/6. The normal is (0, 0, 1) throughout.
    for (int v = 0; v < 6; ++v)
        model::WriteMeshVertex(&mesh, v, float(v), float(v % 2), 0, 0, 0, 1, 0xFFFFFFFF, float(v) / 6, 0);
    // The draw fields are filled in by hand: 6 vertices in a triangle list make 6 / 3 = 2
    // primitives, the face count expected after conversion.
    mesh.primitiveType = D3DPT_TRIANGLELIST;
    mesh.drawVertexCount = 6;
    mesh.drawPrimitiveCount = 2;
}

TEST_F(ConversionTest, AnUnindexedListGainsTheIdentityIndices) {
    model::MeshRecord mesh;
    TwoTriangles(mesh);
    ComRef<ID3DXMesh> d3dx = ComRef<ID3DXMesh>::Adopt(geometry::MeshToD3DXMesh(&mesh, nullptr, 0));
    ASSERT_TRUE(d3dx);
    EXPECT_EQ(d3dx->GetNumFaces(), 2u);
    // The conversion also changes its source: the engine mesh itself, set up with no indices, now
    // holds 0 to 5, one per vertex in order.
    EXPECT_EQ(mesh.indexData, (std::vector<uint32_t>{0, 1, 2, 3, 4, 5}));
}

TEST_F(ConversionTest, MeshesOfMoreThan65535VerticesStore7029AndStayUnchanged) {
    model::MeshRecord mesh;
    // 70000 vertices are more than 16-bit indices can number, so both the conversion and the
    // format change have to refuse this mesh.
    ASSERT_TRUE(model::SetupMesh(&mesh, 0x112, 70000, 0));
    mesh.drawPrimitiveCount = 1;
    // Copied before either call, so one comparison at the end covers both the refused conversion
    // and the refused format change.
    const std::vector<uint8_t> before = mesh.vertexData;
    EXPECT_EQ(geometry::MeshToD3DXMesh(&mesh, nullptr, 0), nullptr);
    EXPECT_EQ(errorWord, 7029);
    // No result is looked at here; the refusal shows only in the format staying 0x112 and the
    // vertex bytes staying equal.
    geometry::ConvertMeshFvf(&mesh, 0x152);
    EXPECT_EQ(mesh.fvf, 0x112u);
    EXPECT_EQ(mesh.vertexData, before);
}

TEST_F(ConversionTest, ALargeD3DXMeshComesBackUnindexed) {
    ID3DXMesh* raw = nullptr;
    // D3DXMESH_32BIT makes the index buffer hold 32-bit values. The uint32_t pointer used for the
    // lock below depends on it; without the flag the entries would be 16 bits wide.
    ASSERT_EQ(D3DXCreateMeshFVF(30000, 3, D3DXMESH_MANAGED | D3DXMESH_32BIT, 0x112, nullptr, &raw), D3D_OK);
    ComRef<ID3DXMesh> d3dx = ComRef<ID3DXMesh>::Adopt(raw);
    uint32_t* indices = nullptr;
    d3dx->LockIndexBuffer(0, reinterpret_cast<void**>(&indices));
    // Each of the 30000 faces uses the same corners 0, 1 and 2, so the mesh has just 3 vertices
    // but 30000 * 3 = 90000 indices.
    for (int i = 0; i < 90000; ++i) indices[i] = uint32_t(i % 3);
    d3dx->UnlockIndexBuffer();
    model::MeshRecord mesh;
    ASSERT_TRUE(geometry::D3DXMeshToMesh(&mesh, d3dx.Get()));
    // Each face corner becomes a vertex of its own: the 3 shared vertices come back as 90000, and
    // the index list is left empty.
    EXPECT_EQ(mesh.vertexCount, 90000);
    EXPECT_EQ(mesh.indexCount, 0);
    EXPECT_EQ(mesh.needsRebatch, 1);
}

TEST_F(ConversionTest, AFormatTheMeshCannotTakeLeavesItAsItWas) {
    // Blend weights without an engine layout: the set-up fails and nothing is copied.
    ID3DXMesh* raw = nullptr;
    ASSERT_EQ(D3DXCreateMeshFVF(1, 3, D3DXMESH_MANAGED, D3DFVF_XYZB2 | D3DFVF_NORMAL, nullptr, &raw), D3D_OK);
    ComRef<ID3DXMesh> d3dx = ComRef<ID3DXMesh>::Adopt(raw);
    model::MeshRecord mesh;
    // The target starts with real contents, because "left as it was" could not be told from
    // "emptied" on a blank record.
    TwoTriangles(mesh);
    const std::vector<uint8_t> before = mesh.vertexData;
    EXPECT_FALSE(geometry::D3DXMeshToMesh(&mesh, d3dx.Get()));
    EXPECT_EQ(mesh.fvf, 0x112u);
    EXPECT_EQ(mesh.vertexCount, 6);
    EXPECT_EQ(mesh.vertexData, before);
}

TEST_F(ConversionTest, ConvertingFormatsKeepsSharedElementsAndAddsADiffuseColour) {
    model::MeshRecord mesh;
    TwoTriangles(mesh);
    geometry::ConvertMeshFvf(&mesh, 0x152);
    ASSERT_EQ(mesh.fvf, 0x152u);
    // Position 12 bytes, normal 12, diffuse colour 4 and one texture pair 8 make 36; the old
    // format without the colour took 32.
    EXPECT_EQ(mesh.stride, 36);
    model::FvfLayout layout;
    // The layout gives each element's place counted in floats. It is looked up for the new format
    // because the added colour comes before the texture pair and moves u from float 6 to float 7.
    ASSERT_TRUE(model::GetFvfLayout(0x152, layout));
    // A stride of 36 bytes is 9 floats, so 9 * 4 skips four vertices and v points at vertex 4,
    // whose x is 4 and u 4/6.
    const float* v = reinterpret_cast<const float*>(mesh.vertexData.data()) + 9 * 4;
    EXPECT_EQ(v[layout.entry[model::kLayoutX]], 4.0f);
    EXPECT_EQ(v[layout.entry[model::kLayoutNormalZ]], 1.0f);
    EXPECT_FLOAT_EQ(v[layout.entry[model::kLayoutU]], 4.0f / 6);
}

TEST_F(ConversionTest, NormalsAreGeneratedOnlyWhereTheFormatHasThem) {
    model::MeshRecord bare;
    ASSERT_TRUE(model::SetupMesh(&bare, D3DFVF_XYZ, 3, 0));
    bare.drawPrimitiveCount = 1;
    const std::vector<uint8_t> before = bare.vertexData;
    // The format has no room for a normal, so the call must leave the bytes alone rather than
    // write past the position.
    model::GenerateMeshNormals(&bare);
    EXPECT_EQ(bare.vertexData, before);
    // Vertex 0 stays as SetupMesh left it. With corners (0, 0, 0), (1, 0, 0) and (0, 1, 0) the
    // cross product of the two edges is (0, 0, 1).
    model::WriteMeshVertex(&bare, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0);
    model::WriteMeshVertex(&bare, 2, 0, 1, 0, 0, 0, 0, 0, 0, 0);
    // Unlike GenerateMeshNormals, this first widens the format to one with a normal and then fills
    // it in.
    geometry::AddMeshNormals(&bare);
    ASSERT_EQ(bare.fvf, DWORD(D3DFVF_XYZ | D3DFVF_NORMAL));
    // Skips the three position floats of vertex 0, so n[2] is the z of its new normal.
    const float* n = reinterpret_cast<const float*>(bare.vertexData.data()) + 3;
    EXPECT_FLOAT_EQ(n[2], 1.0f);
}

TEST_F(ConversionTest, FourHeaviestBonesAreWrittenLowestNumberFirstOnTies) {
    model::MeshRecord mesh;
    mesh.bones.resize(5);
    // Bone 1 is heaviest, then 2 and 3 tie at 0.2, and 0 and 4 tie at 0.1 for the last of four
    // places. The lower number wins each tie, so bone 4 drops out.
    const float weights[5] = {0.1f, 0.4f, 0.2f, 0.2f, 0.1f};
    for (int b = 0; b < 5; ++b) {
        // Each bone names vertex 0 and also vertex 99, while the D3DX mesh made below has only
        // three vertices.
        mesh.bones[std::size_t(b)].vertices = {0, 99};
        mesh.bones[std::size_t(b)].weights = {weights[b], 1.0f};
    }
    // Position, then four weights and four bone numbers.
    D3DVERTEXELEMENT9 declaration[] = {
        {0, 0, D3DDECLTYPE_FLOAT3, 0, D3DDECLUSAGE_POSITION, 0},
        {0, 12, D3DDECLTYPE_FLOAT4, 0, D3DDECLUSAGE_BLENDWEIGHT, 0},
        {0, 28, D3DDECLTYPE_FLOAT4, 0, D3DDECLUSAGE_BLENDINDICES, 0},
        D3DDECL_END(),
    };
    ID3DXMesh* raw = nullptr;
    ASSERT_EQ(D3DXCreateMesh(1, 3, D3DXMESH_MANAGED, declaration, nullptr, &raw), D3D_OK);
    ComRef<ID3DXMesh> d3dx = ComRef<ID3DXMesh>::Adopt(raw);
    // Byte offsets of the weights and of the bone numbers, then the vertex size. They must agree
    // with the declaration: 12 + 16 = 28 and 28 + 16 = 44.
    geometry::WriteBoneInfluences(&mesh, d3dx.Get(), 12, 28, 44);
    float* v = nullptr;
    d3dx->LockVertexBuffer(0, reinterpret_cast<void**>(&v));
    // The four kept weights add up to 0.9 and are expected as given: they are not scaled up to 1
    // after the fifth bone is dropped.
    EXPECT_EQ(std::vector<float>(v + 3, v + 7), (std::vector<float>{0.4f, 0.2f, 0.2f, 0.1f}));
    EXPECT_EQ(std::vector<float>(v + 7, v + 11), (std::vector<float>{1, 2, 3, 0}));
    // Vertex 99 is past the mesh: skipped, not written.
    EXPECT_EQ(v[11 + 3], 0.0f);
}

TEST_F(ConversionTest, TwoLimbsMergeIntoOneMeshWithTheSecondOffset) {
    model::ObjectRecord object;
    object.root = new model::FrameRecord;
    object.root->child = new model::FrameRecord;
    object.root->child->parent = object.root;
    for (model::FrameRecord* f : {object.root, object.root->child}) {
        f->mesh = new model::MeshRecord;
        ASSERT_TRUE(model::SetupMesh(f->mesh, 0x112, 4, 12));
        // Two triangles of a quad followed by the same two with reversed winding: 12 indices, 4
        // triangles. The last index is 1, which the merged check at place 23 relies on.
        const uint32_t quad[12] = {0, 1, 2, 0, 2, 3, 0, 3, 2, 0, 2, 1};
        std::copy(quad, quad + 12, f->mesh->indexData.begin());
        f->mesh->drawVertexCount = 4;
        f->mesh->drawPrimitiveCount = 4;
    }
    // Only the child is moved. Its combined matrix is set directly, so the merge has to apply that
    // matrix to the vertices for the shift of 10 to appear.
    D3DXMatrixTranslation(&object.root->child->combined, 10, 0, 0);
    // The root comes first in both lists, so its 4 vertices take numbers 0 to 3 and the child's
    // start at 4.
    object.frameList = {object.root, object.root->child};
    object.meshList = {object.root->mesh, object.root->child->mesh};
    model::MeshRecord* merged = nullptr;
    ASSERT_TRUE(geometry::BuildMeshFromObject(&merged, &object));
    // The merged mesh is a new record handed out through the pointer; the unique_ptr deletes it at
    // the end, even when an ASSERT below returns early.
    std::unique_ptr<model::MeshRecord> owned(merged);
    EXPECT_EQ(merged->vertexCount, 8);
    ASSERT_EQ(merged->indexCount, 24);
    // The child's indices are raised by the root's 4 vertices: its first, 0, becomes 4, and its
    // last, 1, becomes 5 at place 23.
    EXPECT_EQ(merged->indexData[12], 4u);
    EXPECT_EQ(merged->indexData[23], 5u);
    EXPECT_EQ(merged->drawPrimitiveCount, 8);
    EXPECT_EQ(model::VertexPosition(*merged, 4).x, 10.0f);
}

// The process number keeps test processes running at the same time from overwriting each other's
// files. An unset or empty TMPDIR falls back to /tmp.
std::string TempFile(const char* name) {
    const char* root = std::getenv("TMPDIR");
    return std::string(root && *root ? root : "/tmp") + "/vantor-geometry-" + std::to_string(getpid()) + "-" + name;
}

TEST_F(ConversionTest, MeshesSaveAsXTextAndLoadBack) {
    model::MeshRecord box;
    ASSERT_TRUE(model::BuildBoxMesh(true, &box, -1, -2, -3, 1, 2, 3, 0x112, 0));
    box.drawVertexCount = box.vertexCount;
    // The box has 6 sides of 4 vertices and 2 triangles, so 24 vertices and 36 indices, and 36 / 3
    // = 12 primitives.
    box.drawPrimitiveCount = box.indexCount / 3;
    const std::string path = TempFile("box.x");
    ASSERT_TRUE(geometry::SaveXMesh(path.c_str(), &box));
    model::MeshRecord* loaded = nullptr;
    ASSERT_TRUE(geometry::LoadXMesh(path.c_str(), &loaded));
    EXPECT_EQ(loaded->vertexCount, 24);
    EXPECT_EQ(loaded->indexCount, 36);
    EXPECT_EQ(loaded->drawPrimitiveCount, 12);
    // Byte equality can be asked for after a trip through decimal text because the corners are
    // whole numbers, which lose nothing on the way.
    EXPECT_EQ(loaded->vertexData, box.vertexData);
    EXPECT_EQ(loaded->indexData, box.indexData);
    EXPECT_TRUE(geometry::FreeMeshRecord(loaded));
    std::remove(path.c_str());
    model::MeshRecord* none = nullptr;
    // With the file gone the load has to fail and leave the caller's pointer null.
    EXPECT_FALSE(geometry::LoadXMesh(path.c_str(), &none));
    EXPECT_EQ(none, nullptr);
}

// A mesh's material and texture name go into the file and come back; material groups are
// written each with the faces it draws.
TEST_F(ConversionTest, SavedMeshesKeepTheirMaterialsAndTextureNames) {
    model::MeshRecord box;
    ASSERT_TRUE(model::BuildBoxMesh(true, &box, -1, -2, -3, 1, 2, 3, 0x112, 0));
    box.drawVertexCount = box.vertexCount;
    box.drawPrimitiveCount = box.indexCount / 3;
    // The values are binary fractions that short decimals hold exactly, so the loaded material can
    // be compared with memcmp. Ambient equals diffuse because the file has a single face colour to
    // restore both from.
    box.material.Diffuse = box.material.Ambient = {0.25f, 0.5f, 1.0f, 1.0f};
    box.material.Specular = {0.5f, 0.5f, 0.5f, 1.0f};
    box.material.Emissive = {0.0f, 0.0f, 0.125f, 1.0f};
    box.material.Power = 8.0f;
    // Slot 0 must exist before its name is set; textures[0] on an empty list would be out of
    // bounds.
    ASSERT_TRUE(model::GrowTextureSlots(&box, 0));
    box.textures[0].name = "crate.png";
    const std::string path = TempFile("material.x");
    ASSERT_TRUE(geometry::SaveXMesh(path.c_str(), &box));
    std::string text;
    if (FILE* f = std::fopen(path.c_str(), "rb")) {
        char buffer[4096];
        for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, f)) > 0;) text.append(buffer, n);
        std::fclose(f);
    }
    EXPECT_NE(text.find("MeshMaterialList"), std::string::npos);
    EXPECT_NE(text.find("0.250000;0.500000;1.000000;1.000000;;"), std::string::npos) << text;
    EXPECT_NE(text.find("\"crate.png\";"), std::string::npos);
    model::MeshRecord* loaded = nullptr;
    ASSERT_TRUE(geometry::LoadXMesh(path.c_str(), &loaded));
    EXPECT_EQ(std::memcmp(&loaded->material, &box.material, sizeof box.material), 0);
    ASSERT_FALSE(loaded->textures.empty());
    EXPECT_EQ(loaded->textures[0].name, "crate.png");
    EXPECT_TRUE(geometry::FreeMeshRecord(loaded));

    // Two groups: the first four faces and the rest.
    box.materialGroups.resize(2);
    // The last three numbers are first index, index count and triangle count. Groups 0..12 and
    // 12..36 follow each other and together cover all 36 indices.
    box.materialGroups[0] = {"front.png", nullptr, box.material, 0, 12, 4};
    box.materialGroups[1] = {"", nullptr, model::LitDefaultMaterial(), 12, 24, 8};
    ASSERT_TRUE(geometry::SaveXMesh(path.c_str(), &box));
    ID3DXMesh* d3dx = nullptr;
    ID3DXBuffer* materials = nullptr;
    DWORD count = 0;
    // Read by D3DX itself, so the written file is checked independently of LoadXMesh.
    ASSERT_EQ(D3DXLoadMeshFromXA(path.c_str(), D3DXMESH_MANAGED, nullptr, nullptr, &materials, nullptr, &count, &d3dx),
              D3D_OK);
    ASSERT_EQ(count, 2u);
    const auto* entries = static_cast<const D3DXMATERIAL*>(materials->GetBufferPointer());
    EXPECT_STREQ(entries[0].pTextureFilename, "front.png");
    EXPECT_EQ(entries[1].pTextureFilename, nullptr);
    EXPECT_EQ(entries[1].MatD3D.Diffuse.r, 1.0f);
    DWORD* attributes = nullptr;
    ASSERT_EQ(d3dx->LockAttributeBuffer(0, &attributes), D3D_OK);
    // The attribute buffer has one entry per face, naming its material: faces 0 to 3 belong to
    // group 0, faces 4 to 11 to group 1.
    for (DWORD f = 0; f < 12; ++f) EXPECT_EQ(attributes[f], f < 4 ? 0u : 1u) << f;
    d3dx->UnlockAttributeBuffer();
    // Released only after the last look at entries, which points into this buffer.
    materials->Release();
    d3dx->Release();
    // libassimp reads the written file as one mesh per material: 4 faces of the first, with its
    // colour and texture, and 8 of the white one.
    Assimp::Importer importer;
    const aiScene* scene = importer.ReadFile(path, 0);
    ASSERT_NE(scene, nullptr) << importer.GetErrorString();
    ASSERT_EQ(scene->mNumMeshes, 2u);
    // The two meshes are told apart by their face count, so the order in which the importer lists
    // them does not matter.
    for (unsigned i = 0; i < 2; ++i) {
        const aiMesh& m = *scene->mMeshes[i];
        const aiMaterial& material = *scene->mMaterials[m.mMaterialIndex];
        aiColor4D diffuse;
        ASSERT_EQ(material.Get(AI_MATKEY_COLOR_DIFFUSE, diffuse), AI_SUCCESS);
        aiString texture;
        const bool textured = material.GetTexture(aiTextureType_DIFFUSE, 0, &texture) == AI_SUCCESS;
        if (m.mNumFaces == 4) {
            EXPECT_FLOAT_EQ(diffuse.b, 1.0f);
            EXPECT_FLOAT_EQ(diffuse.r, 0.25f);
            EXPECT_TRUE(textured);
            EXPECT_STREQ(texture.C_Str(), "front.png");
        } else {
            EXPECT_EQ(m.mNumFaces, 8u);
            EXPECT_FLOAT_EQ(diffuse.r, 1.0f);
            EXPECT_FALSE(textured);
        }
    }

    // LoadXMesh gives the groups back: materials, names and the triangles each draws.
    ASSERT_TRUE(geometry::LoadXMesh(path.c_str(), &loaded));
    ASSERT_EQ(loaded->materialGroups.size(), 2u);
    EXPECT_EQ(loaded->multiMaterial, 1);
    EXPECT_EQ(loaded->materialGroupCount, 2);
    for (std::size_t g = 0; g < 2; ++g) {
        SCOPED_TRACE(g);
        const model::MultiMaterialRecord& want = box.materialGroups[g];
        const model::MultiMaterialRecord& got = loaded->materialGroups[g];
        EXPECT_EQ(got.name, want.name);
        // The X format keeps the face colour (also the ambient here), power, and the specular
        // and emissive colours without their alpha.
        const D3DMATERIAL9 &w = want.material, &m = got.material;
        EXPECT_EQ(std::memcmp(&m.Diffuse, &w.Diffuse, sizeof w.Diffuse), 0);
        EXPECT_EQ(std::memcmp(&m.Ambient, &w.Diffuse, sizeof w.Diffuse), 0);
        EXPECT_EQ(std::memcmp(&m.Specular, &w.Specular, 3 * sizeof(float)), 0);
        EXPECT_EQ(std::memcmp(&m.Emissive, &w.Emissive, 3 * sizeof(float)), 0);
        EXPECT_EQ(m.Power, w.Power);
        EXPECT_EQ(got.triangleCount, want.triangleCount);
        EXPECT_EQ(got.indexCount, want.indexCount);
        ASSERT_LE(std::size_t(got.startIndex + got.indexCount), loaded->indexData.size());
        // Corners are compared by position and not by index number, so the check still holds if
        // loading numbers the vertices differently.
        for (int k = 0; k < want.indexCount; ++k) {
            const D3DXVECTOR3 a = model::VertexPosition(box, int(box.indexData[std::size_t(want.startIndex + k)]));
            const D3DXVECTOR3 b = model::VertexPosition(*loaded,
                                                        int(loaded->indexData[std::size_t(got.startIndex + k)]));
            EXPECT_EQ(a, b) << k;
        }
    }
    EXPECT_TRUE(geometry::FreeMeshRecord(loaded));
    std::remove(path.c_str());
}

}  // namespace
