// Picking and segments: the nearest shown object under a screen point of the current camera,
// the world direction under a point, and a segment tested against one object's meshes. The
// pick results keep their values until the next pick that finds something.
#pragma once

// The nearest shown object numbered first..last under the point, or 0. Mode 1 takes the
// point as a direction in view space (no projection).
int PickObject(int x, int y, int first, int last);
int PickObject(int x, int y, int first, int last, int mode);
// The world vector of the given length under the point; the picked object becomes 0.
void PickScreen(int x, int y, float distance);
float GetPickDistance();
float GetPickVectorX();  // the hit's offset from the camera
float GetPickVectorY();
float GetPickVectorZ();
// The distance from the first point to the nearest hit of the segment, 0 for none (also
// when the hit lies past the second point). Instances accepted.
float IntersectObject(int object, float x1, float y1, float z1, float x2, float y2, float z2);
// 1 when one of the object's meshes has bounds holding the box and covers it.
int ObjectEnclosesBox(int object, float x1, float y1, float z1, float x2, float y2, float z2);
