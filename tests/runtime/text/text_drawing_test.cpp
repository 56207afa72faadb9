// Text drawn on a real device, checked by the texels of the font texture and by the pixels
// read back from the frame; and text across mode changes and device loss.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "platform/d3d9/device_hooks.h"
#include "platform/win32/gdi.h"
#include "runtime/text/string_commands.h"
#include "runtime/text/text_commands.h"
#include "runtime/text/text_hooks.h"
#include "runtime/text/text_state.h"
#include "tests/runtime/display/display_fixture.h"
#include "tests/support/device_states.h"

namespace {

// Draws text on a device and compares it with GDI's own rendering of the same font, texel by texel
// in the font texture or pixel by pixel in the frame. A test usually sets ink and paper in the
// core record, draws inside a scene through Draw, builds a mask of the expected glyphs and counts
// the pixels that differ. The clear colour matches none of the inks and papers used, so an
// untouched pixel can be told from a drawn one. The last tests change the mode, make device
// creation fail or lose the device, and then draw again.
constexpr uint32_t kClear = 0xFF204060;

class TextDrawingTest : public display_test::DisplayTest {
protected:
    void SetUp() override {
        DisplayTest::SetUp();
        // A failed ASSERT here ends SetUp and keeps the test body from running without a display
        // mode.
        ASSERT_TRUE(FirstMode());
        // Set before the Constructor call, so each test starts from white ink on zero paper.
        core->inkColour = 0xFFFFFFFF;
        core->paperColour = 0;
        // Gives the display code the text library's refresh function. The tests that change the
        // mode or lose the device depend on text being rebuilt.
        vantor::display::RegisterRefreshEntry(vantor::display::kRefreshText, vantor::text::RefreshD3D);
        vantor::text::SetDeviceGetter(nullptr);
        vantor::text::Constructor(nullptr);
        vantor::text::SetErrorHandler(&errorWord);
        vantor::text::PassCoreData(core);
    }
    void TearDown() override {
        // Text goes before the display, the reverse of SetUp, so it is taken down while the
        // display is still there.
        vantor::text::Destructor();
        DisplayTest::TearDown();
    }

    vantor::testing::FramePixels Draw(const std::function<void()>& draw, uint32_t clear = kClear) {
        // Asked for on each call, because a mode change between two draws may have replaced the
        // device.
        IDirect3DDevice9* device = GetD3DDevice();
        EXPECT_NE(device, nullptr);
        // An empty frame comes back after the recorded failure, since ASSERT cannot be used in a
        // function that returns a value.
        if (!device) return {};
        device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, clear, 1.0f, 0);
        device->BeginScene();
        draw();
        device->EndScene();
        // Read after EndScene, when the drawing of the scene is complete.
        return vantor::testing::ReadBackBuffer();
    }

    // Where the console face puts ink for text at (x, y): GDI's own rendering of it.
    static std::vector<bool> GlyphMask(int width, int height, int x, int y, const char* text) {
        HDC dc = CreateCompatibleDC(nullptr);
        HBITMAP bitmap = CreateCompatibleBitmap(dc, width, height);
        HBITMAP old = SelectObject(dc, bitmap);
        // Height, face and the lack of smoothing must match the library's default font. Without
        // smoothing a pixel is either ink or background, which is what lets a mask of bools
        // describe it.
        HFONT font = CreateFont(12, 0, 0, 0, FW_NORMAL, 0, 0, 0, ANSI_CHARSET, OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS,
                                NONANTIALIASED_QUALITY, VARIABLE_PITCH, "fixedsys");
        HFONT oldFont = SelectObject(dc, font);
        SetTextColor(dc, RGB(255, 255, 255));
        SetBkMode(dc, TRANSPARENT);
        TextOut(dc, x, y, text, static_cast<int>(std::strlen(text)));
        std::vector<bool> mask(static_cast<size_t>(width) * height);
        for (int j = 0; j < height; ++j)
            for (int i = 0; i < width; ++i) mask[static_cast<size_t>(j) * width + i] = GetPixel(dc, i, j) != 0;
        // The old font and bitmap are selected back first, because GDI objects should not be
        // deleted while a device context still holds them.
        SelectObject(dc, oldFont);
        SelectObject(dc, old);
        DeleteObject(font);
        DeleteObject(bitmap);
        DeleteDC(dc);
        return mask;
    }

