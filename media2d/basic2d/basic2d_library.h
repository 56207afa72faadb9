// The 2D drawing library: clears, boxes, lines, gradient boxes, pixels, circles, ellipses and
// area copies on the current render surface (the back buffer or the current bitmap), in the
// ink colours that the printer shares. Pixel commands lock the surface on demand.
#pragma once

#include "platform/win32/types.h"

struct CoreRecord;
namespace vantor::core {
struct LibrarySlotTable;
}

namespace vantor::basic2d {

void Constructor(HMODULE displayModule);
void Destructor();
void SetErrorHandler(int* errorWord);
void PassCoreData(CoreRecord* record);
// 0 releases the line vertex buffer; 1 takes the device again and remakes it.
void RefreshD3D(int mode);
void Wire(vantor::core::LibrarySlotTable& table);

// 5-6-5 packing and unpacking of a 0xAARRGGBB colour, shared with the bitmap library.
inline WORD PackColour565(DWORD colour) {
    return static_cast<WORD>((((colour >> 16) & 0xFF) >> 3) << 11 | (((colour >> 8) & 0xFF) >> 2) << 5 |
                             ((colour & 0xFF) >> 3));
}
DWORD ExpandColour565(WORD value);

}  // namespace vantor::basic2d
