// The sound library's named limits and error numbers, in one place.
#pragma once

#include <cstdint>

#include "platform/dsound/dsound.h"
#include "platform/win32/types.h"
#include "runtime/core/errors.h"

namespace vantor::sound {

// Sound numbers the program may use.
constexpr int kMinSound = 1;
constexpr int kMaxSound = 22000000;
// Sound files are read whole: a buffer's largest data and room for the chunks around it.
constexpr uint64_t kMaxSoundFileBytes = uint64_t(DSBSIZE_MAX) + (1u << 20);
// Playback positions and frequencies a command accepts.
constexpr DWORD kMaxPlayPosition = 22000000;
constexpr int kMinFrequency = 100;
constexpr int kMaxFrequency = 100000;
constexpr int kMaxVolume = 100;

enum SoundError {
    kErrorPositionTooLarge = 3000,
    kErrorNumberIllegal = 3001,
    kErrorLoadFailed = 3002,
    kErrorNumberInUse = 3003,
    kErrorNoSound = 3004,
    kErrorVolumeIllegal = 3005,
    kErrorFrequencyIllegal = 3006,
    kErrorPanIllegal = 3007,
    kErrorNotRecorded = 3008,
    kErrorCloneNotStored = 3021,
    kErrorNotSupported = vantor::core::kErrorNotSupported,
};

// The loading steps a load leaves in the core record, for the crash report.
enum SoundLoadStep {
    kStepLoadStart = 15001,
    kStepRecordAdding = 15002,
    kStepRecordAdded = 15003,
    kStepKindSet = 15004,
    kStepProbe = 15005,
    kStepProbeOpen = 15006,
    kStepFormatRead = 15007,
    kStepBufferMaking = 15008,
    kStepBufferMade = 15022,
    kStep3DQuery = 15023,
    kStep3DParameters = 15024,
    kStepLoadDone = 15031,
};

}  // namespace vantor::sound
