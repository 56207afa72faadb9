// Limits and set-up values of the object library (the record limits and error numbers every
// object library shares are in objects/model/model_limits.h).
#pragma once

namespace vantor::objects::object {

// Device defaults at set-up.
constexpr float kFogEnd = 50000.0f;
constexpr int kFogModeLinear = 3;
constexpr float kLightRange = 5000.0f;

// The static world's root area made at set-up, half size per axis.
constexpr float kRootAreaHalfSize = 3000.0f;

// A new object's cull radius before its bounds are computed: culled as soon as it has any.
constexpr float kNewObjectCullRadius = 0.001f;

// FinishNewObject's radius that asks for the object's own bounding radius.
constexpr float kUseBoundingRadius = -1.0f;

// The collision result block kept for the sliding collision.
constexpr int kCollisionResultBytes = 68;

}  // namespace vantor::objects::object
