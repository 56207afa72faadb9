// The sprite library: textured screen quads kept by number, drawn each frame in priority
// order. Its state, the sprite record, the geometry routines the commands share, and the
// lifecycle entries. Textures belong to the image library; a sprite keeps its image number
// and fetches the texture again whenever it draws.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "media2d/sprite/sprite_limits.h"
#include "platform/d3d9/d3d9.h"
#include "runtime/core/core_record.h"
#include "runtime/core/image_links.h"
#include "runtime/core/numbered_store.h"

namespace vantor::sprite {

struct SpriteVertex {
    float x, y, z, rhw;
    D3DCOLOR diffuse;
    float u, v;
};
static_assert(sizeof(SpriteVertex) == 28);
constexpr DWORD kSpriteFvf = D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_TEX1;

// The sprite pass reads the first 128 bytes of every record it draws (the quad, the image, the
// blend and visibility flags, the device): they come first, in two cache lines.
struct alignas(64) SpriteRecord {
    SpriteVertex vertices[4] = {};
    int32_t image = 0;
    BYTE transparent = 0, visible = 0;
    IDirect3DDevice9* device = nullptr;    // not owned
    IDirect3DTexture9* texture = nullptr;  // not owned
    float x = 0, y = 0;
    int32_t alpha = 0, red = 0, green = 0, blue = 0;
    int32_t offsetX = 0, offsetY = 0;
    int32_t width = 0, height = 0;
    float uExtent = 0, vExtent = 0;
    float xScale = 0, yScale = 0;
    int32_t explicitWidth = 0, explicitHeight = 0;
    float angle = 0;
    int32_t priority = 0;
    BYTE flip = 0, mirror = 0;
    int32_t lastHit = 0;
    BYTE playing = 0;
    int32_t frameMode = 0, firstFrame = 0, lastFrame = 0;
    uint32_t lastStepTime = 0, currentTime = 0;
    int32_t delay = 0;
    int32_t frameWidth = 0, frameHeight = 0, frameCount = 0, across = 0, down = 0;
    int32_t currentFrame = 0, reportedFrame = 0;
};
static_assert(offsetof(SpriteRecord, texture) == 128);

struct SpriteLibrary {
    IDirect3DDevice9* device = nullptr;
    CoreRecord* core = nullptr;
    vantor::core::ImageLinks images;
    vantor::core::NumberedStore<SpriteRecord> sprites{vantor::core::NumberRules{
        kMinSprite, kMaxSprite, kErrorSpriteNumberIllegal, kErrorSpriteExists, kErrorSpriteMissing}};
    // The sprite pass's order (priority, then list order), kept between frames, or none when
    // the list is in that order itself (the pass then walks the list). Everything that adds or
    // removes a sprite, or changes a priority, marks it stale (DrawOrderChanged); a list whose
    // size differs from the one it was built from rebuilds it too.
    std::vector<const SpriteRecord*> drawOrder;
    bool drawInListOrder = false;
    bool drawOrderStale = true;
    size_t drawOrderListed = 0;
    SpriteRecord paste;  // the one record every paste of an image or texture overwrites
    int32_t highestPriority = 0;
    int32_t backdropMode = kBackdropNone;
    BYTE firstSprite = 1;
    int32_t filter = 0;
    BYTE frameCall = 0;
    ComRef<IDirect3DSurface9> backBuffer;
    ComRef<IDirect3DSurface9> backdropCopy;
    float sines[360] = {};
    float cosines[360] = {};
};

SpriteLibrary& Library();

// Lifecycle entries.
void Constructor(HMODULE displayModule, HMODULE imageModule);
void Destructor();
void SetErrorHandler(int* word);
void PassCoreData(CoreRecord* record);
void RefreshD3D(int mode);
void SaveSpriteBackdrop();
void DrawSprites();
void DrawSpriteBackdrop();
void RefreshSpriteTextures();

// Image numbers 0 and below name no image: a sprite never fetches the image library's own
// negative-numbered loads.
inline bool NamesImage(int image) { return image > 0; }

// Geometry of one record.
void BuildSpriteQuad(SpriteRecord& s, int x, int y);
void RotateSpriteQuad(SpriteRecord& s);
void SetSpritePosition(SpriteRecord& s, int x, int y);
// SetSpritePosition at the stored position truncated toward zero.
void PlaceAtStoredPosition(SpriteRecord& s);
void UpdateSpriteTexCoords(SpriteRecord& s);
void UpdateSpriteColour(SpriteRecord& s);
// Width, height, texture and extents of the record's image (a missing image: -1, -1, null).
void FetchImage(SpriteRecord& s, bool sizes, bool extents);
bool MakeSprite(int sprite, int x, int y, int image);

// The manager. The list changes only through these three and the lifecycle entries.
void AddSpriteRecord(int number, const SpriteRecord& record);
bool RemoveSprite(int number);
void DrawOrderChanged();
// Draws one record now (a paste), with the pass's states.
void DrawSpriteOnce(const SpriteRecord& record);

// Collision.
int SpritesOverlap(int a, int b);

}  // namespace vantor::sprite
