// Size limits, record sizes and method numbers of the package archive reader and its member
// decompressor, named once so every bound on archive input is visible in one place.
#pragma once

#include <cstddef>
#include <cstdint>

namespace vantor::levels::zip {

// Archive records (little-endian, fixed sizes).
inline constexpr std::size_t kEndRecordSize = 22;
inline constexpr std::size_t kCentralHeaderSize = 46;
inline constexpr std::size_t kLocalHeaderSize = 30;

// The end record's entry count is 16-bit; past it the zip64 end record gives the count.
inline constexpr uint32_t kMaxMembers = 1u << 20;
inline constexpr uint32_t kMaxPlainMembers = 65535;
// Zip64: the locator sits just before the end record and points at the zip64 end record.
inline constexpr std::size_t kZip64LocatorSize = 20;
inline constexpr std::size_t kZip64EndRecordSize = 56;
inline constexpr uint32_t kZip64LocatorSignature = 0x07064b50;
inline constexpr uint32_t kZip64EndSignature = 0x06064b50;
inline constexpr uint32_t kCentralHeaderSignature = 0x02014b50;
// Member names keep at most this many bytes; longer names are cut and the rest skipped.
inline constexpr std::size_t kMaxMemberName = 255;
// A member's declared uncompressed size is allocated before decoding: refuse anything larger.
inline constexpr uint64_t kMaxUncompressedSize = 512ull << 20;
// Deflate turns two bits into at most 258 bytes: no member of the methods here honestly
// claims more than this many bytes per compressed byte.
inline constexpr uint64_t kMaxCompressionRatio = 1032;
// Bytes decoded through the package table per level load (a level, its scripts, textures).
inline constexpr uint64_t kMaxInflatedPerLoad = 4ull << 30;
// Open archives kept in the cache; the last slot is reused past it.
inline constexpr std::size_t kMaxCachedArchives = 1024;
inline constexpr std::size_t kPackageTableGrowth = 100;

// Local header flags.
inline constexpr uint16_t kFlagEncrypted = 1 << 0;
inline constexpr uint16_t kFlagImplodeLargeWindow = 1 << 1;
inline constexpr uint16_t kFlagImplodeLiteralTree = 1 << 2;
// The local header's CRC and sizes are zero; they follow the data and are in the directory.
inline constexpr uint16_t kFlagDataDescriptor = 1 << 3;

// Compression methods.
inline constexpr uint16_t kMethodStored = 0;
inline constexpr uint16_t kMethodShrunk = 1;
inline constexpr uint16_t kMethodReducedFirst = 2;  // factor 1
inline constexpr uint16_t kMethodReducedLast = 5;   // factor 4
inline constexpr uint16_t kMethodImploded = 6;
inline constexpr uint16_t kMethodDeflated = 8;

// Back-references of every method reach at most one window back.
inline constexpr std::size_t kWindowSize = 32768;
inline constexpr std::size_t kStoredChunk = 16384;

// Shrink (dynamic LZW).
inline constexpr int kShrinkFirstCodeBits = 9;
inline constexpr int kShrinkMaxCodeBits = 13;
inline constexpr std::size_t kShrinkTableSize = 8192;
inline constexpr std::size_t kShrinkStackSize = 8192;

// Reduce: a follower set holds at most 32 bytes (its index is at most 5 bits).
inline constexpr int kReduceMaxFollowers = 32;

// Implode: code counts of the three Shannon-Fano trees.
inline constexpr int kImplodeLiteralCodes = 256;
inline constexpr int kImplodeLengthCodes = 64;
inline constexpr int kImplodeDistanceCodes = 64;
inline constexpr int kImplodeMaxCodeBits = 16;

// Deflate.
inline constexpr int kDeflateMaxLitLenCodes = 286;
inline constexpr int kDeflateMaxDistanceCodes = 30;
inline constexpr int kDeflateMaxCodeBits = 15;

}  // namespace vantor::levels::zip
