// Writing into the media folder and running the encoders the generator calls.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace vantor::tools::game_media {

// folder/name, making the folders on the way (names may hold "splash/" or "voice/").
std::string MediaPath(const std::string& folder, const std::string& name);
bool MakeFoldersFor(const std::string& path, std::string& error);
bool WriteMediaFile(const std::string& folder, const std::string& name, const std::vector<uint8_t>& bytes,
                    std::string& error);
// Runs a program found on the PATH with these arguments and waits; false with a message
// unless it ran and exited with 0. Its standard output is dropped.
bool RunProgram(const std::vector<std::string>& arguments, std::string& error);

}  // namespace vantor::tools::game_media
