/*
 * Redirects file names into the media folder, removes and reapplies keyed scrambling in place, and
 * reads or replaces whole files. ScrambleFile loads the file, passes it through CEncryptor and
 * hands it to CoreWriteFile, whose temporary file and rename keep the old contents if a write
 * fails. The media folder and the scramble key are read from the core record at each use, so a
 * change takes effect at the next call. InstallMediaServices makes the hooks reachable through
 * that record.
 */
#include "runtime/support/media_files.h"

#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/base/regular_file.h"
#include "platform/win32/paths.h"
#include "runtime/core/core_record.h"

namespace {

void* firstBlock = nullptr;
void* secondBlock = nullptr;

std::string MediaFolder() {
    const CoreRecord* record = GetCoreRecord();
    return std::string(record->mediaFolder, strnlen(record->mediaFolder, sizeof record->mediaFolder));
}

// The Linux path a new or existing file of this name is written at: an existing file as
// found, a new one in its folder as found, keeping the name as given.
std::string WritePath(const char* path) {
    std::string resolved = vantor::platform::ResolvePath(path);
    struct stat st;
    if (::stat(resolved.c_str(), &st) == 0) return resolved;
    size_t slash = resolved.find_last_of('/');
    if (slash != std::string::npos && slash > 0) {
        // Only the folder is looked up again, since the file itself was not found; a file directly
        // under the root has its slash at 0 and is left as resolved.
        return vantor::platform::ResolveUtf8Path(resolved.substr(0, slash)) + resolved.substr(slash);
    }
    return resolved;
}

bool WriteAll(int fd, const void* data, size_t size) {
    const char* bytes = static_cast<const char*>(data);
    while (size > 0) {
        // write may accept fewer bytes than asked, so the loop goes on from where it stopped.
        ssize_t written = ::write(fd, bytes, size);
        if (written < 0) return false;
        bytes += written;
        size -= static_cast<size_t>(written);
    }
    return true;
}

}  // namespace

// Byte sums wrap modulo 256, so mode 0 exactly reverses mode 1: with n = 6, 250 becomes 0 and then
// 250 again. The stride depends on length, so both passes need the same length; in 10000 bytes it
// is 9.
bool CEncryptor::Process(unsigned char* data, unsigned int length, BYTE mode) {
    if (key == 0 || !data) return true;
    unsigned char n = static_cast<unsigned char>(key & 63u);
    // Short files still get every byte walked; a stride of 0 would never advance.
    unsigned int stride = length / 1024;
    if (stride == 0) stride = 1;
    for (unsigned int offset = 0; offset < length; offset += stride) {
        data[offset] = static_cast<unsigned char>(mode == 1 ? data[offset] + n : data[offset] - n);
        if (length - offset <= stride) break;
    }
    return true;
}

void FindInMediaFolder(char* name) {
    if (!name) return;
    // Without a media folder there is nothing to redirect to: "\media\" + name would look at
    // the file-system root and make a relative name (..\textures\x.bmp) absolute.
    std::string folder = MediaFolder();
    if (folder.empty()) return;
    std::string built = folder + "\\media\\" + name;
    // The caller's buffer holds MAX_PATH bytes; a path that does not fit leaves the name.
    if (built.size() >= MAX_PATH) return;
    if (CoreFileExists(built.c_str())) std::memcpy(name, built.c_str(), built.size() + 1);
}

static bool InMediaFolder(const char* path) {
    std::string folder = MediaFolder();
    // With no media folder the compared length is 0, so any non-null path matches.
    return path && ::strncasecmp(path, folder.c_str(), folder.size()) == 0;
}

void UnscrambleMediaFile(char* path) {
    if (InMediaFolder(path)) ScrambleFile(path, 0);
}

void RescrambleMediaFile(char* path) {
    if (InMediaFolder(path)) ScrambleFile(path, 1);
}

// Nothing in the file records its present state, so calls must alternate: two with mode 0 subtract
// twice.
void ScrambleFile(const char* path, int mode) {
    uint32_t key = GetCoreRecord()->scrambleKey;
    if (key == 0 || !path) return;
    char copy[MAX_PATH];
    std::strncpy(copy, path, MAX_PATH - 1);
    copy[MAX_PATH - 1] = 0;
    std::vector<uint8_t> bytes;
    if (!vantor::platform::ReadWholeFile(vantor::platform::ResolvePath(copy), INT_MAX, bytes)) return;
    CEncryptor encryptor(key);
    encryptor.Process(bytes.data(), static_cast<unsigned int>(bytes.size()), static_cast<BYTE>(mode));
    CoreWriteFile(copy, bytes.data(), static_cast<int>(bytes.size()));
}

