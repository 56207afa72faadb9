// The rules of a pass, watched over tables of passes: the H key, zoom limits, edge scroll,
// income and reinforcements, the help text and the music states.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "engine/vantor.h"
#include "tests/game/game_run.h"

namespace {

using vantor::gametest::CountColour;
using vantor::gametest::GameRun;
using vantor::gametest::RunGame;
using vantor::gametest::Steer;
using vantor::testing::GamePassView;

constexpr char kPickTeam[] = "100 move 100 100\n+50 buttondown left\n+40 buttonup left\n";

// Runs the battle for so many passes; the body gets the pass number counted from the first
// battlefield pass.
void RunBattle(int passes, const std::function<void(int, const GamePassView&)>& body) {
    GameRun run;
    run.script = kPickTeam;
    int first = -1;
    run.onPass = [&](const GamePassView& v) {
        if (v.screen == 0) return;
        if (first < 0) first = v.pass;
        const int k = v.pass - first;
        body(k, v);
        if (k == passes) Steer("0 close\n");
    };
    RunGame(run);
}

TEST(GameRules, HPutsTheCursorAtTheOriginAndTheCameraAbove) {
    float camera[3] = {}, cursor[2] = {1, 1};
    RunBattle(12, [&](int k, const GamePassView&) {
        if (k == 2) Steer("0 keydown 35\n+40 keyup 35\n");
        if (k == 10) {
            camera[0] = DefaultCameraPositionX();
            camera[1] = DefaultCameraPositionY();
            camera[2] = DefaultCameraPositionZ();
            cursor[0] = ObjectPositionX(1);
            cursor[1] = ObjectPositionZ(1);
        }
    });
    EXPECT_FLOAT_EQ(camera[0], 0);
    EXPECT_FLOAT_EQ(camera[1], 100);
    EXPECT_FLOAT_EQ(camera[2], 0);
    EXPECT_FLOAT_EQ(cursor[0], 0);
    EXPECT_FLOAT_EQ(cursor[1], 0);
}

TEST(GameRules, ZoomStopsAtItsLimits) {
    std::vector<float> heights;
    RunBattle(260, [&](int k, const GamePassView&) {
        // Z with the left button zooms in, with the right button out.
        if (k == 2) Steer("0 keydown 44\n+0 buttondown left\n");
        if (k == 80) Steer("0 buttonup left\n+0 buttondown right\n");
        if (k == 250) Steer("0 buttonup right\n+0 keyup 44\n");
        heights.push_back(CameraPositionY(0));
    });
    ASSERT_GT(heights.size(), 250u);
    const float lowest = *std::min_element(heights.begin(), heights.end());
    const float highest = *std::max_element(heights.begin(), heights.end());
    // Each step moves 5 along the view; the last step starts above 50 (below 200).
    EXPECT_LE(lowest, 50);
    EXPECT_GT(lowest, 45);
    EXPECT_GE(highest, 200);
    EXPECT_LT(highest, 205);
    EXPECT_FLOAT_EQ(heights[79], lowest);  // held at the limit
    EXPECT_FLOAT_EQ(heights[249], highest);
}

TEST(GameRules, EdgeScrollMovesTheCameraFivePerPass) {
    std::vector<float> xs;
    bool steered = false;
    RunBattle(200, [&](int k, const GamePassView&) {
        // The camera looks at the cursor; then the cursor is taken near the left edge.
        if (k == 0) PositionCurrentCamera(0, 100, -50);
        if (k >= 2 && !steered && ObjectInScreen(1) == 1 && k % 2 == 0) Steer("0 moveby -10 0\n");
        if (ObjectInScreen(1) == 1 && ObjectScreenX(1) < 30) steered = true;
        if (steered) xs.push_back(DefaultCameraPositionX());
    });
    ASSERT_GE(xs.size(), 3u);
    EXPECT_FLOAT_EQ(xs[1] - xs[2], 5);
}

TEST(GameRules, IncomeComesFromOilRigsAndTheComputerIsReinforced) {
    double lastMoney = -1;
    int lastRigs = 0, incomes = 0, badChanges = 0, reinforcements = 0, lastEnemies = -1;
    RunBattle(800, [&](int k, const GamePassView& v) {
        if (lastMoney >= 0 && v.money != lastMoney) {
            // Income is half a unit per oil rig counted in the pass before.
            if (std::abs(v.money - lastMoney - lastRigs * 0.5) < 1e-9) ++incomes;
            else ++badChanges;
        }
        if (lastEnemies >= 0 && v.enemyUnitsLeft == lastEnemies + 1) ++reinforcements;
        lastMoney = v.money;
        lastRigs = v.oilRigCount;
        lastEnemies = v.enemyUnitsLeft;
        (void)k;
    });
    EXPECT_EQ(badChanges, 0);
    EXPECT_GT(incomes, 20);  // one pass in eleven, over 800 passes
    EXPECT_GE(reinforcements, 1);
}

TEST(GameRules, HelpShowsBelowTheMoneyWhileQIsHeld) {
    int without = 0, with = 0, hudText = 0;
    RunBattle(20, [&](int k, const GamePassView&) {
        if (k == 4) {
            without = CountColour(0, 270, 500, 110, 0xFFFFFF, 30);
            hudText = CountColour(0, 0, 500, 160, 0xFFFFFF, 30);
            Steer("0 keydown 16\n");
        }
        if (k == 10) with = CountColour(0, 270, 500, 110, 0xFFFFFF, 30);
    });
    EXPECT_GT(hudText, 500);
    EXPECT_LT(without, 20);
    EXPECT_GT(with, 500);
}

TEST(GameRules, MusicFollowsTheFightingAndTheEnd) {
    GameRun run;
    run.script = kPickTeam;
    std::vector<std::pair<int, int>> lost;  // (state acted on, track looped) per end-screen pass
    bool combatSeen = false;
    run.onPass = [&](const GamePassView& v) {
        if (v.screen == 1 && v.musicState == 1 && v.lastLoopedTrack == 9) combatSeen = true;
        if (v.screen == 1 && combatSeen) {
            for (int r = 100; r < 200; ++r) {
                if (ObjectExist(r) && v.rows[r][23] == 0) DeleteObject(r);
            }
        }
        if (v.screen == 2) {
            lost.emplace_back(v.musicState, v.lastLoopedTrack);
            if (lost.size() == 3) Steer("0 keydown 1\n");
        }
    };
    RunGame(run);
    EXPECT_TRUE(combatSeen);
    ASSERT_GE(lost.size(), 2u);
    // The death track starts in the end screen's first frame; the idle track joins it after.
    EXPECT_EQ(lost[0], std::make_pair(2, 6));
    EXPECT_EQ(lost[1], std::make_pair(0, 8));
}

}  // namespace
