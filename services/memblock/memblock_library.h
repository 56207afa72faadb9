// Lifecycle of the memory block library, and the media data services it reaches bitmaps,
// images and meshes through (set by the composition root once those libraries exist).
#pragma once

#include "platform/win32/types.h"

struct CoreRecord;
namespace vantor::core {
struct LibrarySlotTable;
}

namespace vantor::memblock {

// mode 1: writes the three header values, hands out a new buffer of pixels (or vertices) in
// *data and its byte count (1 with no buffer when a lock failed); any other mode frees *data.
using GetDataService = void (*)(int number, int* first, int* second, int* third, unsigned char** data, int* byteCount,
                                int mode);
// Makes the medium from the three header values and byteCount bytes of data.
using SetDataService = void (*)(int number, int first, int second, int third, const unsigned char* data, int byteCount);

struct MediaDataServices {
    GetDataService getBitmapData = nullptr;
    SetDataService setBitmapData = nullptr;
    GetDataService getImageData = nullptr;
    SetDataService setImageData = nullptr;
    GetDataService getMeshData = nullptr;
    SetDataService makeMeshFromData = nullptr;
};
void SetMediaDataServices(const MediaDataServices& services);
// Sets only the bitmap pair, keeping the other services.
void SetBitmapDataServices(GetDataService get, SetDataService set);

void Constructor(HMODULE module);
void Destructor();
void SetErrorHandler(int* word);
void PassCoreData(CoreRecord* record);
void RefreshD3D(int mode);
void Wire(vantor::core::LibrarySlotTable& table);

}  // namespace vantor::memblock
