// Sprites drawn by the frame: texels, priority order, transforms, transparency, pastes, the
// backdrop modes and the batch, read back from the device.
#include <string>

#include "tests/media2d/sprite/sprite_fixture.h"
#include "tests/support/device_states.h"

namespace spritetest {
namespace {

uint32_t Texel(int x, int y) { return 0xFF000000u | uint32_t(x * 8) << 16 | uint32_t(y * 8) << 8 | 0x40u; }

TEST_F(SpriteTest, PointFilteredSpriteMapsTexelsOneToOne) {
    MakeImage(1, 32, 32, Texel);
    Sprite(1, 100, 50, 1);
    Frame();
    int wrong = 0;
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 32; ++x) wrong += At(100 + x, 50 + y) != (Texel(x, y) & 0xFFFFFF);
    EXPECT_EQ(wrong, 0);
    EXPECT_EQ(At(99, 50), kBackdrop);
    EXPECT_EQ(At(132, 81), kBackdrop);
    EXPECT_EQ(At(100, 82), kBackdrop);
}

TEST_F(SpriteTest, PriorityOrderThenMakingOrderAndNegativeNeverDrawn) {
    Solid(1, kRed);
    Solid(2, kGreen);
    Solid(3, kBlue);
    Sprite(1, 0, 0, 1);  // priority 2: on top
    Sprite(2, 0, 0, 2);
    Sprite(3, 0, 0, 3);  // priority 1
    SetSpritePriority(1, 2);
    SetSpritePriority(3, 1);
    Sprite(4, 100, 0, 2);  // same priority 0 as sprite 5, made first: below it
    Sprite(5, 100, 0, 3);
    Sprite(6, 200, 0, 1);
    SetSpritePriority(6, -1);
    Frame();
    EXPECT_EQ(At(5, 5), kRed & 0xFFFFFF);
    EXPECT_EQ(At(105, 5), kBlue & 0xFFFFFF);
    EXPECT_EQ(At(205, 5), kBackdrop);
    SetSpritePriority(1, 5);
    SetSpritePriority(1, 1);  // the frame still walks 0..5; 1 and 3 share 1, 1 made first
    Frame();
    EXPECT_EQ(At(5, 5), kBlue & 0xFFFFFF);
}

// The pass keeps its order between frames: a deletion and an addition that leave the count as
// it was, a new sprite and a priority change must all show in the next frame.
TEST_F(SpriteTest, DrawOrderFollowsTheListBetweenFrames) {
    Solid(1, kRed);
    Solid(2, kGreen);
    Solid(3, kBlue);
    Sprite(1, 0, 0, 1);
    Sprite(2, 100, 0, 2);
    Frame();
    EXPECT_EQ(At(5, 5), kRed & 0xFFFFFF);
    DeleteSprite(1);
    Sprite(3, 200, 0, 3);
    Frame();
    EXPECT_EQ(At(5, 5), kBackdrop);
    EXPECT_EQ(At(105, 5), kGreen & 0xFFFFFF);
    EXPECT_EQ(At(205, 5), kBlue & 0xFFFFFF);
    SetSpritePriority(2, 1);
    Sprite(4, 100, 0, 1);  // made later, but below sprite 2 now
    Frame();
    EXPECT_EQ(At(105, 5), kGreen & 0xFFFFFF);
    SetSpritePriority(2, 0);
    Frame();
    EXPECT_EQ(At(105, 5), kRed & 0xFFFFFF);
}

struct TransformCase {
    std::string name;
    void (*change)();
    uint32_t topLeft, bottomRight;  // probes at (4, 4) and (27, 27) of the 32 x 32 quad's place
};

TEST_F(SpriteTest, MirrorFlipRotationAndScaleAsDrawn) {
    // Left half red, right half green; the bottom-right quarter blue.
    MakeImage(1, 32, 32, [](int x, int y) { return x >= 16 && y >= 16 ? kBlue : x < 16 ? kRed : kGreen; });
    const TransformCase cases[] = {
        {"plain", [] {}, kRed, kBlue},
        {"mirror", [] { MirrorSprite(1); }, kGreen, kRed},
        {"flip", [] { FlipSprite(1); }, kRed, kGreen},
        {"rotate 180 about the centre",
         [] {
             OffsetSprite(1, 16, 16);
             Sprite(1, 116, 116, 1);
             RotateSprite(1, 180);
         },
         kBlue, kRed},
        {"scale 50", [] { ScaleSprite(1, 50); }, kRed, kBackdrop | 0xFF000000},
    };
    for (const TransformCase& c : cases) {
        SCOPED_TRACE(c.name);
        vantor::sprite::RemoveSprite(1);
        Sprite(1, 100, 100, 1);
        c.change();
        SetSpriteBackdrop(1, 2, 1);
        Frame();
        EXPECT_EQ(At(104, 104), c.topLeft & 0xFFFFFF);
        EXPECT_EQ(At(127, 127), c.bottomRight & 0xFFFFFF);
    }
}

TEST_F(SpriteTest, TransparencyBlendsOnlyTransparentSprites) {
    MakeImage(1, 32, 32, [](int x, int) { return x < 16 ? 0x00FF0000u : kRed; });
    Sprite(1, 0, 0, 1);
    Sprite(2, 100, 0, 1);
    SetSpriteBackdrop(2, 2, 0);  // opaque: alpha texels drawn as they are
    Sprite(3, 200, 0, 1);
    SetSpriteAlpha(3, 128);
    Frame();
    EXPECT_EQ(At(4, 4), kBackdrop);
    EXPECT_EQ(At(20, 4), 0xFF0000u);
    EXPECT_EQ(At(104, 4), 0xFF0000u);
    EXPECT_TRUE(Near(At(220, 4), 0x800040, 2)) << std::hex << At(220, 4);
}

TEST_F(SpriteTest, PastesDrawOnceAtTheirPlace) {
    MakeImage(1, 32, 32, [](int, int y) { return y < 16 ? kRed : kGreen; });
    Sprite(1, 300, 300, 1);
    HideSprite(1);
    GetD3DDevice()->BeginScene();
    PasteSprite(1, 0, 0);
    PasteImageAsSprite(1, 100, 0, 1.0f, 1.0f, 2);                             // 2 is opaque: only 1 blends
    PasteTextureAsSprite(GetImageTexture(1), 1.0f, -0.75f, 200, 0, 232, 32);  // whole texture upside down
    PasteImage(1, 300, 0);  // the image library's paste, through the sprite link
    frame = vantor::testing::ReadBackBuffer();
    GetD3DDevice()->EndScene();
    EXPECT_EQ(At(304, 28), kGreen & 0xFFFFFF);
    EXPECT_EQ(At(4, 4), kRed & 0xFFFFFF);
    EXPECT_EQ(At(104, 28), kGreen & 0xFFFFFF);
    EXPECT_EQ(At(204, 4), kGreen & 0xFFFFFF);
    EXPECT_EQ(At(204, 28), kRed & 0xFFFFFF);
    EXPECT_FLOAT_EQ(Record(1).vertices[0].x, 299.5f);  // back at its own place
    EXPECT_EQ(SpriteVisible(1), 0);
}

struct BackdropCase {
    std::string name;
    int mode;
    bool withSprite;
    uint32_t expected;  // at a pixel no sprite covers: saved green, then blue drawn, then the step
};

TEST_F(SpriteTest, BackdropModes) {
    Solid(1, kRed);
    Frame();
    EXPECT_EQ(GetCoreRecord()->backdropColour, 0xFF000080u);
    const BackdropCase cases[] = {
        {"clear", 2, true, kBackdrop},
        {"clear without sprites", 2, false, 0x0000FF},
        {"none", 0, true, 0x0000FF},
        {"save and restore", 1, true, 0x00FF00},
    };
    for (const BackdropCase& c : cases) {
        SCOPED_TRACE(c.name);
        vantor::sprite::RemoveSprite(1);
        if (c.withSprite) Sprite(1, 0, 0, 1);
        vantor::sprite::Library().backdropMode = c.mode;
        GetD3DDevice()->Clear(0, nullptr, D3DCLEAR_TARGET, kGreen, 1.0f, 0);
        vantor::sprite::SaveSpriteBackdrop();
        GetD3DDevice()->Clear(0, nullptr, D3DCLEAR_TARGET, kBlue, 1.0f, 0);
        vantor::sprite::DrawSpriteBackdrop();
        EXPECT_EQ(vantor::testing::ReadBackBuffer().At(300, 300) & 0xFFFFFF, c.expected);
    }
    Sprite(1, 0, 0, 1);
    SetSpriteBackdrop(1, 1, 0);
    DeleteSprite(1);
    EXPECT_EQ(vantor::sprite::Library().backdropMode, 0);
}

TEST_F(SpriteTest, RunsSharingATextureGoAsOneDrawCall) {
    Solid(1, kRed);
    Solid(2, kGreen);
    for (int i = 1; i <= 250; ++i) Sprite(i, (i % 20) * 32, (i / 20) * 32, i <= 200 ? 1 : 2);
    Frame();
    vantor::testing::ResetDrawCallCount();
    StepFrame();
    EXPECT_EQ(vantor::testing::DrawCallCount(), 2);
    EXPECT_EQ(At(5 * 32 + 2, 2), kRed & 0xFFFFFF);
    EXPECT_EQ(At((250 % 20) * 32 + 2, (250 / 20) * 32 + 2), kGreen & 0xFFFFFF);
    // One priority throughout: the pass walks the list itself, with no order of its own.
    EXPECT_TRUE(vantor::sprite::Library().drawInListOrder);
    EXPECT_TRUE(vantor::sprite::Library().drawOrder.empty());
}

// The pass sets its own states for the sprites, blended and opaque, and gives the device
// back as it found it.
TEST_F(SpriteTest, ThePassLeavesTheDeviceAsItFoundIt) {
    Solid(1, kRed);
    Solid(2, kGreen);
    Sprite(1, 0, 0, 1);
    Sprite(2, 100, 0, 2);
    SetSpriteBackdrop(2, 2, 0);
    IDirect3DDevice9* d = GetD3DDevice();
    d->SetRenderState(D3DRS_ZENABLE, D3DZB_FALSE);
    d->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
    d->SetRenderState(D3DRS_LIGHTING, TRUE);
    d->SetSamplerState(0, D3DSAMP_MAGFILTER, D3DTEXF_LINEAR);
    d->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_ADD);
    d->SetFVF(D3DFVF_XYZ);
    const vantor::testing::DeviceStates found = vantor::testing::ReadDeviceStates(d);
    d->BeginScene();
    vantor::sprite::DrawSprites();
    d->EndScene();
    const vantor::testing::DeviceStates left = vantor::testing::ReadDeviceStates(d);
    EXPECT_TRUE(left == found) << found.Difference(left);
    EXPECT_EQ(vantor::testing::ReadBackBuffer().At(4, 4) & 0xFFFFFF, kRed & 0xFFFFFF);
}

TEST_F(SpriteTest, DeviceRebuildEmptiesTheList) {
    Solid(1, kRed);
    Sprite(1, 0, 0, 1);
    vantor::sprite::RefreshD3D(0);
    vantor::sprite::RefreshD3D(1);
    EXPECT_EQ(SpriteExists(1), 0);
}

}  // namespace
}  // namespace spritetest
