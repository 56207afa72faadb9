/*
 * Answers keyboard and mouse queries from DirectInput devices and hands out strings through the
 * core's string service. Constructor must create the DirectInput object first; PassCoreData then
 * takes the record, its window and its services, and builds the devices on them. Each device query
 * reads the hardware when it is called and leaves the result in the one shared InputState, where
 * mouse movement also adds up between calls. A failed device set-up, like Destructor, releases the
 * devices before the DirectInput object that made them.
 */
#include "runtime/input/input_library.h"

#include "platform/base/saturating.h"

#include <cstring>

#include "platform/win32/com.h"
#include "platform/win32/window.h"
#include "runtime/core/errors.h"
#include "runtime/input/input_commands.h"

namespace vantor::input {
namespace {

// An acquired device is given back before its reference is dropped; an empty reference is ignored,
// so this can be called twice.
void ReleaseDevice(ComRef<IDirectInputDevice8>& device) {
    if (!device) return;
    device->Unacquire();
    device.Reset();
}

// After a failed device set-up nothing of DirectInput is kept.
void ReleaseEverything() {
    ReleaseJoystick();
    ReleaseDevice(State().keyboard);
    ReleaseDevice(State().mouse);
    State().directInput.Reset();
}

// Afterwards directInput is empty, so PassCoreData stops before creating devices until Constructor
// has run again.
void FailSetup(const char* message) {
    ReleaseEverything();
    ShowRuntimeWarning(message);
}

bool CreateKeyboard() {
    InputState& s = State();
    if (FAILED(s.directInput->CreateDevice(GUID_SysKeyboard, s.keyboard.Put(), nullptr))) {
        FailSetup("Unable to access keyboard for input library");
        return false;
    }
    if (FAILED(s.keyboard->SetDataFormat(&c_dfDIKeyboard))) {
        FailSetup("Failed to set data format for keyboard in input library");
        return false;
    }
    // Foreground access means the device is lost whenever the window goes to the background. Reads
    // then fail, which is why ReadKeyboard and ReadMouse acquire again.
    if (FAILED(s.keyboard->SetCooperativeLevel(s.window, DISCL_FOREGROUND | DISCL_NONEXCLUSIVE))) {
        FailSetup("Failed to set cooperative level for keyboard in input library");
        return false;
    }
    // The result is not checked, because a keyboard that cannot be acquired yet is acquired by a
    // later read. The data format has to be set before this.
    s.keyboard->Acquire();
    return true;
}

// A failure here also releases the keyboard made just before, since FailSetup drops everything.
bool CreateMouse() {
    InputState& s = State();
    if (FAILED(s.directInput->CreateDevice(GUID_SysMouse, s.mouse.Put(), nullptr))) {
        FailSetup("Unable to access mouse for input library");
        return false;
    }
    if (FAILED(s.mouse->SetCooperativeLevel(s.window, DISCL_FOREGROUND | DISCL_NONEXCLUSIVE))) {
        FailSetup("Failed to set cooperative level for mouse in input library");
        return false;
    }
    if (FAILED(s.mouse->SetDataFormat(&c_dfDIMouse))) {
        FailSetup("Failed to set data format for mouse in input library");
        return false;
    }
    s.mouse->Acquire();
    return true;
}

// A failed read reports all keys up, even if acquiring again succeeds; the keys show from the next
// call on. ReadMouse, by contrast, retries at once.
void ReadKeyboard() {
    InputState& s = State();
    if (!s.keyboard || FAILED(s.keyboard->GetDeviceState(sizeof(s.keys), s.keys))) {
        if (s.keyboard) s.keyboard->Acquire();
        std::memset(s.keys, 0, sizeof(s.keys));
    }
}

void ReadMouse() {
    InputState& s = State();
    if (!s.mouse) {
        s.mouseState = DIMOUSESTATE{};
        return;
    }
    if (FAILED(s.mouse->GetDeviceState(sizeof(s.mouseState), &s.mouseState))) {
        s.mouse->Acquire();
        if (FAILED(s.mouse->GetDeviceState(sizeof(s.mouseState), &s.mouseState))) {
            s.mouseState = DIMOUSESTATE{};
            return;
        }
    }
    // The device reports movement since its last read, so whichever query reads it uses that
    // movement up. It is added to all the totals here so that none is lost: 5 read by GetMouseX
    // and 3 by GetMouseMoveX come back from the latter as 8.
    s.moveX = vantor::platform::SaturatingAdd(s.moveX, s.mouseState.lX);
    s.moveY = vantor::platform::SaturatingAdd(s.moveY, s.mouseState.lY);
    s.moveZ = vantor::platform::SaturatingAdd(s.moveZ, s.mouseState.lZ);
    // Kept apart from moveZ, which GetMouseMoveZ sets to zero, so GetMouseZ still sees the whole
    // run.
    s.wheelTotal = vantor::platform::SaturatingAdd(s.wheelTotal, s.mouseState.lZ);
}

// DirectInput marks a pressed key with the high bit of its byte. The code is used as an index
// unchecked, so callers must keep it between 0 and 255.
int KeyBit(int scanCode) { return (State().keys[scanCode] & 0x80) ? 1 : 0; }

// A key found down also drops the kept copy; every query reads the device afresh anyway.
int ReadKeyPair(int first, int second) {
    ReadKeyboard();
    int down = KeyBit(first) | KeyBit(second);
    if (down) std::memset(State().keys, 0, sizeof(State().keys));
    return down;
}

// Reads first, so the newest movement is in the total before it is handed over and cleared. The
// next call reports only what came after this one.
int TakeTotal(int& total) {
    ReadMouse();
    int value = total;
    total = 0;
    return value;
}

}  // namespace

InputState& State() {
    static InputState state;
    return state;
}

// The string service does the allocating, so this gives null until PassCoreData has supplied one.
// The block is zeroed, and callers such as ReadClipboard rely on that for their terminator.
char* NewString(int size) {
    InputState& s = State();
    if (!s.strings || size <= 0) return nullptr;
    char* text = nullptr;
    s.strings(&text, size);
    if (text) std::memset(text, 0, static_cast<size_t>(size));
    return text;
}

void Constructor(HMODULE module) {
    InputState& s = State();
    std::memset(s.keys, 0, sizeof(s.keys));
    // Made again over a live set-up, the old object goes first.
    if (FAILED(DirectInput8Create(module, DIRECTINPUT_VERSION, IID_IDirectInput8A, s.directInput.PutVoid(), nullptr))) {
        // Leaves the object empty, the state that PassCoreData tests for before making devices.
        s.directInput.Reset();
        ShowRuntimeWarning("Unable to create DirectInput interface");
        return;
    }
    ResetJoystickState();
}

void Destructor() { ReleaseEverything(); }

void SetErrorHandler(int* word) { vantor::core::sharedErrorPointer = word; }

void PassCoreData(CoreRecord* record) {
    InputState& s = State();
    s.core = record;
    s.strings = record ? record->stringService : nullptr;
    // Holds the address of the record's pointer, not the pointer, so a buffer the record switches
    // to later is followed. The record must outlive this use.
    s.typedCharacters = record ? &record->typedCharacters : nullptr;
    s.window = record ? record->window : nullptr;
    s.wheelTotal = 0;
    // The old devices were tied to the earlier window, so they go before new ones are made for
    // this one.
    ReleaseJoystick();
    ReleaseDevice(s.keyboard);
    ReleaseDevice(s.mouse);
    if (!s.directInput) return;
    // Each step has already warned and cleaned up when it returns false, so the set-up just ends
    // here.
    if (!CreateKeyboard()) return;
    if (!CreateMouse()) return;
    SelectJoystick();
}

void RefreshD3D(int) {}

void Update() {}

}  // namespace vantor::input

