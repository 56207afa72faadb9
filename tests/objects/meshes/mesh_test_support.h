// Meshes the mesh tests build: grids on y = 0 and the builders' boxes and spheres.
#pragma once

#include <cstring>
#include <memory>

#include "objects/model/builders.h"
#include "objects/model/mesh_data.h"
#include "objects/model/records.h"

namespace mesh_test {

namespace model = vantor::objects::model;

// n x n vertices one unit apart on y = 0 (format 0x112), two triangles a cell; then `loose`
// vertices no face uses, inside the grid away from its border, each at its own place.
inline std::unique_ptr<model::MeshRecord> Grid(int n, int loose = 0) {
    auto mesh = std::make_unique<model::MeshRecord>();
    const int indices = (n - 1) * (n - 1) * 6;
    if (!model::SetupMesh(mesh.get(), 0x112, n * n + loose, indices,
                          indices > 65535 ? model::IndexWidth::k32 : model::IndexWidth::k16))
        return nullptr;
    for (int k = 0; k < loose; ++k)
        model::WriteMeshVertex(mesh.get(), n * n + k, 1.0f + float(k % 1000) * 0.009f, 0, 1.0f + float(k / 1000) * 0.1f,
                               0, 1, 0, model::kWhite, 0, 0);
    for (int z = 0; z < n; ++z)
        for (int x = 0; x < n; ++x)
            model::WriteMeshVertex(mesh.get(), z * n + x, float(x), 0, float(z), 0, 1, 0, model::kWhite,
                                   float(x) / float(n), float(z) / float(n));
    int k = 0;
    for (int z = 0; z + 1 < n; ++z)
        for (int x = 0; x + 1 < n; ++x) {
            const std::uint32_t a = std::uint32_t(z * n + x), b = a + 1, c = a + std::uint32_t(n), d = c + 1;
            for (std::uint32_t i : {a, c, b, b, c, d}) mesh->indexData[std::size_t(k++)] = i;
        }
    mesh->primitiveType = D3DPT_TRIANGLELIST;
    mesh->drawVertexCount = n * n + loose;
    mesh->drawPrimitiveCount = k / 3;
    return mesh;
}

inline float Float(const model::MeshRecord& m, int vertex, int entry) {
    float f;
    std::memcpy(&f, m.vertexData.data() + std::size_t(vertex) * std::size_t(m.stride) + std::size_t(entry) * 4, 4);
    return f;
}

}  // namespace mesh_test
