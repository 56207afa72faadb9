/*
 * Turns Windows-style paths into paths the Linux file system can open. Text is normalized first,
 * then looked up as given, and only if that fails is each component matched against its folder's
 * entries without regard to case. Opening and the existence tests all go through this resolution,
 * with a separate route for files about to be created. Nothing is cached, so each call sees the
 * disk as it is at that moment.
 */
#include "platform/win32/paths.h"

#include "platform/base/regular_file.h"
#include "platform/win32/codepage.h"

#include <dirent.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <vector>

namespace vantor::platform {

// Works on the text alone: "C:\Data\\a.txt" becomes "/Data/a.txt", and "C:a.txt" becomes "/a.txt".
// Null gives an empty string.
std::string NormalizePath(const char* windowsPath) {
    if (!windowsPath) return {};
    std::string path(windowsPath);
    for (char& c : path) {
        if (c == '\\') c = '/';
    }
    // A drive letter names the root of the one file system.
    if (path.size() >= 2 && path[1] == ':' &&
        ((path[0] >= 'A' && path[0] <= 'Z') || (path[0] >= 'a' && path[0] <= 'z'))) {
        path.erase(0, 2);
        if (path.empty() || path[0] != '/') path.insert(path.begin(), '/');
    }
    // Fold repeated separators, which Windows accepts and some callers produce.
    std::string folded;
    folded.reserve(path.size());
    for (char c : path) {
        if (c == '/' && !folded.empty() && folded.back() == '/') continue;
        folded.push_back(c);
    }
    return folded;
}

// Follows symbolic links and accepts any kind of entry; a link whose target is gone counts as
// absent.
static bool Exists(const std::string& path) {
    struct stat st;
    return !path.empty() && ::stat(path.c_str(), &st) == 0;
}

// Finds the entry of folder whose name equals component ignoring case.
static bool MatchInFolder(const std::string& folder, const std::string& component, std::string& found) {
    // An empty folder stands for the current directory, which is how the first component of a
    // relative path is looked up.
    DIR* dir = ::opendir(folder.empty() ? "." : folder.c_str());
    if (!dir) return false;
    bool matched = false;
    while (dirent* entry = ::readdir(dir)) {
        if (::strcasecmp(entry->d_name, component.c_str()) == 0) {
            // Copied out before closedir, as the entry belongs to the directory stream. If several
            // names differ only in case, the first one read wins.
            found = entry->d_name;
            matched = true;
            break;
        }
    }
    ::closedir(dir);
    return matched;
}

std::string ResolvePath(const char* windowsPath) {
    if (!windowsPath) return {};
    const std::string name = Utf8OfWindows1252(windowsPath);
    std::string resolved = ResolveUtf8Path(name);
    // The raw bytes get a second try only when conversion changed them and the converted name was
    // not found; if both fail, the converted form is returned.
    if (name != windowsPath && !Exists(resolved)) {
        std::string asBytes = ResolveUtf8Path(windowsPath);
        if (Exists(asBytes)) return asBytes;
    }
    return resolved;
}

std::string ResolveUtf8Path(const std::string& utf8Path) {
    std::string path = NormalizePath(utf8Path.c_str());
    // The usual case ends here, without reading any folder.
    if (path.empty() || Exists(path)) return path;

    bool absolute = path[0] == '/';
    std::vector<std::string> components;
    size_t start = absolute ? 1 : 0;
    while (start <= path.size()) {
        size_t end = path.find('/', start);
        if (end == std::string::npos) end = path.size();
        // Empty pieces are skipped, so a trailing separator adds no component.
        if (end > start) components.push_back(path.substr(start, end - start));
        start = end + 1;
    }

    std::string current = absolute ? "/" : "";
    for (const std::string& component : components) {
        std::string candidate = current + component;
        // An exact name is preferred over a case-insensitive one, and the dot names are taken
        // literally.
        if (component == "." || component == ".." || Exists(candidate)) {
            current = candidate + "/";
            continue;
        }
        std::string found;
        // One missing component gives up the whole result: the caller gets the normalized path,
        // not a half-corrected one.
        if (!MatchInFolder(current, component, found)) return path;
        current += found + "/";
    }
    // Each step appended a separator; the last is dropped unless the path itself ended with one.
    if (!current.empty() && current.back() == '/' && path.back() != '/') current.pop_back();
    return current;
}

std::string ResolvePathForCreate(const char* windowsPath) {
    std::string resolved = ResolvePath(windowsPath);
    if (Exists(resolved)) return resolved;
    // A new entry: resolve its folder's case, keep the name as given.
    size_t slash = resolved.find_last_of('/');
    // A bare name or an entry directly under the root has no folder to correct.
    if (slash != std::string::npos && slash > 0) {
        // The text is already UTF-8, so it must not go through ResolvePath and be converted again.
        // With "save" on disk, "Save/New.txt" becomes "save/New.txt".
        std::string folder = ResolveUtf8Path(resolved.substr(0, slash));
        resolved = folder + resolved.substr(slash);
    }
    return resolved;
}

FILE* OpenFile(const char* windowsPath, const char* mode) {
    if (!windowsPath || !*windowsPath || !mode) return nullptr;
    // Modes starting with 'r', "r+" included, need an existing file; the others may create one.
    std::string resolved = mode[0] != 'r' ? ResolvePathForCreate(windowsPath) : ResolvePath(windowsPath);
    return OpenRegularFile(resolved, mode);
}

bool FileExists(const char* windowsPath) {
    struct stat st;
    std::string path = ResolvePath(windowsPath);
    return !path.empty() && ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool DirectoryExists(const char* windowsPath) {
    struct stat st;
    std::string path = ResolvePath(windowsPath);
    return !path.empty() && ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::string TemporaryRoot() {
    const char* tmp = std::getenv("TMPDIR");
    // An empty TMPDIR counts as unset.
    std::string root = (tmp && *tmp) ? tmp : "/tmp";
    while (root.size() > 1 && root.back() == '/') root.pop_back();
    return root;
}

std::string PrivateTemporaryFolder(const char* name) {
    // The user id keeps users apart: name "cache" and id 1000 give "/tmp/cache-1000". The result
    // of mkdir is not examined, since the folder normally exists from an earlier run; the checks
    // after it decide.
    std::string folder = TemporaryRoot() + "/" + (name ? name : "vantor") + "-" + std::to_string(::getuid());
    ::mkdir(folder.c_str(), 0700);
    // Filled by lstat, which does not follow links, so a symbolic link under this name is refused
    // even if it leads to a folder.
    struct stat st;
    // Refuse a folder someone else made or left open to others: fixed file names inside
    // it must not be predictable targets.
    if (::lstat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::getuid() ||
        (st.st_mode & 0077) != 0) {
        return {};
    }
    return folder;
}

}  // namespace vantor::platform
