// Error numbers and limits of the light library.
#pragma once

#include "scene/maths/maths_limits.h"

namespace vantor::light {

constexpr int kMaxLight = 22000000;

constexpr int kErrorLightNumberIllegal = 7301;
constexpr int kErrorLightExists = 7302;
constexpr int kErrorLightMissing = 7303;
constexpr int kErrorDefaultLight = 7305;  // light 0 can be neither made nor deleted
constexpr int kErrorVectorMissing = vantor::maths::kErrorVector;

constexpr float kNewLightRange = 1000.0f;
constexpr float kDirectionalRange = 5000.0f;
constexpr int kDefaultAmbientPercent = 25;
constexpr float kDefaultFogStart = 0.0f;
constexpr float kDefaultFogEnd = 3000.0f;

}  // namespace vantor::light
