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
