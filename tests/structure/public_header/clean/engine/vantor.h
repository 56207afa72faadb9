#pragma once

#include "engine/game_main.h"
#include "media2d/sound/sound_commands.h"
#include "scene/camera/camera_commands.h"