int CoreFileExists(const char* path) {
    if (!path || !*path) return 0;
    FILE* file = vantor::platform::OpenFile(path, "rb");
    if (!file) return 0;
    struct stat st;
    bool regular = ::fstat(::fileno(file), &st) == 0 && S_ISREG(st.st_mode);
    std::fclose(file);
    return regular ? 1 : 0;
}

void* CoreReadFile(const char* path, int* size) {
    if (!path || !*path) return nullptr;
    std::vector<uint8_t> bytes;
    if (!vantor::platform::ReadWholeFile(vantor::platform::ResolvePath(path), INT_MAX, bytes)) return nullptr;
    // One byte for an empty file keeps the result non-null, which tells it apart from a failed
    // read.
    void* data = std::malloc(bytes.empty() ? 1 : bytes.size());
    if (!data) return nullptr;
    if (!bytes.empty()) std::memcpy(data, bytes.data(), bytes.size());
    if (size) *size = static_cast<int>(bytes.size());
    return data;
}

bool CoreWriteFile(const char* path, const void* data, int size) {
    if (!path || !*path || size < 0 || (!data && size > 0)) return false;
    std::string target = WritePath(path);
    size_t slash = target.find_last_of('/');
    // The temporary file shares the target's folder because rename cannot cross file systems; for
    // a slash at 0 the length of 1 keeps "/" as the folder.
    std::string folder = slash == std::string::npos ? std::string(".") : target.substr(0, slash ? slash : 1);
    // Written beside the file and renamed over it, so a failed write leaves the old file.
    std::string temporary = folder + "/.vantor-write-XXXXXX";
    // mkstemp replaces the X's in place, so temporary then names the real file, open to its owner
    // alone until fchmod.
    int fd = ::mkstemp(temporary.data());
    if (fd < 0) return false;
    struct stat st;
    mode_t mode;
    if (::stat(target.c_str(), &st) == 0) {
        mode = st.st_mode & 07777;
    } else {
        // The mask can only be read by setting it, so it is put back at once; a mask of 022 gives
        // 0644.
        mode_t mask = ::umask(0);
        ::umask(mask);
        mode = 0666 & ~mask;
    }
    bool ok = WriteAll(fd, data, static_cast<size_t>(size)) && ::fchmod(fd, mode) == 0;
    // close stands first so the descriptor is released even after a failed write, and its own
    // failure counts.
    ok = (::close(fd) == 0) && ok;
    if (ok) ok = ::rename(temporary.c_str(), target.c_str()) == 0;
    if (!ok) ::unlink(temporary.c_str());
    return ok;
}

void* AllocGlobalBlock(int bytes) {
    if (bytes < 0) return nullptr;
    firstBlock = std::malloc(bytes ? static_cast<size_t>(bytes) : 1);
    GetCoreRecord()->lastGlobalBlock = firstBlock;
    return firstBlock;
}

void* AllocSecondGlobalBlock(int bytes) {
    if (bytes < 0) return nullptr;
    secondBlock = std::malloc(bytes ? static_cast<size_t>(bytes) : 1);
    return secondBlock;
}

void FreeGlobalBlock() {
    if (!firstBlock) return;
    std::free(firstBlock);
    firstBlock = nullptr;
    // Cleared together with firstBlock, so the record does not keep the address of a freed block.
    GetCoreRecord()->lastGlobalBlock = nullptr;
}

void FreeSecondGlobalBlock() {
    if (!secondBlock) return;
    std::free(secondBlock);
    secondBlock = nullptr;
}

void FreeMemory(void* block) {
    if (block) std::free(block);
}

namespace vantor::support {

void InstallMediaServices(CoreRecord* record) {
    if (!record) return;
    record->mediaLookup = FindInMediaFolder;
    record->mediaUnscramble = UnscrambleMediaFile;
    record->mediaRescramble = RescrambleMediaFile;
}

}  // namespace vantor::support
