// The input library's error numbers and limits, named once.
#pragma once

#include <cstddef>

namespace vantor::input {

constexpr int kErrorNoController = 4001;     // no joystick to select
constexpr int kErrorNoForceFeedback = 4101;  // the joystick has no force feedback
constexpr int kErrorMagnitude = 4102;        // force magnitude out of range
constexpr int kErrorDuration = 4103;         // force duration out of range
constexpr int kErrorAngle = 4104;            // force angle out of range

// Force-feedback effects a joystick keeps at once.
constexpr int kEffectSlots = 10;
// Registry key paths and value names must be shorter than this.
constexpr size_t kRegistryNameLimit = 255;
// Bytes of the buffer a registry text value is read into.
constexpr size_t kRegistryTextBuffer = 256;

}  // namespace vantor::input
