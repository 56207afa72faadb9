// The 3D object commands: objects by number 1..22,000,000. A command on an illegal number
// stores 7006, on a missing object 7008, and changes nothing; a query then answers 0. Objects
// do not survive a device refresh (a display-mode or window-mode change). The families:
#pragma once

#include "objects/object/object_animation_commands.h"
#include "objects/object/object_appearance_commands.h"
#include "objects/object/object_collision_commands.h"
#include "objects/object/object_csg_commands.h"
#include "objects/object/object_effect_commands.h"
#include "objects/object/object_lightmap_commands.h"
#include "objects/object/object_limb_commands.h"
#include "objects/object/object_make_commands.h"
#include "objects/object/object_mesh_file_commands.h"
#include "objects/object/object_pick_commands.h"
#include "objects/object/object_position_commands.h"
#include "objects/object/object_query_commands.h"
#include "objects/object/object_screen_commands.h"
#include "objects/object/object_shader_commands.h"
#include "objects/object/object_shadow_commands.h"
#include "objects/object/object_texture_commands.h"
#include "objects/object/object_vertex_data_commands.h"

// Calls the object's delete callbacks (object number, user value), then deletes it with its
// instances; the number is free again. An illegal number stores 7006; a number that holds
// nothing is passed over without an error.
void DeleteObject(int object);
#include "objects/object/object_file_commands.h"
#include "objects/object/object_world_commands.h"
