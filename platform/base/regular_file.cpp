#include "platform/base/regular_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>

#include "platform/base/regular_file_hooks.h"

namespace {

std::atomic<long> openCount{0};

}  // namespace

namespace vantor::testing {

long RegularFileOpenCount() { return openCount.load(); }

}  // namespace vantor::testing

namespace vantor::platform {

int OpenRegularDescriptor(const std::string& path, int flags, unsigned mode) {
    if (path.empty()) {
        errno = ENOENT;
        return -1;
    }
    // Opened without blocking (a FIFO with no writer would wait for ever) and without
    // truncating (a device must not see it) until the type is known.
    const bool truncate = (flags & O_TRUNC) != 0;
    int fd = ::open(path.c_str(), (flags & ~O_TRUNC) | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, static_cast<mode_t>(mode));
    if (fd < 0) return -1;
    struct stat st;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        errno = EINVAL;
        return -1;
    }
    openCount.fetch_add(1);
    int status = ::fcntl(fd, F_GETFL);
    if (status < 0 || ::fcntl(fd, F_SETFL, status & ~O_NONBLOCK) != 0 || (truncate && ::ftruncate(fd, 0) != 0)) {
        const int saved = errno;
        ::close(fd);
        errno = saved;
        return -1;
    }
    return fd;
}

FILE* OpenRegularFile(const std::string& path, const char* mode) {
    if (!mode) return nullptr;
    int flags = 0;
    const bool update = std::strchr(mode, '+') != nullptr;
    switch (mode[0]) {
        case 'r': flags = update ? O_RDWR : O_RDONLY; break;
        case 'w': flags = (update ? O_RDWR : O_WRONLY) | O_CREAT | O_TRUNC; break;
        case 'a': flags = (update ? O_RDWR : O_WRONLY) | O_CREAT | O_APPEND; break;
        default: errno = EINVAL; return nullptr;
    }
    if (std::strchr(mode, 'x')) flags |= O_EXCL;
    int fd = OpenRegularDescriptor(path, flags);
    if (fd < 0) return nullptr;
    FILE* file = ::fdopen(fd, mode);
    if (!file) ::close(fd);
    return file;
}

bool ReadWholeDescriptor(int fd, size_t limit, std::vector<uint8_t>& bytes) {
    struct stat st;
    if (fd < 0 || ::fstat(fd, &st) != 0) return false;
    // The size is a first guess only: the file may grow or shrink while it is read, so
    // reading goes on to the end, and one byte past the limit tells a file that is too large.
    const uint64_t told = st.st_size > 0 ? static_cast<uint64_t>(st.st_size) : 0;
    if (told > limit) return false;
    const size_t wanted = limit == SIZE_MAX ? limit : limit + 1;
    std::vector<uint8_t> read;
    size_t got = 0;
    for (size_t room = static_cast<size_t>(told) + 1;; room = room > wanted / 2 ? wanted : room * 2) {
        room = room < 4096 ? 4096 : room;
        room = room > wanted ? wanted : room;
        read.resize(room);
        while (got < room) {
            ssize_t n = ::read(fd, read.data() + got, room - got);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) return false;
            if (n == 0) break;
            got += static_cast<size_t>(n);
        }
        if (got > limit) return false;
        if (got < room || room == wanted) break;
    }
    read.resize(got);
    bytes = std::move(read);
    return true;
}

bool ReadWholeFile(const std::string& path, size_t limit, std::vector<uint8_t>& bytes) {
    int fd = OpenRegularDescriptor(path, O_RDONLY);
    if (fd < 0) return false;
    const bool ok = ReadWholeDescriptor(fd, limit, bytes);
    ::close(fd);
    return ok;
}

}  // namespace vantor::platform
