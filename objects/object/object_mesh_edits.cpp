// Vertex edits of the texture commands.
#include "objects/object/object_mesh_edits.h"

#include <cmath>
#include <cstring>
#include <vector>

#include "objects/geometry/d3dx_mesh_conversion.h"
#include "objects/model/mesh_data.h"
#include "objects/model/model_limits.h"
#include "runtime/core/errors.h"

namespace vantor::objects::object {

namespace model = vantor::objects::model;

namespace {

// Edits vertex data in place through float offsets taken from the mesh's layout, and joins or cuts
// whole meshes. The in-place edits end up marking the vertices as changed, even where the format
// gave them nothing to write. The join and the cut instead build their new buffers aside and swap
// them in at the end, so a refusal leaves the mesh as it was; they then drop the vertex backup,
// recompute the draw counts and ask for a re-batch.
constexpr DWORD kFvfTextureCountMask = 0x0F00;
constexpr int kFvfTextureCountShift = 8;
constexpr int kMostSmoothingNeighbours = 32;

// Layout offsets count 4-byte units, not bytes. With a stride of 32 and a normal at offset 3, the
// normal x of vertex 2 is read at byte 2 * 32 + 3 * 4 = 76. There is no bounds check here, so
// callers must know that the vertex and offset are valid. The copy through memcpy avoids reading a
// float through a byte pointer.
float ReadFloat(const MeshRecord& m, int vertex, int floatOffset) {
    float f;
    std::memcpy(&f, m.vertexData.data() + std::size_t(vertex) * std::size_t(m.stride) + std::size_t(floatOffset) * 4,
                4);
    return f;
}
void WriteFloat(MeshRecord& m, int vertex, int floatOffset, float f) {
    std::memcpy(m.vertexData.data() + std::size_t(vertex) * std::size_t(m.stride) + std::size_t(floatOffset) * 4, &f,
                4);
}
// The buffer must really hold as many bytes as count and stride promise; the loops below rely on
// this rather than checking each access.
bool HasVertices(const MeshRecord& m) {
    return m.stride > 0 && m.vertexCount > 0 &&
           m.vertexData.size() >= std::size_t(m.vertexCount) * std::size_t(m.stride);
}

// Shared walk for scroll and scale: it reads one u, v pair per vertex, lets the callback change it
// and writes it back. The mesh is marked changed before any test can return.
template <typename Edit>
void EditTextureSet(MeshRecord& m, int set, Edit&& edit) {
    model::MarkVerticesChanged(m);
    if (m.fvf == 0 || set < 0) return;
    // The set count sits in bits 8 to 11 of the format: 0x112 gives 0x100 >> 8 = 1, so only set 0
    // passes the next test. A format with more than three sets is left alone altogether, even for
    // set 0.
    const int sets = int((m.fvf & kFvfTextureCountMask) >> kFvfTextureCountShift);
    if (sets < 1 || sets > 3 || set >= sets) return;
    model::FvfLayout layout;
    if (!model::GetFvfLayout(m.fvf, layout) || !HasVertices(m)) return;
    const int u = layout.entry[model::kLayoutU + set], v = layout.entry[model::kLayoutV + set];
    for (int i = 0; i < m.vertexCount; ++i) {
        float uv[2] = {ReadFloat(m, i, u), ReadFloat(m, i, v)};
        edit(uv);
        WriteFloat(m, i, u, uv[0]);
        WriteFloat(m, i, v, uv[1]);
    }
}

}  // namespace

void ScrollMeshUV(MeshRecord& mesh, int set, float du, float dv) {
    EditTextureSet(mesh, set, [&](float* uv) {
        uv[0] += du;
        uv[1] += dv;
    });
}

void ScaleMeshUV(MeshRecord& mesh, int set, float su, float sv) {
    EditTextureSet(mesh, set, [&](float* uv) {
        uv[0] *= su;
        uv[1] *= sv;
    });
}

// Compares every vertex with every other, so the time grows with the square of the vertex count.
// The mesh is left unmarked when it lacks a position, a normal or complete vertex data.
void SmoothMeshNormals(MeshRecord& mesh, float threshold) {
    model::FvfLayout layout;
    if (!model::GetMeshVertexLayout(mesh, layout) || !layout.HasPosition() || !layout.HasNormal() || !HasVertices(mesh))
        return;
    const int x = layout.entry[model::kLayoutX], n = layout.entry[model::kLayoutNormalX];
    const int count = mesh.vertexCount;
    auto read3 = [&](int i, int at) {
        return D3DXVECTOR3(ReadFloat(mesh, i, at), ReadFloat(mesh, i, at + 1), ReadFloat(mesh, i, at + 2));
    };
    std::vector<D3DXVECTOR3> normals(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) normals[std::size_t(i)] = read3(i, n);
    // Every vertex reads the normals as they were: the result does not depend on the order.
    std::vector<D3DXVECTOR3> smoothed = normals;
    for (int i = 0; i < count; ++i) {
        const D3DXVECTOR3 p = read3(i, x), own = normals[std::size_t(i)];
        D3DXVECTOR3 sum = own;
        int found = 0, used = 1;
        // The limit counts neighbours at the same position, including those whose normal is then
        // rejected. Past 32 of them, later vertices are not looked at.
        for (int j = 0; j < count && found < kMostSmoothingNeighbours; ++j) {
            // Positions must match exactly; there is no tolerance, so vertices a rounding step
            // apart are not smoothed together.
            if (j == i || read3(j, x) != p) continue;
            ++found;
            const D3DXVECTOR3& other = normals[std::size_t(j)];
            // The mean of the three component differences, not an angle. Normals (1, 0, 0) and (0,
            // 1, 0) differ by (1 + 1 + 0) / 3, about 0.67, so they are averaged at a threshold of
            // 0.7 but not at 0.5.
            const float difference = (std::fabs(other.x - own.x) + std::fabs(other.y - own.y) +
                                      std::fabs(other.z - own.z)) /
                                     3.0f;
            if (difference <= threshold) {
                sum += other;
                ++used;
            }
        }
        // Dividing by the count gives a plain average, not a unit vector: the two normals above
        // become (0.5, 0.5, 0), with a length of about 0.71.
        if (found > 0) smoothed[std::size_t(i)] = sum / float(used);
    }
    for (int i = 0; i < count; ++i) {
        const D3DXVECTOR3& v = smoothed[std::size_t(i)];
        WriteFloat(mesh, i, n, v.x);
        WriteFloat(mesh, i, n + 1, v.y);
        WriteFloat(mesh, i, n + 2, v.z);
    }
    model::MarkVerticesChanged(mesh);
}

namespace {

// The mesh's geometry as an indexed list: identity indices when it has none.
bool IndexedCopy(MeshRecord& copy, const MeshRecord& from) {
    if (!model::CloneMeshGeometry(&copy, &from)) return false;
    if (copy.indexCount > 0) return true;
    // Identity indices run up to the vertex count, so a larger mesh could not be listed within the
    // 16-bit limit.
    if (copy.vertexCount > model::kMaxIndices16) return false;
    MeshRecord indexed;
    // Used only to obtain an index buffer of the right size. Its indices are swapped into the
    // copy, and the rest is dropped with the temporary.
    if (!model::CopyMeshGeometry(&indexed, &copy, copy.vertexCount, copy.vertexCount)) return false;
    for (int i = 0; i < copy.vertexCount; ++i) indexed.indexData[std::size_t(i)] = std::uint32_t(i);
    copy.indexData.swap(indexed.indexData);
    copy.indexCount = copy.vertexCount;
    return true;
}

}  // namespace

// Asks for the mesh's own layout rather than testing format bits, unlike the setters below, which
// write nothing when the format is 0.
void SetVertexPosition(MeshRecord& mesh, int vertex, float x, float y, float z) {
    model::FvfLayout layout;
    if (model::GetMeshVertexLayout(mesh, layout) && layout.HasPosition()) {
        const int at = layout.entry[model::kLayoutX];
        WriteFloat(mesh, vertex, at, x), WriteFloat(mesh, vertex, at + 1, y), WriteFloat(mesh, vertex, at + 2, z);
    }
    model::MarkVerticesChanged(mesh);
}

void SetVertexNormal(MeshRecord& mesh, int vertex, float x, float y, float z) {
    model::FvfLayout layout;
    if ((mesh.fvf & D3DFVF_NORMAL) && model::GetFvfLayout(mesh.fvf, layout)) {
        const int at = layout.entry[model::kLayoutNormalX];
        WriteFloat(mesh, vertex, at, x), WriteFloat(mesh, vertex, at + 1, y), WriteFloat(mesh, vertex, at + 2, z);
    }
    model::MarkVerticesChanged(mesh);
}

// The colour is one packed 32-bit value, so its bytes are copied as they are; passing it through a
// float would alter them.
void SetVertexDiffuse(MeshRecord& mesh, int vertex, DWORD colour) {
    model::FvfLayout layout;
    if ((mesh.fvf & D3DFVF_DIFFUSE) && model::GetFvfLayout(mesh.fvf, layout))
        std::memcpy(mesh.vertexData.data() + std::size_t(vertex) * std::size_t(mesh.stride) +
                        std::size_t(layout.entry[model::kLayoutDiffuse]) * 4,
                    &colour, 4);
    model::MarkVerticesChanged(mesh);
}

void SetVertexUV(MeshRecord& mesh, int vertex, float u, float v) {
    model::FvfLayout layout;
    // Any format with a first texture set takes it.
    if (((mesh.fvf & kFvfTextureCountMask) >> kFvfTextureCountShift) >= 1 && model::GetFvfLayout(mesh.fvf, layout)) {
        WriteFloat(mesh, vertex, layout.entry[model::kLayoutU], u);
        WriteFloat(mesh, vertex, layout.entry[model::kLayoutV], v);
    }
    model::MarkVerticesChanged(mesh);
}

bool MergeMeshes(MeshRecord* a, MeshRecord* b) {
    if (!a || !b) return false;
    // All work happens on copies, so converting b's format or giving either mesh indices never
    // shows in the originals.
    MeshRecord first, second;
    if (!IndexedCopy(first, *a) || !model::CloneMeshGeometry(&second, b)) return false;
    if (second.fvf != first.fvf) {
        if (first.fvf == 0) return false;
        vantor::objects::geometry::ConvertMeshFvf(&second, first.fvf);
        // The format itself is checked after the conversion, because the byte copy below uses the
        // first mesh's stride for both halves.
        if (second.fvf != first.fvf) return false;
    }
    MeshRecord indexedSecond;
    if (!IndexedCopy(indexedSecond, second)) return false;
    // Summed in 64 bits so that two large counts cannot overflow before they are compared with the
    // limit.
    const long long vertices = (long long)first.vertexCount + indexedSecond.vertexCount;
    const long long indices = (long long)first.indexCount + indexedSecond.indexCount;
    // Index values are drawn as 16-bit numbers: a join past them cannot be set up.
    if (vertices > model::kMaxIndices16 || indices > model::kMaxIndices16) {
        ReportRuntimeError(model::kErrorMeshSetupFailed);
        return false;
    }
    MeshRecord joined;
    if (!model::CopyMeshGeometry(&joined, &first, int(indices), int(vertices))) return false;
    const std::size_t stride = std::size_t(first.stride);
    std::memcpy(joined.vertexData.data() + std::size_t(first.vertexCount) * stride, indexedSecond.vertexData.data(),
                std::size_t(indexedSecond.vertexCount) * stride);
    // The second mesh's vertices now start after the first's: if the first has 24, index 0 becomes
    // 24 and index 5 becomes 29.
    for (int i = 0; i < indexedSecond.indexCount; ++i)
        joined.indexData[std::size_t(first.indexCount + i)] = indexedSecond.indexData[std::size_t(i)] +
                                                              std::uint32_t(first.vertexCount);
    // Only now does a change: its format, textures and settings stay.
    a->vertexData.swap(joined.vertexData);
    a->indexData.swap(joined.indexData);
    a->vertexCount = int(vertices);
    a->indexCount = int(indices);
    // The old backup matches the former vertex count and must not be restored over the joined
    // data.
    a->vertexBackup.clear();
    a->drawVertexCount = a->vertexCount;
    a->drawPrimitiveCount = a->indexCount / 3;
    a->needsRebatch = 1;
    return true;
}

// The ends are exclusive, and an empty range is accepted, so vertices or indices can be cut alone.
// Every check comes before the first change.
bool DeleteMeshRange(MeshRecord* mesh, int firstVertex, int endVertex, int firstIndex, int endIndex) {
    if (!mesh || endVertex < firstVertex || endIndex < firstIndex || firstVertex < 0 || firstIndex < 0 ||
        endVertex > mesh->vertexCount || endIndex > mesh->indexCount || !HasVertices(*mesh) ||
        mesh->indexData.size() < std::size_t(mesh->indexCount))
        return false;
    const std::size_t stride = std::size_t(mesh->stride);
    std::vector<std::uint8_t> vertices;
    vertices.reserve(std::size_t(mesh->vertexCount - (endVertex - firstVertex)) * stride);
    vertices.insert(vertices.end(), mesh->vertexData.begin(),
                    mesh->vertexData.begin() + std::ptrdiff_t(std::size_t(firstVertex) * stride));
    vertices.insert(vertices.end(), mesh->vertexData.begin() + std::ptrdiff_t(std::size_t(endVertex) * stride),
                    mesh->vertexData.begin() + std::ptrdiff_t(std::size_t(mesh->vertexCount) * stride));
    std::vector<std::uint32_t> indices;
    indices.insert(indices.end(), mesh->indexData.begin(), mesh->indexData.begin() + firstIndex);
    indices.insert(indices.end(), mesh->indexData.begin() + endIndex, mesh->indexData.begin() + mesh->indexCount);
    const std::uint32_t cut = std::uint32_t(endVertex - firstVertex);
    // Cutting vertices 4 to 8 removes four: index 9 becomes 5 and index 3 stays. Values inside the
    // cut range are not altered here, so the index range given should cover the triangles that use
    // those vertices.
    for (std::uint32_t& index : indices)
        if (index >= std::uint32_t(endVertex)) index -= cut;
    mesh->vertexData.swap(vertices);
    mesh->indexData.swap(indices);
    mesh->vertexCount -= int(cut);
    mesh->indexCount -= endIndex - firstIndex;
    mesh->vertexBackup.clear();
    mesh->drawVertexCount = mesh->vertexCount;
    mesh->drawPrimitiveCount = mesh->indexCount / 3;
    mesh->needsRebatch = 1;
    return true;
}

}  // namespace vantor::objects::object