    // Compares every pixel: ink where the glyphs are, paper inside the box, clear outside.
    static int Mismatches(const vantor::testing::FramePixels& frame, const std::vector<bool>& mask, uint32_t ink,
                          uint32_t paper, RECT box, bool opaque) {
        // The mask must have been made with the width and height of the frame, since both are
        // indexed as row times width plus column.
        int bad = 0;
        for (int j = 0; j < frame.height; ++j)
            for (int i = 0; i < frame.width; ++i) {
                // Right and bottom are outside the box, so an empty RECT contains no pixel.
                bool inBox = i >= box.left && i < box.right && j >= box.top && j < box.bottom;
                // Ink wins over paper, and paper counts only for opaque text inside the box.
                // Everything else must be kClear, so the frame has to be cleared with that colour.
                uint32_t expected = mask[static_cast<size_t>(j) * frame.width + i] ? ink
                                                                                   : (opaque && inBox ? paper : kClear);
                // Only red, green and blue are compared; the top byte is masked off.
                if ((frame.At(i, j) & 0xFFFFFF) != (expected & 0xFFFFFF)) ++bad;
            }
        return bad;
    }
};

TEST_F(TextDrawingTest, DefaultFontTextureAndTexels) {
    auto info = vantor::text::GetFontTextureInfo();
    ASSERT_TRUE(info.hasTexture);
    EXPECT_EQ(info.format, static_cast<unsigned>(D3DFMT_A4R4G4B4));
    // The console face's 224 cells need 357 rows: the texture grows from 256 so none is lost.
    EXPECT_EQ(info.size, 512u);
    // 21 cells to a row of 512: 'A', the 34th, is the 13th of the second row.
    auto a = vantor::text::GetGlyph('A');
    // Characters start at 32, so 'A' is number 33 counted from 0: one full row of 21 and 12 more.
    // Its left edge at 288 is 12 columns of 24 texels, and its top is that of the second row, 17.
    EXPECT_FLOAT_EQ(a.left, 288 / 512.0f);
    EXPECT_FLOAT_EQ(a.top, 17 / 512.0f);
    auto last = vantor::text::GetGlyph(255);
    // The last character lies lowest, so a bottom within 1.0 shows that the rows fit the texture.
    EXPECT_LE(last.bottom, 1.0f);

    // Texels: paper 0, so ink texels are 0xF000 | 0xFFF and the rest 0.
    std::vector<bool> mask = GlyphMask(512, 512, 288, 17, "A");
    IDirect3DTexture9* texture = vantor::text::GetFontTexture();
    D3DLOCKED_RECT locked{};
    ASSERT_EQ(texture->LockRect(0, &locked, nullptr, D3DLOCK_READONLY), D3D_OK);
    int ink = 0;
    // The area of one cell, 9 by 16 texels. The mask was drawn at the same place, so the same x
    // and y serve for both.
    for (int y = 17; y < 17 + 16; ++y)
        for (int x = 288; x < 288 + 9; ++x) {
            uint16_t texel;
            // Rows are found by Pitch, because a locked row may be longer than 512 texels of 2
            // bytes.
            std::memcpy(&texel, static_cast<uint8_t*>(locked.pBits) + y * locked.Pitch + x * 2, 2);
            EXPECT_EQ(texel, mask[static_cast<size_t>(y) * 512 + x] ? 0xFFFF : 0x0000) << x << "," << y;
            ink += texel != 0;
        }
    texture->UnlockRect(0);
    // Guards against a mask and a texture that agree only because both are blank.
    EXPECT_GT(ink, 15);
}

