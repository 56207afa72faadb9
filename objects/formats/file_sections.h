// Sections of a model file that its header places by offset and count, read through the
// bounded reader: the one check every converter makes before it reads a table.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/base/byte_reader.h"

namespace vantor::objects::formats {

// The reader over count entries of entrySize bytes at an offset from the start of the file;
// false for a negative offset or count, or a section reaching outside the file.
inline bool FileSection(const vantor::platform::ByteReader& file, int64_t offset, int64_t count, std::size_t entrySize,
                        vantor::platform::ByteReader& out) {
    uint64_t bytes = 0;
    if (offset < 0 || count < 0 || !vantor::platform::CheckedProduct(uint64_t(count), entrySize, file.Size(), bytes))
        return false;
    out = file.At(std::size_t(offset), std::size_t(bytes));
    return out.Ok();
}

}  // namespace vantor::objects::formats
