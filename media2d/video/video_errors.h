// The video library's named limits and error numbers, in one place.
#pragma once

#include "runtime/core/image_links.h"

#include <cstddef>

#include "platform/win32/types.h"

namespace vantor::animation {

// Slot numbers the program may use.
constexpr int kFirstSlot = 1;
constexpr int kLastSlot = 32;
// Volume and speed are percentages; titles and chapters of a DVD.
constexpr int kFullVolume = 100;
constexpr int kFullSpeed = 100;
constexpr LONG kHundredthsPerVolumeStep = 100;
constexpr int kMaxDvdTitle = 99;
constexpr int kMaxDvdChapter = 999;

// The image numbers PlayAnimationToImage accepts: the image library's.
using vantor::core::kMaxImage;

enum VideoError {
    kErrorSlotIllegal = 2001,
    kErrorNotOpened = 2002,
    kErrorNotLoaded = 2004,
    kErrorCannotRun = 2007,
    kErrorCannotStop = 2008,
    kErrorImageIllegal = vantor::core::kErrorImageNumberIllegal,
};

}  // namespace vantor::animation
