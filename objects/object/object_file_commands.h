// Loading, saving, copying and deleting objects. Load reads native ".vxo" files and converts
// X files (text or binary); a name of 260 characters or more, or a missing file, stores 105,
// a file no converter takes 7018. Save writes native files only (7030 for another ending) and
// never overwrites (106). Copies are made through a native block from the unanimated pose.
#pragma once

struct IDirect3DBaseTexture9;

// Texture mode and flag are kept for the mesh textures the object's files name.
void LoadObject(const char* file, int object);
void LoadObject(const char* file, int object, int textureMode);
void LoadObject(const char* file, int object, int textureMode, int textureFlag);
void SaveObject(const char* file, int object);
// A full copy; with shareAnimation the copy plays the source's sampled animation.
void CloneObject(int object, int source);
void CloneObject(int object, int source, int shareAnimation);
// An object drawing the source's frames and meshes; deleting the source deletes it.
void InstanceObject(int object, int source);
// Deletes every present object from first to last (nothing when either is 0 or last < first).
void DeleteObjects(int first, int last);
// At most 25 callbacks an object; each runs with (object, value) before the object goes.
void AddObjectDeleteCallback(int object, void (*function)(int object, int value), int value);
// Every mesh slot of every object that holds the texture lets go of it (the image library
// calls this before it releases a texture).
void ClearObjectsOfTextureRef(IDirect3DBaseTexture9* texture);
