// The DDS header's flags and the mapping between its pixel formats and D3DFORMAT, shared by
// the DDS reader and writer.
#pragma once

#include <cstdint>

#include "platform/d3d9/d3d9.h"

namespace vantor::d3dx::dds {

constexpr uint32_t kHeaderCaps = 0x1, kHeaderHeight = 0x2, kHeaderWidth = 0x4, kHeaderPitch = 0x8;
constexpr uint32_t kHeaderPixelFormat = 0x1000, kHeaderMipCount = 0x20000, kHeaderLinearSize = 0x80000;
constexpr uint32_t kAlphaPixels = 0x1, kAlphaOnly = 0x2, kFourCC = 0x4, kRgb = 0x40, kLuminance = 0x20000;
constexpr uint32_t kTextureCaps = 0x1000, kComplexCaps = 0x8, kMipMapCaps = 0x400000;
constexpr uint32_t kCubeMap = 0x200, kAllFaces = 0xFC00, kVolume = 0x200000;

bool IsBlockFormat(D3DFORMAT format);
// Bytes of one level: whole 4 x 4 blocks for DXT, bits / 8 per pixel otherwise.
uint64_t LevelBytes(D3DFORMAT format, uint32_t bits, uint32_t width, uint32_t height);
// The bit masks (red, green, blue, alpha) and bits per pixel of an uncompressed format.
bool MasksOf(D3DFORMAT format, uint32_t& bits, uint32_t masks[4]);
// The format of a header's masks; D3DFMT_UNKNOWN for layouts we do not keep.
D3DFORMAT FormatOf(uint32_t bits, const uint32_t masks[4], bool luminance, bool alphaOnly);

// DXT blocks to and from ARGB words (false when the codec cannot do it).
bool DecodeBlocks(D3DFORMAT format, const uint8_t* blocks, uint32_t width, uint32_t height, uint32_t* argb);
bool EncodeBlocks(D3DFORMAT format, const uint32_t* argb, uint32_t width, uint32_t height, uint8_t* blocks);

}  // namespace vantor::d3dx::dds
