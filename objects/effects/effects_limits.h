// Limits and error numbers of the effect library, named once.
#pragma once

namespace vantor::objects::effects {

inline constexpr int kMaxTextureParameters = 8;  // texture parameters that take the mesh's textures
inline constexpr int kMaxBonePalette = 256;      // matrices the bone palette holds
inline constexpr int kFailedTextureBits = 32;    // bits of the failed-texture mask

inline constexpr int kErrorEffectFileMissing = 105;
inline constexpr int kErrorEffectNotMade = 7703;

}  // namespace vantor::objects::effects