using vantor::input::State;

int IsUpKeyDown() {
    vantor::input::ReadKeyboard();
    return vantor::input::KeyBit(DIK_UP);
}

int IsDownKeyDown() {
    vantor::input::ReadKeyboard();
    return vantor::input::KeyBit(DIK_DOWN);
}

int IsLeftKeyDown() {
    vantor::input::ReadKeyboard();
    return vantor::input::KeyBit(DIK_LEFT);
}

int IsRightKeyDown() {
    vantor::input::ReadKeyboard();
    return vantor::input::KeyBit(DIK_RIGHT);
}

int IsControlKeyDown() { return vantor::input::ReadKeyPair(DIK_LCONTROL, DIK_RCONTROL); }

int IsShiftKeyDown() { return vantor::input::ReadKeyPair(DIK_LSHIFT, DIK_RSHIFT); }

int IsSpaceKeyDown() {
    vantor::input::ReadKeyboard();
    return State().keys[DIK_SPACE] != 0 ? 1 : 0;
}

int IsEscapeKeyDown() { return vantor::input::ReadKeyPair(DIK_ESCAPE, DIK_ESCAPE); }

int IsReturnKeyDown() {
    vantor::input::ReadKeyboard();
    return vantor::input::KeyBit(DIK_RETURN);
}

int IsKeyDown(int scanCode) {
    // Codes outside the 256-byte key state have no key behind them.
    if (scanCode < 0 || scanCode > 255) return 0;
    vantor::input::ReadKeyboard();
    return vantor::input::KeyBit(scanCode);
}

// With several keys down the lowest code wins: 30 and 42 together give 30. Zero means no key.
int GetScanCode() {
    vantor::input::ReadKeyboard();
    for (int code = 0; code < 256; ++code)
        if (State().keys[code]) return code;
    return 0;
}

