// The haptic device behind a force-feedback joystick: SDL's haptics, or a recording stand-in
// that tests install so effects can be checked where no real force-feedback device exists.
#pragma once

#include <SDL2/SDL_haptic.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>


namespace vantor::platform {

class HapticDevice {
public:
    virtual ~HapticDevice() = default;
    // SDL_HAPTIC_* feature bits.
    virtual unsigned Features() = 0;
    // Effect id, or -1 when the device refuses it.
    virtual int NewEffect(const SDL_HapticEffect& effect) = 0;
    virtual bool UpdateEffect(int id, const SDL_HapticEffect& effect) = 0;
    virtual bool RunEffect(int id, uint32_t iterations) = 0;
    virtual bool StopEffect(int id) = 0;
    virtual void DestroyEffect(int id) = 0;
    virtual bool StopAll() = 0;
    // 0..100.
    virtual bool SetAutocenter(int level) = 0;
    virtual bool SetGain(int gain) = 0;
};

// True when the joystick (opened, with this product name) has force feedback.
bool JoystickHasHaptics(SDL_Joystick* joystick, const std::string& productName);
// The haptic device of an opened joystick; null when it has none.
std::unique_ptr<HapticDevice> OpenJoystickHaptics(SDL_Joystick* joystick,
                                                  const std::string& productName);

}  // namespace vantor::platform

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
                         unsigned features = SDL_HAPTIC_CONSTANT | SDL_HAPTIC_SINE |
                                             SDL_HAPTIC_TRIANGLE | SDL_HAPTIC_DAMPER |
                                             SDL_HAPTIC_GAIN | SDL_HAPTIC_AUTOCENTER);
void StopRecordingHaptics();
const std::vector<HapticCall>& RecordedHapticCalls();
void ClearRecordedHapticCalls();

}  // namespace vantor::testing
