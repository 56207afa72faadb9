// The array run-time's named limits and error numbers, in one place (commands, array files).
#pragma once

#include <cstdint>

namespace vantor::support {

inline constexpr uint32_t kStringElement = 2;
// Element types 9 and above cannot be saved or loaded.
inline constexpr uint32_t kFirstUnsaveableType = 9;
// Arrays with larger elements are not lists.
inline constexpr uint32_t kMaxListElementSize = 1024000;
// Element counts are 32-bit.
inline constexpr uint64_t kMaxElementCount = 0xFFFFFFFFull;
// Array files are read whole, up to this many bytes.
inline constexpr uint64_t kMaxArrayFileBytes = 0x7FFFFFFFull;
// The elements of a dimensioned array take at most this many bytes: all a 32-bit program
// could address, whatever element size the type code asks for.
inline constexpr uint64_t kMaxArrayBytes = 0x7FFFFFFFull;
// The marker that ends the records of a binary array file.
inline constexpr uint32_t kArrayFileEndMarker = 0xFFFFFFFFu;

// Error numbers.
inline constexpr int kErrorIndexOutsideList = 52;
inline constexpr int kErrorTypeNotSaveable = 54;
inline constexpr int kErrorNotAList = 55;
inline constexpr int kErrorArrayTooLarge = 56;
inline constexpr int kErrorArrayNoMemory = 57;
inline constexpr int kErrorArrayFileNotCreated = 104;
inline constexpr int kErrorArrayFileNotOpened = 105;

}  // namespace vantor::support
