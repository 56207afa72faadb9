// Closing the window on every screen ends the game; a purchase that makes no unit costs
// nothing; only units that were made are counted.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>

#include "engine/vantor.h"
#include "tests/game/game_run.h"

namespace {

using vantor::gametest::GameRun;
using vantor::gametest::RunGame;
using vantor::gametest::Steer;
using vantor::testing::GamePassView;

constexpr char kPickTeam[] = "100 move 100 100\n+50 buttondown left\n+40 buttonup left\n";

// A loop that misses the close would spin for ever: fail instead of hanging.
void FailAfter(const GamePassView& v, int limit) {
    if (v.pass > limit) {
        ADD_FAILURE() << "the game did not end after the window was closed";
        std::_Exit(1);
    }
}

TEST(GameWindowClose, OnTheTeamChoiceScreenEndsTheGame) {
    GameRun run;
    run.script = "100 close\n";
    int screen = -1;
    run.onPass = [&](const GamePassView& v) {
        screen = v.screen;
        FailAfter(v, 3000);
    };
    RunGame(run);
    EXPECT_EQ(screen, 0);
}

TEST(GameWindowClose, OnTheLostScreenEndsTheGame) {
    GameRun run;
    run.script = kPickTeam;
    int lostAt = -1, last = 0;
    run.onPass = [&](const GamePassView& v) {
        last = v.pass;
        if (v.screen == 1) {
            // The player's units are taken away: the lost screen follows.
            for (int r = 100; r < 200; ++r) {
                if (ObjectExist(r) && v.rows[r][23] == 0) DeleteObject(r);
            }
        }
        if (v.screen == 2 && lostAt < 0) {
            lostAt = v.pass;
            Steer("+30 close\n");
        }
        if (lostAt >= 0) FailAfter(v, lostAt + 2000);
    };
    RunGame(run);
    ASSERT_GE(lostAt, 0);
    EXPECT_LT(last, lostAt + 20);
}

TEST(GameStart, CountsOnlyTheUnitsItMade) {
    GameRun run;
    run.script = kPickTeam;
    int player = -1, enemy = -1, playerRows = 0, enemyRows = 0;
    run.onPass = [&](const GamePassView& v) {
        if (v.screen != 1 || player >= 0) return;
        player = v.playerUnitsLeft;
        enemy = v.enemyUnitsLeft;
        for (int r = 100; r < 200; ++r) {
            if (v.rows[r][1] <= 0) continue;
            ++(v.rows[r][23] == 0 ? playerRows : enemyRows);
        }
        Steer("0 close\n");
    };
    RunGame(run);
    // Nine starting units and the headquarters; twelve spheres and the town centre.
    EXPECT_EQ(player, 10);
    EXPECT_EQ(enemy, 13);
    EXPECT_EQ(player, playerRows);
    EXPECT_EQ(enemy, enemyRows);
}

TEST(GamePurchase, MakesNoChargeWhenNoRowIsFree) {
    GameRun run;
    run.script = kPickTeam;
    run.passLimit = 1500;
    int clickedAt = -1;
    double moneyLow = 1e9;
    int cooldownHigh = 0, units = 0;
    bool released = false;
    run.onPass = [&](const GamePassView& v) {
        if (v.screen != 1) return;
        // Nobody fights, so the count changes only by a unit made.
        for (int r = 100; r < 200; ++r) {
            if (ObjectExist(r) && v.rows[r][1] > 0 && v.rows[r][23] == 1) PositionObject(r, 3000, 0, 3000);
        }
        if (!released) {
            // The team-choice click is let go; the scripts that steer next replace its release.
            released = true;
            Steer("0 buttonup left\n");
            return;
        }
        if (clickedAt < 0) {
            // Every unit number taken.
            for (int r = 100; r < 200; ++r) {
                if (!ObjectExist(r)) MakeObjectCube(r, 1);
            }
            if (ObjectInScreen(1) != 1) return;
            const int ex = 620 - ObjectScreenX(1), ey = 530 - ObjectScreenY(1);
            auto step = [](int e) { return e == 0 ? 0 : (std::abs(e) < 8 ? (e > 0 ? 1 : -1) : e / 6); };
            if (SpriteCollision(100, 34) && std::abs(ex) < 20 && std::abs(ey) < 20) {
                clickedAt = v.pass;
                units = v.playerUnitsLeft;
                Steer("0 buttondown left\n+60 buttonup left\n");
            } else {
                Steer("0 moveby " + std::to_string(step(ex)) + " " + std::to_string(step(ey)) + "\n");
            }
            return;
        }
        moneyLow = std::min(moneyLow, v.money);
        cooldownHigh = std::max(cooldownHigh, v.purchaseCooldown);
        if (v.pass == clickedAt + 30) {
            EXPECT_EQ(v.playerUnitsLeft, units);
            Steer("0 close\n");
        }
    };
    RunGame(run);
    ASSERT_GE(clickedAt, 0);
    EXPECT_GE(moneyLow, 1000);
    EXPECT_EQ(cooldownHigh, 0);
}

}  // namespace
