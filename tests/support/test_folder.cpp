/*
 * Makes a uniquely named directory for one test, writes files into it and deletes the tree with
 * the object. path_ is set only after the last check, so an empty path_ tells both the destructor
 * and Write that there is no folder to touch.
 */
#include "tests/support/test_folder.h"

#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <system_error>

#include "platform/win32/paths.h"

namespace vantor::testing {

TestFolder::TestFolder(const char* name) {
    std::string root = vantor::platform::TemporaryRoot();
    if (root.empty() || root[0] != '/') return;
    std::string pattern = root + "/vantor-" + (name ? name : "test") + "-XXXXXX";
    if (!::mkdtemp(pattern.data())) return;
    struct stat st;
    // mkdtemp made it 0700 for us; anything else is not ours to write in.
    if (::lstat(pattern.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::getuid()) return;
    path_ = pattern;
}

TestFolder::~TestFolder() {
    if (path_.empty()) return;
    std::error_code error;
    std::filesystem::remove_all(path_, error);
}

std::string TestFolder::Write(const std::string& name, const std::vector<uint8_t>& bytes) const {
    const std::string path = File(name);
    FILE* f = path.empty() ? nullptr : std::fopen(path.c_str(), "wb");
    if (!f) return std::string();
    const bool written = bytes.empty() || std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    // fclose comes first so that it runs even after a short write; it flushes the buffer, so it
    // can itself report the failure.
    return std::fclose(f) == 0 && written ? path : std::string();
}

}  // namespace vantor::testing
