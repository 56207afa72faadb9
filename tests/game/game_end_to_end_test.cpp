// The game end to end on the real engine, headless on the manual clock: the input comes from
// scripts (the pointer is warped to the cursor object every pass, so they steer with moveby),
// and frames are probed by their pixels.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "engine/vantor.h"
#include "tests/game/game_run.h"

namespace {

using vantor::gametest::CountColour;
using vantor::gametest::GameRun;
using vantor::gametest::RunGame;
using vantor::gametest::Steer;
using vantor::testing::GamePassView;

constexpr int kTeam = 23, kHealth = 1, kSelected = 22, kOrder = 29, kTarget = 14, kType = 35, kFirer = 24;
const uint32_t kCamoPressedColour = vantor::gametest::PictureColour("NEW Camo Tank Pressed Button PNG.png");
const uint32_t kGroundColour = vantor::gametest::PictureColour("ground.jpg");
const uint32_t kPanelColour = vantor::gametest::PictureColour("gui.png");
constexpr char kPickTeam[] = "100 move 100 100\n+50 buttondown left\n+40 buttonup left\n";

std::string MoveBy(int dx, int dy) { return "0 moveby " + std::to_string(dx) + " " + std::to_string(dy) + "\n"; }

// A script loaded in a pass hook plays in the next frame, so the game sees it one pass later:
// steer again only once the last move has been seen.
int steerReady = 0;

// The mouse moves the cursor object one world unit a count: x with x, z against y.
void SteerCursorToWorld(int pass, float x, float z) {
    if (pass < steerReady) return;
    // Small steps, so the cursor object stays on screen while the camera follows it.
    const int dx = std::clamp(int(std::lround(x - ObjectPositionX(1))), -10, 10);
    const int dy = std::clamp(int(std::lround(ObjectPositionZ(1) - z)), -10, 10);
    if (dx || dy) {
        Steer(MoveBy(dx, dy));
        steerReady = pass + 2;
    }
}

// Pixels to world units, roughly, at the game's camera height.
bool SteerCursorToScreen(int x, int y) {
    const int ex = x - ObjectScreenX(1), ey = y - ObjectScreenY(1);
    if (std::abs(ex) <= 3 && std::abs(ey) <= 3) return true;
    auto step = [](int e) { return e == 0 ? 0 : (std::abs(e) < 8 ? (e > 0 ? 1 : -1) : e / 6); };
    Steer(MoveBy(step(ex), step(ey)));
    return false;
}

// The camera looking at (x, z) from the game's height.
void FrameCamera(float x, float z) { PositionCurrentCamera(x, 100, z - 50); }

void Click() { Steer("0 buttondown left\n+20 buttonup left\n"); }

// The living computer sphere nearest to a row, or 0.
int NearestSphere(const GamePassView& v, int from) {
    float best = 1e9f;
    int nearest = 0;
    for (int r = 100; r < 200; ++r) {
        if (!ObjectExist(r) || v.rows[r][kTeam] != 1 || v.rows[r][kType] != 50 || v.rows[r][kHealth] <= 0) continue;
        const float dx = ObjectPositionX(r) - ObjectPositionX(from);
        const float dz = ObjectPositionZ(r) - ObjectPositionZ(from);
        if (dx * dx + dz * dz < best) {
            best = dx * dx + dz * dz;
            nearest = r;
        }
    }
    return nearest;
}

// Everything one run of the battle saw.
struct Seen {
    int firstBattlePass = -1;
    bool hoverShown = false;
    int purchasePass = -1;
    std::vector<int> cooldowns;
    double moneyAfter = 0;
    int boughtRow = 0;
    int pressedPixels = 0;
    int redTextPixels = 0;
    int circlePixels = 0;
    int selectedPass = -1;
    int movePass = -1;
    float moveStartX = 0, moveStartZ = 0, moveEndX = 0, moveEndZ = 0;
    int target = 0;
    int attackOrder = -1;
    std::map<int, std::vector<int>> shots;
    std::vector<double> targetHealth;
    int deathPass = -1;
    int enemiesBefore = 0, enemiesAfter = 0;
    bool deathSound = false;
    int reusedBy = 0, madeAfterKill = 0, notLowest = 0;
    bool computerRemoved = false;
    std::vector<std::pair<int, int>> wonMusic;  // (state acted on, track looped) per won-screen pass
    int groundPixels = 0, panelPixels = 0, spherePixels = 0;
    uint32_t underTank = 0;
    int screen = 0;
    int lastPass = 0;
    int endTextPixels = 0;
};

enum class Stage { Splash, ToButton, Pressing, Bought, ToUnit, Selecting, ToGround, Moving, ToEnemy, Attacking, Done };

TEST(GameEndToEnd, PickBuySelectMoveAttackKillWinAndLeaveOnEscape) {
    Seen seen;
    Stage stage = Stage::Splash;
    std::set<int> rowsBefore;
    int waitUntil = 0;
    float groundX = 0, groundZ = 0;
    double moneyBefore = 0;
    GameRun run;
    run.script = kPickTeam;
    run.passLimit = std::getenv("PASSES") ? std::atoi(std::getenv("PASSES")) : 6000;
    run.onPass = [&](const GamePassView& v) {
        seen.lastPass = v.pass;
        seen.screen = v.screen;
        if (v.screen == 0) {
            const std::string hover = "splash/korrod_hover.png";
            if (vantor::gametest::FramePixel(vantor::gametest::ProbeX(hover), vantor::gametest::ProbeY(hover)) ==
                vantor::gametest::PictureColour(hover))
                seen.hoverShown = true;
            return;
        }
        if (seen.firstBattlePass < 0) {
            seen.firstBattlePass = v.pass;
            // The team-choice click is let go; the scripts that steer next replace its release.
            Steer("0 buttonup left\n");
            FrameCamera(0, 60);
            stage = Stage::ToButton;
            return;
        }
        if (v.screen == 3) {
            seen.wonMusic.emplace_back(v.musicState, v.lastLoopedTrack);
            seen.endTextPixels = std::max(seen.endTextPixels, CountColour(0, 240, 800, 30, 0xFFFFFF, 40));
            if (v.pass == waitUntil + 3) Steer("0 keydown 1\n+30 keyup 1\n");
            return;
        }
        if (seen.purchasePass >= 0 && int(seen.cooldowns.size()) < 75) seen.cooldowns.push_back(v.purchaseCooldown);
        // Every shot of every unit: a shell one pass after it was fired.
        for (int s = 50; s <= 98; ++s) {
            if (v.rows[s][kHealth] == 48) seen.shots[int(v.rows[s][kFirer])].push_back(v.pass - 1);
        }
        switch (stage) {
            case Stage::ToButton:
                if (ObjectInScreen(1) == 1 && SteerCursorToScreen(620, 530) && SpriteCollision(100, 34)) {
                    for (int r = 100; r < 200; ++r) {
                        if (ObjectExist(r)) rowsBefore.insert(r);
                    }
                    waitUntil = v.pass + 2;
                    stage = Stage::Pressing;
                }
                break;
            case Stage::Pressing:
                if (seen.purchasePass < 0 && v.lastCost == 0) moneyBefore = v.money;
                if (v.pass == waitUntil) {
                    seen.pressedPixels = CountColour(580, 490, 90, 90, kCamoPressedColour);
                    Click();
                }
                if (v.lastCost == -50 && seen.purchasePass < 0) {
                    seen.purchasePass = v.pass;
                    seen.moneyAfter = v.money - moneyBefore;
                    seen.cooldowns.push_back(v.purchaseCooldown);
                    for (int r = 100; r < 200; ++r) {
                        if (ObjectExist(r) && !rowsBefore.count(r) && v.rows[r][kTeam] == 0 && v.rows[r][kType] == 34)
                            seen.boughtRow = r;
                    }
                    stage = Stage::Bought;
                    waitUntil = v.pass + 3;
                }
                break;
            case Stage::Bought:
                if (v.pass == waitUntil) {
                    seen.redTextPixels = CountColour(255, 255, 260, 45, 0xFF0000, 40);
                    // The lit ground, the panel between the text and the buttons, the computer's
                    // red spheres, and the bought tank where it stands on screen.
                    seen.groundPixels = CountColour(0, 220, 800, 160, kGroundColour, 40);
                    seen.panelPixels = CountColour(230, 430, 560, 55, kPanelColour, 4);
                    seen.spherePixels = CountColour(0, 0, 800, 389, 0xE02020, 60);
                    seen.underTank = vantor::gametest::FramePixel(ObjectScreenX(seen.boughtRow),
                                                                  ObjectScreenY(seen.boughtRow));
                    stage = Stage::ToUnit;
                }
                break;
            case Stage::ToUnit: {
                const int r = seen.boughtRow;
                if (!r) break;
                FrameCamera(ObjectPositionX(r), ObjectPositionZ(r));
                SteerCursorToWorld(v.pass, ObjectPositionX(r), ObjectPositionZ(r));
                if (std::hypot(ObjectPositionX(1) - ObjectPositionX(r), ObjectPositionZ(1) - ObjectPositionZ(r)) <
                        1.5f &&
                    ObjectCollision(1, r) == 1) {
                    Click();
                    stage = Stage::Selecting;
                }
                break;
            }
            case Stage::Selecting: {
                const int r = seen.boughtRow;
                if (v.rows[r][kSelected] == 1) {
                    if (seen.selectedPass < 0) {
                        seen.selectedPass = v.pass;
                        waitUntil = v.pass + 2;
                    } else if (v.pass == waitUntil) {
                        const int sx = ObjectScreenX(r), sy = ObjectScreenY(r);
                        seen.circlePixels = CountColour(sx - 30, sy - 30, 60, 60, 0x00FF00, 10);
                        groundX = ObjectPositionX(r) - 25;
                        groundZ = ObjectPositionZ(r) + 20;
                        stage = Stage::ToGround;
                    }
                }
                break;
            }
            case Stage::ToGround:
                SteerCursorToWorld(v.pass, groundX, groundZ);
                if (std::abs(ObjectPositionX(1) - groundX) < 1 && std::abs(ObjectPositionZ(1) - groundZ) < 1 &&
                    ObjectCollision(1, 0) == 0) {
                    Click();
                    stage = Stage::Moving;
                    seen.moveStartX = ObjectPositionX(seen.boughtRow);
                    seen.moveStartZ = ObjectPositionZ(seen.boughtRow);
                }
                break;
            case Stage::Moving:
                if (v.rows[seen.boughtRow][kOrder] == 8 && seen.movePass < 0) {
                    seen.movePass = v.pass;
                    waitUntil = v.pass + 20;
                }
                if (seen.movePass >= 0 && v.pass == waitUntil) {
                    seen.moveEndX = ObjectPositionX(seen.boughtRow);
                    seen.moveEndZ = ObjectPositionZ(seen.boughtRow);
                    seen.target = NearestSphere(v, seen.boughtRow);
                    stage = Stage::ToEnemy;
                }
                break;
            case Stage::ToEnemy: {
                // A target that died meanwhile (the computer's units fight too) gives way to the next.
                if (!ObjectExist(seen.target) || v.rows[seen.target][kHealth] <= 0)
                    seen.target = NearestSphere(v, seen.boughtRow);
                const int t = seen.target;
                if (!t) break;
                FrameCamera(ObjectPositionX(1), ObjectPositionZ(1));
                SteerCursorToWorld(v.pass, ObjectPositionX(t), ObjectPositionZ(t));
                if (std::hypot(ObjectPositionX(1) - ObjectPositionX(t), ObjectPositionZ(1) - ObjectPositionZ(t)) <
                        1.5f &&
                    ObjectCollision(1, t) == 1) {
                    Click();
                    stage = Stage::Attacking;
                    seen.enemiesBefore = v.enemyUnitsLeft;
                }
                break;
            }
            case Stage::Attacking: {
                const int u = seen.boughtRow, t = seen.target;
                if (v.rows[u][kTarget] == t && seen.attackOrder < 0) seen.attackOrder = int(v.rows[u][kOrder]);
                for (int s = 50; s <= 98; ++s) {
                    // Hastens the kill: the target is put onto the unit's live shell, which then hits it
                    // in every pass it overlaps.
                    if (v.rows[s][kFirer] == u && v.rows[s][kHealth] >= 0 && v.rows[s][kHealth] < 50 &&
                        seen.attackOrder >= 0 && ObjectExist(t))
                        PositionObject(t, ObjectPositionX(s) + 3 * std::sin(ObjectAngleY(s) * 0.0174533f), 0,
                                       ObjectPositionZ(s) + 3 * std::cos(ObjectAngleY(s) * 0.0174533f));
                }
                if (ObjectExist(t)) {
                    seen.enemiesBefore = v.enemyUnitsLeft;
                    if (seen.targetHealth.empty() || seen.targetHealth.back() != v.rows[t][kHealth])
                        seen.targetHealth.push_back(v.rows[t][kHealth]);
                } else if (seen.deathPass < 0) {
                    seen.deathPass = v.pass;
                    rowsBefore.clear();
                    for (int r = 100; r < 200; ++r) {
                        if (ObjectExist(r)) rowsBefore.insert(r);
                    }
                    seen.enemiesAfter = v.enemyUnitsLeft;
                    for (int sound : *v.soundsThisPass) seen.deathSound |= sound == 9;
                    // The computer's other units are taken away; the won screen follows.
                    stage = Stage::Done;
                }
                break;
            }
            case Stage::Done: {
                // Every unit made after the kill takes the lowest free row, and in time one takes
                // the dead unit's.
                std::set<int> existing;
                for (int r = 100; r < 200; ++r) {
                    if (ObjectExist(r)) existing.insert(r);
                }
                int lowestFree = 0;
                for (int free = 100; free < 200 && !lowestFree; ++free) {
                    if (!rowsBefore.count(free)) lowestFree = free;
                }
                for (int r : existing) {
                    if (rowsBefore.count(r)) continue;
                    ++seen.madeAfterKill;
                    if (r != lowestFree) ++seen.notLowest;
                    if (r == seen.target) seen.reusedBy = r;
                }
                rowsBefore = existing;
                // Long enough for units to fire more than once.
                if (seen.cooldowns.size() < 75 || v.pass < seen.deathPass + 600) break;
                if (!seen.reusedBy && v.pass < seen.deathPass + 3000) break;
                if (!seen.computerRemoved) {
                    for (int r = 100; r < 200; ++r) {
                        if (ObjectExist(r) && v.rows[r][kTeam] == 1) DeleteObject(r);
                    }
                    seen.computerRemoved = true;
                }
                waitUntil = v.pass + 1;
                break;
            }
            default: break;
        }
    };
    RunGame(run);
    std::printf("stage %d; ", int(stage));
    std::printf("battle from %d, bought %d at %d, selected %d, moved %d, target %d, died %d, health",
                seen.firstBattlePass, seen.boughtRow, seen.purchasePass, seen.selectedPass, seen.movePass, seen.target,
                seen.deathPass);
    for (double h : seen.targetHealth) std::printf(" %g", h);
    std::printf(", row %d reused; pixels: ground %d, panel %d, spheres %d, under the tank %06X\n", seen.reusedBy,
                seen.groundPixels, seen.panelPixels, seen.spherePixels, seen.underTank);
    EXPECT_TRUE(seen.hoverShown);
    ASSERT_GT(seen.firstBattlePass, 0);
    ASSERT_GE(seen.purchasePass, 0) << "no purchase";
    EXPECT_GT(seen.pressedPixels, 5000);
    EXPECT_GE(seen.moneyAfter, -50);  // income may come in the same pass
    EXPECT_LT(seen.moneyAfter, -45);
    ASSERT_GE(seen.cooldowns.size(), 71u);
    for (int i = 0; i <= 69; ++i) EXPECT_EQ(seen.cooldowns[i], 69 - i) << i;
    EXPECT_GT(seen.redTextPixels, 40);
    EXPECT_GT(seen.groundPixels, 40000);
    EXPECT_EQ(seen.panelPixels, 560 * 55);
    EXPECT_GT(seen.spherePixels, 200);
    EXPECT_GT(std::abs(int(seen.underTank >> 8 & 0xFF) - int(kGroundColour >> 8 & 0xFF)), 40)
        << "no tank drawn where the bought one stands";
    ASSERT_NE(seen.boughtRow, 0);
    ASSERT_GE(seen.selectedPass, 0) << "not selected";
    EXPECT_GT(seen.circlePixels, 40);
    ASSERT_GE(seen.movePass, 0) << "no move order";
    EXPECT_GT(std::hypot(seen.moveEndX - seen.moveStartX, seen.moveEndZ - seen.moveStartZ), 5);
    ASSERT_NE(seen.target, 0);
    EXPECT_EQ(seen.attackOrder, 1);
    // No unit fires again within 250 passes, and one firing steadily does so at the 250th.
    int shortest = 1 << 30;
    for (const auto& [firer, passes] : seen.shots) {
        for (size_t i = 1; i < passes.size(); ++i) shortest = std::min(shortest, passes[i] - passes[i - 1]);
    }
    EXPECT_EQ(shortest, 250);
    // A shell takes 2, a melee blow 0.4; several may land in one pass.
    ASSERT_GE(seen.targetHealth.size(), 2u);
    int hits = 0;
    for (size_t i = 1; i < seen.targetHealth.size(); ++i) {
        const double drop = seen.targetHealth[i - 1] - seen.targetHealth[i];
        bool sum = false;
        for (int shells = 0; shells <= 5 && !sum; ++shells)
            for (int blows = 0; blows <= 5 && !sum; ++blows)
                sum = (shells || blows) && std::abs(drop - 2 * shells - 0.4 * blows) < 1e-9;
        hits += std::abs(drop - 2) < 1e-9;
        EXPECT_TRUE(sum) << drop;
    }
    EXPECT_GE(hits, 1);
    ASSERT_GE(seen.deathPass, 0) << "no kill";
    EXPECT_TRUE(seen.deathSound);
    EXPECT_EQ(seen.enemiesAfter, seen.enemiesBefore - 1);
    EXPECT_GE(seen.madeAfterKill, 1);
    EXPECT_EQ(seen.notLowest, 0) << "a unit was made in a row above a free one";
    EXPECT_EQ(seen.reusedBy, seen.target) << "the dead unit's row was not taken again";
    EXPECT_EQ(seen.screen, 3);
    // The title track starts in the won screen's first frame; the idle track joins it after.
    ASSERT_GE(seen.wonMusic.size(), 2u);
    EXPECT_EQ(seen.wonMusic[0], std::make_pair(3, 7));
    EXPECT_EQ(seen.wonMusic[1], std::make_pair(0, 8));
    EXPECT_GT(seen.endTextPixels, 100);
    EXPECT_LT(seen.lastPass, 6000) << "Escape did not end the game";
}

}  // namespace
