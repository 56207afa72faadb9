// Error numbers, limits and fixed values of the particle library.
#pragma once

#include "scene/maths/maths_limits.h"

#include <cstdint>

namespace vantor::particles {

constexpr int kMaxParticles = 22000000;

constexpr int kErrorParticlesExist = 7101;
constexpr int kErrorParticlesMissing = 7102;
constexpr int kErrorParticlesNumberIllegal = 7104;
constexpr int kErrorParticleBufferFailed = 7105;
constexpr int kErrorVectorMissing = vantor::maths::kErrorVector;

// A new emitter.
constexpr int kEmitterBuffersPerBatch = 5;  // the vertex buffer holds five batches
constexpr int kDefaultMaximum = 2048;
constexpr float kDefaultTimeStep = 0.005f;
constexpr int kDefaultEmissionRate = 4;
constexpr float kDefaultSpeedFactor = 4.0f;
constexpr float kDefaultGravity = 5.0f;
constexpr int kDefaultFade = 100;
constexpr float kTimeNudge = 0.00003f;  // added to the clock each step besides the time step

// A new snowstorm.
constexpr int kSnowEmissionRate = 4000;
constexpr float kSnowPreRunStep = 0.1f;
constexpr float kSnowFrameStep = 0.005f;
constexpr float kFlakeSize = 0.08f;
constexpr float kFallingFlakeFloor = -5.0f;

// A vertex buffer's length is a 32-bit byte count.
constexpr uint64_t kMaxBufferBytes = 0xFFFFFFFFull;

// The random generator draws 0..kRandomTop.
constexpr int kRandomTop = 32767;

}  // namespace vantor::particles
