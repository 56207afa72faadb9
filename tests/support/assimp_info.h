// `assimp info` as the outside oracle for model files: its report on a file and the numbers
// after its labels. Tests that use it skip the comparison where assimp is not installed.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace vantor::testing {

inline bool AssimpInstalled() { return std::filesystem::exists("/usr/bin/assimp"); }

// What a shell command writes to its standard output.
inline std::string RunCommand(const std::string& command) {
    FILE* p = popen(command.c_str(), "r");
    if (!p) return {};
    std::string out;
    char line[512];
    while (std::fgets(line, sizeof line, p)) out += line;
    pclose(p);
    return out;
}

// The report of both streams: raw (-r) without joining or splitting what the file holds, else
// after assimp's own processing.
inline std::string AssimpInfo(const std::string& path, bool raw = true) {
    return RunCommand("assimp info '" + path + "'" + (raw ? " -r" : "") + " 2>&1");
}

// The number after a label at the start of a line of the report ("Faces:"), or -1.
inline long AssimpCount(const std::string& info, const std::string& label) {
    const std::size_t at = info.find("\n" + label);
    if (at == std::string::npos) return -1;
    return std::strtol(info.c_str() + at + 1 + label.size(), nullptr, 10);
}

// `assimp info` of each file, run side by side; the reports in the order of the paths.
inline std::vector<std::string> AssimpInfos(const std::vector<std::string>& paths, const std::string& options = "") {
    std::string command = "d=$(mktemp -d) || exit 1; ";
    for (std::size_t i = 0; i < paths.size(); ++i)
        command += "assimp info '" + paths[i] + "' " + options + " > $d/" + std::to_string(i) + " 2>&1 & ";
    command += "wait; ";
    for (std::size_t i = 0; i < paths.size(); ++i) command += "cat $d/" + std::to_string(i) + "; echo '@@end@@'; ";
    command += "rm -rf $d";
    const std::string all = RunCommand(command);
    std::vector<std::string> out;
    std::size_t from = 0;
    for (std::size_t at; (at = all.find("@@end@@\n", from)) != std::string::npos; from = at + 8)
        out.push_back("\n" + all.substr(from, at - from));
    out.resize(paths.size());
    return out;
}

}  // namespace vantor::testing
