// Static-world commands: make, delete, load and save the one world, add objects and limbs
// to it, build it, attach objects to its portal visibility, its lights, decals, debug view
// and ray and slide queries. While no world exists every command does nothing and answers 0;
// the object numbers are checked only where an object record is needed (attach and detach).
//
// Collision modes: 0 none, 1 a box over the limb's bounds, 2 a voxel shell. Shadow modes: 0
// none, 1 the collision mesh casts, 2 the mesh casts (3 and up are only stored). Value A is
// what ray and slide queries answer as the hit value; value B asks a mesh to close area faces
// (1 by its coverage, 2 always).
#pragma once

// Any world goes first; then a new one with a root area of those half sizes.
void MakeStaticWorld(float halfX, float halfY, float halfZ);
void DeleteStaticWorld();
void LoadStaticWorld(const char* file, int imageLoadMode);
void SaveStaticWorld(const char* file);
// 1 when every limb (or the limb) was added, 0 when nothing was added.
int AddStaticObject(int object, int collisionMode, int valueA, int shadowMode, int valueB);
int AddStaticLimb(int object, int limb, int collisionMode, int valueA, int shadowMode, int valueB);
// 1 when built, 0 when the build failed (the world then has no areas or nodes).
int BuildStaticWorld();
void AttachObjectToStaticWorld(int object);
void DetachObjectFromStaticWorld(int object);
void SetStaticWorldOption(int value);
void SetStaticWorldFlagOn();
void SetStaticWorldFlagOff();
void StaticWorldDebugOn();
void StaticWorldDebugOff();
void SetupStaticDecals(int image, int framesAcross, int framesDown);
// On the last ray cast's hit, turned to its surface.
void AddStaticDecal(float size, int frame);
// Lights 1 to 256; every shadow caster of the world throws a volume from it.
void SetStaticWorldLight(int index, float x, float y, float z, float range);
// The distance to the nearest hit on the segment (at least 1), 0 for none.
int StaticWorldRayCast(float x1, float y1, float z1, float x2, float y2, float z2);
int StaticWorldSlide(float x1, float y1, float z1, float x2, float y2, float z2, float heightScale);
