// The sprite library's state, geometry, batch drawing, pastes, backdrop and lifecycle.
#include "media2d/sprite/sprite_library.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "media2d/sprite/sprite_commands.h"
#include "runtime/core/errors.h"
#include "runtime/display/display_library.h"
#include "runtime/display/pass_states.h"

namespace vantor::sprite {
namespace {

// The table angles start from this single-precision pi, while RotateSpriteQuad converts other
// angles with the factor below; changing one without the other shifts rotated quads slightly
// between whole and fractional degrees.
constexpr float kPi = 3.14159274f;
constexpr double kDegreesToRadians = 0.01745329238474369;

// One entry per whole degree from 0 to 359, so RotateSpriteQuad can index by the angle itself;
// entry 90 holds the sine and cosine of 90 degrees.
void FillTables(SpriteLibrary& lib) {
    for (int i = 0; i < 360; ++i) {
        const float a = float(double(i) * double(kPi) / 180.0);
        lib.sines[i] = float(std::sin(double(a)));
        lib.cosines[i] = float(std::cos(double(a)));
    }
}

// Direct3D 9 cannot reset a device while a back buffer reference is held, so both surfaces go
// whenever the library is torn down. SaveSpriteBackdrop obtains them again on later calls.
void ReleaseSurfaces(SpriteLibrary& lib) {
    lib.backdropCopy.Reset();
    lib.backBuffer.Reset();
}

// Runs at set-up and again from RefreshD3D(1), so it has to be repeatable: it reads the current
// device and image links afresh and returns the highest priority to 0.
void ConstructorBody() {
    SpriteLibrary& lib = Library();
    lib.images = vantor::core::GetImageLinks();
    lib.device = GetD3DDevice();
    FillTables(lib);
    lib.highestPriority = 0;
    DrawOrderChanged();
}

void PassCoreDataBody(CoreRecord* record) {
    Library().core = record;
    // A null record is accepted and leaves the library without a core, which turns off the clear
    // in DrawSpriteBackdrop.
    if (record) record->backdropColour = kBackdropColour;
}

// The draw order holds plain pointers to records that Clear frees, so it is marked stale in the
// same step and rebuilt before the next pass reads it.
void DestructorBody() {
    SpriteLibrary& lib = Library();
    lib.sprites.Clear();
    DrawOrderChanged();
    ReleaseSurfaces(lib);
}

// The 0-1-2 / 2-1-3 strip of each quad as two listed triangles, for runs drawn in one call.
const WORD* RunIndices() {
    static std::vector<WORD> indices = [] {
        std::vector<WORD> out(size_t(kSpritesPerRun) * 6);
        for (int i = 0; i < kSpritesPerRun; ++i) {
            // Quad i owns vertices 4i to 4i+3. With 16000 quads the largest index is 63999, which
            // still fits a WORD; raising kSpritesPerRun above 16384 would wrap the indices.
            const WORD b = WORD(i * 4);
            const WORD quad[6] = {b, WORD(b + 1), WORD(b + 2), WORD(b + 2), WORD(b + 1), WORD(b + 3)};
            std::memcpy(&out[size_t(i) * 6], quad, sizeof quad);
        }
        return out;
    }();
    return indices.data();
}

// Visible quads sharing one texture and blend state, gathered for one draw call. The room
// only grows, so a frame's quads are copied in without a size check per vertex.
struct Run {
    std::vector<SpriteVertex> vertices;
    UINT quads = 0;
    void Add(const SpriteVertex (&quad)[4]) {
        // Doubling is enough because one quad is added at a time: the first call makes room for
        // 1024 vertices (256 quads), and the 257th quad grows it to 2048.
        if (size_t(quads + 1) * 4 > vertices.size()) vertices.resize(std::max<size_t>(1024, vertices.size() * 2));
        std::memcpy(&vertices[size_t(quads) * 4], quad, sizeof quad);
        ++quads;
    }
    // Sends the gathered quads and empties the run but keeps its memory. A single quad goes out as
    // a strip of its four vertices, without indices; more use the shared index list, two triangles
    // per quad.
    void Flush(IDirect3DDevice9* device) {
        if (quads == 0) return;
        if (quads == 1) device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, vertices.data(), sizeof(SpriteVertex));
        else
            device->DrawIndexedPrimitiveUP(D3DPT_TRIANGLELIST, 0, quads * 4, quads * 2, RunIndices(), D3DFMT_INDEX16,
                                           vertices.data(), sizeof(SpriteVertex));
        quads = 0;
    }
};

}  // namespace

