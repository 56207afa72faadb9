// Error numbers, limits and messages of the bitmap library.
#pragma once

#include "runtime/core/errors.h"

namespace vantor::bitmap {

constexpr int kMaxBitmap = 22000000;  // bitmap 0 is the screen

constexpr int kErrorBitmapNumberIllegal = 1001;  // also a bitmap copied onto itself
constexpr int kErrorBitmapMissing = 1002;
constexpr int kErrorPictureNotLoaded = 1003;
using vantor::core::kErrorNotSupported;

constexpr int kMaxBlurSize = 9;
constexpr int kMaxFadePercent = 100;

constexpr const char* kCreateFailedMessage = "Failed to create new bitmap";
constexpr const char* kLockFailedMessage = "Failed to lock bitmap";
constexpr const char* kShortDataMessage = "Bitmap data is shorter than its rows";

}  // namespace vantor::bitmap
