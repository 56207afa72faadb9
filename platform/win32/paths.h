// Windows-style paths on Linux: '\' and '/' both separate, a drive letter or a leading
// separator makes a path absolute from the root, and existing files are found whatever
// the case of each component.
#pragma once

#include <cstdio>
#include <string>

namespace vantor::platform {

// Separators to '/', "C:" and a leading separator to the root; nothing is looked up.
std::string NormalizePath(const char* windowsPath);
// The path of an existing file or folder: as given, else a case-insensitive match of each
// component in its folder. When nothing matches, the normalized path as given.
// The one file-name rule of every loader: a Windows path is Windows-1252 bytes, and the
// file system's names are UTF-8, so the bytes are converted first (a file whose name holds
// the code page's bytes themselves is still found).
std::string ResolvePath(const char* windowsPath);
// The same for a path already in the file system's encoding (the wide-character calls).
std::string ResolveUtf8Path(const std::string& path);
// The path of an entry about to be made: an existing one as ResolvePath finds it, else its
// folder resolved and the last name kept as given.
std::string ResolvePathForCreate(const char* windowsPath);
// Opens with the fopen modes; the file (or, when creating, its folder) is resolved first.
// Only regular files open (OpenRegularFile).
FILE* OpenFile(const char* windowsPath, const char* mode);
bool FileExists(const char* windowsPath);
bool DirectoryExists(const char* windowsPath);
// $TMPDIR, else /tmp, without a trailing separator.
std::string TemporaryRoot();
// A folder under the temporary root private to this user (mode 0700), created on demand;
// empty when it cannot be made or is not ours.
std::string PrivateTemporaryFolder(const char* name);

}  // namespace vantor::platform
