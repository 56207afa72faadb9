// Limits and error numbers of the effect library, named once.
#pragma once

#include <cstddef>

namespace vantor::objects::effects {

inline constexpr int kMaxTextureParameters = 8;              // texture parameters that take the mesh's textures
inline constexpr int kMaxBonePalette = 256;                  // matrices the bone palette holds
inline constexpr int kFailedTextureBits = 32;                // bits of the failed-texture mask
inline constexpr size_t kMaxPatchedSourceBytes = 16u << 20;  // shader sources read to be patched
inline constexpr int kMaxEffectMeshVertices = 65535;         // effect meshes keep 16-bit indices
inline constexpr float kEffectCreaseAngle = 1.0471976f;      // frames split past 60 degrees
inline constexpr int kEffectTextureSlots = 2;                // slots of the built-in effects
inline constexpr const char* kEffectFolderName = "effects";  // beside the executable: the built-in effects

inline constexpr int kErrorEffectFileMissing = 105;
inline constexpr int kErrorEffectNotMade = 7703;

}  // namespace vantor::objects::effects