TEST_F(TextDrawingTest, OpaqueTexelsCarryTheColours) {
    core->inkColour = 0xFFFF0000;
    core->paperColour = 0xFF0000FF;
    SetTextOpaque();
    char text[] = "";
    DrawTextAt(0, 0, text);  // colour sync rebuilds with the colours baked in
    IDirect3DTexture9* texture = vantor::text::GetFontTexture();
    D3DLOCKED_RECT locked{};
    ASSERT_EQ(texture->LockRect(0, &locked, nullptr, D3DLOCK_READONLY), D3D_OK);
    std::vector<bool> mask = GlyphMask(512, 512, 288, 17, "A");
    for (int y = 17; y < 17 + 16; ++y)
        for (int x = 288; x < 288 + 9; ++x) {
            uint16_t texel;
            std::memcpy(&texel, static_cast<uint8_t*>(locked.pBits) + y * locked.Pitch + x * 2, 2);
            // Four bits are left of each channel: red ink 0xFFFF0000 becomes 0xFF00. Paper
            // 0xFF0000FF would be 0xF00F, but its texels are expected with zero alpha, so 0x000F.
            EXPECT_EQ(texel, mask[static_cast<size_t>(y) * 512 + x] ? 0xFF00 : 0x000F) << x << "," << y;
        }
    texture->UnlockRect(0);
}

TEST_F(TextDrawingTest, EveryGlyphFitsItsTextureAtSmallAndLargeSizes) {
    struct Case {
        const char* face;
        unsigned size;
        unsigned smallest;  // what the height of "g" asks for
    } cases[] = {{"Arial", 8, 256}, {"Arial", 12, 256}, {"Arial", 30, 512}, {"Arial", 60, 1024}, {"Arial", 100, 1024}};
    // Face and size are both set before the texture is looked at, as either one can change the
    // layout of the glyphs.
    for (const Case& c : cases) {
        SetTextFont(c.face);
        SetTextSize(c.size);
        auto info = vantor::text::GetFontTextureInfo();
        EXPECT_TRUE(info.hasTexture);
        EXPECT_GE(info.size, c.smallest) << c.size;
        float lowest = 0;
        // The lowest bottom over all 224 characters, so one glyph past the edge is enough to fail.
        for (int code = 32; code < 256; ++code) lowest = std::max(lowest, vantor::text::GetGlyph(code).bottom);
        EXPECT_LE(lowest, 1.0f) << c.size;
        // An upper bound, so the texture may not grow without need: at size 8 it may reach 1024,
        // at size 100 it may reach 4096.
        EXPECT_LE(info.size, c.smallest * 4) << c.size;
    }
}

// Texel of an inked and of a blank pixel of 'A' in each texture format the font can get.
TEST_F(TextDrawingTest, TexelsAreWrittenForSixteenAndThirtyTwoBitFormats) {
    // Red ink fills the top colour bits: in A1R5G5B5 the alpha bit 0x8000 and red 0x7C00 make
    // 0xFC00, in R5G6B5 red alone is 0xF800. The X formats expect their spare bits set for ink
    // too. Blank texels carry the paper's colour with zero alpha.
    struct Case {
        D3DFORMAT format;
        int bytes;
        uint32_t whiteInk, whiteBlank, redInk, blueBlank;
    } cases[] = {
        {D3DFMT_A4R4G4B4, 2, 0xFFFF, 0, 0xFF00, 0x000F},
        {D3DFMT_A1R5G5B5, 2, 0xFFFF, 0, 0xFC00, 0x001F},
        {D3DFMT_X1R5G5B5, 2, 0xFFFF, 0, 0xFC00, 0x001F},
        {D3DFMT_R5G6B5, 2, 0xFFFF, 0, 0xF800, 0x001F},
        {D3DFMT_A8R8G8B8, 4, 0xFFFFFFFF, 0, 0xFFFF0000, 0x000000FF},
        {D3DFMT_X8R8G8B8, 4, 0xFFFFFFFF, 0, 0xFFFF0000, 0x000000FF},
    };
    std::vector<bool> mask = GlyphMask(512, 512, 288, 17, "A");
    // Keeps the last inked and the last blank texel of the cell. The starting value 0xDEADBEEF
    // stays, and fails the comparison, if there was none of that kind.
    auto texelsOfA = [&](int bytes, uint32_t* ink, uint32_t* blank) {
        IDirect3DTexture9* texture = vantor::text::GetFontTexture();
        ASSERT_NE(texture, nullptr);
        D3DLOCKED_RECT locked{};
        ASSERT_EQ(texture->LockRect(0, &locked, nullptr, D3DLOCK_READONLY), D3D_OK);
        *ink = *blank = 0xDEADBEEF;
        for (int y = 17; y < 17 + 16; ++y)
            for (int x = 288; x < 288 + 9; ++x) {
                // Cleared first, because the 16-bit formats fill only two of its four bytes.
                uint32_t texel = 0;
                std::memcpy(&texel, static_cast<uint8_t*>(locked.pBits) + y * locked.Pitch + x * bytes, bytes);
                (mask[static_cast<size_t>(y) * 512 + x] ? *ink : *blank) = texel;
            }
        texture->UnlockRect(0);
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.format));
        // The format is forced first, then the refresh rebuilds the texture with it. The empty
        // draw after that brings the colours up to date before the texels are read.
        vantor::text::ForceFontTextureFormat(c.format);
        // The pass before left red ink and blue paper behind, and opaque text as well. Zero paper
        // is expected to give blank texels of 0 in either mode.
        core->inkColour = 0xFFFFFFFF;
        core->paperColour = 0;
        vantor::text::RefreshD3D(1);
        char none[] = "";
        DrawTextAt(0, 0, none);
        ASSERT_EQ(vantor::text::GetFontTextureInfo().format, static_cast<unsigned>(c.format));
        uint32_t ink = 0, blank = 0;
        texelsOfA(c.bytes, &ink, &blank);
        EXPECT_EQ(ink, c.whiteInk);
        EXPECT_EQ(blank, c.whiteBlank);
        core->inkColour = 0xFFFF0000;
        core->paperColour = 0xFF0000FF;
        SetTextOpaque();
        DrawTextAt(0, 0, none);
        texelsOfA(c.bytes, &ink, &blank);
        EXPECT_EQ(ink, c.redInk);
        EXPECT_EQ(blank, c.blueBlank);
    }
    // Put back, so the forced format does not reach the code that follows this test.
    vantor::text::ForceFontTextureFormat(0);
}

