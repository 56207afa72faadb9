// The game under seeded random input: pointer moves (some large enough to throw the cursor
// behind the camera), clicks of both buttons, the game's keys, wheel turns and the odd window
// close, for 400 passes a seed (VANTOR_RANDOM_PASSES asks for more). Run under the
// sanitizers this finds overflows and bad reads; every run must end as the game ends.
#include <gtest/gtest.h>

#include <cstdlib>
#include <random>
#include <string>

#include "engine/vantor.h"
#include "tests/game/game_run.h"

namespace {

using vantor::gametest::GameRun;
using vantor::gametest::RunGame;
using vantor::gametest::Steer;
using vantor::testing::GamePassView;

int Passes() {
    const char* value = std::getenv("VANTOR_RANDOM_PASSES");
    const int asked = value ? std::atoi(value) : 0;
    return asked > 0 ? asked : 400;
}

// One pass's input, or none.
std::string RandomInput(std::mt19937& random) {
    static const int kKeys[] = {44, 45, 19, 33, 31, 32, 35, 16, 29, 42, 57};  // Z X R F S D H Q Ctrl Shift Space
    auto pick = [&](int low, int high) { return std::uniform_int_distribution<int>(low, high)(random); };
    const int roll = pick(0, 999);
    if (roll < 300) {
        const int reach = pick(0, 9) == 0 ? 2000 : 60;
        return "0 moveby " + std::to_string(pick(-reach, reach)) + " " + std::to_string(pick(-reach, reach)) + "\n";
    }
    if (roll < 400) return "0 buttondown left\n+" + std::to_string(pick(1, 60)) + " buttonup left\n";
    if (roll < 440) return "0 buttondown right\n+" + std::to_string(pick(1, 60)) + " buttonup right\n";
    if (roll < 540) {
        const std::string key = std::to_string(kKeys[pick(0, int(std::size(kKeys)) - 1)]);
        return "0 keydown " + key + "\n+" + std::to_string(pick(1, 200)) + " keyup " + key + "\n";
    }
    if (roll < 550) return "0 wheel " + std::to_string(pick(-5, 5)) + "\n";
    if (roll == 999 && pick(0, 3) == 0) return "0 close\n";
    return "";
}

class GameRandomInput : public ::testing::TestWithParam<int> {};

TEST_P(GameRandomInput, EndsAsTheGameEnds) {
    std::mt19937 random{unsigned(GetParam())};
    GameRun run;
    run.script = "100 move 400 300\n";
    run.passLimit = Passes();
    int last = -1, battle = 0;
    run.onPass = [&](const GamePassView& v) {
        last = v.pass;
        battle += v.screen == 1;
        const std::string input = RandomInput(random);
        if (!input.empty()) Steer(input);
    };
    RunGame(run);
    EXPECT_GE(last, 0);
    RecordProperty("battlefield_passes", battle);
}

INSTANTIATE_TEST_SUITE_P(Seeds, GameRandomInput, ::testing::Range(1, 21));

}  // namespace
