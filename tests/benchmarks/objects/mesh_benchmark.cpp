// Mesh algorithms at load time: reducing a 50,000-triangle terrain grid (clean, weld,
// simplify, skirts) to a tenth of its vertices, and making the shadow volume of the same grid.
#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>

#include "objects/geometry/d3dx_mesh_conversion.h"
#include "objects/geometry/reduced_mesh.h"
#include "objects/geometry/shadow_volume.h"
#include "objects/model/builders.h"
#include "objects/model/mesh_data.h"
#include "platform/win32/com.h"

namespace {

namespace model = vantor::objects::model;
namespace geometry = vantor::objects::geometry;

// 159 x 159 vertices: 2 x 158 x 158 = 49,928 triangles over gently rolling ground.
std::unique_ptr<model::MeshRecord> Terrain() {
    constexpr int n = 159;
    auto mesh = std::make_unique<model::MeshRecord>();
    // Each of the 158 x 158 grid cells takes six indices, two triangles of three, which makes
    // 149,784 in all.
    model::SetupMesh(mesh.get(), 0x112, n * n, (n - 1) * (n - 1) * 6, model::IndexWidth::k32);
    for (int z = 0; z < n; ++z)
        for (int x = 0; x < n; ++x)
            model::WriteMeshVertex(mesh.get(), z * n + x, float(x), std::sin(x * 0.1f) * std::cos(z * 0.13f) * 4,
                                   float(z), 0, 1, 0, model::kWhite, float(x) / n, float(z) / n);
    int k = 0;
    // Both loops stop one short of the edge, because a cell also reads the vertices at x + 1 and z
    // + 1.
    for (int z = 0; z + 1 < n; ++z)
        for (int x = 0; x + 1 < n; ++x) {
            // The first cell has a = 0, b = 1, c = 159, d = 160 and gives triangles 0, 159, 1 and
            // 1, 159, 160. Both wind the same way and face up, as the vertex normals do.
            const std::uint32_t a = std::uint32_t(z * n + x), b = a + 1, c = a + n, d = c + 1;
            for (std::uint32_t i : {a, c, b, b, c, d}) mesh->indexData[std::size_t(k++)] = i;
        }
    mesh->drawVertexCount = n * n;
    mesh->drawPrimitiveCount = k / 3;
    return mesh;
}

void BM_ReduceFiftyThousandTriangles(benchmark::State& state) {
    std::unique_ptr<model::MeshRecord> terrain = Terrain();
    // Integer division: 25,281 vertices give a target of 2,528.
    const int target = terrain->vertexCount / 10;
    for (auto _ : state) {
        model::MeshRecord* reduced = nullptr;
        benchmark::DoNotOptimize(geometry::ReduceMesh(terrain.get(), target, &reduced));
        // The reduced mesh belongs to this loop and is freed inside the timed part; deleting the
        // initial null is harmless.
        delete reduced;
    }
    state.counters["triangles"] = double(terrain->indexCount / 3);
}
BENCHMARK(BM_ReduceFiftyThousandTriangles)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_ShadowVolumeOfFiftyThousandTriangles(benchmark::State& state) {
    std::unique_ptr<model::MeshRecord> terrain = Terrain();
    // The conversion runs once ahead of the loop, so its cost stays out of the timing.
    vantor::platform::ComRef<ID3DXMesh> source = vantor::platform::ComRef<ID3DXMesh>::Adopt(
        geometry::MeshToD3DXMesh(terrain.get(), nullptr, 0));
    for (auto _ : state) {
        // Declared inside the loop so that each pass starts with an empty reference and lets go of
        // its volume before the next.
        vantor::platform::ComRef<ID3DXMesh> volume;
        benchmark::DoNotOptimize(geometry::GenerateShadowVolumeMesh(source.Get(), volume.Put()));
    }
}
BENCHMARK(BM_ShadowVolumeOfFiftyThousandTriangles)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
