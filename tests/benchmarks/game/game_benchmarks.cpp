// The game on the real engine, headless at 800 x 600 on the manual clock: the wall time of a
// pass of a full battle (the starting armies and a camo tank bought every 21 passes, about 40
// units, every one fighting) and the time from the process entry to the first battlefield
// frame. One game runs per benchmark; its measured passes are the iterations (manual time).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

#include "engine/vantor.h"
#include "tests/game/game_run.h"

namespace {

using Clock = std::chrono::steady_clock;
using vantor::gametest::GameRun;
using vantor::gametest::Steer;
using vantor::testing::GamePassView;

constexpr char kPickTeam[] = "100 move 100 100\n+50 buttondown left\n+40 buttonup left\n";
constexpr int kBuyingPasses = 500, kMeasuredPasses = 300;

void BM_PassOfTheFullBattle(benchmark::State& state) {
    std::vector<double> seconds;
    double units = 0, shells = 0;
    GameRun run;
    run.script = kPickTeam;
    run.passLimit = 100000;
    int first = -1, holding = -1;
    Clock::time_point last;
    run.onPass = [&](const GamePassView& v) {
        if (v.screen != 1) return;
        if (first < 0) first = v.pass;
        const int k = v.pass - first;
        if (holding < 0) {
            // The pointer is walked onto the camo tank button and the button held down.
            if (ObjectInScreen(1) != 1 || k % 2) return;
            const int ex = 620 - ObjectScreenX(1), ey = 530 - ObjectScreenY(1);
            if (SpriteCollision(100, 34) && std::abs(ex) < 20 && std::abs(ey) < 20) {
                holding = v.pass;
                Steer("0 buttondown left\n");
            } else {
                auto step = [](int e) { return e == 0 ? 0 : (std::abs(e) < 8 ? (e > 0 ? 1 : -1) : e / 6); };
                Steer("0 moveby " + std::to_string(step(ex)) + " " + std::to_string(step(ey)) + "\n");
            }
            return;
        }
        const int measured = v.pass - holding - kBuyingPasses;
        if (measured == 0) Steer("0 buttonup left\n");
        const Clock::time_point now = Clock::now();
        if (measured > 1) {
            seconds.push_back(std::chrono::duration<double>(now - last).count());
            for (int r = 100; r < 200; ++r) units += ObjectExist(r) && v.rows[r][1] > 0;
            for (int s = 50; s <= 98; ++s) shells += v.rows[s][1] >= 0 && v.rows[s][1] < 50;
        }
        last = now;
        if (measured == kMeasuredPasses + 1) Steer("0 close\n");
    };
    vantor::gametest::RunGame(run);
    size_t i = 0;
    for (auto _ : state) state.SetIterationTime(seconds.empty() ? 0 : seconds[i++ % seconds.size()]);
    const double n = seconds.empty() ? 1 : double(seconds.size());
    state.counters["units"] = units / n;
    state.counters["shells_in_flight"] = shells / n;
}
BENCHMARK(BM_PassOfTheFullBattle)->UseManualTime()->Iterations(kMeasuredPasses)->Unit(benchmark::kMillisecond);

void BM_StartToFirstBattlefieldFrame(benchmark::State& state) {
    double elapsed = 0;
    GameRun run;
    run.script = kPickTeam;
    const Clock::time_point start = Clock::now();
    bool seen = false;
    run.onPass = [&](const GamePassView& v) {
        if (v.screen != 1 || seen) return;
        seen = true;
        elapsed = std::chrono::duration<double>(Clock::now() - start).count();
        Steer("0 close\n");
    };
    vantor::gametest::RunGame(run);
    for (auto _ : state) state.SetIterationTime(elapsed);
}
BENCHMARK(BM_StartToFirstBattlefieldFrame)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

// Each benchmark starts the engine and the game once, so each needs a process of its own:
// run with --benchmark_filter naming one.
int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
