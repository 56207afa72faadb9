// Engine meshes to D3DX meshes and back.
#include "objects/geometry/d3dx_mesh_conversion.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "objects/model/mesh_data.h"
#include "objects/model/mesh_services.h"
#include "objects/model/model_limits.h"
#include "objects/model/transform.h"
#include "platform/d3dxof/dxfile.h"
#include "platform/win32/com.h"
#include "runtime/core/errors.h"
#include "runtime/core/media_file.h"

namespace vantor::objects::geometry {

using model::MeshRecord;
using vantor::platform::ComRef;

namespace {

// 7029: the mesh is too large for a D3DX mesh of 16-bit vertex numbers.
constexpr int kErrorMeshTooLarge = model::kErrorSphereSetupFailed;
// The count itself may reach 65,535, so the highest vertex number is 65,534 and still fits a
// 16-bit index. 65,536 vertices are refused.
constexpr int kMaxD3DXVertices = 65535;

}  // namespace

// Creates a D3DX mesh in the engine mesh's own format, fills its index and vertex buffers, and
// clones it only if another format is asked for. With fvf 0 and no declaration the result keeps
// the mesh's format, which the normal and save functions below rely on.
ID3DXMesh* MeshToD3DXMesh(MeshRecord* mesh, const D3DVERTEXELEMENT9* declaration, DWORD fvf) {
    if (!mesh) return nullptr;
    if (mesh->vertexCount > kMaxD3DXVertices) {
        ReportRuntimeError(kErrorMeshTooLarge);
        return nullptr;
    }
    // Taken before the conversion to a triangle list. A negative draw count becomes no faces
    // instead of a huge DWORD.
    const DWORD faces = DWORD(std::max(mesh->drawPrimitiveCount, 0));
    // The number of corners, not of vertices, picks the index width: 21,845 faces have 65,535
    // corners, one more face has 65,538. D3DXMeshToMesh reads the same option back to know how
    // wide the indices are.
    const DWORD options = D3DXMESH_MANAGED | (faces * 3 > DWORD(model::kMaxIndices16) ? D3DXMESH_32BIT : 0);
    ComRef<ID3DXMesh> d3dx;
    HRESULT hr;
    if (mesh->fvf != 0) {
        hr = D3DXCreateMeshFVF(faces, DWORD(mesh->vertexCount), options, mesh->fvf, nullptr, d3dx.Put());
    } else {
        if (mesh->declaration.empty()) return nullptr;
        hr = D3DXCreateMesh(faces, DWORD(mesh->vertexCount), options, mesh->declaration.data(), nullptr, d3dx.Put());
    }
    // The vertices are copied as one block further down, which only works if both meshes agree on
    // the bytes per vertex.
    if (FAILED(hr) || int(d3dx->GetNumBytesPerVertex()) != mesh->stride) return nullptr;
    model::ConvertToTriangleList(mesh);
    // Without an index list the vertices are already in corner order, so corner i takes vertex i:
    // two faces get 0 to 5.
    if (mesh->indexData.empty()) {
        mesh->indexData.resize(std::size_t(faces) * 3);
        for (std::size_t i = 0; i < mesh->indexData.size(); ++i) mesh->indexData[i] = uint32_t(i);
        mesh->indexCount = int(mesh->indexData.size());
    }
    // Every corner the D3DX mesh takes must be a vertex of the mesh.
    if (mesh->indexData.size() < std::size_t(faces) * 3) return nullptr;
    // This also makes the narrowing to 16 bits below lossless, as vertexCount is at most 65,535
    // here.
    for (std::size_t i = 0; i < std::size_t(faces) * 3; ++i)
        if (mesh->indexData[i] >= uint32_t(mesh->vertexCount)) return nullptr;
    void* indices = nullptr;
    if (SUCCEEDED(d3dx->LockIndexBuffer(0, &indices))) {
        for (std::size_t i = 0; i < std::size_t(faces) * 3; ++i) {
            if (options & D3DXMESH_32BIT) static_cast<uint32_t*>(indices)[i] = mesh->indexData[i];
            else static_cast<uint16_t*>(indices)[i] = uint16_t(mesh->indexData[i]);
        }
        d3dx->UnlockIndexBuffer();
    }
    void* vertices = nullptr;
    if (SUCCEEDED(d3dx->LockVertexBuffer(0, &vertices))) {
        std::memcpy(vertices, mesh->vertexData.data(), std::size_t(mesh->vertexCount) * std::size_t(mesh->stride));
        d3dx->UnlockVertexBuffer();
    }
    // A non-zero fvf wins over a declaration when both are given. The first mesh is released when
    // its ComRef goes out of scope, and the caller gets the clone's reference.
    if (fvf || declaration) {
        ComRef<ID3DXMesh> clone;
        hr = fvf ? d3dx->CloneMeshFVF(0, fvf, nullptr, clone.Put())
                 : d3dx->CloneMesh(0, declaration, nullptr, clone.Put());
        if (FAILED(hr)) return nullptr;
        return clone.Detach();
    }
    return d3dx.Detach();
}

// Builds the new geometry in a separate record and moves it into the mesh only once every index
// has been checked, so each false return leaves the mesh untouched. The D3DX mesh is only read and
// stays the caller's.
bool D3DXMeshToMesh(MeshRecord* mesh, ID3DXMesh* d3dx) {
    if (!mesh || !d3dx) return false;
    const DWORD vertices = d3dx->GetNumVertices();
    const DWORD corners = d3dx->GetNumFaces() * 3;
    // Past the 16-bit index limit each corner gets its own vertex and the index list is dropped:
    // 30,000 faces give 90,000 vertices and indexCount 0.
    const bool unindexed = corners > DWORD(model::kMaxIndices16);
    const int vertexCount = int(unindexed ? corners : vertices);
    const int indexCount = unindexed ? 0 : int(corners);
    // Set up a fresh record first: a set-up that fails leaves the mesh as it was.
    MeshRecord fresh;
    bool ready;
    // GetFVF gives 0 for a layout no FVF code can express, and such a mesh is set up from its
    // declaration instead.
    if (const DWORD fvf = d3dx->GetFVF()) {
        ready = model::SetupMesh(&fresh, fvf, vertexCount, indexCount);
    } else {
        D3DVERTEXELEMENT9 declaration[MAX_FVF_DECL_SIZE];
        ready = SUCCEEDED(d3dx->GetDeclaration(declaration)) &&
                model::SetupMeshFromDeclaration(&fresh, declaration, int(d3dx->GetNumBytesPerVertex()), vertexCount,
                                                indexCount);
    }
    // The vertex copies below step through source and destination with one stride, so a record
    // laid out differently is refused.
    if (!ready || fresh.stride != int(d3dx->GetNumBytesPerVertex())) return false;
    const bool wide = d3dx->GetOptions() & D3DXMESH_32BIT;
    void* indices = nullptr;
    uint8_t* source = nullptr;
    if (FAILED(d3dx->LockIndexBuffer(0, &indices)) ||
        FAILED(d3dx->LockVertexBuffer(0, reinterpret_cast<void**>(&source))))
        return false;
    auto index = [&](std::size_t i) {
        return wide ? static_cast<const uint32_t*>(indices)[i] : uint32_t(static_cast<const uint16_t*>(indices)[i]);
    };
    const std::size_t stride = std::size_t(fresh.stride);
    bool inside = true;
    if (unindexed) {
        for (std::size_t k = 0; k < corners; ++k) {
            // The index is tested before it is used as an offset into the locked vertices. The
            // indexed branch doesn't read through its indices, so there it is enough to note a bad
            // one and go on.
            const uint32_t v = index(k);
            if (v >= vertices) {
                inside = false;
                break;
            }
            std::memcpy(fresh.vertexData.data() + k * stride, source + std::size_t(v) * stride, stride);
        }
    } else {
        std::memcpy(fresh.vertexData.data(), source, std::size_t(vertices) * stride);
        for (std::size_t k = 0; k < corners; ++k) {
            fresh.indexData[k] = index(k);
            if (fresh.indexData[k] >= vertices) inside = false;
        }
    }
    // Both buffers are unlocked before the verdict is looked at, so a bad index doesn't leave them
    // locked.
    d3dx->UnlockVertexBuffer();
    d3dx->UnlockIndexBuffer();
    if (!inside) return false;
    // The geometry changes; primitive type and draw counts stay the caller's.
    mesh->fvf = fresh.fvf;
    mesh->declaration = fresh.declaration;
    mesh->stride = fresh.stride;
    // The swap hands the old arrays to `fresh`, which frees them on return.
    mesh->vertexData.swap(fresh.vertexData);
    mesh->indexData.swap(fresh.indexData);
    mesh->vertexCount = vertexCount;
    mesh->indexCount = indexCount;
    // Vertices kept from before have the old stride and count and would no longer match.
    mesh->vertexBackup.clear();
    mesh->needsRebatch = 1;
    return true;
}

// A round trip through D3DX, whose clone does the actual format change. Nothing reports a failure:
// the mesh then keeps its old fvf, so a caller that needs to know compares mesh->fvf afterwards,
// as BuildMeshFromObject does.
void ConvertMeshFvf(MeshRecord* mesh, DWORD fvf) {
    ComRef<ID3DXMesh> d3dx = ComRef<ID3DXMesh>::Adopt(MeshToD3DXMesh(mesh, nullptr, fvf));
    if (d3dx) D3DXMeshToMesh(mesh, d3dx.Get());
}

// The backup goes even when the conversion then fails.
void ChangeMeshFvf(MeshRecord* mesh, DWORD fvf) {
    if (!mesh) return;
    mesh->vertexBackup.clear();
    ConvertMeshFvf(mesh, fvf);
}

// The same round trip back to originalFvf. If that is 0, no clone is made and the mesh keeps its
// present format.
void RestoreMeshFvf(MeshRecord* mesh) {
    if (!mesh) return;
    ComRef<ID3DXMesh> d3dx = ComRef<ID3DXMesh>::Adopt(MeshToD3DXMesh(mesh, nullptr, mesh->originalFvf));
    if (d3dx) D3DXMeshToMesh(mesh, d3dx.Get());
    mesh->vertexBackup.clear();
}

// D3DXComputeNormals fails on a format without a normal, and then nothing is copied back. Without
// adjacency, normals are averaged only over faces that share a vertex, so duplicated vertices at
// one position keep a hard edge.
void ComputeMeshNormalsD3DX(MeshRecord* mesh) {
    ComRef<ID3DXMesh> d3dx = ComRef<ID3DXMesh>::Adopt(MeshToD3DXMesh(mesh, nullptr, 0));
    if (!d3dx || FAILED(D3DXComputeNormals(d3dx.Get(), nullptr))) return;
    D3DXMeshToMesh(mesh, d3dx.Get());
}

void AddMeshNormals(MeshRecord* mesh) {
    ComRef<ID3DXMesh> d3dx = ComRef<ID3DXMesh>::Adopt(MeshToD3DXMesh(mesh, nullptr, 0));
    if (!d3dx) return;
    D3DVERTEXELEMENT9 declaration[MAX_FVF_DECL_SIZE];
    d3dx->GetDeclaration(declaration);
    const UINT length = D3DXGetDeclLength(declaration);
    // An existing normal element is kept with its values: the mesh is written back as converted
    // and nothing is recomputed.
    for (UINT i = 0; i < length; ++i)
        if (declaration[i].Usage == D3DDECLUSAGE_NORMAL) return D3DXMeshToMesh(mesh, d3dx.Get()), void();
    // Two slots are needed, one for the normal and one for the end marker. With three elements
    // they are slots 3 and 4.
    if (length + 1 >= UINT(MAX_FVF_DECL_SIZE)) return;
    // The normal goes behind the existing vertex data: a stride of 24 puts it at bytes 24 to 35
    // and makes the new stride 36.
    declaration[length] = {0, WORD(mesh->stride), D3DDECLTYPE_FLOAT3, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_NORMAL, 0};
    declaration[length + 1] = D3DVERTEXELEMENT9 D3DDECL_END();
    ComRef<ID3DXMesh> clone;
    // Without the wider clone the mesh still takes the triangle-list geometry, just with no
    // normals.
    if (FAILED(d3dx->CloneMesh(D3DXMESH_SYSTEMMEM, declaration, nullptr, clone.Put()))) {
        D3DXMeshToMesh(mesh, d3dx.Get());
        return;
    }
    D3DXComputeNormals(clone.Get(), nullptr);
    // D3DXMeshToMesh settles whether the widened format is kept as an FVF or as a declaration, and
    // sets the new stride.
    D3DXMeshToMesh(mesh, clone.Get());
}

// Turns the bones' vertex lists round into one list of bones for each vertex, then writes the
// strongest four into the locked vertex buffer. Only the two 16-byte fields at the given offsets
// change.
void WriteBoneInfluences(const MeshRecord* mesh, ID3DXMesh* d3dx, int weightOffset, int indexOffset, int stride) {
    if (!mesh || !d3dx || mesh->bones.empty()) return;
    const int vertices = int(d3dx->GetNumVertices());
    // Each field is four floats, hence the 16 bytes that must fit inside the stride. With a stride
    // of 64, the largest offset allowed is 48.
    if (stride <= 0 || stride != int(d3dx->GetNumBytesPerVertex()) || weightOffset < 0 || indexOffset < 0 ||
        weightOffset + 16 > stride || indexOffset + 16 > stride)
        return;
    std::vector<std::vector<std::pair<int, float>>> influences(static_cast<std::size_t>(vertices));
    for (std::size_t b = 0; b < mesh->bones.size(); ++b) {
        const model::BoneRecord& bone = mesh->bones[b];
        // If a bone's two lists differ in length, the entries without a partner are ignored.
        const std::size_t n = std::min(bone.vertices.size(), bone.weights.size());
        for (std::size_t i = 0; i < n; ++i) {
            const int v = bone.vertices[i];
            if (v < 0 || v >= vertices) continue;
            // A bone listing a vertex twice keeps its last weight, as a table would.
            auto& list = influences[std::size_t(v)];
            auto same = std::find_if(list.begin(), list.end(), [&](const auto& e) { return e.first == int(b); });
            if (same != list.end()) same->second = bone.weights[i];
            else list.emplace_back(int(b), bone.weights[i]);
        }
    }
    uint8_t* data = nullptr;
    if (FAILED(d3dx->LockVertexBuffer(0, reinterpret_cast<void**>(&data)))) return;
    for (int v = 0; v < vertices; ++v) {
        uint8_t* vertex = data + std::size_t(v) * std::size_t(stride);
        // Slots that get no bone stay at weight 0 and bone 0, so whatever the buffer held before
        // can't influence the vertex.
        std::memset(vertex + weightOffset, 0, 16);
        std::memset(vertex + indexOffset, 0, 16);
        auto list = influences[std::size_t(v)];
        // Written as a negated test so that a NaN weight is dropped too. Left in, it would break
        // the ordering the sort depends on.
        list.erase(std::remove_if(list.begin(), list.end(), [](const auto& e) { return !(e.second > 0.0f); }),
                   list.end());
        std::stable_sort(list.begin(), list.end(), [](const auto& a, const auto& b) {
            return a.second > b.second || (a.second == b.second && a.first < b.first);
        });
        // Weights are written as they are, not rescaled: of 0.5, 0.2, 0.1, 0.1 and 0.1 the last is
        // dropped and the rest add up to 0.9.
        for (std::size_t k = 0; k < list.size() && k < 4; ++k) {
            const float bone = float(list[k].first);
            std::memcpy(vertex + indexOffset + 4 * k, &bone, 4);
            std::memcpy(vertex + weightOffset + 4 * k, &list[k].second, 4);
        }
    }
    d3dx->UnlockVertexBuffer();
}

// Works on clones of the limb meshes brought to one format, adds up their sizes, sets up a single
// record and places each part behind the last. `*out` is written only on success, and the new mesh
// is then the caller's, to be freed with FreeMeshRecord.
bool BuildMeshFromObject(MeshRecord** out, model::ObjectRecord* object) {
    if (!out || !object) return false;
    model::BuildObjectMatrix(object, nullptr);
    D3DXMATRIX turn = object->transform.world;
    // The fourth row holds the translation. Clearing it leaves the object's rotation and scale.
    turn.m[3][0] = turn.m[3][1] = turn.m[3][2] = 0;
    DWORD format = 0;
    // The first limb with a mesh sets the format. One without an FVF gives XYZ | NORMAL | TEX1,
    // which is 0x002 + 0x010 + 0x100 = 0x112. If no limb has a mesh, format stays 0 and the
    // function fails below.
    for (model::FrameRecord* f : object->frameList) {
        if (f && f->mesh) {
            format = f->mesh->fvf ? f->mesh->fvf : DWORD(D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_TEX1);
            break;
        }
    }
    // Starts from the limbs' own meshes on each call and changes only the copies. A limb that
    // can't be cloned or brought to the common format is left out of the result.
    auto copies = [&](bool unindex, std::vector<std::pair<model::FrameRecord*, std::unique_ptr<MeshRecord>>>& out) {
        out.clear();
        for (model::FrameRecord* f : object->frameList) {
            if (!f || !f->mesh) continue;
            auto copy = std::make_unique<MeshRecord>();
            if (!model::CloneMeshGeometry(copy.get(), f->mesh)) continue;
            if (copy->fvf != format) ConvertMeshFvf(copy.get(), format);
            if (copy->fvf != format) continue;
            if (unindex) model::UnindexMesh(copy.get());
            out.emplace_back(f, std::move(copy));
        }
    };
    std::vector<std::pair<model::FrameRecord*, std::unique_ptr<MeshRecord>>> parts;
    copies(false, parts);
    // Summed in 64 bits so that many limbs can't overflow before the limits are tested.
    int64_t vertexTotal = 0, indexTotal = 0;
    for (auto& [f, m] : parts) {
        vertexTotal += m->vertexCount;
        indexTotal += m->indexCount;
    }
    const bool unindexed = indexTotal > model::kMaxIndices16;
    if (unindexed) {
        // The copies are made afresh without indices. Their vertex counts change with that, so the
        // vertex total is taken again, and an index total of 0 makes SetupMesh prepare a mesh
        // without an index list.
        copies(true, parts);
        vertexTotal = 0;
        for (auto& [f, m] : parts) vertexTotal += m->vertexCount;
        indexTotal = 0;
    }
    auto result = std::make_unique<MeshRecord>();
    if (!format || vertexTotal > INT32_MAX ||
        !model::SetupMesh(result.get(), format, int(vertexTotal), int(indexTotal)))
        return false;
    model::FvfLayout layout;
    model::GetFvfLayout(format, layout);
    int placed = 0, indices = 0;
    for (auto& [frame, m] : parts) {
        // D3DX multiplies row vectors, so the left matrix applies first: the limb's placement,
        // then the object's turn.
        const D3DXMATRIX matrix = frame->combined * turn;
        // All parts share one FVF and so one stride, which lets a part be copied whole and then
        // transformed in place.
        std::memcpy(result->vertexData.data() + std::size_t(placed) * std::size_t(result->stride), m->vertexData.data(),
                    m->vertexData.size());
        for (int v = 0; v < m->vertexCount; ++v) {
            float* f = reinterpret_cast<float*>(result->vertexData.data() +
                                                std::size_t(placed + v) * std::size_t(result->stride));
            // An FVF vertex begins with its position, so the first three floats are x, y and z.
            if (format & D3DFVF_XYZ) {
                D3DXVECTOR3 p(f[0], f[1], f[2]), t;
                D3DXVec3TransformCoord(&t, &p, &matrix);
                f[0] = t.x, f[1] = t.y, f[2] = t.z;
            }
            if (format & D3DFVF_NORMAL) {
                // The layout entry is an offset in floats, not bytes, as it is added to a float
                // pointer.
                float* n = f + layout.entry[model::kLayoutNormalX];
                D3DXVECTOR3 p(n[0], n[1], n[2]), t;
                // Directions take no translation, and the normalising afterwards removes the
                // length the matrix's scale gives them.
                D3DXVec3TransformNormal(&t, &p, &matrix);
                D3DXVec3Normalize(&t, &t);
                n[0] = t.x, n[1] = t.y, n[2] = t.z;
            }
        }
        // Indices are moved by the vertices already placed: if the first part has 24, index 5 of
        // the second becomes 29.
        if (!unindexed)
            for (int i = 0; i < m->indexCount; ++i)
                result->indexData[std::size_t(indices++)] = m->indexData[std::size_t(i)] + uint32_t(placed);
        placed += m->vertexCount;
    }
    result->primitiveType = D3DPT_TRIANGLELIST;
    result->drawVertexCount = result->vertexCount;
    // Three corners make a triangle: 36 indices give 12, and without indices 90,000 vertices give
    // 30,000.
    result->drawPrimitiveCount = result->indexCount ? result->indexCount / 3 : result->vertexCount / 3;
    // Comes last because the bounds depend on the transformed positions and the final counts.
    model::ComputeMeshBounds(result.get());
    *out = result.release();
    return true;
}

// The media file lives only for this call; the mesh made from it keeps its own copy of the
// geometry.
bool LoadXMesh(const char* file, MeshRecord** out) {
    vantor::core::MediaFile media(file, nullptr);
    return LoadXMesh(media, out);
}

// Reads the file into memory, lets D3DX parse it, and takes the geometry over with D3DXMeshToMesh
// before adding materials and draw counts. `*out` is written only at the end, so a failed load
// leaves it alone.
bool LoadXMesh(vantor::core::MediaFile& media, MeshRecord** out) {
    if (!out) return false;
    if (!media.NameFits() || !media.Read(vantor::platform::xfile::kMaxXFileBytes)) return false;
    ComRef<ID3DXMesh> d3dx;
    ComRef<ID3DXBuffer> materials;
    DWORD materialCount = 0;
    if (FAILED(D3DXLoadMeshFromXInMemory(media.Data(), DWORD(media.Size()), D3DXMESH_MANAGED, nullptr, nullptr,
                                         materials.Put(), nullptr, &materialCount, d3dx.Put())))
        return false;
    auto mesh = std::make_unique<MeshRecord>();
    if (!D3DXMeshToMesh(mesh.get(), d3dx.Get())) return false;
    // The file's materials and texture names, their ambient their face colour as the X
    // converter takes it; with several, one material group each with the faces it draws.
    if (materialCount > 0 && materials && materials->GetBufferSize() >= materialCount * sizeof(D3DXMATERIAL)) {
        // These entries and their texture names lie inside the D3DX buffer, which `materials`
        // keeps alive until the function returns.
        const auto* entries = static_cast<const D3DXMATERIAL*>(materials->GetBufferPointer());
        mesh->textures.assign(materialCount, model::TextureSlot{});
        mesh->textureCount = int(materialCount);
        mesh->perMaterial.resize(materialCount);
        for (DWORD i = 0; i < materialCount; ++i) {
            mesh->perMaterial[i] = entries[i].MatD3D;
            mesh->perMaterial[i].Ambient = entries[i].MatD3D.Diffuse;
            if (entries[i].pTextureFilename) mesh->textures[i].name = entries[i].pTextureFilename;
        }
        // The first material also serves as the mesh's own.
        mesh->material = mesh->perMaterial[0];
        mesh->materialSet = 1;
        DWORD* attributes = nullptr;
        // With a single material there is nothing to divide, so faceAttributes stays empty.
        // Otherwise a face number past the list is drawn with the last material: with 3 materials,
        // attribute 7 becomes 2.
        if (materialCount > 1 && SUCCEEDED(d3dx->LockAttributeBuffer(0, &attributes)) && attributes) {
            mesh->faceAttributes.resize(d3dx->GetNumFaces());
            for (std::size_t f = 0; f < mesh->faceAttributes.size(); ++f)
                mesh->faceAttributes[f] = int(std::min<DWORD>(attributes[f], materialCount - 1));
            d3dx->UnlockAttributeBuffer();
        }
        // Must come after perMaterial, textures and faceAttributes are filled. The face list is
        // dropped straight afterwards.
        model::SplitMaterials(mesh.get());
        mesh->faceAttributes.clear();
    }
    // D3DXMeshToMesh leaves the primitive type and draw counts alone, so a new record has to be
    // given them here.
    mesh->primitiveType = D3DPT_TRIANGLELIST;
    mesh->drawVertexCount = mesh->vertexCount;
    mesh->drawPrimitiveCount = mesh->indexCount ? mesh->indexCount / 3 : mesh->vertexCount / 3;
    *out = mesh.release();
    return true;
}

// Goes through MeshToD3DXMesh, so saving also turns the caller's mesh into a triangle list. A null
// mesh yields no D3DX mesh and returns false before it is read.
bool SaveXMesh(const char* file, MeshRecord* mesh) {
    ComRef<ID3DXMesh> d3dx = ComRef<ID3DXMesh>::Adopt(MeshToD3DXMesh(mesh, nullptr, 0));
    if (!d3dx) return false;
    // The mesh's material and texture name, or each material group's with the faces it draws.
    std::vector<D3DXMATERIAL> materials;
    if (!mesh->materialGroups.empty()) {
        DWORD* attributes = nullptr;
        const DWORD faces = d3dx->GetNumFaces();
        if (SUCCEEDED(d3dx->LockAttributeBuffer(0, &attributes)) && attributes) {
            for (std::size_t g = 0; g < mesh->materialGroups.size(); ++g) {
                const model::MultiMaterialRecord& group = mesh->materialGroups[g];
                for (int t = 0; t < group.triangleCount; ++t) {
                    // A group's start is counted in indices, three to a face: startIndex 36 with
                    // 12 triangles covers faces 12 to 23. Faces outside the D3DX mesh are skipped.
                    const long long face = group.startIndex / 3 + t;
                    if (face >= 0 && face < (long long)faces) attributes[face] = DWORD(g);
                }
            }
            d3dx->UnlockAttributeBuffer();
        }
        // Pushed in group order, so that attribute g written above picks material g. The name
        // pointers refer to the groups' own strings, which must stay unchanged until the save is
        // done.
        for (model::MultiMaterialRecord& group : mesh->materialGroups)
            materials.push_back({group.material, group.name.empty() ? nullptr : group.name.data()});
    } else {
        char* texture = mesh->textures.empty() || mesh->textures[0].name.empty() ? nullptr
                                                                                 : mesh->textures[0].name.data();
        materials.push_back({mesh->material, texture});
    }
    return SUCCEEDED(D3DXSaveMeshToX(file, d3dx.Get(), nullptr, materials.data(), nullptr, DWORD(materials.size()),
                                     D3DXF_FILEFORMAT_TEXT));
}

// For records made with new, as BuildMeshFromObject and LoadXMesh hand them out. Null is accepted
// and also returns true.
bool FreeMeshRecord(MeshRecord* mesh) {
    delete mesh;
    return true;
}

}  // namespace vantor::objects::geometry
