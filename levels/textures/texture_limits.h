// Limits of the level texture manager, named once.
#pragma once

#include <cstddef>

namespace vantor::levels::textures {

// Light maps are stored 128 x 128 texels of 24 bits.
inline constexpr int kLightmapSide = 128;
inline constexpr int kLightmapBits = 24;
// Larger pixel blocks are refused before a texture is made of them.
inline constexpr int kMaxPixelSide = 4096;

}  // namespace vantor::levels::textures
