// The video library's lifecycle entries and the image and sprite services it draws with.
#pragma once

#include "platform/win32/types.h"
#include "runtime/core/core_record.h"

struct IDirect3DTexture9;

namespace vantor::animation {

void Constructor(HMODULE module);
void Destructor();
void SetErrorHandler(int* word);
void PassCoreData(CoreRecord* record);
void RefreshD3D(int mode);
void Update();

// Entries of the image and sprite libraries; any of them may be null while that library
// is absent, and the commands needing it then report their error.
struct ImageServices {
    IDirect3DTexture9* (*getImageTexture)(int image) = nullptr;
    void (*createImage)(int image, int width, int height) = nullptr;
    void (*createImageWithUsage)(int image, int width, int height, int usage) = nullptr;
    int (*getImageWidth)(int image) = nullptr;
    int (*getImageHeight)(int image) = nullptr;
    int (*imageExists)(int image) = nullptr;
    void (*deleteImage)(int image) = nullptr;
    void (*pasteTextureAsSprite)(IDirect3DTexture9* texture, float uScale, float vScale, int x1, int y1, int x2,
                                 int y2) = nullptr;
};
// Kept and bound again by every PassCoreData and RefreshD3D(1).
void SetImageServices(const ImageServices& services);

// A slot's graph position and stop position (100 ns units; 0 without a seeking interface).
LONGLONG GetAnimationSlotPosition(int slot);
LONGLONG GetAnimationSlotStopPosition(int slot);

}  // namespace vantor::animation
