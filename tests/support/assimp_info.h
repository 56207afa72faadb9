// `assimp info` as the outside oracle for model files: its report on a file and the numbers
// after its labels. Tests that use it skip the comparison where assimp is not installed.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace vantor::testing {

inline bool AssimpInstalled() { return std::filesystem::exists("/usr/bin/assimp"); }

// The report of both streams: raw (-r) without joining or splitting what the file holds, else
// after assimp's own processing.
inline std::string AssimpInfo(const std::string& path, bool raw = true) {
    FILE* p = popen(("assimp info '" + path + "'" + (raw ? " -r" : "") + " 2>&1").c_str(), "r");
    if (!p) return {};
    std::string out;
    char line[512];
    while (std::fgets(line, sizeof line, p)) out += line;
    pclose(p);
    return out;
}

// The number after a label at the start of a line of the report ("Faces:"), or -1.
inline long AssimpCount(const std::string& info, const std::string& label) {
    const std::size_t at = info.find("\n" + label);
    if (at == std::string::npos) return -1;
    return std::strtol(info.c_str() + at + 1 + label.size(), nullptr, 10);
}

}  // namespace vantor::testing
