/*
 * Carries out the narrow Win32 file, folder, search and drive calls with POSIX ones. Names are
 * turned into paths by ResolvePath, or by ResolvePathForCreate where an entry may be made. Open
 * files and searches live behind handles as FileObject and FindObject, and a call casts the handle
 * back to the type it needs, so a handle of another kind is refused. SetErrorFromErrno turns a
 * failed system call into the last error and has to run before another call changes errno.
 * CreateFileBelow and RemoveFolderTree walk open folder descriptors instead of whole paths, so a
 * folder swapped for a link below the start is not followed.
 */
#include "platform/win32/files.h"

#include <dirent.h>
#include <fcntl.h>
#include <fnmatch.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "platform/base/regular_file.h"
#include "platform/win32/codepage.h"
#include "platform/win32/files_hooks.h"
#include "platform/win32/kernel.h"
#include "platform/win32/paths.h"

namespace {

using vantor::platform::KernelObject;

// Holds the hook in a function's static, so it is constructed at first use whatever the order of
// static initialisation. It starts empty, and FolderWalkStep then does nothing.
std::function<void(const std::string&)>& WalkHook() {
    static std::function<void(const std::string&)> hook;
    return hook;
}

// 100 ns steps between 1601-01-01 and 1970-01-01.
constexpr long long kEpochDifference = 116444736000000000LL;

// Reads errno as the last call left it, so callers run this before any close or unlink of their
// clean-up. Codes without a case, such as ELOOP, end as ERROR_INVALID_PARAMETER.
void SetErrorFromErrno() {
    switch (errno) {
        case ENOENT: SetLastError(ERROR_FILE_NOT_FOUND); break;
        case ENOTDIR: SetLastError(ERROR_PATH_NOT_FOUND); break;
        case EACCES:
        case EPERM:
        case EROFS: SetLastError(ERROR_ACCESS_DENIED); break;
        case EEXIST: SetLastError(ERROR_ALREADY_EXISTS); break;
        case ENOTEMPTY: SetLastError(ERROR_DIR_NOT_EMPTY); break;
        case ETXTBSY:
        case EBUSY: SetLastError(ERROR_SHARING_VIOLATION); break;
        case ENOMEM: SetLastError(ERROR_NOT_ENOUGH_MEMORY); break;
        default: SetLastError(ERROR_INVALID_PARAMETER); break;
    }
}

// Its false converts to FALSE, so the BOOL calls can set the error and return in one statement.
bool Fail(DWORD error) {
    SetLastError(error);
    return false;
}

// Owns the descriptor: it is closed when the object is destroyed, so nobody else may close what
// fd() returns.
class FileObject : public KernelObject {
public:
    explicit FileObject(int fd) : fd_(fd) {}
    ~FileObject() override {
        if (fd_ >= 0) ::close(fd_);
    }
    int fd() const { return fd_; }

private:
    int fd_;
};

// One directory entry as lstat saw it: for a link, st describes the link itself and not its
// target.
struct FoundEntry {
    std::string name;
    struct stat st;
    bool link;
};

// A search whose results were all collected by FindFirstFileA. Entries made or removed later do
// not change it; next is the index FindNextFileA hands out.
class FindObject : public KernelObject {
public:
    std::vector<FoundEntry> entries;
    std::size_t next = 0;
};

// The cast gives null for a null object as well as for one of another kind, such as a search; both
// set ERROR_INVALID_HANDLE, so callers only need to return.
FileObject* FileOf(HANDLE handle) {
    auto* object = dynamic_cast<FileObject*>(vantor::platform::ObjectOfHandle(handle));
    if (!object) SetLastError(ERROR_INVALID_HANDLE);
    return object;
}

// The size test leaves out "." and the last one leaves out "..", while a name such as "..x" still
// counts as hidden.
bool IsHidden(const std::string& name) { return name.size() > 1 && name[0] == '.' && name != ".."; }

// Expects the bare name and the lstat result. For example, a regular ".cfg" with mode 0444 gives
// read-only, hidden and archive.
DWORD AttributesOf(const std::string& name, const struct stat& st, bool link) {
    DWORD attributes = 0;
    // The link test comes first, so a link to a folder is not reported as a directory and a caller
    // walking the tree does not descend into it.
    if (link) {
        attributes |= FILE_ATTRIBUTE_REPARSE_POINT;
    } else if (S_ISDIR(st.st_mode)) {
        attributes |= FILE_ATTRIBUTE_DIRECTORY;
    }
    // Only the owner's write bit counts, the same bit SetFileAttributesA sets again when the
    // attribute is taken away.
    if (!(st.st_mode & S_IWUSR)) attributes |= FILE_ATTRIBUTE_READONLY;
    if (IsHidden(name)) attributes |= FILE_ATTRIBUTE_HIDDEN;
    if (!(attributes & FILE_ATTRIBUTE_DIRECTORY)) attributes |= FILE_ATTRIBUTE_ARCHIVE;
    return attributes;
}

void Fill(const FoundEntry& entry, WIN32_FIND_DATAA* found) {
    std::memset(found, 0, sizeof *found);
    found->dwFileAttributes = AttributesOf(entry.name, entry.st, entry.link);
    found->ftCreationTime = vantor::platform::UnixSecondsToFileTime(entry.st.st_ctime);
    found->ftLastAccessTime = vantor::platform::UnixSecondsToFileTime(entry.st.st_atime);
    found->ftLastWriteTime = vantor::platform::UnixSecondsToFileTime(entry.st.st_mtime);
    // Folders keep the size of 0 from the memset. Other sizes are split into two 32-bit halves: 5
    // GiB gives high 1 and low 0x40000000.
    if (!S_ISDIR(entry.st.st_mode) || entry.link) {
        const unsigned long long size = static_cast<unsigned long long>(entry.st.st_size);
        found->nFileSizeHigh = static_cast<DWORD>(size >> 32);
        found->nFileSizeLow = static_cast<DWORD>(size & 0xFFFFFFFFu);
    }
    // A name longer than cFileName is cut to fit, and the terminating zero is still written.
    std::snprintf(found->cFileName, sizeof found->cFileName, "%s",
                  vantor::platform::Windows1252NameOfUtf8(entry.name).c_str());
}

// An empty path fails without touching errno, so callers set an error of their own instead of
// using SetErrorFromErrno.
bool Lstat(const std::string& path, struct stat& st) { return !path.empty() && ::lstat(path.c_str(), &st) == 0; }

// Copies with a temporary file beside the destination renamed over it, so a failed copy
// leaves no half file.
bool CopyContents(const std::string& from, const std::string& to, bool failIfExists) {
    int in = vantor::platform::OpenRegularDescriptor(from, O_RDONLY);
    if (in < 0) return Fail(ERROR_FILE_NOT_FOUND);
    struct stat st;
    ::fstat(in, &st);
    // In the destination's own folder, since link and rename do not work across file systems. The
    // process id keeps two processes copying to the same place from sharing a temporary.
    const std::string temporary = to + ".vantor-copy-" + std::to_string(::getpid());
    // O_EXCL refuses a temporary that is already there, a link included. The source's permission
    // bits are passed on, less those the umask takes.
    int out = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, st.st_mode & 0777);
    if (out < 0) {
        SetErrorFromErrno();
        ::close(in);
        return false;
    }
    bool ok = true;
    char buffer[64 * 1024];
    for (;;) {
        ssize_t got = ::read(in, buffer, sizeof buffer);
        // A read interrupted by a signal is repeated; it is neither an error nor the end of the
        // file.
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) {
            ok = got == 0;
            break;
        }
        // One write may take fewer bytes than asked: if 65536 were read and 40000 written, the
        // next round writes the remaining 25536 from offset 40000.
        for (ssize_t done = 0; ok && done < got;) {
            ssize_t put = ::write(out, buffer + done, static_cast<size_t>(got - done));
            if (put < 0 && errno == EINTR) continue;
            if (put <= 0) ok = false;
            else done += put;
        }
        if (!ok) break;
    }
    ::close(in);
    // Some file systems report a write error only on close, so its result decides as well whether
    // the temporary may take the destination's name.
    if (::close(out) != 0) ok = false;
    if (ok) {
        // link() refuses an existing destination atomically; rename() replaces it.
        if (failIfExists) {
            ok = ::link(temporary.c_str(), to.c_str()) == 0;
            // The error is taken before the unlink, which could change errno. The temporary name
            // goes in either case: after a successful link the destination is a second name of the
            // same file.
            if (!ok) SetErrorFromErrno();
            ::unlink(temporary.c_str());
            return ok;
        }
        ok = ::rename(temporary.c_str(), to.c_str()) == 0;
        if (!ok) SetErrorFromErrno();
    } else {
        SetLastError(ERROR_WRITE_FAULT);
    }
    if (!ok) ::unlink(temporary.c_str());
    return ok;
}

