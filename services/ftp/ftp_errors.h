// Failure codes and buffer limits of the FTP library. The codes go to ReportSoftFailure,
// which records nothing: a program learns of failures from the results and GetFtpFailure.
#pragma once

namespace vantor::ftp {

inline constexpr int kErrorConnect = 8301;
inline constexpr int kErrorFolder = 8302;
inline constexpr int kErrorUpload = 8303;
inline constexpr int kErrorDelete = 8304;
inline constexpr int kErrorDownload = 8305;

// Buffers of the connection state: server, user, password, remote and local names hold
// 255 characters; the upload path 259. Longer arguments are refused.
inline constexpr int kNameBuffer = 256;
inline constexpr int kPathBuffer = 260;
inline constexpr int kFailureTextBuffer = 256;
// A progressive step reads this many bytes when asked for 0, in blocks of kReadBlock.
inline constexpr int kDefaultStep = 3072;
inline constexpr int kReadBlock = 1024;
// A download that writes nothing for longer than this is abandoned (the transport also holds
// it to the minimum rate of wininet_hooks.h).
inline constexpr unsigned kStallMs = 10000;
inline constexpr unsigned kHangUpPauseMs = 3000;

}  // namespace vantor::ftp
