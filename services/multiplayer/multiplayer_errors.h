// Error codes and table limits of the multiplayer library. Runtime errors go to the shared
// error word; soft codes go to ReportSoftError, which drops them.
#pragma once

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
inline constexpr int kErrorBlockNumber = 5101;
inline constexpr int kErrorBlockMissing = 5103;
inline constexpr int kErrorBlockNotMade = 5104;
inline constexpr int kErrorImageNumber = 501;
inline constexpr int kErrorImageMissing = 502;
inline constexpr int kErrorBitmapNumber = 1001;
inline constexpr int kErrorBitmapMissing = 1002;
inline constexpr int kErrorSoundNumber = 3001;
inline constexpr int kErrorSoundMissing = 3004;
inline constexpr int kErrorMeshNumber = 7001;
inline constexpr int kErrorMeshMissing = 7003;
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
inline constexpr int kMaxImage = 22000000;
inline constexpr int kMaxItem = 21999999;  // bitmaps, sounds and meshes
// A join gives up when the host keeps answering "connecting" this long.
inline constexpr int kJoinTimeoutMs = 2000;
// Largest vertex the memory block library turns back into a mesh.
inline constexpr int kMaxMeshStride = 4096;
// Texts a message carries are cut to this many characters.
inline constexpr int kMaxTextChars = 255;

}  // namespace vantor::multiplayer
