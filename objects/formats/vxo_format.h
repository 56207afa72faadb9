// The native object format: one object (frame tree with meshes, bones, texture slots, material
// groups and pose frames, the first animation set with its tracks, the user data) as a block of
// chunks, the same bytes in memory and in a ".vxo" file. Save and clone go through it, and
// every converter can hand its object over as such a block; a load takes the converter's
// object as the block would carry it, without writing the bytes.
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
// The object ParseVxoBlock would read from BuildVxoBlock's block of source, made without the
// bytes: the geometry, keys and names are moved from source into new records (source is left
// to be freed), every field the block does not carry keeps the new record's default, and it
// fails (out untouched) exactly where that write or that read would. blockBytes, when given,
// gets the size the block would have.
bool TakeVxoObject(model::ObjectRecord& source, std::unique_ptr<model::ObjectRecord>& out,
                   std::size_t* blockBytes = nullptr);

// Where a converter puts the object it made: a native block, or for a load straight into a
// new object (no file or peer sees the block then).
struct ObjectHandOff {
    std::vector<uint8_t>* block = nullptr;
    std::unique_ptr<model::ObjectRecord>* object = nullptr;

    bool Take(model::ObjectRecord& made) const {
        return block ? BuildVxoBlock(made, *block) : TakeVxoObject(made, *object);
    }
};

}  // namespace vantor::objects::formats
