// Opening files that are regular files and nothing else. Every file the system opens by
// name goes through here: a FIFO, device, socket or folder given as a file name is refused
// at once instead of blocking a load for ever or being truncated by a save.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace vantor::platform {

// Opens a Linux path with the fopen modes ("r", "w", "a", "+", "b", "x") when it is, or
// becomes, a regular file; otherwise null with errno EINVAL. The type is checked on the
// open descriptor, so nothing can be swapped in between.
FILE* OpenRegularFile(const std::string& path, const char* mode);
// The same for open(2) flags; -1 when refused.
int OpenRegularDescriptor(const std::string& path, int flags, unsigned mode = 0666);
// The one whole-file reader: every byte of a regular file, read once. False when it cannot
// be opened or read or holds more than limit bytes; bytes are then left as they were.
bool ReadWholeFile(const std::string& path, size_t limit, std::vector<uint8_t>& bytes);
// The same from an open descriptor, from where it stands; the descriptor stays open.
bool ReadWholeDescriptor(int fd, size_t limit, std::vector<uint8_t>& bytes);

}  // namespace vantor::platform
