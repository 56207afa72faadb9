// The system keyboard and mouse devices, fed by pushed SDL events.
#include <SDL2/SDL.h>
#include <gtest/gtest.h>

#include <cstring>

#include "platform/dinput/dinput.h"
#include "platform/win32/keys.h"
#include "tests/support/sdl_events.h"

namespace {

using vantor::testing::PushButton;
using vantor::testing::PushKey;
using vantor::testing::PushMotion;
using vantor::testing::PushWheel;

// A window handle with no SDL window behind it: focus never changes for it.
HWND FakeWindow() { return reinterpret_cast<HWND>(static_cast<uintptr_t>(0x5000)); }

// Each test starts with a fresh IDirectInput8 and creates just the devices it needs, through
// MakeKeyboard or MakeMouse, or by hand when the order of setup matters. Events are pushed first
// and then read back through the device. TearDown skips a device that was never created, because
// its pointer is still null, and releases the devices before the object that made them.
class DinputSystemDevices : public ::testing::Test {
protected:
    void SetUp() override {
        void* created = nullptr;
        ASSERT_EQ(DirectInput8Create(nullptr, DIRECTINPUT_VERSION, IID_IDirectInput8A, &created, nullptr), DI_OK);
        di = static_cast<IDirectInput8*>(created);
    }
    void TearDown() override {
        if (keyboard) keyboard->Release();
        if (mouse) mouse->Release();
        di->Release();
    }
    // Leaves the keyboard acquired and ready to read. The data format has to come before Acquire,
    // which fails with DIERR_INVALIDPARAM without one.
    void MakeKeyboard() {
        ASSERT_EQ(di->CreateDevice(GUID_SysKeyboard, &keyboard, nullptr), DI_OK);
        ASSERT_EQ(keyboard->SetDataFormat(&c_dfDIKeyboard), DI_OK);
        ASSERT_EQ(keyboard->SetCooperativeLevel(FakeWindow(), DISCL_FOREGROUND | DISCL_NONEXCLUSIVE), DI_OK);
        ASSERT_EQ(keyboard->Acquire(), DI_OK);
    }
    // Unlike MakeKeyboard this stops short of Acquire, so that a test can still set properties
    // such as the axis mode. The caller must call Acquire before reading.
    void MakeMouse(const DIDATAFORMAT* format = &c_dfDIMouse) {
        ASSERT_EQ(di->CreateDevice(GUID_SysMouse, &mouse, nullptr), DI_OK);
        ASSERT_EQ(mouse->SetCooperativeLevel(FakeWindow(), DISCL_FOREGROUND | DISCL_NONEXCLUSIVE), DI_OK);
        ASSERT_EQ(mouse->SetDataFormat(format), DI_OK);
    }

