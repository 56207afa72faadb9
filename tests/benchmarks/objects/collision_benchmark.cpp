// Collision per frame: 1,000 moving objects in the automatic mode (one automatic pass and the
// positions remembered, as the frame loop runs them), the game's 49 shells against 100 units
// through ObjectCollision, the simplest direct loop doing the same shell tests on plain boxes
// (which the compiler vectorises: the floor no per-call command reaches), and one pair tested
// as often, to tell the command path's own cost from the records' memory.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <vector>

#include "engine/vantor.h"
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

}  // namespace