TEST_F(TextDrawingTest, ThirtyTwoAndOneBitAlphaTextDraws) {
    // The two formats differ in alpha depth, eight bits against one, yet the frame must match the
    // same mask exactly.
    for (D3DFORMAT format : {D3DFMT_A8R8G8B8, D3DFMT_A1R5G5B5}) {
        SCOPED_TRACE(static_cast<int>(format));
        vantor::text::ForceFontTextureFormat(format);
        vantor::text::RefreshD3D(1);
        char text[] = "Alpha 32";
        // The ink changes after the refresh, so the draw itself has to pick up the new colour.
        core->inkColour = 0xFF00FF00;
        auto frame = Draw([&] { DrawTextAt(20, 30, text); });
        EXPECT_EQ(Mismatches(frame, GlyphMask(640, 480, 20, 30, text), 0xFF00FF00, 0, RECT{}, false), 0);
    }
    vantor::text::ForceFontTextureFormat(0);
}

TEST_F(TextDrawingTest, TransparentTextLandsOnTheGlyphPixels) {
    char text[] = "Hello, World";
    core->inkColour = 0xFFFFFF00;
    auto frame = Draw([&] { DrawTextAt(10, 20, text); });
    ASSERT_EQ(frame.width, 640);
    auto mask = GlyphMask(640, 480, 10, 20, text);
    EXPECT_EQ(Mismatches(frame, mask, 0xFFFFFF00, 0, RECT{}, false), 0);
    // Twelve characters go out together in one draw call.
    EXPECT_EQ(vantor::text::LastDrawCalls(), 1);
}

TEST_F(TextDrawingTest, OpaqueTextFillsItsBox) {
    char text[] = "Box";
    core->inkColour = 0xFFFF0000;
    core->paperColour = 0xFF00FF00;
    // The paper is already set, so the first opaque draw has both colours to work with.
    SetTextOpaque();
    auto frame = Draw([&] { DrawTextAt(100, 50, text); });
    auto mask = GlyphMask(640, 480, 100, 50, text);
    // Three quads of 9 x 16 pixels, each 8 pixels after the last.
    EXPECT_EQ(Mismatches(frame, mask, 0xFFFF0000, 0xFF00FF00, RECT{100, 50, 100 + 8 * 2 + 9, 50 + 16}, true), 0);
}

TEST_F(TextDrawingTest, OpaqueOnZeroPaperDrawsABlackBox) {
    char text[] = "Ok";
    core->inkColour = 0xFF00FFFF;
    SetTextOpaque();
    auto frame = Draw([&] { DrawTextAt(0, 0, text); });
    auto mask = GlyphMask(640, 480, 0, 0, text);
    // Paper 0 must still cover the clear colour, as black. The box is 8 + 9 = 17 pixels wide: one
    // step to the second cell, then its full width.
    EXPECT_EQ(Mismatches(frame, mask, 0xFF00FFFF, 0xFF000000, RECT{0, 0, 17, 16}, true), 0);
}

