// The input library's lifecycle entries (wired by the start-up) and its module state.
#pragma once

#include "platform/dinput/dinput.h"
#include "runtime/core/core_record.h"
#include "runtime/input/input_errors.h"

namespace vantor::input {

void Constructor(HMODULE module);
void Destructor();
void SetErrorHandler(int* word);
void PassCoreData(CoreRecord* record);
void RefreshD3D(int mode);
void Update();

enum EffectSlot : int {
    kEffectUp,
    kEffectDown,
    kEffectLeft,
    kEffectRight,
    kEffectAngle,
    kEffectPeriodicFast,
    kEffectConstant,
    kEffectPeriodicSlow,
    kEffectDamperA,
    kEffectDamperB,
};

struct JoystickState {
    ComRef<IDirectInputDevice8> device;
    char wantedName[260] = {};
    int wantedIndex = 0;
    char chosenName[260] = {};
    bool forceFeedback = false;
    DIJOYSTATE2 polled{};
    DIJOYSTATE2 kept{};
    ComRef<IDirectInputEffect> effects[kEffectSlots];
};

struct InputState {
    ComRef<IDirectInput8> directInput;
    ComRef<IDirectInputDevice8> keyboard;
    ComRef<IDirectInputDevice8> mouse;
    BYTE keys[256] = {};
    DIMOUSESTATE mouseState{};
    int moveX = 0;
    int moveY = 0;
    int moveZ = 0;
    int wheelTotal = 0;  // never reset while the program runs
    CoreRecord* core = nullptr;
    StringService strings = nullptr;
    char** typedCharacters = nullptr;
    HWND window = nullptr;
    JoystickState joystick;
};

// The one instance.
InputState& State();

// Shared by the command groups.
char* NewString(int size);
void ReleaseJoystick();
bool SelectJoystick();
void ResetJoystickState();

}  // namespace vantor::input
