// Font settings and the glyph table, laid out without a device.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "runtime/core/checklist.h"
#include "runtime/core/core_record.h"
#include "runtime/text/string_commands.h"
#include "runtime/text/text_commands.h"
#include "runtime/text/text_hooks.h"
#include "runtime/text/text_state.h"

namespace {

IDirect3DDevice9* NoDevice() { return nullptr; }

// Each test builds the text library anew and destroys it afterwards, so fonts, sizes and styles do
// not carry over. The device getter is set before construction, and the string service is in the
// record before the record is passed on.
class FontSettingsTest : public ::testing::Test {
protected:
    void SetUp() override {
        GetCoreRecord()->stringService = AllocOrFreeString;
        vantor::text::SetDeviceGetter(NoDevice);
        vantor::text::Constructor(nullptr);
        vantor::text::PassCoreData(GetCoreRecord());
    }
    void TearDown() override { vantor::text::Destructor(); }

    // GetTextFont hands out a string that the caller owns, so it is copied and then freed here.
    static std::string FontName() {
        char* name = GetTextFont();
        std::string text = name ? name : "";
        AllocOrFreeString(&name, 0);
        return text;
    }
};

TEST_F(FontSettingsTest, DefaultsAfterSetUp) {
    EXPECT_EQ(FontName(), "fixedsys");
    EXPECT_EQ(GetTextSize(), 12);
    EXPECT_EQ(GetTextStyle(), 0);
    EXPECT_EQ(GetTextBackground(), 0);
    auto info = vantor::text::GetFontTextureInfo();
    EXPECT_EQ(info.size, 256u);  // "g" of the console face is 15 pixels high
    EXPECT_FALSE(info.hasTexture);
    EXPECT_FLOAT_EQ(info.scale, 1.0f);
}

TEST_F(FontSettingsTest, DefaultGlyphTable) {
    // 8 x 15 cells, 24 pixels apart (width + 16), 11 to a row, rows 17 apart.
    struct Case {
        int code, x, y;
    } cases[] = {{32, 0, 0}, {33, 24, 0}, {42, 240, 0}, {43, 0, 17}, {65, 0, 51}, {66, 24, 51}, {126, 144, 136}};
    // Position follows from code - 32: for 126 that is 94, or row 8 and column 6, hence x = 6 * 24
    // = 144 and y = 8 * 17 = 136.
    for (const Case& c : cases) {
        auto g = vantor::text::GetGlyph(c.code);
        EXPECT_FLOAT_EQ(g.left, c.x / 256.0f) << c.code;
        EXPECT_FLOAT_EQ(g.top, c.y / 256.0f) << c.code;
        // The right and bottom edges take in one pixel beyond the 8 by 15 cell, hence 9 and 16.
        // Coordinates are fractions of the 256-pixel texture.
        EXPECT_FLOAT_EQ(g.right, (c.x + 9) / 256.0f) << c.code;
        EXPECT_FLOAT_EQ(g.bottom, (c.y + 16) / 256.0f) << c.code;
        EXPECT_EQ(g.advance, 8);
        EXPECT_EQ(g.height, 15);
    }
    // Code 31 lies just below the first glyph and 256 just above the one-byte codes; both must
    // give an empty glyph.
    EXPECT_EQ(vantor::text::GetGlyph(31).advance, 0);
    EXPECT_EQ(vantor::text::GetGlyph(256).advance, 0);
}

TEST_F(FontSettingsTest, ItalicWidensCellsAndShortensAdvances) {
    SetTextItalic();
    auto g = vantor::text::GetGlyph('A');
    // w = 8 + 12 / 3 + 5 = 17; advance = 17 - 15 / 4.
    EXPECT_FLOAT_EQ(g.right - g.left, 18 / 256.0f);
    // The division is whole: 15 / 4 is 3, so 17 - 3 = 14. The 18 above is the 17-pixel cell plus
    // its extra edge pixel.
    EXPECT_EQ(g.advance, 14);
    EXPECT_EQ(GetTextStyle(), 1);
    SetTextBoldItalic();
    // The style is a set of bits, 1 for italic and 2 for bold. Each command replaces the whole
    // value, so bold after bold italic gives 2, not 3.
    EXPECT_EQ(GetTextStyle(), 3);
    SetTextBold();
    EXPECT_EQ(GetTextStyle(), 2);
    SetTextNormal();
    EXPECT_EQ(GetTextStyle(), 0);
}

TEST_F(FontSettingsTest, SizesAndTextureSizes) {
    SetTextSize(500);
    // Sizes above 100 are held at 100.
    EXPECT_EQ(GetTextSize(), 100);
    struct Case {
        const char* face;
        int characterSet;
        unsigned size;
        unsigned texture;
    } cases[] = {{"Arial", 1, 12, 256}, {"Arial", 1, 15, 256},  {"Arial", 1, 16, 512},
                 {"Arial", 1, 40, 512}, {"Arial", 1, 41, 1024}, {"Arial", 1, 100, 1024}};
    // The cases sit on both sides of each step: 15 still fits 256 and 16 needs 512, while 40 still
    // fits 512 and 41 needs 1024.
    for (const Case& c : cases) {
        SetTextFontCharset(c.face, c.characterSet);
        SetTextSize(c.size);
        EXPECT_EQ(vantor::text::GetGlyph('g').height, static_cast<int>(c.size)) << c.size;
        EXPECT_EQ(vantor::text::GetFontTextureInfo().size, c.texture) << c.size;
        // With a character set the cells sit two pixels apart.
        auto a = vantor::text::GetGlyph('!');
        auto space = vantor::text::GetGlyph(' ');
        // The cells are two pixels apart, but the right edge already includes one of them, so one
        // pixel remains. Multiplying by the texture size turns the fraction back into pixels.
        EXPECT_NEAR((a.left - space.right) * c.texture, 1.0f, 1e-3) << c.size;
    }
}

TEST_F(FontSettingsTest, CharacterSetZeroAfterAnotherUsesPointSizes) {
    // Zero is the set from the start, so this call does not count as a change and 12 keeps its
    // meaning as the cell height.
    SetTextFontCharset("Arial", 0);
    EXPECT_EQ(vantor::text::GetGlyph('g').height, 12);  // height 12 is the cell
    SetTextFontCharset("Arial", 1);
    EXPECT_EQ(vantor::text::GetGlyph('g').height, 12);
    // Back to 0: 12 points at 96 dots per inch is a 16-pixel character height.
    SetTextFontCharset("Arial", 0);
    int h = vantor::text::GetGlyph('g').height;
    // 12 * 96 / 72 = 16 is the height of the characters alone. The cell adds the font's internal
    // leading, so a small range is accepted instead of one exact number.
    EXPECT_GE(h, 17);
    EXPECT_LE(h, 19);
}

TEST_F(FontSettingsTest, FontNamesAreCutAt79Characters) {
    std::string longName(120, 'q');
    SetTextFont(longName.c_str());
    EXPECT_EQ(FontName(), std::string(79, 'q'));
    // A null name is ignored and the font stays as it was.
    SetTextFont(nullptr);
    EXPECT_EQ(FontName(), std::string(79, 'q'));
    SetTextFont("Arial");
    EXPECT_EQ(FontName(), "Arial");
}

TEST_F(FontSettingsTest, OpaqueAndTransparent) {
    SetTextOpaque();
    EXPECT_EQ(GetTextBackground(), 1);
    SetTextTransparent();
    EXPECT_EQ(GetTextBackground(), 0);
    // The commands with "To" in their names change the same setting as the two above.
    SetTextToOpaque();
    EXPECT_EQ(GetTextBackground(), 1);
    SetTextToTransparent();
    EXPECT_EQ(GetTextBackground(), 0);
}

TEST_F(FontSettingsTest, WidthAndHeightQueries) {
    char ab[] = "AB";
    char withControls[] = "A\tB\n";
    char empty[] = "";
    char newline[] = "\n";
    EXPECT_EQ(TextWidth(nullptr), 0);
    EXPECT_EQ(TextHeight(nullptr), 0);
    EXPECT_EQ(TextWidth(ab), 16);
    EXPECT_EQ(TextHeight(ab), 15);
    // The tab and the newline add no width, so this measures the same as "AB": 2 * 8 = 16.
    EXPECT_EQ(TextWidth(withControls), 16);
    EXPECT_EQ(TextWidth(empty), 0);
    EXPECT_EQ(TextHeight(empty), 0);
    EXPECT_EQ(TextHeight(newline), 0);
    EXPECT_EQ(vantor::text::TextWidthService(ab), 16);
    EXPECT_EQ(vantor::text::TextHeightService(ab), 15);
}

TEST_F(FontSettingsTest, SetFontServiceKeepsTheSizeForZero) {
    SetTextSize(20);
    char name[] = "Fixedsys";
    // Size 0 keeps the current 20 while the name still changes.
    vantor::text::SetFontService(name, 0);
    EXPECT_EQ(FontName(), "Fixedsys");
    EXPECT_EQ(GetTextSize(), 20);
    // A null name is accepted, and the size is applied all the same.
    vantor::text::SetFontService(nullptr, 30);
    EXPECT_EQ(GetTextSize(), 30);
}

TEST_F(FontSettingsTest, RefreshRestoresDefaultsAndKeepsLibraryMemory) {
    SetTextFont("Arial");
    SetTextSize(30);
    SetTextBold();
    auto* positional = vantor::text::State().positional;
    ASSERT_NE(positional, nullptr);
    // Allocated before the refresh and handed back as the previous result after it, so the string
    // memory must survive in between.
    char* left = LeftString("abc", 2);
    // 0 is the releasing half of a refresh and 1 the rebuilding half; the lines between them run
    // while the font objects are gone.
    vantor::text::RefreshD3D(0);
    // Without a device the string commands and the positional data stay usable.
    EXPECT_EQ(vantor::text::State().positional, positional);
    left = vantor::text::LeftString(left, "xyz", 1);
    EXPECT_STREQ(left, "x");
    char text[] = "abc";
    DrawTextAt(0, 0, text);  // nothing to draw with; must not touch freed objects
    vantor::text::RefreshD3D(1);
    EXPECT_EQ(FontName(), "fixedsys");
    EXPECT_EQ(GetTextSize(), 12);
    EXPECT_EQ(GetTextStyle(), 0);
    // The rebuild restores the default font settings but must keep the same positional block, as
    // its address is compared.
    EXPECT_EQ(vantor::text::State().positional, positional);
    AllocOrFreeString(&left, 0);
}

TEST_F(FontSettingsTest, ListFontsFillsTheChecklist) {
    CoreRecord* r = GetCoreRecord();
    ListFonts();
    EXPECT_EQ(r->checklistPresent, 1);
    EXPECT_EQ(r->checklistHasStrings, 1);
    EXPECT_EQ(r->checklistHasValues, 0);
    // The loop below relies on this count, so the test stops here if the list was not filled.
    ASSERT_GT(r->checklistCount, 2);
    bool fixedsys = false, liberation = false;
    for (int i = 0; i < r->checklistCount; ++i) {
        fixedsys |= std::strcmp(r->checklist[i].string, "Fixedsys") == 0;
        liberation |= std::strcmp(r->checklist[i].string, "Liberation Sans") == 0;
    }
    EXPECT_TRUE(fixedsys);
    EXPECT_TRUE(liberation);
    // The checklist lives in the shared record, so it is released before another test runs.
    FreeChecklist();
}

}  // namespace
