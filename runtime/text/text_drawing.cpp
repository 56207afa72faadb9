// Text drawing: strings as batches of textured quads with the font texture, on the screen
// (pre-transformed vertices) and in the 3D scene, and the measuring services.
#include <cstring>

#include "runtime/text/text_state.h"

#include "runtime/display/pass_states.h"

#include "platform/base/saturating.h"

namespace vantor::text {
namespace {

// Field order and sizes must match kScreenFvf, because the device reads the buffer by that format:
// 16 bytes of position and rhw, 4 of colour, 8 of texture coordinates make 28.
struct ScreenVertex {
    float x, y, z, rhw;
    D3DCOLOR colour;
    float u, v;
};
static_assert(sizeof(ScreenVertex) == 28);
constexpr DWORD kScreenFvf = D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_TEX1;

// Carries a normal where ScreenVertex has rhw and a colour: 12 + 12 + 8 = 32 bytes, in the order
// kSceneFvf prescribes.
struct SceneVertex {
    float x, y, z;
    float nx, ny, nz;
    float u, v;
};
static_assert(sizeof(SceneVertex) == 32);
constexpr DWORD kSceneFvf = D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_TEX1;

ScreenVertex MakeScreenTextVertex(float x, float y, float z, float rhw, D3DCOLOR colour, float u, float v) {
    return ScreenVertex{x, y, z, rhw, colour, u, v};
}

SceneVertex MakeSceneTextVertex(float x, float y, float z, float nx, float ny, float nz, float u, float v) {
    return SceneVertex{x, y, z, nx, ny, nz, u, v};
}

bool ReadyToDraw() {
    TextState& s = State();
    return s.constructed && s.device && s.vertexBuffer && s.textureSize > 0;
}

// Fills the dynamic buffer quad by quad and draws whenever the next quad would not fit the
// buffer's real capacity for the vertex size in use.
template <typename Vertex>
class QuadBatch {
public:
    // 8400 bytes hold 300 screen vertices (50 quads) or 262 scene vertices (43 quads, 4 vertices
    // left unused).
    QuadBatch() : capacity_(kVertexBufferBytes / sizeof(Vertex)) { Lock(); }
    ~QuadBatch() { Flush(false); }

    // There is room for one quad on entry, because a batch that could not take another is flushed
    // at once. If the buffer could not be locked, quads are dropped silently.
    void Add(const Vertex (&quad)[6]) {
        if (!data_) return;
        std::memcpy(data_ + count_, quad, sizeof quad);
        count_ += 6;
        if (count_ + 6 > capacity_) Flush(true);
    }

private:
    void Lock() {
        void* p = nullptr;
        TextState& s = State();
        // Discarding hands back fresh memory, so vertices of an earlier draw that the device may
        // still be reading are not overwritten.
        if (FAILED(s.vertexBuffer->Lock(0, 0, &p, D3DLOCK_DISCARD))) p = nullptr;
        data_ = static_cast<Vertex*>(p);
        count_ = 0;
    }
    void Flush(bool again) {
        TextState& s = State();
        if (!data_) return;
        // The buffer must be unlocked before it is drawn from, and also when no quad was added.
        // Clearing data_ makes a second flush do nothing.
        s.vertexBuffer->Unlock();
        data_ = nullptr;
        if (count_ > 0) {
            s.device->DrawPrimitive(D3DPT_TRIANGLELIST, 0, count_ / 3);
            ++s.lastDrawCalls;
        }
        if (again) Lock();
    }

