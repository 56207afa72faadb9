// The engine's public header: every library's commands, and the game's main function that
// the engine calls. A program written against the engine includes this and nothing below it.
#pragma once

// The game's main function, which the engine calls.
#include "engine/game_main.h"

// Engine runtime.
#include "runtime/core/core_commands.h"
#include "runtime/core/print_commands.h"
#include "runtime/display/display_commands.h"
#include "runtime/display/display_queries.h"
#include "runtime/display/window_commands.h"
#include "runtime/input/input_commands.h"
#include "runtime/support/arrays.h"
#include "runtime/support/maths_commands.h"
#include "runtime/text/string_commands.h"
#include "runtime/text/text_commands.h"

// 2D graphics, video and audio.
#include "media2d/basic2d/basic2d_commands.h"
#include "media2d/bitmap/bitmap_commands.h"
#include "media2d/image/image_commands.h"
#include "media2d/music/music_commands.h"
#include "media2d/sound/sound_commands.h"
#include "media2d/sprite/sprite_commands.h"
#include "media2d/video/video_commands.h"

// 3D scene.
#include "scene/camera/camera_commands.h"
#include "scene/light/light_commands.h"
#include "scene/maths/maths_commands.h"
#include "scene/matrix/matrix_commands.h"
#include "scene/particles/particle_commands.h"

// 3D objects.
#include "objects/object/object_commands.h"

// Quake-3 style levels.
#include "levels/level/level_commands.h"

// System services and networking.
#include "services/file/file_commands.h"
#include "services/ftp/ftp_commands.h"
#include "services/memblock/memblock_commands.h"
#include "services/multiplayer/multiplayer_commands.h"
#include "services/system/system_commands.h"
