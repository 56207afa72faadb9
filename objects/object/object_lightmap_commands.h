// Light maps: list meshes (an object's limbs, one limb, or the static world's) and point
// lights, then build the maps; a built mesh draws its page added in stage 0 and its own
// texture multiplied in stage 1. A number that holds no object adds nothing, silently.
// Lights stay listed until cleared; each build consumes the listed meshes.
#pragma once

void AddLightMapObject(int object);
void AddLightMapLimb(int object, int limb);
void AddLightMapStaticWorld();
// Colour on the 0..255 scale, scaled by brightness percent; flag 1: the light casts shadows.
void AddLightMapLight(float x, float y, float z, float radius, float red, float green, float blue, float brightness,
                      int flag);
void ClearLightMapLights();
// Lumel size kept in 4..128, colour step (blur) in 0..255; pages are written as
// "<folder>\0.dds", "<folder>\1.dds", ... when a folder is given.
void BuildLightMaps(int lumelSize, int blur, const char* folder);
