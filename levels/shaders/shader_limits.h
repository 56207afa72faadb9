// Limits and Direct3D values of the level shader scripts, named once.
#pragma once

#include <cstddef>
#include <cstdint>

namespace vantor::levels::shaders {

// A token or number keeps at most this many characters; the rest of it is skipped.
inline constexpr std::size_t kMaxTokenLength = 255;
// A stage keeps at most this many texture names and modifiers; more are ignored.
inline constexpr std::size_t kMaxStageNames = 32;
inline constexpr std::size_t kMaxStageModifiers = 127;
// Scroll speeds are brought into -100..100.
inline constexpr float kScrollWrap = 100.0f;

// Direct3D blend factors.
inline constexpr int32_t kBlendZero = 1;
inline constexpr int32_t kBlendOne = 2;
inline constexpr int32_t kBlendSrcColor = 3;
inline constexpr int32_t kBlendInvSrcColor = 4;
inline constexpr int32_t kBlendSrcAlpha = 5;
inline constexpr int32_t kBlendInvSrcAlpha = 6;
inline constexpr int32_t kBlendDestColor = 9;
inline constexpr int32_t kBlendInvDestColor = 10;

// Direct3D comparisons.
inline constexpr int32_t kCmpLess = 2;
inline constexpr int32_t kCmpEqual = 3;
inline constexpr int32_t kCmpLessEqual = 4;
inline constexpr int32_t kCmpGreater = 5;
inline constexpr int32_t kCmpGreaterEqual = 7;
inline constexpr int32_t kCmpAlways = 8;

// Direct3D cull modes.
inline constexpr int32_t kCullNone = 1;
inline constexpr int32_t kCullClockwise = 2;
inline constexpr int32_t kCullCounterClockwise = 3;

// Texture-coordinate sources of a stage.
inline constexpr uint8_t kCoordBase = 0;
inline constexpr uint8_t kCoordLightmap = 1;
inline constexpr uint8_t kCoordEnvironment = 2;

}  // namespace vantor::levels::shaders
