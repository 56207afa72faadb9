// Where an object stands on the screen, seen by the current camera: its pixel position in the
// camera's view rectangle and whether it is in view. Instances are accepted; a failed number
// check answers 0. An object behind the camera is out of the screen; its position is still
// computed.
#pragma once

int ObjectScreenX(int object);
int ObjectScreenY(int object);
int ObjectInScreen(int object);
