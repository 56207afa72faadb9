// The image library's entry points that other libraries keep (sprites, video, cameras, 3D
// objects, terrain grids, particles, memory blocks). The image library publishes them when it
// is wired; a holder copies them at its own set-up. Until then every entry is null.
//
// Ownership of textures held elsewhere: a holder either keeps a reference of the texture
// (HoldImageTexture, a ComRef released when the holder lets go), or keeps only the image
// number and asks GetImageTexture each time it draws. A texture pointer kept without a reference is valid only until
// the image is deleted, reloaded, grabbed into, stretched or the device is rebuilt.
#pragma once

#include <cstddef>

#include "platform/win32/com.h"
#include "platform/win32/types.h"

struct IDirect3DTexture9;

namespace vantor::core {

// Image numbers, and the image errors every library that takes an image number reports:
// named here, below all of them.
inline constexpr int kMinImage = 1;
inline constexpr int kMaxImage = 22000000;
inline constexpr int kErrorImageNumberIllegal = 501;  // outside kMinImage..kMaxImage
inline constexpr int kErrorImageMissing = 502;        // no image (or no texture) under the number
inline constexpr int kErrorImageFailed = 500;         // the image could not be made

struct ImageLinks {
    IDirect3DTexture9* (*getImageTexture)(int image) = nullptr;
    int (*getImageWidth)(int image) = nullptr;
    int (*getImageHeight)(int image) = nullptr;
    float (*getImageUScale)(int image) = nullptr;
    float (*getImageVScale)(int image) = nullptr;
    int (*imageExists)(int image) = nullptr;
    bool (*hasImage)(int image) = nullptr;
    IDirect3DTexture9* (*createImage)(int image, int width, int height) = nullptr;
    IDirect3DTexture9* (*createImageWithUsage)(int image, int width, int height, DWORD usage) = nullptr;
    IDirect3DTexture9* (*createRenderTargetImage)(int image, int width, int height, DWORD format) = nullptr;
    void (*deleteImage)(int image) = nullptr;
    const char* (*getImageName)(int image) = nullptr;
    void (*setImageCubeFace)(int image, void* cubeTexture, int face) = nullptr;
    void (*getImageCubeFace)(int image, void** cubeTexture, int* face) = nullptr;
    void (*loadImage)(const char* file, int image, int mode) = nullptr;
    int (*tryLoadImage)(const char* file, int image) = nullptr;
    void (*setImageColorKey)(int red, int green, int blue) = nullptr;
    void (*setImageTranslucency)(int image, int alpha) = nullptr;
    int (*loadOrFindImage)(const char* file) = nullptr;
    int (*loadOrFindImageDivided)(const char* file, int divisor) = nullptr;
    void (*stretchImageTexture)(int image, int width, int height) = nullptr;
    void (*getImageData)(int image, DWORD* width, DWORD* height, DWORD* depth, BYTE** pixels, DWORD* size,
                         int mode) = nullptr;
    // Takes no more than size bytes of pixels.
    void (*setImageData)(int image, DWORD width, DWORD height, DWORD depth, BYTE* pixels, size_t size) = nullptr;
    void (*lockImage)(int image) = nullptr;
    void (*unlockImage)(int image) = nullptr;
    void (*writeImagePixel)(int image, int row, int column, int alpha, int red, int green, int blue) = nullptr;
    void (*setImageFiltering)(BYTE on) = nullptr;
    void (*setImageMipFilter)(int mode) = nullptr;
    void (*setImageMipLodBias)(float bias) = nullptr;
    void (*setImageByteSetting)(BYTE value) = nullptr;
    void (*setImageMemoryMode)(int mode) = nullptr;
    void (*setImageIntSetting)(int value) = nullptr;
    void (*constructor)() = nullptr;
    void (*destructor)() = nullptr;
};

// The published links (all null until the image library is wired).
const ImageLinks& GetImageLinks();
void PublishImageLinks(const ImageLinks& links);

// The image's texture with a reference of the holder's own, so the holder's texture
// outlives the image's deletion or replacement; empty when the image has no texture.
ComRef<IDirect3DTexture9> HoldImageTexture(const ImageLinks& links, int image);

}  // namespace vantor::core
