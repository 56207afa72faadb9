// Quad corners and texture coordinates of sprites, by table.
#include <cmath>
#include <functional>
#include <string>

#include "tests/media2d/sprite/sprite_fixture.h"

namespace spritetest {
namespace {

// Checks the four vertices kept in a sprite's record, without drawing a frame. Vertices run top
// left, top right, bottom left, bottom right, so 0 and 3 fix an unrotated quad. Commands recompute
// them from the record's position, hot spot, size, scale, angle and frame; a test that writes
// record fields directly must then call a command or UpdateSpriteTexCoords before reading them.
// The last tests cover what a repeated Sprite call keeps, and the backdrop mode and missing image
// of sprites.
struct Corners {
    float left, top, right, bottom;  // vertex 0 and vertex 3
};

struct QuadCase {
    std::string name;
    std::function<void()> setUp;  // on sprite 1, a 32 x 32 image at (100, 100)
    Corners expected;
};

// Left is the whole part of x, less the scaled hot spot, less half a pixel; right adds the drawn
// width. For scale 2: 100 - 10 * 2 - 0.5 = 79.5, and 79.5 + 64 = 143.5.
TEST_F(SpriteTest, QuadCornersFollowPositionHotSpotSizeAndScale) {
    const QuadCase cases[] = {
        {"plain", [] {}, {99.5f, 99.5f, 131.5f, 131.5f}},
        {"hot spot and scale 2",
         [] {
             OffsetSprite(1, 10, 10);
             ScaleSprite(1, 200);
         },
         {79.5f, 79.5f, 143.5f, 143.5f}},
        {"explicit size ignores scale",
         [] {
             OffsetSprite(1, 10, 10);
             StretchSprite(1, 300, 300);
             // The explicit size also leaves the hot spot unscaled: 100 - 10 - 0.5 = 89.5 and 89.5
             // + 50 = 139.5, despite the 300 percent stretch.
             SizeSprite(1, 50, 20);
         },
         {89.5f, 89.5f, 139.5f, 109.5f}},
        {"explicit width 0 is no explicit size",
         [] {
             // Writing the field moves no vertex; the OffsetSprite call after it rebuilds the
             // quad, here with the explicit width still 0.
             Record(1).explicitHeight = 20;
             OffsetSprite(1, 0, 0);
         },
         {99.5f, 99.5f, 131.5f, 131.5f}},
        {"stored position truncates toward zero",
         [] {
             Record(1).x = 10.7f;
             // -3.9 becomes -3, so the top is -3.5; rounding down would give -4.5.
             Record(1).y = -3.9f;
             OffsetSprite(1, 0, 0);
         },
         {9.5f, -3.5f, 41.5f, 28.5f}},
        {"stretch", [] { StretchSprite(1, 50, 200); }, {99.5f, 99.5f, 115.5f, 163.5f}},
    };
    Solid(1, kWhite);
    for (const QuadCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Sprite on an existing sprite keeps its size, so the row before must be removed first.
        vantor::sprite::RemoveSprite(1);
        Sprite(1, 100, 100, 1);
        c.setUp();
        EXPECT_EQ(Error(), 0);
        const auto& v = Record(1).vertices;
        EXPECT_FLOAT_EQ(v[0].x, c.expected.left);
        EXPECT_FLOAT_EQ(v[0].y, c.expected.top);
        EXPECT_FLOAT_EQ(v[3].x, c.expected.right);
        EXPECT_FLOAT_EQ(v[3].y, c.expected.bottom);
    }
}

TEST_F(SpriteTest, WholeDegreesTurnClockwiseFromTheTables) {
    Solid(1, kWhite);
    Sprite(1, 100, 100, 1);
    SizeSprite(1, 20, 1);  // vertex 1 lies 20 pixels right of the hot spot (less the half pixel)
    RotateSprite(1, 90);
    // The reference stays good through both rotations, because they rewrite the vertices in place.
    const auto& v = Record(1).vertices;
    // (19.5, -0.5) turned by 90 degrees: (0.5, 19.5) about the hot spot.
    EXPECT_NEAR(v[1].x, 100.5f, 1e-4);
    EXPECT_NEAR(v[1].y, 119.5f, 1e-4);
    // Exactly 1, with no tolerance: the table is indexed by whole degrees.
    EXPECT_EQ(vantor::sprite::Library().sines[90], 1.0f);
    // A fraction of a degree has no table entry, so the expected corner is worked out with
    // std::sin and std::cos.
    RotateSprite(1, 90.5f);
    const float r = float(90.5 * 0.01745329238474369);
    EXPECT_FLOAT_EQ(v[1].x, 19.5f * std::cos(r) + 0.5f * std::sin(r) + 100.0f);
    EXPECT_FLOAT_EQ(v[1].y, 19.5f * std::sin(r) - 0.5f * std::cos(r) + 100.0f);
    EXPECT_FLOAT_EQ(GetSpriteAngle(1), 90.5f);
}

struct UvCase {
    std::string name;
    bool frames, mirror, flip;
    float u[4], v[4];
};

// Frames count from 0 in the record: 4 % 4 = 0 gives the column and 4 / 4 = 1 the row, so u runs
// from 0 to 0.25 and v from 0.5 to 1.
TEST_F(SpriteTest, TextureCoordinatesOfMirrorFlipAndFrames) {
    // Frame cases: a 4 x 2 grid at frame 4 (column 0 of row 1), extents 1.
    const UvCase cases[] = {
        {"image", false, false, false, {0, 1, 0, 1}, {0, 0, 1, 1}},
        {"image mirrored", false, true, false, {1, 0, 1, 0}, {0, 0, 1, 1}},
        {"image flipped", false, false, true, {0, 1, 0, 1}, {1, 1, 0, 0}},
        {"frame", true, false, false, {0, 0.25f, 0, 0.25f}, {0.5f, 0.5f, 1, 1}},
        {"frame mirrored", true, true, false, {0.25f, 0, 0.25f, 0}, {0.5f, 0.5f, 1, 1}},
        {"frame flipped mirrors", true, false, true, {0.25f, 0, 0.25f, 0}, {0.5f, 0.5f, 1, 1}},
        {"frame both still mirrors", true, true, true, {0.25f, 0, 0.25f, 0}, {0.5f, 0.5f, 1, 1}},
    };
    Solid(1, kWhite);
    for (const UvCase& c : cases) {
        SCOPED_TRACE(c.name);
        vantor::sprite::RemoveSprite(1);
        Sprite(1, 0, 0, 1);
        vantor::sprite::SpriteRecord& s = Record(1);
        if (c.frames) {
            // Filling in the grid by hand spares the test a picture file; the one-colour image is
            // enough, as only coordinates are compared.
            s.frameMode = 1;
            s.across = 4;
            s.down = 2;
            s.frameCount = 8;
            s.currentFrame = 4;
        }
        if (c.mirror) MirrorSprite(1);
        if (c.flip) FlipSprite(1);
        // Needed for the plain frame row, where no mirror or flip call follows the direct writes.
        vantor::sprite::UpdateSpriteTexCoords(s);
        for (int i = 0; i < 4; ++i) {
            EXPECT_FLOAT_EQ(s.vertices[i].u, c.u[i]) << i;
            EXPECT_FLOAT_EQ(s.vertices[i].v, c.v[i]) << i;
        }
    }
    // Sprite 1 is still as the last row left it, a mirrored frame whose left edge has u = 0.25.
    MirrorSprite(1);
    MirrorSprite(1);
    EXPECT_FLOAT_EQ(Record(1).vertices[0].u, 0.25f);  // twice gives back what was there
}

TEST_F(SpriteTest, SpriteOnAnExistingSpriteKeepsSizeForTheSameImageAndRefetchesForAnother) {
    Solid(1, kWhite);
    Solid(2, kRed, 16);
    Sprite(1, 10, 10, 1);
    SizeSprite(1, 50, 20);
    Sprite(1, 20, 20, 1);
    EXPECT_EQ(GetSpriteWidth(1), 50);
    // 20 - 0.5 + 50 = 69.5: the new position with the old explicit width.
    EXPECT_FLOAT_EQ(Record(1).vertices[3].x, 69.5f);
    Sprite(1, 20, 20, 2);
    EXPECT_EQ(Record(1).width, 16);
    EXPECT_EQ(GetSpriteImage(1), 2);
}

TEST_F(SpriteTest, FirstSpriteSetsBackdropClearOnceEvenWhenItFails) {
    EXPECT_EQ(vantor::sprite::Library().backdropMode, 0);
    Sprite(1, 0, 0, 7);  // no such image
    EXPECT_EQ(Error(), vantor::sprite::kErrorImageIllegal);
    EXPECT_EQ(SpriteExists(1), 0);
    EXPECT_EQ(vantor::sprite::Library().backdropMode, 2);
    // A mode chosen by the program must survive: the later successful Sprite call may not set it
    // back to 2.
    SetSpriteBackdrop(2, 0, 0);
    Solid(1, kWhite);
    Sprite(3, 0, 0, 1);
    EXPECT_EQ(vantor::sprite::Library().backdropMode, 0);
}

// Image numbers 0 and below name no image: the image library's own loads take -1, -2, ...,
// and a backdrop sprite made without an image must not show them.
TEST_F(SpriteTest, BackdropSpriteWithoutImageNeverTakesTheImageLibrarysOwnLoads) {
    vantor::image::NewImage(0, D3DFMT_A8R8G8B8, -1, 32, 32);
    // Without a real texture under -1 the null checks below would prove nothing.
    ASSERT_NE(GetImageTexture(-1), nullptr);
    SetSpriteBackdrop(1, 2, 0);
    EXPECT_EQ(Record(1).texture, nullptr);
    EXPECT_EQ(Record(1).width, -1);
    // A refresh must not pick up the texture of image -1 either.
    vantor::sprite::RefreshSpriteTextures();
    EXPECT_EQ(Record(1).texture, nullptr);
    EXPECT_EQ(GetSpriteWidth(1), -1);
}

}  // namespace
}  // namespace spritetest
