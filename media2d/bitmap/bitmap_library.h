// The bitmap library: off-screen render targets by number (bitmap 0 is the screen), the
// current bitmap that 2D and 3D drawing go to, copies with nearest-neighbour scaling, picture
// loading, pixel data for memory blocks and the in-place effects. Bitmaps above 0 do not
// survive a device rebuild.
#pragma once

#include "platform/d3d9/d3d9.h"
#include "platform/win32/types.h"

struct CoreRecord;
namespace vantor::core {
struct LibrarySlotTable;
}

namespace vantor::bitmap {

struct BitmapRecord {
    ComRef<IDirect3DSurface9> colour;  // null for bitmap 0, which is the back buffer
    ComRef<IDirect3DSurface9> depthStencil;
    int width = 0;
    int height = 0;
    int depth = 0;  // bits per pixel
    int mirrored = 0;
    int flipped = 0;
    int fade = 0;

    BitmapRecord() = default;
    BitmapRecord(const BitmapRecord&) = delete;
    BitmapRecord& operator=(const BitmapRecord&) = delete;
};

void Constructor(HMODULE module);
void Destructor();
void SetErrorHandler(int* errorWord);
void PassCoreData(CoreRecord* record);
void RefreshD3D(int mode);
void Wire(vantor::core::LibrarySlotTable& table);

// The record of a bitmap (null when missing); reports nothing.
BitmapRecord* FindBitmap(int bitmap);
// The colour surface a bitmap draws to (the back buffer for bitmap 0); reports nothing.
IDirect3DSurface9* BitmapSurface(int bitmap);

}  // namespace vantor::bitmap
