// Playing an object's animation: play and loop ranges, stop, jumping (or blending, with an
// interpolation step below 100 %) to a frame, speed, appending the animation of another model
// file, and reading the state back. The commands only set the state: the frames advance, loop
// and stop in the render manager's update, which then poses the object. Instances are refused
// silently; a failed number check (7006, 7008) changes nothing and a query answers 0.
//
// Detail levels: AddLodToObject gives the object the meshes of another object, frame by frame
// name (any case), as its level 0 (near) or level 1 (far) detail meshes, drawn from the given
// camera distance on. A level outside 0..1 is taken as the nearer of the two.
#pragma once

void PlayObject(int object);
void PlayObject(int object, int start);
void PlayObject(int object, int start, int end);
void LoopObject(int object);
void LoopObject(int object, int start);
void LoopObject(int object, int start, int end);
void StopObject(int object);
// Bounds mode 1 fixes the bounds; 2 lets them follow the animation's per-frame bounds again.
void SetObjectFrame(int object, float frame);
void SetObjectFrame(int object, float frame, int boundsMode);
void SetObjectSpeed(int object, int percent);
// 100 jumps at once (and ends a running blend); less blends over 100 / percent frames.
void SetObjectInterpolation(int object, int percent);
// The first frame must be the set's length or one more (7606 inside the set, 7602 past it or
// without a set); 7605 when the file's animation cannot be appended (no track of a shared name).
void AppendObjectAnimation(const char* file, int object, int frame);
int TotalObjectFrames(int object);
int ObjectPlaying(int object);
int ObjectLooping(int object);
float ObjectFrame(int object);
float ObjectSpeed(int object);
float ObjectInterpolation(int object);

void AddLodToObject(int object, int source, int level, float distance);
