// The text library's lifecycle, its font settings and the font texture: the 224 characters
// 32..255 of one GDI font drawn once into a square texture, with a glyph table.
#include <algorithm>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "platform/win32/com.h"
#include "runtime/core/checklist.h"
#include "runtime/core/errors.h"
#include "runtime/display/display_library.h"
#include "runtime/display/pass_states.h"
#include "runtime/text/text_hooks.h"
#include "runtime/text/text_state.h"

namespace vantor::text {

namespace {

// Read by ConstructBody only, so a new getter counts from the next Constructor or RefreshD3D(1).
DeviceGetter gDeviceGetterOverride = nullptr;
D3DFORMAT gFormatOverride = D3DFMT_UNKNOWN;

bool IsDoubleByteCharset(int set) { return set == 128 || set == 129 || set == 134 || set == 136; }

// The height has three forms. With a character set given, size is used as the cell height and the
// set is remembered; with none given and none remembered, size is multiplied by textureScale; with
// a remembered set, size counts as points. ResetFontSettings forgets the remembered set.
HFONT CreateTextFont(BYTE italic, int characterSet, const char* name, HDC dc, int weight, unsigned int size) {
    TextState& s = State();
    int height = 0;
    int set = ANSI_CHARSET;
    if (characterSet != 0) {
        height = static_cast<int>(size);
        set = characterSet;
        s.lastCharacterSet = characterSet;
    } else if (s.lastCharacterSet == 0) {
        height = static_cast<int>(static_cast<float>(size) * s.textureScale);
        set = ANSI_CHARSET;
    } else {
        int dots = static_cast<int>(static_cast<float>(GetDeviceCaps(dc, LOGPIXELSY)) * s.textureScale);
        // A negative height asks GDI for character height without internal leading: 12 points at
        // 96 dots per inch and scale 1 give -16.
        height = -MulDiv(static_cast<int>(size), dots, 72);
        set = s.lastCharacterSet;
    }
    // Must follow the branches above, since the first of them changes lastCharacterSet.
    s.doubleByte = IsDoubleByteCharset(s.lastCharacterSet) ? 1 : 0;
    return CreateFont(height, 0, 0, 0, weight, italic, 0, 0, static_cast<DWORD>(set), OUT_DEFAULT_PRECIS,
                      CLIP_DEFAULT_PRECIS, NONANTIALIASED_QUALITY, VARIABLE_PITCH, name);
}

// w and h are the cell in pixels; shift moves the drawn glyph right within it, and reduction comes
// off the advance.
struct GlyphExtent {
    int w, h, shift, reduction;
};

GlyphExtent MeasureGlyph(HDC dc, int code) {
    TextState& s = State();
    char c = static_cast<char>(code);
    SIZE extent{};
    GetTextExtentPoint32(dc, &c, 1, &extent);
    GlyphExtent g{extent.cx, extent.cy, 0, 0};
    if (s.italic) {
        // Room for the slant: at size 12 the cell grows by 12 / 3 + 5 = 9 pixels, and a height of
        // 16 gives shift 2 and reduction 4.
        g.w += static_cast<int>(s.fontSize / 3 + 5);
        g.shift = g.h / 8;
        g.reduction = g.h / 4;
    }
    return g;
}

// Bottom edge of the layout the build loop makes in a texture of the given size.
int LayoutBottom(HDC dc, unsigned int size) {
    TextState& s = State();
    int x = 0, y = 0, bottom = 0;
    // The wrap test and gaps must match the drawing loop in BuildFontTexture, or the size chosen
    // from this result would not fit the glyphs drawn. In a 256-pixel texture, x = 240 and width
    // 16 need 257, so a new row starts.
    for (int code = kFirstGlyph; code < 256; ++code) {
        GlyphExtent g = MeasureGlyph(dc, code);
        if (x + g.w + 1 > static_cast<int>(size)) {
            y += g.h + 2;
            x = 0;
        }
        bottom = std::max(bottom, y + g.h + 1);
        x += g.w + (s.characterSet == 0 ? 16 : 2);
    }
    return bottom;
}

// Turns the white-on-black bitmap into texels of the chosen format: lit pixels get the text colour
// and, where the format holds it, an alpha from their intensity; the others get the paper colour.
// A format that is neither 16 nor 32 bits leaves the texture unwritten.
void WriteTexels(const uint32_t* dib, unsigned int size) {
    TextState& s = State();
    if (!s.texture) return;
    const int bits = vantor::display::BitsPerPixel(s.textureFormat);
    if (bits != 16 && bits != 32) return;
    D3DLOCKED_RECT locked{};
    if (FAILED(s.texture->LockRect(0, &locked, nullptr, 0)) || !locked.pBits) return;
    uint32_t ink = s.textColour & 0xFFFFFF;
    // Paper texels keep alpha 0 in either case; opaque changes only their colour.
    uint32_t paper = s.opaque ? (s.backgroundColour & 0xFFFFFF) : 0;
    // A background of 0, alpha included, selects plain white on black; the reset value 0xFF000000
    // does not count as 0.
    if (s.backgroundColour == 0) {
        ink = 0xFFFFFF;
        paper = 0;
    }
    auto channel = [](uint32_t colour, int shift, int bitsWanted) {
        return ((colour >> shift) & 0xFF) >> (8 - bitsWanted);
    };
    auto pack = [&](uint32_t colour, int r, int g, int b) {
        // Red on top, then green, then blue: 0xFF8000 as 5, 6, 5 gives 0xF800 | 0x0400 = 0xFC00.
        return channel(colour, 16, r) << (g + b) | channel(colour, 8, g) << b | channel(colour, 0, b);
    };
    for (unsigned int y = 0; y < size; ++y) {
        auto* row = static_cast<uint8_t*>(locked.pBits) + static_cast<size_t>(y) * locked.Pitch;
        const uint32_t* src = dib + static_cast<size_t>(y) * size;
        for (unsigned int x = 0; x < size; ++x) {
            const uint32_t pixel = src[x];
            // Four bits of the lowest byte serve as intensity: white gives 15 and black 0, and 0
            // means paper.
            const uint32_t i = (pixel >> 4) & 0xF;
            if (bits == 16) {
                uint16_t texel = 0;
                switch (s.textureFormat) {
                    case D3DFMT_A1R5G5B5:
                    case D3DFMT_X1R5G5B5:
                        texel = static_cast<uint16_t>(i ? 0x8000 | pack(ink, 5, 5, 5) : pack(paper, 5, 5, 5));
                        break;
                    case D3DFMT_R5G6B5:
                        texel = static_cast<uint16_t>(i ? pack(ink, 5, 6, 5) : pack(paper, 5, 6, 5));
                        break;
                    case D3DFMT_A8R3G3B2:
                        texel = static_cast<uint16_t>(i ? (i * 17) << 8 | pack(ink, 3, 3, 2) : pack(paper, 3, 3, 2));
                        break;
                    default:  // A4R4G4B4, X4R4G4B4
                        texel = static_cast<uint16_t>(i ? i << 12 | pack(ink, 4, 4, 4) : pack(paper, 4, 4, 4));
                        break;
                }
                std::memcpy(row + x * 2, &texel, 2);
            } else {
                // The same four intensity bits, widened to a byte of alpha.
                const uint32_t alpha = i * 17;
                uint32_t texel = 0;
                if (s.textureFormat == D3DFMT_A8R8G8B8 || s.textureFormat == D3DFMT_X8R8G8B8) {
                    texel = i ? alpha << 24 | ink : paper;
                } else if (s.textureFormat == D3DFMT_A8B8G8R8 || s.textureFormat == D3DFMT_X8B8G8R8) {
                    // These formats hold red in the lowest byte: 0x112233 becomes 0x332211.
                    auto swapRB = [](uint32_t c) { return (c & 0xFF) << 16 | (c & 0xFF00) | ((c >> 16) & 0xFF); };
                    texel = i ? alpha << 24 | swapRB(ink) : swapRB(paper);
                } else {
                    continue;  // ten-bit and two-channel layouts carry no usable text
                }
                std::memcpy(row + x * 4, &texel, 4);
            }
        }
    }
    s.texture->UnlockRect(0);
}

}  // namespace

TextState& State() {
    static TextState state;
    return state;
}

void SetDeviceGetter(DeviceGetter getter) { gDeviceGetterOverride = getter; }
// Takes effect at the next PassCoreData or RefreshD3D(1); RebuildFont keeps the format already
// chosen.
void ForceFontTextureFormat(unsigned int format) { gFormatOverride = static_cast<D3DFORMAT>(format); }

// Sets values only; the texture keeps its old look until the next build. ConstructBody calls this,
// so settings made before it runs are lost.
void ResetFontSettings() {
    TextState& s = State();
    s.textureScale = 1.0f;
    std::memset(s.fontName, 0, sizeof s.fontName);
    std::strcpy(s.fontName, "fixedsys");
    s.fontSize = 12;
    s.characterSet = 0;
    s.lastCharacterSet = 0;
    s.doubleByte = 0;
    s.bold = s.italic = s.opaque = 0;
    s.textColour = 0xFFFFFFFF;
    s.backgroundColour = 0xFF000000;
}

// A forced format is taken without asking the device. Without a Direct3D interface the format
// stays as it was.
void ChooseFontTextureFormat() {
    TextState& s = State();
    if (gFormatOverride != D3DFMT_UNKNOWN) {
        s.textureFormat = gFormatOverride;
        return;
    }
    if (!s.direct3D) return;
    // The check needs the format being rendered to; X8R8G8B8 is assumed when no surface can be
    // described.
    D3DFORMAT adapterFormat = D3DFMT_X8R8G8B8;
    if (s.record && s.record->currentRenderSurface) {
        D3DSURFACE_DESC desc{};
        if (SUCCEEDED(s.record->currentRenderSurface->GetDesc(&desc))) adapterFormat = desc.Format;
    }
    auto accepted = [&](D3DFORMAT f) {
        return SUCCEEDED(s.direct3D->CheckDeviceFormat(0, D3DDEVTYPE_HAL, adapterFormat, 0, D3DRTYPE_TEXTURE, f));
    };
    s.textureFormat = D3DFMT_A4R4G4B4;
    if (accepted(D3DFMT_A4R4G4B4)) return;
    static constexpr D3DFORMAT order[] = {D3DFMT_A4R4G4B4, D3DFMT_A8R3G3B2,    D3DFMT_A1R5G5B5, D3DFMT_X1R5G5B5,
                                          D3DFMT_A8R8G8B8, D3DFMT_A2B10G10R10, D3DFMT_X8R8G8B8, D3DFMT_R8G8B8,
                                          D3DFMT_R5G6B5,   D3DFMT_R3G3B2,      D3DFMT_X4R4G4B4, D3DFMT_G16R16};
    for (D3DFORMAT f : order) {
        // Stored before the test, so the last entry remains when none is accepted.
        s.textureFormat = f;
        if (accepted(f)) return;
    }
}

// Measures the font, picks a texture size, draws the glyphs into a memory bitmap while filling the
// glyph table, then copies the bitmap into the texture. Without a device, the font and the table
// are still made, but no texture is.
void BuildFontTexture() {
    TextState& s = State();
    HDC dc = CreateCompatibleDC(nullptr);
    if (!dc) return;
    SetMapMode(dc, MM_TEXT);
    HFONT font = CreateTextFont(s.italic, s.characterSet, s.fontName, dc, s.bold ? FW_BOLD : FW_NORMAL, s.fontSize);
    HFONT oldFont = font ? SelectObject(dc, font) : nullptr;
    SetTextAlign(dc, TA_LEFT | TA_TOP);

    SIZE g{};
    GetTextExtentPoint32(dc, "g", 1, &g);
    // The height of "g" picks the first guess: 15 gives 256, 16 gives 512, 41 gives 1024.
    unsigned int size = g.cy > 40 ? 1024 : g.cy > 15 ? 512 : 256;
    unsigned int maxWidth = 0;
    if (s.device) {
        D3DCAPS9 caps{};
        if (SUCCEEDED(s.device->GetDeviceCaps(&caps))) maxWidth = caps.MaxTextureWidth;
    }
    // Large faces do not fit the texture their "g" asks for: take the next size up while the
    // device allows it, so no glyph falls off the bottom.
    while (maxWidth >= size * 2 && LayoutBottom(dc, size) > static_cast<int>(size)) size *= 2;
    if (maxWidth > 0 && size > maxWidth) {
        s.textureScale = static_cast<float>(maxWidth) / static_cast<float>(size);
        size = maxWidth;
    }
    s.textureSize = size;

    if (s.device) {
        // One mip level in the managed pool, whose contents Direct3D keeps across a device reset.
        // On failure the build goes on, so the glyph table is still filled.
        if (FAILED(s.device->CreateTexture(size, size, 1, 0, s.textureFormat, D3DPOOL_MANAGED, s.texture.Put(),
                                           nullptr)) ||
            !s.texture) {
            s.texture.Reset();
            ShowRuntimeWarning("Unable to create font texture in text library");
        } else {
            ++s.texturesMade;
        }
    }

    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info.bmiHeader.biWidth = static_cast<LONG>(size);
    // A negative height makes the bitmap top-down, so its row 0 is the texture's row 0 and
    // WriteTexels needs no flip.
    info.bmiHeader.biHeight = -static_cast<LONG>(size);
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    HBITMAP dib = CreateDIBSection(dc, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    HBITMAP oldBitmap = dib ? SelectObject(dc, dib) : nullptr;
    SetTextColor(dc, RGB(255, 255, 255));
    SetBkColor(dc, RGB(0, 0, 0));

    int x = 0, y = 0;
    const float fsize = static_cast<float>(size);
    for (int code = kFirstGlyph; code < 256; ++code) {
        const int slot = code - kFirstGlyph;
        GlyphExtent e = MeasureGlyph(dc, code);
        if (x + e.w + 1 > static_cast<int>(size)) {
            y += e.h + 2;
            x = 0;
        }
        char c = static_cast<char>(code);
        ExtTextOut(dc, x + e.shift, y, ETO_OPAQUE, nullptr, &c, 1, nullptr);
        // Texture coordinates from 0 to 1, with one extra pixel at the right and bottom: a glyph 8
        // wide at x = 0 in 256 pixels ends at 9 / 256.
        s.glyphRects[slot][0] = static_cast<float>(x) / fsize;
        s.glyphRects[slot][1] = static_cast<float>(y) / fsize;
        s.glyphRects[slot][2] = static_cast<float>(x + e.w + 1) / fsize;
        s.glyphRects[slot][3] = static_cast<float>(y + e.h + 1) / fsize;
        // An italic advance is less than its cell, so slanted neighbours overlap: width 17 with
        // reduction 4 at scale 1 advances 13.
        s.advances[slot] = static_cast<int>(static_cast<float>(e.w - e.reduction) / s.textureScale);
        s.heights[slot] = e.h;
        x += e.w + (s.characterSet == 0 ? 16 : 2);
    }

    // The pixels belong to the bitmap, so they are copied before DeleteObject frees it.
    if (bits) WriteTexels(static_cast<const uint32_t*>(bits), size);

    // GDI does not delete an object still selected into a device context, so the old ones go back
    // first.
    if (oldBitmap) SelectObject(dc, oldBitmap);
    if (dib) DeleteObject(dib);
    if (oldFont) SelectObject(dc, oldFont);
    DeleteDC(dc);
    if (s.font) DeleteObject(s.font);
    s.font = font;
}

void CreateTextVertexBuffer() {
    TextState& s = State();
    if (!s.device) return;
    // A dynamic buffer lives in the default pool, so it must be released before a device reset;
    // RefreshD3D(0) does that.
    if (FAILED(s.device->CreateVertexBuffer(kVertexBufferBytes, D3DUSAGE_WRITEONLY | D3DUSAGE_DYNAMIC, 0,
                                            D3DPOOL_DEFAULT, s.vertexBuffer.Put(), nullptr)) ||
        !s.vertexBuffer) {
        s.vertexBuffer.Reset();
        ShowRuntimeWarning("Unable to create vertex buffer for text library");
    }
}

void RebuildFont() {
    TextState& s = State();
    if (!s.constructed) return;
    s.texture.Reset();
    s.vertexBuffer.Reset();
    BuildFontTexture();
    CreateTextVertexBuffer();
}

// The device pointer is dropped without a release; the font handle, settings and glyph table stay.
void ReleaseDeviceObjects() {
    TextState& s = State();
    s.texture.Reset();
    s.vertexBuffer.Reset();
    s.direct3D.Reset();
    s.device = nullptr;
    s.textureSize = 0;
}

// ---------------------------------------------------------------------------------------
// Lifecycle

namespace {

void ConstructBody() {
    TextState& s = State();
    s.getDevice = gDeviceGetterOverride ? gDeviceGetterOverride : &GetD3DDevice;
    s.device = s.getDevice();
    s.direct3D.Reset();
    if (s.device && FAILED(s.device->GetDirect3D(s.direct3D.Put()))) s.direct3D.Reset();
    ResetFontSettings();
    if (!s.positional) {
        // A neutral placement (scale 1 at the origin): its world matrix is the identity.
        s.positional = new (std::nothrow) vantor::core::EntityTransform(vantor::core::MakeNeutralEntityTransform());
        if (!s.positional) ShowRuntimeWarning("Unable to allocate memory for positional data in text library");
    }
    if (s.workBuffer.empty()) s.workBuffer.assign(257, 0);
    s.constructed = true;
}

// Needs ConstructBody first, which fetches the device and interface used here. The format must be
// chosen before the texture is created with it.
void PassCoreDataBody(CoreRecord* record) {
    TextState& s = State();
    s.record = record;
    s.stringService = record ? record->stringService : nullptr;
    ChooseFontTextureFormat();
    BuildFontTexture();
    CreateTextVertexBuffer();
}

}  // namespace

void Constructor(HMODULE) {
    ReleaseDeviceObjects();
    ConstructBody();
}

void Destructor() {
    TextState& s = State();
    ReleaseDeviceObjects();
    delete s.positional;
    s.positional = nullptr;
    std::vector<char>().swap(s.workBuffer);
    std::vector<char>().swap(s.tokenText);
    s.tokenActive = false;
    if (s.font) DeleteObject(s.font);
    s.font = nullptr;
    s.constructed = false;
}

void SetErrorHandler(int* errorWord) { vantor::core::sharedErrorPointer = errorWord; }

void PassCoreData(CoreRecord* record) { PassCoreDataBody(record); }

void RefreshD3D(int mode) {
    TextState& s = State();
    // A round before the library is set up (the first display mode) has nothing to rebuild.
    if (!s.constructed) return;
    if (mode == 0) {
        // Only device objects go: the string commands and the positional data stay usable.
        ReleaseDeviceObjects();
    } else if (mode == 1) {
        // Fetches the device again and rebuilds with the record already held. ConstructBody also
        // puts the font settings back to their defaults.
        ReleaseDeviceObjects();
        ConstructBody();
        PassCoreDataBody(s.record);
    }
}

FontTextureInfo GetFontTextureInfo() {
    TextState& s = State();
    return FontTextureInfo{s.textureSize, static_cast<bool>(s.texture), s.textureScale,
                           static_cast<unsigned>(s.textureFormat), s.texturesMade};
}

GlyphInfo GetGlyph(int code) {
    TextState& s = State();
    // Codes outside the table give a default entry; 65 reads slot 33.
    if (code < kFirstGlyph || code > 255) return GlyphInfo{};
    const int i = code - kFirstGlyph;
    return GlyphInfo{s.glyphRects[i][0], s.glyphRects[i][1], s.glyphRects[i][2],
                     s.glyphRects[i][3], s.advances[i],      s.heights[i]};
}

IDirect3DTexture9* GetFontTexture() { return State().texture.Get(); }

int LastDrawCalls() { return State().lastDrawCalls; }

}  // namespace vantor::text

// ---------------------------------------------------------------------------------------
// Font commands

using vantor::text::RebuildFont;
using vantor::text::State;

namespace {

void StoreFontName(const char* name) {
    auto& s = State();
    // Cleared first, so the copy of at most size - 1 bytes stays terminated; name must therefore
    // not point at fontName itself.
    std::memset(s.fontName, 0, sizeof s.fontName);
    std::strncpy(s.fontName, name, sizeof s.fontName - 1);
}

int CollectFamily(const LOGFONTA* font, const TEXTMETRICA*, DWORD, LPARAM data) {
    reinterpret_cast<std::vector<std::string>*>(data)->push_back(font->lfFaceName);
    return 1;
}

}  // namespace

void SetTextFont(const char* name) {
    if (name) StoreFontName(name);
    RebuildFont();
}

void SetTextFontCharset(const char* name, int characterSet) {
    if (name) StoreFontName(name);
    State().characterSet = characterSet;
    RebuildFont();
}

void SetTextSize(unsigned int size) {
    auto& s = State();
    // Compared before the cap at kMaxFontSize; an unchanged size skips the rebuild.
    if (size == s.fontSize) return;
    s.fontSize = std::min(size, vantor::text::kMaxFontSize);
    RebuildFont();
}

namespace {
void SetStyle(BYTE bold, BYTE italic) {
    State().bold = bold;
    State().italic = italic;
    RebuildFont();
}
void SetOpaque(BYTE opaque) {
    State().opaque = opaque;
    // The paper colour is baked into the texels, so a change needs a new texture.
    RebuildFont();
}
}  // namespace

void SetTextNormal() { SetStyle(0, 0); }
void SetTextItalic() { SetStyle(0, 1); }
void SetTextBold() { SetStyle(1, 0); }
void SetTextBoldItalic() { SetStyle(1, 1); }
void SetTextOpaque() { SetOpaque(1); }
void SetTextToOpaque() { SetOpaque(1); }
void SetTextTransparent() { SetOpaque(0); }
void SetTextToTransparent() { SetOpaque(0); }

// Only stores the colour: it reaches the texels at the next build. Components use their low 8
// bits, so 256 counts as 0.
void SetTextColour(int alpha, int red, int green, int blue) {
    State().textColour = static_cast<uint32_t>(alpha & 0xFF) << 24 | static_cast<uint32_t>(red & 0xFF) << 16 |
                         static_cast<uint32_t>(green & 0xFF) << 8 | static_cast<uint32_t>(blue & 0xFF);
}

int GetTextSize() { return static_cast<int>(State().fontSize); }
int GetTextStyle() { return State().italic + 2 * State().bold; }
int GetTextBackground() { return State().opaque ? 1 : 0; }

// Gathers the names first, so each checklist entry can be given room for the longest one. If an
// entry cannot be made, the list ends before it.
void ListFonts() {
    // The checklist is the core's one table.
    CoreRecord* r = GetCoreRecord();
    std::vector<std::string> names;
    HDC dc = CreateCompatibleDC(nullptr);
    EnumFontFamilies(dc, nullptr, CollectFamily, reinterpret_cast<LPARAM>(&names));
    DeleteDC(dc);
    r->checklistHasValues = 0;
    r->checklistHasStrings = 1;
    size_t longest = 0;
    for (const std::string& n : names) longest = std::max(longest, n.size());
    const unsigned length = static_cast<unsigned>(longest + 1);
    const int count = static_cast<int>(names.size());
    r->checklistCount = count;
    int usable = 0;
    while (usable < count && EnsureChecklistEntry(static_cast<unsigned>(usable), length)) ++usable;
    // Raised again one by one below, so it counts only filled entries.
    r->checklistCount = 0;
    for (int i = 0; i < usable && r->checklist; ++i) {
        ChecklistEntry& e = r->checklist[i];
        // The entry has one byte beyond stringCapacity; clearing it too leaves the text terminated
        // when a name fills the capacity.
        std::memset(e.string, 0, e.stringCapacity + 1);
        std::memcpy(e.string, names[i].c_str(), std::min<size_t>(names[i].size(), e.stringCapacity));
        r->checklistCount = i + 1;
    }
    r->checklistPresent = r->checklistCount > 0 ? 1 : 0;
}