    UINT capacity_;
    Vertex* data_ = nullptr;
    UINT count_ = 0;
};

// Every state a text draw relies on, through the scope that puts them back when it ends.
void SetTextStates(vantor::display::PassStateScope& pass, DWORD fvf, UINT stride) {
    TextState& s = State();
    pass.SetTexture(0, s.texture.Get());
    // Opaque text replaces the pixels under the whole glyph cell; otherwise the source alpha
    // blends the glyph in.
    pass.SetRenderState(D3DRS_ALPHABLENDENABLE, s.opaque ? 0 : 1);
    pass.SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
    pass.SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
    pass.SetRenderState(D3DRS_FILLMODE, D3DFILL_SOLID);
    pass.SetRenderState(D3DRS_CULLMODE, D3DCULL_CCW);
    // With the depth test off, text covers whatever was drawn before it, whatever its z.
    pass.SetRenderState(D3DRS_ZENABLE, 0);
    pass.SetRenderState(D3DRS_STENCILENABLE, 0);
    pass.SetRenderState(D3DRS_CLIPPING, 1);
    pass.SetRenderState(D3DRS_VERTEXBLEND, 0);
    pass.SetRenderState(D3DRS_INDEXEDVERTEXBLENDENABLE, 0);
    pass.SetRenderState(D3DRS_FOGENABLE, 0);
    pass.SetStageBlend(0, vantor::display::kModulateTexture);
    pass.SetSamplerState(0, D3DSAMP_MINFILTER, D3DTEXF_LINEAR);
    pass.SetSamplerState(0, D3DSAMP_MAGFILTER, D3DTEXF_LINEAR);
    pass.SetSamplerState(0, D3DSAMP_MIPFILTER, D3DTEXF_NONE);
    pass.SetTextureStageState(0, D3DTSS_TEXCOORDINDEX, 0);
    pass.SetTextureStageState(0, D3DTSS_TEXTURETRANSFORMFLAGS, D3DTTFF_DISABLE);
    // Disabling stage 1 ends the texture cascade, so stages left over from earlier draws cannot
    // alter the text.
    pass.SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_DISABLE);
    pass.SetPixelShader(nullptr);
    pass.SetFVF(fvf);
    pass.SetStreamSource(0, s.vertexBuffer.Get(), 0, stride);
}

// Row 0 of the glyph table is the space, code 32. Its v extent times the texture side gives
// texels: 0.0625 of 256 is 16.
float SpaceLineHeight() {
    TextState& s = State();
    return (s.glyphRects[0][3] - s.glyphRects[0][1]) * static_cast<float>(s.textureSize);
}

// A COLORREF keeps red in the lowest byte, so the channels swap and alpha is dropped: 0xFFFF8000
// becomes 0x000080FF.
COLORREF GdiColour(uint32_t argb) { return RGB((argb >> 16) & 0xFF, (argb >> 8) & 0xFF, argb & 0xFF); }

// Double-byte character sets are drawn by GDI onto the render surface: the glyph texture
// holds only the 224 single-byte codes.
void DrawTextThroughGdi(int x, int y, const char* text) {
    TextState& s = State();
    IDirect3DSurface9* surface = s.record ? s.record->currentRenderSurface : nullptr;
    HDC dc = nullptr;
    // Without a surface or a device context from it, nothing is drawn.
    if (!surface || FAILED(surface->GetDC(&dc)) || !dc) return;
    HFONT oldFont = SelectObject(dc, s.font);
    SetTextColor(dc, GdiColour(s.textColour));
    SetBkColor(dc, GdiColour(s.backgroundColour));
    SetTextAlign(dc, TA_LEFT | TA_TOP);
    SetBkMode(dc, s.opaque ? OPAQUE : TRANSPARENT);
    ExtTextOut(dc, x, y, s.opaque ? ETO_OPAQUE : 0, nullptr, text, static_cast<UINT>(std::strlen(text)), nullptr);
    // The previous font goes back before the context is released, so s.font does not stay selected
    // in it.
    SelectObject(dc, oldFont);
    surface->ReleaseDC(dc);
}

void DrawTextString(int x, int y, const char* text) {
    TextState& s = State();
    // Reset ahead of the early returns, so a string that is skipped or drawn by GDI counts 0 draw
    // calls.
    s.lastDrawCalls = 0;
    if (!text) return;
    if (s.doubleByte && s.font && s.constructed) {
        DrawTextThroughGdi(x, y, text);
        return;
    }
    if (!ReadyToDraw()) return;
    vantor::display::PassStateScope pass(s.device);
    SetTextStates(pass, kScreenFvf, sizeof(ScreenVertex));
    const float size = static_cast<float>(s.textureSize);
    // With a background colour the texels already hold the final colours, so white vertices leave
    // them unchanged. Otherwise the vertex supplies the text colour; 0 has zero alpha, so it is
    // replaced by opaque near-black.
    const D3DCOLOR colour = s.backgroundColour != 0 ? 0xFFFFFFFF : (s.textColour == 0 ? 0xFF010101 : s.textColour);
    float penX = static_cast<float>(x);
    float penY = static_cast<float>(y);
    const float lineStart = penX;
    {
        // The inner block ends the batch, and so draws its last quads, while the text states are
        // still set.
        QuadBatch<ScreenVertex> batch;
        // Read as unsigned, since codes 128..255 as negative chars would index in front of the
        // glyph tables.
        for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); *p; ++p) {
            const unsigned c = *p;
            if (c == 10) {
                penX = lineStart;
                penY += SpaceLineHeight();
                continue;
            }
            // Other control codes, carriage return included, are skipped; this also keeps the
            // table index within 0..223.
            if (c < 32) continue;
            const float* r = s.glyphRects[c - kFirstGlyph];
            // The rectangle is in texture coordinates: a u extent of 0.0625 in a 256 texture is 16
            // pixels at scale 1 and 32 at scale 0.5.
            const float w = (r[2] - r[0]) * size / s.textureScale;
            const float h = (r[3] - r[1]) * size / s.textureScale;
            // Direct3D 9 puts pixel centres at whole coordinates, so the half-pixel shift lines
            // texels up with pixels and keeps the glyphs sharp.
            const float left = penX - 0.5f, top = penY - 0.5f;
            // Two triangles, both clockwise on the screen; the cull mode set above would remove
            // them if the order were reversed.
            const ScreenVertex quad[6] = {
                MakeScreenTextVertex(left, top + h, 0.9f, 1.0f, colour, r[0], r[3]),
                MakeScreenTextVertex(left, top, 0.9f, 1.0f, colour, r[0], r[1]),
                MakeScreenTextVertex(left + w, top + h, 0.9f, 1.0f, colour, r[2], r[3]),
                MakeScreenTextVertex(left + w, top, 0.9f, 1.0f, colour, r[2], r[1]),
                MakeScreenTextVertex(left + w, top + h, 0.9f, 1.0f, colour, r[2], r[3]),
                MakeScreenTextVertex(left, top, 0.9f, 1.0f, colour, r[0], r[1]),
            };
            batch.Add(quad);
            // The pen moves by the stored advance, not by the quad's width, which keeps drawn text
            // in step with MeasureWidth.
            penX += static_cast<float>(s.advances[c - kFirstGlyph]);
        }
    }
}

