// The ZIP member decompressor: stored, shrunk, reduced (factors 1 to 4), imploded and
// deflated members, decoded from the member's local record in memory into a new buffer of
// its declared size plus one zero byte (so text members read as terminated strings).
// Bytes a damaged member does not produce stay zero; nothing is read outside the record
// and nothing is written past the declared size.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace vantor::levels::zip {

// Decodes a whole local record (30-byte header, name, extra field, data). False (and no
// buffer) for encrypted members, methods it does not know (bzip2, LZMA, Deflate64, ...),
// records shorter than their header and declared sizes above kMaxUncompressedSize. On success out holds size + 1 bytes,
// the last one 0; crc, when given, receives the CRC-32 of the bytes produced (computed, not compared).
bool UnzipMember(const uint8_t* record, std::size_t recordSize, std::vector<uint8_t>& out, uint32_t& size,
                 uint32_t* crc = nullptr);

// Decodes member data of one method into out[0, outSize) (which the caller has zeroed) and
// returns how many bytes were produced. An unknown method produces nothing.
bool IsKnownMethod(uint16_t method);
std::size_t UnzipByMethod(uint16_t method, uint16_t flags, const uint8_t* data, std::size_t dataSize, uint8_t* out,
                          std::size_t outSize);

// CRC-32 as ZIP archives store it; pass the previous value to continue a sum.
uint32_t Crc32(const uint8_t* data, std::size_t size, uint32_t crc = 0);

}  // namespace vantor::levels::zip
