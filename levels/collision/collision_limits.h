// Constants of the level's ellipsoid sweep, named once.
#pragma once

namespace vantor::levels::collision {

// Moves shorter than this end the sweep (engine units, or ellipsoid units).
inline constexpr float kMinimumMove = 0.003f;
// A sweep stops this far short of contact.
inline constexpr float kContactGap = 0.001f;
inline constexpr int kMaximumSteps = 5;
// The inside test: the angles from a point to a triangle's corners sum to a full turn.
inline constexpr float kFullTurn = 6.28f;
inline constexpr float kFullTurnTolerance = 0.01f;
inline constexpr float kParallelLimit = 0.00001f;
inline constexpr float kSlideParallelLimit = 0.001f;

}  // namespace vantor::levels::collision
