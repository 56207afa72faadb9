#include "tools/game_media/src/generator.h"

#include "tools/game_media/src/files.h"
#include "tools/game_media/src/media_list.h"
#include "tools/game_media/src/pictures.h"

namespace vantor::tools::game_media {

bool GenerateGameMedia(const std::string& folder, std::string& error) {
    if (!MakeFoldersFor(folder + "/", error)) return false;
    for (const PictureSpec& p : Pictures())
        if (!WritePicture(folder, p, error)) return false;
    return true;
}

}  // namespace vantor::tools::game_media
