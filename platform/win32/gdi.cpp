// GDI over FreeType and fontconfig. Objects are records of our own behind the handle
// types; every handle is checked against the live set, so a stale or foreign handle is
// refused instead of followed.
#include "platform/win32/gdi.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_SYNTHESIS_H
#include FT_TRUETYPE_TABLES_H
#include <fontconfig/fontconfig.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <set>
#include <string>
#include <unordered_set>
#include <vector>

#include "platform/win32/codepage.h"

namespace {

// The kind is stored in each record because the handle types say nothing at run time; ObjectOf
// compares it before casting down, so a brush passed as a font is refused rather than read with
// the wrong layout.
enum class ObjectKind { Font, Bitmap, Brush };

// Common head of fonts, bitmaps and brushes. Handles carry a GdiObject pointer, and FreeObject
// deletes through that pointer, so the destructor must stay virtual for the face or the pixels to
// be released.
struct GdiObject {
    explicit GdiObject(ObjectKind k) : kind(k) {}
    virtual ~GdiObject() = default;
    ObjectKind kind;
    int selections = 0;  // contexts it is selected into
    // Set when an object is deleted while still selected. SelectObject then refuses it, and
    // Deselect frees it once selections falls to 0.
    bool deletePending = false;
    bool stock = false;
};

// Owns one FreeType face, already set to its size. The face has a single glyph slot, so a glyph
// loaded by LoadGlyph lasts only until the next load on the same font.
struct FontObject : GdiObject {
    FontObject() : GdiObject(ObjectKind::Font) {}
    ~FontObject() override {
        if (face) FT_Done_Face(face);
    }
    LOGFONTA log{};
    FT_Face face = nullptr;
    bool raster = false;  // the one-size console face
    bool synthBold = false;
    bool synthItalic = false;
    bool mono = true;
    int ascent = 0;
    int descent = 0;
    int fixedAdvance = 0;  // raster face: every cell is this wide
    // Advance widths in pixels by Windows-1252 byte, filled on demand by AdvanceOf. They hold for
    // the life of the record because the size and the styles are fixed in MakeFont.
    int advances[256] = {};
    bool advanceKnown[256] = {};
};

// Pixels stored as rows of pitch bytes. CreateDIBSection and GetBitmapPixels hand out pointers
// into storage, so it must not be resized after MakeBitmap.
struct BitmapObject : GdiObject {
    BitmapObject() : GdiObject(ObjectKind::Bitmap) {}
    int width = 0;
    int height = 0;
    int bitsPerPixel = 32;
    int pitch = 0;  // bytes
    bool topDown = true;
    std::vector<uint8_t> storage;
    uint8_t* Row(int y) {
        // Callers count y from the top whatever the storage order. In a bottom-up bitmap of height
        // 10, y 0 is stored row 9 and y 9 is stored row 0. Nothing is checked here, so y must
        // already be inside the bitmap.
        int row = topDown ? y : height - 1 - y;
        return storage.data() + static_cast<size_t>(row) * pitch;
    }
};

struct BrushObject : GdiObject {
    BrushObject() : GdiObject(ObjectKind::Brush) {}
    COLORREF colour = 0;
    bool hollow = false;
};

// Drawing state behind an HDC. The three pointers are not owned: each one set counts as one
// selection on its object, which DeleteDC gives back. A null font means the default font, and a
// null bitmap means that drawing calls succeed without painting.
struct DeviceContext {
    FontObject* font = nullptr;
    BitmapObject* bitmap = nullptr;
    BrushObject* brush = nullptr;
    COLORREF textColour = 0x000000;
    COLORREF bkColour = 0xFFFFFF;
    int bkMode = OPAQUE;
    UINT align = TA_LEFT | TA_TOP;
    int mapMode = MM_TEXT;
};

// The one shared state of the module: the libraries, the live handles and the system colours. The
// two sets decide whether a handle is valid, so every record must be inserted when made and erased
// before it is deleted.
struct GdiState {
    FT_Library freetype = nullptr;
    bool fontconfigReady = false;
    std::unordered_set<GdiObject*> objects;
    std::unordered_set<DeviceContext*> contexts;
    FontObject* defaultFont = nullptr;
    BrushObject* stockBrushes[6] = {};
    COLORREF sysColours[COLOR_SYSTEM_COUNT];
    GdiState() {
        static constexpr COLORREF defaults[COLOR_SYSTEM_COUNT] = {
            0xC8C8C8, 0x000000, 0xD1B499, 0xDBCDBF, 0xF0F0F0, 0xFFFFFF, 0x646464, 0x000000,
            0x000000, 0x000000, 0xB4B4B4, 0xFCF7F4, 0xABABAB, 0xFF9933, 0xFFFFFF, 0xF0F0F0,
            0xA0A0A0, 0x6D6D6D, 0x000000, 0x000000, 0xFFFFFF, 0x696969, 0xE3E3E3, 0x000000,
            0xE1FFFF, 0xB5B5B5, 0xCC6600, 0xEAD1B9, 0xF2E4D7, 0xFF9933, 0xF0F0F0};
        std::copy(std::begin(defaults), std::end(defaults), sysColours);
    }
};

// Built on first use. Nothing here takes a lock, so calls that reach this state must not run at
// the same time on several threads.
GdiState& State() {
    static GdiState state;
    return state;
}

// Each library is started once and skipped afterwards, so this can be called before every use. If
// only fontconfig fails, the FreeType handle is kept and the next call tries fontconfig again.
bool InitFreeType() {
    GdiState& s = State();
    if (!s.freetype && FT_Init_FreeType(&s.freetype) != 0) {
        s.freetype = nullptr;
        return false;
    }
    if (!s.fontconfigReady) {
        s.fontconfigReady = FcInit() == FcTrue;
        // fontconfig keeps its configuration until told to let go.
        if (s.fontconfigReady) std::atexit([] { FcFini(); });
    }
    return s.fontconfigReady;
}

// The pointer is only compared with the live set, never followed, until it is known to be a
// context. That is what makes a deleted HDC come back as null.
DeviceContext* ContextOf(HDC dc) {
    auto* c = reinterpret_cast<DeviceContext*>(dc);
    return State().contexts.count(c) ? c : nullptr;
}

template <typename T>
T* ObjectOf(void* handle, ObjectKind kind) {
    auto* o = static_cast<GdiObject*>(handle);
    // The order of the tests matters: kind may be read only after the set has confirmed that the
    // record still exists.
    if (!handle || !State().objects.count(o) || o->kind != kind) return nullptr;
    return static_cast<T*>(o);
}

FontObject* FontOf(HFONT f) { return ObjectOf<FontObject>(reinterpret_cast<void*>(f), ObjectKind::Font); }
BitmapObject* BitmapOf(HBITMAP b) { return ObjectOf<BitmapObject>(reinterpret_cast<void*>(b), ObjectKind::Bitmap); }
BrushObject* BrushOf(HBRUSH b) { return ObjectOf<BrushObject>(reinterpret_cast<void*>(b), ObjectKind::Brush); }

// Lookup for the untyped handle, where any kind will do. Contexts live in a set of their own, so
// an HDC passed here gives null.
GdiObject* AnyObjectOf(HGDIOBJ handle) {
    auto* o = reinterpret_cast<GdiObject*>(handle);
    if (!handle || !State().objects.count(o)) return nullptr;
    return o;
}

void FreeObject(GdiObject* object) {
    // Erased before the delete, so the live set never holds the address of a freed record.
    State().objects.erase(object);
    delete object;
}

// Drops one selection; an object deleted while selected goes once the last context lets go.
void Deselect(GdiObject* object) {
    // Null is accepted, so DeleteDC can pass its slots without testing them. The object may be
    // freed here, so a caller must not follow the pointer afterwards.
    if (!object) return;
    if (object->selections > 0) --object->selections;
    if (object->selections == 0 && object->deletePending) FreeObject(object);
}

bool IsConsoleFace(const char* name) { return name && strcasecmp(name, "fixedsys") == 0; }

// Asks fontconfig for the closest scalable font and returns its path, or an empty string. gotBold
// and gotItalic do not mean that the file is bold or italic, but that it meets what was asked.
// With weight 700 and a regular match, gotBold is false and MakeFont adds the boldness itself;
// with weight 400 and a regular match it is true.
std::string MatchFontFile(const char* faceName, int weight, bool italic, bool* gotBold, bool* gotItalic,
                          int* faceIndex) {
    *gotBold = weight < 600;
    *gotItalic = !italic;
    *faceIndex = 0;
    if (!InitFreeType()) return {};
    std::string family = faceName && *faceName ? faceName : "sans-serif";
    if (IsConsoleFace(faceName)) family = "DejaVu Sans Mono";
    FcPattern* pattern = FcPatternCreate();
    FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(family.c_str()));
    FcPatternAddInteger(pattern, FC_WEIGHT, weight >= 600 ? FC_WEIGHT_BOLD : FC_WEIGHT_REGULAR);
    FcPatternAddInteger(pattern, FC_SLANT, italic ? FC_SLANT_ITALIC : FC_SLANT_ROMAN);
    FcPatternAddBool(pattern, FC_SCALABLE, FcTrue);
    // FcFontMatch expects both substitutions to have been applied to the pattern first: the user's
    // configuration rules, then the library defaults for whatever is still unset.
    FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);
    FcResult result = FcResultNoMatch;
    FcPattern* match = FcFontMatch(nullptr, pattern, &result);
    std::string file;
    if (match) {
        FcChar8* path = nullptr;
        // The path belongs to the match pattern, so it is copied into the string before that
        // pattern is destroyed.
        if (FcPatternGetString(match, FC_FILE, 0, &path) == FcResultMatch && path)
            file = reinterpret_cast<const char*>(path);
        int w = 0, slant = 0, index = 0;
        if (FcPatternGetInteger(match, FC_WEIGHT, 0, &w) == FcResultMatch)
            *gotBold = (weight >= 600) == (w >= FC_WEIGHT_DEMIBOLD);
        if (FcPatternGetInteger(match, FC_SLANT, 0, &slant) == FcResultMatch)
            *gotItalic = italic == (slant != FC_SLANT_ROMAN);
        // One font file can hold several faces; without the index, FT_New_Face would open the
        // first one instead of the one matched.
        if (FcPatternGetInteger(match, FC_INDEX, 0, &index) == FcResultMatch) *faceIndex = index;
        FcPatternDestroy(match);
    }
    FcPatternDestroy(pattern);
    return file;
}