SpriteLibrary& Library() {
    // Built on the first call and shared by everything here. Destructor only empties it, so the
    // same object serves again after a rebuild.
    static SpriteLibrary library;
    return library;
}

// ---- geometry ----

void BuildSpriteQuad(SpriteRecord& s, int x, int y) {
    // Writes only the x and y of the four corners, in the order top left, top right, bottom left,
    // bottom right. RunIndices and UpdateSpriteTexCoords rely on that same order.
    float left, top, right, bottom;
    // A zero explicit width selects the image size times the scale. The offset is scaled with it
    // so the same image point stays on (x, y): an offset of 10 at scale 1.5 moves the quad by 15
    // pixels. Otherwise the explicit size is used as it stands, and neither size nor offset is
    // scaled.
    if (s.explicitWidth == 0) {
        const int sw = int(float(s.width) * s.xScale), sh = int(float(s.height) * s.yScale);
        const int ox = int(float(s.offsetX) * s.xScale), oy = int(float(s.offsetY) * s.yScale);
        left = float(x - ox);
        top = float(y - oy);
        right = left + float(sw);
        bottom = top + float(sh);
    } else {
        left = float(x - s.offsetX);
        top = float(y - s.offsetY);
        right = left + float(s.explicitWidth);
        bottom = top + float(s.explicitHeight);
    }
    const float xs[4] = {left, right, left, right}, ys[4] = {top, top, bottom, bottom};
    for (int i = 0; i < 4; ++i) {
        // Direct3D 9 puts pixel centres on whole coordinates, so the half-pixel shift lines texels
        // up with pixels. A 64 by 32 image at (100, 50) with no offset spans 99.5 to 163.5 across
        // and 49.5 to 81.5 down.
        s.vertices[i].x = xs[i] - 0.5f;
        s.vertices[i].y = ys[i] - 0.5f;
    }
}

// Turns the quad about its offset point and then moves it to the stored position. Positive angles
// turn clockwise on screen because y grows downward: at 90 degrees the point (10, 0) goes to (0,
// 10).
void RotateSpriteQuad(SpriteRecord& s) {
    const SpriteLibrary& lib = Library();
    float sine, cosine;
    const int n = int(s.angle);
    // Only whole degrees from 0 to 359 are in the tables. Values such as 45.5, -90 or 360 are
    // computed below.
    if (n >= 0 && n <= 359 && float(n) == s.angle) {
        sine = lib.sines[n];
        cosine = lib.cosines[n];
    } else {
        const float r = float(double(s.angle) * kDegreesToRadians);
        sine = std::sin(r);
        cosine = std::cos(r);
    }
    // Building at the origin puts the offset point at (0, 0), the centre of the rotation. Building
    // at the stored position would swing the sprite around the screen's corner instead.
    BuildSpriteQuad(s, 0, 0);
    for (SpriteVertex& v : s.vertices) {
        const float x = v.x, y = v.y;
        v.x = x * cosine - y * sine + s.x;
        v.y = x * sine + y * cosine + s.y;
    }
}

// Moves the vertices only; the record's stored x and y are unchanged on return, so a caller that
// wants the move remembered sets them itself, as MakeSprite does.
void SetSpritePosition(SpriteRecord& s, int x, int y) {
    if (s.angle == 0.0f) {
        BuildSpriteQuad(s, x, y);
        return;
    }
    // RotateSpriteQuad takes its target from the record, so the requested position is lent to it
    // and the stored one put back, fraction included.
    const float savedX = s.x, savedY = s.y;
    s.x = float(x);
    s.y = float(y);
    RotateSpriteQuad(s);
    s.x = savedX;
    s.y = savedY;
}

void PlaceAtStoredPosition(SpriteRecord& s) { SetSpritePosition(s, int(s.x), int(s.y)); }

