// Solid geometry on two overlapping spheres (shape 0, convex) or two tori crossing each other's
// ring (shape 1, not convex) of about 1k, 4k and 16k triangles in all (half each; at 16k a union or difference of
// two halves still fits the 21,845 a result may hold): BM_CsgOperation/op/triangles/shape times
// union (0), difference (1) and intersection (2, A minus what B leaves of A: two differences),
// beside BM_BspBuildOfOperands/triangles/shape, the plain BSP builds of the same two meshes
// (each compiled alone into its tree, the least work any of the operations does). "output" is
// the result's triangles, "refused" 1 for a result too large.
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

void FillMesh(model::MeshRecord& mesh, const std::vector<cVector3>& corners, const std::vector<cVector3>& normals) {
    const int n = int(corners.size());
    model::SetupMesh(&mesh, 0x112, n, n);
    auto* v = reinterpret_cast<bsp::cVertex*>(mesh.vertexData.data());
    for (int k = 0; k < n; ++k) {
        v[k] = bsp::cVertex(corners[std::size_t(k)]);
        v[k].normal = normals[std::size_t(k)];
        mesh.indexData[std::size_t(k)] = std::uint32_t(k);
    }
    model::ComputeMeshBounds(&mesh);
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
    std::vector<cVector3> corners, normals;
    for (int i = 0; i < rings; ++i)
        for (int j = 0; j < segments; ++j) {
            const cVector3 a = at(i, j), b = at(i, j + 1), d = at(i + 1, j), e = at(i + 1, j + 1);
            if (i != 0) corners.insert(corners.end(), {a, b, e});
            if (i != rings - 1) corners.insert(corners.end(), {a, e, d});
        }
    for (const cVector3& p : corners) normals.push_back(bsp::Normalized(p - c));
    FillMesh(mesh, corners, normals);
}

// A torus about the y axis, or upright about the z axis (ring radius R, tube radius r), of about
// the given triangle count, outward.
void TorusMesh(model::MeshRecord& mesh, const cVector3& c, float R, float r, int triangles, bool upright) {
    const int tube = int(std::sqrt(double(triangles) / 8)), around = triangles / (2 * tube);
    const double pi = 3.14159265358979;
    auto at = [&](int i, int j, bool normal) {
        const double u = 2 * pi * (i % around) / around, w = 2 * pi * (j % tube) / tube;
        const double ring = normal ? 0 : R, tubeR = normal ? 1 : r;
        const double x = (ring + tubeR * std::cos(w)) * std::cos(u), y = tubeR * std::sin(w),
                     z = (ring + tubeR * std::cos(w)) * std::sin(u);
        const cVector3 p = upright ? cVector3(float(x), float(-z), float(y)) : cVector3(float(x), float(y), float(z));
        return normal ? p : c + p;
    };
    std::vector<cVector3> corners, normals;
    for (int i = 0; i < around; ++i)
        for (int j = 0; j < tube; ++j)
            for (const auto& [di, dj] : {std::pair{0, 0}, {0, 1}, {1, 1}, {0, 0}, {1, 1}, {1, 0}}) {
                corners.push_back(at(i + di, j + dj, false));
                normals.push_back(at(i + di, j + dj, true));
            }
    FillMesh(mesh, corners, normals);
}

void Operands(model::MeshRecord& a, model::MeshRecord& b, int triangles, int shape) {
    if (shape == 0) {
        SphereMesh(a, {0, 0, 0}, 50, triangles / 2);
        SphereMesh(b, {30, 20, 10}, 45, triangles / 2);
    } else {
        TorusMesh(a, {0, 0, 0}, 40, 15, triangles / 2, false);
        TorusMesh(b, {20, 3, 2}, 40, 15, triangles / 2, true);
    }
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
    const int op = int(state.range(0)), triangles = int(state.range(1)), shape = int(state.range(2));
    int output = 0;
    bool refused = false;
    for (auto _ : state) {
        state.PauseTiming();
        model::MeshRecord a, b;
        Operands(a, b, triangles, shape);
        state.ResumeTiming();
        refused = !Operate(op, a, b);
        output = a.indexCount / 3;
    }
    state.counters["output"] = output;
    // A result past the 21,845 triangles a mesh holds is refused; the time is that of refusing.
    state.counters["refused"] = refused;
}
BENCHMARK(BM_CsgOperation)
    ->ArgsProduct({{0, 1, 2}, {1000, 4000, 16000}, {0, 1}})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

void BM_BspBuildOfOperands(benchmark::State& state) {
    const int triangles = int(state.range(0)), shape = int(state.range(1));
    const D3DXMATRIX id = Identity();
    for (auto _ : state) {
        state.PauseTiming();
        model::MeshRecord a, b;
        Operands(a, b, triangles, shape);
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
BENCHMARK(BM_BspBuildOfOperands)
    ->ArgsProduct({{1000, 4000, 16000}, {0, 1}})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

}  // namespace