// Cell metrics as GDI gives them: the font's Windows ascent and descent.
void DesignMetrics(FT_Face face, double* winAscent, double* winDescent) {
    // The OS/2 table gives both values as positive distances from the baseline, while FreeType's
    // descender is negative below it, hence the sign change in the fallback.
    auto* os2 = static_cast<TT_OS2*>(FT_Get_Sfnt_Table(face, FT_SFNT_OS2));
    if (os2 && os2->usWinAscent + os2->usWinDescent > 0) {
        *winAscent = os2->usWinAscent;
        *winDescent = os2->usWinDescent;
    } else {
        *winAscent = face->ascender;
        *winDescent = -face->descender;
    }
    // MakeFont divides by the sum of the two, so a sum that is not positive is replaced by a split
    // of the em, 80 percent above the baseline and 20 below.
    if (*winAscent + *winDescent <= 0) {
        *winAscent = face->units_per_EM * 0.8;
        *winDescent = face->units_per_EM * 0.2;
    }
}

// Builds a font record from a LOGFONT: finds the file, opens the face, works out the cell and sets
// the pixel size. Until the end the record belongs to the unique_ptr, so every early return also
// closes the face.
FontObject* MakeFont(const LOGFONTA& log) {
    if (!InitFreeType()) return nullptr;
    auto font = std::make_unique<FontObject>();
    font->log = log;
    // The name comes from the caller and may fill the whole array; the terminator is forced in our
    // copy before it is used as a string.
    font->log.lfFaceName[LF_FACESIZE - 1] = 0;
    const bool bold = log.lfWeight >= 600;
    const bool italic = log.lfItalic != 0;
    font->raster = IsConsoleFace(font->log.lfFaceName);
    font->mono = font->raster || log.lfQuality == NONANTIALIASED_QUALITY || log.lfQuality == DRAFT_QUALITY;
    bool gotBold = false, gotItalic = false;
    int index = 0;
    std::string file = MatchFontFile(font->log.lfFaceName, log.lfWeight, italic, &gotBold, &gotItalic, &index);
    if (file.empty() || FT_New_Face(State().freetype, file.c_str(), index, &font->face) != 0) {
        // Left null so that the destructor, which runs on this return, does not close a face that
        // was never opened.
        font->face = nullptr;
        return nullptr;
    }
    font->synthBold = bold && !gotBold;
    font->synthItalic = italic && !gotItalic;
    // Glyphs are looked up by Unicode code point in LoadGlyph, so the face needs its Unicode map
    // active.
    FT_Select_Charmap(font->face, FT_ENCODING_UNICODE);
    double winAscent = 0, winDescent = 0;
    DesignMetrics(font->face, &winAscent, &winDescent);
    const double upem = font->face->units_per_EM > 0 ? font->face->units_per_EM : 2048;
    double ppem = 0;
    if (font->raster) {
        // The console face comes in one size only: an 8 x 15 cell.
        ppem = 13;
        font->ascent = 12;
        font->descent = 3;
        font->fixedAdvance = 8;
    } else if (log.lfHeight > 0) {
        // A positive height is the whole cell.
        ppem = log.lfHeight * upem / (winAscent + winDescent);
        // With design values 1900 and 500, an em of 2048 and height 24, ppem is 24 * 2048 / 2400 =
        // 20.48 and the ascent is 19. The descent is the remainder, 5, rather than a second
        // rounding, so the two always add up to the height asked for.
        font->ascent = static_cast<int>(std::lround(log.lfHeight * winAscent / (winAscent + winDescent)));
        font->descent = log.lfHeight - font->ascent;
    } else {
        // A negative height is the em size; zero asks for the default size.
        ppem = log.lfHeight < 0 ? -static_cast<double>(log.lfHeight) : 16.0;
        // Here the cell comes out taller than the height asked for. With the same design values
        // and height -16, the ascent is 1900 * 16 / 2048, rounded to 15, and the descent 500 * 16
        // / 2048, rounded to 4, so the cell is 19 pixels.
        font->ascent = static_cast<int>(std::lround(winAscent * ppem / upem));
        font->descent = static_cast<int>(std::lround(winDescent * ppem / upem));
    }
    if (ppem < 1) ppem = 1;
    if (ppem > 4000) ppem = 4000;
    // FreeType takes sizes in 1/64 point, and at 72 dpi a point is one pixel, so 20.48 pixels are
    // passed as 1311.
    FT_F26Dot6 size = static_cast<FT_F26Dot6>(std::lround(ppem * 64));
    if (FT_Set_Char_Size(font->face, 0, size, 72, 72) != 0) return nullptr;
    // From here the live set is the only keeper of the record; it goes through FreeObject.
    FontObject* raw = font.release();
    State().objects.insert(raw);
    return raw;
}

