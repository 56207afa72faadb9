// Copies between a mesh's system-memory geometry and device (or D3DX) buffers. Positions are
// counted in 16-bit elements for 16-bit index buffers, in 32-bit elements for wide ones, and in
// 4-byte words for vertex buffers, the units of the render library's buffer pools.
#pragma once

#include "objects/model/records.h"

namespace vantor::objects::geometry {

using vantor::objects::model::MeshRecord;

// The mesh's indices (its first `count` when not -1) as 16-bit values at element position; indices that do not fit 16
// bits are refused (nothing written, false). A buffer that cannot be locked writes nothing.
bool CopyIndicesToBuffer(const MeshRecord* mesh, IDirect3DIndexBuffer9* buffer, int position, int count = -1);
// The mesh's indices as 32-bit values at 32-bit element position.
bool WidenIndicesToBuffer(const MeshRecord* mesh, IDirect3DIndexBuffer9* buffer, int position, int count = -1);
// Index count 16-bit values from element position into the mesh.
bool CopyIndicesFromBuffer(MeshRecord* mesh, IDirect3DIndexBuffer9* buffer, int position);
// Vertex count x stride bytes to (from) byte 4 x position; false when the buffer cannot be
// locked or the range leaves it.
bool CopyVerticesToBuffer(const MeshRecord* mesh, IDirect3DVertexBuffer9* buffer, int position);
bool CopyVerticesFromBuffer(MeshRecord* mesh, IDirect3DVertexBuffer9* buffer, int position);

}  // namespace vantor::objects::geometry
