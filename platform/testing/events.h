// Injected window messages for tests: events queued here reach the window system's message
// pump as the window messages the matching SDL events would give. They are posted messages
// only: the input devices (keyboard and mouse read by the input library) never see them, as
// no device sees a posted message. Input a user would make, reaching the devices as well, is
// pushed as SDL events (the input script in platform/win32/input_script_hooks.h).
#pragma once

#include <cstdint>

namespace vantor::testing {

enum class InjectedKind { KeyDown, KeyUp, MouseMove, MouseButtonDown, MouseButtonUp, MouseWheel, Close };

enum MouseButton : int { kLeftButton = 0, kRightButton = 1, kMiddleButton = 2 };

struct InjectedEvent {
    InjectedKind kind;
    int virtualKey;  // keys
    int x, y;        // mouse position in client pixels, or the wheel steps in y
    int button;      // mouse buttons
};

// Keys by virtual-key code; a press is a down followed by an up.
void InjectKeyDown(int virtualKey);
void InjectKeyUp(int virtualKey);
void InjectKeyPress(int virtualKey);
void InjectMouseMove(int x, int y);
void InjectMouseButton(int button, bool down);
void InjectMouseWheel(int steps);
// The user closing the window (its close box).
void InjectWindowClose();
void ClearInjectedEvents();

}  // namespace vantor::testing

namespace vantor::platform {

// Taken by the message pump, oldest first.
bool TakeInjectedEvent(vantor::testing::InjectedEvent* event);

}  // namespace vantor::platform