// Font of a context that has none selected, made on first need. It is marked as stock, so
// DeleteObject reports success but leaves it alone. After a failure the pointer stays null, so the
// result must be checked, and the next call tries again.
FontObject* DefaultFont() {
    GdiState& s = State();
    if (!s.defaultFont) {
        LOGFONTA log{};
        log.lfHeight = 16;
        log.lfWeight = FW_BOLD;
        log.lfQuality = NONANTIALIASED_QUALITY;
        std::strcpy(log.lfFaceName, "Liberation Sans");
        s.defaultFont = MakeFont(log);
        if (s.defaultFont) s.defaultFont->stock = true;
    }
    return s.defaultFont;
}

FontObject* FontFor(DeviceContext* c) { return c->font ? c->font : DefaultFont(); }

// Loads the glyph of one byte into the face's slot, with the synthetic styles applied.
bool LoadGlyph(FontObject* font, unsigned char byte, bool render) {
    // A character the font lacks gives index 0, which loads the font's missing-glyph shape instead
    // of failing.
    FT_UInt index = FT_Get_Char_Index(font->face, vantor::platform::CodePointOfWindows1252(byte));
    FT_Int32 flags = font->mono ? FT_LOAD_TARGET_MONO : FT_LOAD_TARGET_NORMAL;
    if (FT_Load_Glyph(font->face, index, flags) != 0) return false;
    FT_GlyphSlot slot = font->face->glyph;
    // The synthetic styles work on the loaded outline, so they must come before rendering. They
    // are also applied when only measuring, because emboldening can change the advance.
    if (font->synthItalic) FT_GlyphSlot_Oblique(slot);
    if (font->synthBold) FT_GlyphSlot_Embolden(slot);
    if (render && slot->format != FT_GLYPH_FORMAT_BITMAP) {
        if (FT_Render_Glyph(slot, font->mono ? FT_RENDER_MODE_MONO : FT_RENDER_MODE_NORMAL) != 0) return false;
    }
    return true;
}

// Width of one byte in whole pixels. FreeType gives 1/64 pixels, and adding 32 rounds to the
// nearest: 480 (7.5 pixels) becomes 512 >> 6 = 8. A glyph that fails to load is remembered with
// width 0 and not tried again.
int AdvanceOf(FontObject* font, unsigned char byte) {
    if (font->raster) return font->fixedAdvance;
    if (!font->advanceKnown[byte]) {
        int advance = 0;
        if (LoadGlyph(font, byte, false)) advance = static_cast<int>((font->face->glyph->advance.x + 32) >> 6);
        font->advances[byte] = advance;
        font->advanceKnown[byte] = true;
    }
    return font->advances[byte];
}

// A COLORREF has red in its low byte and pixels have blue there, so the outer bytes trade places:
// 0x112233 becomes 0x332211. ColourOf does the same swap in the other direction.
uint32_t PixelOf(COLORREF c) { return ((c & 0xFF) << 16) | (c & 0xFF00) | ((c >> 16) & 0xFF); }

COLORREF ColourOf(uint32_t pixel) { return ((pixel >> 16) & 0xFF) | (pixel & 0xFF00) | ((pixel & 0xFF) << 16); }

// Pixel access for the three depths bitmaps come in; pixels are 0x00RRGGBB.
uint32_t ReadPixel(BitmapObject* b, int x, int y) {
    // Coordinates are not checked here or in WritePixel; every caller clips to the bitmap first.
    uint8_t* row = b->Row(y);
    switch (b->bitsPerPixel) {
        case 32: {
            uint32_t v;
            // Copied with memcpy because a byte buffer may not be read through a wider pointer
            // type. The top byte is dropped, since programs can write anything there through the
            // DIB pointer.
            std::memcpy(&v, row + x * 4, 4);
            return v & 0xFFFFFF;
        }
        case 24: return row[x * 3] | (row[x * 3 + 1] << 8) | (row[x * 3 + 2] << 16);
        default: {
            uint16_t v;
            std::memcpy(&v, row + x * 2, 2);
            // Sixteen-bit pixels hold five bits per channel. Repeating the top bits in the low
            // ones spreads them over the full range: 31 becomes 248 | 7 = 255 and 16 becomes 128 |
            // 4 = 132.
            uint32_t r = (v >> 10) & 31, g = (v >> 5) & 31, bl = v & 31;
            return ((r << 3 | r >> 2) << 16) | ((g << 3 | g >> 2) << 8) | (bl << 3 | bl >> 2);
        }
    }
}

