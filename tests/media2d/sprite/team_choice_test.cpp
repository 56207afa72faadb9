// A screen like the game's team choice: two team pictures, a pointer sprite following scripted
// mouse moves, the hover picture swapped in while the pointer overlaps a team, and the chosen
// team's sprite deleted on a click. The mouse is a timed input script, so moves and buttons
// arrive as a user's do: through the window's messages for the position and through the mouse
// device for the click.
#include <string>

#include "platform/testing/clock.h"
#include "platform/win32/input_script_hooks.h"
#include "runtime/input/input_commands.h"
#include "tests/media2d/sprite/sprite_fixture.h"

namespace spritetest {
namespace {

enum : int { kTeamA = 1, kTeamB = 2, kPointer = 3 };
enum : int { kPictureA = 1, kPictureB = 2, kHover = 3, kArrow = 4 };

constexpr int kStepMs = 100;

struct Step {
    const char* input;          // the script's events at this step
    int x, y, click;            // what the input library reads afterwards
    uint32_t atTeamA, atTeamB;  // colours shown at the teams' centres after the step
    int teamBExists;
};

TEST_F(SpriteTest, TeamChoiceScreenFollowsThePointer) {
    Solid(kPictureA, kRed, 64);
    Solid(kPictureB, kGreen, 64);
    Solid(kHover, kWhite, 64);
    Solid(kArrow, kBlue, 4);
    Sprite(kTeamA, 100, 200, kPictureA);
    Sprite(kTeamB, 400, 200, kPictureB);
    Sprite(kPointer, 0, 0, kArrow);
    SetSpritePriority(kPointer, 1);
    const Step steps[] = {
        {"move 10 10", 10, 10, 0, kRed, kGreen, 1},         {"move 120 220", 120, 220, 0, kWhite, kGreen, 1},
        {"move 420 220", 420, 220, 0, kRed, kWhite, 1},     {"buttondown left", 420, 220, 1, kRed, kBackdrop, 0},
        {"buttonup left", 420, 220, 0, kRed, kBackdrop, 0}, {"move 110 210", 110, 210, 0, kWhite, kBackdrop, 0},
        {"move 10 10", 10, 10, 0, kRed, kBackdrop, 0},
    };
    std::string script;
    for (int i = 0; i < int(std::size(steps)); ++i) script += std::to_string(i * kStepMs) + " " + steps[i].input + "\n";
    ASSERT_TRUE(vantor::testing::LoadInputScript(script));
    for (int i = 0; i < int(std::size(steps)); ++i) {
        const Step& s = steps[i];
        SCOPED_TRACE(s.input);
        if (i > 0) vantor::testing::AdvanceClock(kStepMs);
        StepFrame();  // the pump pushes the step's events and dispatches them
        const int x = GetMouseX(), y = GetMouseY(), click = GetMouseClick();
        EXPECT_EQ(x, s.x);
        EXPECT_EQ(y, s.y);
        EXPECT_EQ(click, s.click);
        Sprite(kPointer, x, y, kArrow);
        const int team = SpriteCollision(kPointer, 0);
        for (int t : {kTeamA, kTeamB})
            if (SpriteExists(t)) SetSpriteImage(t, t == team ? kHover : t == kTeamA ? kPictureA : kPictureB);
        if (team && click == 1) DeleteSprite(team);
        Frame();
        EXPECT_EQ(At(132, 248), s.atTeamA & 0xFFFFFF);
        EXPECT_EQ(At(432, 248), s.atTeamB & 0xFFFFFF);
        EXPECT_EQ(At(x + 1, y + 1), kBlue & 0xFFFFFF);
        EXPECT_EQ(SpriteExists(kTeamB), s.teamBExists);
        EXPECT_EQ(Error(), 0);
    }
    EXPECT_TRUE(vantor::testing::InputScriptFinished());
    vantor::testing::ClearInputScript();
}

}  // namespace
}  // namespace spritetest
