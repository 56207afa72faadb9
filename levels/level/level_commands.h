// The level library's commands: one Quake-3 style level at a time, loaded from a ".pk3"
// package with the shader scripts of every package in its folder tree and the textures it
// names, drawn in every camera's pass, and up to 25 collision slots moving cameras or
// objects against it. A level that fails to read leaves the one before whole.
#pragma once

// Loads the member of the package; 7151 when no loader read it.
void LoadWorld(const char* packagePath, const char* memberName);
// The first member of the package, with the shader list left as it is; reports nothing.
void LoadWorldPackage(const char* packagePath);
void DeleteWorld();
void SetWorldCamera(int camera);

// Slots 0..24 for the sphere commands, 1..24 for the others (7154 outside). Radii must be
// above zero; others are refused and change nothing.
void SetCollisionCameraSphere(int slot, int camera, float radius, int responseMode);
void SetCollisionObjectSphere(int slot, int object, float radius, int responseMode);
void SetCollisionCameraEllipsoid(int slot, int camera, float radiusX, float radiusY, float radiusZ);
void SetCollisionObjectEllipsoid(int slot, int object, float radiusX, float radiusY, float radiusZ);
void SetCollisionTolerance(int slot, float value);
void SetCollisionHeight(int slot, float height);
void DisableCollisionSlot(int slot);
void RunCollisionSlotNow(int slot);
int CollisionSlotHit(int slot);
float CollisionResponseX(int slot);
float CollisionResponseY(int slot);
float CollisionResponseZ(int slot);