void WritePixel(BitmapObject* b, int x, int y, uint32_t pixel) {
    uint8_t* row = b->Row(y);
    switch (b->bitsPerPixel) {
        case 32: {
            uint32_t v = pixel & 0xFFFFFF;
            std::memcpy(row + x * 4, &v, 4);
            break;
        }
        case 24:
            row[x * 3] = pixel & 0xFF;
            row[x * 3 + 1] = (pixel >> 8) & 0xFF;
            row[x * 3 + 2] = (pixel >> 16) & 0xFF;
            break;
        default: {
            // Keeps the top five bits of each channel. A value that came from ReadPixel survives
            // the round trip: 132 >> 3 is 16 again.
            uint16_t v = static_cast<uint16_t>(((pixel >> 19) & 31) << 10 | ((pixel >> 11) & 31) << 5 |
                                               ((pixel >> 3) & 31));
            std::memcpy(row + x * 2, &v, 2);
            break;
        }
    }
}

// Left and top are inside the box, right and bottom are just outside it. A box whose right is not
// beyond its left, or whose bottom is not below its top, is empty, and the loops over it do
// nothing.
struct ClipBox {
    int left, top, right, bottom;
};

// The box is clamped to the bitmap here, so callers may pass rectangles that lie partly or wholly
// outside it.
void FillBox(BitmapObject* b, ClipBox box, uint32_t pixel) {
    box.left = std::max(box.left, 0);
    box.top = std::max(box.top, 0);
    box.right = std::min(box.right, b->width);
    box.bottom = std::min(box.bottom, b->height);
    for (int y = box.top; y < box.bottom; ++y)
        for (int x = box.left; x < box.right; ++x) WritePixel(b, x, y, pixel);
}

// Mixes each channel by coverage from 0 to 255. Adding 127 rounds to the nearest: 200 under 100 at
// coverage 64 gives (38200 + 6400 + 127) / 255 = 175. Coverage 0 returns the lower colour and 255
// the upper one exactly.
uint32_t Blend(uint32_t under, uint32_t over, int coverage) {
    uint32_t out = 0;
    for (int shift = 0; shift < 24; shift += 8) {
        int a = (under >> shift) & 0xFF, c = (over >> shift) & 0xFF;
        out |= static_cast<uint32_t>((a * (255 - coverage) + c * coverage + 127) / 255) << shift;
    }
    return out;
}

// Paints the rendered glyph in the slot. LoadGlyph must have been called with render set, and no
// other glyph of that font loaded since.
void DrawGlyph(BitmapObject* b, FT_GlyphSlot slot, int originX, int baseline, uint32_t ink, ClipBox clip, bool mono) {
    const FT_Bitmap& bm = slot->bitmap;
    int left = originX + slot->bitmap_left;
    // bitmap_top counts upwards from the baseline while y grows downwards, hence the subtraction.
    int top = baseline - slot->bitmap_top;
    // The clip box may come straight from a caller's rectangle; narrowing it to the bitmap is what
    // keeps WritePixel inside the storage.
    clip.left = std::max(clip.left, 0);
    clip.top = std::max(clip.top, 0);
    clip.right = std::min(clip.right, b->width);
    clip.bottom = std::min(clip.bottom, b->height);
    for (unsigned row = 0; row < bm.rows; ++row) {
        int y = top + static_cast<int>(row);
        if (y < clip.top || y >= clip.bottom) continue;
        // The cast makes the product signed. FreeType's pitch can be negative, and an unsigned row
        // would turn such an offset into a huge one.
        const unsigned char* src = bm.buffer + static_cast<ptrdiff_t>(row) * bm.pitch;
        for (unsigned col = 0; col < bm.width; ++col) {
            int x = left + static_cast<int>(col);
            if (x < clip.left || x >= clip.right) continue;
            int coverage;
            // One-bit glyphs pack eight pixels into a byte, leftmost in the highest bit: column 10
            // is byte 1, mask 0x80 >> 2 = 0x20.
            if (bm.pixel_mode == FT_PIXEL_MODE_MONO) coverage = (src[col >> 3] & (0x80 >> (col & 7))) ? 255 : 0;
            else coverage = src[col];
            if (coverage == 0) continue;
            if (mono || coverage == 255) WritePixel(b, x, y, ink);
            else WritePixel(b, x, y, Blend(ReadPixel(b, x, y), ink, coverage));
        }
    }
}

int MeasureBytes(FontObject* font, const unsigned char* text, int count) {
    int width = 0;
    for (int i = 0; i < count; ++i) width += AdvanceOf(font, text[i]);
    return width;
}

// Makes a zeroed, and so black, bitmap and registers it. Depths other than 32 and 24 are handled
// as 16 by the pixel functions. The size limit keeps the pitch arithmetic within an int.
BitmapObject* MakeBitmap(int width, int height, int bitsPerPixel, bool topDown) {
    if (width <= 0 || height <= 0 || width > 32768 || height > 32768) return nullptr;
    auto bitmap = std::make_unique<BitmapObject>();
    bitmap->width = width;
    bitmap->height = height;
    bitmap->bitsPerPixel = bitsPerPixel;
    // Rows are padded to whole 32-bit words, as DIBs require: 5 pixels of 24 bits are 120 bits,
    // which takes 4 words, so the pitch is 16 bytes.
    bitmap->pitch = ((width * bitsPerPixel + 31) / 32) * 4;
    bitmap->topDown = topDown;
    bitmap->storage.assign(static_cast<size_t>(bitmap->pitch) * height, 0);
    BitmapObject* raw = bitmap.release();
    State().objects.insert(raw);
    return raw;
}

// Puts an object into a context slot and returns the one it replaces. The new object is counted
// before the old one is released, so selecting the same object again goes from 1 to 2 and back to
// 1 without touching 0. The old object may be freed on the way, so the result may be used only as
// a handle value, never followed.
template <typename T>
T* Swap(T*& slot, T* object) {
    T* previous = slot;
    ++object->selections;
    slot = object;
    if (previous) Deselect(previous);
    return previous;
}

// Shared end of the DeleteObject overloads. False means only that the handle was unknown; a stock
// object gives true and is kept, and a selected one gives true and is freed later by Deselect.
bool DeleteAny(GdiObject* o) {
    if (!o || o->stock) return o != nullptr;
    if (o->selections > 0) {
        o->deletePending = true;
        return true;
    }
    FreeObject(o);
    return true;
}

}  // namespace

