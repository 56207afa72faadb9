// Reduced meshes: clean, weld, validate, simplify, then skirts along the four borders.
#include "objects/geometry/reduced_mesh.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "objects/geometry/d3dx_mesh_conversion.h"
#include "objects/model/mesh_data.h"
#include "platform/d3dxmesh/d3dx_mesh_algorithms.h"
#include "platform/win32/com.h"

namespace vantor::objects::geometry {

using model::MeshRecord;
using vantor::platform::ComRef;

namespace {

// Positions are read as three floats at the start of each vertex, so axis 0, 1 or 2 sits at byte
// 0, 4 or 8. The copy through memcpy avoids treating the byte buffer as a float array.
float PositionFloat(const MeshRecord& m, int vertex, int axis) {
    float f;
    std::memcpy(&f, m.vertexData.data() + std::size_t(vertex) * std::size_t(m.stride) + std::size_t(axis) * 4, 4);
    return f;
}

// Skirts from the four borders; false (mesh unchanged) when the vertex numbers would not fit.
bool AddSkirts(MeshRecord& m) {
    // A mesh without vertices or a plain position counts as done, so the reduction still succeeds,
    // only without skirts.
    if (!(m.fvf & D3DFVF_XYZ) || m.vertexCount <= 0) return true;
    float minX = 99999, maxX = -99999, minZ = 99999, maxZ = -99999;
    for (int v = 0; v < m.vertexCount; ++v) {
        minX = std::min(minX, PositionFloat(m, v, 0)), maxX = std::max(maxX, PositionFloat(m, v, 0));
        minZ = std::min(minZ, PositionFloat(m, v, 2)), maxZ = std::max(maxZ, PositionFloat(m, v, 2));
    }
    // L0 the far z border, L1 the far x border, L2 the near z border, L3 the near x border.
    std::array<std::vector<int>, 4> borders;
    // A full list keeps its first 199 matches and the latest one: with 203 matches, the 200th to
    // 202nd are lost. The four lists therefore add at most 800 vertices.
    auto note = [](std::vector<int>& list, int v) {
        if (int(list.size()) < kSkirtBorderVertices) list.push_back(v);
        else list.back() = v;
    };
    // The tests are independent, so a corner vertex lands in two lists and is copied once for
    // each, which lets the two skirts meet at the corner.
    for (int v = 0; v < m.vertexCount; ++v) {
        const float x = PositionFloat(m, v, 0), z = PositionFloat(m, v, 2);
        if (std::fabs(z - maxZ) < kSkirtBorderDistance) note(borders[0], v);
        if (std::fabs(x - maxX) < kSkirtBorderDistance) note(borders[1], v);
        if (std::fabs(z - minZ) < kSkirtBorderDistance) note(borders[2], v);
        if (std::fabs(x - minX) < kSkirtBorderDistance) note(borders[3], v);
    }
    // Each list walks its border once, the four together going round in one direction.
    auto by = [&](int axis, bool descending) {
        return [&m, axis, descending](int a, int b) {
            const float fa = PositionFloat(m, a, axis), fb = PositionFloat(m, b, axis);
            return descending ? fa > fb : fa < fb;
        };
    };
    // The walk runs along far z towards low x, down near x, along near z towards high x and back
    // up far x. One shared direction gives every skirt quad the same winding relative to the
    // outside; reversing one sort would turn that border's skirt inside out. The stable sort keeps
    // vertices of equal coordinate in number order.
    std::stable_sort(borders[0].begin(), borders[0].end(), by(0, true));
    std::stable_sort(borders[1].begin(), borders[1].end(), by(2, false));
    std::stable_sort(borders[2].begin(), borders[2].end(), by(0, false));
    std::stable_sort(borders[3].begin(), borders[3].end(), by(2, true));
    int added = 0, addedIndices = 0;
    for (const std::vector<int>& list : borders) {
        // A list of n vertices gives n copies and n - 1 quads of six indices: 5 vertices add 5
        // copies and 24 indices. An empty list is skipped because the formula would give -6.
        added += int(list.size());
        if (!list.empty()) addedIndices += 6 * (int(list.size()) - 1);
    }
    // This test comes before any write to the record, which is what keeps the mesh unchanged on
    // refusal.
    if (m.vertexCount + added > kMaxSkirtedVertices) return false;
    const std::size_t stride = std::size_t(m.stride);
    std::vector<std::uint8_t> vertices = m.vertexData;
    std::vector<std::uint32_t> indices = m.indexData;
    vertices.resize(std::size_t(m.vertexCount + added) * stride);
    // Trimming to the counted indices makes the skirt triangles follow directly after them, so
    // adding to indexCount below stays correct.
    indices.resize(std::size_t(m.indexCount));
    int next = m.vertexCount;
    for (const std::vector<int>& list : borders) {
        const int first = next;
        for (int v : list) {
            std::uint8_t* copy = vertices.data() + std::size_t(next) * stride;
            // The whole vertex is copied first, so the skirt keeps the border's other attributes;
            // then only y, at byte 4, is lowered.
            std::memcpy(copy, m.vertexData.data() + std::size_t(v) * stride, stride);
            std::memcpy(copy + 4, &kSkirtBottom, 4);
            ++next;
        }
        // Written as k + 1 < size because size - 1 would wrap on an empty list. A single vertex
        // gets a copy but no quad.
        for (std::size_t k = 0; k + 1 < list.size(); ++k) {
            const std::uint32_t copyK = std::uint32_t(first) + std::uint32_t(k), copyNext = copyK + 1;
            const std::uint32_t vertexK = std::uint32_t(list[k]), vertexNext = std::uint32_t(list[k + 1]);
            // With 100 vertices and a first list of 7 and 9, the copies are 100 and 101, and the
            // quad is 100, 7, 9 and 100, 9, 101.
            indices.insert(indices.end(), {copyK, vertexK, vertexNext, copyK, vertexNext, copyNext});
        }
    }
    m.vertexData = std::move(vertices);
    m.indexData = std::move(indices);
    m.vertexCount += added;
    m.indexCount += addedIndices;
    // An older backup would lack the skirt vertices and no longer match the vertex data in size.
    m.vertexBackup.clear();
    m.drawVertexCount = m.vertexCount;
    m.drawPrimitiveCount = m.indexCount / 3;
    m.needsRebatch = 1;
    return true;
}

}  // namespace

bool ReduceMesh(MeshRecord* mesh, int targetVertices, MeshRecord** out) {
    if (!mesh) return false;
    ComRef<ID3DXMesh> copy = ComRef<ID3DXMesh>::Adopt(MeshToD3DXMesh(mesh, nullptr, 0));
    if (!copy) return false;
    const DWORD faces = copy->GetNumFaces();
    // Three entries per face, one for each edge. Each stage reads the adjacency the stage before
    // it wrote, so the arrays must not be interchanged.
    std::vector<DWORD> adjacency(std::size_t(faces) * 3), cleanAdjacency(adjacency.size()),
        weldAdjacency(adjacency.size());
    if (FAILED(copy->GenerateAdjacency(kReduceAdjacencyEpsilon, adjacency.data()))) return false;
    ComRef<ID3DXMesh> clean;
    if (FAILED(D3DXCleanMesh(D3DXCLEAN_BACKFACING, copy.Get(), adjacency.data(), clean.Put(), cleanAdjacency.data(),
                             nullptr)))
        return false;
    // Zero epsilons leave no tolerance, so welding does not pull together vertices that merely lie
    // close. It works on the clean mesh in place.
    D3DXWELDEPSILONS epsilons = {};
    if (FAILED(D3DXWeldVertices(clean.Get(), 0, &epsilons, cleanAdjacency.data(), weldAdjacency.data(), nullptr,
                                nullptr)) ||
        FAILED(D3DXValidMesh(clean.Get(), weldAdjacency.data(), nullptr)))
        return false;
    ComRef<ID3DXMesh> source = clean;
    if (!(clean->GetFVF() & D3DFVF_NORMAL)) {
        ComRef<ID3DXMesh> withNormals;
        // The clone keeps the face order, so the welded adjacency still describes it. The 32-bit
        // option is carried over so that large vertex numbers still fit.
        if (FAILED(clean->CloneMeshFVF(D3DXMESH_MANAGED | (clean->GetOptions() & D3DXMESH_32BIT),
                                       clean->GetFVF() | D3DFVF_NORMAL, nullptr, withNormals.Put())) ||
            FAILED(D3DXComputeNormals(withNormals.Get(), weldAdjacency.data())))
            return false;
        source = withNormals;
    }
    // Weights left at zero keep normals, colours and texture coordinates out of the collapse cost.
    // The higher boundary weight makes the outer border, where the skirts will hang, dearer to
    // collapse.
    D3DXATTRIBUTEWEIGHTS weights = {};
    weights.Position = 1.0f;
    weights.Boundary = 2.0f;
    ComRef<ID3DXPMesh> progressive, shared;
    if (FAILED(D3DXGeneratePMesh(source.Get(), weldAdjacency.data(), &weights, nullptr, 1, D3DXMESHSIMP_VERTEX,
                                 progressive.Put())) ||
        FAILED(progressive->ClonePMeshFVF(D3DXMESH_MANAGED | D3DXMESH_VB_SHARE, progressive->GetFVF(), nullptr,
                                          shared.Put())))
        return false;
    // The progressive mesh clamps the count to its least and full ones itself (and finds its
    // least only when the count asked lies below what it reached).
    shared->SetNumVertices(DWORD(std::max(targetVertices, 0)));
    if (!out) return false;
    ComRef<ID3DXMesh> level;
    // Cloning to a plain mesh fixes the level of detail just set, in a form D3DXMeshToMesh
    // accepts.
    if (FAILED(shared->CloneMeshFVF(0, shared->GetFVF(), nullptr, level.Put()))) return false;
    auto made = std::make_unique<MeshRecord>();
    if (!D3DXMeshToMesh(made.get(), level.Get())) return false;
    made->primitiveType = D3DPT_TRIANGLELIST;
    made->drawVertexCount = made->vertexCount;
    // These counts stand only when AddSkirts returns early; otherwise it sets them again with the
    // skirts included.
    made->drawPrimitiveCount = made->indexCount > 0 ? made->indexCount / 3 : made->vertexCount / 3;
    if (!AddSkirts(*made)) return false;
    *out = made.release();
    return true;
}

}  // namespace vantor::objects::geometry
