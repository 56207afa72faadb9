// Effects by number (1..65535; 7721 outside, 7722 missing, 7723 in use): loaded from ".fx"
// files, their constants and techniques set by name, their parameters and the compiler's
// messages listed in the checklist.
#pragma once

// 105 when the file is missing; a file that does not compile leaves the number free and its
// messages for PerformChecklistForEffectErrors.
void LoadEffect(const char* file, int effect, int loadTextures);
// Every mesh drawn with the effect loses it first.
void DeleteEffect(int effect);
int EffectExist(int effect);

// A constant set here is no longer set by the engine's semantics when meshes are drawn.
// Every mesh of the object (or only the limb's mesh) drawn through the loaded effect, shared
// with the table; effect 0 or below takes the effect off.
void SetObjectEffect(int object, int effect);
void SetLimbEffect(int object, int limb, int effect);
// Every mesh drawn through an effect of the object's own, loaded from the file (each mesh
// holds a reference, the last to go frees it). A free number gets a unit pyramid first, or
// the mesh the effect's "XFile" names; an effect that does not load stores 7703, changes no
// mesh and deletes such a new object again.
void SetObjectEffectFile(int object, const char* file, int loadTextures);

// The built-in effects on every mesh: bump mapping with the normal-map image, cartoon shading
// with a shading and an edge image, rainbow shading with a ramp image.
void SetBumpMappingOn(int object, int image);
void SetCartoonShadingOn(int object, int image, int edgeImage);
void SetRainbowShadingOn(int object, int image);

void SetEffectConstantBool(int effect, const char* parameter, int value);
void SetEffectConstantInt(int effect, const char* parameter, int value);
void SetEffectConstantFloat(int effect, const char* parameter, float value);
void SetEffectConstantVector(int effect, const char* parameter, int vector);
void SetEffectConstantMatrix(int effect, const char* parameter, int matrix);
void SetEffectTechnique(int effect, const char* technique);
void SetEffectTranspose(int effect, int flag);

// One row per parameter: its name ("<noname>" without one), its kind (1 bool, 2 int, 3 float,
// 4 vector, 5 matrix, 0 else), whether the engine sets it, its class and type numbers.
void ObjectEffectQuery(int effect);
// One row per line of the last failed load's messages, without the file, line and number.
void PerformChecklistForEffectErrors();

namespace vantor::objects::object {
// Deletes every loaded effect (the device is going).
void ReleaseEffects();
}  // namespace vantor::objects::object