HFONT CreateFontA(int height, int width, int escapement, int orientation, int weight, DWORD italic, DWORD underline,
                  DWORD strikeOut, DWORD charSet, DWORD outPrecision, DWORD clipPrecision, DWORD quality,
                  DWORD pitchAndFamily, LPCSTR faceName) {
    LOGFONTA log{};
    log.lfHeight = height;
    log.lfWidth = width;
    log.lfEscapement = escapement;
    log.lfOrientation = orientation;
    log.lfWeight = weight;
    // Tested against 0 rather than just cut to a byte, because a value such as 256 would otherwise
    // turn into 0.
    log.lfItalic = static_cast<BYTE>(italic != 0);
    log.lfUnderline = static_cast<BYTE>(underline != 0);
    log.lfStrikeOut = static_cast<BYTE>(strikeOut != 0);
    log.lfCharSet = static_cast<BYTE>(charSet);
    log.lfOutPrecision = static_cast<BYTE>(outPrecision);
    log.lfClipPrecision = static_cast<BYTE>(clipPrecision);
    log.lfQuality = static_cast<BYTE>(quality);
    log.lfPitchAndFamily = static_cast<BYTE>(pitchAndFamily);
    // Copies at most LF_FACESIZE - 1 bytes; log starts out zeroed, so the last byte stays as the
    // terminator.
    if (faceName) std::strncpy(log.lfFaceName, faceName, LF_FACESIZE - 1);
    return CreateFontIndirectA(&log);
}

HFONT CreateFontIndirectA(const LOGFONTA* font) {
    if (!font) return nullptr;
    // The cast to GdiObject comes first in every function that returns an object handle, because
    // the lookups read the handle back as a GdiObject pointer.
    return reinterpret_cast<HFONT>(static_cast<GdiObject*>(MakeFont(*font)));
}

HDC CreateCompatibleDC(HDC) {
    auto* c = new DeviceContext();
    State().contexts.insert(c);
    return reinterpret_cast<HDC>(c);
}

BOOL DeleteDC(HDC dc) {
    DeviceContext* c = ContextOf(dc);
    if (!c) return FALSE;
    // The context leaves the live set first; releasing its objects then frees those whose deletion
    // was waiting for this context.
    State().contexts.erase(c);
    Deselect(c->font);
    Deselect(c->bitmap);
    Deselect(c->brush);
    delete c;
    return TRUE;
}

// The context given is not consulted: every such bitmap is 32 bits deep and stored top row first,
// the layout GetBitmapPixels can expose.
HBITMAP CreateCompatibleBitmap(HDC, int width, int height) {
    return reinterpret_cast<HBITMAP>(static_cast<GdiObject*>(MakeBitmap(width, height, 32, true)));
}

HBITMAP CreateDIBSection(HDC, const BITMAPINFO* info, UINT usage, void** bits, HANDLE section, DWORD) {
    // Cleared before any check, so a caller sees null on every failure path.
    if (bits) *bits = nullptr;
    if (!info || usage != DIB_RGB_COLORS || section || info->bmiHeader.biCompression != BI_RGB) return nullptr;
    int bpp = info->bmiHeader.biBitCount;
    if (bpp != 32 && bpp != 24 && bpp != 16) return nullptr;
    LONG h = info->bmiHeader.biHeight;
    // This one value has no positive counterpart in 32 bits, so it cannot be negated below.
    // Otherwise the sign gives the row order: -480 is 480 rows stored from the top, 480 is stored
    // from the bottom.
    if (h == INT32_MIN) return nullptr;
    BitmapObject* b = MakeBitmap(info->bmiHeader.biWidth, h < 0 ? -h : h, bpp, h < 0);
    if (!b) return nullptr;
    // Points into the bitmap's own storage: the program writes pixels there directly, and the
    // pointer is good only until the bitmap is freed.
    if (bits) *bits = b->storage.data();
    return reinterpret_cast<HBITMAP>(static_cast<GdiObject*>(b));
}

HBRUSH CreateSolidBrush(COLORREF colour) {
    auto* b = new BrushObject();
    b->colour = colour & 0xFFFFFF;
    State().objects.insert(b);
    return reinterpret_cast<HBRUSH>(static_cast<GdiObject*>(b));
}

// Each stock brush is made when first asked for and then kept, so the same index always gives the
// same handle. Only brush indices are served; anything outside 0 to NULL_BRUSH gives null.
HGDIOBJ GetStockObject(int index) {
    GdiState& s = State();
    if (index < 0 || index > NULL_BRUSH) return nullptr;
    if (!s.stockBrushes[index]) {
        static constexpr COLORREF colours[6] = {0xFFFFFF, 0xC0C0C0, 0x808080, 0x404040, 0x000000, 0};
        auto* b = new BrushObject();
        b->colour = colours[index];
        b->hollow = index == NULL_BRUSH;
        b->stock = true;
        s.objects.insert(b);
        s.stockBrushes[index] = b;
    }
    return reinterpret_cast<HGDIOBJ>(static_cast<GdiObject*>(s.stockBrushes[index]));
}

HFONT SelectObject(HDC dc, HFONT font) {
    DeviceContext* c = ContextOf(dc);
    FontObject* f = FontOf(font);
    if (!c || !f || f->deletePending) return nullptr;
    FontObject* previous = Swap(c->font, f);
    // A context that had no font of its own reports the default font, so the usual pattern of
    // keeping the old handle and selecting it again later works from the first call.
    return reinterpret_cast<HFONT>(static_cast<GdiObject*>(previous ? previous : DefaultFont()));
}

HBITMAP SelectObject(HDC dc, HBITMAP bitmap) {
    DeviceContext* c = ContextOf(dc);
    BitmapObject* b = BitmapOf(bitmap);
    if (!c || !b || b->deletePending) return nullptr;
    // A bitmap lives in one context at a time.
    if (b->selections > 0 && c->bitmap != b) return nullptr;
    // Already in place: returning early leaves the selection count alone and gives the caller the
    // same handle back.
    if (c->bitmap == b) return bitmap;
    BitmapObject* previous = Swap(c->bitmap, b);
    // Null also comes back from the first successful selection, since a new context has no bitmap;
    // the brush overload does the same.
    return reinterpret_cast<HBITMAP>(static_cast<GdiObject*>(previous));
}

HBRUSH SelectObject(HDC dc, HBRUSH brush) {
    DeviceContext* c = ContextOf(dc);
    BrushObject* b = BrushOf(brush);
    if (!c || !b || b->deletePending) return nullptr;
    BrushObject* previous = Swap(c->brush, b);
    return reinterpret_cast<HBRUSH>(static_cast<GdiObject*>(previous));
}

