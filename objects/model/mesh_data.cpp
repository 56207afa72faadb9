// Mesh geometry: layouts, set-up, topology, copies, single vertices and backups.
#include "objects/model/mesh_data.h"

#include "objects/model/model_hooks.h"
#include "platform/d3d9/vertex_input.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

namespace vantor::objects::model {

namespace {

// Manages mesh geometry held as raw vertex bytes plus 32-bit indices. A layout, worked out from an
// FVF code or a vertex declaration, says at which 4-byte slot each part of a vertex begins, and
// the code that writes or transforms vertices goes by it. The set-up methods check a format and
// take storage through Allocate; the copying, filling and appending methods then work within those
// counts. Geometry edits build their result aside and swap it in, so a failed allocation spares
// the old data. The remap table and the count of set-ups to fail are shared by all meshes.
std::vector<int> remapTable;
// How many of the coming Allocate calls are to fail; each failure counts it down by one.
int failingSetups = 0;

// Vertex elements are read and written through memcpy: declaration offsets need not be
// aligned for a float.
void PutFloats(std::uint8_t* at, const float* values, int count) { std::memcpy(at, values, sizeof(float) * count); }
D3DXVECTOR3 GetVector(const std::uint8_t* at) {
    float v[3];
    std::memcpy(v, at, sizeof v);
    return {v[0], v[1], v[2]};
}
void PutVector(std::uint8_t* at, const D3DXVECTOR3& v) {
    const float f[3] = {v.x, v.y, v.z};
    PutFloats(at, f, 3);
}

bool IsEnd(const D3DVERTEXELEMENT9& e) { return e.Stream == 0xFF; }

int MaxIndices(IndexWidth width) { return width == IndexWidth::k32 ? kMaxIndices32 : kMaxIndices16; }

// New zeroed storage for the counts, swapped in only when every check and allocation passed.
bool Allocate(MeshRecord& mesh, int stride, int vertexCount, int indexCount, IndexWidth width) {
    if (failingSetups > 0) {
        --failingSetups;
        return false;
    }
    if (vertexCount < 0 || indexCount < 0 || stride < 0) return false;
    if (indexCount > MaxIndices(width)) return false;
    if (vertexCount > 0 && stride == 0) return false;
    // The product is taken in 64 bits: 100,000,000 vertices of 32 bytes are 3,200,000,000 bytes,
    // more than an int holds.
    const std::int64_t vertexBytes = std::int64_t(vertexCount) * stride;
    const std::int64_t indexBytes = std::int64_t(indexCount) * 4;
    if (vertexBytes > kMaxMeshBytes || indexBytes > kMaxMeshBytes) return false;
    try {
        // Both vectors are made before either is swapped in, so running out of memory leaves the
        // mesh as it was.
        std::vector<std::uint8_t> vertices(static_cast<std::size_t>(vertexBytes));
        std::vector<std::uint32_t> indices(static_cast<std::size_t>(indexCount));
        mesh.vertexData.swap(vertices);
        mesh.indexData.swap(indices);
    } catch (const std::bad_alloc&) {
        return false;
    }
    // The backup was the unposed form of the old vertices.
    mesh.vertexBackup = {};
    mesh.shadowPlan = {};
    // The stride and format are not stored here. Callers set them once this has succeeded, so a
    // refused set-up keeps the old ones along with the old data.
    mesh.vertexCount = vertexCount;
    mesh.indexCount = indexCount;
    return true;
}

std::uint8_t* VertexAt(MeshRecord& mesh, int vertex) {
    return mesh.vertexData.data() + std::size_t(vertex) * std::size_t(mesh.stride);
}

}  // namespace

// Hands out slots in the fixed order an FVF vertex has, counted in units of 4 bytes; a packed
// colour takes one. Position, normal and one two-float texture set give X at 0, the normal at 3, U
// at 6, V at 7 and a stride of 8 slots, or 32 bytes. The result is false when the sum differs from
// the size D3DX computes, but out is filled even then.
bool GetFvfLayout(DWORD fvf, FvfLayout& out) {
    out = FvfLayout{};
    int* e = out.entry;
    int next = 0;
    if (fvf & D3DFVF_XYZ) {
        e[kLayoutX] = next;
        e[kLayoutY] = next + 1;
        e[kLayoutZ] = next + 2;
        next += 3;
    }
    if (fvf & D3DFVF_XYZRHW) e[kLayoutW] = next++;
    if (fvf & D3DFVF_NORMAL) {
        e[kLayoutNormalX] = next;
        e[kLayoutNormalY] = next + 1;
        e[kLayoutNormalZ] = next + 2;
        next += 3;
    }
    if (fvf & D3DFVF_PSIZE) e[kLayoutPointSize] = next++;
    if (fvf & D3DFVF_DIFFUSE) e[kLayoutDiffuse] = next++;
    if (fvf & D3DFVF_SPECULAR) e[kLayoutSpecular] = next++;
    const int sets = int((fvf >> 8) & 0xF);
    if (sets >= 1 && sets <= 8) {
        for (int s = 0; s < sets; ++s) {
            // Each set has two bits, from bit 16 up, and their codes are not in order of size: 0
            // means two floats, 1 three, 2 four and 3 one.
            const int format = int((fvf >> (16 + 2 * s)) & 3);
            const int size = format == 3 ? 1 : format == 0 ? 2 : format == 1 ? 3 : 4;
            e[kLayoutU + s] = next;
            if (size > 1) e[kLayoutV + s] = next + 1;
            if (size > 2) e[kLayoutT3 + s] = next + 2;
            if (size > 3) e[kLayoutT4 + s] = next + 3;
            next += size;
        }
    }
    e[kLayoutStrideFloats] = next;
    e[kLayoutStrideBytes] = next * 4;
    return UINT(e[kLayoutStrideBytes]) == D3DXGetFVFVertexSize(fvf);
}

// Takes the furthest end of any element rather than a sum, so gaps and the order of elements do
// not matter. Three floats at offset 0 and two at 12 end at 12 and 20, which gives 20.
int DeclarationStride(const std::vector<D3DVERTEXELEMENT9>& declaration) {
    int stride = 0;
    for (std::size_t i = 0; i < declaration.size() && i < std::size_t(kDeclarationElements); ++i) {
        const D3DVERTEXELEMENT9& el = declaration[i];
        if (IsEnd(el)) break;
        stride = std::max(stride, int(el.Offset) + vantor::d3d9::DeclTypeBytes(el.Type));
    }
    return stride;
}

// A nonzero FVF decides alone; the declaration counts only when it is 0. Byte offsets become
// 4-byte slots, so offset 12 is slot 3. Parts the declaration lacks keep the default of a fresh
// layout, and the stride is the mesh's own, which may include padding.
bool GetMeshVertexLayout(const MeshRecord& mesh, FvfLayout& out) {
    if (mesh.fvf != 0) return GetFvfLayout(mesh.fvf, out);
    out = FvfLayout{};
    int* e = out.entry;
    for (std::size_t i = 0; i < mesh.declaration.size() && i < std::size_t(kDeclarationElements); ++i) {
        const D3DVERTEXELEMENT9& el = mesh.declaration[i];
        if (IsEnd(el)) break;
        const int b = el.Offset / 4;
        switch (el.Usage) {
            case D3DDECLUSAGE_POSITIONT: e[kLayoutW] = b + 3; [[fallthrough]];
            case D3DDECLUSAGE_POSITION:
                e[kLayoutX] = b;
                e[kLayoutY] = b + 1;
                e[kLayoutZ] = b + 2;
                break;
            case D3DDECLUSAGE_PSIZE: e[kLayoutPointSize] = b; break;
            case D3DDECLUSAGE_NORMAL:
                e[kLayoutNormalX] = b;
                e[kLayoutNormalY] = b + 1;
                e[kLayoutNormalZ] = b + 2;
                break;
            case D3DDECLUSAGE_COLOR:
                if (el.UsageIndex == 0) e[kLayoutDiffuse] = b;
                if (el.UsageIndex == 1) e[kLayoutSpecular] = b;
                break;
            case D3DDECLUSAGE_TEXCOORD: {
                const int s = el.UsageIndex;
                if (s > 7) break;
                e[kLayoutU + s] = b;
                if (el.Type == D3DDECLTYPE_FLOAT2 || el.Type == D3DDECLTYPE_FLOAT3 || el.Type == D3DDECLTYPE_FLOAT4)
                    e[kLayoutV + s] = b + 1;
                if (el.Type == D3DDECLTYPE_FLOAT3 || el.Type == D3DDECLTYPE_FLOAT4) e[kLayoutT3 + s] = b + 2;
                if (el.Type == D3DDECLTYPE_FLOAT4) e[kLayoutT4 + s] = b + 3;
                break;
            }
            case D3DDECLUSAGE_TANGENT:     // the slots of texture set 1
            case D3DDECLUSAGE_BINORMAL: {  // and of set 2
                // All four slots are filled whatever the element's type. If the declaration also
                // has a texture set 1 or 2, the element that comes later wins the slots they
                // share.
                const int s = el.Usage == D3DDECLUSAGE_TANGENT ? 1 : 2;
                e[kLayoutU + s] = b;
                e[kLayoutV + s] = b + 1;
                e[kLayoutT3 + s] = b + 2;
                e[kLayoutT4 + s] = b + 3;
                break;
            }
            default: break;
        }
    }
    e[kLayoutStrideBytes] = mesh.stride;
    e[kLayoutStrideFloats] = mesh.stride / 4;
    return true;
}

// Keeps the format and replaces the storage with zeroed vertices and indices. The stride must be
// set already, as Allocate refuses vertices of size 0.
bool AllocateMeshData(MeshRecord* mesh, int vertexCount, int indexCount, IndexWidth width) {
    if (!mesh) return false;
    return Allocate(*mesh, mesh->stride, vertexCount, indexCount, width);
}

bool SetupMesh(MeshRecord* mesh, DWORD fvf, int vertexCount, int indexCount, IndexWidth width) {
    if (!mesh) return false;
    int stride = 0;
    if (fvf != 0) {
        FvfLayout layout;
        if (!GetFvfLayout(fvf, layout)) return false;
        stride = layout.StrideBytes();
    } else {
        // With no FVF the stride of an existing declaration is kept. A mesh that still has an FVF
        // gets 0 instead, so Allocate refuses it any vertices.
        stride = mesh->fvf == 0 ? mesh->stride : 0;
    }
    if (!Allocate(*mesh, stride, vertexCount, indexCount, width)) return false;
    mesh->fvf = fvf;
    mesh->stride = stride;
    return true;
}

bool SetupMeshFromDeclaration(MeshRecord* mesh, const D3DVERTEXELEMENT9* declaration, int stride, int vertexCount,
                              int indexCount, IndexWidth width) {
    if (!mesh || !declaration || stride <= 0) return false;
    std::vector<D3DVERTEXELEMENT9> copy;
    for (int i = 0;; ++i) {
        if (i >= kDeclarationElements) return false;  // no end marker
        copy.push_back(declaration[i]);
        if (IsEnd(declaration[i])) break;
    }
    // The stride may be larger than the elements need, which leaves padding, but not smaller, or
    // the last element would run into the next vertex.
    if (DeclarationStride(copy) > stride) return false;
    if (!Allocate(*mesh, stride, vertexCount, indexCount, width)) return false;
    mesh->fvf = 0;
    mesh->stride = stride;
    mesh->declaration = std::move(copy);
    // The object held here belonged to the previous declaration and no longer matches the elements
    // just stored.
    mesh->declarationObject.Reset();
    return true;
}

// Writes one triangle for each vertex from the third on, indexed even if the source was not. In a
// strip every other triangle is wound the other way, so odd ones swap their first two corners: the
// strip 0 1 2 3 4 becomes (0, 1, 2), (2, 1, 3), (2, 3, 4). Fewer than three vertices give an empty
// list. Vertices are not touched, so a backup still fits.
bool ConvertToTriangleList(MeshRecord* mesh) {
    if (!mesh) return false;
    const int type = mesh->primitiveType;
    if (type != D3DPT_TRIANGLESTRIP && type != D3DPT_TRIANGLEFAN) return false;
    const bool indexed = !mesh->indexData.empty();
    const int n = indexed ? mesh->indexCount : mesh->vertexCount;
    auto v = [&](int k) { return indexed ? mesh->indexData[std::size_t(k)] : std::uint32_t(k); };
    std::vector<std::uint32_t> list;
    try {
        list.reserve(std::size_t(std::max(n - 2, 0)) * 3);
    } catch (const std::bad_alloc&) {
        return false;
    }
    for (int k = 2; k < n; ++k) {
        if (type == D3DPT_TRIANGLEFAN) {
            list.insert(list.end(), {v(0), v(k - 1), v(k)});
        } else if (k % 2 == 0) {
            list.insert(list.end(), {v(k - 2), v(k - 1), v(k)});
        } else {
            list.insert(list.end(), {v(k - 1), v(k - 2), v(k)});
        }
    }
    mesh->indexData.swap(list);
    mesh->indexCount = int(mesh->indexData.size());
    mesh->primitiveType = D3DPT_TRIANGLELIST;
    mesh->needsRebatch = 1;
    return true;
}

// Holds the result of the last UnindexMesh that went through, for whichever mesh that was. Each
// old vertex has the number of its last new copy, or -1 if no index used it. Read it before
// another mesh is unindexed.
const std::vector<int>& VertexRemapTable() { return remapTable; }
void FreeVertexRemapTable() { remapTable = {}; }

// Gives every triangle corner a vertex of its own, so the new vertex count is the old index count.
// Four vertices with the indices 0 1 2 2 1 3 become six, and the remap table reads 0 4 3 5, since
// a later copy of a vertex overwrites the earlier entry.
void UnindexMesh(MeshRecord* mesh) {
    if (!mesh) return;
    // The result can be ignored: the next line turns away whatever is not an indexed triangle list
    // by then.
    if (mesh->vertexCount < kMaxVertices16) ConvertToTriangleList(mesh);
    if (mesh->primitiveType != D3DPT_TRIANGLELIST || mesh->indexData.empty()) return;
    const int count = mesh->indexCount;
    const std::size_t stride = std::size_t(mesh->stride);
    // An index past the vertices would read outside them: such a mesh is left as it is.
    for (std::uint32_t index : mesh->indexData) {
        if (index >= std::uint32_t(mesh->vertexCount)) return;
    }
    if (std::int64_t(count) * std::int64_t(stride) > kMaxMeshBytes) return;
    // A backup of another size does not match these vertices one for one, so it is dropped rather
    // than expanded.
    const bool withBackup = mesh->vertexBackup.size() == mesh->vertexData.size();
    std::vector<std::uint8_t> vertices, backup;
    std::vector<int> table;
    try {
        vertices.resize(std::size_t(count) * stride);
        if (withBackup) backup.resize(vertices.size());
        table.assign(std::size_t(mesh->vertexCount), -1);
    } catch (const std::bad_alloc&) {
        return;
    }
    for (int k = 0; k < count; ++k) {
        const std::uint32_t old = mesh->indexData[std::size_t(k)];
        std::memcpy(vertices.data() + std::size_t(k) * stride, mesh->vertexData.data() + old * stride, stride);
        if (withBackup)
            std::memcpy(backup.data() + std::size_t(k) * stride, mesh->vertexBackup.data() + old * stride, stride);
        table[old] = k;
    }
    remapTable.swap(table);
    mesh->vertexData.swap(vertices);
    mesh->vertexBackup.swap(backup);  // the backup follows the vertices, or goes
    mesh->indexData = {};
    mesh->indexCount = 0;
    mesh->vertexCount = count;
    mesh->drawVertexCount = count;
    mesh->drawPrimitiveCount = count / 3;
}

// Reads the first 12 bytes of the vertex as its position, whatever the layout says, and checks
// nothing. The caller must have tested the vertex number and a stride of at least 12.
D3DXVECTOR3 VertexPosition(const MeshRecord& mesh, int vertex) {
    return GetVector(mesh.vertexData.data() + std::size_t(vertex) * std::size_t(mesh.stride));
}

// Compares each triangle's corners with those of all earlier triangles and points close ones at
// the earlier vertex. If vertex 3 lies on vertex 1, the triangles (0, 1, 2) and (3, 4, 5) become
// (0, 1, 2) and (1, 4, 5). The vertices themselves stay, used or not. The test is strictly less,
// so a distance of 0 joins nothing, and the work grows with the square of the triangle count.
void WeldMeshIndices(MeshRecord* mesh, float distance) {
    if (!mesh || mesh->indexData.empty() || mesh->stride < 12) return;
    const std::uint32_t vertices = std::uint32_t(mesh->vertexCount);
    std::vector<std::uint32_t>& index = mesh->indexData;
    const int count = mesh->indexCount - mesh->indexCount % 3;
    for (int i = 0; i < count; i += 3) {
        // Positions are read once, before any index changes. A corner is therefore measured from
        // where it started, and the last match wins, not the nearest.
        D3DXVECTOR3 corner[3];
        bool valid = true;
        for (int c = 0; c < 3; ++c) {
            if (index[std::size_t(i + c)] >= vertices) valid = false;
            else corner[c] = VertexPosition(*mesh, int(index[std::size_t(i + c)]));
        }
        if (!valid) continue;
        for (int j = 0; j < i; j += 3) {
            for (int q = 0; q < 3; ++q) {
                const std::uint32_t other = index[std::size_t(j + q)];
                if (other >= vertices) continue;
                const D3DXVECTOR3 p = VertexPosition(*mesh, int(other));
                for (int c = 0; c < 3; ++c) {
                    D3DXVECTOR3 d = corner[c] - p;
                    if (D3DXVec3Length(&d) < distance) index[std::size_t(i + c)] = other;
                }
            }
        }
    }
}

// The source lands at the front of the new storage and any extra room stays zeroed. A mesh cannot
// be copied onto itself, because the set-up would replace the very data to be read.
bool CopyMeshGeometry(MeshRecord* to, const MeshRecord* from, int indexCount, int vertexCount) {
    if (!to || !from || to == from) return false;
    // Room for more is how callers append further meshes; less would cut the source.
    if (indexCount < from->indexCount || vertexCount < from->vertexCount) return false;
    const IndexWidth width = indexCount > kMaxIndices16 ? IndexWidth::k32 : IndexWidth::k16;
    bool ready;
    if (from->fvf != 0) {
        ready = SetupMesh(to, from->fvf, vertexCount, indexCount, width);
    } else {
        ready = !from->declaration.empty() &&
                SetupMeshFromDeclaration(to, from->declaration.data(), from->stride, vertexCount, indexCount, width);
    }
    if (!ready || to->stride != from->stride) return false;
    std::copy(from->vertexData.begin(), from->vertexData.end(), to->vertexData.begin());
    if (!to->indexData.empty()) std::copy(from->indexData.begin(), from->indexData.end(), to->indexData.begin());
    to->primitiveType = from->primitiveType;
    to->drawVertexCount = from->drawVertexCount;
    // A source that has no primitive count recorded gets one from its vertices, three to a
    // triangle.
    to->drawPrimitiveCount = from->drawPrimitiveCount != 0 ? from->drawPrimitiveCount : from->drawVertexCount / 3;
    return true;
}

bool CloneMeshGeometry(MeshRecord* to, const MeshRecord* from) {
    return from && CopyMeshGeometry(to, from, from->indexCount, from->vertexCount);
}

bool FillMeshFromVertices(MeshRecord* mesh, DWORD fvf, int stride, const void* vertices, int vertexCount,
                          int primitiveType) {
    if (!mesh || (!vertices && vertexCount > 0)) return false;
    FvfLayout layout;
    if (!GetFvfLayout(fvf, layout) || layout.StrideBytes() != stride) return false;
    if (!SetupMesh(mesh, fvf, vertexCount, 0)) return false;
    if (vertexCount > 0) std::memcpy(mesh->vertexData.data(), vertices, mesh->vertexData.size());
    mesh->primitiveType = primitiveType;
    mesh->drawVertexCount = vertexCount;
    mesh->drawPrimitiveCount = vertexCount / 3;
    return true;
}

// Takes the first count vertices of the source and puts them at firstVertex. Only the strides are
// compared, so the caller must see to it that both meshes use the same layout.
bool CopyMeshVertices(MeshRecord* to, const MeshRecord* from, int firstVertex, int count) {
    if (!to || !from || to->stride != from->stride || firstVertex < 0 || count < 0) return false;
    if (count > from->vertexCount || std::int64_t(firstVertex) + count > to->vertexCount) return false;
    std::memcpy(VertexAt(*to, firstVertex), from->vertexData.data(), std::size_t(count) * std::size_t(from->stride));
    return true;
}

// The values are copied as they are. When the matching vertices were appended after 100 others,
// OffsetMeshIndices has to add 100 to this range afterwards.
bool CopyMeshIndices(MeshRecord* to, const MeshRecord* from, int firstIndex, int count) {
    if (!to || !from || firstIndex < 0 || count < 0) return false;
    if (count > from->indexCount || std::int64_t(firstIndex) + count > to->indexCount) return false;
    std::copy_n(from->indexData.begin(), count, to->indexData.begin() + firstIndex);
    return true;
}

// The whole range is checked before any index changes, so a refusal leaves no half-shifted range
// behind.
bool OffsetMeshIndices(MeshRecord* mesh, int firstIndex, int count, int delta) {
    if (!mesh || firstIndex < 0 || count < 0 || std::int64_t(firstIndex) + count > mesh->indexCount) return false;
    for (int k = firstIndex; k < firstIndex + count; ++k) {
        const std::int64_t value = std::int64_t(mesh->indexData[std::size_t(k)]) + delta;
        if (value < 0 || value >= mesh->vertexCount) return false;
    }
    // A negative delta becomes a large unsigned number, and the addition wraps round to the right
    // value: 5 with a delta of -2 gives 3.
    for (int k = firstIndex; k < firstIndex + count; ++k) mesh->indexData[std::size_t(k)] += std::uint32_t(delta);
    return true;
}

// Transforms just the vertices that came from the source. The bounds, though, cover the whole new
// vertex count, including extra vertices that are still zero, so they need computing again once
// those are filled. A null matrix means a plain copy.
bool CopyTransformedMeshData(MeshRecord* to, const MeshRecord* from, const D3DXMATRIX* matrix, int indexCount,
                             int vertexCount) {
    if (!CopyMeshGeometry(to, from, indexCount, vertexCount)) return false;
    const D3DXMATRIX m = matrix ? *matrix : IdentityMatrix();
    FvfLayout layout;
    GetMeshVertexLayout(*to, layout);
    for (int v = 0; v < from->vertexCount; ++v) {
        std::uint8_t* at = VertexAt(*to, v);
        if (layout.HasPosition()) {
            D3DXVECTOR3 p = GetVector(at + layout.entry[kLayoutX] * 4), q;
            D3DXVec3TransformCoord(&q, &p, &m);
            PutVector(at + layout.entry[kLayoutX] * 4, q);
        }
        if (layout.HasNormal()) {
            D3DXVECTOR3 n = GetVector(at + layout.entry[kLayoutNormalX] * 4), q;
            D3DXVec3TransformNormal(&q, &n, &m);
            // Scale in the matrix changes a normal's length, so it is brought back to 1.
            D3DXVec3Normalize(&q, &q);
            PutVector(at + layout.entry[kLayoutNormalX] * 4, q);
        }
    }
    ComputeMeshBounds(to);
    return true;
}

bool CopyMeshWithMatrix(MeshRecord* to, const MeshRecord* from, const D3DXMATRIX* matrix) {
    return from && CopyTransformedMeshData(to, from, matrix, from->indexCount, from->vertexCount);
}

bool IndicesFit16(const MeshRecord& mesh) {
    return std::all_of(mesh.indexData.begin(), mesh.indexData.end(), [](std::uint32_t i) { return i <= 0xFFFFu; });
}

// On failure out is left empty, so no shortened indices can be taken for good ones. 65535 still
// fits, 65536 does not.
bool CopyIndices16(const MeshRecord& mesh, std::vector<std::uint16_t>& out) {
    out.clear();
    if (!IndicesFit16(mesh)) return false;
    out.assign(mesh.indexData.begin(), mesh.indexData.end());
    return true;
}

namespace {

// One vertex by layout, into bytes known to hold it.
void PutVertex(std::uint8_t* at, const FvfLayout& layout, bool position, bool normal, bool diffuse, bool uv,
               bool pointSize, float x, float y, float z, float nx, float ny, float nz, DWORD colour, float u,
               float v) {
    const int* e = layout.entry;
    if (position) PutVector(at + e[kLayoutX] * 4, {x, y, z});
    if (normal) PutVector(at + e[kLayoutNormalX] * 4, {nx, ny, nz});
    if (diffuse) std::memcpy(at + e[kLayoutDiffuse] * 4, &colour, 4);
    if (uv) {
        PutFloats(at + e[kLayoutU] * 4, &u, 1);
        PutFloats(at + e[kLayoutV] * 4, &v, 1);
    }
    if (pointSize) {
        const float one = 1.0f;
        PutFloats(at + e[kLayoutPointSize] * 4, &one, 1);
    }
}

}  // namespace

// The buffer's size is not known here, so the caller must make sure the vertex lies within it.
// With position and one two-float texture set the stride is 20: vertex 3 starts at byte 60, with U
// at 72 and V at 76.
bool WriteVertexPositionUV(DWORD fvf, void* vertices, int vertex, float x, float y, float z, float u, float v) {
    if (!vertices || vertex < 0) return false;
    FvfLayout layout;
    GetFvfLayout(fvf, layout);
    std::uint8_t* at = static_cast<std::uint8_t*>(vertices) + std::size_t(vertex) * std::size_t(layout.StrideBytes());
    PutVertex(at, layout, fvf & D3DFVF_XYZ, false, false, fvf & D3DFVF_TEX1, false, x, y, z, 0, 0, 0, 0, u, v);
    return true;
}

bool WriteVertex(DWORD fvf, void* vertices, int vertex, float x, float y, float z, float nx, float ny, float nz,
                 DWORD diffuse, float u, float v) {
    if (!vertices || vertex < 0) return false;
    FvfLayout layout;
    GetFvfLayout(fvf, layout);
    std::uint8_t* at = static_cast<std::uint8_t*>(vertices) + std::size_t(vertex) * std::size_t(layout.StrideBytes());
    // Bit 0x100 of the set count, as every caller passes one-set formats.
    PutVertex(at, layout, fvf & D3DFVF_XYZ, fvf & D3DFVF_NORMAL, fvf & D3DFVF_DIFFUSE, fvf & D3DFVF_TEX1,
              fvf & D3DFVF_PSIZE, x, y, z, nx, ny, nz, diffuse, u, v);
    return true;
}

bool WriteMeshVertex(MeshRecord* mesh, int vertex, float x, float y, float z, float nx, float ny, float nz,
                     DWORD diffuse, float u, float v) {
    if (!mesh || mesh->vertexData.empty() || vertex < 0 || vertex >= mesh->vertexCount) return false;
    FvfLayout layout;
    GetMeshVertexLayout(*mesh, layout);
    const int* e = layout.entry;
    const int floats = layout.StrideFloats();
    std::uint8_t* at = mesh->vertexData.data() + std::size_t(vertex) * std::size_t(floats) * 4;
    if (std::size_t(vertex + 1) * std::size_t(floats) * 4 > mesh->vertexData.size()) return false;
    // Slot 0 is taken to mean that a part is absent. X itself sits at slot 0 when the position
    // leads the vertex, so Z is tested instead. Testing V means that a texture set of one float is
    // not written at all.
    PutVertex(at, layout, e[kLayoutZ] != 0, e[kLayoutNormalZ] != 0, e[kLayoutDiffuse] != 0, e[kLayoutV] != 0,
              e[kLayoutPointSize] != 0, x, y, z, nx, ny, nz, diffuse, u, v);
    return true;
}

// An existing backup is kept. A second call made after posing would otherwise store the posed
// vertices as the unposed form.
void BackupMeshVertices(MeshRecord* mesh) {
    if (mesh && mesh->vertexBackup.empty()) mesh->vertexBackup = mesh->vertexData;
}

bool RestoreMeshVertices(MeshRecord* mesh) {
    if (!mesh || mesh->vertexBackup.empty() || mesh->vertexBackup.size() != mesh->vertexData.size()) return false;
    // Copied rather than swapped, so the backup remains for the next restore.
    std::copy(mesh->vertexBackup.begin(), mesh->vertexBackup.end(), mesh->vertexData.begin());
    MarkVerticesChanged(*mesh);
    return true;
}

void RestoreObjectVertices(ObjectRecord* object) {
    if (!object) return;
    for (MeshRecord* m : object->meshList) RestoreMeshVertices(m);
}

// Unlike BackupMeshVertices this overwrites what is there, making the present vertices the form
// that later restores return to.
void RefreshObjectBackups(ObjectRecord* object) {
    if (!object) return;
    for (MeshRecord* m : object->meshList) {
        if (m) m->vertexBackup = m->vertexData;
    }
}

void MeshDataChanged(MeshRecord*) {}

// Finds the box first, then in a second pass the furthest distance from its centre, which is known
// only once the box is complete. Corners (0, 0, 0), (4, 0, 0) and (0, 3, 0) give the centre (2,
// 1.5, 0) and a radius of 2.5. Without usable vertices the box takes the empty-bounds constants
// and the radius is 0.
void ComputeMeshBounds(MeshRecord* mesh) {
    if (!mesh) return;
    BoundsBlock& b = mesh->bounds;
    FvfLayout layout;
    GetMeshVertexLayout(*mesh, layout);
    const bool usable = mesh->stride >= 12 && mesh->vertexCount > 0 &&
                        mesh->vertexData.size() >= std::size_t(mesh->vertexCount) * std::size_t(mesh->stride);
    if (!usable) {
        b.minimum = {kEmptyBoundsMinimum, kEmptyBoundsMinimum, kEmptyBoundsMinimum};
        b.maximum = {kEmptyBoundsMaximum, kEmptyBoundsMaximum, kEmptyBoundsMaximum};
        b.centre = {0, 0, 0};
        b.radius = 0;
        return;
    }
    const int offset = layout.entry[kLayoutX] * 4;
    D3DXVECTOR3 lo = GetVector(mesh->vertexData.data() + offset), hi = lo;
    for (int v = 1; v < mesh->vertexCount; ++v) {
        const D3DXVECTOR3 p = GetVector(VertexAt(*mesh, v) + offset);
        D3DXVec3Minimize(&lo, &lo, &p);
        D3DXVec3Maximize(&hi, &hi, &p);
    }
    b.minimum = lo;
    b.maximum = hi;
    b.centre = (lo + hi) * 0.5f;
    float radius = 0;
    for (int v = 0; v < mesh->vertexCount; ++v) {
        D3DXVECTOR3 d = GetVector(VertexAt(*mesh, v) + offset) - b.centre;
        radius = std::max(radius, D3DXVec3Length(&d));
    }
    b.radius = radius;
}

// Sorts the triangles by material so that each group is one unbroken run of indices. With two
// slots and the face attributes 1 0 1, group 0 starts at index 0 with 3 indices and group 1 at 3
// with 6. Triangles keep their order within a group. A mesh without indices, or with at most one
// texture slot, gets no groups.
void SplitMaterials(MeshRecord* mesh) {
    if (!mesh) return;
    if (mesh->textures.size() <= 1) {
        mesh->perMaterial.clear();
        return;
    }
    bool allEqual = true, anyNamed = false;
    for (const TextureSlot& t : mesh->textures) {
        allEqual = allEqual && t.name == mesh->textures[0].name;
        anyNamed = anyNamed || !t.name.empty();
    }
    // Slots that share one name need no split and shrink to a single slot. If all names are empty
    // they tell nothing about sameness, so the mesh goes on to be grouped.
    if (allEqual && anyNamed) {
        mesh->textures.resize(1);
        mesh->textureCount = 1;
        mesh->perMaterial.clear();
        return;
    }
    if (mesh->indexData.empty()) return;
    const std::size_t slots = mesh->textures.size();
    const std::size_t triangles = std::size_t(mesh->indexCount) / 3;
    std::vector<uint32_t> regrouped;
    regrouped.reserve(mesh->indexData.size());
    mesh->multiMaterial = 1;
    mesh->materialGroups.assign(slots, MultiMaterialRecord{});
    for (std::size_t s = 0; s < slots; ++s) {
        MultiMaterialRecord& g = mesh->materialGroups[s];
        g.name = mesh->textures[s].name;
        if (s < mesh->perMaterial.size()) g.material = mesh->perMaterial[s];
        g.startIndex = int(regrouped.size());
        for (std::size_t t = 0; t < triangles; ++t) {
            // A triangle beyond the end of the attributes counts as material 0. One whose number
            // matches no slot enters no group, so the index count can come out smaller.
            const int material = t < mesh->faceAttributes.size() ? mesh->faceAttributes[t] : 0;
            if (material != int(s)) continue;
            regrouped.insert(regrouped.end(), mesh->indexData.begin() + std::ptrdiff_t(3 * t),
                             mesh->indexData.begin() + std::ptrdiff_t(3 * t + 3));
            ++g.triangleCount;
        }
        g.indexCount = 3 * g.triangleCount;
    }
    mesh->materialGroupCount = int(slots);
    mesh->indexData = std::move(regrouped);
    mesh->indexCount = int(mesh->indexData.size());
}

}  // namespace vantor::objects::model

// Sets the count rather than adding to it: after 2, the next two allocations fail and the third is
// tried as usual, while 0 ends the failures.
void vantor::testing::FailMeshSetups(int count) { vantor::objects::model::failingSetups = count; }
