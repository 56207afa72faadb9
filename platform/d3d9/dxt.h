// The DXT1..DXT5 block codec: 4x4 texel blocks to and from A8R8G8B8 (0xAARRGGBB) texels.
// The device decodes block textures with it where GL lacks S3TC; image loaders and savers
// use it for block-compressed files. DXT2 and DXT4 are premultiplied: they decode as stored.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/d3d9/d3d9.h"

namespace vantor::d3d9::dxt {

bool IsBlockFormat(D3DFORMAT format);
// 8 for DXT1, 16 for DXT2..DXT5, 0 for any other format.
int BlockBytes(D3DFORMAT format);
// Bytes of one row of blocks (a lock's pitch) and of a whole image; 0 for other formats.
size_t RowPitch(D3DFORMAT format, uint32_t width);
size_t ImageBytes(D3DFORMAT format, uint32_t width, uint32_t height);

// One block into 16 texels, row by row.
void DecodeBlock(D3DFORMAT format, const uint8_t* block, uint32_t texels[16]);
// 16 texels, row by row, into one block. DXT1 switches to its 1-bit alpha mode when any
// texel's alpha is below 128.
void EncodeBlock(D3DFORMAT format, const uint32_t texels[16], uint8_t* block);

// Whole images: blocks packed row of blocks after row of blocks (RowPitch apart); texel rows
// of 32-bit texels `pitch` bytes apart. Partial blocks at the right and bottom edges are
// decoded only where they fall inside the image, and padded from the edge when encoded.
void DecodeImage(D3DFORMAT format, const uint8_t* blocks, uint32_t width, uint32_t height, uint8_t* texels,
                 size_t pitch);
void EncodeImage(D3DFORMAT format, const uint8_t* texels, size_t pitch, uint32_t width, uint32_t height,
                 uint8_t* blocks);

}  // namespace vantor::d3d9::dxt
