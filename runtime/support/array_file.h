// The reader of array files: a binary file of numbered records for arrays of numbers, and a
// text file of lines for arrays of strings. It checks a whole file before the array takes
// anything from it, so a damaged file changes nothing.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "platform/base/byte_reader.h"

namespace vantor::support {

struct ArrayFileRecord {
    uint32_t index;
    const uint8_t* bytes;  // elementSize bytes inside the file image
};

enum class ArrayFileResult {
    Records,     // the file is for this array; records holds every record in file order
    OtherArray,  // its type or count differs: nothing to load, nothing to report
    Damaged,     // too short, a record cut short or one whose index is outside the array
};

// Binary files: type and count (32-bit little-endian), then per record its index and
// elementSize bytes, until the end marker or the end of the file.
ArrayFileResult ReadArrayFile(vantor::platform::ByteReader file, uint32_t type, uint32_t count, uint32_t elementSize,
                              std::vector<ArrayFileRecord>& records);

// Text files: up to maxLines lines, each ended by CR LF or a zero byte (the end of the file
// ends the last one).
std::vector<std::string_view> ReadArrayFileLines(vantor::platform::ByteReader file, uint32_t maxLines);

}  // namespace vantor::support