TEST_F(TextDrawingTest, BlackInkOnZeroPaperIsNearlyBlack) {
    char text[] = "M";
    core->inkColour = 0;
    // Cleared to white, so that nearly black pixels can only come from the text.
    auto frame = Draw([&] { DrawTextAt(5, 5, text); }, 0xFFFFFFFF);
    auto mask = GlyphMask(640, 480, 5, 5, text);
    int inked = 0;
    // One cell drawn at (5, 5) ends at 14 across and 21 down, so this corner holds the whole
    // glyph.
    for (int j = 0; j < 30; ++j)
        for (int i = 0; i < 30; ++i)
            if (mask[static_cast<size_t>(j) * 640 + i]) {
                // Ink and paper are both 0 here, yet the ink must show one step above black in
                // each channel.
                EXPECT_EQ(frame.At(i, j) & 0xFFFFFF, 0x010101u) << i << "," << j;
                ++inked;
            }
    EXPECT_GT(inked, 10);
}

TEST_F(TextDrawingTest, CenterTextStartsHalfItsWidthLeft) {
    char text[] = "Centre";  // 48 pixels wide
    // Six characters of 8 pixels. Half of 48 is 24, so centring on 300 starts the text at 276. The
    // y value is used as given.
    EXPECT_EQ(TextWidth(text), 48);
    auto frame = Draw([&] { CenterText(300, 100, text); });
    auto mask = GlyphMask(640, 480, 276, 100, text);
    EXPECT_EQ(Mismatches(frame, mask, 0xFFFFFFFF, 0, RECT{}, false), 0);
    char odd[] = "abc";  // 24 wide: starts 12 left
    auto oddFrame = Draw([&] { CenterText(101, 0, odd); });
    EXPECT_EQ(Mismatches(oddFrame, GlyphMask(640, 480, 89, 0, odd), 0xFFFFFFFF, 0, RECT{}, false), 0);
}

TEST_F(TextDrawingTest, LineFeedsReturnToTheStartAndOtherControlsVanish) {
    // The line feed goes back to x = 40 and down 16 to y = 56. The tab must draw nothing and take
    // no width, which is why the second line is compared with "cde".
    char text[] = "ab\ncd\te";
    auto frame = Draw([&] { DrawTextAt(40, 40, text); });
    std::vector<bool> mask = GlyphMask(640, 480, 40, 40, "ab");
    std::vector<bool> second = GlyphMask(640, 480, 40, 56, "cde");  // line height: the space cell, 16
    // Joins the two lines into one mask, as the frame holds both.
    for (size_t i = 0; i < mask.size(); ++i) mask[i] = mask[i] || second[i];
    EXPECT_EQ(Mismatches(frame, mask, 0xFFFFFFFF, 0, RECT{}, false), 0);
}

TEST_F(TextDrawingTest, FiftyOneCharactersTakeTwoDrawCalls) {
    std::string line(51, 'x');
    // Reset just before the draw, so the count holds this text's calls only and can be checked
    // against the library's own figure.
    vantor::testing::ResetDrawCallCount();
    Draw([&] { DrawTextAt(0, 0, line.data()); });
    // A batch holds 50 characters: 51 are sent as 50 and 1, while the 50 below fit in one call.
    EXPECT_EQ(vantor::text::LastDrawCalls(), 2);
    EXPECT_EQ(vantor::testing::DrawCallCount(), 2);
    std::string fifty(50, 'x');
    Draw([&] { DrawTextAt(0, 0, fifty.data()); });
    EXPECT_EQ(vantor::text::LastDrawCalls(), 1);
}