// Maps the corners to the whole image (mode 0) or to one cell of a frame grid (mode 1). Any other
// mode, or a grid without columns or rows, leaves the present coordinates alone. The extents, not
// 1.0, mark the image's far edges.
void UpdateSpriteTexCoords(SpriteRecord& s) {
    const float U = s.uExtent, V = s.vExtent;
    float us[4], vs[4];
    if (s.frameMode == 0) {
        const float l = s.mirror ? U : 0.0f, r = s.mirror ? 0.0f : U;
        const float t = s.flip ? V : 0.0f, b = s.flip ? 0.0f : V;
        const float u0[4] = {l, r, l, r}, v0[4] = {t, t, b, b};
        std::memcpy(us, u0, sizeof us);
        std::memcpy(vs, v0, sizeof vs);
    } else if (s.frameMode == 1) {
        if (s.across <= 0 || s.down <= 0) return;
        // Frames count from 0, left to right and then down. In a grid 4 across and 2 down with
        // both extents 1.0, frame 5 is column 1, row 1, giving u from 0.25 to 0.5 and v from 0.5
        // to 1.
        const int f = s.currentFrame, col = f % s.across, row = (f - col) / s.across;
        const float du = U / float(s.across), dv = V / float(s.down);
        const float uL = float(col) * du, uR = uL + du;
        const float vB = V - float(s.down - 1 - row) * dv, vT = vB - dv;
        // In a frame grid the flip mirrors as the mirror does; the two do not cancel.
        const bool swap = s.mirror || s.flip;
        const float l = swap ? uR : uL, r = swap ? uL : uR;
        const float u0[4] = {l, r, l, r}, v0[4] = {vT, vT, vB, vB};
        std::memcpy(us, u0, sizeof us);
        std::memcpy(vs, v0, sizeof vs);
    } else {
        return;
    }
    for (int i = 0; i < 4; ++i) {
        s.vertices[i].u = us[i];
        s.vertices[i].v = vs[i];
    }
}

void UpdateSpriteColour(SpriteRecord& s) {
    // Each component keeps its low 8 bits, so 256 would become 0. Alpha 128 with red 255 and no
    // green or blue packs to 0x80FF0000. All four vertices get the same colour.
    const D3DCOLOR c = D3DCOLOR((uint32_t(s.alpha) & 255) << 24 | (uint32_t(s.red) & 255) << 16 |
                                (uint32_t(s.green) & 255) << 8 | (uint32_t(s.blue) & 255));
    for (SpriteVertex& v : s.vertices) v.diffuse = c;
}

// The texture is fetched on every call, sizes and extents only on request. An image number of 0 or
// below, or a link that is not set, takes the fallback value instead of being called.
void FetchImage(SpriteRecord& s, bool sizes, bool extents) {
    const vantor::core::ImageLinks& im = Library().images;
    const bool named = NamesImage(s.image);
    if (sizes) {
        s.width = named && im.getImageWidth ? im.getImageWidth(s.image) : -1;
        s.height = named && im.getImageHeight ? im.getImageHeight(s.image) : -1;
    }
    s.texture = named && im.getImageTexture ? im.getImageTexture(s.image) : nullptr;
    if (extents) {
        s.uExtent = named && im.getImageUScale ? im.getImageUScale(s.image) : 1.0f;
        s.vExtent = named && im.getImageVScale ? im.getImageVScale(s.image) : 1.0f;
    }
}

// The positions stay zero until SetSpritePosition fills them in. Depth 0.5 and rhw 1 suit vertices
// already in screen coordinates, and the white diffuse matches components of 255.
static void InitialVertices(SpriteRecord& s, float u, float v) {
    const float us[4] = {0, u, 0, u}, vs[4] = {0, 0, v, v};
    for (int i = 0; i < 4; ++i) s.vertices[i] = SpriteVertex{0, 0, 0.5f, 1.0f, 0xFFFFFFFF, us[i], vs[i]};
}