// Looks up the kind and passes on to the typed overload, so that the rules for fonts, bitmaps and
// brushes stay in one place each.
HGDIOBJ SelectObject(HDC dc, HGDIOBJ object) {
    GdiObject* o = AnyObjectOf(object);
    if (!o) return nullptr;
    switch (o->kind) {
        case ObjectKind::Font: return reinterpret_cast<HGDIOBJ>(SelectObject(dc, reinterpret_cast<HFONT>(object)));
        case ObjectKind::Bitmap: return reinterpret_cast<HGDIOBJ>(SelectObject(dc, reinterpret_cast<HBITMAP>(object)));
        case ObjectKind::Brush: return reinterpret_cast<HGDIOBJ>(SelectObject(dc, reinterpret_cast<HBRUSH>(object)));
    }
    return nullptr;
}

// The typed overloads also check the kind, so a live handle of another kind is refused and nothing
// is deleted.
BOOL DeleteObject(HFONT font) { return DeleteAny(FontOf(font)) ? TRUE : FALSE; }
BOOL DeleteObject(HBITMAP bitmap) { return DeleteAny(BitmapOf(bitmap)) ? TRUE : FALSE; }
BOOL DeleteObject(HBRUSH brush) { return DeleteAny(BrushOf(brush)) ? TRUE : FALSE; }
BOOL DeleteObject(HGDIOBJ object) { return DeleteAny(AnyObjectOf(object)) ? TRUE : FALSE; }

COLORREF SetTextColor(HDC dc, COLORREF colour) {
    DeviceContext* c = ContextOf(dc);
    if (!c) return CLR_INVALID;
    COLORREF previous = c->textColour;
    // Only 24 bits are kept, so a stored colour can never equal CLR_INVALID, which reports a bad
    // context.
    c->textColour = colour & 0xFFFFFF;
    return previous;
}

COLORREF GetTextColor(HDC dc) {
    DeviceContext* c = ContextOf(dc);
    return c ? c->textColour : CLR_INVALID;
}

COLORREF SetBkColor(HDC dc, COLORREF colour) {
    DeviceContext* c = ContextOf(dc);
    if (!c) return CLR_INVALID;
    COLORREF previous = c->bkColour;
    c->bkColour = colour & 0xFFFFFF;
    return previous;
}

COLORREF GetBkColor(HDC dc) {
    DeviceContext* c = ContextOf(dc);
    return c ? c->bkColour : CLR_INVALID;
}

int SetBkMode(HDC dc, int mode) {
    DeviceContext* c = ContextOf(dc);
    if (!c || (mode != OPAQUE && mode != TRANSPARENT)) return 0;
    int previous = c->bkMode;
    c->bkMode = mode;
    return previous;
}

int GetBkMode(HDC dc) {
    DeviceContext* c = ContextOf(dc);
    return c ? c->bkMode : 0;
}

UINT SetTextAlign(HDC dc, UINT align) {
    DeviceContext* c = ContextOf(dc);
    if (!c) return GDI_ERROR;
    UINT previous = c->align;
    c->align = align;
    return previous;
}

int SetMapMode(HDC dc, int mode) {
    DeviceContext* c = ContextOf(dc);
    if (!c) return 0;
    int previous = c->mapMode;
    c->mapMode = mode;
    return previous;
}

BOOL GetTextExtentPoint32A(HDC dc, LPCSTR text, int count, SIZE* size) {
    if (!size) return FALSE;
    // Cleared before the remaining checks, so a failed call leaves zeros rather than old values.
    size->cx = size->cy = 0;
    if (count < 0 || (!text && count > 0)) return FALSE;
    // A missing context still measures, with the default font.
    DeviceContext* c = ContextOf(dc);
    FontObject* font = c ? FontFor(c) : DefaultFont();
    if (!font) return FALSE;
    // The width is the sum of the advances, the same figure ExtTextOutA uses when it is given no
    // dx, so measured and drawn text agree.
    size->cx = MeasureBytes(font, reinterpret_cast<const unsigned char*>(text), count);
    size->cy = font->ascent + font->descent;
    return TRUE;
}

BOOL GetTextMetricsA(HDC dc, TEXTMETRICA* metrics) {
    DeviceContext* c = ContextOf(dc);
    if (!c || !metrics) return FALSE;
    FontObject* font = FontFor(c);
    if (!font) return FALSE;
    *metrics = TEXTMETRICA{};
    metrics->tmAscent = font->ascent;
    metrics->tmDescent = font->descent;
    metrics->tmHeight = font->ascent + font->descent;
    metrics->tmAveCharWidth = AdvanceOf(font, 'x');
    int widest = 0;
    // The first call on a font loads each of these glyphs; later calls read the cached advances.
    for (int ch = 32; ch < 256; ++ch) widest = std::max(widest, AdvanceOf(font, static_cast<unsigned char>(ch)));
    metrics->tmMaxCharWidth = widest;
    metrics->tmWeight = font->log.lfWeight ? font->log.lfWeight : FW_NORMAL;
    metrics->tmDigitizedAspectX = metrics->tmDigitizedAspectY = 96;
    metrics->tmFirstChar = 32;
    metrics->tmLastChar = 255;
    metrics->tmDefaultChar = '?';
    metrics->tmBreakChar = ' ';
    metrics->tmItalic = font->log.lfItalic;
    metrics->tmPitchAndFamily = font->raster ? FF_MODERN : (FF_DONTCARE | 0x06);
    metrics->tmCharSet = font->log.lfCharSet;
    return TRUE;
}

