// The sprite library's limits and error numbers, named once.
#pragma once

#include "runtime/core/image_links.h"

#include <cstddef>
#include <cstdint>

namespace vantor::sprite {

constexpr int kMinSprite = 1;
constexpr int kMaxSprite = 22000000;
using vantor::core::kMaxImage;
using vantor::core::kMinImage;
constexpr float kMaxScalePercent = 250000.0f;
constexpr int kMaxPlayDelay = 22000000;
constexpr int kMaxFrameGrid = 22000000;
constexpr int kMaxFrameNumber = 22000000;
constexpr int kHighestVertex = 3;
constexpr int kMaxComponent = 255;
// Highest priority up to which the sprite pass orders by counting, whatever the sprite count.
constexpr size_t kCountedPriorities = 4096;
// Sprites one draw call takes at most (16-bit indices, four vertices each).
constexpr int kSpritesPerRun = 16000;
// Animated sprites start here, off screen.
constexpr int kOffScreen = -1000000;
// The core's backdrop colour once sprites are set up.
constexpr uint32_t kBackdropColour = 0xFF000080;
// The image number of a backdrop sprite made without an image.
constexpr int kNoImage = -1;

enum BackdropMode { kBackdropNone = 0, kBackdropSaveRestore = 1, kBackdropClear = 2 };

enum SpriteError {
    kErrorAnimatedSpriteFailed = 300,
    kErrorSpriteNumberIllegal = 301,
    kErrorSpriteMissing = 302,
    kErrorBackdropModeIllegal = 303,
    kErrorBackdropTransparencyIllegal = 304,
    kErrorScaleIllegal = 311,
    kErrorSizeIllegal = 312,
    kErrorAlphaIllegal = 314,
    kErrorDiffuseIllegal = 315,
    kErrorPlayDelayIllegal = 316,
    kErrorVertexIllegal = 317,
    kErrorFramesAcrossIllegal = 318,
    kErrorFramesDownIllegal = 319,
    kErrorAnimationImageIllegal = 320,
    kErrorSpriteExists = 321,
    kErrorImageIllegal = vantor::core::kErrorImageNumberIllegal,  // also a missing texture or frame number out of range
};

}  // namespace vantor::sprite