bool MakeSprite(int sprite, int x, int y, int image) {
    SpriteLibrary& lib = Library();
    // The first sprite made switches the backdrop to clearing, once. Later sprites leave the mode
    // alone, so a mode chosen afterwards is kept.
    if (lib.firstSprite) {
        lib.firstSprite = 0;
        lib.backdropMode = kBackdropClear;
    }
    SpriteRecord s;
    s.device = lib.device;
    s.x = float(x);
    s.y = float(y);
    s.image = image;
    FetchImage(s, true, true);
    s.alpha = s.red = s.green = s.blue = 255;
    s.xScale = s.yScale = 1.0f;
    s.transparent = 1;
    s.visible = 1;
    InitialVertices(s, s.uExtent, s.vExtent);
    // Checked before the record is stored, so a failure leaves a sprite already held under this
    // number as it was. An image number of 0 or below is accepted and makes a sprite without a
    // texture.
    if (!s.texture && NamesImage(image)) {
        ReportRuntimeError(kErrorImageIllegal);
        return false;
    }
    AddSpriteRecord(sprite, s);
    // The store holds its own copy of the record, so the quad is placed on that copy, looked up
    // again by number.
    if (SpriteRecord* made = lib.sprites.Find(sprite)) SetSpritePosition(*made, x, y);
    return true;
}

// ---- the manager ----

void AddSpriteRecord(int number, const SpriteRecord& record) {
    SpriteLibrary& lib = Library();
    // Any sprite already under this number goes first, so adding replaces it rather than meeting a
    // duplicate in the store.
    RemoveSprite(number);
    lib.sprites.Insert(number, std::make_unique<SpriteRecord>(record));
    DrawOrderChanged();
}

bool RemoveSprite(int number) {
    SpriteRecord* s = Library().sprites.Find(number);
    if (!s) return false;
    s->texture = nullptr;  // the image library's; never released here
    DrawOrderChanged();
    return Library().sprites.Remove(number);
}

// Only sets a flag, so many changes between two frames cost one rebuild, done by the next
// DrawSprites.
void DrawOrderChanged() { Library().drawOrderStale = true; }

namespace {

// Draws count records in order; at(i) gives the i-th (null: skipped).
template <typename At>
void DrawSpriteRecords(std::size_t count, At at) {
    SpriteLibrary& lib = Library();
    IDirect3DDevice9* d = lib.device;
    if (count == 0 || !d) return;
    // Every state set here is put back when the records are drawn.
    vantor::display::PassStateScope pass(d);
    pass.SetFVF(kSpriteFvf);
    const struct {
        D3DRENDERSTATETYPE state;
        DWORD value;
    } states[] = {
        {D3DRS_ALPHATESTENABLE, FALSE},
        {D3DRS_FILLMODE, D3DFILL_SOLID},
        {D3DRS_DITHERENABLE, FALSE},
        {D3DRS_LIGHTING, FALSE},
        {D3DRS_CULLMODE, D3DCULL_NONE},
        {D3DRS_FOGENABLE, FALSE},
        {D3DRS_ZWRITEENABLE, FALSE},
        {D3DRS_ZENABLE, FALSE},
        {D3DRS_COLORVERTEX, TRUE},
        {D3DRS_DIFFUSEMATERIALSOURCE, D3DMCS_COLOR1},
        {D3DRS_SPECULARMATERIALSOURCE, D3DMCS_MATERIAL},
        {D3DRS_AMBIENTMATERIALSOURCE, D3DMCS_MATERIAL},
        {D3DRS_EMISSIVEMATERIALSOURCE, D3DMCS_MATERIAL},
        {D3DRS_SPECULARENABLE, FALSE},
        {D3DRS_MULTISAMPLEANTIALIAS, FALSE},
        {D3DRS_ALPHABLENDENABLE, TRUE},
        {D3DRS_SRCBLEND, D3DBLEND_SRCALPHA},
        {D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA},
    };
    for (const auto& s : states) pass.SetRenderState(s.state, s.value);
    // Any nonzero filter setting selects linear filtering for both enlarging and shrinking; zero
    // selects nearest point.
    const DWORD filter = lib.filter ? D3DTEXF_LINEAR : D3DTEXF_POINT;
    pass.SetSamplerState(0, D3DSAMP_MAGFILTER, filter);
    pass.SetSamplerState(0, D3DSAMP_MINFILTER, filter);
    pass.SetSamplerState(0, D3DSAMP_MIPFILTER, D3DTEXF_NONE);
    pass.SetStageBlend(0, vantor::display::kModulateTexture);

    // Consecutive visible quads with the same texture and blend go out as one call.
    static Run run;
    // Matches the blend state set in the table above, so the first blended sprite causes no state
    // change.
    BYTE blend = 1;
    IDirect3DTexture9* bound = nullptr;
    bool anyBound = false;
    // Sprites of one image usually follow each other: their texture is looked up once.
    int fetchedImage = 0;
    IDirect3DTexture9* fetched = nullptr;
    // Records lie apart in memory: ask for those a few places ahead while this one is drawn.
    constexpr int kPrefetchAhead = 16;
    for (std::size_t i = 0; i < count; ++i) {
        if (i + kPrefetchAhead < count) {
            if (const SpriteRecord* ahead = at(i + kPrefetchAhead)) {
                __builtin_prefetch(ahead);
                __builtin_prefetch(reinterpret_cast<const char*>(ahead) + 64);
            }
        }
        const SpriteRecord* record = at(i);
        if (!record) continue;
        const SpriteRecord& e = *record;
        // A record of another device (made before a rebuild) is not drawn on this one.
        if (!e.visible || e.device != d) continue;
        // A record with image 0 and no texture keeps this value with bind false, so it does not
        // break the run on account of its texture.
        IDirect3DTexture9* texture = bound;
        bool bind = false;
        if (NamesImage(e.image)) {
            if (e.image != fetchedImage) {
                fetched = lib.images.getImageTexture ? lib.images.getImageTexture(e.image) : nullptr;
                fetchedImage = e.image;
            }
            texture = fetched;
            bind = true;
        } else if (e.image < 0 || e.texture) {
            // A pasted texture binds its own; a sprite without an image draws untextured.
            texture = e.texture;
            bind = true;
        }
        const bool changes = e.transparent != blend || (bind && (!anyBound || texture != bound)) ||
                             run.quads >= UINT(kSpritesPerRun);
        if (changes) {
            // The gathered quads must go out before the blend or texture changes, since they
            // belong to the states still set. A full run is flushed here too, with no state change
            // needed.
            run.Flush(d);
            if (e.transparent != blend) {
                blend = e.transparent;
                pass.SetRenderState(D3DRS_ALPHABLENDENABLE, blend);
            }
            if (bind && (!anyBound || texture != bound)) {
                pass.SetTexture(0, texture);
                bound = texture;
                anyBound = true;
            }
        }
        run.Add(e.vertices);
    }
    // The last run has no following change to send it, so it is drawn here, while the pass's
    // states still hold.
    run.Flush(d);
}

}  // namespace

