// The BSP compiler: CsgUnion of two 10,092-triangle meshes (boxes whose sides are grids of
// coplanar triangles, overlapping a quarter), beside the simplest direct union by culling
// (each triangle of either mesh kept when its centre lies outside the other, by ray parity
// over all of the other's triangles: no splitting, so not a closed result); and the tree
// compile of 20,004 triangles (1,667 jittered small boxes), beside working out every
// triangle's plane, the least any compile does.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "objects/bsp/bsp_compiler.h"
#include "objects/model/mesh_data.h"

namespace {

namespace bsp = vantor::objects::bsp;
namespace model = vantor::objects::model;
using bsp::cVector3;

struct Tri {
    cVector3 p[3];
};

// A box whose six sides are n x n grids of quads, two outward triangles each.
std::vector<Tri> GridBox(const cVector3& lo, const cVector3& hi, int n) {
    std::vector<Tri> out;
    const cVector3 size = hi - lo;
    // Each side: an origin corner and two edge directions whose cross product points out.
    struct Side {
        cVector3 origin, u, v;
    } sides[6] = {
        {{0, 0, 0}, {0, 0, 1}, {0, 1, 0}}, {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}, {{0, 0, 0}, {1, 0, 0}, {0, 0, 1}},
        {{0, 1, 0}, {0, 0, 1}, {1, 0, 0}}, {{0, 0, 0}, {0, 1, 0}, {1, 0, 0}}, {{0, 0, 1}, {1, 0, 0}, {0, 1, 0}},
    };
    auto scale = [&](const cVector3& c) { return cVector3(c.x * size.x, c.y * size.y, c.z * size.z); };
    for (const Side& s : sides) {
        for (int i = 0; i < n; ++i) {
            for (int j = 0; j < n; ++j) {
                auto at = [&](int a, int b) {
                    return lo + scale(s.origin + s.u * (float(a) / float(n)) + s.v * (float(b) / float(n)));
                };
                // cross(u, v) points out for these sides when the corners run u then v.
                out.push_back({{at(i, j), at(i + 1, j), at(i + 1, j + 1)}});
                out.push_back({{at(i, j), at(i + 1, j + 1), at(i, j + 1)}});
            }
        }
    }
    return out;
}

void Fill(model::MeshRecord& mesh, const std::vector<Tri>& tris) {
    const int n = int(tris.size()) * 3;
    model::SetupMesh(&mesh, 0x112, n, n);
    auto* v = reinterpret_cast<bsp::cVertex*>(mesh.vertexData.data());
    for (std::size_t t = 0; t < tris.size(); ++t) {
        const cVector3 normal = bsp::Normalized(bsp::Cross(tris[t].p[1] - tris[t].p[0], tris[t].p[2] - tris[t].p[0]));
        for (int c = 0; c < 3; ++c) {
            v[t * 3 + std::size_t(c)] = bsp::cVertex(tris[t].p[c]);
            v[t * 3 + std::size_t(c)].normal = normal;
            mesh.indexData[t * 3 + std::size_t(c)] = std::uint32_t(t * 3 + std::size_t(c));
        }
    }
    model::ComputeMeshBounds(&mesh);
}

D3DXMATRIX Identity() {
    D3DXMATRIX m;
    D3DXMatrixIdentity(&m);
    return m;
}

const std::vector<Tri>& MeshA() {
    static const std::vector<Tri> a = GridBox({0, 0, 0}, {1, 1, 1}, 29);
    return a;
}
const std::vector<Tri>& MeshB() {
    static const std::vector<Tri> b = GridBox({0.5f, 0.5f, 0.13f}, {1.5f, 1.5f, 1.13f}, 29);
    return b;
}

void BM_CsgUnion(benchmark::State& state) {
    const D3DXMATRIX id = Identity();
    int triangles = 0;
    for (auto _ : state) {
        state.PauseTiming();
        model::MeshRecord a, b;
        Fill(a, MeshA());
        Fill(b, MeshB());
        state.ResumeTiming();
        if (!bsp::CsgUnion(&a, id, &b, id)) state.SkipWithError("union refused");
        triangles = a.indexCount / 3;
    }
    state.counters["input"] = double(MeshA().size() + MeshB().size());
    state.counters["output"] = triangles;
}
BENCHMARK(BM_CsgUnion)->Unit(benchmark::kMillisecond);

// Ray parity along +x from the point against every triangle.
bool Inside(const cVector3& p, const std::vector<Tri>& mesh) {
    int crossings = 0;
    for (const Tri& t : mesh) {
        const cVector3 e1 = t.p[1] - t.p[0], e2 = t.p[2] - t.p[0];
        const cVector3 d(1, 0.0001234f, 0.0002345f);  // off the grid lines
        const cVector3 h = bsp::Cross(d, e2);
        const float det = bsp::Dot(e1, h);
        if (std::fabs(det) < 1e-12f) continue;
        const float f = 1.0f / det;
        const cVector3 s = p - t.p[0];
        const float u = f * bsp::Dot(s, h);
        if (u < 0 || u > 1) continue;
        const cVector3 q = bsp::Cross(s, e1);
        const float v = f * bsp::Dot(d, q);
        if (v < 0 || u + v > 1) continue;
        if (f * bsp::Dot(e2, q) > 0) ++crossings;
    }
    return crossings & 1;
}

void BM_UnionByCullingDirect(benchmark::State& state) {
    std::size_t kept = 0;
    for (auto _ : state) {
        std::vector<Tri> out;
        for (int pass = 0; pass < 2; ++pass) {
            const std::vector<Tri>& mine = pass ? MeshB() : MeshA();
            const std::vector<Tri>& other = pass ? MeshA() : MeshB();
            for (const Tri& t : mine) {
                const cVector3 c = (t.p[0] + t.p[1] + t.p[2]) * (1.0f / 3.0f);
                if (!Inside(c, other)) out.push_back(t);
            }
        }
        kept = out.size();
        benchmark::DoNotOptimize(out.data());
    }
    state.counters["output"] = double(kept);
}
BENCHMARK(BM_UnionByCullingDirect)->Unit(benchmark::kMillisecond);

std::vector<std::unique_ptr<bsp::cFace>> BoxField() {
    std::mt19937 random(20004);
    std::uniform_real_distribution<float> jitter(0.0f, 0.4f);
    std::vector<std::unique_ptr<bsp::cFace>> faces;
    for (int k = 0; k < 1667; ++k) {
        const cVector3 lo(float(k % 12) * 2 + jitter(random), float((k / 12) % 12) * 2 + jitter(random),
                          float(k / 144) * 2 + jitter(random));
        for (const Tri& t : GridBox(lo, lo + cVector3(1 + jitter(random), 1, 1), 1)) {
            auto f = std::make_unique<bsp::cFace>();
            for (const cVector3& p : t.p) f->vertices.push_back(bsp::cVertex(p));
            f->normal = bsp::Normalized(bsp::Cross(t.p[1] - t.p[0], t.p[2] - t.p[0]));
            faces.push_back(std::move(f));
        }
    }
    return faces;
}

void BM_BspCompile20000Triangles(benchmark::State& state) {
    const auto faces = BoxField();
    std::vector<const bsp::cPolygon*> list;
    for (const auto& f : faces) list.push_back(f.get());
    int nodes = 0;
    for (auto _ : state) {
        bsp::cBSPTree tree;
        if (tree.AddPolygons(list.data(), int(list.size()), true) != 0 || tree.Compile() != 0) {
            state.SkipWithError("compile failed");
        }
        nodes = tree.NodeCount();
    }
    state.counters["triangles"] = double(faces.size());
    state.counters["nodes"] = nodes;
}
BENCHMARK(BM_BspCompile20000Triangles)->Unit(benchmark::kMillisecond);

void BM_FacePlanesDirect(benchmark::State& state) {
    const auto faces = BoxField();
    std::vector<bsp::cPlane> planes(faces.size());
    for (auto _ : state) {
        for (std::size_t i = 0; i < faces.size(); ++i) {
            const auto& v = faces[i]->vertices;
            planes[i] = bsp::cPlane::FromNormalPoint(
                bsp::Cross(v[1].position - v[0].position, v[2].position - v[0].position), v[0].position);
        }
        benchmark::DoNotOptimize(planes.data());
    }
}
BENCHMARK(BM_FacePlanesDirect)->Unit(benchmark::kMillisecond);

}  // namespace
