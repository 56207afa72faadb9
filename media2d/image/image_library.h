// The image library: Direct3D textures kept by number, each with the size of the picture it
// holds (which may be smaller than the texture). Lifecycle entries, wiring, the links other
// libraries register with it, and the state its command files share.
//
// Images do not survive a device rebuild: RefreshD3D(0) deletes every image and callers
// reload what they need. Every release or replacement of an image's texture first calls the
// texture-release hook (registered by the 3D objects library when it is wired), so no holder
// keeps a pointer to a released texture.
#pragma once

#include <cstdint>

#include "media2d/image/image_limits.h"
#include "platform/d3d9/d3d9.h"
#include "runtime/core/core_record.h"
#include "runtime/core/library_slots.h"
#include "runtime/core/numbered_store.h"

namespace vantor::image {

void Constructor();
void LinkSpriteLibrary(HMODULE module);
void SetErrorHandler(int* word);
void PassCoreData(CoreRecord* record);
void RefreshD3D(int mode);
void Destructor();

// Fills the image slots, registers the refresh entry and publishes the ImageLinks.
void Wire(vantor::core::LibrarySlotTable& table);

// The sprite library's entries the image library calls: its published links
// (runtime/core/sprite_links.h), taken into use by LinkSpriteLibrary. Textures going away are
// told to the object library's published links.
using PasteAsSpriteEntry = void (*)(int image, int x, int y, float uScale, float vScale, int transparent);
using RefreshSpritesEntry = void (*)();

struct ImageRecord {
    ComRef<IDirect3DTexture9> texture;
    ComRef<IDirect3DCubeTexture9> cubeMap;  // a cube-map load's texture (texture is then null)
    void* cubeTexture = nullptr;            // not owned
    int32_t cubeFace = 0;
    int32_t width = 0;
    int32_t height = 0;
    int32_t bitsPerPixel = 0;
    BYTE locked = 0;
    float uScale = 1.0f;
    float vScale = 1.0f;
    int32_t lockedPitch = 0;
    BYTE* lockedBits = nullptr;
    char name[kKeptNameLength + 1] = {};

    ImageRecord() = default;
    ImageRecord(const ImageRecord&) = delete;
    ImageRecord& operator=(const ImageRecord&) = delete;
};

struct ImageLibrary {
    IDirect3DDevice9* device = nullptr;
    ComRef<IDirect3D9> direct3D;
    CoreRecord* core = nullptr;
    D3DFORMAT defaultFormat = D3DFMT_A8R8G8B8;
    D3DCOLOR colorKey = 0xFF000000;
    vantor::core::NumberedStore<ImageRecord> images{
        vantor::core::NumberRules{kLowestInternalImage, kMaxImage, 0, 0, 0}};
    ImageRecord* selected = nullptr;
    PasteAsSpriteEntry paste = nullptr;
    RefreshSpritesEntry refreshSprites = nullptr;
    BYTE byteSetting = 1;
    int memoryMode = 0;
    int intSetting = 9;
};

ImageLibrary& Library();

// Lookup by number; stores the result as the selected record.
ImageRecord* Select(int image);
// Range check of the commands: reports 501 when outside kMinImage..kMaxImage.
bool CheckNumber(int image);
// The common maker: a texture of the size and format, listed under the number.
IDirect3DTexture9* NewImage(DWORD usage, D3DFORMAT format, int image, int width, int height);
// Releases an image's texture (after the release hook) and frees its record.
void DropImage(int image);
void RefreshSprites();
// The common loader of every load command; internal loads skip the number check.
bool LoadImageFile(const char* file, int image, int mode, bool internal, int divisor);
int FormatBitsPerPixel(D3DFORMAT format);
// u or v scale: logical size over texture size, never above 1.0.
float ScaleOf(int logical, UINT texture);
int RoundUpToPowerOfTwo(int n);

}  // namespace vantor::image
