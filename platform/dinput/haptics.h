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
std::unique_ptr<HapticDevice> OpenJoystickHaptics(SDL_Joystick* joystick, const std::string& productName);

}  // namespace vantor::platform