// The library's colours follow the core's ink and paper; with a background colour set the
// colours are baked into the texels, so a change rebuilds the font.
void SyncColours() {
    TextState& s = State();
    if (!s.record) return;
    if (s.textColour != s.record->inkColour) {
        s.textColour = s.record->inkColour;
        // With a background of 0 the ink travels in the vertices, so the texture can stay as it
        // is.
        if (s.backgroundColour != 0) RebuildFont();
    }
    if (s.backgroundColour != s.record->paperColour) {
        s.backgroundColour = s.record->paperColour;
        // Needed for a change to 0 as well, since the texels still hold the old background.
        RebuildFont();
    }
}

// Sums the advances of the whole string. Codes below 32 add nothing, so a line feed does not start
// a new count: advances of 7 and 9 give 16 with or without one between them.
int MeasureWidth(const char* text) {
    if (!text) return 0;
    TextState& s = State();
    int width = 0;
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); *p; ++p)
        if (*p >= kFirstGlyph) width += s.advances[*p - kFirstGlyph];
    return width;
}

// Gives the tallest glyph's height, not the sum over lines; a null or empty string gives 0.
int MeasureHeight(const char* text) {
    if (!text) return 0;
    TextState& s = State();
    int height = 0;
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); *p; ++p)
        if (*p >= kFirstGlyph && s.heights[*p - kFirstGlyph] > height) height = s.heights[*p - kFirstGlyph];
    return height;
}

}  // namespace