// A relative XDG_CONFIG_HOME is ignored, as the result has to be absolute. Without a HOME, or with
// an empty one, the folder is /tmp/.config.
std::string ConfigurationFolder() {
    const char* xdg = std::getenv("XDG_CONFIG_HOME");
    if (xdg && *xdg == '/') return xdg;
    const char* home = std::getenv("HOME");
    return std::string(home && *home ? home : "/tmp") + "/.config";
}

// Empties the open folder dir: folders are opened below it without following links and
// emptied before they are removed; everything else, links included, is unlinked.
void EmptyFolderAt(int dir) {
    // closedir also closes the descriptor the stream was made from, so the listing gets a
    // duplicate and dir stays open for the calls below.
    const int listing = ::dup(dir);
    DIR* stream = listing >= 0 ? ::fdopendir(listing) : nullptr;
    if (!stream) {
        if (listing >= 0) ::close(listing);
        return;
    }
    // The names are collected before anything is removed, because removing entries while reading a
    // directory can upset the listing. It also closes the stream before the recursion, which
    // leaves one open descriptor per level.
    std::vector<std::string> names;
    while (dirent* entry = ::readdir(stream)) {
        const std::string name = entry->d_name;
        if (name != "." && name != "..") names.push_back(name);
    }
    ::closedir(stream);
    for (const std::string& name : names) {
        struct stat st;
        if (::fstatat(dir, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
        if (!S_ISDIR(st.st_mode)) {
            ::unlinkat(dir, name.c_str(), 0);
            continue;
        }
        vantor::platform::FolderWalkStep(name);
        // O_NOFOLLOW makes this fail if the folder was replaced by a link after fstatat looked at
        // it.
        const int inner = ::openat(dir, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (inner < 0) {
            // Swapped for a link since it was looked at: the link goes, its target stays.
            if (errno == ELOOP || errno == ENOTDIR) ::unlinkat(dir, name.c_str(), 0);
            continue;
        }
        EmptyFolderAt(inner);
        ::close(inner);
        ::unlinkat(dir, name.c_str(), AT_REMOVEDIR);
    }
}

// The existing entry of the open folder dir that piece (Windows-1252) names: its name in the
// file system's encoding, else its own bytes, else a match of either ignoring case; empty
// when there is none.
std::string FindPieceAt(int dir, const std::string& piece) {
    const std::string utf8 = vantor::platform::Utf8OfWindows1252(piece.c_str());
    struct stat st;
    // Exact names are tried before the listing, so with both "Data" and "data" present each is
    // found under its own spelling.
    for (const std::string* name : {&utf8, &piece}) {
        if (::fstatat(dir, name->c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) return *name;
    }
    // The duplicate shares its read position with dir, and the listing moves it. CreateFileBelow
    // therefore searches each descriptor only once.
    const int listing = ::dup(dir);
    DIR* stream = listing >= 0 ? ::fdopendir(listing) : nullptr;
    if (!stream) {
        if (listing >= 0) ::close(listing);
        // A folder that cannot be listed looks the same as one without a match, so the caller goes
        // on to create the name.
        return {};
    }
    std::string found;
    while (dirent* entry = ::readdir(stream)) {
        if (::strcasecmp(entry->d_name, utf8.c_str()) == 0 || ::strcasecmp(entry->d_name, piece.c_str()) == 0) {
            found = entry->d_name;
            break;
        }
    }
    ::closedir(stream);
    return found;
}

// The error of an open of name below dir that failed with errno: a link is told apart.
void SetErrorOfPiece(int dir, const std::string& name) {
    // Kept aside because the fstatat below can overwrite errno, and put back for
    // SetErrorFromErrno.
    const int error = errno;
    struct stat st;
    if (::fstatat(dir, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode)) {
        SetLastError(ERROR_CANT_RESOLVE_FILENAME);
        return;
    }
    errno = error;
    SetErrorFromErrno();
}

}  // namespace

namespace vantor::testing {
// Replaces the hook set before; an empty function takes it away.
void SetFolderWalkHook(std::function<void(const std::string& name)> hook) { WalkHook() = std::move(hook); }
}  // namespace vantor::testing

namespace vantor::platform {

// Called just before a piece is looked up or a folder is opened, which lets a hook change the tree
// at exactly that point of the walk.
void FolderWalkStep(const std::string& name) {
    if (WalkHook()) WalkHook()(name);
}

bool RemoveFolderTree(const char* windowsPath) {
    if (!windowsPath || !*windowsPath) return Fail(ERROR_INVALID_PARAMETER);
    std::string path = ResolvePath(windowsPath);
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    // The trailing slashes are stripped first because "link/" would be resolved through the link,
    // while O_NOFOLLOW refuses a plain "link".
    const int dir = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (dir < 0) {
        SetErrorFromErrno();
        return false;
    }
    EmptyFolderAt(dir);
    ::close(dir);
    if (::rmdir(path.c_str()) != 0) SetErrorFromErrno();
    return true;
}

// Creates a file for writing at relative below folder, making missing folders on the way, at most
// maxFolders deep. Each piece is opened relative to the descriptor of the one before it. The
// folder itself may be a link; the pieces below it may not.
HANDLE CreateFileBelow(const char* folder, const char* relative, int maxFolders) {
    std::vector<std::string> pieces;
    std::string piece;
    // Splits at either slash, and the terminating zero closes the last piece. "a\b.txt" gives "a"
    // and "b.txt". A leading, doubled or trailing slash makes an empty piece and is refused, as
    // are "." and "..", so relative cannot climb out of folder. A null relative counts as empty.
    for (const char* c = relative ? relative : "";; ++c) {
        if (*c && *c != '\\' && *c != '/') {
            piece.push_back(*c);
            continue;
        }
        if (piece.empty() || piece == "." || piece == "..") {
            SetLastError(ERROR_INVALID_PARAMETER);
            return INVALID_HANDLE_VALUE;
        }
        pieces.push_back(std::move(piece));
        // A string that was moved from has an unspecified value, so it is cleared before the next
        // piece is gathered.
        piece.clear();
        if (!*c) break;
    }
    // The loop leaves at least one piece, so size() - 1, the number of folders before the file
    // name, cannot wrap. A negative maxFolders counts as 0.
    if (!folder || pieces.size() - 1 > static_cast<std::size_t>(maxFolders < 0 ? 0 : maxFolders)) {
        SetLastError(folder ? ERROR_PATH_NOT_FOUND : ERROR_INVALID_PARAMETER);
        return INVALID_HANDLE_VALUE;
    }
    int dir = ::open(ResolvePath(folder).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0) {
        SetErrorFromErrno();
        return INVALID_HANDLE_VALUE;
    }
    // Captures dir by reference, so it closes whichever folder the walk has reached. The error has
    // to be set before the call, as close may change errno.
    auto fail = [&dir] {
        ::close(dir);
        return INVALID_HANDLE_VALUE;
    };
    for (std::size_t i = 0; i + 1 < pieces.size(); ++i) {
        FolderWalkStep(pieces[i]);
        std::string name = FindPieceAt(dir, pieces[i]);
        if (name.empty()) {
            name = Utf8OfWindows1252(pieces[i].c_str());
            // EEXIST is accepted, since another process may have made the folder after the search;
            // the open below decides whether it can be used.
            if (::mkdirat(dir, name.c_str(), 0777) != 0 && errno != EEXIST) {
                SetErrorFromErrno();
                return fail();
            }
        }
        // Opened before the old descriptor is closed, because the name is looked up relative to
        // it.
        const int next = ::openat(dir, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (next < 0) {
            SetErrorOfPiece(dir, name);
            return fail();
        }
        ::close(dir);
        dir = next;
    }
    FolderWalkStep(pieces.back());
    std::string name = FindPieceAt(dir, pieces.back());
    if (!name.empty()) {
        // Replaced, not written through: another name of the same file keeps its bytes.
        struct stat st;
        if (::fstatat(dir, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
            SetErrorFromErrno();
            return fail();
        }
        // A link under the file's name is refused and left in place, where a regular file is
        // unlinked and made anew.
        if (S_ISLNK(st.st_mode)) {
            SetLastError(ERROR_CANT_RESOLVE_FILENAME);
            return fail();
        }
        // A file that could not be written (read-only) is not replaced either.
        if (!S_ISREG(st.st_mode) || ::faccessat(dir, name.c_str(), W_OK, 0) != 0 ||
            ::unlinkat(dir, name.c_str(), 0) != 0) {
            SetLastError(ERROR_ACCESS_DENIED);
            return fail();
        }
    } else {
        name = Utf8OfWindows1252(pieces.back().c_str());
    }
    // Exclusive: whatever was made under the name since, a link included, is not opened.
    const int fd = ::openat(dir, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0) {
        SetErrorOfPiece(dir, name);
        return fail();
    }
    ::close(dir);
    return MakeHandle(new FileObject(fd));
}

// Fractions of a second are dropped: 116444736010000000 ticks are 1 second after 1970, and so are
// 116444736019999999.
long long FileTimeToUnixSeconds(const FILETIME& time) {
    const long long ticks = (static_cast<long long>(time.dwHighDateTime) << 32) | time.dwLowDateTime;
    return (ticks - kEpochDifference) / 10000000LL;
}

// Second 0 gives 116444736000000000 ticks, split into high 0x019DB1DE and low 0xD53E8000.
FILETIME UnixSecondsToFileTime(long long seconds) {
    const long long ticks = seconds * 10000000LL + kEpochDifference;
    return FILETIME{static_cast<DWORD>(ticks & 0xFFFFFFFF),
                    static_cast<DWORD>(static_cast<unsigned long long>(ticks) >> 32)};
}

}  // namespace vantor::platform

// The unnamed parameters (sharing, security, template) have no effect here. Of the attributes only
// FILE_FLAG_OPEN_REPARSE_POINT is looked at, and it makes the open refuse a link as the last
// piece.
HANDLE CreateFileA(LPCSTR name, DWORD access, DWORD, LPVOID, DWORD creation, DWORD attributes, HANDLE) {
    if (!name || !*name) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return INVALID_HANDLE_VALUE;
    }
    int flags = O_CLOEXEC | ((attributes & FILE_FLAG_OPEN_REPARSE_POINT) ? O_NOFOLLOW : 0);
    const bool reading = access & GENERIC_READ;
    const bool writing = access & GENERIC_WRITE;
    // An access with neither generic right opens the file for reading.
    flags |= reading && writing ? O_RDWR : writing ? O_WRONLY : O_RDONLY;
    switch (creation) {
        case CREATE_NEW: flags |= O_CREAT | O_EXCL; break;
        case CREATE_ALWAYS: flags |= O_CREAT | O_TRUNC; break;
        case OPEN_EXISTING: break;
        case OPEN_ALWAYS: flags |= O_CREAT; break;
        case TRUNCATE_EXISTING: flags |= O_TRUNC; break;
        default: SetLastError(ERROR_INVALID_PARAMETER); return INVALID_HANDLE_VALUE;
    }
    const std::string path = (flags & O_CREAT) ? vantor::platform::ResolvePathForCreate(name)
                                               : vantor::platform::ResolvePath(name);
    int fd = vantor::platform::OpenRegularDescriptor(path, flags);
    if (fd < 0) {
        // The general table turns EEXIST into ERROR_ALREADY_EXISTS; CREATE_NEW reports
        // ERROR_FILE_EXISTS instead.
        if (errno == EEXIST && creation == CREATE_NEW) {
            SetLastError(ERROR_FILE_EXISTS);
        } else {
            SetErrorFromErrno();
        }
        return INVALID_HANDLE_VALUE;
    }
    // These two clear the last error on success, so an older value is not taken for news about
    // this file. The other modes leave it as it was.
    if (creation == CREATE_ALWAYS || creation == OPEN_ALWAYS) SetLastError(0);
    return vantor::platform::MakeHandle(new FileObject(fd));
}

// Reads until size bytes are there or the file ends, and the end is no failure: asking for 16
// bytes with 10 left returns TRUE with *read at 10, and the next call TRUE with 0.
BOOL ReadFile(HANDLE file, LPVOID buffer, DWORD size, DWORD* read, LPVOID) {
    if (read) *read = 0;
    FileObject* object = FileOf(file);
    if (!object || (!buffer && size)) return FALSE;
    DWORD total = 0;
    while (total < size) {
        ssize_t got = ::read(object->fd(), static_cast<char*>(buffer) + total, size - total);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) {
            SetErrorFromErrno();
            // The bytes read before the error are still reported, as the file position has moved
            // past them.
            if (read) *read = total;
            return FALSE;
        }
        if (got == 0) break;
        total += static_cast<DWORD>(got);
    }
    if (read) *read = total;
    return TRUE;
}

// Repeats short writes until everything is out. On failure *written tells how much had already
// reached the file.
BOOL WriteFile(HANDLE file, LPCVOID buffer, DWORD size, DWORD* written, LPVOID) {
    if (written) *written = 0;
    FileObject* object = FileOf(file);
    if (!object || (!buffer && size)) return FALSE;
    DWORD total = 0;
    while (total < size) {
        ssize_t put = ::write(object->fd(), static_cast<const char*>(buffer) + total, size - total);
        if (put < 0 && errno == EINTR) continue;
        if (put <= 0) {
            SetErrorFromErrno();
            if (written) *written = total;
            return FALSE;
        }
        total += static_cast<DWORD>(put);
    }
    if (written) *written = total;
    return TRUE;
}

DWORD GetFileSize(HANDLE file, DWORD* sizeHigh) {
    FileObject* object = FileOf(file);
    struct stat st;
    if (!object || ::fstat(object->fd(), &st) != 0) return INVALID_FILE_SIZE;
    const unsigned long long size = static_cast<unsigned long long>(st.st_size);
    if (sizeHigh) *sizeHigh = static_cast<DWORD>(size >> 32);
    return static_cast<DWORD>(size & 0xFFFFFFFFu);
}

DWORD SetFilePointer(HANDLE file, LONG distance, LONG* distanceHigh, DWORD method) {
    FileObject* object = FileOf(file);
    if (!object || method > FILE_END) return INVALID_SET_FILE_POINTER;
    // With a high half, the low half is taken as unsigned so that its sign does not spill over the
    // upper bits: high 0 and distance -1 mean 4294967295. Without one, distance is signed and -1
    // moves back a byte.
    long long offset = distanceHigh ? (static_cast<long long>(*distanceHigh) << 32) | static_cast<DWORD>(distance)
                                    : distance;
    const int whence = method == FILE_BEGIN ? SEEK_SET : method == FILE_CURRENT ? SEEK_CUR : SEEK_END;
    off_t at = ::lseek(object->fd(), offset, whence);
    if (at < 0) {
        SetErrorFromErrno();
        return INVALID_SET_FILE_POINTER;
    }
    if (distanceHigh) *distanceHigh = static_cast<LONG>(static_cast<unsigned long long>(at) >> 32);
    return static_cast<DWORD>(at & 0xFFFFFFFF);
}

BOOL DeleteFileA(LPCSTR name) {
    if (!name) return Fail(ERROR_INVALID_PARAMETER);
    const std::string path = vantor::platform::ResolvePath(name);
    struct stat st;
    // Looks at the entry itself, so a link is deleted and not its target, even if the target is a
    // folder or gone.
    if (!Lstat(path, st)) return Fail(ERROR_FILE_NOT_FOUND);
    if (S_ISDIR(st.st_mode)) return Fail(ERROR_ACCESS_DENIED);
    if (::unlink(path.c_str()) != 0) {
        SetErrorFromErrno();
        return FALSE;
    }
    return TRUE;
}

BOOL CopyFileA(LPCSTR source, LPCSTR destination, BOOL failIfExists) {
    if (!source || !destination) return Fail(ERROR_INVALID_PARAMETER);
    const std::string from = vantor::platform::ResolvePath(source);
    const std::string to = vantor::platform::ResolvePathForCreate(destination);
    struct stat st;
    // Saves copying the contents when the destination is already there. One that appears during
    // the copy is caught by the link call in CopyContents.
    if (failIfExists && Lstat(to, st)) return Fail(ERROR_FILE_EXISTS);
    return CopyContents(from, to, failIfExists) ? TRUE : FALSE;
}

BOOL MoveFileA(LPCSTR source, LPCSTR destination) {
    if (!source || !destination) return Fail(ERROR_INVALID_PARAMETER);
    const std::string from = vantor::platform::ResolvePath(source);
    const std::string to = vantor::platform::ResolvePathForCreate(destination);
    struct stat st;
    if (!Lstat(from, st)) return Fail(ERROR_FILE_NOT_FOUND);
    // A move never replaces an existing entry.
    if (Lstat(to, st)) return Fail(ERROR_ALREADY_EXISTS);
    if (::rename(from.c_str(), to.c_str()) != 0) {
        SetErrorFromErrno();
        return FALSE;
    }
    return TRUE;
}

BOOL CreateDirectoryA(LPCSTR name, LPVOID) {
    if (!name || !*name) return Fail(ERROR_INVALID_PARAMETER);
    // mkdir makes only the last folder: a missing parent gives ERROR_FILE_NOT_FOUND, an existing
    // entry ERROR_ALREADY_EXISTS.
    if (::mkdir(vantor::platform::ResolvePathForCreate(name).c_str(), 0777) != 0) {
        SetErrorFromErrno();
        return FALSE;
    }
    return TRUE;
}

BOOL RemoveDirectoryA(LPCSTR name) {
    if (!name || !*name) return Fail(ERROR_INVALID_PARAMETER);
    const std::string path = vantor::platform::ResolvePath(name);
    struct stat st;
    if (!Lstat(path, st)) return Fail(ERROR_FILE_NOT_FOUND);
    // A link to a folder is no folder here and is refused with this error as well.
    if (!S_ISDIR(st.st_mode)) return Fail(ERROR_PATH_NOT_FOUND);
    if (::rmdir(path.c_str()) != 0) {
        SetErrorFromErrno();
        return FALSE;
    }
    return TRUE;
}

BOOL SetCurrentDirectoryA(LPCSTR name) {
    if (!name || !*name) return Fail(ERROR_INVALID_PARAMETER);
    if (::chdir(vantor::platform::ResolvePath(name).c_str()) != 0) {
        SetErrorFromErrno();
        return FALSE;
    }
    return TRUE;
}

DWORD GetCurrentDirectoryA(DWORD size, LPSTR buffer) {
    // With a null buffer getcwd allocates the result itself, which is why it is freed below.
    char* utf8 = ::getcwd(nullptr, 0);
    if (!utf8) {
        SetErrorFromErrno();
        return 0;
    }
    // In the narrow calls' code page, as the searches hand out names.
    const std::string path = vantor::platform::Windows1252NameOfUtf8(utf8);
    std::free(utf8);
    const std::size_t length = path.size();
    // A buffer that is too small gets the size needed with the terminating zero, one that fits the
    // length without it: for "/tmp", size 4 returns 5 and size 5 returns 4.
    if (!buffer || length + 1 > size) return static_cast<DWORD>(length + 1);
    std::memcpy(buffer, path.c_str(), length + 1);
    return static_cast<DWORD>(length);
}

HANDLE FindFirstFileA(LPCSTR pattern, WIN32_FIND_DATAA* found) {
    if (!pattern || !found) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return INVALID_HANDLE_VALUE;
    }
    std::string normalized = vantor::platform::NormalizePath(pattern);
    std::string folder = ".";
    std::string mask = normalized;
    const std::size_t slash = normalized.find_last_of('/');
    // Only the folder part is resolved. The mask after the last slash stays as it is and is
    // matched against the names; a pattern without a slash searches the current folder.
    if (slash != std::string::npos) {
        folder = slash == 0 ? "/" : vantor::platform::ResolvePath(normalized.substr(0, slash).c_str());
        mask = normalized.substr(slash + 1);
    }
    // "*.*" stands for every name here, while fnmatch would ask for a dot in it. These two masks
    // also list names starting with a dot, which FNM_PERIOD keeps from matching a leading
    // wildcard.
    const bool all = mask == "*.*" || mask == "*";
    DIR* dir = ::opendir(folder.c_str());
    if (!dir) {
        SetErrorFromErrno();
        return INVALID_HANDLE_VALUE;
    }
    auto* find = new FindObject;
    std::vector<FoundEntry> rest;
    while (dirent* entry = ::readdir(dir)) {
        std::string name = entry->d_name;
        if (!all && ::fnmatch(mask.c_str(), name.c_str(), FNM_CASEFOLD | FNM_PERIOD) != 0) continue;
        FoundEntry e{name, {}, false};
        const std::string path = folder == "/" ? "/" + name : folder + "/" + name;
        // An entry removed since readdir returned it is passed over.
        if (!Lstat(path, e.st)) continue;
        e.link = S_ISLNK(e.st.st_mode);
        if (name == "." || name == "..") {
            find->entries.push_back(e);
        } else {
            rest.push_back(e);
        }
    }
    ::closedir(dir);
    // The shorter name first puts "." before "..", and both come ahead of the sorted rest. The
    // order thus does not depend on how the file system lists its entries.
    std::sort(find->entries.begin(), find->entries.end(),
              [](const FoundEntry& a, const FoundEntry& b) { return a.name.size() < b.name.size(); });
    std::sort(rest.begin(), rest.end(), [](const FoundEntry& a, const FoundEntry& b) { return a.name < b.name; });
    for (auto& e : rest) find->entries.push_back(std::move(e));
    if (find->entries.empty()) {
        delete find;
        SetLastError(ERROR_FILE_NOT_FOUND);
        return INVALID_HANDLE_VALUE;
    }
    Fill(find->entries[0], found);
    // Entry 0 has just been handed out, so FindNextFileA goes on with the second.
    find->next = 1;
    return vantor::platform::MakeHandle(find);
}

BOOL FindNextFileA(HANDLE handle, WIN32_FIND_DATAA* found) {
    auto* find = dynamic_cast<FindObject*>(vantor::platform::ObjectOfHandle(handle));
    if (!find || !found) return Fail(ERROR_INVALID_HANDLE);
    if (find->next >= find->entries.size()) return Fail(ERROR_NO_MORE_FILES);
    Fill(find->entries[find->next++], found);
    return TRUE;
}

BOOL FindClose(HANDLE handle) {
    // The type is checked first, so a file's handle passed here by mistake is refused and stays
    // open.
    if (!dynamic_cast<FindObject*>(vantor::platform::ObjectOfHandle(handle))) return Fail(ERROR_INVALID_HANDLE);
    return CloseHandle(handle);
}

DWORD GetFileAttributesA(LPCSTR name) {
    if (!name) return INVALID_FILE_ATTRIBUTES;
    const std::string path = vantor::platform::ResolvePath(name);
    struct stat st;
    if (!Lstat(path, st)) {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return INVALID_FILE_ATTRIBUTES;
    }
    const std::size_t slash = path.find_last_of('/');
    // AttributesOf gets only the last piece, since the hidden attribute depends on the first
    // character of the name and not of the path.
    return AttributesOf(slash == std::string::npos ? path : path.substr(slash + 1), st, S_ISLNK(st.st_mode));
}

BOOL SetFileAttributesA(LPCSTR name, DWORD attributes) {
    if (!name) return Fail(ERROR_INVALID_PARAMETER);
    const std::string path = vantor::platform::ResolvePath(name);
    struct stat st;
    if (!Lstat(path, st)) return Fail(ERROR_FILE_NOT_FOUND);
    if (S_ISLNK(st.st_mode)) return TRUE;  // a link has no permissions of its own
    // Only the read-only attribute maps onto the file system: the owner's write permission.
    mode_t mode = st.st_mode & 07777;
    // Setting read-only takes the write bit from everybody, clearing it gives it back to the owner
    // alone: 0666 becomes 0444 and then 0644.
    mode = (attributes & FILE_ATTRIBUTE_READONLY) ? (mode & ~static_cast<mode_t>(0222)) : (mode | S_IWUSR);
    if (::chmod(path.c_str(), mode) != 0) {
        SetErrorFromErrno();
        return FALSE;
    }
    return TRUE;
}

UINT GetDriveTypeA(LPCSTR root) {
    if (!root || !*root) return DRIVE_FIXED;  // the current drive
    // Only drive C exists, in line with _getdrive. "D:\" and a relative name such as "data" give
    // DRIVE_NO_ROOT_DIR.
    if ((root[0] == 'c' || root[0] == 'C') && root[1] == ':') return DRIVE_FIXED;
    if (root[0] == '\\' || root[0] == '/') return DRIVE_FIXED;
    return DRIVE_NO_ROOT_DIR;
}

UINT GetWindowsDirectoryA(LPSTR buffer, UINT size) {
    const std::string folder = ConfigurationFolder() + "/vantor/windows";
    // Made on demand, like the folder Windows always has.
    for (std::size_t at = 1; at <= folder.size(); ++at) {
        if (at == folder.size() || folder[at] == '/') ::mkdir(folder.substr(0, at).c_str(), 0700);
    }
    // Returns sizes by the same rule as GetCurrentDirectoryA: with the terminating zero when the
    // buffer is missing or too small, without it on success.
    if (!buffer || folder.size() + 1 > size) return static_cast<UINT>(folder.size() + 1);
    std::memcpy(buffer, folder.c_str(), folder.size() + 1);
    return static_cast<UINT>(folder.size());
}

// Drives count from 1 for A, so 3 is C, the one drive _chdrive accepts.
int _getdrive() { return 3; }
int _chdrive(int drive) {
    if (drive != 3) return -1;
    return 0;
}
