// The two tank models as X text: one mesh of boxes (hull, turret, barrel and a front plate),
// the barrel and plate toward -z, 7 x 5 x 12 units, y from -2.5 to 2.5 so the game's cursor
// sphere at y 0 touches them.
#pragma once

#include <cstdint>
#include <string>

namespace vantor::tools::game_media {

struct TankColours {
    uint32_t hull;
    uint32_t turret;
    uint32_t barrel;
    uint32_t front;
};

std::string TankXText(const char* name, const TankColours& colours);
bool WriteTanks(const std::string& folder, std::string& error);

}  // namespace vantor::tools::game_media
