// The rules of a pass, watched over tables of passes: the H key, zoom limits, edge scroll,
// Ctrl force fire, income and reinforcements, the heads-up text and help, and the music states.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "engine/vantor.h"
#include "runtime/core/library_slots.h"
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

// Every string the print commands hand the text library, with where it stands.
struct DrawnText {
    int x, y;
    std::string text;
};
std::vector<DrawnText> drawnTexts;
void (*drawText)(int, int, char*) = nullptr;
void RecordText(int x, int y, char* text) {
    drawnTexts.push_back({x, y, text});
    drawText(x, y, text);
}
void RecordPrintedText() {
    auto& slot = vantor::core::Slots().text.drawTextAt;
    if (slot == RecordText) return;
    drawText = slot;
    slot = RecordText;
}

std::string Number(double value) {
    char text[64];
    std::snprintf(text, sizeof text, "%g", double(float(value)));
    return text;
}

std::vector<std::string> HeadsUpLines(const GamePassView& v, bool help) {
    std::vector<std::string> lines = {
        "Stormbridge",
        "Objective: attack all enemy units North East of your view.",
        "-------------Your team: Korrod Warriors------------",
        "Korrod Warriors Left: ",
        Number(v.playerUnitsLeft),
        "",
        "Sylvane Warriors Left: ",
        Number(v.enemyUnitsLeft),
        "",
        "Press [q] for help and [Esc] to exit.",
        "Don't switch windows, there is a bug. Use alt-tab to switch back here.",
        "Press [h] if screen or mouse gets stuck.",
        "Money: -------",
        Number(v.money),
    };
    if (!help) return lines;
    const std::vector<std::string> more = {
        "",
        "",
        "",
        "",
        "",
        "Keys",
        "Left click to select multiple units",
        "Right click to clear selection",
        "Press [x] to stop whatever unit is doing",
        "Press [s] + click on enemy to shoot machine gun in close range",
        "Press [d] + click on enemy to shoot from position",
        "Press [f] + click on enemy to fire from far/long range",
        "Press [r] to to retreat to orgin",
        "Press [Ctrl] to have all units force fire",
        "",
        "Press [z] + left or right mouse button to zoom",
        "Press [h] to return to origin (also to fix camera's bad behavior)",
        "Objectives: search and destroy all enemy units",
        "(Hint: enemy is in top right corner)",
    };
    lines.insert(lines.end(), more.begin(), more.end());
    return lines;
}

// The heads-up text, line by line: each string at the left edge of its own line, one line
// height below the one before, and the frame white in that line exactly when it holds text
// (above the panel).
TEST(GameRules, HeadsUpTextAndHelpStandLineByLine) {
    struct Seen {
        std::vector<DrawnText> texts;
        std::vector<std::string> expected;
        std::vector<int> whitePerLine;
    };
    std::map<int, Seen> seen;  // by pass
    constexpr int kWithout = 4, kWith = 10;
    RunBattle(14, [&](int k, const GamePassView& v) {
        if (k == 0) {
            RecordPrintedText();
            // The camera looks far beyond the ground: only the text is white.
            PositionCurrentCamera(20000, 100, 20000);
        }
        if (k == kWithout) Steer("0 keydown 16\n");
        if (k == kWithout || k == kWith) {
            Seen& s = seen[k];
            s.texts = drawnTexts;
            s.expected = HeadsUpLines(v, k == kWith);
            const int lineHeight = s.texts.size() > 1 ? s.texts[1].y - s.texts[0].y : 0;
            for (size_t i = 0; i < s.expected.size() && lineHeight > 0; ++i)
                s.whitePerLine.push_back(CountColour(0, int(i) * lineHeight, 800, lineHeight, 0xFFFFFF, 30));
        }
        drawnTexts.clear();
    });
    for (const int k : {kWithout, kWith}) {
        const Seen& s = seen[k];
        ASSERT_EQ(s.texts.size(), s.expected.size()) << "pass " << k;
        const int lineHeight = s.texts[1].y - s.texts[0].y;
        EXPECT_GT(lineHeight, 8);
        for (size_t i = 0; i < s.expected.size(); ++i) {
            EXPECT_EQ(s.texts[i].text, s.expected[i]) << "pass " << k << " line " << i;
            EXPECT_EQ(s.texts[i].x, 0) << "pass " << k << " line " << i;
            EXPECT_EQ(s.texts[i].y, int(i) * lineHeight) << "pass " << k << " line " << i;
            // The panel, with its own white label, covers the lines below 389.
            if ((int(i) + 1) * lineHeight > 389) continue;
            if (s.expected[i].empty()) EXPECT_LT(s.whitePerLine[i], 10) << "pass " << k << " line " << i;
            else EXPECT_GT(s.whitePerLine[i], 10 * int(s.expected[i].size() / 4)) << "pass " << k << " line " << i;
        }
    }
}

// Every pass seeds the generator with the timer and then draws, in this order, the income
// draw (1 in 10 earns) and the reinforcement draw (50 in 100 brings a computer camo tank, whose
// place is drawn next, z before x). Between one pass's hook and the next pass's seed nothing
// moves the clock, so the hook can make the same draws and say what the next pass must do.
struct NextPass {
    bool earns = false, reinforced = false;
    int row = 0, x = 0, z = 0;
};

