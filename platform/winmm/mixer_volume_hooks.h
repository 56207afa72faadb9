// Test hooks of the WinMM mixer volume. Used only by tests and headless runs.
#pragma once

#include "platform/winmm/mixer_volume.h"

namespace vantor::testing {

// One stand-in mixer device with a speakers line and a volume control of the given bounds.
void UseFakeAudioMixer(DWORD minimum, DWORD maximum);
void RemoveFakeAudioMixer();
// The value last set on the stand-in volume control, and whether its mixer is still open.
DWORD FakeAudioMixerVolume();
bool FakeAudioMixerOpen();

}  // namespace vantor::testing
