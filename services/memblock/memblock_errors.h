// Error numbers and limits of the memory block library.
#pragma once

#include <cstdint>

namespace vantor::memblock {

inline constexpr int kErrorBlockNumber = 5101;   // outside 1..257 (1..255 where programs may not reach 256, 257)
inline constexpr int kErrorBlockExists = 5102;
inline constexpr int kErrorBlockMissing = 5103;
inline constexpr int kErrorNoMemory = 5104;
inline constexpr int kErrorPosition = 5105;
inline constexpr int kErrorBlockSize = 5106;
inline constexpr int kErrorByteValue = 5107;
inline constexpr int kErrorWordValue = 5108;

inline constexpr int kErrorBitmapNumber = 1001;
inline constexpr int kErrorBitmapNoPixels = 1002;
inline constexpr int kErrorImageNumber = 501;
inline constexpr int kErrorImageNoPixels = 502;
inline constexpr int kErrorImageLock = 507;
inline constexpr int kErrorSoundNumber = 3001;
inline constexpr int kErrorSoundNoData = 3004;
inline constexpr int kErrorMeshNumber = 7001;
inline constexpr int kErrorMeshNoData = 7003;
inline constexpr int kErrorNoArray = 109;
inline constexpr int kErrorEmptyArray = 53;

inline constexpr int kHighestBlock = 257;         // 256 and 257 belong to the multiplayer library
inline constexpr int kHighestProgramBlock = 255;
inline constexpr int kHighestMedium = 21999999;   // bitmaps, sounds and meshes
inline constexpr int kHighestImage = 22000000;

// Header sizes of blocks made from media.
inline constexpr int kImageHeaderBytes = 12;
inline constexpr int kSoundHeaderBytes = 28;
inline constexpr int kMeshHeaderBytes = 12;
// Blocks made from media hold at most this many data bytes; a header asking for more is refused.
inline constexpr int64_t kMaxMediaBytes = 1ll << 30;
inline constexpr int kMaxPictureSide = 16384;

}  // namespace vantor::memblock
