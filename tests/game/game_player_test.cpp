// The game as a player meets it, driven by input scripts: pointer travel on the team-choice
// screen, a cursor behind the camera, a reused unit row, clicks on the build panel, the
// pointer over the panel's buttons and the voice lines.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>

#include "engine/vantor.h"
#include "game/src/game_parts.h"
#include "runtime/core/errors.h"
#include "tests/game/game_run.h"

namespace {

using vantor::gametest::CountColour;
using vantor::gametest::GameRun;
using vantor::gametest::RunGame;
using vantor::gametest::Steer;
using vantor::testing::GamePassView;

constexpr int kHealth = 1, kDestinationX = 12, kDestinationZ = 13, kSelected = 22, kTeam = 23, kOrder = 29;
constexpr char kPickTeam[] = "100 move 100 100\n+50 buttondown left\n+40 buttonup left\n";

bool Living(const GamePassView& v, int row) { return ObjectExist(row) == 1 && v.rows[row][kHealth] > 0; }

// The first living unit of the player that is a model (a tank), or 0.
int PlayerTank(const GamePassView& v) {
    for (int r = 100; r < 200; ++r) {
        if (Living(v, r) && v.rows[r][kTeam] == 0 && v.rows[r][35] == 34) return r;
    }
    return 0;
}

// Once the click that picked the team (first battlefield pass `first`) has been let go, puts
// the player's tank in the middle of the view, well above the panel, and clicks it: its row, or 0
// while there is none to click yet.
int ClickPlayerTank(const GamePassView& v, int first) {
    if (v.pass < first + 10) return 0;
    const int row = PlayerTank(v);
    if (!row) return 0;
    PositionCurrentCamera(ObjectPositionX(row), 100, ObjectPositionZ(row) - 100);
    PositionObject(1, ObjectPositionX(row), 0, ObjectPositionZ(row));
    Steer("0 buttondown left\n+20 buttonup left\n");
    return row;
}

// Walks the pointer (warped to the cursor object every pass) onto a screen point by small
// relative moves; true once it is there.
bool SteerCursorToScreen(int x, int y) {
    const int ex = x - ObjectScreenX(1), ey = y - ObjectScreenY(1);
    if (std::abs(ex) <= 3 && std::abs(ey) <= 3) return true;
    auto step = [](int e) { return e == 0 ? 0 : (std::abs(e) < 8 ? (e > 0 ? 1 : -1) : e / 6); };
    Steer("0 moveby " + std::to_string(step(ex)) + " " + std::to_string(step(ey)) + "\n");
    return false;
}

// The camera stays over the terrain (3000 square from -500) and the cursor object in view.
void ExpectOnTheField(const char* when) {
    SCOPED_TRACE(when);
    EXPECT_GT(CameraPositionZ(0), -500);
    EXPECT_LT(CameraPositionZ(0), 2500);
    EXPECT_GT(CameraPositionX(0), -500);
    EXPECT_LT(CameraPositionX(0), 2500);
    EXPECT_EQ(ObjectInScreen(1), 1);
}

// Moving the pointer far down on the team-choice screen (past the lower picture) is not
// carried into the battlefield: the camera stays on the terrain.
TEST(GamePointer, TravelOnTheTeamChoiceScreenStaysThere) {
    GameRun run;
    run.script = "100 move 100 100\n+20 moveby 0 200\n+20 moveby 300 250\n+50 buttondown left\n+40 buttonup left\n";
    int first = -1;
    float cameraZ = 0;
    run.onPass = [&](const GamePassView& v) {
        if (v.screen != 1) return;
        if (first < 0) {
            first = v.pass;
            cameraZ = CameraPositionZ(0);
        }
        if (v.pass == first + 300) {
            ExpectOnTheField("300 passes into the battle");
            EXPECT_NEAR(CameraPositionZ(0), cameraZ, 60);
            Steer("0 close\n");
        }
    };
    RunGame(run);
    EXPECT_GE(first, 0);
}

// A cursor thrown behind the camera by one large move walks back into view, the camera
// following it, and both stay on the field.
TEST(GamePointer, ACursorBehindTheCameraComesBack) {
    GameRun run;
    run.script = kPickTeam;
    int first = -1;
    bool wasBehind = false;
    run.onPass = [&](const GamePassView& v) {
        if (v.screen != 1) return;
        if (first < 0) first = v.pass;
        if (v.pass == first + 5) Steer("0 moveby 0 900\n");
        const float depth = (ObjectPositionX(1) - CameraPositionX(0)) * GetCameraLookX(0) +
                            (ObjectPositionY(1) - CameraPositionY(0)) * GetCameraLookY(0) +
                            (ObjectPositionZ(1) - CameraPositionZ(0)) * GetCameraLookZ(0);
        if (depth < 0) wasBehind = true;
        if (v.pass == first + 400) {
            ExpectOnTheField("400 passes after the move");
            Steer("0 close\n");
        }
    };
    RunGame(run);
    EXPECT_TRUE(wasBehind);
}

// A selected player's tank dies and a computer unit takes its row: the new unit is neither
// selected nor under the dead unit's order, so the player's clicks do not move it.
TEST(GameUnitRow, TakenByTheComputerStartsUnselected) {
    GameRun run;
    run.script = kPickTeam;
    run.passLimit = 6000;
    int first = -1, row = 0, selectedAt = -1, reusedAt = -1;
    bool ordered = false;
    double selected = -1, order = -1;
    run.onPass = [&](const GamePassView& v) {
        if (v.screen != 1) return;
        if (first < 0) first = v.pass;
        if (row == 0) {
            row = ClickPlayerTank(v, first);
            return;
        }
        if (selectedAt < 0) {
            if (v.rows[row][kSelected] != 1) return;
            selectedAt = v.pass;
            // A click on open ground orders it to move.
            PositionObject(1, ObjectPositionX(row) + 40, 0, ObjectPositionZ(row) + 40);
            Steer("0 buttondown left\n+20 buttonup left\n");
            return;
        }
        if (!ordered) {
            if (v.rows[row][kOrder] != 8) return;
            ordered = true;
            // Then it is taken away, as a death would.
            DeleteObject(row);
            return;
        }
        if (reusedAt < 0 && ObjectExist(row) == 1 && v.rows[row][kTeam] == 1) {
            reusedAt = v.pass;
            selected = v.rows[row][kSelected];
            order = v.rows[row][kOrder];
            PositionObject(1, ObjectPositionX(row) + 40, 0, ObjectPositionZ(row) + 40);
            Steer("0 buttondown left\n+20 buttonup left\n");
        }
        if (reusedAt >= 0 && v.pass == reusedAt + 10) {
            EXPECT_NE(v.rows[row][kOrder], 8) << "the computer's unit took the player's move order";
            Steer("0 close\n");
        }
    };
    RunGame(run);
    ASSERT_TRUE(ordered);
    ASSERT_GE(reusedAt, 0) << "no computer unit took the row";
    EXPECT_EQ(selected, 0);
    EXPECT_EQ(order, 0);
}

// The build panel and the pointer: a click on a button buys and orders nobody to the ground
// under the panel; the pointer is drawn over the button.
TEST(GamePanel, AClickOnAButtonIsThePanelsOnly) {
    GameRun run;
    run.script = kPickTeam;
    int first = -1, row = 0, clickedAt = -1;
    double destinationX = 0, destinationZ = 0;
    bool selected = false;
    int pointerPixels = -1, bought = 0;
    double moneyBefore = 0;
    run.onPass = [&](const GamePassView& v) {
        if (v.screen != 1) return;
        if (first < 0) first = v.pass;
        // Nobody fights, so the tank's destination moves only by an order.
        for (int r = 100; r < 200; ++r) {
            if (Living(v, r) && v.rows[r][kTeam] == 1) PositionObject(r, 3000, 0, 3000);
        }
        if (row == 0) {
            row = ClickPlayerTank(v, first);
            return;
        }
        if (!selected) {
            if (v.rows[row][kSelected] != 1) return;
            selected = true;
            PositionCurrentCamera(0, 100, -50);
            PositionObject(1, 0, 0, 0);
            return;
        }
        if (clickedAt < 0) {
            if (ObjectInScreen(1) != 1 || !SteerCursorToScreen(620, 530) || !SpriteCollision(100, 34)) return;
            // The pointer's own colour where the pointer stands, above the button.
            const int px = GetSpriteX(100) + vantor::gametest::ProbeX("pointer_sprite.png");
            const int py = GetSpriteY(100) + vantor::gametest::ProbeY("pointer_sprite.png");
            pointerPixels = CountColour(px - 1, py - 1, 3, 3, vantor::gametest::PictureColour("pointer_sprite.png"));
            clickedAt = v.pass;
            moneyBefore = v.money;
            destinationX = v.rows[row][kDestinationX];
            destinationZ = v.rows[row][kDestinationZ];
            Steer("0 buttondown left\n+20 buttonup left\n");
            return;
        }
        if (v.money < moneyBefore) bought = 1;
        if (v.pass == clickedAt + 20) {
            EXPECT_NE(v.rows[row][kOrder], 8);
            EXPECT_EQ(v.rows[row][kDestinationX], destinationX);
            EXPECT_EQ(v.rows[row][kDestinationZ], destinationZ);
            Steer("0 close\n");
        }
    };
    RunGame(run);
    ASSERT_GE(clickedAt, 0);
    EXPECT_EQ(bought, 1);
    EXPECT_EQ(pointerPixels, 9) << "the pointer is hidden under the button";
}

// The set-up loads every voice line it asks for: no take is asked for that has no file (on a
// started sound device, where a failed load stores its error).
TEST(GameVoices, EveryLineAskedForIsThere) {
    setenv("VANTOR_AUDIO", "device", 1);
    GameRun run;
    run.script = kPickTeam;
    int error = -1, loaded = 0;
    run.onPass = [&](const GamePassView& v) {
        if (v.screen != 1 || error >= 0) return;
        for (int sound = 10; sound <= 51; ++sound) DeleteSound(sound);
        *vantor::core::RuntimeErrorWordAddress() = 0;
        vantor::game::LoadVoiceLines();
        error = *vantor::core::RuntimeErrorWordAddress();
        for (int sound = 10; sound <= 51; ++sound) loaded += SoundExists(sound);
        Steer("0 close\n");
    };
    RunGame(run);
    EXPECT_EQ(error, 0);
    EXPECT_EQ(loaded, 36);  // three takes of each of the twelve voice events
}

}  // namespace
