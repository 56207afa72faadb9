// Test hooks of the joystick haptics. Used only by tests and headless runs.
#pragma once

#include "platform/dinput/haptics.h"

namespace vantor::testing {

struct HapticCall {
    std::string operation;  // "new", "update", "run", "stop", "destroy", "stopall", "autocenter", "gain"
    int effectId = -1;
    SDL_HapticEffect effect{};  // for "new" and "update"
    uint32_t iterations = 0;    // for "run"
    int value = 0;              // for "autocenter" and "gain"
};

// Joysticks whose product name matches (empty: every joystick) get a recording haptic
// device with these features instead of SDL's.
void UseRecordingHaptics(const std::string& productName = "",
                         unsigned features = SDL_HAPTIC_CONSTANT | SDL_HAPTIC_SINE | SDL_HAPTIC_TRIANGLE |
                                             SDL_HAPTIC_DAMPER | SDL_HAPTIC_GAIN | SDL_HAPTIC_AUTOCENTER);
void StopRecordingHaptics();
const std::vector<HapticCall>& RecordedHapticCalls();
void ClearRecordedHapticCalls();

}  // namespace vantor::testing
