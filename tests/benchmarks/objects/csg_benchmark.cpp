// Solid geometry on two overlapping spheres of about 1k, 4k and 16k triangles in all (half
// each; at 16k a union or difference of two halves still fits the 21,845 a result may hold):
// BM_CsgOperation/op/triangles times union (0), difference (1) and intersection (2, A minus
// what B leaves of A: two differences), beside BM_BspBuildOfOperands/triangles, the plain BSP
// builds of the same two meshes (each compiled alone into its tree, the least work any of the
// operations does). "output" is the result's triangles, "refused" 1 for a result too large.
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "objects/bsp/bsp_compiler.h"
#include "objects/model/mesh_data.h"

namespace {

namespace bsp = vantor::objects::bsp;
namespace model = vantor::objects::model;
using bsp::cVector3;

D3DXMATRIX Identity() {
    D3DXMATRIX m;
    D3DXMatrixIdentity(&m);
    return m;
}

// A UV sphere of about the given triangle count, corners shared exactly, outward.
void SphereMesh(model::MeshRecord& mesh, const cVector3& c, float r, int triangles) {
    const int rings = int(std::sqrt(double(triangles) / 2)), segments = triangles / (2 * rings);
    const double pi = 3.14159265358979;
    auto at = [&](int ring, int seg) {
        if (ring == 0) return c + cVector3(0, r, 0);
        if (ring == rings) return c + cVector3(0, -r, 0);
        const double theta = pi * ring / rings, phi = 2 * pi * (seg % segments) / segments;
        return c + cVector3(float(r * std::sin(theta) * std::cos(phi)), float(r * std::cos(theta)),
                            float(r * std::sin(theta) * std::sin(phi)));
    };
    std::vector<cVector3> corners;
    for (int i = 0; i < rings; ++i)
        for (int j = 0; j < segments; ++j) {
            const cVector3 a = at(i, j), b = at(i, j + 1), d = at(i + 1, j), e = at(i + 1, j + 1);
            if (i != 0) corners.insert(corners.end(), {a, b, e});
            if (i != rings - 1) corners.insert(corners.end(), {a, e, d});
        }
    const int n = int(corners.size());
    model::SetupMesh(&mesh, 0x112, n, n);
    auto* v = reinterpret_cast<bsp::cVertex*>(mesh.vertexData.data());
    for (int k = 0; k < n; ++k) {
        v[k] = bsp::cVertex(corners[std::size_t(k)]);
        v[k].normal = bsp::Normalized(corners[std::size_t(k)] - c);
        mesh.indexData[std::size_t(k)] = std::uint32_t(k);
    }
    model::ComputeMeshBounds(&mesh);
}

void Operands(model::MeshRecord& a, model::MeshRecord& b, int triangles) {
    SphereMesh(a, {0, 0, 0}, 50, triangles / 2);
    SphereMesh(b, {30, 20, 10}, 45, triangles / 2);
}

bool Operate(int op, model::MeshRecord& a, model::MeshRecord& b) {
    const D3DXMATRIX id = Identity();
    if (op == 0) return bsp::CsgUnion(&a, id, &b, id);
    if (op == 1) return bsp::CsgDifference(&a, id, &b, id);
    model::MeshRecord rest;
    if (!model::CloneMeshGeometry(&rest, &a)) return false;
    return bsp::CsgDifference(&rest, id, &b, id) && bsp::CsgDifference(&a, id, &rest, id);
}

void BM_CsgOperation(benchmark::State& state) {
    const int op = int(state.range(0)), triangles = int(state.range(1));
    int output = 0;
    bool refused = false;
    for (auto _ : state) {
        state.PauseTiming();
        model::MeshRecord a, b;
        Operands(a, b, triangles);
        state.ResumeTiming();
        refused = !Operate(op, a, b);
        output = a.indexCount / 3;
    }
    state.counters["output"] = output;
    // A result past the 21,845 triangles a mesh holds is refused; the time is that of refusing.
    state.counters["refused"] = refused;
}
BENCHMARK(BM_CsgOperation)->ArgsProduct({{0, 1, 2}, {1000, 4000, 16000}})->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_BspBuildOfOperands(benchmark::State& state) {
    const int triangles = int(state.range(0));
    const D3DXMATRIX id = Identity();
    for (auto _ : state) {
        state.PauseTiming();
        model::MeshRecord a, b;
        Operands(a, b, triangles);
        state.ResumeTiming();
        for (model::MeshRecord* m : {&a, &b}) {
            bsp::cCompiler compiler;
            const std::uint8_t off = 0;
            compiler.SetOptions(0, &off);
            compiler.SetOptions(5, &off);
            if (!compiler.Compile(m, id, nullptr, id)) state.SkipWithError("compile failed");
        }
    }
}
BENCHMARK(BM_BspBuildOfOperands)->Arg(1000)->Arg(4000)->Arg(16000)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
