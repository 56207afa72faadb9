// The music library's named limits and error numbers, in one place.
#pragma once

#include <cstddef>

#include "platform/win32/types.h"

namespace vantor::music {

// Music numbers and CD tracks the program may use.
constexpr int kMinMusic = 1;
constexpr int kMaxMusic = 22000000;
constexpr int kMaxCdTrack = 22000000;
// Volume 100 is full; each step below is a quarter decibel; 0 and below is silence.
constexpr int kFullVolume = 100;
constexpr LONG kHundredthsPerVolumeStep = 25;
constexpr LONG kSilence = -10000;

enum MusicError {
    kErrorNumberIllegal = 3501,
    kErrorNotLoaded = 3502,
    kErrorNumberInUse = 3503,
    kErrorNoTrack = 3504,
    kErrorNegativeSpeed = 3506,
    kErrorCdTrackIllegal = 3508,
};

}  // namespace vantor::music
