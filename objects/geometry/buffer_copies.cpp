// Mesh geometry into and out of device buffers, each copy checked against the buffer's size.
#include "objects/geometry/buffer_copies.h"
#include <algorithm>

#include <cstdint>
#include <cstring>

namespace vantor::objects::geometry {
namespace {

// Moves index and vertex data between a MeshRecord's vectors and Direct3D 9 buffers. Every copy
// takes the same course: it rejects a null mesh or negative position, works out its byte range in
// 64 bits, accepts an empty range at once, compares the range with the mesh's own vector and then,
// through Fits, with the buffer, and only then locks, copies and unlocks. All refusals come before
// the first byte is written, so a false result leaves the destination as it was.
template <typename Buffer, typename Desc>
bool Fits(Buffer* buffer, std::uint64_t offset, std::uint64_t bytes) {
    Desc desc{};
    if (!buffer || FAILED(buffer->GetDesc(&desc))) return false;
    // In 32 bits a large position could wrap round and seem to fit: 2,147,483,647 x 4 is
    // 8,589,934,588, past what a UINT holds.
    return offset + bytes <= desc.Size;
}

template <typename Buffer>
void* LockRange(Buffer* buffer, std::uint64_t offset, std::uint64_t bytes, DWORD flags) {
    void* data = nullptr;
    // Direct3D takes a lock size of 0 as the whole buffer, so an empty range must not reach Lock.
    if (bytes == 0) return nullptr;
    // The casts lose nothing because callers run Fits first, and the buffer's size it compares
    // with is itself a UINT.
    if (FAILED(buffer->Lock(UINT(offset), UINT(bytes), &data, flags))) return nullptr;
    return data;
}

}  // namespace

bool CopyIndicesToBuffer(const MeshRecord* mesh, IDirect3DIndexBuffer9* buffer, int position, int used) {
    if (!mesh || position < 0) return false;
    // A negative `used` takes the whole list and a larger one is cut to indexCount. A negative
    // indexCount turns into a huge unsigned count, which the size test below refuses.
    const std::uint64_t count = std::uint64_t(used >= 0 ? std::min(used, mesh->indexCount) : mesh->indexCount),
                        offset = std::uint64_t(position) * 2;
    if (count == 0) return true;
    if (count > mesh->indexData.size()) return false;
    // Whether any index needs more than 16 bits first, in a loop without an exit (a pose may send
    // thousands a frame): the indices' bits together.
    const std::uint32_t* from = mesh->indexData.data();
    std::uint32_t bits = 0;
    for (std::uint64_t i = 0; i < count; ++i) bits |= from[i];
    // A bit above the sixteenth survives the OR: 0x00FF | 0x10000 is 0x100FF, refused, while
    // 0xF000 | 0x0FFF is 0xFFFF, accepted.
    if (bits > 0xFFFF) return false;
    if (!Fits<IDirect3DIndexBuffer9, D3DINDEXBUFFER_DESC>(buffer, offset, count * 2)) return false;
    auto* out = static_cast<std::uint16_t*>(LockRange(buffer, offset, count * 2, 0));
    if (!out) return false;
    for (std::uint64_t i = 0; i < count; ++i) out[i] = std::uint16_t(from[i]);
    buffer->Unlock();
    return true;
}

bool WidenIndicesToBuffer(const MeshRecord* mesh, IDirect3DIndexBuffer9* buffer, int position, int used) {
    if (!mesh || position < 0) return false;
    const std::uint64_t count = std::uint64_t(used >= 0 ? std::min(used, mesh->indexCount) : mesh->indexCount),
                        offset = std::uint64_t(position) * 4;
    if (count == 0) return true;
    if (count > mesh->indexData.size()) return false;
    if (!Fits<IDirect3DIndexBuffer9, D3DINDEXBUFFER_DESC>(buffer, offset, count * 4)) return false;
    void* out = LockRange(buffer, offset, count * 4, 0);
    if (!out) return false;
    // Both sides hold 32-bit values, so a block copy does, with no range test on the indices.
    std::memcpy(out, mesh->indexData.data(), count * 4);
    buffer->Unlock();
    return true;
}

bool CopyIndicesFromBuffer(MeshRecord* mesh, IDirect3DIndexBuffer9* buffer, int position) {
    if (!mesh || position < 0) return false;
    // indexCount decides how much is read, and indexData must already be that long: the copy fills
    // the vector but doesn't resize it.
    const std::uint64_t count = std::uint64_t(mesh->indexCount), offset = std::uint64_t(position) * 2;
    if (count == 0) return true;
    if (count > mesh->indexData.size()) return false;
    if (!Fits<IDirect3DIndexBuffer9, D3DINDEXBUFFER_DESC>(buffer, offset, count * 2)) return false;
    auto* in = static_cast<const std::uint16_t*>(LockRange(buffer, offset, count * 2, D3DLOCK_READONLY));
    if (!in) return false;
    for (std::uint64_t i = 0; i < count; ++i) mesh->indexData[i] = in[i];
    buffer->Unlock();
    return true;
}

bool CopyVerticesToBuffer(const MeshRecord* mesh, IDirect3DVertexBuffer9* buffer, int position) {
    if (!mesh || position < 0 || mesh->stride < 0) return false;
    const std::uint64_t bytes = std::uint64_t(mesh->vertexCount) * std::uint64_t(mesh->stride);
    // With position 16 and 24 vertices of 32 bytes, the copy covers bytes 64 to 831, so the buffer
    // needs at least 832.
    const std::uint64_t offset = std::uint64_t(position) * 4;
    if (bytes == 0) return true;
    if (bytes > mesh->vertexData.size()) return false;
    if (!Fits<IDirect3DVertexBuffer9, D3DVERTEXBUFFER_DESC>(buffer, offset, bytes)) return false;
    void* out = LockRange(buffer, offset, bytes, 0);
    if (!out) return false;
    std::memcpy(out, mesh->vertexData.data(), bytes);
    buffer->Unlock();
    return true;
}

bool CopyVerticesFromBuffer(MeshRecord* mesh, IDirect3DVertexBuffer9* buffer, int position) {
    if (!mesh || position < 0 || mesh->stride < 0) return false;
    const std::uint64_t bytes = std::uint64_t(mesh->vertexCount) * std::uint64_t(mesh->stride);
    const std::uint64_t offset = std::uint64_t(position) * 4;
    if (bytes == 0) return true;
    // The vector must be sized beforehand, as this is the only guard on the memcpy into it.
    if (bytes > mesh->vertexData.size()) return false;
    if (!Fits<IDirect3DVertexBuffer9, D3DVERTEXBUFFER_DESC>(buffer, offset, bytes)) return false;
    const void* in = LockRange(buffer, offset, bytes, D3DLOCK_READONLY);
    if (!in) return false;
    std::memcpy(mesh->vertexData.data(), in, bytes);
    buffer->Unlock();
    return true;
}

}  // namespace vantor::objects::geometry
