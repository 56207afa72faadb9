// The bitmap library's one state record, shared by its command files.
#pragma once

#include "media2d/bitmap/bitmap_library.h"
#include "media2d/bitmap/bitmap_limits.h"
#include "runtime/core/numbered_store.h"

namespace vantor::bitmap {

struct Library {
    IDirect3DDevice9* device = nullptr;
    ComRef<IDirect3D9> d3d;
    CoreRecord* core = nullptr;
    vantor::core::NumberedStore<BitmapRecord> bitmaps{
        vantor::core::NumberRules{0, kMaxBitmap, kErrorBitmapNumberIllegal, 0, kErrorBitmapMissing}};
    D3DFORMAT bitmapFormat = D3DFMT_UNKNOWN;  // of new bitmaps
    D3DFORMAT backBufferFormat = D3DFMT_UNKNOWN;
    D3DFORMAT depthStencilFormat = D3DFMT_UNKNOWN;
    int bitsPerPixel = 0;
    int bytesPerPixel = 0;
    bool systemMemory = false;  // new bitmaps as plain system-memory surfaces
};

Library& State();
// Makes (or replaces) a bitmap of that size in the bitmap format; null after the warning
// when its colour surface cannot be made.
BitmapRecord* NewBitmap(int bitmap, int width, int height);

}  // namespace vantor::bitmap