// Paints in a fixed order: the opaque rectangle, the paper behind the text, then the glyphs. The
// point x, y is the top left corner of the first cell. With dx, each entry replaces the font's own
// advance for that byte.
BOOL ExtTextOutA(HDC dc, int x, int y, UINT options, const RECT* rect, LPCSTR text, UINT count, const INT* dx) {
    DeviceContext* c = ContextOf(dc);
    // The count is used as an int below, so values beyond its range are refused.
    if (!c || (!text && count > 0) || count > 0x7FFFFFFF) return FALSE;
    FontObject* font = FontFor(c);
    if (!font) return FALSE;
    BitmapObject* b = c->bitmap;
    const auto* bytes = reinterpret_cast<const unsigned char*>(text);
    const int n = static_cast<int>(count);
    int width = 0;
    for (int i = 0; i < n; ++i) width += dx ? dx[i] : AdvanceOf(font, bytes[i]);
    if (!b) return TRUE;  // nothing to draw into
    const uint32_t paper = PixelOf(c->bkColour);
    ClipBox clip{0, 0, b->width, b->height};
    if (rect && (options & ETO_OPAQUE)) FillBox(b, {rect->left, rect->top, rect->right, rect->bottom}, paper);
    // Set after the opaque fill, so it limits only the paper and the glyphs. The rectangle may
    // reach outside the bitmap; FillBox and DrawGlyph narrow it again.
    if (rect && (options & ETO_CLIPPED)) clip = {rect->left, rect->top, rect->right, rect->bottom};
    const int cell = font->ascent + font->descent;
    // The paper for the whole string goes down before any glyph. Filling it cell by cell would cut
    // off parts of a glyph that hang over into the next cell.
    if (c->bkMode == OPAQUE) {
        ClipBox box{x, y, x + width, y + cell};
        box.left = std::max(box.left, clip.left);
        box.top = std::max(box.top, clip.top);
        box.right = std::min(box.right, clip.right);
        box.bottom = std::min(box.bottom, clip.bottom);
        FillBox(b, box, paper);
    }
    const uint32_t ink = PixelOf(c->textColour);
    int penX = x;
    const int baseline = y + font->ascent;
    for (int i = 0; i < n; ++i) {
        if (LoadGlyph(font, bytes[i], true)) {
            int glyphX = penX;
            if (font->raster) {
                // Centre the outline glyph in its console cell.
                int outlineAdvance = static_cast<int>((font->face->glyph->advance.x + 32) >> 6);
                // A glyph 6 pixels wide in the 8-pixel cell moves right by 1. Only the drawing
                // position shifts; the pen still moves by whole cells.
                glyphX += (font->fixedAdvance - outlineAdvance) / 2;
            }
            DrawGlyph(b, font->face->glyph, glyphX, baseline, ink, clip, font->mono);
        }
        // The pen moves on even when the glyph could not be loaded, which keeps the text in step
        // with the width used for the paper.
        penX += dx ? dx[i] : AdvanceOf(font, bytes[i]);
    }
    return TRUE;
}

BOOL TextOutA(HDC dc, int x, int y, LPCSTR text, int count) {
    if (count < 0) return FALSE;
    return ExtTextOutA(dc, x, y, 0, nullptr, text, static_cast<UINT>(count), nullptr);
}

// Collects all entries first and then calls proc for each, the console face ahead of the installed
// fonts. Returns the last value from proc, or 1 when nothing was found; a 0 from proc stops the
// listing.
int EnumFontFamiliesA(HDC, LPCSTR family, FONTENUMPROCA proc, LPARAM data) {
    if (!proc || !InitFreeType()) return 0;
    struct Entry {
        std::string family;
        std::string style;
        bool raster;
    };
    std::vector<Entry> entries;
    if (!family || IsConsoleFace(family)) entries.push_back({"Fixedsys", "Regular", true});
    if (!family || !IsConsoleFace(family)) {
        FcPattern* pattern = FcPatternCreate();
        if (family) FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(family));
        FcObjectSet* set = FcObjectSetBuild(FC_FAMILY, FC_STYLE, nullptr);
        FcFontSet* fonts = FcFontList(nullptr, pattern, set);
        std::set<std::string> seen;
        std::vector<Entry> found;
        if (fonts) {
            for (int i = 0; i < fonts->nfont; ++i) {
                FcChar8* name = nullptr;
                FcChar8* style = nullptr;
                if (FcPatternGetString(fonts->fonts[i], FC_FAMILY, 0, &name) != FcResultMatch || !name) continue;
                FcPatternGetString(fonts->fonts[i], FC_STYLE, 0, &style);
                // The names belong to the font set, so they are copied before it is destroyed.
                std::string n = reinterpret_cast<const char*>(name);
                std::string s = style ? reinterpret_cast<const char*>(style) : "";
                // All families: one call per family; one family: one call per style.
                std::string key = family ? n + "|" + s : n;
                if (seen.insert(key).second) found.push_back({n, s, false});
            }
            FcFontSetDestroy(fonts);
        }
        FcObjectSetDestroy(set);
        FcPatternDestroy(pattern);
        // fontconfig promises no order, so the list is sorted to give callers the same sequence
        // each time.
        std::sort(found.begin(), found.end(),
                  [](const Entry& a, const Entry& b) { return a.family + a.style < b.family + b.style; });
        entries.insert(entries.end(), found.begin(), found.end());
    }
    int result = 1;
    for (const Entry& e : entries) {
        ENUMLOGFONTA font{};
        // The record is zeroed and each copy stops one byte short of its field, so long names are
        // cut but still terminated.
        std::strncpy(font.elfLogFont.lfFaceName, e.family.c_str(), LF_FACESIZE - 1);
        std::strncpy(reinterpret_cast<char*>(font.elfFullName), e.family.c_str(), LF_FULLFACESIZE - 1);
        std::strncpy(reinterpret_cast<char*>(font.elfStyle), e.style.c_str(), LF_FACESIZE - 1);
        font.elfLogFont.lfHeight = e.raster ? 15 : 16;
        font.elfLogFont.lfWeight = FW_NORMAL;
        font.elfLogFont.lfPitchAndFamily = e.raster ? FIXED_PITCH | FF_MODERN : VARIABLE_PITCH;
        TEXTMETRICA metrics{};
        metrics.tmHeight = font.elfLogFont.lfHeight;
        result = proc(&font.elfLogFont, &metrics, e.raster ? RASTER_FONTTYPE : TRUETYPE_FONTTYPE, data);
        if (result == 0) break;
    }
    return result;
}

int GetDeviceCaps(HDC dc, int index) {
    switch (index) {
        case LOGPIXELSX:
        case LOGPIXELSY: return 96;
        case BITSPIXEL: return 32;
        case PLANES: return 1;
        case HORZRES:
        // There is no screen behind a context, so its resolution is the size of the selected
        // bitmap, or 0 without one.
        case VERTRES: {
            DeviceContext* c = ContextOf(dc);
            if (!c || !c->bitmap) return 0;
            return index == HORZRES ? c->bitmap->width : c->bitmap->height;
        }
        default: return 0;
    }
}

