// Test hooks of MCI wave recording. Used only by tests and headless runs.
#pragma once

#include "platform/winmm/mmsystem.h"

namespace vantor::testing {
// Recording for tests: with the test mixer active, MCI records from these mono 16-bit samples
// at the given rate instead of a capture device. An empty set means no capture device.
void SetTestCaptureSamples(const int16_t* samples, size_t count, uint32_t samplesPerSecond);
}  // namespace vantor::testing
