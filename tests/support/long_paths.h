// Paths of an exact length for the tests of name limits: the folders are made under a
// test's own folder so that a name cut to that length would find a real file.
#pragma once

#include <sys/stat.h>

#include <string>

namespace vantor::test {

// A path of exactly length characters under base, ending in extension; its folders exist,
// the file itself is left to the caller.
inline std::string PathOfLength(const std::string& base, size_t length, const std::string& extension) {
    std::string path = base + "/";
    constexpr size_t kFolder = 150, kLongestLeaf = 200;
    while (length > path.size() + kLongestLeaf) {
        path += std::string(kFolder, 'd');
        mkdir(path.c_str(), 0700);
        path += "/";
    }
    const size_t rest = length > path.size() + extension.size() ? length - path.size() - extension.size() : 1;
    return path + std::string(rest, 'n') + extension;
}

}  // namespace vantor::test
