#include "platform/base/regular_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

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

bool ReadRegularFile(const std::string& path, std::string& contents, size_t limit) {
    int fd = OpenRegularDescriptor(path, O_RDONLY);
    if (fd < 0) return false;
    std::string text;
    char chunk[65536];
    bool ok = true;
    for (;;) {
        ssize_t got = ::read(fd, chunk, sizeof chunk);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0 || text.size() + static_cast<size_t>(got) > limit) {
            ok = false;
            break;
        }
        if (got == 0) break;
        text.append(chunk, static_cast<size_t>(got));
    }
    ::close(fd);
    if (ok) contents = std::move(text);
    return ok;
}

}  // namespace vantor::platform