void DrawSpriteOnce(const SpriteRecord& record) {
    DrawSpriteRecords(1, [&](std::size_t) { return &record; });
}

namespace {

// Priority order, list order within a priority; priorities below 0 or above the highest are
// never drawn. When the list is in that order already, with every sprite drawn, the pass
// walks the list itself and keeps no order of its own.
void BuildDrawOrder(SpriteLibrary& lib) {
    std::vector<const SpriteRecord*>& order = lib.drawOrder;
    order.clear();
    // Cleared first, so an early return for a negative highest priority leaves an empty order and
    // nothing is drawn.
    lib.drawInListOrder = false;
    const int32_t highest = lib.highestPriority;
    if (highest < 0) return;
    bool sorted = true, every = true;
    int32_t last = 0;
    for (const auto& entry : lib.sprites) {
        const int32_t p = entry.record->priority;
        if (p < 0 || p > highest) {
            every = false;
            continue;
        }
        // Compares only sprites that will be drawn; equal priorities count as sorted because list
        // order decides between them.
        sorted = sorted && p >= last;
        last = p;
        order.push_back(entry.record.get());
    }
    if (sorted && every) {
        order.clear();
        lib.drawInListOrder = true;
        return;
    }
    // In order, but with some sprites left out: the filtered list is already right and needs no
    // sort.
    if (sorted) return;
    if (size_t(highest) <= std::max(order.size(), kCountedPriorities)) {
        // Few priorities for the sprites: counted into place, which keeps list order.
        std::vector<size_t> starts(size_t(highest) + 2, 0);
        // Counts go one slot up, so the running sum turns each slot into its priority's first
        // position. Priorities 2, 0, 2 with highest 2 give starts 0, 1, 1, 3: the second sprite
        // lands at 0, the first at 1 and the third at 2.
        for (const SpriteRecord* r : order) ++starts[size_t(r->priority) + 1];
        for (size_t p = 1; p < starts.size(); ++p) starts[p] += starts[p - 1];
        std::vector<const SpriteRecord*> counted(order.size());
        for (const SpriteRecord* r : order) counted[starts[size_t(r->priority)]++] = r;
        order.swap(counted);
    } else {
        // The sort has to be stable, or sprites of equal priority would lose their list order.
        std::stable_sort(order.begin(), order.end(),
                         [](const SpriteRecord* a, const SpriteRecord* b) { return a->priority < b->priority; });
    }
}

}  // namespace

