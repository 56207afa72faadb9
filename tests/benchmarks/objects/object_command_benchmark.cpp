// The commands a game calls most, timed through their public entries: PositionObject followed
// by ObjectPositionX on one object (nanoseconds per pair over 1,000,000 pairs), and
// ObjectScreenX of 100 objects as a frame's cursor and unit picking would ask (microseconds per
// frame of 100, nanoseconds per call).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>

#include "engine/vantor.h"
#include "scene/camera/camera_commands.h"
#include "tests/support/engine_fixture.h"

namespace {

constexpr int kPairs = 1000000;
constexpr int kScreenObjects = 100;

void StartOnce() { vantor::testing::StartHeadlessEngineOnce(); }

// Object 1 is made before the loop and deleted after it, so neither cost enters the counter, which
// is built from the clock readings taken inside the loop.
void BM_PositionObjectThenObjectPositionX(benchmark::State& state) {
    StartOnce();
    MakeObjectCube(1, 1);
    float sum = 0;
    double seconds = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        for (int i = 0; i < kPairs; ++i) {
            // The mask cycles x through 0 to 1023, so each call moves the object to a different x
            // from the one before: i = 1023 gives 1023, i = 1024 gives 0 again.
            PositionObject(1, float(i & 1023), 2.0f, 3.0f);
            sum += ObjectPositionX(1);
        }
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        benchmark::DoNotOptimize(sum);
    }
    // Five iterations make 5,000,000 pairs, so 0.5 seconds in total would report 100 ns per pair.
    state.counters["ns_per_pair"] = seconds / (double(state.iterations()) * kPairs) * 1e9;
    DeleteObject(1);
}

void BM_ObjectScreenXOf100Objects(benchmark::State& state) {
    StartOnce();
    for (int n = 1; n <= kScreenObjects; ++n) {
        MakeObjectSphere(n, 1);
        // Ten columns 3 units apart at x -15 to 12, in rows by n / 10: object 1 sits at (-12,
        // -15), object 100 alone in the last row at (-15, 15).
        PositionObject(n, float(n % 10) * 3 - 15, float(n / 10) * 3 - 15, 40);
    }
    PositionCamera(0, 0, 0, 0);
    SetCameraAngles(0, 0, 0, 0);
    long long total = 0;
    double seconds = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        for (int n = 1; n <= kScreenObjects; ++n) total += ObjectScreenX(n);
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        benchmark::DoNotOptimize(total);
    }
    const double frames = double(state.iterations());
    state.counters["us_per_frame_of_100"] = seconds / frames * 1e6;
    state.counters["ns_per_call"] = seconds / (frames * kScreenObjects) * 1e9;
    // Counted once, outside the timed loop, and before the deletion below, while the objects still
    // exist.
    state.counters["in_screen_of_100"] = [] {
        int in = 0;
        for (int n = 1; n <= kScreenObjects; ++n) in += ObjectInScreen(n);
        return double(in);
    }();
    for (int n = 1; n <= kScreenObjects; ++n) DeleteObject(n);
}

BENCHMARK(BM_PositionObjectThenObjectPositionX)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_ObjectScreenXOf100Objects)->Unit(benchmark::kMicrosecond);

}  // namespace
