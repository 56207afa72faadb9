// Effect vertex layouts by tables: what a mesh gains for what an effect reads, a complete mesh
// left as it is, bones as two four-float coordinate sets, and the tangent frame filled.
#include <gtest/gtest.h>

#include <cstring>

#include "objects/effects/effect_layouts.h"
#include "objects/effects/effects_limits.h"
#include "objects/model/builders.h"
#include "objects/model/mesh_data.h"

namespace {

namespace effects = vantor::objects::effects;
namespace model = vantor::objects::model;

// The flags stand in the order ConvertMeshForEffect takes them after the mesh, and the cases fill
// them by position, so reordering the members would silently change what each case asks for.
struct Wants {
    bool normals, tangents, binormals, colour, bones;
};

// Tells whether the mesh's vertex layout holds an element of this usage and index. A mesh with a
// non-zero fvf is judged by that code, expanded into elements; otherwise its declaration is read.
bool HasUsage(const model::MeshRecord& mesh, BYTE usage, BYTE index = 0) {
    std::vector<D3DVERTEXELEMENT9> d = mesh.declaration;
    if (mesh.fvf) {
        D3DVERTEXELEMENT9 e[MAX_FVF_DECL_SIZE];
        D3DXDeclaratorFromFVF(mesh.fvf, e);
        // The length leaves out the end marker, so a list made from an FVF code has none, while
        // one copied from the declaration may still carry it.
        d.assign(e, e + D3DXGetDeclLength(e));
    }
    // The end marker has usage 0 and index 0, the same as a position, so without the stream test
    // it would count as one.
    for (const D3DVERTEXELEMENT9& e : d)
        if (e.Stream != 0xFF && e.Usage == usage && e.UsageIndex == index) return true;
    return false;
}

TEST(EffectLayouts, AMeshGainsWhatTheEffectReadsAndLacks) {
    struct Case {
        const char* name;
        DWORD fvf;
        Wants wants;
        // Bytes added to each vertex: 12 for each three-float vector, so 24 for normal and tangent
        // and 36 with a binormal, 4 for the colour, and 32 for two sets of four floats.
        int growth;
        // Whether the mesh is given a bone before the call. It is separate from wants.bones so
        // that the last case can ask for bones where there are none.
        bool bone;
    };
    const Case cases[] = {
        {"position and texture through a tangent effect: normal and tangent",
         D3DFVF_XYZ | D3DFVF_TEX1,
         {true, true, false, false, false},
         24,
         false},
        {"the same with binormals", D3DFVF_XYZ | D3DFVF_TEX1, {true, true, true, false, false}, 36, false},
        {"a colour as one float",
         D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_TEX1,
         {true, false, false, true, false},
         4,
         false},
        {"a mesh with normals asked for normals",
         D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_TEX1,
         {true, false, false, false, false},
         0,
         false},
        {"bones: indices and weights",
         D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_TEX1,
         {true, false, false, false, true},
         32,
         true},
        {"bones asked of a mesh without them",
         D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_TEX1,
         {true, false, false, false, true},
         0,
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        model::MeshRecord mesh;
        ASSERT_TRUE(model::BuildBoxMesh(true, &mesh, -1, -1, -1, 1, 1, 1, c.fvf, 0xFFFFFFFF));
        if (c.bone) {
            mesh.bones.resize(1);
            mesh.bones[0].vertices = {0, 1};
            mesh.bones[0].weights = {1, 0.5f};
            mesh.boneCount = 1;
        }
        // Taken before the call, because the conversion changes the mesh in place.
        const int stride = mesh.stride, vertices = mesh.vertexCount;
        effects::ConvertMeshForEffect(&mesh, c.wants.normals, c.wants.tangents, c.wants.binormals, c.wants.colour,
                                      c.wants.bones);
        EXPECT_EQ(mesh.stride, stride + c.growth);
        EXPECT_EQ(mesh.vertexCount, vertices) << "a box's faces meet at creases, but the layout pass never splits";
        EXPECT_EQ(mesh.drawPrimitiveCount, mesh.indexCount / 3);
        // Asking for bones is not enough: the last two cases want the same things, and only the
        // one whose mesh has a bone ends up with shader skinning.
        EXPECT_EQ(mesh.shaderSkinning, c.bone ? 1 : 0);
        EXPECT_EQ(HasUsage(mesh, D3DDECLUSAGE_TANGENT), c.wants.tangents);
        // The box brings texture coordinate set 0 only, so a set 2 can have come only from the
        // bone data.
        EXPECT_EQ(HasUsage(mesh, D3DDECLUSAGE_TEXCOORD, 2), c.bone);
    }
}

TEST(EffectLayouts, TheTangentsMadeFollowTheTexture) {
    model::MeshRecord mesh;
    ASSERT_TRUE(model::BuildBoxMesh(true, &mesh, -1, -1, -1, 1, 1, 1, D3DFVF_XYZ | D3DFVF_TEX1, 0xFFFFFFFF));
    effects::ConvertMeshForEffect(&mesh, true, true, false, false, false);
    // 12 bytes of position, 8 of texture, 12 of normal and 12 of tangent. The float offsets in the
    // loop rest on this size, so a mismatch ends the test here.
    ASSERT_EQ(mesh.stride, 44);
    // Position, texture, then the normal and tangent appended. Every tangent is a unit vector at right angles to its
    // vertex's normal.
    for (int v = 0; v < mesh.vertexCount; ++v) {
        // Position and texture take five floats, so the normal starts at float 5 and the tangent
        // three later, at float 8.
        const float* f = reinterpret_cast<const float*>(mesh.vertexData.data() + size_t(v) * size_t(mesh.stride));
        const float* n = f + 5;
        const float* t = f + 8;
        SCOPED_TRACE(v);
        // The lengths are checked as well as the angle because a zero vector would pass the
        // right-angle test below.
        EXPECT_NEAR(t[0] * t[0] + t[1] * t[1] + t[2] * t[2], 1, 1e-4);
        EXPECT_NEAR(n[0] * n[0] + n[1] * n[1] + n[2] * n[2], 1, 1e-4) << "normals made, not left empty";
        EXPECT_NEAR(t[0] * n[0] + t[1] * n[1] + t[2] * n[2], 0, 1e-4);
    }
}

TEST(EffectLayouts, ACompleteMeshIsNotRebuilt) {
    const D3DVERTEXELEMENT9 declaration[] = {{0, 0, D3DDECLTYPE_FLOAT3, 0, D3DDECLUSAGE_POSITION, 0},
                                             {0, 12, D3DDECLTYPE_FLOAT3, 0, D3DDECLUSAGE_NORMAL, 0},
                                             {0, 24, D3DDECLTYPE_FLOAT3, 0, D3DDECLUSAGE_TANGENT, 0},
                                             {0, 36, D3DDECLTYPE_FLOAT2, 0, D3DDECLUSAGE_TEXCOORD, 0},
                                             {0xFF, 0, D3DDECLTYPE_UNUSED, 0, 0, 0}};
    model::MeshRecord mesh;
    ASSERT_TRUE(model::SetupMeshFromDeclaration(&mesh, declaration, 44, 3, 3));
    // Three vertices of 44 bytes are 33 floats. The values run from 0.25 to 6.25, so no normal or
    // tangent has unit length and recomputing either would show in the bytes.
    for (int i = 0; i < 3 * 11; ++i) {
        const float v = float(i % 7) + 0.25f;  // tangents the mender would never make
        std::memcpy(mesh.vertexData.data() + size_t(i) * 4, &v, 4);
    }
    mesh.indexData = {0, 1, 2};
    mesh.drawPrimitiveCount = 1;
    mesh.drawVertexCount = 3;
    const std::vector<uint8_t> before = mesh.vertexData;
    effects::ConvertMeshForEffect(&mesh, true, true, false, false, false);
    EXPECT_EQ(mesh.stride, 44);
    EXPECT_EQ(mesh.vertexData, before);
}

// Cubes of eight shared corners each; splitting at the creases gives every corner one vertex
// per face meeting there, 24 a cube.
ID3DXMesh* SharedCornerCubes(int cubes) {
    ID3DXMesh* mesh = nullptr;
    // Without the 32-bit option the mesh has 16-bit indices, and with position alone a vertex is
    // three packed floats, which is why both buffers can be filled by plain running pointers.
    EXPECT_EQ(D3DXCreateMeshFVF(DWORD(cubes * 12), DWORD(cubes * 8), D3DXMESH_SYSTEMMEM, D3DFVF_XYZ, nullptr, &mesh),
              D3D_OK);
    if (!mesh) return nullptr;
    float* v = nullptr;
    uint16_t* ix = nullptr;
    mesh->LockVertexBuffer(0, reinterpret_cast<void**>(&v));
    mesh->LockIndexBuffer(0, reinterpret_cast<void**>(&ix));
    // Bits 0, 1 and 2 of a corner's number are its x, y and z, so corner 5 lies at (1, 0, 1). Each
    // run of six indices is the two triangles of one face.
    static const uint16_t kFaces[36] = {0, 1, 2, 2, 1, 3, 4, 6, 5, 5, 6, 7, 0, 4, 1, 1, 4, 5,
                                        2, 3, 6, 6, 3, 7, 0, 2, 4, 4, 2, 6, 1, 5, 3, 3, 5, 7};
    // Cubes are one unit wide and start three units apart, so neighbours have no corner position
    // in common and cannot be joined.
    for (int c = 0; c < cubes; ++c) {
        for (int k = 0; k < 8; ++k) {
            *v++ = float(3 * c + (k & 1));
            *v++ = float((k >> 1) & 1);
            *v++ = float((k >> 2) & 1);
        }
        for (uint16_t f : kFaces) *ix++ = uint16_t(8 * c + f);
    }
    mesh->UnlockIndexBuffer();
    mesh->UnlockVertexBuffer();
    return mesh;
}

// The split mesh keeps 16-bit indices: one that would pass 65,535 vertices is not built.
TEST(EffectLayouts, AnEffectMeshOfMoreThan65535VerticesAfterSplittingIsNotBuilt) {
    struct Case {
        const char* name;
        int cubes;
        bool built;
    };
    const Case cases[] = {
        {"2,730 cubes split to 65,520 vertices", 2730, true},
        {"2,731 cubes would split to 65,544 vertices", 2731, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ID3DXMesh* input = SharedCornerCubes(c.cubes);
        ASSERT_NE(input, nullptr);
        input->AddRef();  // kept to look at after the call, which takes one reference
        ID3DXMesh* made = effects::BuildEffectMesh(input, true, true, true, true, false, false);
        ASSERT_NE(made, nullptr);
        // The same pointer coming back is how the function says that no new mesh was built.
        EXPECT_EQ(made != input, c.built);
        if (c.built) {
            EXPECT_EQ(int(made->GetNumVertices()), 24 * c.cubes);
        }
        EXPECT_LE(int(made->GetNumVertices()), effects::kMaxEffectMeshVertices);
        EXPECT_EQ(int(input->GetNumVertices()), 8 * c.cubes) << "the input is left as it was";
        // The call uses up one of the two references only when it builds. With 2,730 cubes the new
        // mesh and one input reference are released; with 2,731 the returned mesh is the input
        // itself, and both of its references are released.
        if (made != input) made->Release();
        input->Release();
        if (!c.built) input->Release();
    }
}

}  // namespace
