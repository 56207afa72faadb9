// The image library's limits and error numbers, named once.
#pragma once

#include "runtime/core/errors.h"
#include "runtime/core/image_links.h"

namespace vantor::image {

using vantor::core::kMaxImage;
using vantor::core::kMinImage;
// Images loaded for other libraries take numbers counting down from -1.
constexpr int kLowestInternalImage = -2000000000;

// The record keeps at most this many characters of a name.
constexpr int kKeptNameLength = 255;

// Icons load from files at this many pixels a side.
constexpr int kIconSide = 48;

// A divisor of this value makes a 1 x 1 placeholder texture and loads no pixels.
constexpr int kPlaceholderDivisor = 16384;
// Grabs and stretches round up to powers of two at most this large.
constexpr int kLargestPowerOfTwo = 4096;

enum ImageError {
    kErrorNotSupported = vantor::core::kErrorNotSupported,
    kErrorImageFailed = vantor::core::kErrorImageFailed,  // could not save, grab or make the image
    kErrorNumberIllegal = vantor::core::kErrorImageNumberIllegal,
    kErrorImageMissing = vantor::core::kErrorImageMissing,
    kErrorAreaIllegal = 504,  // empty or out-of-surface grab rectangle
    kErrorLoadFailed = 506,   // the file could not be loaded
};

}  // namespace vantor::image
