// Error numbers and limits of the file library. Stored numbers go to ReportRuntimeError;
// soft ones to ReportSoftError or ReportSoftFailure, which record nothing.
#pragma once

#include <cstddef>

namespace vantor::file {

inline constexpr int kErrorNothingFound = 8001;
inline constexpr int kErrorNoMoreEntries = 8002;
inline constexpr int kErrorFolderNotEntered = 8003;
inline constexpr int kErrorMakeFile = 8021;
inline constexpr int kErrorEraseFile = 8022;
inline constexpr int kErrorRenameFile = 8024;
inline constexpr int kErrorMoveFile = 8025;
inline constexpr int kErrorMakeFolder = 8101;
inline constexpr int kErrorDeleteFolder = 8102;
inline constexpr int kErrorOpenRead = 8201;
inline constexpr int kErrorOpenWrite = 8202;
inline constexpr int kErrorNumberOpen = 8203;
inline constexpr int kErrorNumberClosed = 8204;
inline constexpr int kErrorRead = 8211;
inline constexpr int kErrorWrite = 8212;
inline constexpr int kErrorNumber = 8213;
inline constexpr int kErrorFileNotFound = 105;
inline constexpr int kErrorFileExists = 106;
inline constexpr int kErrorFileInUse = 117;
inline constexpr int kErrorBlockNumber = 5101;
inline constexpr int kErrorBlockMissing = 5103;
inline constexpr int kErrorNoMemory = 5104;

inline constexpr int kHighestFile = 64;
inline constexpr int kHighestBlock = 255;
inline constexpr int kMaxName = 259;  // characters of a name handed to a command
// Files the byte commands read whole, at most this many bytes.
inline constexpr unsigned long long kMaxWholeFileBytes = 0xFFFFFFFFull;
inline constexpr int kMaxLine = 1023;         // characters of a line ReadFileString gives
inline constexpr int kMaxWrittenText = 2047;  // characters WriteFileString writes
inline constexpr int kResultBuffer = 1024;
inline constexpr int kMaxBlockName = 255;   // characters of a name inside a directory block
inline constexpr int kMaxFolderLevels = 8;  // levels MakeFolderPath makes
// A file packed into a file block is read whole, at most this many bytes (its size is 32-bit
// signed in the block); a larger one packs as an empty block.
inline constexpr std::size_t kMaxPackedFileBytes = 0x7FFFFFFF;
// File blocks are unpacked in pieces of this many bytes.
inline constexpr std::size_t kBlockPiece = 64 * 1024;

}  // namespace vantor::file

namespace vantor::file {

inline constexpr int kErrorExecute = 8103;
inline constexpr int kMaxCommandLine = 511;
inline constexpr int kFileMapBytes = 1024;
inline constexpr int kFileMapTextOffset = 8;
inline constexpr int kMaxFileMapText = 1000;

}  // namespace vantor::file
