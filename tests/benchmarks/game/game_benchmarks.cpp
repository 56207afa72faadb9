// The game on the real engine, headless at 800 x 600 on the manual clock, in its generated
// media: the wall time of a pass of a full battle and the time from the process entry to the
// first battlefield frame. One game runs per benchmark; its measured passes are the
// iterations (manual time).
//
// The full battle: while the player buys a camo tank whenever the cooldown allows (until the
// money runs out), the computer's units are kept far away, so nobody fights and nobody dies.
// Then the computer's army is brought within firing reach of the player's: every unit that
// stands at its destination or has a target fires within two passes, and the measured passes
// are the 50 of that volley, while the shells fly.
#include <benchmark/benchmark.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

#include "engine/vantor.h"
#include "tests/benchmarks/platform/direct_gl.h"
#include "tests/game/game_run.h"

namespace {

using Clock = std::chrono::steady_clock;
using vantor::gametest::GameRun;
using vantor::gametest::Steer;
using vantor::testing::GamePassView;

constexpr char kPickTeam[] = "100 move 100 100\n+50 buttondown left\n+40 buttonup left\n";
constexpr int kBuyingPasses = 480, kMeasuredPasses = 50;
constexpr int kHealth = 1, kDestinationX = 12, kDestinationZ = 13, kTarget = 14, kTeam = 23;

bool IsUnit(const GamePassView& v, int row) { return ObjectExist(row) == 1 && v.rows[row][kHealth] > 0; }

// The pointer is walked onto the camo tank button; true once it is there.
bool PointAtCamoTankButton() {
    const int ex = 625 - ObjectScreenX(1), ey = 535 - ObjectScreenY(1);
    if (SpriteCollision(100, 34) && std::abs(ex) < 20 && std::abs(ey) < 20) return true;
    auto step = [](int e) { return e == 0 ? 0 : (std::abs(e) < 8 ? (e > 0 ? 1 : -1) : e / 6); };
    Steer("0 moveby " + std::to_string(step(ex)) + " " + std::to_string(step(ey)) + "\n");
    return false;
}

void KeepTheComputerAway(const GamePassView& v) {
    for (int r = 100; r < 200; ++r) {
        if (IsUnit(v, r) && v.rows[r][kTeam] == 1 && ObjectPositionX(r) < 2000)
            PositionObject(r, float(3000 + 40 * (r % 10)), 0, float(3000 + 40 * (r / 10)));
    }
}

// A unit with a target stands in a block 110 to 150 in front of the player's camp, within
// reach of all of it; one without stands at its destination, so it picks a target itself.
void BringTheComputerIn(const GamePassView& v) {
    int i = 0;
    for (int r = 100; r < 200; ++r) {
        if (!IsUnit(v, r) || v.rows[r][kTeam] != 1) continue;
        if (v.rows[r][kTarget] > 0) {
            PositionObject(r, float(-60 + 12 * (i % 11)), 0, float(110 + 10 * (i / 11)));
            ++i;
        } else {
            PositionObject(r, float(v.rows[r][kDestinationX]), 0, float(v.rows[r][kDestinationZ]));
        }
    }
}

void BM_PassOfTheFullBattle(benchmark::State& state) {
    std::vector<double> seconds;
    double units = 0, fighting = 0, shells = 0;
    int firstUnits = 0, mostShells = 0;
    GameRun run;
    run.script = kPickTeam;
    run.passLimit = 100000;
    run.keepsFrames = false;
    int holding = -1;
    Clock::time_point last;
    run.onPass = [&](const GamePassView& v) {
        if (v.screen != 1) return;
        const int measured = holding < 0 ? -kBuyingPasses : v.pass - holding - kBuyingPasses;
        if (measured < 0) KeepTheComputerAway(v);
        if (holding < 0) {
            if (ObjectInScreen(1) == 1 && v.pass % 2 == 0 && PointAtCamoTankButton()) {
                holding = v.pass;
                Steer("0 buttondown left\n");
            }
            return;
        }
        if (measured == 0) {
            Steer("0 buttonup left\n");
            BringTheComputerIn(v);
        }
        const Clock::time_point now = Clock::now();
        if (measured > 0) {
            seconds.push_back(std::chrono::duration<double>(now - last).count());
            int alive = 0, inFlight = 0;
            for (int r = 100; r < 200; ++r) {
                if (!IsUnit(v, r)) continue;
                ++alive;
                fighting += v.rows[r][kTarget] > 0;
            }
            for (int s = 50; s <= 98; ++s) inFlight += v.rows[s][kHealth] >= 0 && v.rows[s][kHealth] < 50;
            if (measured == 1) firstUnits = alive;
            mostShells = std::max(mostShells, inFlight);
            units += alive;
            shells += inFlight;
        }
        last = now;
        if (measured == kMeasuredPasses) Steer("0 close\n");
    };
    vantor::gametest::RunGame(run);
    if (seconds.size() < size_t(kMeasuredPasses)) state.SkipWithError("the battle did not run");
    size_t i = 0;
    for (auto _ : state) state.SetIterationTime(seconds.empty() ? 0 : seconds[i++ % seconds.size()]);
    const double n = seconds.empty() ? 1 : double(seconds.size());
    state.counters["units"] = units / n;
    state.counters["units_at_start"] = firstUnits;
    state.counters["with_target"] = fighting / n;
    state.counters["shells_in_flight"] = shells / n;
    state.counters["most_shells"] = mostShells;
}
BENCHMARK(BM_PassOfTheFullBattle)->UseManualTime()->Iterations(kMeasuredPasses)->Unit(benchmark::kMillisecond);

// A pass of the battle with every unit of the player selected (a selection circle drawn for
// each) beside the same pass with none selected, in one game: the computer is kept far away,
// the camera frames the player's camp, and blocks of passes with and without the selection
// alternate. The driver may still be drawing when a pass returns (a pass that reads no pixels
// never waits for it), so every other pair of blocks ends each pass with glFinish: those passes
// are timed to the same point, the drawing of the pass done. The first benchmark runs the game
// and keeps every series; the others report theirs.
struct SelectionSeries {
    std::vector<double> seconds[2][2];  // by finished (1) or not (0), then selected (1) or not (0)
    double circles = 0;                 // selected units on screen, on average, in the selected passes
    double units = 0;                   // of the player, selected in the selected passes
    bool ran = false;
};

SelectionSeries RunSelectionBattle() {
    constexpr int kBlock = 60, kBlocks = 16, kSettle = 5;
    constexpr int kSelected = 22;
    SelectionSeries series;
    std::vector<int> units;
    size_t next = 0;
    int phase = 0;  // 0 choose units, 1 selecting, 2 measuring
    int waitUntil = 0, blockStart = 0, block = 0, tries = 0;
    size_t selectedPasses = 0;
    Clock::time_point last;
    GameRun run;
    run.script = kPickTeam;
    run.passLimit = 5000;
    run.keepsFrames = false;
    run.onPass = [&](const GamePassView& v) {
        if (v.screen != 1) return;
        KeepTheComputerAway(v);
        // Blocks go selected, none, selected finished, none finished, and again.
        const int selected = block % 2 == 0 ? 1 : 0, finished = (block / 2) % 2;
        if (phase == 2 && finished) glFinish();
        const Clock::time_point now = Clock::now();
        if (phase == 0) {
            if (v.pass < 10) return;  // the team-choice click let go
            for (int r = 100; r < 200; ++r) {
                if (IsUnit(v, r) && v.rows[r][kTeam] == 0) units.push_back(r);
            }
            phase = 1;
            return;
        }
        if (phase == 1) {
            if (v.pass < waitUntil) return;
            while (next < units.size() && v.rows[units[next]][kSelected] == 1) ++next, tries = 0;
            if (next < units.size() && ++tries > 5) {
                // One that a click does not select (a building the cursor cannot touch) is left out.
                units.erase(units.begin() + long(next));
                tries = 0;
                return;
            }
            if (next < units.size()) {
                // Each unit in the middle of the view, the cursor on it, then a click.
                const int r = units[next];
                PositionCurrentCamera(ObjectPositionX(r), 100, ObjectPositionZ(r) - 50);
                PositionObject(1, ObjectPositionX(r), 0, ObjectPositionZ(r));
                Steer("0 buttondown left\n+20 buttonup left\n");
                waitUntil = v.pass + 4;
                return;
            }
            phase = 2;
            blockStart = v.pass + 1;
        }
        // The camp in view, the cursor in the middle of it.
        PositionCurrentCamera(0, 100, -60);
        PositionObject(1, 0, 0, 10);
        const int into = v.pass - blockStart;
        if (into > kSettle && into <= kBlock) {
            series.seconds[finished][selected].push_back(std::chrono::duration<double>(now - last).count());
            if (selected) {
                ++selectedPasses;
                for (int r : units) series.circles += v.rows[r][kSelected] == 1 && ObjectInScreen(r) == 1;
            }
        }
        if (into == kBlock) {
            ++block;
            blockStart = v.pass + 1;
            if (block == kBlocks) {
                Steer("0 close\n");
            } else if (block % 2 == 1) {
                Steer("0 buttondown right\n+20 buttonup right\n");  // every selection cleared
            } else {
                // Selected again, one click each, before the next block is timed.
                phase = 1;
                next = 0;
                waitUntil = v.pass;
            }
        }
        last = now;
    };
    vantor::gametest::RunGame(run);
    series.ran = true;
    for (const auto& byFinish : series.seconds)
        for (const auto& seconds : byFinish) series.ran = series.ran && !seconds.empty();
    series.units = double(units.size());
    if (selectedPasses) series.circles /= double(selectedPasses);
    return series;
}

void BM_BattlePassBySelection(benchmark::State& state) {
    static SelectionSeries series = RunSelectionBattle();
    const int selected = int(state.range(0)), finished = int(state.range(1));
    const std::vector<double>& seconds = series.seconds[finished][selected];
    if (!series.ran) state.SkipWithError("the battle did not run");
    size_t i = 0;
    for (auto _ : state) state.SetIterationTime(seconds.empty() ? 0 : seconds[i++ % seconds.size()]);
    state.counters["passes"] = double(seconds.size());
    std::vector<double> sorted = seconds;
    std::sort(sorted.begin(), sorted.end());
    state.counters["median_ms"] = sorted.empty() ? 0 : 1000 * sorted[sorted.size() / 2];
    if (selected) state.counters["circles"] = series.circles;
    state.counters["units"] = series.units;
}
BENCHMARK(BM_BattlePassBySelection)
    ->ArgNames({"selected", "finished"})
    ->Args({1, 0})
    ->Args({0, 0})
    ->Args({1, 1})
    ->Args({0, 1})
    ->UseManualTime()
    ->Iterations(200)
    ->Unit(benchmark::kMillisecond);

void BM_StartToFirstBattlefieldFrame(benchmark::State& state) {
    double elapsed = 0;
    GameRun run;
    run.script = kPickTeam;
    run.keepsFrames = false;
    const Clock::time_point start = Clock::now();
    bool seen = false;
    run.onPass = [&](const GamePassView& v) {
        if (v.screen != 1 || seen) return;
        seen = true;
        elapsed = std::chrono::duration<double>(Clock::now() - start).count();
        Steer("0 close\n");
    };
    vantor::gametest::RunGame(run);
    if (!seen) state.SkipWithError("the battlefield was never reached");
    for (auto _ : state) state.SetIterationTime(elapsed);
}
BENCHMARK(BM_StartToFirstBattlefieldFrame)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

// Each benchmark starts the engine and the game once, and the engine starts only once in a
// process: without a filter the program runs itself once per benchmark, each named by one.
int main(int argc, char** argv) {
    bool filtered = false;
    for (int i = 1; i < argc; ++i) filtered |= std::string(argv[i]).rfind("--benchmark_filter", 0) == 0;
    if (!filtered) {
        int failures = 0;
        for (const char* name :
             {"BM_PassOfTheFullBattle", "BM_BattlePassBySelection", "BM_StartToFirstBattlefieldFrame"}) {
            std::vector<std::string> words(argv, argv + argc);
            words.push_back(std::string("--benchmark_filter=^") + name + "/");
            std::vector<char*> arguments;
            for (std::string& w : words) arguments.push_back(w.data());
            arguments.push_back(nullptr);
            pid_t child = 0;
            int status = 0;
            if (posix_spawn(&child, "/proc/self/exe", nullptr, nullptr, arguments.data(), environ) != 0 ||
                waitpid(child, &status, 0) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
                ++failures;
        }
        return failures == 0 ? 0 : 1;
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
