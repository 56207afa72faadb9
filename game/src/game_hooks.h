// Test hook of the game: a function called at the end of every pass (after its frame) with
// read-only views of the game's state. A test may call public commands from it, for example
// to steer the input or remove units. Used only by tests and headless runs.
#pragma once

#include <functional>
#include <vector>

namespace vantor::testing {

struct GamePassView {
    int pass = 0;    // passes since GameMain started, the team-choice screen's included
    int screen = 0;  // 0 team choice, 1 battlefield, 2 lost screen, 3 won screen
    double money = 0;
    int lastCost = 0;
    int purchaseCooldown = 0;
    int playerUnitsLeft = 0;
    int enemyUnitsLeft = 0;
    int musicState = 0;       // the state the last music update acted on
    int lastLoopedTrack = 0;  // the track the music director last started looping
    int oilRigCount = 0;
    const double (*rows)[36] = nullptr;  // the unit table, 300 rows of 36 columns
    const std::vector<int>* soundsThisPass = nullptr;
};

using GamePassHook = std::function<void(const GamePassView&)>;
void SetGamePassHook(GamePassHook hook);

}  // namespace vantor::testing
