/*
 * Implements the registry calls over text files, one file per predefined root key, in a folder
 * private to the user. No hive is cached: a call that needs keys or values parses the whole file
 * into a map, and a call that changes something writes the whole map back. An opened key is
 * therefore only a record of hive name, path and access rights, looked up afresh on each use. One
 * process-wide mutex guards the shared state and is taken first; calls that write then take a lock
 * file as well, before loading, so that other processes cannot slip in between load and save.
 */
#include "platform/win32/registry.h"
#include "platform/win32/registry_hooks.h"

#include "platform/base/regular_file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <set>
#include <sstream>
#include <vector>

#include "platform/base/byte_reader.h"

// Hive file layout, one line each:
//   VANTOR REGISTRY 1
//   [key\path]                 a key (names percent-encoded)
//   name=type:hexbytes         a value of the key above
namespace {

// 1 MiB, or 1048576 bytes, which take 2097152 hex digits in the file. RegSetValueExA and DecodeHex
// both enforce it, so a value that could be stored can also be read back.
constexpr size_t kMaxValueSize = 1 << 20;
// Checked against each path argument before normalising, not against the joined path.
constexpr size_t kMaxPathLength = 32767;
// The longest line a hive can hold (a percent-encoded name or path and a value's hex);
// longer lines are damage.
constexpr size_t kMaxHiveLine = 3 * kMaxPathLength + 2 * kMaxValueSize + 32;
constexpr size_t kMaxHiveBytes = size_t(64) << 20;
// Must be the first line exactly; LoadHive treats a file with any other first line as an empty
// hive.
const char* const kSignature = "VANTOR REGISTRY 1";

struct Value {
    std::string name;
    DWORD type = REG_NONE;
    std::vector<BYTE> data;
};

// Lookups go through lower-cased map keys, while the spelling to show and to write back is kept in
// path and in Value::name.
struct Key {
    std::string path;                     // as first written
    std::map<std::string, Value> values;  // by lower-case name
};

using Hive = std::map<std::string, Key>;  // by lower-case path; "" is the hive's root

// What an opened HKEY points to. It names the key instead of pointing into a Hive, because each
// Hive is a temporary copy that is gone when the call returns.
struct KeyHandle {
    std::string hive;
    std::string path;  // normalised, original case
    REGSAM access = 0;
};

// The set owns the open handles: NewHandle adds them and RegCloseKey removes and frees them. Hold
// the mutex for any access to the other fields.
struct Store {
    std::mutex mutex;
    std::string folderOverride;
    std::set<KeyHandle*> handles;
};

// Read by SaveHive and set by SetRegistrySyncFunction, both under the store's mutex.
vantor::testing::RegistrySyncFunction syncHive = nullptr;  // null: fsync

// A function-local static is built on first use, so registry calls made from other static
// initialisers still find a working store.
Store& TheStore() {
    static Store store;
    return store;
}

// The cast to unsigned char is needed because tolower is undefined for negative char values, which
// bytes above 0x7F can be.
std::string Lower(const std::string& s) {
    std::string out = s;
    for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

// Backslash-separated components; empty ones (doubled or outer separators) are dropped.
bool NormalisePath(const char* path, std::string& out) {
    out.clear();
    // A null path means the key itself, so it gives an empty path and succeeds.
    if (!path) return true;
    if (std::strlen(path) > kMaxPathLength) return false;
    std::string part;
    auto flush = [&]() {
        if (part.empty()) return;
        if (!out.empty()) out += '\\';
        out += part;
        part.clear();
    };
    for (const char* p = path; *p; ++p) {
        if (*p == '\\') flush();
        else part += *p;
    }
    // The last component has no separator after it, so it is added here.
    flush();
    return true;
}

// Either side may be empty, for a hive's root or a null subkey, and then no separator is added; a
// stray one would make the lookup miss.
std::string JoinPath(const std::string& base, const std::string& sub) {
    if (base.empty()) return sub;
    if (sub.empty()) return base;
    return base + '\\' + sub;
}

// The name serves both as the hive's identity and as its file name. Null means the key is not
// predefined and has to be looked up among the open handles.
const char* HiveName(HKEY key) {
    if (key == HKEY_CLASSES_ROOT) return "HKEY_CLASSES_ROOT";
    if (key == HKEY_CURRENT_USER) return "HKEY_CURRENT_USER";
    if (key == HKEY_LOCAL_MACHINE) return "HKEY_LOCAL_MACHINE";
    if (key == HKEY_USERS) return "HKEY_USERS";
    return nullptr;
}

// Called with the store's mutex held. Resolves a key handle (predefined or opened).
bool Resolve(HKEY key, std::string& hive, std::string& path, REGSAM& access) {
    if (const char* name = HiveName(key)) {
        hive = name;
        path.clear();
        access = KEY_ALL_ACCESS;
        return true;
    }
    auto* handle = reinterpret_cast<KeyHandle*>(key);
    // The pointer is only compared here. It must be found in the set before it is dereferenced,
    // since a closed or made-up handle may point anywhere.
    if (!TheStore().handles.count(handle)) return false;
    hive = handle->hive;
    path = handle->path;
    access = handle->access;
    return true;
}

// Escapes whatever would break the line format: "My Key" becomes "My%20Key". With '=' escaped, the
// first '=' in a line ends the name, and with '[' escaped, no value line can look like a key line.
// Backslashes stay, so paths keep their separators.
std::string Encode(const std::string& s) {
    std::string out;
    for (unsigned char c : s) {
        if (c < 0x21 || c > 0x7E || c == '%' || c == '=' || c == '[' || c == ']') {
            char buf[4];
            std::snprintf(buf, sizeof buf, "%%%02X", c);
            out += buf;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

// Takes both cases, because Encode writes upper-case digits and SaveHive writes value bytes in
// lower case.
int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

bool Decode(const std::string& s, std::string& out) {
    out.clear();
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] != '%') {
            out += s[i];
            continue;
        }
        // Both digits must be present: in "%41" at index 0, 2 is below the size 3 and passes,
        // while "%4" is refused.
        if (i + 2 >= s.size()) return false;
        int hi = HexDigit(s[i + 1]), lo = HexDigit(s[i + 2]);
        if (hi < 0 || lo < 0) return false;
        out += static_cast<char>(hi * 16 + lo);
        i += 2;
    }
    return true;
}

bool DecodeHex(const std::string& s, std::vector<BYTE>& out) {
    out.clear();
    // Two digits make a byte, so an odd length is damage. An empty string is valid and gives a
    // value with no data.
    if (s.size() % 2 != 0 || s.size() / 2 > kMaxValueSize) return false;
    for (size_t i = 0; i < s.size(); i += 2) {
        int hi = HexDigit(s[i]), lo = HexDigit(s[i + 1]);
        if (hi < 0 || lo < 0) return false;
        out.push_back(static_cast<BYTE>(hi * 16 + lo));
    }
    return true;
}

std::string ConfigBase() {
    const char* xdg = std::getenv("XDG_CONFIG_HOME");
    // Only an absolute XDG_CONFIG_HOME counts; a relative one is ignored and HOME is tried
    // instead.
    if (xdg && xdg[0] == '/') return xdg;
    const char* home = std::getenv("HOME");
    if (home && home[0]) return std::string(home) + "/.config";
    return {};
}

// Called with the mutex held.
std::string FolderLocked() {
    const std::string& o = TheStore().folderOverride;
    if (!o.empty()) return o;
    const char* env = std::getenv("VANTOR_REGISTRY");
    if (env && env[0]) return env;
    std::string base = ConfigBase();
    return base.empty() ? std::string() : base + "/vantor/registry";
}

// The folder is trusted when it is a real folder (not a link) owned by this user; one left
// open to others is closed first, so no one else can add or replace a hive in it.
bool TrustFolder(const std::string& folder) {
    struct stat st;
    // lstat looks at the link itself, so a symbolic link fails the directory test even when it
    // leads to a folder.
    if (folder.empty() || lstat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return false;
    if (st.st_uid != getuid()) return false;
    // Mode 0755 has 055 in the tested bits, so it is changed to 0700; if that fails, the folder is
    // refused.
    if ((st.st_mode & 077) != 0 && chmod(folder.c_str(), 0700) != 0) return false;
    return true;
}

// A hive file is trusted when it is this user's and no one else may write it.
bool TrustHiveFile(const struct stat& st) {
    // Others may read but not write: mode 0644 passes, while 0664 leaves 020 after the mask and is
    // refused.
    return S_ISREG(st.st_mode) && st.st_uid == getuid() && (st.st_mode & 022) == 0;
}

// Makes the folder and its missing parents (new ones private); the folder must be ours
// and is kept private.
bool MakePrivateFolder(const std::string& folder) {
    if (folder.empty()) return false;
    std::string path;
    size_t pos = 0;
    // Grows the path one component at a time. For "/a/b" the first search finds the slash at 2 and
    // makes "/a"; the next finds none, so the whole of "/a/b" is made and the loop ends.
    while (pos != std::string::npos) {
        size_t next = folder.find('/', pos + 1);
        path = folder.substr(0, next);
        if (!path.empty()) {
            // An existing entry is fine here; whether the last one is a usable folder is decided
            // by TrustFolder below.
            if (mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) return false;
        }
        pos = next;
    }
    return TrustFolder(folder);
}

// The whole hive file, or false when there is none we may read.
bool ReadHiveFile(const std::string& path, std::vector<uint8_t>& bytes) {
    bytes.clear();
    int fd = vantor::platform::OpenRegularDescriptor(path, O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return false;
    struct stat st;
    // The checks use the open descriptor, not the path, so they apply to the very file that is
    // then read.
    bool ok = fstat(fd, &st) == 0 && TrustHiveFile(st) &&
              vantor::platform::ReadWholeDescriptor(fd, kMaxHiveBytes, bytes);
    close(fd);
    return ok;
}

// The next line of a hive (without its "\n"); a line over the limit is skipped whole.
bool NextHiveLine(vantor::platform::ByteReader& in, std::string& line) {
    while (in.Remaining() > 0) {
        const uint8_t* start = in.Here();
        const void* newline = std::memchr(start, '\n', in.Remaining());
        // A last line with no newline runs to the end of the data and is still returned.
        size_t length = newline ? static_cast<size_t>(static_cast<const uint8_t*>(newline) - start) : in.Remaining();
        std::string text = in.Text(length);
        if (newline) in.Skip(1);
        if (length > kMaxHiveLine) continue;
        line = std::move(text);
        return true;
    }
    return false;
}

// A missing or unreadable file is an empty hive; lines that do not parse are skipped.
Hive LoadHive(const std::string& hive) {
    Hive result;
    // The root exists even without a file, so a predefined key can be opened and written to before
    // its hive has ever been saved.
    result[""] = Key{};
    std::string folder = FolderLocked();
    if (!TrustFolder(folder)) return result;
    std::vector<uint8_t> bytes;
    if (!ReadHiveFile(folder + "/" + hive, bytes)) return result;
    vantor::platform::ByteReader in(bytes.data(), bytes.size());
    std::string line;
    if (!NextHiveLine(in, line) || line != kSignature) return result;
    // Values before any key line belong to the root. The pointer stays valid while keys are added,
    // because std::map does not move its elements.
    Key* current = &result[""];
    while (NextHiveLine(in, line)) {
        if (line.empty()) continue;
        if (line.front() == '[') {
            std::string path, normal;
            if (line.back() != ']' || !Decode(line.substr(1, line.size() - 2), path) ||
                !NormalisePath(path.c_str(), normal)) {
                // Without this, the values under a damaged key line would be attached to the key
                // before it.
                current = nullptr;
                continue;
            }
            // Key lines that differ only in case meet in one entry, and the first spelling is
            // kept.
            current = &result[Lower(normal)];
            if (current->path.empty()) current->path = normal;
            continue;
        }
        if (!current) continue;
        size_t eq = line.find('=');
        // The search starts at '=' because a name may contain a plain ':'. In "a:b=1:ff" the '='
        // is at 3 and the colon found is at 5, giving type 1 and one data byte.
        size_t colon = line.find(':', eq == std::string::npos ? 0 : eq);
        if (eq == std::string::npos || colon == std::string::npos) continue;
        Value v;
        char* end = nullptr;
        std::string typeText = line.substr(eq + 1, colon - eq - 1);
        unsigned long type = std::strtoul(typeText.c_str(), &end, 10);
        // Refuses an empty type, trailing characters as in "1x", and numbers that do not fit a
        // DWORD where unsigned long is wider.
        if (typeText.empty() || *end != '\0' || type > 0xFFFFFFFFul) continue;
        if (!Decode(line.substr(0, eq), v.name) || !DecodeHex(line.substr(colon + 1), v.data)) continue;
        v.type = static_cast<DWORD>(type);
        // When a name occurs twice under one key, the later line wins.
        current->values[Lower(v.name)] = std::move(v);
    }
    return result;
}

// Call with the store's mutex held, and with the HiveLock taken before the keys were loaded. The
// text goes to a temporary file that is renamed over the hive, so any failure up to the rename
// leaves the old hive in place.
bool SaveHive(const std::string& hive, const Hive& keys) {
    std::string folder = FolderLocked();
    if (!MakePrivateFolder(folder)) return false;
    std::ostringstream out;
    out << kSignature << '\n';
    for (const auto& [lower, key] : keys) {
        // The root sorts first and is written as "[]" only when it has values, since LoadHive
        // creates it anyway.
        if (!lower.empty()) out << '[' << Encode(key.path) << "]\n";
        else if (key.values.empty()) continue;
        else out << "[]\n";
        for (const auto& [lowerName, value] : key.values) {
            out << Encode(value.name) << '=' << value.type << ':';
            static const char* digits = "0123456789abcdef";
            // High half first, as DecodeHex expects: 0x2F is written as "2f".
            for (BYTE b : value.data) out << digits[b >> 4] << digits[b & 15];
            out << '\n';
        }
    }
    std::string text = out.str();
    std::string target = folder + "/" + hive;
    // It lies in the same folder because rename replaces a file atomically only within one file
    // system. The process id keeps processes apart, and the mutex keeps threads apart.
    std::string temp = target + ".tmp" + std::to_string(getpid());
    int fd = vantor::platform::OpenRegularDescriptor(temp, O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW, 0600);
    if (fd < 0) return false;
    size_t written = 0;
    // write may take only part of the text, so the loop goes on from where it stopped; an
    // interrupted call is simply repeated.
    while (written < text.size()) {
        ssize_t n = write(fd, text.data() + written, text.size() - written);
        if (n <= 0) {
            if (n < 0 && errno == EINTR) continue;
            close(fd);
            unlink(temp.c_str());
            return false;
        }
        written += static_cast<size_t>(n);
    }
    // The mode given at opening applies only to a newly created file, so a leftover temporary file
    // gets its permissions here.
    fchmod(fd, 0600);
    // On disk before it replaces the old hive, so a crash leaves one whole hive or the other.
    const int synced = syncHive ? syncHive(fd) : fsync(fd);
    if (synced != 0) {
        close(fd);
        unlink(temp.c_str());
        return false;
    }
    // close can report a late write error, so it is checked before the rename makes the new file
    // current.
    if (close(fd) != 0 || rename(temp.c_str(), target.c_str()) != 0) {
        unlink(temp.c_str());
        return false;
    }
    // The rename itself reaches the disk with the folder.
    int folderFd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folderFd >= 0) {
        const int ignored = fsync(folderFd);  // best effort: the hive itself is whole on disk
        (void)ignored;
        close(folderFd);
    }
    return true;
}

// Held around every read-modify-write of a hive, so two programs writing at once lose
// nothing (the file itself is replaced whole, so readers need no lock).
class HiveLock {
public:
    // Needs the store's mutex, because FolderLocked reads the override. The lock is on a separate
    // file: SaveHive replaces the hive file, and a lock on that would stay with the replaced one.
    explicit HiveLock(const std::string& hive) {
        std::string folder = FolderLocked();
        if (!MakePrivateFolder(folder)) return;
        fd_ = vantor::platform::OpenRegularDescriptor(folder + "/" + hive + ".lock", O_RDWR | O_CREAT | O_NOFOLLOW,
                                                      0600);
        if (fd_ >= 0) flock(fd_, LOCK_EX);
    }
    ~HiveLock() {
        // Closing the descriptor also releases the flock. Declared after the mutex guard, this
        // object is destroyed first, so the mutex is still held at that point.
        if (fd_ >= 0) close(fd_);
    }
    HiveLock(const HiveLock&) = delete;
    HiveLock& operator=(const HiveLock&) = delete;

private:
    int fd_ = -1;
};

// Call with the mutex held. The caller gets a reference that lasts until RegCloseKey.
HKEY NewHandle(const std::string& hive, const std::string& path, REGSAM access) {
    auto* handle = new KeyHandle{hive, path, access};
    TheStore().handles.insert(handle);
    return reinterpret_cast<HKEY>(handle);
}

// The hive and full path of a subkey below an open key, and the open key's access.
LSTATUS ResolveSubKey(HKEY key, LPCSTR subKey, std::string& hive, std::string& path, REGSAM& parentAccess) {
    std::string base, sub;
    if (!Resolve(key, hive, base, parentAccess)) return ERROR_INVALID_HANDLE;
    if (!NormalisePath(subKey, sub)) return ERROR_INVALID_PARAMETER;
    path = JoinPath(base, sub);
    return ERROR_SUCCESS;
}

}  // namespace

LSTATUS RegOpenKeyExA(HKEY key, LPCSTR subKey, DWORD, REGSAM access, PHKEY result) {
    if (!result) return ERROR_INVALID_PARAMETER;
    *result = nullptr;
    std::lock_guard<std::mutex> lock(TheStore().mutex);
    std::string hive, path;
    REGSAM parentAccess = 0;
    if (LSTATUS status = ResolveSubKey(key, subKey, hive, path, parentAccess); status != ERROR_SUCCESS) return status;
    Hive keys = LoadHive(hive);
    auto it = keys.find(Lower(path));
    // Opening never creates a key, so no file lock is needed: the hive file is replaced whole and
    // a reader sees either the old or the new one.
    if (it == keys.end()) return ERROR_FILE_NOT_FOUND;
    *result = NewHandle(hive, it->second.path.empty() ? path : it->second.path, access);
    return ERROR_SUCCESS;
}

LSTATUS RegCreateKeyExA(HKEY key, LPCSTR subKey, DWORD, LPSTR, DWORD, REGSAM access, void*, PHKEY result,
                        DWORD* disposition) {
    if (!result) return ERROR_INVALID_PARAMETER;
    *result = nullptr;
    std::lock_guard<std::mutex> lock(TheStore().mutex);
    std::string hive, path;
    REGSAM parentAccess = 0;
    if (LSTATUS status = ResolveSubKey(key, subKey, hive, path, parentAccess); status != ERROR_SUCCESS) return status;
    // Taken before loading; otherwise another process could save in between and its change would
    // be overwritten.
    HiveLock hiveLock(hive);
    Hive keys = LoadHive(hive);
    auto it = keys.find(Lower(path));
    if (it != keys.end()) {
        if (disposition) *disposition = REG_OPENED_EXISTING_KEY;
        *result = NewHandle(hive, it->second.path.empty() ? path : it->second.path, access);
        return ERROR_SUCCESS;
    }
    // The right to create is needed only when the key is missing; an existing key has already been
    // returned above.
    if (!(parentAccess & KEY_CREATE_SUB_KEY)) return ERROR_ACCESS_DENIED;
    // Every missing parent is made too.
    std::string partial;
    std::stringstream parts(path);
    std::string part;
    // For A\B\C this makes A, A\B and A\B\C in turn; those already there keep their spelling and
    // values.
    while (std::getline(parts, part, '\\')) {
        partial = JoinPath(partial, part);
        Key& k = keys[Lower(partial)];
        if (k.path.empty()) k.path = partial;
    }
    // Saved before the handle is made, so on failure the caller's result stays null and nothing
    // has to be closed.
    if (!SaveHive(hive, keys)) return ERROR_WRITE_FAULT;
    if (disposition) *disposition = REG_CREATED_NEW_KEY;
    *result = NewHandle(hive, path, access);
    return ERROR_SUCCESS;
}

LSTATUS RegQueryValueExA(HKEY key, LPCSTR valueName, DWORD* reserved, DWORD* type, BYTE* data, DWORD* dataSize) {
    if (reserved) return ERROR_INVALID_PARAMETER;
    if (data && !dataSize) return ERROR_INVALID_PARAMETER;
    std::lock_guard<std::mutex> lock(TheStore().mutex);
    std::string hive, path;
    REGSAM access;
    if (!Resolve(key, hive, path, access)) return ERROR_INVALID_HANDLE;
    if (!(access & KEY_QUERY_VALUE)) return ERROR_ACCESS_DENIED;
    Hive keys = LoadHive(hive);
    auto k = keys.find(Lower(path));
    if (k == keys.end()) return ERROR_FILE_NOT_FOUND;
    // A null name and an empty one both mean the key's unnamed value.
    auto v = k->second.values.find(Lower(valueName ? valueName : ""));
    if (v == k->second.values.end()) return ERROR_FILE_NOT_FOUND;
    const Value& value = v->second;
    if (type) *type = value.type;
    DWORD size = static_cast<DWORD>(value.data.size());
    // A size query: with no buffer, the caller learns the type and the number of bytes to provide.
    if (!data) {
        if (dataSize) *dataSize = size;
        return ERROR_SUCCESS;
    }
    // The type has already been set by now. For 8 stored bytes and a buffer of 4, the size becomes
    // 8 and the buffer is left untouched, so the caller can retry with enough room.
    if (*dataSize < size) {
        *dataSize = size;
        return ERROR_MORE_DATA;
    }
    if (size) std::memcpy(data, value.data.data(), size);
    *dataSize = size;
    return ERROR_SUCCESS;
}

LSTATUS RegSetValueExA(HKEY key, LPCSTR valueName, DWORD, DWORD type, const BYTE* data, DWORD dataSize) {
    // Null data is allowed with size 0 and stores an empty value.
    if ((!data && dataSize) || dataSize > kMaxValueSize) return ERROR_INVALID_PARAMETER;
    std::lock_guard<std::mutex> lock(TheStore().mutex);
    std::string hive, path;
    REGSAM access;
    if (!Resolve(key, hive, path, access)) return ERROR_INVALID_HANDLE;
    if (!(access & KEY_SET_VALUE)) return ERROR_ACCESS_DENIED;
    HiveLock hiveLock(hive);
    Hive keys = LoadHive(hive);
    auto k = keys.find(Lower(path));
    // The key was deleted under an open handle.
    if (k == keys.end()) return ERROR_FILE_NOT_FOUND;
    Value value;
    value.name = valueName ? valueName : "";
    value.type = type;
    if (dataSize) value.data.assign(data, data + dataSize);
    // Replaces any value whose name differs only in case, along with its spelling, so the latest
    // one is kept.
    k->second.values[Lower(value.name)] = std::move(value);
    return SaveHive(hive, keys) ? ERROR_SUCCESS : ERROR_WRITE_FAULT;
}

LSTATUS RegDeleteValueA(HKEY key, LPCSTR valueName) {
    std::lock_guard<std::mutex> lock(TheStore().mutex);
    std::string hive, path;
    REGSAM access;
    if (!Resolve(key, hive, path, access)) return ERROR_INVALID_HANDLE;
    if (!(access & KEY_SET_VALUE)) return ERROR_ACCESS_DENIED;
    HiveLock hiveLock(hive);
    Hive keys = LoadHive(hive);
    auto k = keys.find(Lower(path));
    // A missing key and a missing value give the same error, and the file is then not rewritten.
    if (k == keys.end() || !k->second.values.erase(Lower(valueName ? valueName : ""))) return ERROR_FILE_NOT_FOUND;
    return SaveHive(hive, keys) ? ERROR_SUCCESS : ERROR_WRITE_FAULT;
}

LSTATUS RegCloseKey(HKEY key) {
    // Predefined keys are never in the handle set and own nothing, so closing them does nothing
    // and succeeds.
    if (HiveName(key)) return ERROR_SUCCESS;
    std::lock_guard<std::mutex> lock(TheStore().mutex);
    auto* handle = reinterpret_cast<KeyHandle*>(key);
    // Removed from the set before being freed, so a second close of the same handle is reported
    // instead of freeing it twice.
    if (!TheStore().handles.erase(handle)) return ERROR_INVALID_HANDLE;
    delete handle;
    return ERROR_SUCCESS;
}

namespace vantor::platform {

// Takes the mutex itself, so code already holding it must call FolderLocked instead; the mutex is
// not recursive.
std::string RegistryFolder() {
    std::lock_guard<std::mutex> lock(TheStore().mutex);
    return FolderLocked();
}

}  // namespace vantor::platform

namespace vantor::testing {

void SetRegistrySyncFunction(RegistrySyncFunction sync) {
    std::lock_guard<std::mutex> lock(TheStore().mutex);
    syncHive = sync;
}

// An empty folder ends the override. Handles already open follow the change, since the folder is
// worked out again on each load and save.
void SetRegistryFolder(const std::string& folder) {
    std::lock_guard<std::mutex> lock(TheStore().mutex);
    TheStore().folderOverride = folder;
}

}  // namespace vantor::testing