void DrawSprites() {
    SpriteLibrary& lib = Library();
    // The count check also catches a list that changed size without being marked stale. A priority
    // change keeps the size, so it depends on DrawOrderChanged.
    if (lib.drawOrderStale || lib.drawOrderListed != lib.sprites.Count()) {
        BuildDrawOrder(lib);
        lib.drawOrderStale = false;
        lib.drawOrderListed = lib.sprites.Count();
    }
    if (lib.drawInListOrder) {
        const auto entries = lib.sprites.Ordered();
        DrawSpriteRecords(entries.size(),
                          [&](std::size_t i) -> const SpriteRecord* { return entries[i].record.get(); });
    } else {
        const std::vector<const SpriteRecord*>& order = lib.drawOrder;
        DrawSpriteRecords(order.size(), [&](std::size_t i) { return order[i]; });
    }
}

void RefreshSpriteTextures() {
    SpriteLibrary& lib = Library();
    lib.sprites.ForEach([&](int, SpriteRecord& s) {
        // The pass skips records whose device is not the library's, so the device is renewed
        // together with the texture.
        s.device = GetD3DDevice();
        FetchImage(s, true, true);
    });
}

// ---- backdrop ----

void SaveSpriteBackdrop() {
    SpriteLibrary& lib = Library();
    if (!lib.device) return;
    // Set-up is spread over calls: one obtains the back buffer, and a later one creates the copy
    // from its size and format. Nothing is captured until both exist.
    if (!lib.backdropCopy) {
        if (!lib.backBuffer) {
            if (FAILED(lib.device->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, lib.backBuffer.Put())))
                lib.backBuffer.Reset();
        } else {
            D3DSURFACE_DESC desc{};
            lib.backBuffer->GetDesc(&desc);
            // GetRenderTargetData needs a system-memory target of the same size and format as its
            // source, and UpdateSurface reads from system memory when the backdrop is put back.
            if (FAILED(lib.device->CreateOffscreenPlainSurface(desc.Width, desc.Height, desc.Format, D3DPOOL_SYSTEMMEM,
                                                               lib.backdropCopy.Put(), nullptr)))
                lib.backdropCopy.Reset();
        }
    }
    if (lib.backdropMode == kBackdropSaveRestore && lib.backBuffer && lib.backdropCopy)
        lib.device->GetRenderTargetData(lib.backBuffer.Get(), lib.backdropCopy.Get());
}

void DrawSpriteBackdrop() {
    SpriteLibrary& lib = Library();
    if (!lib.device) return;
    if (lib.backdropMode == kBackdropSaveRestore && lib.backBuffer && lib.backdropCopy)
        lib.device->UpdateSurface(lib.backdropCopy.Get(), nullptr, lib.backBuffer.Get(), nullptr);
    // Clears the colour target alone, and only while at least one sprite exists and a core record
    // supplies the colour.
    if (lib.backdropMode == kBackdropClear && !lib.sprites.Empty() && lib.core)
        lib.device->Clear(0, nullptr, D3DCLEAR_TARGET, lib.core->backdropColour, 1.0f, 0);
}

// ---- lifecycle ----

void Constructor(HMODULE, HMODULE) { ConstructorBody(); }
void Destructor() { DestructorBody(); }
void SetErrorHandler(int* word) { vantor::core::sharedErrorPointer = word; }
void PassCoreData(CoreRecord* record) { PassCoreDataBody(record); }

void RefreshD3D(int mode) {
    if (mode == 0) {
        // Releases sprites and surfaces while the old device is still in place, then forgets the
        // device so that drawing and backdrop calls return early until mode 1.
        DestructorBody();
        Library().device = nullptr;
    } else if (mode == 1) {
        ConstructorBody();
        // The core pointer outlives the teardown, so it is passed in again to set the backdrop
        // colour once more.
        PassCoreDataBody(Library().core);
    }
}

}  // namespace vantor::sprite
