// The native object format: one object (frame tree with meshes, bones, texture slots, material
// groups and pose frames, the first animation set with its tracks, the user data) as a block of
// chunks, the same bytes in memory and in a ".vxo" file. Load, save and clone go through it,
// and every converter hands its object over as such a block.
//
// The reader takes outside bytes: every count, length and size is checked against the block
// and the format's limits, each mesh must be whole (vertex bytes, indices inside its vertices,
// draw counts inside its data), and a block that fails leaves nothing behind.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "objects/model/records.h"

namespace vantor::objects::formats {

// Serialises the object; false (block empty) for an object the reader could not read back
// (nesting past kMaxVxoNesting, indices that do not fit 16 bits, data shorter than its counts).
bool BuildVxoBlock(const model::ObjectRecord& object, std::vector<uint8_t>& block);
// A new object from a block; false (out untouched) when the signature is not "MAGICVXO" (any
// case) or the block is damaged.
bool ParseVxoBlock(const uint8_t* block, std::size_t size, std::unique_ptr<model::ObjectRecord>& out);

}  // namespace vantor::objects::formats
