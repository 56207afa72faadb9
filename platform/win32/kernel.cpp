#include "platform/win32/kernel.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <strings.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <set>
#include <string>

#include "platform/win32/paths.h"

namespace {

thread_local DWORD lastError = 0;

std::mutex& HandleLock() {
    static std::mutex lock;
    return lock;
}

std::set<vantor::platform::KernelObject*>& Handles() {
    static std::set<vantor::platform::KernelObject*> handles;
    return handles;
}

// The shared memory names this process made and still holds. A Windows mapping goes with
// its last handle, and every handle goes when its process ends, so the names left at exit
// are removed then: no run's data reaches the next.
// Each name with the process that made it: a forked child ending does not take its
// parent's names.
std::map<std::string, pid_t>& NamesMade() {
    static auto* names = new std::map<std::string, pid_t>;  // read by the exit handler, never destroyed
    return *names;
}

void RemoveNamesMade() {
    std::lock_guard<std::mutex> guard(HandleLock());
    for (const auto& [name, maker] : NamesMade()) {
        if (maker == getpid()) shm_unlink(name.c_str());
    }
    NamesMade().clear();
}

void RememberNameMade(const std::string& name) {
    // The lock exists before the handler is registered, so it is still there when it runs.
    static const bool registered = (HandleLock(), std::atexit(RemoveNamesMade) == 0);
    (void)registered;
    std::lock_guard<std::mutex> guard(HandleLock());
    NamesMade()[name] = getpid();
}

// A shared memory object another user could have made first, or can read or write, is not
// used: what is written to it would be theirs to read.
bool PrivateToThisUser(int fd) {
    struct stat st;
    return fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == geteuid() && (st.st_mode & 077) == 0;
}

// A paging-file backed mapping: a POSIX shared memory object named after the mapping.
class FileMapping : public vantor::platform::KernelObject {
public:
    FileMapping(int fd, size_t size, std::string shmName, bool owner)
        : fd_(fd), size_(size), shmName_(std::move(shmName)), owner_(owner) {
        if (owner_ && !shmName_.empty()) RememberNameMade(shmName_);
    }
    ~FileMapping() override {
        if (fd_ >= 0) close(fd_);
        // The name goes with the handle that made it, as a Windows mapping goes with its last handle.
        if (owner_ && !shmName_.empty()) {
            shm_unlink(shmName_.c_str());
            std::lock_guard<std::mutex> guard(HandleLock());
            NamesMade().erase(shmName_);
        }
    }
    int fd() const { return fd_; }
    size_t size() const { return size_; }

private:
    int fd_;
    size_t size_;
    std::string shmName_;
    bool owner_;
};

std::map<const void*, size_t>& Views() {
    static std::map<const void*, size_t> views;
    return views;
}

// A mapping's name as a shared memory object: private to this user (the uid is part of it,
// as Windows keeps named objects per session), every character outside [A-Za-z0-9._-]
// written as %XX so distinct names never meet, and long names cut with a hash of the rest.
std::string ShmName(LPCSTR name) {
    std::string encoded;
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(name); *p; ++p) {
        const unsigned char c = *p;
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '_' ||
            c == '-') {
            encoded += static_cast<char>(c);
        } else {
            char hex[4];
            std::snprintf(hex, sizeof hex, "%%%02X", c);
            encoded += hex;
        }
    }
    std::string result = "/vantor-" + std::to_string(::getuid()) + "-";
    constexpr size_t kRoom = 200;  // well inside NAME_MAX
    if (encoded.size() > kRoom) {
        uint64_t hash = 1469598103934665603ull;
        for (unsigned char c : encoded) hash = (hash ^ c) * 1099511628211ull;
        char tail[24];
        std::snprintf(tail, sizeof tail, "~%016llx", static_cast<unsigned long long>(hash));
        encoded = encoded.substr(0, kRoom) + tail;
    }
    return result + encoded;
}

}  // namespace

namespace vantor::platform {

HANDLE MakeHandle(KernelObject* object) {
    if (!object) return nullptr;
    std::lock_guard<std::mutex> guard(HandleLock());
    Handles().insert(object);
    return object;
}

KernelObject* ObjectOfHandle(HANDLE handle) {
    std::lock_guard<std::mutex> guard(HandleLock());
    auto* object = static_cast<KernelObject*>(handle);
    return Handles().count(object) ? object : nullptr;
}

}  // namespace vantor::platform

