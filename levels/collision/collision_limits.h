// Constants of the level's ellipsoid sweep, named once.
#pragma once

namespace vantor::levels::collision {

// Moves shorter than this end the sweep (engine units, or ellipsoid units).
inline constexpr float kMinimumMove = 0.003f;
// A sweep stops this far from contact, along the contact normal (engine units for a sphere,
// ellipsoid units otherwise).
inline constexpr float kContactGap = 0.001f;
// Passes of the push-out of an embedded start (a corner may need one per face).
inline constexpr int kPushOutPasses = 4;
inline constexpr int kMaximumSteps = 5;
inline constexpr float kParallelLimit = 0.00001f;
inline constexpr float kSlideParallelLimit = 0.001f;

}  // namespace vantor::levels::collision
