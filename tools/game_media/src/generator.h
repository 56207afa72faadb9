// The game's media generator: writes every file of media_list.h into one folder, the same
// bytes on every run. Sounds come from the engine's wave writer, music through lame and voice
// lines through espeak-ng, both found on the PATH.
#pragma once

#include <string>

namespace vantor::tools::game_media {

// false with a message naming the file that could not be made; files written before stay.
bool GenerateGameMedia(const std::string& folder, std::string& error);

}  // namespace vantor::tools::game_media
