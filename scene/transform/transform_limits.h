// Error numbers and limits of the entity transform commands.
#pragma once

namespace vantor::transform {

constexpr int kMaxEntity = 22000000;
constexpr int kErrorEntityNumberIllegal = 7006;
constexpr int kErrorEntityMissing = 7008;
// Passes WrapEntityAngle makes before it gives up and answers 0.
constexpr int kWrapPasses = 100;

}  // namespace vantor::transform
