// game_media_generator FOLDER: writes the game's media into FOLDER (made when missing).
#include <cstdio>
#include <string>

#include "tools/game_media/src/generator.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s FOLDER\n", argv[0]);
        return 2;
    }
    std::string error;
    if (!vantor::tools::game_media::GenerateGameMedia(argv[1], error)) {
        std::fprintf(stderr, "game_media_generator: %s\n", error.c_str());
        return 1;
    }
    return 0;
}