    IDirectInput8* di = nullptr;
    IDirectInputDevice8* keyboard = nullptr;
    IDirectInputDevice8* mouse = nullptr;
};

TEST_F(DinputSystemDevices, ScanCodesOfSdlKeys) {
    struct Case {
        SDL_Scancode sdl;
        // One byte per key, with bit 7 marking the extended keys: left Ctrl is 29 (0x1D) and right
        // Ctrl is 0x1D | 0x80 = 157.
        BYTE scanCode;
    } cases[] = {
        {SDL_SCANCODE_ESCAPE, 1},      {SDL_SCANCODE_A, 0x1E},         {SDL_SCANCODE_RETURN, 28},
        {SDL_SCANCODE_LCTRL, 29},      {SDL_SCANCODE_RCTRL, 157},      {SDL_SCANCODE_LSHIFT, 42},
        {SDL_SCANCODE_RSHIFT, 54},     {SDL_SCANCODE_SPACE, 57},       {SDL_SCANCODE_UP, 200},
        {SDL_SCANCODE_DOWN, 208},      {SDL_SCANCODE_LEFT, 203},       {SDL_SCANCODE_RIGHT, 205},
        {SDL_SCANCODE_KP_ENTER, 0x9C}, {SDL_SCANCODE_KP_DIVIDE, 0xB5}, {SDL_SCANCODE_F12, 0x58},
        {SDL_SCANCODE_RALT, 0xB8},     {SDL_SCANCODE_DELETE, 0xD3},    {SDL_SCANCODE_UNKNOWN, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(vantor::platform::ScanCodeFromSdl(c.sdl), c.scanCode) << SDL_GetScancodeName(c.sdl);
        // Zero stands for no scan code, so SDL_SCANCODE_UNKNOWN is checked in one direction only.
        if (c.scanCode) {
            EXPECT_EQ(vantor::platform::SdlScancodeFromScanCode(c.scanCode), c.sdl);
        }
    }
    // Values just outside SDL's range, below zero or equal to the count, give 0 as an unmapped key
    // does.
    EXPECT_EQ(vantor::platform::ScanCodeFromSdl(-5), 0);
    EXPECT_EQ(vantor::platform::ScanCodeFromSdl(SDL_NUM_SCANCODES), 0);
}

// The window system's key messages carry the same scan codes the keyboard device reports
// (but for Pause and Num Lock, whose codes the keyboard device swaps).
TEST_F(DinputSystemDevices, ScanCodesAgreeWithKeyMessages) {
    // Starts at 1 because 0 is SDL_SCANCODE_UNKNOWN. Values with no message scan code are skipped,
    // so this checks agreement and not coverage.
    for (int sdl = 1; sdl < SDL_NUM_SCANCODES; ++sdl) {
        int fromMessages = vantor::platform::KeyCodesFromSdl(sdl, 0).scanCode;
        if (fromMessages == 0 || sdl == SDL_SCANCODE_PAUSE || sdl == SDL_SCANCODE_NUMLOCKCLEAR) continue;
        // Messages flag an extended key with bit 8, the device with bit 7. Right Ctrl goes from
        // 0x11D to 0x1D | 0x80 = 0x9D, the 157 of the table above.
        int expected = (fromMessages & 0x7F) | ((fromMessages & 0x100) ? 0x80 : 0);
        EXPECT_EQ(vantor::platform::ScanCodeFromSdl(sdl), expected)
            << SDL_GetScancodeName(static_cast<SDL_Scancode>(sdl));
    }
}

TEST_F(DinputSystemDevices, KeyboardStateFollowsKeyEvents) {
    MakeKeyboard();
    BYTE keys[256];
    PushKey(SDL_SCANCODE_UP, true);
    PushKey(SDL_SCANCODE_RCTRL, true);
    ASSERT_EQ(keyboard->GetDeviceState(sizeof(keys), keys), DI_OK);
    // The state is one byte per DIK code, 0x80 while the key is down and 0 while it is up. Left
    // Ctrl must stay 0 so that the two Ctrl keys are told apart.
    EXPECT_EQ(keys[DIK_UP], 0x80);
    EXPECT_EQ(keys[DIK_RCONTROL], 0x80);
    EXPECT_EQ(keys[DIK_LCONTROL], 0);
    // Reading consumes nothing.
    ASSERT_EQ(keyboard->GetDeviceState(sizeof(keys), keys), DI_OK);
    EXPECT_EQ(keys[DIK_UP], 0x80);
    // Releasing one key must not disturb another: right Ctrl is still down in the next read.
    PushKey(SDL_SCANCODE_UP, false);
    ASSERT_EQ(keyboard->GetDeviceState(sizeof(keys), keys), DI_OK);
    EXPECT_EQ(keys[DIK_UP], 0);
    EXPECT_EQ(keys[DIK_RCONTROL], 0x80);
}

// Walks one keyboard through its life and checks each refusal in the state where it applies: no
// format, format set, acquired, unacquired. A refused call must change nothing, so the right
// format is still accepted after the wrong one.
TEST_F(DinputSystemDevices, DeviceRulesAndErrors) {
    ASSERT_EQ(di->CreateDevice(GUID_SysKeyboard, &keyboard, nullptr), DI_OK);
    BYTE keys[256];
    EXPECT_EQ(keyboard->Acquire(), DIERR_INVALIDPARAM);  // no data format yet
    EXPECT_EQ(keyboard->SetDataFormat(&c_dfDIMouse), DIERR_INVALIDPARAM);
    ASSERT_EQ(keyboard->SetDataFormat(&c_dfDIKeyboard), DI_OK);
    EXPECT_EQ(keyboard->SetCooperativeLevel(nullptr, DISCL_FOREGROUND | DISCL_NONEXCLUSIVE), DIERR_INVALIDPARAM);
    // The level must also say exclusive or nonexclusive; foreground alone is incomplete.
    EXPECT_EQ(keyboard->SetCooperativeLevel(FakeWindow(), DISCL_FOREGROUND), DIERR_INVALIDPARAM);
    EXPECT_EQ(keyboard->GetDeviceState(sizeof(keys), keys), DIERR_NOTACQUIRED);
    // Both cooperative levels above were refused, so Acquire succeeds here with a data format
    // alone.
    ASSERT_EQ(keyboard->Acquire(), DI_OK);
    // The size has to match the data format, 256 bytes for the keyboard.
    EXPECT_EQ(keyboard->GetDeviceState(100, keys), DIERR_INVALIDPARAM);
    EXPECT_EQ(keyboard->GetDeviceState(sizeof(keys), nullptr), DIERR_INVALIDPARAM);
    // The format is fixed while the device is acquired, even if the same one is set again.
    EXPECT_EQ(keyboard->SetDataFormat(&c_dfDIKeyboard), DIERR_ACQUIRED);
    EXPECT_EQ(keyboard->Unacquire(), DI_OK);
    EXPECT_EQ(keyboard->GetDeviceState(sizeof(keys), keys), DIERR_NOTACQUIRED);
    IDirectInputDevice8* none = nullptr;
    // GUID_Sine names a force feedback effect, so it is a well-formed GUID that no device answers
    // to.
    EXPECT_EQ(di->CreateDevice(GUID_Sine, &none, nullptr), DIERR_DEVICENOTREG);
    EXPECT_EQ(none, nullptr);
}

TEST_F(DinputSystemDevices, MouseReportsMovementSinceLastRead) {
    MakeMouse();
    ASSERT_EQ(mouse->Acquire(), DI_OK);
    // Movements add up until the next read: 5 + 2 = 7 across and -3 + 1 = -2 down. One wheel step
    // counts 120.
    PushMotion(5, -3);
    PushMotion(2, 1);
    PushWheel(1);
    PushButton(SDL_BUTTON_LEFT, true);
    PushButton(SDL_BUTTON_RIGHT, true);
    DIMOUSESTATE state{};
    ASSERT_EQ(mouse->GetDeviceState(sizeof(state), &state), DI_OK);
    EXPECT_EQ(state.lX, 7);
    EXPECT_EQ(state.lY, -2);
    EXPECT_EQ(state.lZ, 120);
    EXPECT_EQ(state.rgbButtons[0], 0x80);
    EXPECT_EQ(state.rgbButtons[1], 0x80);
    EXPECT_EQ(state.rgbButtons[2], 0);
    // Reading takes the movement, so the axes are back at zero, but a button is a level and stays
    // 0x80 until it is released.
    ASSERT_EQ(mouse->GetDeviceState(sizeof(state), &state), DI_OK);
    EXPECT_EQ(state.lX, 0);
    EXPECT_EQ(state.lY, 0);
    EXPECT_EQ(state.lZ, 0);
    EXPECT_EQ(state.rgbButtons[0], 0x80);
    PushButton(SDL_BUTTON_LEFT, false);
    // The numbering differs: SDL counts left, middle, right from 1, while rgbButtons holds left,
    // right, middle from 0. Middle is therefore index 2.
    PushButton(SDL_BUTTON_MIDDLE, true);
    ASSERT_EQ(mouse->GetDeviceState(sizeof(state), &state), DI_OK);
    EXPECT_EQ(state.rgbButtons[0], 0);
    EXPECT_EQ(state.rgbButtons[2], 0x80);
}

TEST_F(DinputSystemDevices, MouseAbsoluteAxesAndSecondFormat) {
    MakeMouse(&c_dfDIMouse2);
    DIPROPDWORD mode{};
    // With DIPH_DEVICE the property applies to the whole device, and the object field must be 0.
    mode.diph = {sizeof(mode), sizeof(DIPROPHEADER), 0, DIPH_DEVICE};
    mode.dwData = DIPROPAXISMODE_ABS;
    ASSERT_EQ(mouse->SetProperty(DIPROP_AXISMODE, &mode.diph), DI_OK);
    ASSERT_EQ(mouse->Acquire(), DI_OK);
    // The absolute origin is not fixed, so a first read serves as the base and only differences
    // are compared.
    DIMOUSESTATE2 first{}, second{};
    ASSERT_EQ(mouse->GetDeviceState(sizeof(first), &first), DI_OK);
    PushMotion(10, 4);
    PushButton(SDL_BUTTON_X2, true);
    ASSERT_EQ(mouse->GetDeviceState(sizeof(second), &second), DI_OK);
    EXPECT_EQ(second.lX - first.lX, 10);
    EXPECT_EQ(second.lY - first.lY, 4);
    ASSERT_EQ(mouse->GetDeviceState(sizeof(second), &second), DI_OK);
    EXPECT_EQ(second.lX - first.lX, 10);  // absolute: stays where it is
    // The second format has room for eight buttons; the second extra button is index 4, beyond the
    // four of DIMOUSESTATE.
    EXPECT_EQ(second.rgbButtons[4], 0x80);
    PushButton(SDL_BUTTON_X2, false);
}

TEST_F(DinputSystemDevices, PointerWarpsAreNoMovement) {
    MakeMouse();
    ASSERT_EQ(mouse->Acquire(), DI_OK);
    // The jump to (100, 100) must not be reported, so the read below sees only the 3 pushed
    // afterwards.
    vantor::platform::SetCursorPosUncounted(100, 100);  // no window: only the position moves
    PushMotion(3, 0);
    DIMOUSESTATE state{};
    ASSERT_EQ(mouse->GetDeviceState(sizeof(state), &state), DI_OK);
    EXPECT_EQ(state.lX, 3);
}

TEST_F(DinputSystemDevices, BufferedKeyboardData) {
    // Set up by hand because the buffer size must be set before Acquire, which MakeKeyboard
    // already calls.
    ASSERT_EQ(di->CreateDevice(GUID_SysKeyboard, &keyboard, nullptr), DI_OK);
    ASSERT_EQ(keyboard->SetDataFormat(&c_dfDIKeyboard), DI_OK);
    ASSERT_EQ(keyboard->SetCooperativeLevel(FakeWindow(), DISCL_BACKGROUND | DISCL_NONEXCLUSIVE), DI_OK);
    DIPROPDWORD size{};
    size.diph = {sizeof(size), sizeof(DIPROPHEADER), 0, DIPH_DEVICE};
    // The size is in events, not bytes: one press and one release fill it.
    size.dwData = 2;
    ASSERT_EQ(keyboard->SetProperty(DIPROP_BUFFERSIZE, &size.diph), DI_OK);
    ASSERT_EQ(keyboard->Acquire(), DI_OK);
    PushKey(SDL_SCANCODE_A, true);
    PushKey(SDL_SCANCODE_A, false);
    DIDEVICEOBJECTDATA data[4]{};
    DWORD count = 4;
    ASSERT_EQ(keyboard->GetDeviceData(sizeof(DIDEVICEOBJECTDATA), data, &count, 0), DI_OK);
    ASSERT_EQ(count, 2u);
    EXPECT_EQ(data[0].dwOfs, DIK_A);
    EXPECT_EQ(data[0].dwData, 0x80u);
    EXPECT_EQ(data[1].dwData, 0u);
    // The count is the array's capacity going in and the number of events coming out, so it is
    // reset before each read. The read above removed its events, which leaves none here.
    count = 4;
    ASSERT_EQ(keyboard->GetDeviceData(sizeof(DIDEVICEOBJECTDATA), data, &count, 0), DI_OK);
    EXPECT_EQ(count, 0u);
    // More than the buffer holds: the oldest are lost and the read says so.
    PushKey(SDL_SCANCODE_B, true);
    PushKey(SDL_SCANCODE_B, false);
    // Third event for a buffer of two: the press of B is dropped, and the release of B and the
    // press of C remain, so data[1] is C.
    PushKey(SDL_SCANCODE_C, true);
    count = 4;
    // S_FALSE is the value of DI_BUFFEROVERFLOW, a success code: the events that remain are still
    // delivered.
    EXPECT_EQ(keyboard->GetDeviceData(sizeof(DIDEVICEOBJECTDATA), data, &count, 0), S_FALSE);
    ASSERT_EQ(count, 2u);
    EXPECT_EQ(data[1].dwOfs, DIK_C);
    PushKey(SDL_SCANCODE_C, false);
}

TEST_F(DinputSystemDevices, EnumeratesKeyboardAndMouse) {
    int seen = 0;
    auto count = [](const DIDEVICEINSTANCE*, void* ref) -> BOOL {
        ++*static_cast<int*>(ref);
        // Continuing lets a second device be counted; stopping here would hide a duplicate.
        return DIENUM_CONTINUE;
    };
    ASSERT_EQ(di->EnumDevices(DI8DEVCLASS_KEYBOARD, count, &seen, DIEDFL_ATTACHEDONLY), DI_OK);
    EXPECT_EQ(seen, 1);
    seen = 0;
    ASSERT_EQ(di->EnumDevices(DI8DEVCLASS_POINTER, count, &seen, DIEDFL_ATTACHEDONLY), DI_OK);
    EXPECT_EQ(seen, 1);
    void* bad = nullptr;
    // GUID_Sine is no interface id, so creation must fail and leave the pointer null.
    EXPECT_EQ(DirectInput8Create(nullptr, DIRECTINPUT_VERSION, GUID_Sine, &bad, nullptr), DIERR_NOINTERFACE);
    EXPECT_EQ(bad, nullptr);
}

}  // namespace
