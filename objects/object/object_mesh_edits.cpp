// Vertex edits of the texture commands.
#include "objects/object/object_mesh_edits.h"

#include <cmath>
#include <cstring>
#include <vector>

#include "objects/model/mesh_data.h"

namespace vantor::objects::object {

namespace model = vantor::objects::model;

namespace {

constexpr DWORD kFvfTextureCountMask = 0x0F00;
constexpr int kFvfTextureCountShift = 8;
constexpr int kMostSmoothingNeighbours = 32;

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
bool HasVertices(const MeshRecord& m) {
    return m.stride > 0 && m.vertexCount > 0 &&
           m.vertexData.size() >= std::size_t(m.vertexCount) * std::size_t(m.stride);
}

template <typename Edit>
void EditTextureSet(MeshRecord& m, int set, Edit&& edit) {
    m.verticesChanged = 1;
    if (m.fvf == 0 || set < 0) return;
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
        for (int j = 0; j < count && found < kMostSmoothingNeighbours; ++j) {
            if (j == i || read3(j, x) != p) continue;
            ++found;
            const D3DXVECTOR3& other = normals[std::size_t(j)];
            const float difference = (std::fabs(other.x - own.x) + std::fabs(other.y - own.y) +
                                      std::fabs(other.z - own.z)) /
                                     3.0f;
            if (difference <= threshold) {
                sum += other;
                ++used;
            }
        }
        if (found > 0) smoothed[std::size_t(i)] = sum / float(used);
    }
    for (int i = 0; i < count; ++i) {
        const D3DXVECTOR3& v = smoothed[std::size_t(i)];
        WriteFloat(mesh, i, n, v.x);
        WriteFloat(mesh, i, n + 1, v.y);
        WriteFloat(mesh, i, n + 2, v.z);
    }
    mesh.verticesChanged = 1;
}

}  // namespace vantor::objects::object
