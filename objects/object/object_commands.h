// The 3D object commands: objects by number 1..22,000,000. A command on an illegal number
// stores 7006, on a missing object 7008, and changes nothing. Objects do not survive a device
// refresh (a display-mode or window-mode change).
#pragma once

// 1 when the number holds an object, else 0; a number outside 1..22,000,000 also stores 7006.
int ObjectExist(int object);
// Calls the object's delete callbacks (object number, user value), then deletes it with its
// instances; the number is free again. An illegal number stores 7006; a number that holds
// nothing is passed over without an error.
void DeleteObject(int object);
#include "objects/object/object_file_commands.h"
