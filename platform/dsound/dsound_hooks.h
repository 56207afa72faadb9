// Test hooks of DirectSound. Used only by tests and headless runs.
#pragma once

#include "platform/dsound/dsound.h"

namespace vantor::testing {
// Makes DirectSoundCreate8 fail with DSERR_NODRIVER, as on a machine without sound.
void FailSoundDeviceCreation(bool fail);
// Secondary buffers (duplicates included) that may exist at once; further creations and
// duplications fail with DSERR_OUTOFMEMORY. A negative limit removes it.
void SetLiveSoundBufferLimit(int limit);
int LiveSoundBufferCount();
}  // namespace vantor::testing
