// Opening files that are regular files and nothing else. Every file the system opens by
// name goes through here: a FIFO, device, socket or folder given as a file name is refused
// at once instead of blocking a load for ever or being truncated by a save.
#pragma once

#include <cstddef>
#include <cstdio>
#include <string>

namespace vantor::platform {

// Opens a Linux path with the fopen modes ("r", "w", "a", "+", "b", "x") when it is, or
// becomes, a regular file; otherwise null with errno EINVAL. The type is checked on the
// open descriptor, so nothing can be swapped in between.
FILE* OpenRegularFile(const std::string& path, const char* mode);
// The same for open(2) flags; -1 when refused.
int OpenRegularDescriptor(const std::string& path, int flags, unsigned mode = 0666);
// The whole of a regular file, up to limit bytes; false when it cannot be read or is larger.
bool ReadRegularFile(const std::string& path, std::string& contents, size_t limit);

}  // namespace vantor::platform
