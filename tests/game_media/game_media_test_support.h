// The game's media as the build wrote it (the game_media target runs before these tests),
// read back whole.
#pragma once

#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tests/test_paths.h"

namespace game_media_test {

inline std::string BuiltFolder() { return vantor::testing::GameMediaFolder(); }
inline std::string Built(const std::string& name) { return BuiltFolder() + "/" + name; }

inline std::vector<uint8_t> ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

}  // namespace game_media_test