// Hands out a copy, so a later ClearEntryBuffer does not alter text already fetched.
char* GetEntry() {
    auto& s = State();
    if (!s.typedCharacters || !*s.typedCharacters) return nullptr;
    const char* typed = *s.typedCharacters;
    size_t length = std::strlen(typed);
    char* copy = vantor::input::NewString(static_cast<int>(length + 1));
    if (copy) std::memcpy(copy, typed, length + 1);
    return copy;
}

void ClearEntryBuffer() {
    auto& s = State();
    // Shortens the text in place to nothing; the record keeps its buffer.
    if (s.typedCharacters && *s.typedCharacters) (*s.typedCharacters)[0] = 0;
}

// The position comes from the record, not the device. The read still matters, as it gathers
// movement into the totals.
int GetMouseX() {
    vantor::input::ReadMouse();
    return State().core ? State().core->mouseX : 0;
}

int GetMouseY() {
    vantor::input::ReadMouse();
    return State().core ? State().core->mouseY : 0;
}

// Wheel movement since the last PassCoreData; asking for it does not reset it.
int GetMouseZ() {
    vantor::input::ReadMouse();
    return State().wheelTotal;
}

int GetMouseMoveX() { return vantor::input::TakeTotal(State().moveX); }

int GetMouseMoveY() { return vantor::input::TakeTotal(State().moveY); }

int GetMouseMoveZ() { return vantor::input::TakeTotal(State().moveZ); }

// Button i sets bit i, so buttons 0 and 2 held together give 1 + 4 = 5.
int GetMouseClick() {
    vantor::input::ReadMouse();
    auto& s = State();
    int mask = 0;
    for (int i = 0; i < 4; ++i)
        if (s.mouseState.rgbButtons[i] & 0x80) mask |= 1 << i;
    // Clears the kept copy only. A button still held is read from the device and reported again
    // next time.
    s.mouseState = DIMOUSESTATE{};
    return mask;
}

void PositionMouse(int x, int y) {
    auto& s = State();
    if (!s.core) return;
    RECT client{}, outer{};
    GetClientRect(s.window, &client);
    GetWindowRect(s.window, &outer);
    int clientWidth = client.right - client.left;
    int clientHeight = client.bottom - client.top;
    // With no client area (or no display size) there is nothing to scale by.
    float scaleX = 1.0f, scaleY = 1.0f;
    // Positions are given in the record's window units and divided by this scale to get client
    // pixels: 640 units on a 1280 pixel client give 0.5, so x = 100 lands at 200.
    if (clientWidth > 0 && s.core->windowWidth > 0)
        scaleX = static_cast<float>(s.core->windowWidth) / static_cast<float>(clientWidth);
    if (clientHeight > 0 && s.core->windowHeight > 0)
        scaleY = static_cast<float>(s.core->windowHeight) / static_cast<float>(clientHeight);
    int64_t cx = vantor::platform::ClampToInt(static_cast<double>(static_cast<float>(x) / scaleX));
    int64_t cy = vantor::platform::ClampToInt(static_cast<double>(static_cast<float>(y) / scaleY));
    const int64_t outerHeight = int64_t(outer.bottom) - outer.top;
    if (outerHeight != clientHeight) {
        // Side borders are taken as equal, and the bottom one as wide as a side; what is left of
        // the height lies above the client. An outer size of 1296 by 759 around 1280 by 720 gives
        // a border of 8 and 759 - 720 - 8 = 31 above. The 64-bit sums cannot overflow before the
        // final clamp.
        const int64_t border = ((int64_t(outer.right) - outer.left) - clientWidth) / 2;
        cx += outer.left + border;
        cy += outer.top + (outerHeight - clientHeight) - border;
    } else {
        // Without a frame the client area starts at the window's corner, wherever it is.
        cx += outer.left;
        cy += outer.top;
    }
    // The record gets the unscaled values, so GetMouseX and GetMouseY can return the position in
    // the caller's own units.
    s.core->mouseX = x;
    s.core->mouseY = y;
    vantor::platform::SetCursorPosUncounted(vantor::platform::ClampToInt(cx), vantor::platform::ClampToInt(cy));
}

void HideMouse() {
    auto& s = State();
    // ShowCursor keeps a counter, so repeated hides would need as many shows to undo. The flag
    // lets one call through per change, here and in ShowMouse.
    if (!s.core || s.core->pointerShown != 1) return;
    s.core->pointerShown = 0;
    ShowCursor(FALSE);
}

void ShowMouse() {
    auto& s = State();
    if (!s.core || s.core->pointerShown != 0) return;
    s.core->pointerShown = 1;
    ShowCursor(TRUE);
}

void ChangeMouseCursor(int cursor) {
    auto& s = State();
    if (s.core && s.core->cursorService) s.core->cursorService(cursor);
}
