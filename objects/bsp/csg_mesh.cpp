// Mesh transforms, the weld and the box removal shared by the solid-geometry operations.
#include "objects/bsp/csg_mesh.h"

#include <algorithm>
#include <cstring>
#include <unordered_map>

#include "objects/bsp/bsp_limits.h"
#include "objects/collision/box_tests.h"
#include "objects/geometry/voxel.h"
#include "objects/model/mesh_data.h"

namespace vantor::objects::bsp {

namespace model = vantor::objects::model;

namespace {

// The offset of a vector element in every vertex, or -1 when the mesh cannot be walked.
int ElementOffset(const MeshRecord& mesh, int entry, bool present) {
    model::FvfLayout layout;
    if (!model::GetMeshVertexLayout(mesh, layout) || !present) return -1;
    if (mesh.stride < 12 || mesh.vertexCount <= 0 ||
        mesh.vertexData.size() < std::size_t(mesh.vertexCount) * std::size_t(mesh.stride)) {
        return -1;
    }
    const int offset = layout.entry[entry] * 4;
    return offset + 12 <= mesh.stride ? offset : -1;
}

template <class Apply>
void ForEachVector(MeshRecord* mesh, int offset, Apply apply) {
    for (int v = 0; v < mesh->vertexCount; ++v) {
        std::uint8_t* at = mesh->vertexData.data() + std::size_t(v) * std::size_t(mesh->stride) + offset;
        D3DXVECTOR3 p;
        std::memcpy(&p, at, 12);
        apply(p);
        std::memcpy(at, &p, 12);
    }
}

// All eight corners of a box through the matrix, sorted per axis.
void TransformBox(const D3DXVECTOR3& lo, const D3DXVECTOR3& hi, const D3DXMATRIX& m, D3DXVECTOR3& outLo,
                  D3DXVECTOR3& outHi) {
    for (int k = 0; k < 8; ++k) {
        const D3DXVECTOR3 corner(k & 1 ? hi.x : lo.x, k & 2 ? hi.y : lo.y, k & 4 ? hi.z : lo.z);
        D3DXVECTOR3 p;
        D3DXVec3TransformCoord(&p, &corner, &m);
        if (k == 0) {
            outLo = outHi = p;
        } else {
            D3DXVec3Minimize(&outLo, &outLo, &p);
            D3DXVec3Maximize(&outHi, &outHi, &p);
        }
    }
}

// The weld's key: the eight floats, negative zero as zero (it compares equal).
struct VertexKey {
    float f[8];
    bool operator==(const VertexKey& o) const { return std::memcmp(f, o.f, sizeof f) == 0; }
};
struct VertexKeyHash {
    std::size_t operator()(const VertexKey& k) const {
        std::uint32_t words[8];
        std::memcpy(words, k.f, sizeof words);
        std::size_t h = 1469598103934665603ull;
        for (std::uint32_t w : words) h = (h ^ w) * 1099511628211ull;
        return h;
    }
};
VertexKey KeyOf(const cVertex& v) {
    VertexKey k;
    std::memcpy(k.f, &v, sizeof k.f);
    for (float& x : k.f) {
        if (x == 0.0f) x = 0.0f;
    }
    return k;
}

}  // namespace

void TransformMeshPositions(MeshRecord* mesh, const D3DXMATRIX& matrix) {
    if (!mesh) return;
    model::FvfLayout layout;
    if (!model::GetMeshVertexLayout(*mesh, layout)) return;
    const int offset = ElementOffset(*mesh, model::kLayoutX, layout.HasPosition());
    if (offset < 0) return;
    ForEachVector(mesh, offset, [&](D3DXVECTOR3& p) { D3DXVec3TransformCoord(&p, &p, &matrix); });
    model::MarkVerticesChanged(*mesh);
}

void TransformMeshNormals(MeshRecord* mesh, const D3DXMATRIX& inverseTranspose) {
    if (!mesh) return;
    model::FvfLayout layout;
    if (!model::GetMeshVertexLayout(*mesh, layout)) return;
    const int offset = ElementOffset(*mesh, model::kLayoutNormalX, layout.HasNormal());
    if (offset < 0) return;
    ForEachVector(mesh, offset, [&](D3DXVECTOR3& n) {
        D3DXVec3TransformNormal(&n, &n, &inverseTranspose);
        const float length = D3DXVec3Length(&n);
        if (length > 0.0f) n /= length;
    });
}

bool VerticesEqual(const cVertex& a, const cVertex& b) {
    return a.position == b.position && a.normal == b.normal && a.u == b.u && a.v == b.v;
}

bool RebuildMeshFromTriangles(MeshRecord* mesh, const std::vector<cVertex>& sequence) {
    if (!mesh || mesh->fvf != kCompilerFvf || mesh->stride != int(sizeof(cVertex))) return false;
    // Checked before anything of the mesh is let go.
    if (sequence.size() > std::size_t(model::kMaxIndices16)) return false;
    std::vector<cVertex> distinct;
    std::vector<std::uint32_t> indexes;
    try {
        std::unordered_map<VertexKey, std::uint32_t, VertexKeyHash> first;
        indexes.reserve(sequence.size());
        for (const cVertex& v : sequence) {
            const auto [it, added] = first.emplace(KeyOf(v), std::uint32_t(distinct.size()));
            if (added) distinct.push_back(v);
            indexes.push_back(it->second);
        }
    } catch (const std::bad_alloc&) {
        return false;
    }
    MeshRecord rebuilt;
    if (!model::SetupMesh(&rebuilt, mesh->fvf, int(distinct.size()), int(sequence.size()))) return false;
    if (!distinct.empty()) std::memcpy(rebuilt.vertexData.data(), distinct.data(), distinct.size() * sizeof(cVertex));
    std::copy(indexes.begin(), indexes.end(), rebuilt.indexData.begin());
    mesh->vertexData.swap(rebuilt.vertexData);
    mesh->indexData.swap(rebuilt.indexData);
    mesh->vertexBackup.clear();
    mesh->vertexCount = int(distinct.size());
    mesh->indexCount = int(sequence.size());
    mesh->drawVertexCount = mesh->vertexCount;
    mesh->drawPrimitiveCount = int(sequence.size() / 3);
    mesh->primitiveType = D3DPT_TRIANGLELIST;
    model::MarkVerticesChanged(*mesh);
    mesh->needsRebatch = 1;
    return true;
}

bool CsgRemoveInside(MeshRecord* a, const D3DXMATRIX& worldA, MeshRecord* b, const D3DXMATRIX& worldB) {
    if (!a || !b) return false;
    if (b->indexCount > kCoverageSkipIndices &&
        geometry::TestMeshCoverage(b, kCoverageGrid, kCoverageGrid, kCoverageGrid) != kCoverageSolid) {
        return false;
    }
    D3DXMATRIX inverseA;
    if (!D3DXMatrixInverse(&inverseA, nullptr, &worldA)) return false;
    D3DXVECTOR3 aLo, aHi, bLo, bHi;
    TransformBox(a->bounds.minimum, a->bounds.maximum, worldA, aLo, aHi);
    TransformBox(b->bounds.minimum, b->bounds.maximum, worldB, bLo, bHi);
    if (aLo == bLo && aHi == bHi) return true;
    const D3DXVECTOR3 margin(kRemoveInsideMargin, kRemoveInsideMargin, kRemoveInsideMargin);
    bLo -= margin;
    bHi += margin;
    if (bLo.x > aHi.x || bLo.y > aHi.y || bLo.z > aHi.z || bHi.x < aLo.x || bHi.y < aLo.y || bHi.z < aLo.z) {
        return true;
    }
    D3DXVECTOR3 lo, hi;
    TransformBox(bLo, bHi, inverseA, lo, hi);
    collision::RemoveTrianglesInsideBox(*a, lo, hi);
    return true;
}

}  // namespace vantor::objects::bsp
