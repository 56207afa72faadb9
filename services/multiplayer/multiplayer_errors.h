// Error codes and table limits of the multiplayer library. Runtime errors go to the shared
// error word; soft codes go to ReportSoftError, which drops them.
#pragma once

#include <cstddef>

#include "media2d/bitmap/bitmap_limits.h"
#include "media2d/sound/sound_errors.h"
#include "runtime/core/image_links.h"
#include "services/memblock/memblock_errors.h"

namespace vantor::multiplayer {

// Soft codes.
inline constexpr int kSoftNoConnection = 8501;
inline constexpr int kSoftAddressFailed = 8502;
inline constexpr int kSoftSessionNotSelectable = 8503;
inline constexpr int kSoftHostFailed = 8504;
inline constexpr int kSoftJoinFailed = 8505;
inline constexpr int kSoftSendFailed = 8506;
inline constexpr int kSoftNoGame = 8513;
inline constexpr int kSoftPlayerNotMapped = 8514;
inline constexpr int kSoftAlreadyInGame = 8515;
inline constexpr int kSoftPlayerNotCreated = 8516;
inline constexpr int kSoftPlayerNotDestroyed = 8517;
inline constexpr int kSoftSessionFull = 8518;

// Runtime errors of this library.
inline constexpr int kErrorMaxPlayers = 8507;
inline constexpr int kErrorPlayerName = 8508;
inline constexpr int kErrorSessionName = 8509;
inline constexpr int kErrorConnectionNumber = 8510;
inline constexpr int kErrorSessionNumber = 8511;
inline constexpr int kErrorPlayerNumber = 8512;

// Codes of the item libraries that the message commands report for them.
inline constexpr int kErrorBlockNumber = vantor::memblock::kErrorBlockNumber;
inline constexpr int kErrorBlockMissing = vantor::memblock::kErrorBlockMissing;
inline constexpr int kErrorBlockNotMade = vantor::memblock::kErrorNoMemory;
inline constexpr int kErrorImageNumber = vantor::core::kErrorImageNumberIllegal;
using vantor::core::kErrorImageMissing;
inline constexpr int kErrorBitmapNumber = vantor::bitmap::kErrorBitmapNumberIllegal;
using vantor::bitmap::kErrorBitmapMissing;
inline constexpr int kErrorSoundNumber = vantor::sound::kErrorNumberIllegal;
inline constexpr int kErrorSoundMissing = vantor::sound::kErrorNoSound;
// The mesh numbers belong to the 3D objects; the memory blocks name them until those come.
inline constexpr int kErrorMeshNumber = vantor::memblock::kErrorMeshNumber;
inline constexpr int kErrorMeshMissing = vantor::memblock::kErrorMeshNoData;
inline constexpr int kErrorScratchNotMade = 7000;
inline constexpr int kErrorScratchNotMadeForSound = 3000;

// Tables.
inline constexpr int kMaxConnections = 64;
inline constexpr int kMaxSessions = 256;
inline constexpr int kMaxPlayers = 256;
inline constexpr int kMaxPlayerNumber = 255;
inline constexpr int kNameBuffer = 256;
inline constexpr int kMinSessionPlayers = 2;
inline constexpr int kMaxSessionPlayers = 255;
// Item numbers the message commands accept.
inline constexpr int kMaxProgramBlock = 255;
inline constexpr int kScratchBlock = 257;
using vantor::core::kMaxImage;
inline constexpr int kMaxItem = 21999999;  // bitmaps, sounds and meshes
// A join gives up when the host keeps answering "connecting" this long.
inline constexpr int kJoinTimeoutMs = 2000;
// Largest vertex the memory block library turns back into a mesh.
inline constexpr int kMaxMeshStride = 4096;
// Texts a message carries are cut to this many characters.
inline constexpr int kMaxTextChars = 255;
// Bytes of received messages the library holds before it stops taking more from the
// transport, whose own per-source cap then slows the sender: a flood cannot grow the
// program without bound.
inline constexpr std::size_t kMaxQueuedMessageBytes = 16u << 20;

}  // namespace vantor::multiplayer
