/*
 * Writes the pictures, the model textures, the models and then the audio, stopping at the first
 * failure.
 */
#include "tools/game_media/src/generator.h"

#include <string>

#include "tools/game_media/src/buildings.h"
#include "tools/game_media/src/files.h"
#include "tools/game_media/src/media_list.h"
#include "tools/game_media/src/pictures.h"
#include "tools/game_media/src/sounds.h"
#include "tools/game_media/src/tank_models.h"

namespace vantor::tools::game_media {

bool GenerateGameMedia(const std::string& folder, std::string& error) {
    // The trailing slash makes MakeFoldersFor create the folder itself and not just its parents.
    if (!MakeFoldersFor(folder + "/", error)) return false;
    for (const PictureSpec& p : Pictures())
        if (!WritePicture(folder, p, error)) return false;
    for (const ModelTextureSpec& t : ModelTextures()) {
        // Taken by value, so that renaming the copy leaves the shared table alone; the same
        // picture is then drawn and encoded again under the texture's name.
        for (PictureSpec p : Pictures()) {
            if (std::string(p.name) != t.picture) continue;
            p.name = t.name;
            if (!WritePicture(folder, p, error)) return false;
        }
    }
    return WriteTanks(folder, error) && WriteBuildings(folder, error) && WriteSounds(folder, error) &&
           WriteMusic(folder, error) && WriteVoices(folder, error);
}

}  // namespace vantor::tools::game_media
