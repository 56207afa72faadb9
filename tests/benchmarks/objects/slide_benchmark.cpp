// The static world's slide query on a level of 20 x 20 cells: a floor quad in every cell
// (10 above the cell's base) and a wall quad across every third cell, 1,066 triangles in all.
// BM_SlideEllipsoid times StaticWorld::SlideEllipsoid (the gather from the areas around the
// end point, then the slide); BM_SlideEllipsoidEveryTriangle times the simplest direct code
// doing the same work: the same slide against every triangle of the world, gathered once
// beforehand. Both walk a body down onto the floor of each cell in turn; "agree" is 1 when
// the two leave the body at the same place for every cell.
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "objects/collision/sliding.h"
#include "objects/model/mesh_data.h"
#include "objects/model/tables.h"
#include "objects/object/object_commands.h"
#include "objects/object/object_library.h"
#include "objects/world/static_world.h"
#include "tests/objects/world/world_panels.h"
#include "tests/support/engine_fixture.h"

namespace {

namespace model = vantor::objects::model;
namespace collision = vantor::objects::collision;
using vantor::objects::world::StaticWorld;

constexpr int kCells = 20;
constexpr int kFirstObject = 60000;

StaticWorld& World() { return *vantor::objects::object::GetStaticWorld(); }

void AddPanel(int& object, D3DXVECTOR3 low, D3DXVECTOR3 high) {
    world_panels::AddPanelToWorld(object, low, high, 0xFF808080u, object, 0);
}

bool MakeLevel() {
    if (vantor::testing::StartHeadlessEngineOnce() != 0) return false;
    vantor::objects::object::DestroyAllObjects();
    MakeStaticWorld(3000, 3000, 3000);
    int object = kFirstObject;
    for (int c = 0; c < kCells; ++c)
        for (int r = 0; r < kCells; ++r) {
            const float x0 = 100.0f * float(c) - 100, z0 = 100.0f * float(r) - 100;
            AddPanel(object, {x0, 10, z0}, {x0 + 100, 10, z0 + 100});
            if ((c + r) % 3 == 0) AddPanel(object, {x0 + 70, 10, z0}, {x0 + 70, 90, z0 + 100});
        }
    return BuildStaticWorld() == 1;
}

// One body per cell: from above the cell's floor, down and along toward its wall.
std::vector<std::pair<D3DXVECTOR3, D3DXVECTOR3>> Motions() {
    std::vector<std::pair<D3DXVECTOR3, D3DXVECTOR3>> out;
    for (int c = 0; c < kCells; ++c)
        for (int r = 0; r < kCells; ++r) {
            const D3DXVECTOR3 start(100.0f * float(c) - 50, 45, 100.0f * float(r) - 50);
            out.push_back({start, start + D3DXVECTOR3(15, -10, 5)});
        }
    return out;
}

struct EveryTriangle {
    std::vector<float> floats;
    std::vector<int> values;
};

EveryTriangle GatherEveryTriangle() {
    EveryTriangle all;
    for (int a = 0; a < World().AreaCount(); ++a)
        for (const auto& t : World().Areas()[std::size_t(a)].triangles) {
            for (const D3DXVECTOR3& c : t.corners) all.floats.insert(all.floats.end(), {c.x, c.y, c.z});
            all.values.push_back(t.value);
        }
    return all;
}

const D3DXVECTOR3 kRadii(10, 30, 10);

D3DXVECTOR3 SlideEvery(const EveryTriangle& all, const D3DXVECTOR3& start, const D3DXVECTOR3& end) {
    return collision::SlideEllipsoidAgainst(start, end, kRadii, 1, all.floats, all.values)
               ? collision::SlideResult().finalPosition
               : end;
}

D3DXVECTOR3 SlideWorld(const D3DXVECTOR3& start, const D3DXVECTOR3& end) {
    return World().SlideEllipsoid(start.x, start.y, start.z, end.x, end.y, end.z, 1)
               ? collision::SlideResult().finalPosition
               : end;
}

void BM_SlideEllipsoid(benchmark::State& state) {
    if (!MakeLevel()) {
        state.SkipWithError("no level");
        return;
    }
    const auto motions = Motions();
    const EveryTriangle all = GatherEveryTriangle();
    bool agree = true;
    for (const auto& [start, end] : motions) {
        const D3DXVECTOR3 a = SlideWorld(start, end), b = SlideEvery(all, start, end);
        const D3DXVECTOR3 d = a - b;
        agree = agree && D3DXVec3Length(&d) < 1e-3f;
    }
    World().ReadStatistic(8);
    World().ReadStatistic(9);
    std::size_t i = 0;
    for (auto _ : state) {
        const auto& [start, end] = motions[i++ % motions.size()];
        benchmark::DoNotOptimize(SlideWorld(start, end));
    }
    const int queries = World().ReadStatistic(9);
    state.counters["gathered"] = queries > 0 ? double(World().ReadStatistic(8)) / queries : 0;
    state.counters["triangles"] = double(all.values.size());
    state.counters["agree"] = agree ? 1 : 0;
}
BENCHMARK(BM_SlideEllipsoid)->Unit(benchmark::kMicrosecond);

void BM_SlideEllipsoidEveryTriangle(benchmark::State& state) {
    if (!MakeLevel()) {
        state.SkipWithError("no level");
        return;
    }
    const auto motions = Motions();
    const EveryTriangle all = GatherEveryTriangle();
    std::size_t i = 0;
    for (auto _ : state) {
        const auto& [start, end] = motions[i++ % motions.size()];
        benchmark::DoNotOptimize(SlideEvery(all, start, end));
    }
    state.counters["triangles"] = double(all.values.size());
}
BENCHMARK(BM_SlideEllipsoidEveryTriangle)->Unit(benchmark::kMicrosecond);

}  // namespace
