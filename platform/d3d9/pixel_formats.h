// The pixel formats the device keeps in its CPU copies, and the row converters between them
// and 32-bit B,G,R,A bytes (a D3DCOLOR in memory). Shared with the D3DX picture code so that
// there is one conversion of every format.
#pragma once

#include <cstdint>

#include "platform/d3d9/d3d9.h"

namespace vantor::d3d9 {

// Bytes per pixel of a format kept in a CPU copy; 0 for formats we cannot keep.
int FormatBytesPerPixel(D3DFORMAT format);
bool IsTextureFormatSupported(D3DFORMAT format);
// Converts one row between a CPU format and 32-bit B,G,R,A bytes.
void ConvertRowToBgra(D3DFORMAT format, const uint8_t* source, uint8_t* dest, int width);
void ConvertRowFromBgra(D3DFORMAT format, const uint8_t* source, uint8_t* dest, int width);

}  // namespace vantor::d3d9
