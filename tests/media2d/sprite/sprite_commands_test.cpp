// Sprite commands, their errors, queries and collision, by table.
#include <functional>
#include <string>

#include "runtime/core/sprite_links.h"
#include "tests/media2d/sprite/sprite_fixture.h"

namespace spritetest {
namespace {

using namespace vantor::sprite;

// Runs sprite commands in a headless engine and checks what they leave behind: the error word, the
// getters, the sprite records and the collision answers. The errors and the collisions are tables
// whose rows run in order inside one test. The error rows share sprite 1, so a row that succeeds
// changes it for the rows after it, while collision rows each start from an empty list. Error()
// reads the engine's error word and zeroes it, so one row's error cannot show up in the next.
struct ErrorCase {
    std::string name;
    std::function<void()> call;
    int error;
};

// The image library's paste draws through these (PastesDrawOnceAtTheirPlace), the video
// library's frames too.
TEST_F(SpriteTest, TheStartedEnginePublishesTheSpriteLinks) {
    // The first two links must be the public commands themselves, compared by address; the third
    // is only required to be set.
    const vantor::core::SpriteLinks& links = vantor::core::GetSpriteLinks();
    EXPECT_EQ(links.pasteTextureAsSprite, &PasteTextureAsSprite);
    EXPECT_EQ(links.refreshSpriteTextures, &RefreshSpriteTextures);
    EXPECT_NE(links.pasteImageAsSprite, nullptr);
}

TEST_F(SpriteTest, CommandErrors) {
    Solid(1, kWhite);
    Sprite(1, 0, 0, 1);
    // Drops whatever the two setup calls left in the error word, so the first row reports only its
    // own error.
    Error();
    // Sprite 2 must stay missing throughout, since rows before and after the animated ones rely on
    // it, and sprite 9 is never made. An expected error of 0 means the call must succeed or answer
    // quietly: SpriteHit on a missing second sprite gives 0 without an error, where
    // SpriteCollision reports one.
    const ErrorCase cases[] = {
        {"sprite 0", [] { Sprite(0, 0, 0, 1); }, kErrorSpriteNumberIllegal},
        {"sprite too high", [] { HideSprite(22000001); }, kErrorSpriteNumberIllegal},
        {"image 0", [] { Sprite(2, 0, 0, 0); }, kErrorImageIllegal},
        {"missing", [] { ShowSprite(2); }, kErrorSpriteMissing},
        {"angle of missing", [] { EXPECT_EQ(GetSpriteAngle(2), -1.0f); }, kErrorSpriteMissing},
        {"getter of missing", [] { EXPECT_EQ(GetSpriteX(2), -1); }, kErrorSpriteMissing},
        {"exists never 302", [] { EXPECT_EQ(SpriteExists(2), 0); }, 0},
        {"exists out of range", [] { EXPECT_EQ(SpriteExists(0), 0); }, kErrorSpriteNumberIllegal},
        {"backdrop mode", [] { SetSpriteBackdrop(1, 3, 0); }, kErrorBackdropModeIllegal},
        {"backdrop transparency", [] { SetSpriteBackdrop(1, 0, 2); }, kErrorBackdropTransparencyIllegal},
        {"scale at most", [] { ScaleSprite(1, 250000.0f); }, 0},
        {"scale above", [] { ScaleSprite(1, 250000.5f); }, kErrorScaleIllegal},
        {"stretch negative", [] { StretchSprite(1, -1, 100); }, kErrorScaleIllegal},
        {"size negative", [] { SizeSprite(1, 10, -1); }, kErrorSizeIllegal},
        {"alpha 256", [] { SetSpriteAlpha(1, 256); }, kErrorAlphaIllegal},
        {"alpha -1", [] { SetSpriteAlpha(1, -1); }, kErrorAlphaIllegal},
        {"diffuse", [] { SetSpriteDiffuse(1, 0, 256, 0); }, kErrorDiffuseIllegal},
        {"play delay", [] { PlaySprite(1, 1, 2, -1); }, kErrorPlayDelayIllegal},
        {"play first", [] { PlaySprite(1, 0, 2, 1); }, kErrorImageIllegal},
        {"vertex", [] { SetSpriteTextureCoordinates(1, 4, 0, 0); }, kErrorVertexIllegal},
        {"image of sprite", [] { SetSpriteImage(1, -1); }, kErrorImageIllegal},
        {"clone onto listed", [] { CloneSprite(1, 1); }, kErrorSpriteExists},
        {"animated onto listed", [] { CreateAnimatedSprite(1, "x.png", 1, 1, 5); }, kErrorSpriteExists},
        {"animated across", [] { CreateAnimatedSprite(2, "x.png", 0, 1, 5); }, kErrorFramesAcrossIllegal},
        {"animated down", [] { CreateAnimatedSprite(2, "x.png", 1, 0, 5); }, kErrorFramesDownIllegal},
        {"animated image", [] { CreateAnimatedSprite(2, "x.png", 1, 1, -1); }, kErrorAnimationImageIllegal},
        {"collision second", [] { EXPECT_EQ(SpriteCollision(1, -1), 0); }, kErrorSpriteNumberIllegal},
        {"collision missing", [] { EXPECT_EQ(SpriteCollision(1, 9), 0); }, kErrorSpriteMissing},
        {"hit missing second", [] { EXPECT_EQ(SpriteHit(1, 9), 0); }, 0},
    };
    for (const ErrorCase& c : cases) {
        SCOPED_TRACE(c.name);
        c.call();
        EXPECT_EQ(Error(), c.error);
    }
    // The refused alphas 256 and -1 must not have been stored, nor clamped or wrapped into the
    // record.
    EXPECT_EQ(GetSpriteAlpha(1), 255);
    EXPECT_EQ(SpriteExists(2), 0);
}

TEST_F(SpriteTest, QueriesAfterChanges) {
    Solid(1, kWhite);
    Sprite(1, 100, 100, 1);
    SizeSprite(1, 64, 32);
    // With an explicit size the scale getter answers in pixels: 64 is the width just set, not a
    // percentage.
    EXPECT_EQ(GetSpriteScaleX(1), 64);
    EXPECT_EQ(GetSpriteWidth(1), 64);
    EXPECT_EQ(GetSpriteHeight(1), 32);
    ScaleSprite(1, 150);  // drops the explicit size: the image's size again
    // 32 * 150 / 100 = 48; the explicit 64 no longer counts.
    EXPECT_EQ(GetSpriteWidth(1), 48);
    SizeSprite(1, 40, 40);
    StretchSprite(1, 50, 200);         // scales the size given there
    // 32 * 50 / 100 = 16; working from the explicit 40 would give 20.
    EXPECT_EQ(GetSpriteWidth(1), 16);  // the image's width is fetched again first
    SetSpriteDiffuse(1, 1, 2, 3);
    SetSpriteAlpha(1, 4);
    // The colour is packed as alpha, red, green, blue from the top byte down, and setting the
    // alpha afterwards keeps the three colours.
    EXPECT_EQ(Record(1).vertices[2].diffuse, 0x04010203u);
    EXPECT_EQ(GetSpriteRed(1) * 100 + GetSpriteGreen(1) * 10 + GetSpriteBlue(1), 123);
    // At angle 0 a move goes up the screen, so y falls from 100 to 90.
    MoveSprite(1, 10);
    EXPECT_EQ(GetSpriteX(1), 100);
    EXPECT_EQ(GetSpriteY(1), 90);
    RotateSprite(1, 90);
    // Turned by 90 degrees the same move goes right: x becomes 110 and y stays 90.
    MoveSprite(1, 10);
    EXPECT_NEAR(Record(1).x, 110.0f, 1e-4);
    EXPECT_NEAR(Record(1).y, 90.0f, 1e-4);
    CloneSprite(1, 2);
    EXPECT_FLOAT_EQ(GetSpriteAngle(2), 90.0f);
    // The clone must not be placed ahead of its source in the list.
    EXPECT_EQ(vantor::sprite::Library().sprites.begin()->number, 1);
    HideAllSprites();
    EXPECT_EQ(SpriteVisible(1) + SpriteVisible(2), 0);
    ShowAllSprites();
    EXPECT_EQ(SpriteVisible(1) + SpriteVisible(2), 2);
}

struct Placed {
    int sprite, x, y, image;
};

// With b at 0 the query is against the whole list and expected is the number of the sprite found;
// with a named b it is 1 or 0.
struct CollisionCase {
    std::string name;
    std::vector<Placed> sprites;  // 32 x 32, made in this order
    int a, b, expected;
};

TEST_F(SpriteTest, CollisionByTable) {
    Solid(1, kWhite);
    // Edges count as overlap: one sprite ends at x = 32 where the other begins. In the list order
    // row sprite 3 is too far away, sprite 1 is the one asking, and sprite 4 precedes sprite 2, so
    // 4 is the answer although 2 overlaps too.
    const CollisionCase cases[] = {
        {"overlap", {{1, 0, 0, 1}, {2, 10, 10, 1}}, 1, 2, 1},
        {"apart", {{1, 0, 0, 1}, {2, 40, 0, 1}}, 1, 2, 0},
        {"touching edges", {{1, 0, 0, 1}, {2, 32, 0, 1}}, 1, 2, 1},
        {"first in list order, never itself", {{3, 100, 0, 1}, {1, 0, 0, 1}, {4, 20, 0, 1}, {2, 10, 0, 1}}, 1, 0, 4},
        {"none", {{1, 0, 0, 1}, {2, 100, 0, 1}}, 1, 0, 0},
        {"no image never collides", {{1, 0, 0, 1}, {2, 0, 0, -1}}, 1, 2, 0},
    };
    for (const CollisionCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Empties the list so that its order is this row's making order; image 1 is made once and
        // serves all rows.
        vantor::sprite::Destructor();
        for (const Placed& p : c.sprites) {
            // Sprite refuses a number that names no image, so a sprite without one is made through
            // its backdrop setting.
            if (p.image > 0) Sprite(p.sprite, p.x, p.y, p.image);
            else SetSpriteBackdrop(p.sprite, 0, 0);
        }
        HideSprite(c.a);  // hidden sprites collide too
        EXPECT_EQ(SpriteCollision(c.a, c.b), c.expected);
        EXPECT_EQ(Error(), 0);
    }
}

TEST_F(SpriteTest, HitIsReportedOnceUntilTheSpritesPart) {
    Solid(1, kWhite);
    Sprite(1, 0, 0, 1);
    Sprite(2, 10, 0, 1);
    const int expected[] = {1, 0, 0};
    for (int e : expected) EXPECT_EQ(SpriteHit(1, 2), e);
    // Parting ends the remembered hit, so the next overlap is reported as a new one.
    Sprite(2, 100, 0, 1);
    EXPECT_EQ(SpriteHit(1, 2), 0);
    Sprite(2, 10, 0, 1);
    EXPECT_EQ(SpriteHit(1, 2), 1);
    // The query against any sprite shares its memory with the pair query: sprite 2 still overlaps
    // but was already reported by the call above.
    EXPECT_EQ(SpriteHit(1, 0), 0);  // still the same hit
}

}  // namespace
}  // namespace spritetest