// Computes number * numerator / denominator with a 64-bit product, so the multiplication cannot
// overflow. A size of 10 points at 96 dpi is MulDiv(10, 96, 72): (960 + 36) / 72 = 13. A zero
// denominator or a result too large for an int gives -1.
int MulDiv(int number, int numerator, int denominator) {
    if (denominator == 0) return -1;
    const int64_t product = static_cast<int64_t>(number) * numerator;
    // The sign is set aside and the division done on magnitudes, because adding half the divisor
    // rounds correctly only for positive values: 21 / 2 gives 11 and -21 / 2 gives -11.
    const bool negative = (product < 0) != (denominator < 0);
    const uint64_t magnitude = product < 0 ? static_cast<uint64_t>(-product) : static_cast<uint64_t>(product);
    const uint64_t divisor = denominator < 0 ? static_cast<uint64_t>(-static_cast<int64_t>(denominator))
                                             : static_cast<uint64_t>(denominator);
    // Halves round away from zero.
    const uint64_t quotient = (magnitude + divisor / 2) / divisor;
    if (quotient > 0x7FFFFFFFull) return -1;
    return negative ? -static_cast<int>(quotient) : static_cast<int>(quotient);
}

int FillRect(HDC dc, const RECT* rect, HBRUSH brush) {
    DeviceContext* c = ContextOf(dc);
    BrushObject* b = BrushOf(brush);
    if (!c || !rect || !b) return 0;
    // A hollow brush, or a context without a bitmap, paints nothing but still counts as success.
    if (c->bitmap && !b->hollow)
        FillBox(c->bitmap, {rect->left, rect->top, rect->right, rect->bottom}, PixelOf(b->colour));
    return 1;
}

BOOL BitBlt(HDC dest, int x, int y, int width, int height, HDC source, int sourceX, int sourceY, DWORD rop) {
    DeviceContext* d = ContextOf(dest);
    if (!d) return FALSE;
    BitmapObject* to = d->bitmap;
    // These two need no source, so they are handled before the source context is looked up, and
    // that handle may be null.
    if (rop == BLACKNESS || rop == WHITENESS) {
        if (to) FillBox(to, {x, y, x + width, y + height}, rop == BLACKNESS ? 0 : 0xFFFFFF);
        return TRUE;
    }
    if (rop != SRCCOPY) return FALSE;
    DeviceContext* s = ContextOf(source);
    if (!s) return FALSE;
    BitmapObject* from = s->bitmap;
    if (!to || !from || width <= 0 || height <= 0) return TRUE;
    // Clip against both bitmaps.
    if (x < 0) {
        sourceX -= x;
        width += x;
        x = 0;
    }
    if (y < 0) {
        sourceY -= y;
        height += y;
        y = 0;
    }
    // Runs after the destination has been clipped, which may already have raised the source
    // position. This step only moves x and y up, so they stay at 0 or more. With x -3, source 0
    // and width 10, the earlier step gives x 0, source 3 and width 7, and nothing is left to do
    // here.
    if (sourceX < 0) {
        x -= sourceX;
        width += sourceX;
        sourceX = 0;
    }
    if (sourceY < 0) {
        y -= sourceY;
        height += sourceY;
        sourceY = 0;
    }
    // Limits the far edges to whichever bitmap ends first. The size can drop to 0 or below when
    // the areas do not meet, and this must be tested before it is used to size the buffer.
    width = std::min({width, to->width - x, from->width - sourceX});
    height = std::min({height, to->height - y, from->height - sourceY});
    if (width <= 0 || height <= 0) return TRUE;
    // Overlapping copies inside one bitmap go through a copy of the source rows.
    std::vector<uint32_t> rows(static_cast<size_t>(width) * height);
    for (int row = 0; row < height; ++row)
        for (int col = 0; col < width; ++col)
            rows[static_cast<size_t>(row) * width + col] = ReadPixel(from, sourceX + col, sourceY + row);
    for (int row = 0; row < height; ++row)
        for (int col = 0; col < width; ++col)
            WritePixel(to, x + col, y + row, rows[static_cast<size_t>(row) * width + col]);
    return TRUE;
}

// Needs its own bounds check because ReadPixel has none; outside the bitmap the answer is
// CLR_INVALID, as for a bad context.
COLORREF GetPixel(HDC dc, int x, int y) {
    DeviceContext* c = ContextOf(dc);
    if (!c || !c->bitmap || x < 0 || y < 0 || x >= c->bitmap->width || y >= c->bitmap->height) return CLR_INVALID;
    return ColourOf(ReadPixel(c->bitmap, x, y));
}

DWORD GetSysColor(int index) {
    if (index < 0 || index >= COLOR_SYSTEM_COUNT) return 0;
    return State().sysColours[index];
}

// Indices out of range are skipped while the others still take effect, and the call returns TRUE.
// The new values are seen by later GetSysColor calls; nothing is repainted.
BOOL SetSysColors(int count, const INT* indices, const COLORREF* colours) {
    if (count < 0 || (count > 0 && (!indices || !colours))) return FALSE;
    for (int i = 0; i < count; ++i)
        if (indices[i] >= 0 && indices[i] < COLOR_SYSTEM_COUNT) State().sysColours[indices[i]] = colours[i] & 0xFFFFFF;
    return TRUE;
}

namespace vantor::platform {

// Gives direct access to the pixels of a 32-bit bitmap; other depths are refused because the
// pointer steps in whole 32-bit pixels. The pointer is good only until the bitmap is freed.
bool GetBitmapPixels(HBITMAP bitmap, BitmapPixels* out) {
    BitmapObject* b = BitmapOf(bitmap);
    if (!out) return false;
    *out = BitmapPixels{};
    if (!b || b->bitsPerPixel != 32) return false;
    out->pixels = reinterpret_cast<uint32_t*>(b->Row(0));
    out->width = b->width;
    out->height = b->height;
    // The pitch is negative for bottom-up storage, so pixels + y * pitchInPixels works for both
    // orders. At width 4 and height 3, row 0 starts at byte 32 and the pitch is -4 pixels, which
    // puts row 2 at byte 0.
    out->pitchInPixels = b->topDown ? b->pitch / 4 : -(b->pitch / 4);
    return true;
}

HBITMAP GetSelectedBitmap(HDC dc) {
    DeviceContext* c = ContextOf(dc);
    return c ? reinterpret_cast<HBITMAP>(static_cast<GdiObject*>(c->bitmap)) : nullptr;
}

const char* ResolveFontFile(const char* faceName, int weight, bool italic) {
    // Keeps the result alive after the return. The next call overwrites it, so a caller that needs
    // the path for longer must copy it. With no match the string is empty, not null.
    static std::string last;
    bool b = false, i = false;
    int index = 0;
    last = MatchFontFile(faceName, weight, italic, &b, &i, &index);
    return last.c_str();
}

}  // namespace vantor::platform
