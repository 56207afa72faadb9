// Error numbers and limits of the memory block library.
#pragma once

#include "media2d/bitmap/bitmap_limits.h"
#include "media2d/sound/sound_errors.h"
#include "runtime/core/image_links.h"

#include <cstdint>

namespace vantor::memblock {

inline constexpr int kErrorBlockNumber = 5101;  // outside 1..257 (1..255 where programs may not reach 256, 257)
inline constexpr int kErrorBlockExists = 5102;
inline constexpr int kErrorBlockMissing = 5103;
inline constexpr int kErrorNoMemory = 5104;
inline constexpr int kErrorPosition = 5105;
inline constexpr int kErrorBlockSize = 5106;
inline constexpr int kErrorByteValue = 5107;
inline constexpr int kErrorWordValue = 5108;

inline constexpr int kErrorBitmapNumber = vantor::bitmap::kErrorBitmapNumberIllegal;
inline constexpr int kErrorBitmapNoPixels = vantor::bitmap::kErrorBitmapMissing;
inline constexpr int kErrorImageNumber = vantor::core::kErrorImageNumberIllegal;
inline constexpr int kErrorImageNoPixels = vantor::core::kErrorImageMissing;
inline constexpr int kErrorImageLock = 507;
inline constexpr int kErrorSoundNumber = vantor::sound::kErrorNumberIllegal;
inline constexpr int kErrorSoundNoData = vantor::sound::kErrorNoSound;
inline constexpr int kErrorMeshNumber = 7001;
inline constexpr int kErrorMeshNoData = 7003;
inline constexpr int kErrorNoArray = 109;
inline constexpr int kErrorEmptyArray = 53;

inline constexpr int kHighestBlock = 257;  // 256 and 257 belong to the multiplayer library
inline constexpr int kHighestProgramBlock = 255;
inline constexpr int kHighestMedium = 21999999;  // bitmaps, sounds and meshes
using vantor::core::kMaxImage;

// Header sizes of blocks made from media.
inline constexpr int kImageHeaderBytes = 12;
inline constexpr int kSoundHeaderBytes = 28;
inline constexpr int kMeshHeaderBytes = 12;
// Blocks made from media hold at most this many data bytes; a header asking for more is refused.
inline constexpr int64_t kMaxMediaBytes = 1ll << 30;
inline constexpr int kMaxPictureSide = 16384;

}  // namespace vantor::memblock