TEST_F(TextDrawingTest, SceneTextFlushesByTheBufferCapacityForItsVertexSize) {
    // 8400 bytes hold 262 vertices of 32 bytes: 43 quads, so 44 characters take two draws.
    auto* positional = vantor::text::State().positional;
    ASSERT_NE(positional, nullptr);
    positional->world._11 = positional->world._22 = positional->world._33 = positional->world._44 = 1;
    std::string text(44, 'x');
    Draw([&] { DrawText3D(text.data()); });
    EXPECT_EQ(vantor::text::LastDrawCalls(), 2);
    // 43 quads of 6 vertices are 258, within the 262 that fit. A 44th would need 264.
    std::string fewer(43, 'x');
    Draw([&] { DrawText3D(fewer.data()); });
    EXPECT_EQ(vantor::text::LastDrawCalls(), 1);
}

TEST_F(TextDrawingTest, DrawingLeavesEveryDeviceStateAsItWas) {
    IDirect3DDevice9* device = GetD3DDevice();
    // A device far from what text draws with: depth on, no blending, other culling, another
    // stage operation and filter, a world transform and a texture of the scene's own.
    device->SetRenderState(D3DRS_ZENABLE, 1);
    device->SetRenderState(D3DRS_ALPHABLENDENABLE, 0);
    device->SetRenderState(D3DRS_CULLMODE, D3DCULL_CW);
    device->SetRenderState(D3DRS_FOGENABLE, 1);
    device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG2);
    device->SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_ADD);
    device->SetSamplerState(0, D3DSAMP_MINFILTER, D3DTEXF_POINT);
    D3DMATRIX world{};
    world._11 = world._22 = world._33 = 3;
    world._44 = 1;
    device->SetTransform(D3DTS_WORLD, &world);
    IDirect3DTexture9* scene = nullptr;
    // A texture of the test's own, bound to stage 0, where a draw that failed to restore the
    // binding would leave another in its place.
    ASSERT_EQ(device->CreateTexture(4, 4, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &scene, nullptr), D3D_OK);
    device->SetTexture(0, scene);
    struct Case {
        const char* name;
        std::function<void()> draw;
    };
    // Static, because the lambdas below capture nothing and can still name it.
    static char text[] = "state";
    const Case cases[] = {
        {"screen", [] { DrawTextAt(0, 0, text); }},
        {"scene", [] { DrawText3D(text); }},
        {"opaque screen",
         [] {
             SetTextOpaque();
             DrawTextAt(0, 0, text);
             // Opacity is a setting of the text library, not of the device, so the case turns it
             // off again itself.
             SetTextTransparent();
         }},
    };
    for (const Case& c : cases) {
        // Read anew for each case, so a difference is blamed on the draw that made it.
        const vantor::testing::DeviceStates found = vantor::testing::ReadDeviceStates(device);
        Draw(c.draw);
        // A draw that put out nothing would leave every state alone and pass without showing
        // anything.
        EXPECT_GT(vantor::text::LastDrawCalls(), 0) << c.name;
        const vantor::testing::DeviceStates left = vantor::testing::ReadDeviceStates(device);
        EXPECT_TRUE(left == found) << c.name << ": " << found.Difference(left);
    }
    // Unbound first, as the device holds its own reference to a bound texture.
    device->SetTexture(0, nullptr);
    scene->Release();
}

TEST_F(TextDrawingTest, DoubleByteCharacterSetsDrawThroughGdi) {
    char text[] = "Wide";
    for (int set : {128, 129, 134, 136}) {
        SetTextFontCharset("fixedsys", set);
        core->inkColour = 0xFF00FF00;
        auto frame = Draw([&] { DrawTextAt(30, 40, text); });
        EXPECT_EQ(vantor::text::LastDrawCalls(), 0) << set;  // no quads
        // GDI's own rendering of the same font, in the ink colour, on the render surface.
        HDC dc = CreateCompatibleDC(nullptr);
        HBITMAP bitmap = CreateCompatibleBitmap(dc, 640, 480);
        HBITMAP old = SelectObject(dc, bitmap);
        HFONT font = CreateFont(12, 0, 0, 0, FW_NORMAL, 0, 0, 0, static_cast<DWORD>(set), OUT_DEFAULT_PRECIS,
                                CLIP_DEFAULT_PRECIS, NONANTIALIASED_QUALITY, VARIABLE_PITCH, "fixedsys");
        HFONT oldFont = SelectObject(dc, font);
        SetTextColor(dc, RGB(255, 255, 255));
        SetBkMode(dc, TRANSPARENT);
        TextOut(dc, 30, 40, text, 4);
        std::vector<bool> mask(640 * 480);
        int inked = 0;
        // Fills the mask and counts its ink in one pass, so that an empty rendering is caught by
        // the check below.
        for (int j = 0; j < 480; ++j)
            for (int i = 0; i < 640; ++i) inked += (mask[j * 640 + i] = GetPixel(dc, i, j) != 0);
        SelectObject(dc, oldFont);
        SelectObject(dc, old);
        DeleteObject(font);
        DeleteObject(bitmap);
        DeleteDC(dc);
        EXPECT_GT(inked, 20);
        EXPECT_EQ(Mismatches(frame, mask, 0xFF00FF00, 0, RECT{}, false), 0) << set;
    }
}

