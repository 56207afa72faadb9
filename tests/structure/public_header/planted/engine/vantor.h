// Misses the camera's and the meshes' commands; the sound commands drag in their state.
#pragma once

#include "engine/game_main.h"
#include "media2d/sound/sound_commands.h"
