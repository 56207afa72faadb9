// A mesh's vertex declaration grown to what an effect reads, and the tangent frame filled.
#include "objects/effects/effect_layouts.h"

#include <cstring>
#include <vector>

#include "objects/effects/effects_limits.h"
#include "objects/geometry/d3dx_mesh_conversion.h"
#include "objects/geometry/tangent_mender.h"
#include "platform/win32/com.h"

namespace vantor::objects::effects {

using vantor::platform::ComRef;

namespace {

// Grows a mesh's vertex layout by the elements an effect asks for and fills in the tangent frame.
// ConvertMeshForEffect turns the mesh record into a D3DX mesh, clones it with a longer
// declaration, passes it through BuildEffectMesh when a normal, tangent or binormal was added,
// writes the bone influences and copies the result back. BuildEffectMesh unpacks a mesh into
// arrays for the tangent mender and packs the answer into a mesh of the same declaration. Element
// lists travel without their end marker, which is put back just before D3DX reads them.
bool IsEnd(const D3DVERTEXELEMENT9& e) { return e.Stream == 0xFF; }

// The closing marker is left out so that a caller can append elements and then close the list with
// kEnd. An empty list means the declaration could not be read.
std::vector<D3DVERTEXELEMENT9> Declaration(ID3DXMesh* mesh) {
    D3DVERTEXELEMENT9 d[MAX_FVF_DECL_SIZE];
    std::vector<D3DVERTEXELEMENT9> out;
    if (FAILED(mesh->GetDeclaration(d))) return out;
    for (const D3DVERTEXELEMENT9& e : d) {
        if (IsEnd(e)) break;
        out.push_back(e);
    }
    return out;
}

// With the default index a search for a texture coordinate means set 0, so the bone sets 1 and 2
// do not count as one.
bool Has(const std::vector<D3DVERTEXELEMENT9>& d, BYTE usage, BYTE index = 0) {
    for (const D3DVERTEXELEMENT9& e : d)
        if (e.Usage == usage && e.UsageIndex == index) return true;
    return false;
}

constexpr D3DVERTEXELEMENT9 kEnd = {0xFF, 0, D3DDECLTYPE_UNUSED, 0, 0, 0};

}  // namespace

// Takes over the caller's reference to the input and gives one back. On success the input is
// released and the new mesh returned; on failure the input itself comes back with its data
// unchanged. Either way the caller goes on with the returned pointer and must forget the one it
// passed.
ID3DXMesh* BuildEffectMesh(ID3DXMesh* input, bool normalAdded, bool tangentAdded, bool binormalAdded, bool fixTangents,
                           bool fixCylindrical, bool weightNormals) {
    (void)tangentAdded;
    (void)binormalAdded;
    if (!input) return input;
    std::vector<D3DVERTEXELEMENT9> declaration = Declaration(input);
    ComRef<ID3DXMesh> copy;
    // The fixed format gives a known vertex whatever the input's own declaration is, so the data
    // can be read through one struct. What the input really lacks is found later from its
    // declaration, not from this clone.
    if (FAILED(input->CloneMeshFVF(D3DXMESH_SYSTEMMEM, D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_TEX1, nullptr, copy.Put())))
        return input;
    const int vertices = int(copy->GetNumVertices()), faces = int(copy->GetNumFaces());
    geometry::VertexAttribute position{"position", {}, {}}, indices{"indices", {}, {}}, tex0{"tex0", {}, {}},
        normal{"normal", {}, {}};
    // Must match the format cloned above: position, normal, then one texture pair, eight floats or
    // 32 bytes.
    struct Vertex {
        float x, y, z, nx, ny, nz, u, v;
    };
    Vertex* v = nullptr;
    void* ib = nullptr;
    if (FAILED(copy->LockVertexBuffer(0, reinterpret_cast<void**>(&v)))) return input;
    for (int i = 0; i < vertices; ++i) {
        position.floats.insert(position.floats.end(), {v[i].x, v[i].y, v[i].z});
        normal.floats.insert(normal.floats.end(), {v[i].nx, v[i].ny, v[i].nz});
        // The pair is padded to three floats, the same step as the other attributes; the first two
        // are written back at the end.
        tex0.floats.insert(tex0.floats.end(), {v[i].u, v[i].v, 0.f});
    }
    copy->UnlockVertexBuffer();
    if (FAILED(copy->LockIndexBuffer(0, &ib))) return input;
    // Reading 16-bit indices as 32-bit ones would join two neighbours into one number, so the
    // clone's options decide the width.
    const bool wide = copy->GetOptions() & D3DXMESH_32BIT;
    for (int i = 0; i < faces * 3; ++i)
        indices.ints.push_back(wide ? int32_t(static_cast<const uint32_t*>(ib)[i])
                                    : int32_t(static_cast<const uint16_t*>(ib)[i]));
    copy->UnlockIndexBuffer();
    copy.Reset();

    // Elements the input gained empty are made by the mender, not taken as they are.
    std::vector<geometry::VertexAttribute> in = {position, indices};
    if (Has(declaration, D3DDECLUSAGE_TEXCOORD)) in.push_back(tex0);
    if (Has(declaration, D3DDECLUSAGE_NORMAL) && !normalAdded) in.push_back(normal);
    // The order fixes the numbers used below: 0 position, 1 indices, 2 tex0, 3 normal, 4 tangent,
    // 5 binormal.
    std::vector<geometry::VertexAttribute> out = {{"position", {}, {}}, {"indices", {}, {}}, {"tex0", {}, {}},
                                                  {"normal", {}, {}},   {"tangent", {}, {}}, {"binormal", {}, {}}};
    std::vector<std::string> errors;
    if (!geometry::MendMeshTangents(errors, in, out, kEffectCreaseAngle, nullptr, fixTangents ? 0 : 1,
                                    fixCylindrical ? geometry::kMendRepairSeams : 3,
                                    weightNormals ? 4 : geometry::kMendNormaliseFaceNormals))
        return input;
    // Vertex and face counts after mending. Splitting raises the first: 24 vertices of which 4 are
    // split once give 28.
    const int g = int(out[0].floats.size() / 3), h = int(out[1].ints.size() / 3);
    if (g > kMaxEffectMeshVertices) return input;
    declaration.push_back(kEnd);
    ComRef<ID3DXMesh> made;
    // With unchanged counts a clone of the input keeps the values of elements that the loop below
    // does not write. With other counts a clone would have the wrong size, so a new mesh is
    // created and filled.
    HRESULT hr = g != vertices || h != faces
                     ? D3DXCreateMesh(DWORD(h), DWORD(g), D3DXMESH_SYSTEMMEM, declaration.data(), nullptr, made.Put())
                     : input->CloneMesh(D3DXMESH_SYSTEMMEM, declaration.data(), nullptr, made.Put());
    if (FAILED(hr) || !made) return input;
    const size_t stride = made->GetNumBytesPerVertex();
    uint8_t* data = nullptr;
    if (FAILED(made->LockVertexBuffer(0, reinterpret_cast<void**>(&data)))) return input;
    // Writes floats at the element's byte offset within its vertex: with a stride of 44, vertex 2
    // and offset 32 give byte 120.
    auto put = [&](int vertex, const D3DVERTEXELEMENT9& e, const float* from, int count) {
        std::memcpy(data + size_t(vertex) * stride + e.Offset, from, size_t(count) * 4);
    };
    for (int i = 0; i < g; ++i)
        for (const D3DVERTEXELEMENT9& e : declaration) {
            // The list now ends in kEnd, whose usage of 0 would otherwise be taken for a position.
            if (IsEnd(e)) break;
            const float* f3 = nullptr;
            switch (e.Usage) {
                case D3DDECLUSAGE_POSITION: f3 = &out[0].floats[size_t(i) * 3]; break;
                case D3DDECLUSAGE_NORMAL: f3 = &out[3].floats[size_t(i) * 3]; break;
                case D3DDECLUSAGE_TANGENT: f3 = &out[4].floats[size_t(i) * 3]; break;
                case D3DDECLUSAGE_BINORMAL: f3 = &out[5].floats[size_t(i) * 3]; break;
                case D3DDECLUSAGE_TEXCOORD:
                    // Set 0 alone comes from the mender. Bone sets are left here and written
                    // afterwards by ConvertMeshForEffect.
                    if (e.UsageIndex == 0) put(i, e, &out[2].floats[size_t(i) * 3], 2);
                    break;
                case D3DDECLUSAGE_COLOR:
                    // The colour an effect asks for is one float; a packed colour the mesh had
                    // is white in a rebuilt mesh, as a clone would leave it.
                    if (e.Type == D3DDECLTYPE_FLOAT1) {
                        const float full = 255.0f;
                        put(i, e, &full, 1);
                    } else if (g != vertices || h != faces) {
                        std::memset(data + size_t(i) * stride + e.Offset, 0xFF, 4);
                    }
                    break;
                default: break;
            }
            if (f3) put(i, e, f3, 3);
        }
    made->UnlockVertexBuffer();
    void* target = nullptr;
    if (FAILED(made->LockIndexBuffer(0, &target))) return input;
    // The new mesh has its own index width, which need not be the one the input was read with.
    const bool madeWide = made->GetOptions() & D3DXMESH_32BIT;
    for (size_t k = 0; k < out[1].ints.size(); ++k) {
        if (madeWide) static_cast<uint32_t*>(target)[k] = uint32_t(out[1].ints[k]);
        else static_cast<uint16_t*>(target)[k] = uint16_t(out[1].ints[k]);
    }
    made->UnlockIndexBuffer();
    input->Release();  // by hand: the caller hands its reference over
    return made.Detach();
}

// With no element marked as gained empty, the normals the input has are handed to the mender as
// real data.
ID3DXMesh* BuildEffectMeshDefault(ID3DXMesh* input, bool fixTangents, bool fixCylindrical, bool weightNormals) {
    return BuildEffectMesh(input, false, false, false, fixTangents, fixCylindrical, weightNormals);
}

// Works on a D3DX copy throughout, so the record keeps its geometry until D3DXMeshToMesh writes
// the result back. A step that fails before that returns early.
void ConvertMeshForEffect(model::MeshRecord* mesh, bool wantNormals, bool wantTangents, bool wantBinormals,
                          bool wantColour, bool wantBones) {
    if (!mesh) return;
    // A mesh that already has all it is asked for is left as it is, whatever its size.
    std::vector<D3DVERTEXELEMENT9> present;
    // A mesh describes its layout either by a format code or by its own declaration; both become
    // one list for the test below.
    if (mesh->fvf) {
        D3DVERTEXELEMENT9 d[MAX_FVF_DECL_SIZE];
        if (SUCCEEDED(D3DXDeclaratorFromFVF(mesh->fvf, d)))
            for (const D3DVERTEXELEMENT9& e : d) {
                if (IsEnd(e)) break;
                present.push_back(e);
            }
    } else {
        present = mesh->declaration;
    }
    // Wanted bones force a conversion whenever the mesh has bones, as sets 1 and 2 are not looked
    // for. An empty list also goes on to be converted.
    if (!present.empty() && !(wantNormals && !Has(present, D3DDECLUSAGE_NORMAL)) &&
        !(wantColour && !Has(present, D3DDECLUSAGE_COLOR)) && !(wantTangents && !Has(present, D3DDECLUSAGE_TANGENT)) &&
        !(wantBinormals && !Has(present, D3DDECLUSAGE_BINORMAL)) && !(wantBones && !mesh->bones.empty()))
        return;
    ComRef<ID3DXMesh> d3dx = ComRef<ID3DXMesh>::Adopt(geometry::MeshToD3DXMesh(mesh, nullptr, 0));
    if (!d3dx) return;
    std::vector<D3DVERTEXELEMENT9> declaration = Declaration(d3dx.Get());
    WORD size = WORD(d3dx->GetNumBytesPerVertex());
    // Appends at the running size, so earlier offsets stay valid. A 32-byte vertex of position,
    // normal and one texture set that gains colour, tangent and binormal gets them at 32, 36 and
    // 48 and grows to 60 bytes.
    auto add = [&](BYTE type, BYTE usage, BYTE index, WORD bytes) {
        declaration.push_back({0, size, type, D3DDECLMETHOD_DEFAULT, usage, index});
        size = WORD(size + bytes);
    };
    // The decisions are kept as flags because the list changes with each add, and the mender and
    // the bone step need them later.
    const bool addNormal = !Has(declaration, D3DDECLUSAGE_NORMAL) && wantNormals;
    const bool addColour = !Has(declaration, D3DDECLUSAGE_COLOR) && wantColour;
    const bool addTangent = !Has(declaration, D3DDECLUSAGE_TANGENT) && wantTangents;
    const bool addBinormal = !Has(declaration, D3DDECLUSAGE_BINORMAL) && wantBinormals;
    const bool addBones = !mesh->bones.empty() && wantBones;
    if (addNormal) add(D3DDECLTYPE_FLOAT3, D3DDECLUSAGE_NORMAL, 0, 12);
    if (addColour) add(D3DDECLTYPE_FLOAT1, D3DDECLUSAGE_COLOR, 0, 4);
    if (addTangent) add(D3DDECLTYPE_FLOAT3, D3DDECLUSAGE_TANGENT, 0, 12);
    if (addBinormal) add(D3DDECLTYPE_FLOAT3, D3DDECLUSAGE_BINORMAL, 0, 12);
    // Taken before the bone elements are added, while size is still the offset of the first. From
    // 60 bytes the indices lie at 60, the weights at 76, and the vertex ends at 92.
    const int boneIndexOffset = size, boneWeightOffset = size + 16;
    if (addBones) {
        add(D3DDECLTYPE_FLOAT4, D3DDECLUSAGE_TEXCOORD, 1, 16);
        add(D3DDECLTYPE_FLOAT4, D3DDECLUSAGE_TEXCOORD, 2, 16);
    }
    declaration.push_back(kEnd);
    ComRef<ID3DXMesh> clone;
    if (FAILED(d3dx->CloneMesh(D3DXMESH_SYSTEMMEM, declaration.data(), nullptr, clone.Put())) || !clone) return;
    d3dx = std::move(clone);
    // Colour or bones alone need no tangent frame. Detach hands the reference over and Adopt takes
    // the one that comes back, whether for a new mesh or the same one.
    if (addNormal || addTangent || addBinormal)
        d3dx = ComRef<ID3DXMesh>::Adopt(
            BuildEffectMesh(d3dx.Detach(), addNormal, addTangent, addBinormal, false, false, true));
    // Must follow the mender: it may change the vertex count, and a rebuilt mesh does not carry
    // over the bone sets. By now size is the full stride.
    if (addBones) geometry::WriteBoneInfluences(mesh, d3dx.Get(), boneWeightOffset, boneIndexOffset, size);
    if (!geometry::D3DXMeshToMesh(mesh, d3dx.Get())) return;
    if (addBones) mesh->shaderSkinning = 1;
    mesh->primitiveType = D3DPT_TRIANGLELIST;
    mesh->drawVertexCount = mesh->vertexCount;
    // Three corners to a triangle: 36 indices give 12, and a mesh without indices counts its
    // vertices instead.
    mesh->drawPrimitiveCount = (mesh->indexCount ? mesh->indexCount : mesh->vertexCount) / 3;
    // The old layout's device declaration no longer fits.
    mesh->declarationObject.Reset();
}

void ConvertMeshForEffectNoBinormals(model::MeshRecord* mesh, bool wantNormals, bool wantTangents, bool wantColour,
                                     bool wantBones) {
    ConvertMeshForEffect(mesh, wantNormals, wantTangents, false, wantColour, wantBones);
}

}  // namespace vantor::objects::effects
