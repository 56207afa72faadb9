// Collision per frame: 1,000 moving objects in the automatic mode (one automatic pass and the
// positions remembered, as the frame loop runs them), the game's 49 shells against 100 units
// through ObjectCollision, the simplest direct loop doing the same shell tests on plain boxes
// (which the compiler vectorises: the floor no per-call command reaches), and one pair tested
// as often, to tell the command path's own cost from the records' memory. Then rays at an
// object of many limbs, through the engine and through the plain loop over its triangles.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <vector>

#include "engine/vantor.h"
#include "objects/collision/mesh_ray.h"
#include "objects/model/mesh_data.h"
#include "objects/model/tables.h"
#include "objects/object/object_library.h"
#include "tests/support/engine_fixture.h"

namespace {

void StartOnce() { vantor::testing::StartHeadlessEngineOnce(); }

void ClearObjects(int first, int last) {
    for (int n = first; n <= last; ++n) {
        if (ObjectExist(n)) DeleteObject(n);
    }
}

void BM_AutomaticFrameOf1000MovingObjects(benchmark::State& state) {
    StartOnce();
    constexpr int kMovers = 1000;
    for (int n = 1; n <= kMovers; ++n) {
        MakeObjectSphere(n, 1);
        PositionObject(n, float(n % 40) * 3.0f, 0, float(n / 40) * 3.0f);
        SetAutomaticObjectCollision(n, 0.5f, 0);
    }
    vantor::objects::object::CollisionFrameEnd();
    int frame = 0;
    for (auto _ : state) {
        const float step = (frame++ & 1) ? 0.6f : -0.6f;
        for (int n = 1; n <= kMovers; ++n) PositionObject(n, ObjectPositionX(n) + step, 0, ObjectPositionZ(n));
        vantor::objects::object::CollisionFrameStart();
        vantor::objects::object::CollisionFrameEnd();
    }
    state.SetItemsProcessed(state.iterations() * kMovers);
    ClearObjects(1, kMovers);
}
BENCHMARK(BM_AutomaticFrameOf1000MovingObjects)->Unit(benchmark::kMillisecond);

void BM_49ShellsAgainst100Units(benchmark::State& state) {
    StartOnce();
    for (int u = 100; u < 200; ++u) {
        MakeObjectCube(u, 10);
        PositionObject(u, float(u % 10) * 30.0f, 0, float(u / 10) * 30.0f);
    }
    for (int s = 50; s <= 98; ++s) {
        MakeObjectSphere(s, 1);
        PositionObject(s, float(s % 10) * 30.0f + 4, 0, float(s % 7) * 30.0f);
    }
    int hits = 0;
    for (auto _ : state) {
        for (int s = 50; s <= 98; ++s) {
            for (int u = 100; u < 200; ++u) hits += ObjectCollision(s, u);
        }
        benchmark::DoNotOptimize(hits);
    }
    state.SetItemsProcessed(state.iterations() * 49 * 100);
    ClearObjects(50, 199);
}
BENCHMARK(BM_49ShellsAgainst100Units)->Unit(benchmark::kMicrosecond);

// The same tests on plain boxes in two arrays: a shell's box against a unit's box.
void BM_49ShellsAgainst100UnitsDirectLoop(benchmark::State& state) {
    struct Box {
        float x0, y0, z0, x1, y1, z1;
    };
    std::vector<Box> shells, units;
    for (int u = 100; u < 200; ++u) {
        const float x = float(u % 10) * 30.0f, z = float(u / 10) * 30.0f;
        units.push_back({x - 5, -5, z - 5, x + 5, 5, z + 5});
    }
    for (int s = 50; s <= 98; ++s) {
        const float x = float(s % 10) * 30.0f + 4, z = float(s % 7) * 30.0f;
        shells.push_back({x - 0.5f, -0.5f, z - 0.5f, x + 0.5f, 0.5f, z + 0.5f});
    }
    int hits = 0;
    for (auto _ : state) {
        for (const Box& a : shells) {
            for (const Box& b : units) {
                hits += b.x1 > a.x0 && b.z1 > a.z0 && b.x0 < a.x1 && b.z0 < a.z1 && b.y1 > a.y0 && b.y0 < a.y1;
            }
        }
        benchmark::DoNotOptimize(hits);
    }
    state.SetItemsProcessed(state.iterations() * 49 * 100);
}
BENCHMARK(BM_49ShellsAgainst100UnitsDirectLoop)->Unit(benchmark::kMicrosecond);

// The command path alone: one shell against one unit as often as the game's pattern tests,
// every field it reads already in cache; the gap to the pattern is the records' memory.
void BM_OneShellAgainstOneUnit(benchmark::State& state) {
    StartOnce();
    MakeObjectCube(100, 10);
    MakeObjectSphere(50, 1);
    PositionObject(50, 40, 0, 0);
    int hits = 0;
    for (auto _ : state) {
        for (int i = 0; i < 49 * 100; ++i) hits += ObjectCollision(50, 100);
        benchmark::DoNotOptimize(hits);
    }
    state.SetItemsProcessed(state.iterations() * 49 * 100);
    ClearObjects(50, 100);
}
BENCHMARK(BM_OneShellAgainstOneUnit)->Unit(benchmark::kMicrosecond);

// Rays at one object of 20 spheres (limbs of 24 x 24 segments) spread over a field, from
// random points around it towards random points in the field, most missing most limbs: the
// engine's IntersectObject against the plain loop over every triangle of every limb (the
// segment brought into each limb's space, D3DXIntersectTri on each triangle).
struct RayField {
    std::vector<D3DXVECTOR3> from, to;
    vantor::objects::model::ObjectRecord* object = nullptr;
};

RayField& Field() {
    static RayField field;
    if (field.object) return field;
    StartOnce();
    ClearObjects(1, 40);
    MakeObjectSphere(2, 4, 24, 24);
    MakeMeshFromObject(1, 2);
    MakeObjectSphere(1, 4, 24, 24);
    for (int limb = 1; limb < 20; ++limb) {
        AddLimb(1, limb, 1);
        OffsetLimb(1, limb, float(limb % 5) * 12.0f, 0, float(limb / 5) * 12.0f);
    }
    DeleteObject(2);
    field.object = vantor::objects::model::FindObjectRecord(1);
    if (field.object) vantor::objects::collision::IntersectObject(*field.object, {0, 50, 0}, {0, 0, 0});  // worlds
    std::srand(7);
    auto unit = [] { return float(std::rand()) / float(RAND_MAX); };
    for (int r = 0; r < 256; ++r) {
        field.from.emplace_back(unit() * 100 - 25, 30 + unit() * 10, unit() * 100 - 25);
        field.to.emplace_back(unit() * 60 - 5, -5, unit() * 45 - 5);
    }
    return field;
}

void BM_RaysAtAnObjectOf20Limbs(benchmark::State& state) {
    RayField& f = Field();
    if (!f.object) {
        state.SkipWithError("no object");
        return;
    }
    float sum = 0;
    for (auto _ : state) {
        for (std::size_t r = 0; r < f.from.size(); ++r)
            sum += vantor::objects::collision::IntersectObject(*f.object, f.from[r], f.to[r]);
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * int64_t(f.from.size()));
}
BENCHMARK(BM_RaysAtAnObjectOf20Limbs)->Unit(benchmark::kMicrosecond);

void BM_RaysAtAnObjectOf20LimbsPlainLoop(benchmark::State& state) {
    RayField& f = Field();
    if (!f.object) {
        state.SkipWithError("no object");
        return;
    }
    struct Limb {
        D3DXMATRIX inverse;
        std::vector<D3DXVECTOR3> corners;  // three per triangle
    };
    std::vector<Limb> limbs;
    for (vantor::objects::model::FrameRecord* frame : f.object->frameList) {
        if (!frame || !frame->mesh) continue;
        Limb l;
        D3DXMatrixInverse(&l.inverse, nullptr, &frame->world);
        const vantor::objects::model::MeshRecord& m = *frame->mesh;
        for (int k = 0; k + 2 < m.indexCount; k += 3)
            for (int c = 0; c < 3; ++c)
                l.corners.push_back(vantor::objects::model::VertexPosition(m, int(m.indexData[std::size_t(k + c)])));
        limbs.push_back(std::move(l));
    }
    float sum = 0;
    for (auto _ : state) {
        for (std::size_t r = 0; r < f.from.size(); ++r) {
            float nearest = 0;
            for (const Limb& l : limbs) {
                D3DXVECTOR3 a, b, d;
                D3DXVec3TransformCoord(&a, &f.from[r], &l.inverse);
                D3DXVec3TransformCoord(&b, &f.to[r], &l.inverse);
                const D3DXVECTOR3 span = b - a;
                D3DXVec3Normalize(&d, &span);
                for (std::size_t k = 0; k < l.corners.size(); k += 3) {
                    float u, v, t;
                    if (D3DXIntersectTri(&l.corners[k], &l.corners[k + 1], &l.corners[k + 2], &a, &d, &u, &v, &t) &&
                        (nearest == 0 || t < nearest))
                        nearest = t;
                }
            }
            sum += nearest;
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * int64_t(f.from.size()));
}
BENCHMARK(BM_RaysAtAnObjectOf20LimbsPlainLoop)->Unit(benchmark::kMicrosecond);

}  // namespace