void DrawTextService(int x, int y, char* text) { ::DrawTextAt(x, y, text); }
int TextWidthService(char* text) { return MeasureWidth(text); }
int TextHeightService(char* text) { return MeasureHeight(text); }

// A null name or a size of 0 or below keeps the present setting; the font is rebuilt either way.
void SetFontService(char* name, int size) {
    TextState& s = State();
    if (name) {
        std::memset(s.fontName, 0, sizeof s.fontName);
        // Copies at most 79 bytes, so the last zero written by memset remains as the terminator.
        std::strncpy(s.fontName, name, sizeof s.fontName - 1);
    }
    // The sign is tested before the cast, because a negative size would turn into a huge unsigned
    // one. A size of 250 becomes 100.
    if (size > 0) s.fontSize = static_cast<unsigned>(size) < kMaxFontSize ? static_cast<unsigned>(size) : kMaxFontSize;
    RebuildFont();
}

}  // namespace vantor::text

using vantor::text::State;

void DrawTextAt(int x, int y, char* text) {
    // Colours are taken over before the null test, so even a call without text brings them up to
    // date.
    vantor::text::SyncColours();
    if (!text) return;
    vantor::text::DrawTextString(x, y, text);
}

void CenterText(int x, int y, char* text) {
    vantor::text::SyncColours();
    if (!text) return;
    // Half the width is rounded down: x 200 and width 101 start the text at 150. Lines after a
    // line feed begin at that same x and are not centred on their own.
    vantor::text::DrawTextString(vantor::platform::SaturatingAdd(x, -int64_t(vantor::text::MeasureWidth(text) / 2)), y,
                                 text);
}

void DrawText3D(char* text) {
    using namespace vantor::text;
    TextState& s = State();
    s.lastDrawCalls = 0;
    if (!text || !ReadyToDraw() || !s.positional) return;
    vantor::display::PassStateScope pass(s.device);
    SetTextStates(pass, kSceneFvf, sizeof(SceneVertex));
    pass.SetTransform(D3DTS_WORLD, s.positional->world);
    // Must follow SetTextStates, which sets culling for screen text.
    pass.SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);  // seen from either side
    const float size = static_cast<float>(s.textureSize);
    float penX = 0, penY = 0;
    {
        QuadBatch<SceneVertex> batch;
        for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); *p; ++p) {
            const unsigned c = *p;
            if (c == 10) {
                penX = 0;
                // Ten texels make one world unit, and y points up here, so a new line lowers the
                // pen: 16 texels are 1.6 units.
                penY -= SpaceLineHeight() / 10.0f;
                continue;
            }
            if (c < 32) continue;
            const float* r = s.glyphRects[c - kFirstGlyph];
            const float w = (r[2] - r[0]) * size / (10.0f * s.textureScale);
            const float h = (r[3] - r[1]) * size / (10.0f * s.textureScale);
            // penY is the bottom edge and the glyph grows upwards from it, the reverse of the
            // screen version. The normals point along negative z.
            const SceneVertex quad[6] = {
                MakeSceneTextVertex(penX, penY, 0, 0, 0, -1, r[0], r[3]),
                MakeSceneTextVertex(penX, penY + h, 0, 0, 0, -1, r[0], r[1]),
                MakeSceneTextVertex(penX + w, penY, 0, 0, 0, -1, r[2], r[3]),
                MakeSceneTextVertex(penX + w, penY + h, 0, 0, 0, -1, r[2], r[1]),
                MakeSceneTextVertex(penX + w, penY, 0, 0, 0, -1, r[2], r[3]),
                MakeSceneTextVertex(penX, penY + h, 0, 0, 0, -1, r[0], r[1]),
            };
            batch.Add(quad);
            // Spacing follows the quad's width here, not the advance table, so MeasureWidth does
            // not give the length of 3D text.
            penX += w;
        }
    }
}

int TextWidth(char* text) { return vantor::text::MeasureWidth(text); }
int TextHeight(char* text) { return vantor::text::MeasureHeight(text); }