NextPass PredictNextPass() {
    NextPass next;
    const DWORD seed = GetTimer();
    SeedRandom(int(seed));
    next.earns = RandomInteger(10) == 1;
    next.reinforced = RandomInteger(100) == 50;
    next.z = RandomInteger(250) + 50;
    next.x = RandomInteger(250) + 50;
    for (int r = 100; r < 200 && !next.row; ++r) {
        if (ObjectExist(r) == 0) next.row = r;
    }
    return next;
}

TEST(GameRules, IncomeAndReinforcementsComeInThePassesTheirDrawsName) {
    struct Arrival {
        int pass, row, type, team, x, z;
        double health;
    };
    std::vector<Arrival> expected, seen;
    int incomes = 0, wrongMoney = 0, enemyCountSteps = 0;
    std::set<int> rowsBefore;
    NextPass next;
    double money = 0, rigs = 0;
    int enemies = 0;
    RunBattle(400, [&](int k, const GamePassView& v) {
        if (k > 0) {
            // What this pass did against what the last hook said it would.
            const double earned = next.earns ? rigs * 0.5 : 0;
            if (std::abs(v.money - money - earned) > 1e-9) ++wrongMoney;
            incomes += next.earns && rigs > 0;
            if (next.reinforced) {
                const double* row = v.rows[next.row];
                expected.push_back({k, next.row, 34, 1, next.x, next.z, 10});
                if (ObjectExist(next.row)) {
                    seen.push_back(
                        {k, next.row, int(row[35]), int(row[23]), int(row[2]), int(row[3]), std::max(row[1], row[33])});
                }
            }
            for (int r = 100; r < 200; ++r) {
                if (ObjectExist(r) && !rowsBefore.count(r) && !(next.reinforced && r == next.row))
                    ADD_FAILURE() << "row " << r << " arrived in pass " << k << " unforeseen";
            }
            enemyCountSteps += v.enemyUnitsLeft > enemies;
            if (v.enemyUnitsLeft > enemies + (next.reinforced ? 1 : 0))
                ADD_FAILURE() << "the computer gained more than the reinforcement in pass " << k;
        }
        rowsBefore.clear();
        for (int r = 100; r < 200; ++r) {
            if (ObjectExist(r)) rowsBefore.insert(r);
        }
        money = v.money;
        rigs = v.oilRigCount;
        enemies = v.enemyUnitsLeft;
        next = PredictNextPass();
    });
    EXPECT_EQ(wrongMoney, 0);
    EXPECT_GT(incomes, 20);  // one pass in ten, over 400 passes
    ASSERT_GE(expected.size(), 3u) << "too few reinforcements to tell a timeline";
    ASSERT_EQ(seen.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(seen[i].pass, expected[i].pass);
        EXPECT_EQ(seen[i].row, expected[i].row) << "pass " << expected[i].pass;
        EXPECT_EQ(seen[i].type, 34) << "pass " << expected[i].pass;
        EXPECT_EQ(seen[i].team, 1) << "pass " << expected[i].pass;
        EXPECT_EQ(seen[i].x, expected[i].x) << "pass " << expected[i].pass;
        EXPECT_EQ(seen[i].z, expected[i].z) << "pass " << expected[i].pass;
        EXPECT_EQ(seen[i].health, 10) << "pass " << expected[i].pass;
    }
    EXPECT_EQ(enemyCountSteps, int(expected.size()));
}

// Shots of the player's units: a shell whose state is 49 at the end of a pass left in it.
void AddPlayerShots(const GamePassView& v, int k, std::map<int, std::vector<int>>& shots) {
    for (int s = 50; s <= 98; ++s) {
        const int firer = int(v.rows[s][24]);
        if (v.rows[s][1] == 49 && firer >= 100 && v.rows[firer][23] == 0) shots[firer].push_back(k);
    }
}

TEST(GameRules, CtrlMakesEveryStandingPlayerUnitFireAtItsReload) {
    // The computer's units are put far away after the first pass, so no unit of the player's has
    // a target within firing reach and only Ctrl can make it fire.
    std::map<int, std::vector<int>> shots;
    std::set<int> players;
    int firstSeen = -1, released = -1;
    RunBattle(275, [&](int k, const GamePassView& v) {
        for (int r = 100; r < 200; ++r) {
            if (ObjectExist(r) && v.rows[r][23] == 1 && ObjectPositionX(r) < 2000) PositionObject(r, 3000, 0, 3000);
        }
        AddPlayerShots(v, k, shots);
        if (k == 2) Steer("0 keydown 29\n");
        if (k == 262) Steer("0 keyup 29\n");
        bool anyRequest = false;
        for (int r = 100; r < 200; ++r) {
            if (!ObjectExist(r) || v.rows[r][23] != 0 || v.rows[r][1] <= 0) continue;
            if (firstSeen < 0) players.insert(r);
            anyRequest |= v.rows[r][15] == 3;
        }
        if (anyRequest && firstSeen < 0) firstSeen = k;
        if (!anyRequest && firstSeen >= 0 && released < 0) released = k;
    });
    ASSERT_GT(firstSeen, 2);
    ASSERT_GT(released, 262);
    EXPECT_EQ(players.size(), 10u);  // three tanks, six oil rigs and the headquarters
    // One pass after Ctrl is first seen every unit fires, and again once its reload of 250 is
    // over; nothing else of the player's fires.
    for (int r : players) {
        EXPECT_EQ(shots[r], (std::vector<int>{firstSeen + 1, firstSeen + 251})) << "row " << r;
    }
    for (const auto& [firer, passes] : shots) EXPECT_TRUE(players.count(firer)) << "row " << firer;
    EXPECT_LT(firstSeen + 251, released);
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
