// The two buildings as 3DS files (z up, as the format has it): the headquarters ("military
// base") and the town centre, each one mesh of boxes (and a roof) with mapping coordinates
// running 0..1 across every face and a material naming the building's texture. The game
// scales them tenfold and textures them itself.
#pragma once

#include <string>

#include "tools/model_writers/three_ds_writer.h"

namespace vantor::tools::game_media {

model_writers::ThreeDsScene MilitaryBaseScene();
model_writers::ThreeDsScene TownCentreScene();
bool WriteBuildings(const std::string& folder, std::string& error);

}  // namespace vantor::tools::game_media
