// D3DX meshes: creation, clones between formats, normals, and X mesh files in and out (the
// saved text checked by assimp where it is installed).
#include <gtest/gtest.h>

#include <unistd.h>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/d3dxmesh/d3dx_mesh.h"
#include "platform/d3dxof/dxfile.h"

namespace {

// Laid over locked vertex buffers of format XYZ, NORMAL, TEX1, so the field order has to match
// that format: position at byte 0, normal at 12, texture coordinates at 24, 32 bytes in all.
struct Vertex {
    float x, y, z, nx, ny, nz, u, v;
};

// Makes a unit square in the z = 0 plane from four shared vertices and two triangles. The caller
// owns the returned mesh and must release it; null means creation failed. Indices are written as
// 16-bit values, so options must not include D3DXMESH_32BIT.
ID3DXMesh* Quad(DWORD options = D3DXMESH_MANAGED) {
    ID3DXMesh* mesh = nullptr;
    if (FAILED(D3DXCreateMeshFVF(2, 4, options, D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_TEX1, nullptr, &mesh)))
        return nullptr;
    Vertex* v = nullptr;
    mesh->LockVertexBuffer(0, reinterpret_cast<void**>(&v));
    // The normals start as zero, so a normal found later must have been computed, not left over
    // from here.
    const Vertex corners[4] = {
        {0, 0, 0, 0, 0, 0, 0, 1}, {1, 0, 0, 0, 0, 0, 1, 1}, {1, 1, 0, 0, 0, 0, 1, 0}, {0, 1, 0, 0, 0, 0, 0, 0}};
    std::memcpy(v, corners, sizeof corners);
    mesh->UnlockVertexBuffer();
    uint16_t* i = nullptr;
    mesh->LockIndexBuffer(0, reinterpret_cast<void**>(&i));
    // Both triangles wind the same way: edges (1,0,0) and (1,1,0) of the first have the cross
    // product (0,0,1), and the second also gives +z.
    const uint16_t indices[6] = {0, 1, 2, 0, 2, 3};
    std::memcpy(i, indices, sizeof indices);
    mesh->UnlockIndexBuffer();
    return mesh;
}

TEST(D3DXMesh, MeshesAreMadeByFormatOrDeclaration) {
    ID3DXMesh* mesh = Quad();
    ASSERT_NE(mesh, nullptr);
    EXPECT_EQ(mesh->GetNumBytesPerVertex(), 32u);
    EXPECT_EQ(mesh->GetFVF(), DWORD(D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_TEX1));
    D3DVERTEXELEMENT9 declaration[MAX_FVF_DECL_SIZE];
    ASSERT_EQ(mesh->GetDeclaration(declaration), D3D_OK);
    // The length leaves out the end marker, so position, normal and one texture coordinate set
    // count as 3.
    EXPECT_EQ(D3DXGetDeclLength(declaration), 3u);
    EXPECT_EQ(declaration[2].Usage, D3DDECLUSAGE_TEXCOORD);
    // Texture coordinates follow two three-float elements: 12 + 12 = 24.
    EXPECT_EQ(declaration[2].Offset, 24);
    mesh->Release();
    ID3DXMesh* big = nullptr;
    // 70000 vertices are more than a 16-bit index can reach, so creation must fail without
    // D3DXMESH_32BIT and leave the out pointer null. The same counts pass below once the flag is
    // given.
    EXPECT_EQ(D3DXCreateMeshFVF(10, 70000, D3DXMESH_MANAGED, D3DFVF_XYZ, nullptr, &big), D3DERR_INVALIDCALL);
    EXPECT_EQ(big, nullptr);
    ASSERT_EQ(D3DXCreateMeshFVF(10, 70000, D3DXMESH_MANAGED | D3DXMESH_32BIT, D3DFVF_XYZ, nullptr, &big), D3D_OK);
    big->Release();
}

TEST(D3DXMesh, FormatsAndDeclarationsConvertBothWays) {
    // The cases cover a bare position, a transformed position, one and two colours, two texture
    // sets, a three-float texture set and blend weights, as each changes the elements or their
    // offsets.
    const DWORD formats[] = {D3DFVF_XYZ,
                             D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_TEX1,
                             D3DFVF_XYZRHW | D3DFVF_DIFFUSE,
                             D3DFVF_XYZ | D3DFVF_DIFFUSE | D3DFVF_SPECULAR | D3DFVF_TEX2,
                             D3DFVF_XYZ | D3DFVF_TEX1 | D3DFVF_TEXCOORDSIZE3(0),
                             D3DFVF_XYZB2 | D3DFVF_NORMAL};
    for (DWORD fvf : formats) {
        D3DVERTEXELEMENT9 declaration[MAX_FVF_DECL_SIZE];
        ASSERT_EQ(D3DXDeclaratorFromFVF(fvf, declaration), D3D_OK) << fvf;
        DWORD back = 0;
        EXPECT_EQ(D3DXFVFFromDeclarator(declaration, &back), D3D_OK) << fvf;
        // The round trip must return the exact bits, so a texture coordinate size or blend weight
        // count lost on the way shows up here.
        EXPECT_EQ(back, fvf);
    }
}

TEST(D3DXMesh, AClonedFormatKeepsSharedElementsAndAddsWhiteColour) {
    ID3DXMesh* mesh = Quad();
    ID3DXMesh* clone = nullptr;
    // The new colour sits between the normal and the texture coordinates, so the clone can't be a
    // plain copy of the vertex bytes: the coordinates move from offset 24 to 28 and the stride
    // grows from 32 to 36.
    ASSERT_EQ(mesh->CloneMeshFVF(0, D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_DIFFUSE | D3DFVF_TEX1, nullptr, &clone),
              D3D_OK);
    EXPECT_EQ(clone->GetNumBytesPerVertex(), 36u);
    uint8_t* v = nullptr;
    clone->LockVertexBuffer(0, reinterpret_cast<void**>(&v));
    float uv[2];
    // Vertex 2 starts at byte 72 and its coordinates at 72 + 28 = 100; its u is 1 in the source,
    // so a copy that ignored the shifted offset would be caught.
    std::memcpy(uv, v + 36 * 2 + 28, 8);
    EXPECT_EQ(uv[0], 1.0f);
    DWORD colour;
    std::memcpy(&colour, v + 36 * 2 + 24, 4);
    // The source has no colour to copy, so the clone has to fill in opaque white, not zero.
    EXPECT_EQ(colour, 0xFFFFFFFFu);
    clone->UnlockVertexBuffer();
    uint16_t* i = nullptr;
    clone->LockIndexBuffer(0, reinterpret_cast<void**>(&i));
    // The last index of the source list 0, 1, 2, 0, 2, 3, which shows that the faces were cloned
    // along with the vertices.
    EXPECT_EQ(i[5], 3);
    clone->Release();
    mesh->Release();
}

TEST(D3DXMesh, NormalsComeFromTheFaces) {
    ID3DXMesh* mesh = Quad();
    ASSERT_EQ(D3DXComputeNormals(mesh, nullptr), D3D_OK);
    Vertex* v = nullptr;
    mesh->LockVertexBuffer(0, reinterpret_cast<void**>(&v));
    // Vertices 0 and 2 belong to both triangles, 1 and 3 to one each. As both faces point to +z,
    // every vertex must get (0, 0, 1) however the faces are weighted.
    for (int k = 0; k < 4; ++k) {
        EXPECT_FLOAT_EQ(v[k].nz, 1.0f) << k;
        EXPECT_FLOAT_EQ(v[k].nx, 0.0f) << k;
    }
    mesh->Release();
    ID3DXMesh* bare = nullptr;
    // This format has no normal element, so there is nowhere to put a result and the call must be
    // refused.
    ASSERT_EQ(D3DXCreateMeshFVF(1, 3, 0, D3DFVF_XYZ, nullptr, &bare), D3D_OK);
    EXPECT_EQ(D3DXComputeNormals(bare, nullptr), D3DERR_INVALIDCALL);
    bare->Release();
}

// Builds a path only; the test that writes the file removes it. An unset or empty TMPDIR falls
// back to /tmp, and the process id keeps test processes running at once apart: process 1234 gets
// /tmp/vantor-d3dxmesh-1234-quad.x.
std::string TempFile(const char* name) {
    const char* root = std::getenv("TMPDIR");
    return std::string(root && *root ? root : "/tmp") + "/vantor-d3dxmesh-" + std::to_string(getpid()) + "-" + name;
}

TEST(D3DXMesh, SavedXTextLoadsBackAndAssimpReadsIt) {
    ID3DXMesh* mesh = Quad();
    const std::string path = TempFile("quad.x");
    ASSERT_EQ(D3DXSaveMeshToX(path.c_str(), mesh, nullptr, nullptr, nullptr, 0, D3DXF_FILEFORMAT_TEXT), D3D_OK);
    ID3DXMesh* back = nullptr;
    ASSERT_EQ(D3DXLoadMeshFromXA(path.c_str(), D3DXMESH_MANAGED, nullptr, nullptr, nullptr, nullptr, nullptr, &back),
              D3D_OK);
    EXPECT_EQ(back->GetNumVertices(), 4u);
    EXPECT_EQ(back->GetNumFaces(), 2u);
    EXPECT_EQ(back->GetFVF(), mesh->GetFVF());
    uint8_t *a = nullptr, *b = nullptr;
    mesh->LockVertexBuffer(0, reinterpret_cast<void**>(&a));
    back->LockVertexBuffer(0, reinterpret_cast<void**>(&b));
    // A bitwise comparison of all four 32-byte vertices, so the load must keep their order as well
    // as their values. The zeros and ones used by the quad survive being written as text exactly.
    EXPECT_EQ(std::memcmp(a, b, 4 * 32), 0);
    back->Release();
    mesh->Release();
    // The outside check is extra: without the tool the test still stands on the comparison above.
    if (std::filesystem::exists("/usr/bin/assimp")) {
        // Error output is merged in so that a failed expectation prints what the tool complained
        // about.
        FILE* p = popen(("assimp info '" + path + "' 2>&1").c_str(), "r");
        ASSERT_NE(p, nullptr);
        std::string out;
        char line[512];
        while (std::fgets(line, sizeof line, p)) out += line;
        pclose(p);
        // The run of spaces is part of the tool's column layout and has to match it exactly.
        EXPECT_NE(out.find("Vertices:           4"), std::string::npos) << out;
        EXPECT_NE(out.find("Faces:              2"), std::string::npos) << out;
    }
    std::remove(path.c_str());
}

// A vertex no face uses keeps its normal through a save and a load.
TEST(D3DXMesh, SavedNormalsOfUnusedVerticesLoadBack) {
    ID3DXMesh* mesh = nullptr;
    ASSERT_EQ(D3DXCreateMeshFVF(1, 4, D3DXMESH_MANAGED, D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_TEX1, nullptr, &mesh),
              D3D_OK);
    Vertex* v = nullptr;
    mesh->LockVertexBuffer(0, reinterpret_cast<void**>(&v));
    // The three used vertices point to +z like their face, while the unused one points to +y, so a
    // normal taken from the face or left at zero can't pass for the saved one.
    const Vertex corners[4] = {{0, 0, 0, 0, 0, 1, 0, 1},
                               {1, 0, 0, 0, 0, 1, 1, 1},
                               {1, 1, 0, 0, 0, 1, 1, 0},
                               {5, 5, 5, 0, 1, 0, 0.5f, 0.5f}};  // used by no face
    std::memcpy(v, corners, sizeof corners);
    mesh->UnlockVertexBuffer();
    uint16_t* i = nullptr;
    mesh->LockIndexBuffer(0, reinterpret_cast<void**>(&i));
    const uint16_t indices[3] = {0, 1, 2};
    std::memcpy(i, indices, sizeof indices);
    mesh->UnlockIndexBuffer();
    const std::string path = TempFile("unused.x");
    ASSERT_EQ(D3DXSaveMeshToX(path.c_str(), mesh, nullptr, nullptr, nullptr, 0, D3DXF_FILEFORMAT_TEXT), D3D_OK);
    ID3DXMesh* back = nullptr;
    ASSERT_EQ(D3DXLoadMeshFromXA(path.c_str(), D3DXMESH_MANAGED, nullptr, nullptr, nullptr, nullptr, nullptr, &back),
              D3D_OK);
    ASSERT_EQ(back->GetNumVertices(), 4u);
    Vertex* b = nullptr;
    back->LockVertexBuffer(0, reinterpret_cast<void**>(&b));
    // Checking both parts tells the saved (0, 1, 0) from the face normal (0, 0, 1).
    EXPECT_EQ(b[3].ny, 1.0f);
    EXPECT_EQ(b[3].nz, 0.0f);
    EXPECT_EQ(b[0].nz, 1.0f);
    back->UnlockVertexBuffer();
    back->Release();
    mesh->Release();
    std::remove(path.c_str());
}

// Two materials, one naming a texture, and each face's material: the saved bytes hold them
// (read with the X file reader alone) and a load gives them back.
TEST(D3DXMesh, SavedMaterialsAndTextureNamesLoadBack) {
    ID3DXMesh* mesh = Quad();
    ASSERT_NE(mesh, nullptr);
    DWORD* attributes = nullptr;
    ASSERT_EQ(mesh->LockAttributeBuffer(0, &attributes), D3D_OK);
    // The materials run against the face order, so a loader that left attributes at zero or
    // numbered them by face would fail.
    attributes[0] = 1;
    attributes[1] = 0;
    mesh->UnlockAttributeBuffer();
    // A slash and a space in the name check that the path is kept whole. The array is writable
    // because the material holds a plain char pointer, and it must outlive the save and the
    // comparisons.
    char texture[] = "walls/stone wall.png";
    D3DXMATERIAL materials[2] = {};
    // The fractions here, such as 0.125, are exact in binary, so the values read back can be
    // compared for equality.
    materials[0].MatD3D.Diffuse = {0.25f, 0.5f, 0.75f, 1.0f};
    materials[0].MatD3D.Power = 12.0f;
    materials[0].MatD3D.Specular = {0.5f, 0.5f, 0.5f, 1.0f};
    materials[0].MatD3D.Emissive = {0.0f, 0.125f, 0.0f, 1.0f};
    materials[0].pTextureFilename = texture;
    materials[1].MatD3D.Diffuse = {1.0f, 0.0f, 0.0f, 0.5f};
    materials[1].MatD3D.Power = 2.0f;
    const std::string path = TempFile("materials.x");
    ASSERT_EQ(D3DXSaveMeshToX(path.c_str(), mesh, nullptr, materials, nullptr, 2, D3DXF_FILEFORMAT_TEXT), D3D_OK);
    mesh->Release();

    // The file's own material list, through the reader.
    IDirectXFile* file = nullptr;
    ASSERT_EQ(DirectXFileCreate(&file), DXFILE_OK);
    // The templates have to be known before the file is opened, as the reader interprets data
    // objects through them.
    ASSERT_EQ(vantor::platform::xfile::RegisterMeshTemplates(file), DXFILE_OK);
    IDirectXFileEnumObject* e = nullptr;
    ASSERT_EQ(file->CreateEnumObject(const_cast<char*>(path.c_str()), DXFILELOAD_FROMFILE, &e), DXFILE_OK);
    IDirectXFileData* top = nullptr;
    ASSERT_EQ(e->GetNextDataObject(&top), DXFILE_OK);
    std::vector<uint32_t> faceMaterials;
    std::vector<std::vector<float>> values;
    std::vector<std::string> names;
    IDirectXFileObject* child = nullptr;
    // The material list is looked for among the direct children of the first top-level object, so
    // the mesh must be saved at the top level. Each object handed out carries a reference that the
    // loop releases; a failing call ends the walk.
    while (SUCCEEDED(top->GetNextObject(&child))) {
        IDirectXFileData* list = nullptr;
        const GUID* type = nullptr;
        if (SUCCEEDED(child->QueryInterface(IID_IDirectXFileData, reinterpret_cast<void**>(&list))) &&
            SUCCEEDED(list->GetType(&type)) && *type == TID_D3DRMMeshMaterialList) {
            DWORD size = 0;
            uint32_t* d = nullptr;
            ASSERT_EQ(list->GetData(nullptr, &size, reinterpret_cast<void**>(&d)), DXFILE_OK);
            // The list begins with the material count and the face index count, followed by one
            // index per face: four 32-bit values, 16 bytes, for two faces.
            ASSERT_GE(size, 16u);
            EXPECT_EQ(d[0], 2u);
            faceMaterials.assign(d + 2, d + 2 + d[1]);
            IDirectXFileObject* m = nullptr;
            while (SUCCEEDED(list->GetNextObject(&m))) {
                IDirectXFileData* material = nullptr;
                ASSERT_EQ(m->QueryInterface(IID_IDirectXFileData, reinterpret_cast<void**>(&material)), DXFILE_OK);
                float* f = nullptr;
                ASSERT_EQ(material->GetData(nullptr, &size, reinterpret_cast<void**>(&f)), DXFILE_OK);
                // The size is in bytes, so a material of 11 floats reports 44 and gives 11 values.
                values.emplace_back(f, f + size / 4);
                std::string name;
                IDirectXFileObject* t = nullptr;
                // A texture name is an optional child of the material; without one the call fails
                // and the name stays empty.
                if (SUCCEEDED(material->GetNextObject(&t))) {
                    IDirectXFileData* texture = nullptr;
                    ASSERT_EQ(t->QueryInterface(IID_IDirectXFileData, reinterpret_cast<void**>(&texture)), DXFILE_OK);
                    char** text = nullptr;
                    ASSERT_EQ(texture->GetData(nullptr, &size, reinterpret_cast<void**>(&text)), DXFILE_OK);
                    // A string member is stored as a pointer to its characters, hence the double
                    // pointer. The text is copied before the object that holds it is released.
                    name = *text;
                    texture->Release();
                    t->Release();
                }
                // Pushed even when empty, so that names and values keep the same index.
                names.push_back(name);
                material->Release();
                m->Release();
            }
        }
        // Null when the child offered no data interface; a child of another type still has to be
        // released here.
        if (list) list->Release();
        child->Release();
    }
    top->Release();
    e->Release();
    file->Release();
    EXPECT_EQ(faceMaterials, (std::vector<uint32_t>{1, 0}));
    ASSERT_EQ(values.size(), 2u);
    // Stored order: four diffuse parts, power, three specular parts, three emissive parts.
    EXPECT_EQ(values[0], (std::vector<float>{0.25f, 0.5f, 0.75f, 1.0f, 12.0f, 0.5f, 0.5f, 0.5f, 0.0f, 0.125f, 0.0f}));
    EXPECT_EQ(values[1], (std::vector<float>{1.0f, 0.0f, 0.0f, 0.5f, 2.0f, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(names, (std::vector<std::string>{texture, ""}));

    // And a load gives them back.
    ID3DXMesh* back = nullptr;
    ID3DXBuffer* buffer = nullptr;
    DWORD count = 0;
    ASSERT_EQ(D3DXLoadMeshFromXA(path.c_str(), D3DXMESH_MANAGED, nullptr, nullptr, &buffer, nullptr, &count, &back),
              D3D_OK);
    ASSERT_EQ(count, 2u);
    // The buffer may be larger than the array, which leaves room for the texture names the entries
    // point to.
    ASSERT_GE(buffer->GetBufferSize(), 2 * sizeof(D3DXMATERIAL));
    const auto* loaded = static_cast<const D3DXMATERIAL*>(buffer->GetBufferPointer());
    for (int m = 0; m < 2; ++m) {
        const D3DMATERIAL9 &a = materials[m].MatD3D, &b = loaded[m].MatD3D;
        EXPECT_EQ(std::memcmp(&a.Diffuse, &b.Diffuse, sizeof a.Diffuse), 0) << m;
        EXPECT_EQ(a.Power, b.Power) << m;
        // The alphas of specular and emissive are left out because the file has no place for them;
        // only diffuse is stored with four parts.
        EXPECT_EQ(
            std::vector<float>({a.Specular.r, a.Specular.g, a.Specular.b, a.Emissive.r, a.Emissive.g, a.Emissive.b}),
            std::vector<float>({b.Specular.r, b.Specular.g, b.Specular.b, b.Emissive.r, b.Emissive.g, b.Emissive.b}))
            << m;
    }
    ASSERT_NE(loaded[0].pTextureFilename, nullptr);
    EXPECT_STREQ(loaded[0].pTextureFilename, texture);
    // A material without a texture must come back with a null pointer, not an empty string.
    EXPECT_EQ(loaded[1].pTextureFilename, nullptr);
    DWORD* backAttributes = nullptr;
    ASSERT_EQ(back->LockAttributeBuffer(0, &backAttributes), D3D_OK);
    EXPECT_EQ(backAttributes[0], 1u);
    EXPECT_EQ(backAttributes[1], 0u);
    back->UnlockAttributeBuffer();
    // The loaded materials point into this buffer, so it is released only after the last look at
    // them.
    buffer->Release();
    back->Release();
    std::remove(path.c_str());
}

TEST(D3DXMesh, RealXFilesLoadAsOneMesh) {
    const std::string path = "/usr/share/assimp/models/X/test_cube_text.x";
    if (!std::filesystem::exists(path)) GTEST_SKIP() << "assimp-testmodels is not installed";
    ID3DXMesh* mesh = nullptr;
    ASSERT_EQ(D3DXLoadMeshFromXA(path.c_str(), D3DXMESH_MANAGED, nullptr, nullptr, nullptr, nullptr, nullptr, &mesh),
              D3D_OK);
    // A cube with four corners of its own for each side and two triangles per side: 6 * 4 = 24 and
    // 6 * 2 = 12.
    EXPECT_EQ(mesh->GetNumVertices(), 24u);
    EXPECT_EQ(mesh->GetNumFaces(), 12u);
    mesh->Release();
    // This compressed file must be refused with the specific compression error, not read as
    // damaged text.
    EXPECT_EQ(D3DXLoadMeshFromXA("/usr/share/assimp/models/X/test_cube_compressed.x", 0, nullptr, nullptr, nullptr,
                                 nullptr, nullptr, &mesh),
              DXFILEERR_BADFILECOMPRESSIONTYPE);
}

// Files written for meshes use the skinning and declaration templates without declaring them
// (VertexDuplicationIndices, DeclData, XSkinMeshHeader, SkinWeights, AnimTicksPerSecond): the
// loader knows them, as the mesh loaders do, and reads the mesh.
TEST(D3DXMesh, FilesUsingTheMeshTemplatesUndeclaredLoad) {
    const std::string folder = "/usr/share/assimp/models/X/";
    // Only the folder is checked, so a listed file missing from an installed set fails the test
    // instead of skipping it.
    if (!std::filesystem::exists(folder)) GTEST_SKIP() << "assimp-testmodels is not installed";
    const struct {
        const char* name;
        DWORD vertices, faces;
    } files[] = {{"test.x", 24, 12}, {"anim_test.x", 1720, 840}};
    for (const auto& f : files) {
        ID3DXMesh* mesh = nullptr;
        ASSERT_EQ(D3DXLoadMeshFromXA((folder + f.name).c_str(), D3DXMESH_MANAGED, nullptr, nullptr, nullptr, nullptr,
                                     nullptr, &mesh),
                  D3D_OK)
            << f.name;
        EXPECT_EQ(mesh->GetNumVertices(), f.vertices) << f.name;
        EXPECT_EQ(mesh->GetNumFaces(), f.faces) << f.name;
        mesh->Release();
    }
}

}  // namespace
