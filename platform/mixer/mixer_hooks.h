// Test hooks of the software mixer. Used only by tests and headless runs.
#pragma once

#include "platform/mixer/mixer.h"

namespace vantor::testing {

// Test mode: no audio device; mixing happens only inside AdvanceTestMixer.
void UseTestMixer();
bool TestMixerActive();
// Mixes the given time and returns it as interleaved stereo floats (after clipping).
std::vector<float> AdvanceTestMixer(uint32_t milliseconds);

}  // namespace vantor::testing
