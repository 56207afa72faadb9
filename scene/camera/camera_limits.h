// Error numbers and limits of the camera library.
#pragma once

#include "runtime/core/errors.h"
#include "runtime/core/image_links.h"
#include "scene/maths/maths_limits.h"

#include <cstdint>

namespace vantor::camera {

constexpr int kMaxCamera = 22000000;
using vantor::core::kMaxImage;

constexpr int kErrorCameraNumberIllegal = 7201;
constexpr int kErrorCameraExists = 7202;
constexpr int kErrorCameraMissing = 7203;
constexpr int kErrorDefaultCamera = 7205;  // camera 0 can be neither made nor deleted
constexpr int kErrorVectorMissing = vantor::maths::kErrorVector;
constexpr int kErrorImageNumberIllegal = vantor::core::kErrorImageNumberIllegal;
constexpr int kErrorImageFailed = vantor::core::kErrorImageFailed;  // a camera's target image could not be made
using vantor::core::kErrorNotSupported;

constexpr float kDefaultFov = 61.962135f;
constexpr float kDefaultNear = 1.0f;
constexpr float kDefaultFar = 3000.0f;
constexpr uint32_t kStartBackground = 0xFF000080u;   // the colour of a bare record
constexpr uint32_t kCameraBackground = 0xFF008000u;  // cameras above 0 after a reset
constexpr float kAutoPlaceNearestZ = -2.0f;
constexpr int kWrapRounds = 100;
constexpr uint32_t kCopyUsage = 21;               // usage the copy image of a type 1 target is made with
constexpr uint32_t kCopyColourKey = 0xFF000000u;  // black turns clear in that copy

// Angle conversions as the camera commands do them.
constexpr float kDegreesToRadians = 0.01745329238474369f;
constexpr float kRadiansToDegrees = 57.2957763671875f;
constexpr float kFovToRadians = 0.017453292f;
constexpr float kTwoPi = 6.283185258507729f;

}  // namespace vantor::camera