TEST_F(TextDrawingTest, ModeChangeKeepsTextWorkingWithDefaultFont) {
    SetTextFont("Arial");
    SetTextSize(30);
    SetDisplayMode(800, 600, 32);
    ASSERT_EQ(errorWord, 0);
    // The name comes back as a block from the string service, so the caller frees it.
    char* name = GetTextFont();
    EXPECT_STREQ(name, "fixedsys");
    AllocOrFreeString(&name, 0);
    EXPECT_EQ(GetTextSize(), 12);
    char text[] = "After";
    // This position lies outside a 640 by 480 screen, so the text shows only if it is drawn for
    // the new size.
    auto frame = Draw([&] { DrawTextAt(700, 500, text); });
    ASSERT_EQ(frame.width, 800);
    EXPECT_EQ(Mismatches(frame, GlyphMask(800, 600, 700, 500, text), 0xFFFFFFFF, 0, RECT{}, false), 0);
}

TEST_F(TextDrawingTest, FailedModeChangeDrawsNothingAndKeepsTheStringCommands) {
    // From here no device can be created, so the mode change leaves GetD3DDevice null and the
    // calls below have to cope with that.
    vantor::testing::ForceDeviceCreationFailure(vantor::testing::DeviceCreationFailure::All, D3DERR_NOTAVAILABLE);
    SetDisplayMode(800, 600, 32);
    EXPECT_EQ(GetD3DDevice(), nullptr);
    char text[] = "nothing";
    DrawTextAt(0, 0, text);
    CenterText(0, 0, text);
    DrawText3D(text);
    SetTextSize(20);  // a rebuild with no device
    // Seven characters of 8 pixels, the same width as the default font gives with a device.
    EXPECT_EQ(TextWidth(text), 56);
    char* left = LeftString("abcdef", 3);
    EXPECT_STREQ(left, "abc");
    // Passes the earlier result as the block to free, so "abc" is released by this call and only
    // the token is left to free.
    left = vantor::text::FirstToken(left, "a b", " ");
    EXPECT_STREQ(left, "a");
    AllocOrFreeString(&left, 0);
    // Lifted before the next mode change, which would otherwise fail in the same way.
    vantor::testing::ForceDeviceCreationFailure(vantor::testing::DeviceCreationFailure::None);
    SetDisplayMode(640, 480, 32);
    ASSERT_NE(GetD3DDevice(), nullptr);
    auto frame = Draw([&] { DrawTextAt(0, 0, text); });
    // The size of 20 asked for without a device is gone: the mode change brings the default font
    // back, and that is what the mask shows.
    EXPECT_EQ(Mismatches(frame, GlyphMask(640, 480, 0, 0, text), 0xFFFFFFFF, 0, RECT{}, false), 0);
}

TEST_F(TextDrawingTest, LostDeviceRecoveryKeepsTextWorking) {
    vantor::testing::ForceDeviceLoss();
    // The first present meets the lost device. Only after the reset is allowed can the second one
    // bring it back, so the order of these four calls matters.
    PresentDisplay();
    vantor::testing::AllowDeviceReset();
    PresentDisplay();
    ASSERT_NE(GetD3DDevice(), nullptr);
    // The font texture must be there before anything is drawn, so it cannot depend on the draw
    // below.
    EXPECT_TRUE(vantor::text::GetFontTextureInfo().hasTexture);
    char text[] = "Back again";
    auto frame = Draw([&] { DrawTextAt(3, 7, text); });
    EXPECT_EQ(Mismatches(frame, GlyphMask(640, 480, 3, 7, text), 0xFFFFFFFF, 0, RECT{}, false), 0);
}

}  // namespace
