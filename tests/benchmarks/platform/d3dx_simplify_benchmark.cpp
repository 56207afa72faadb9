// Mesh simplification: the progressive mesh as ReduceMesh drives it (made from the mesh and its
// adjacency, set to a vertex count, the level cloned out) against meshoptimizer called
// directly on the same positions and indices for the face count the level drew. Testwuson.X
// (assimp-testmodels) to its least level, and a wavy grid of 100,352 triangles to a tenth of
// its vertices. The counters give the level's counts and its sampled distance from the
// original (largest, as a share of the diagonal), worked out once outside the timing.
#include <benchmark/benchmark.h>
#include <meshoptimizer.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <vector>

#include "platform/d3dxmesh/d3dx_mesh.h"
#include "platform/d3dxmesh/d3dx_mesh_algorithms.h"
#include "platform/win32/com.h"
#include "tests/support/surface_distance.h"

namespace {

using vantor::platform::ComRef;

constexpr int kGridSide = 224;  // 224 x 224 quads, two triangles each

ComRef<ID3DXMesh> WavyGrid() {
    const DWORD side = kGridSide + 1, vertices = side * side, faces = kGridSide * kGridSide * 2;
    ComRef<ID3DXMesh> mesh;
    if (FAILED(D3DXCreateMeshFVF(faces, vertices, D3DXMESH_MANAGED | D3DXMESH_32BIT, D3DFVF_XYZ | D3DFVF_NORMAL,
                                 nullptr, mesh.Put())))
        return {};
    float* v = nullptr;
    mesh->LockVertexBuffer(0, reinterpret_cast<void**>(&v));
    for (DWORD z = 0; z < side; ++z)
        for (DWORD x = 0; x < side; ++x) {
            float* p = v + (z * side + x) * 6;
            p[0] = float(x), p[2] = float(z);
            p[1] = 6.0f * std::sin(float(x) * 0.05f) * std::cos(float(z) * 0.04f);
            p[3] = 0, p[4] = 1, p[5] = 0;
        }
    mesh->UnlockVertexBuffer();
    uint32_t* i = nullptr;
    mesh->LockIndexBuffer(0, reinterpret_cast<void**>(&i));
    for (DWORD z = 0; z < kGridSide; ++z)
        for (DWORD x = 0; x < kGridSide; ++x) {
            const uint32_t a = z * side + x, b = a + 1, c = a + side, d = c + 1;
            const uint32_t quad[6] = {a, c, b, b, c, d};
            std::memcpy(i, quad, sizeof quad);
            i += 6;
        }
    mesh->UnlockIndexBuffer();
    return mesh;
}

ComRef<ID3DXMesh> Wuson() {
    ComRef<ID3DXMesh> mesh;
    const char* file = "/usr/share/assimp/models/X/Testwuson.X";
    if (!std::filesystem::exists(file) ||
        FAILED(D3DXLoadMeshFromXA(file, D3DXMESH_MANAGED, nullptr, nullptr, nullptr, nullptr, nullptr, mesh.Put())))
        return {};
    return mesh;
}

vantor::testing::Surface SurfaceOf(ID3DXMesh* mesh) {
    vantor::testing::Surface s;
    ComRef<ID3DXMesh> bare;
    if (FAILED(mesh->CloneMeshFVF(D3DXMESH_32BIT, D3DFVF_XYZ, nullptr, bare.Put()))) return s;
    s.positions.resize(std::size_t(bare->GetNumVertices()) * 3);
    s.indices.resize(std::size_t(bare->GetNumFaces()) * 3);
    void* data = nullptr;
    bare->LockVertexBuffer(0, &data);
    std::memcpy(s.positions.data(), data, s.positions.size() * 4);
    bare->UnlockVertexBuffer();
    bare->LockIndexBuffer(0, &data);
    std::memcpy(s.indices.data(), data, s.indices.size() * 4);
    bare->UnlockIndexBuffer();
    return s;
}

struct Case {
    ComRef<ID3DXMesh> mesh;
    std::vector<DWORD> adjacency;
    vantor::testing::Surface original;
    DWORD target = 0;
    std::size_t faces = 0;  // what the level drew: meshoptimizer's own target
};

Case& Get(int which) {
    static Case cases[2];
    Case& c = cases[which];
    if (c.mesh) return c;
    c.mesh = which == 0 ? Wuson() : WavyGrid();
    if (!c.mesh) return c;
    c.adjacency.resize(std::size_t(c.mesh->GetNumFaces()) * 3);
    c.mesh->GenerateAdjacency(0.0001f, c.adjacency.data());
    c.original = SurfaceOf(c.mesh.Get());
    c.target = which == 0 ? 1 : c.mesh->GetNumVertices() / 10;
    return c;
}

ComRef<ID3DXMesh> Reduce(Case& c) {
    D3DXATTRIBUTEWEIGHTS weights = {};
    weights.Position = 1.0f;
    weights.Boundary = 2.0f;
    ComRef<ID3DXPMesh> pmesh;
    ComRef<ID3DXMesh> level;
    if (FAILED(D3DXGeneratePMesh(c.mesh.Get(), c.adjacency.data(), &weights, nullptr, 1, D3DXMESHSIMP_VERTEX,
                                 pmesh.Put())))
        return {};
    pmesh->SetNumVertices(c.target);  // clamped to the least and the full counts, as ReduceMesh leaves it
    if (FAILED(pmesh->CloneMeshFVF(D3DXMESH_MANAGED, pmesh->GetFVF(), nullptr, level.Put()))) return {};
    return level;
}

void BM_ProgressiveMesh(benchmark::State& state) {
    Case& c = Get(int(state.range(0)));
    if (!c.mesh) {
        state.SkipWithError("no mesh");
        return;
    }
    ComRef<ID3DXMesh> level = Reduce(c);
    if (!level) {
        state.SkipWithError("no level");
        return;
    }
    c.faces = level->GetNumFaces();
    state.counters["vertices"] = double(level->GetNumVertices());
    state.counters["faces"] = double(level->GetNumFaces());
    state.counters["distance"] = vantor::testing::DistanceBetween(c.original, SurfaceOf(level.Get()), 300).largest;
    for (auto _ : state) benchmark::DoNotOptimize(Reduce(c));
}

void BM_MeshoptimizerDirect(benchmark::State& state) {
    Case& c = Get(int(state.range(0)));
    if (!c.mesh || !c.faces) {
        state.SkipWithError("no mesh, or the progressive mesh did not run first");
        return;
    }
    std::vector<uint32_t> out(c.original.indices.size());
    auto simplify = [&] {
        return meshopt_simplify(out.data(), c.original.indices.data(), c.original.indices.size(),
                                c.original.positions.data(), c.original.positions.size() / 3, sizeof(float) * 3,
                                c.faces * 3, 1.0f, 0, nullptr);
    };
    vantor::testing::Surface direct = c.original;
    direct.indices.assign(out.begin(), out.begin() + std::ptrdiff_t(simplify()));
    state.counters["faces"] = double(direct.indices.size() / 3);
    state.counters["distance"] = vantor::testing::DistanceBetween(c.original, direct, 300).largest;
    for (auto _ : state) benchmark::DoNotOptimize(simplify());
}

// Alternating: each mesh through the progressive mesh, then through meshoptimizer directly.
BENCHMARK(BM_ProgressiveMesh)->Arg(0)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MeshoptimizerDirect)->Arg(0)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ProgressiveMesh)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MeshoptimizerDirect)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace
