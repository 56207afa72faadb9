// A screen like the game's team choice: two team pictures, a pointer sprite following scripted
// mouse moves, the hover picture swapped in while the pointer overlaps a team, and the chosen
// team's sprite deleted on a click.
#include "platform/testing/events.h"
#include "runtime/input/input_commands.h"
#include "tests/media2d/sprite/sprite_fixture.h"

namespace spritetest {
namespace {

enum : int { kTeamA = 1, kTeamB = 2, kPointer = 3 };
enum : int { kPictureA = 1, kPictureB = 2, kHover = 3, kArrow = 4 };

struct Step {
    int x, y;
    bool click;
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
        {10, 10, false, kRed, kGreen, 1},
        {120, 220, false, kWhite, kGreen, 1},
        {420, 220, false, kRed, kWhite, 1},
        {420, 220, true, kRed, kBackdrop, 0},
        {10, 10, false, kRed, kBackdrop, 0},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.x);
        vantor::testing::InjectMouseMove(s.x, s.y);
        StepFrame();
        const bool clicked = s.click;  // the click comes from the table; the position from input
        Sprite(kPointer, GetMouseX(), GetMouseY(), kArrow);
        const int team = SpriteCollision(kPointer, 0);
        for (int t : {kTeamA, kTeamB})
            if (SpriteExists(t)) SetSpriteImage(t, t == team ? kHover : t == kTeamA ? kPictureA : kPictureB);
        if (team && clicked) DeleteSprite(team);
        Frame();
        EXPECT_EQ(At(132, 248), s.atTeamA & 0xFFFFFF);
        EXPECT_EQ(At(432, 248), s.atTeamB & 0xFFFFFF);
        EXPECT_EQ(At(GetMouseX() + 1, GetMouseY() + 1), kBlue & 0xFFFFFF);
        EXPECT_EQ(SpriteExists(kTeamB), s.teamBExists);
        EXPECT_EQ(Error(), 0);
    }
}

}  // namespace
}  // namespace spritetest