DWORD GetLastError() { return lastError; }
void SetLastError(DWORD error) { lastError = error; }

BOOL CloseHandle(HANDLE handle) {
    vantor::platform::KernelObject* object = nullptr;
    {
        std::lock_guard<std::mutex> guard(HandleLock());
        auto it = Handles().find(static_cast<vantor::platform::KernelObject*>(handle));
        if (it != Handles().end()) {
            object = *it;
            Handles().erase(it);
        }
    }
    if (!object) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    delete object;
    return TRUE;
}

HANDLE CreateFileMappingA(HANDLE file, LPVOID, DWORD protect, DWORD sizeHigh, DWORD sizeLow, LPCSTR name) {
    uint64_t size = (static_cast<uint64_t>(sizeHigh) << 32) | sizeLow;
    if (file != INVALID_HANDLE_VALUE || size == 0 || size > (1ull << 32) ||
        (protect != PAGE_READWRITE && protect != PAGE_READONLY)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    int fd = -1;
    std::string shmName;
    bool created = true;
    if (name && *name) {
        shmName = ShmName(name);
        fd = shm_open(shmName.c_str(), O_RDWR | O_CREAT | O_EXCL, 0600);
        if (fd < 0 && errno == EEXIST) {
            created = false;
            fd = shm_open(shmName.c_str(), O_RDWR | O_NOFOLLOW, 0600);
            if (fd >= 0 && !PrivateToThisUser(fd)) {
                close(fd);
                fd = -1;
            }
        }
    } else {
        shmName = "/vantor-anon-" + std::to_string(getpid()) + "-" + std::to_string(reinterpret_cast<uintptr_t>(&size));
        fd = shm_open(shmName.c_str(), O_RDWR | O_CREAT | O_EXCL, 0600);
        if (fd >= 0) shm_unlink(shmName.c_str());
        shmName.clear();
    }
    if (fd < 0) {
        SetLastError(ERROR_ACCESS_DENIED);
        return nullptr;
    }
    if (created && ftruncate(fd, static_cast<off_t>(size)) != 0) {
        close(fd);
        if (!shmName.empty()) shm_unlink(shmName.c_str());
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    size_t actual = static_cast<size_t>(size);
    if (!created) {
        off_t end = lseek(fd, 0, SEEK_END);
        actual = end > 0 ? static_cast<size_t>(end) : 0;
    }
    HANDLE handle = vantor::platform::MakeHandle(new FileMapping(fd, actual, shmName, created));
    SetLastError(created ? ERROR_SUCCESS : ERROR_ALREADY_EXISTS);
    return handle;
}

HANDLE OpenFileMappingA(DWORD, BOOL, LPCSTR name) {
    if (!name || !*name) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    std::string shmName = ShmName(name);
    int fd = shm_open(shmName.c_str(), O_RDWR | O_NOFOLLOW, 0600);
    if (fd < 0) {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return nullptr;
    }
    if (!PrivateToThisUser(fd)) {
        close(fd);
        SetLastError(ERROR_ACCESS_DENIED);
        return nullptr;
    }
    off_t end = lseek(fd, 0, SEEK_END);
    return vantor::platform::MakeHandle(new FileMapping(fd, end > 0 ? static_cast<size_t>(end) : 0, shmName, false));
}

LPVOID MapViewOfFile(HANDLE mapping, DWORD access, DWORD offsetHigh, DWORD offsetLow, SIZE_T bytes) {
    auto* object = dynamic_cast<FileMapping*>(vantor::platform::ObjectOfHandle(mapping));
    uint64_t offset = (static_cast<uint64_t>(offsetHigh) << 32) | offsetLow;
    if (!object || offset > object->size() || offset % static_cast<uint64_t>(sysconf(_SC_PAGESIZE)) != 0) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    // Another process may have shrunk the object since it was opened; a view past its end
    // would fault on first touch, so the size is taken again now.
    struct stat st;
    const uint64_t now = fstat(object->fd(), &st) == 0 && st.st_size > 0 ? static_cast<uint64_t>(st.st_size) : 0;
    const uint64_t size = std::min<uint64_t>(object->size(), now);
    if (offset > size) {
        SetLastError(ERROR_ACCESS_DENIED);
        return nullptr;
    }
    size_t length = bytes ? bytes : static_cast<size_t>(size - offset);
    if (length == 0 || length > size - offset) {
        SetLastError(ERROR_ACCESS_DENIED);
        return nullptr;
    }
    int protection = PROT_READ | ((access & FILE_MAP_WRITE) ? PROT_WRITE : 0);
    void* view = mmap(nullptr, length, protection, MAP_SHARED, object->fd(), static_cast<off_t>(offset));
    if (view == MAP_FAILED) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    std::lock_guard<std::mutex> guard(HandleLock());
    Views()[view] = length;
    return view;
}

BOOL UnmapViewOfFile(LPCVOID address) {
    size_t length = 0;
    {
        std::lock_guard<std::mutex> guard(HandleLock());
        auto it = Views().find(address);
        if (it == Views().end()) return FALSE;
        length = it->second;
        Views().erase(it);
    }
    return munmap(const_cast<void*>(address), length) == 0 ? TRUE : FALSE;
}

HMODULE GetModuleHandleA(LPCSTR name) {
    // The executable's instance is a fixed token; nothing reads through it.
    static HINSTANCE__* const executable = reinterpret_cast<HINSTANCE__*>(static_cast<uintptr_t>(0x400000));
    if (!name) return executable;
    void* module = dlopen(vantor::platform::ResolvePath(name).c_str(), RTLD_LAZY | RTLD_NOLOAD);
    if (module) dlclose(module);
    return static_cast<HMODULE>(module);
}

namespace {
// dlopen searches the library path for a bare name; Windows looks beside the program and in
// the current folder first, so a name that is a file here is opened as a path. What is opened
// by path must be a regular file, as with every other file opened by name: the loader would
// wait for ever on a FIFO.
void* OpenModule(const std::string& path) {
    if (path.empty()) return nullptr;
    std::string target = path;
    const bool bare = target.find('/') == std::string::npos;
    struct stat st;
    const bool exists = ::stat(target.c_str(), &st) == 0;
    if (bare && exists) target = "./" + target;
    if ((!bare || exists) && (!exists || !S_ISREG(st.st_mode))) return nullptr;
    return dlopen(target.c_str(), RTLD_NOW | RTLD_LOCAL);
}
}  // namespace

HMODULE LoadLibraryA(LPCSTR fileName) {
    if (!fileName || !*fileName) return nullptr;
    const std::string path = vantor::platform::ResolvePath(fileName);
    void* module = OpenModule(path);
    // A Windows library name also finds the shared object of the same name beside it.
    if (!module && path.size() > 4 && strcasecmp(path.c_str() + path.size() - 4, ".dll") == 0) {
        module = OpenModule(vantor::platform::ResolvePath((path.substr(0, path.size() - 4) + ".so").c_str()));
    }
    if (!module) SetLastError(ERROR_FILE_NOT_FOUND);
    return static_cast<HMODULE>(module);
}

BOOL FreeLibrary(HMODULE module) {
    if (!module || module == GetModuleHandleA(nullptr)) return FALSE;
    return dlclose(module) == 0 ? TRUE : FALSE;
}

FARPROC GetProcAddress(HMODULE module, LPCSTR name) {
    if (!module || !name || module == GetModuleHandleA(nullptr)) return nullptr;
    void* entry = dlsym(module, name);
    if (!entry) SetLastError(ERROR_PROC_NOT_FOUND);
    return reinterpret_cast<FARPROC>(entry);
}

DWORD GetModuleFileNameA(HMODULE, LPSTR buffer, DWORD size) {
    if (!buffer || size == 0) return 0;
    char path[4096];
    ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
    if (n < 0) n = 0;
    size_t copied = std::min(static_cast<size_t>(n), static_cast<size_t>(size - 1));
    std::memcpy(buffer, path, copied);
    buffer[copied] = 0;
    return static_cast<DWORD>(copied);
}
