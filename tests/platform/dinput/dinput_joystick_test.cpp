// Game controllers over SDL's virtual joystick, and effects on the recording haptic device.
#include <SDL2/SDL.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/dinput/dinput.h"
#include "platform/dinput/haptics.h"
#include "platform/dinput/haptics_hooks.h"

namespace {

// A non-null value to pass as a window handle. No window stands behind it.
HWND FakeWindow() { return reinterpret_cast<HWND>(static_cast<uintptr_t>(0x5000)); }

// The helpers build on each other: AttachPad creates the SDL pad, OpenDevice finds it through
// DirectInput and prepares it, and the test then calls Acquire itself. SetRange needs the data
// format that OpenDevice sets.
class DinputJoystick : public ::testing::Test {
protected:
    void SetUp() override {
        void* created = nullptr;
        ASSERT_EQ(DirectInput8Create(nullptr, DIRECTINPUT_VERSION, IID_IDirectInput8A, &created, nullptr), DI_OK);
        di = static_cast<IDirectInput8*>(created);
    }
    void TearDown() override {
        if (device) device->Release();
        // The joystick is closed before its virtual device is detached, and the DirectInput device
        // lets go of it before either.
        if (pad) SDL_JoystickClose(pad);
        if (padIndex >= 0) SDL_JoystickDetachVirtual(padIndex);
        di->Release();
        vantor::testing::StopRecordingHaptics();
    }
    void AttachPad(const char* name = "Vantor Test Pad") {
        SDL_VirtualJoystickDesc desc{};
        desc.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
        desc.type = SDL_JOYSTICK_TYPE_GAMECONTROLLER;
        // Sized to reach past the limits under test: 40 buttons exceed the 32 of the smaller state
        // record, and two hats leave some of the POV slots without a source.
        desc.naxes = 8;
        desc.nbuttons = 40;
        desc.nhats = 2;
        desc.name = name;
        padIndex = SDL_JoystickAttachVirtualEx(&desc);
        ASSERT_GE(padIndex, 0) << SDL_GetError();
        // The calls that set virtual axes, hats and buttons take an open joystick, so the test
        // holds its own handle beside the one DirectInput uses.
        pad = SDL_JoystickOpen(padIndex);
        ASSERT_NE(pad, nullptr);
    }
    std::vector<DIDEVICEINSTANCE> List(DWORD flags) {
        std::vector<DIDEVICEINSTANCE> found;
        // The lambda captures nothing, so that it converts to the plain callback pointer. The
        // vector travels through ref, and each instance is copied because the pointer belongs to
        // the enumeration.
        auto add = [](const DIDEVICEINSTANCE* instance, void* ref) -> BOOL {
            static_cast<std::vector<DIDEVICEINSTANCE>*>(ref)->push_back(*instance);
            return DIENUM_CONTINUE;
        };
        EXPECT_EQ(di->EnumDevices(DI8DEVCLASS_GAMECTRL, add, &found, flags), DI_OK);
        return found;
    }
    void OpenDevice() {
        std::vector<DIDEVICEINSTANCE> found = List(DIEDFL_ATTACHEDONLY);
        // Fatal, because found[0] is used next. It also catches a pad that is listed twice.
        ASSERT_EQ(found.size(), 1u);
        ASSERT_EQ(di->CreateDevice(found[0].guidInstance, &device, nullptr), DI_OK);
        ASSERT_EQ(device->SetCooperativeLevel(FakeWindow(), DISCL_EXCLUSIVE | DISCL_BACKGROUND), DI_OK);
        ASSERT_EQ(device->SetDataFormat(&c_dfDIJoystick2), DI_OK);
    }
    void SetRange(DWORD offset, LONG low, LONG high) {
        DIPROPRANGE range{};
        // The fields are the size of the whole property, the size of its header, the object and
        // how the object is named. With DIPH_BYOFFSET the object is a byte offset into the current
        // data format.
        range.diph = {sizeof(range), sizeof(DIPROPHEADER), offset, DIPH_BYOFFSET};
        range.lMin = low;
        range.lMax = high;
        ASSERT_EQ(device->SetProperty(DIPROP_RANGE, &range.diph), DI_OK);
    }

    IDirectInput8* di = nullptr;
    IDirectInputDevice8* device = nullptr;
    SDL_Joystick* pad = nullptr;
    // -1 means no pad is attached, because 0 is a valid SDL index.
    int padIndex = -1;
};

TEST_F(DinputJoystick, NoControllerAttached) {
    // Finding nothing still counts as success: List itself checks that EnumDevices returned DI_OK.
    EXPECT_TRUE(List(DIEDFL_ATTACHEDONLY).empty());
    EXPECT_TRUE(List(DIEDFL_ATTACHEDONLY | DIEDFL_FORCEFEEDBACK).empty());
}

TEST_F(DinputJoystick, ListsTheControllerByName) {
    AttachPad();
    std::vector<DIDEVICEINSTANCE> found = List(DIEDFL_ATTACHEDONLY);
    ASSERT_EQ(found.size(), 1u);
    EXPECT_STREQ(found[0].tszProductName, "Vantor Test Pad");
    // The low byte of dwDevType holds the device type and the higher bits carry more detail, hence
    // the mask.
    EXPECT_EQ(found[0].dwDevType & 0xFF, static_cast<DWORD>(DI8DEVTYPE_JOYSTICK));
    // Without a haptic device it has no force feedback.
    EXPECT_TRUE(List(DIEDFL_ATTACHEDONLY | DIEDFL_FORCEFEEDBACK).empty());
    // The recording device is tied to the pad by name, so this string must equal the name
    // AttachPad uses.
    vantor::testing::UseRecordingHaptics("Vantor Test Pad");
    EXPECT_EQ(List(DIEDFL_ATTACHEDONLY | DIEDFL_FORCEFEEDBACK).size(), 1u);
}

TEST_F(DinputJoystick, StateOfAxesHatsAndButtons) {
    AttachPad();
    OpenDevice();
    // Ranges are set before Acquire, as DirectInput expects. The axes left out keep their default
    // range, which the checks on lRx and lRy rely on.
    for (DWORD offset : {DIJOFS_X, DIJOFS_Y, DIJOFS_Z}) SetRange(offset, -1000, 1000);
    ASSERT_EQ(device->Acquire(), DI_OK);
    SDL_JoystickSetVirtualAxis(pad, 0, -32768);
    SDL_JoystickSetVirtualAxis(pad, 1, 32767);
    SDL_JoystickSetVirtualAxis(pad, 2, 0);
    SDL_JoystickSetVirtualAxis(pad, 3, 32767);  // rx keeps the full default range
    SDL_JoystickSetVirtualAxis(pad, 4, 0);
    SDL_JoystickSetVirtualAxis(pad, 6, -32768);  // first slider
    SDL_JoystickSetVirtualHat(pad, 0, SDL_HAT_RIGHTDOWN);
    SDL_JoystickSetVirtualButton(pad, 0, SDL_PRESSED);
    SDL_JoystickSetVirtualButton(pad, 31, SDL_PRESSED);
    SDL_JoystickSetVirtualButton(pad, 39, SDL_PRESSED);
    // SDL passes on virtual input at its next joystick update, so the values set above are polled
    // for before the state is read.
    ASSERT_EQ(device->Poll(), DI_OK);
    DIJOYSTATE2 state{};
    ASSERT_EQ(device->GetDeviceState(sizeof(state), &state), DI_OK);
    EXPECT_EQ(state.lX, -1000);
    EXPECT_EQ(state.lY, 1000);
    // The SDL range is lopsided, so its centre is not quite halfway: (0 + 32768) * 2000 / 65535 -
    // 1000 is about 0.015, which must come out as 0.
    EXPECT_EQ(state.lZ, 0);
    EXPECT_EQ(state.lRx, 65535);
    // In the default range of 0 to 65535 the centre is 0 + 32768, and full deflection is 32767 +
    // 32768 = 65535.
    EXPECT_EQ(state.lRy, 32768);
    EXPECT_EQ(state.rglSlider[0], 0);
    // Hats report hundredths of a degree clockwise from up, so right and down together are 135
    // degrees, or 13500.
    EXPECT_EQ(state.rgdwPOV[0], 13500u);
    // The second hat exists but is centred, which is reported as all ones and not as 0, since 0
    // means up.
    EXPECT_EQ(state.rgdwPOV[1], 0xFFFFFFFFu);
    EXPECT_EQ(state.rgdwPOV[2], 0xFFFFFFFFu);  // no third hat
    EXPECT_EQ(state.rgbButtons[0], 0x80);
    EXPECT_EQ(state.rgbButtons[1], 0);
    EXPECT_EQ(state.rgbButtons[31], 0x80);
    EXPECT_EQ(state.rgbButtons[39], 0x80);
    // The smaller record keeps 32 buttons.
    ASSERT_EQ(device->Unacquire(), DI_OK);
    // The format is changed between Unacquire and Acquire. The range set earlier must survive the
    // change, which the check on small.lX shows.
    ASSERT_EQ(device->SetDataFormat(&c_dfDIJoystick), DI_OK);
    ASSERT_EQ(device->Acquire(), DI_OK);
    DIJOYSTATE small{};
    ASSERT_EQ(device->GetDeviceState(sizeof(small), &small), DI_OK);
    EXPECT_EQ(small.lX, -1000);
    // Index 31 is the last button that fits in the smaller record.
    EXPECT_EQ(small.rgbButtons[31], 0x80);
}

TEST_F(DinputJoystick, UnpluggedControllerIsLost) {
    AttachPad();
    OpenDevice();
    ASSERT_EQ(device->Acquire(), DI_OK);
    SDL_JoystickClose(pad);
    // Both members are reset so that TearDown does not close or detach the pad a second time.
    pad = nullptr;
    SDL_JoystickDetachVirtual(padIndex);
    padIndex = -1;
    // Lets SDL process the removal before the device is asked about it.
    SDL_JoystickUpdate();
    // The two codes differ on purpose: Poll reports that input held until now is lost, and Acquire
    // then reports that the controller is gone.
    EXPECT_EQ(device->Poll(), DIERR_INPUTLOST);
    EXPECT_EQ(device->Acquire(), DIERR_UNPLUGGED);
    DIJOYSTATE2 state{};
    EXPECT_TRUE(FAILED(device->GetDeviceState(sizeof(state), &state)));
}

TEST_F(DinputJoystick, PropertiesCheckTheirHeaders) {
    AttachPad();
    OpenDevice();
    DIPROPRANGE range{};
    // Offset 3 lies inside the four bytes of the X axis, which starts at 0, while Y starts at 4.
    // An offset must match the start of an object and not just fall within one.
    range.diph = {sizeof(range), sizeof(DIPROPHEADER), 3, DIPH_BYOFFSET};  // not an axis offset
    range.lMin = 0;
    range.lMax = 10;
    EXPECT_EQ(device->SetProperty(DIPROP_RANGE, &range.diph), DIERR_OBJECTNOTFOUND);
    range.diph.dwObj = DIJOFS_Y;
    // lMax is still 10, so the range has no width and is refused.
    range.lMin = 10;
    EXPECT_EQ(device->SetProperty(DIPROP_RANGE, &range.diph), DIERR_INVALIDPARAM);
    range.diph.dwSize = sizeof(DIPROPDWORD);
    EXPECT_EQ(device->SetProperty(DIPROP_RANGE, &range.diph), DIERR_INVALIDPARAM);
    DIPROPDWORD autocenter{};
    autocenter.diph = {sizeof(autocenter), sizeof(DIPROPHEADER), 0, DIPH_DEVICE};
    // No recording haptic device is set up in this test, so the pad has no force feedback.
    // Autocentering and effects are both reported as unsupported, and effect stays null.
    EXPECT_EQ(device->SetProperty(DIPROP_AUTOCENTER, &autocenter.diph), DIERR_UNSUPPORTED);
    IDirectInputEffect* effect = nullptr;
    EXPECT_EQ(device->CreateEffect(GUID_ConstantForce, nullptr, &effect, nullptr), DIERR_UNSUPPORTED);
    EXPECT_EQ(effect, nullptr);
}

class DinputEffects : public DinputJoystick {
protected:
    void SetUp() override {
        DinputJoystick::SetUp();
        // Comes before OpenDevice so that the haptic device is there when the DirectInput device
        // is created. Acquiring at the end lets effects download as soon as they are made.
        vantor::testing::UseRecordingHaptics("Vantor Test Pad");
        AttachPad();
        OpenDevice();
        ASSERT_EQ(device->Acquire(), DI_OK);
    }
    // Searches from the newest call back and gives null if the operation was not recorded. The
    // result points into the recorder's list, so tests fetch it again after making further calls.
    static const vantor::testing::HapticCall* Last(const char* operation) {
        const auto& calls = vantor::testing::RecordedHapticCalls();
        for (auto it = calls.rbegin(); it != calls.rend(); ++it)
            if (it->operation == operation) return &*it;
        return nullptr;
    }
    // A two-axis polar effect on X and Y; the axes and direction arrays are the fixture's.
    template <typename Params>
    DIEFFECT PolarEffect(LONG direction, DWORD duration, DWORD gain, Params* params) {
        axes[0] = DIJOFS_X;
        axes[1] = DIJOFS_Y;
        // In polar form the angle is in the first entry, in hundredths of a degree, and the second
        // stays 0.
        directions[0] = direction;
        directions[1] = 0;
        DIEFFECT e{};
        e.dwSize = sizeof(e);
        e.dwFlags = DIEFF_POLAR | DIEFF_OBJECTOFFSETS;
        e.dwDuration = duration;
        e.dwGain = gain;
        e.dwTriggerButton = DIEB_NOTRIGGER;
        e.cAxes = 2;
        // The effect points at the fixture's arrays and at the caller's params without copying
        // them. A second call changes the direction of an earlier DIEFFECT, and later edits to
        // params show through it.
        e.rgdwAxes = axes;
        e.rglDirection = directions;
        e.cbTypeSpecificParams = sizeof(Params);
        e.lpvTypeSpecificParams = params;
        return e;
    }

    DWORD axes[2] = {};
    LONG directions[2] = {};
};

TEST_F(DinputEffects, ConstantForceReachesTheHapticDevice) {
    DICONSTANTFORCE force{5000};
    // DirectInput counts durations in microseconds and SDL in milliseconds, so 1550000 becomes the
    // length 1550 checked below.
    DIEFFECT e = PolarEffect(18000, 1550000, DI_FFNOMINALMAX, &force);
    IDirectInputEffect* effect = nullptr;
    ASSERT_EQ(device->CreateEffect(GUID_ConstantForce, &e, &effect, nullptr), DI_OK);
    const auto* created = Last("new");
    ASSERT_NE(created, nullptr);
    EXPECT_EQ(created->effect.type, SDL_HAPTIC_CONSTANT);
    EXPECT_EQ(created->effect.constant.direction.type, SDL_HAPTIC_POLAR);
    EXPECT_EQ(created->effect.constant.direction.dir[0], 18000);
    EXPECT_EQ(created->effect.constant.length, 1550u);
    // DirectInput forces go up to 10000 and SDL levels to 32767: 5000 * 32767 / 10000 = 16383.5,
    // cut to 16383.
    EXPECT_EQ(created->effect.constant.level, 16383);
    // DIEB_NOTRIGGER must turn into 0, which means no trigger button in SDL.
    EXPECT_EQ(created->effect.constant.button, 0);
    EXPECT_EQ(Last("run"), nullptr);  // created, not started

    ASSERT_EQ(effect->Start(1, 0), DI_OK);
    ASSERT_NE(Last("run"), nullptr);
    EXPECT_EQ(Last("run")->iterations, 1u);

    // e still points at force, so the new magnitude is picked up by SetParameters without
    // rebuilding the effect.
    force.lMagnitude = -10000;
    e.dwDuration = INFINITE;
    // The flags name the parts to take over from e. DIEP_START also starts the effect, so an
    // update is recorded first and a run after it.
    ASSERT_EQ(effect->SetParameters(&e, DIEP_DURATION | DIEP_TYPESPECIFICPARAMS | DIEP_START), DI_OK);
    const auto* updated = Last("update");
    ASSERT_NE(updated, nullptr);
    // A negative magnitude keeps its sign and scales in the same way: -10000 * 32767 / 10000 =
    // -32767.
    EXPECT_EQ(updated->effect.constant.level, -32767);
    EXPECT_EQ(updated->effect.constant.length, SDL_HAPTIC_INFINITY);
    EXPECT_EQ(vantor::testing::RecordedHapticCalls().back().operation, "run");

    ASSERT_EQ(effect->Stop(), DI_OK);
    EXPECT_EQ(vantor::testing::RecordedHapticCalls().back().operation, "stop");
    effect->Release();
    EXPECT_EQ(vantor::testing::RecordedHapticCalls().back().operation, "destroy");
}

TEST_F(DinputEffects, PeriodicAndConditionEffects) {
    std::vector<GUID> periodic;
    auto add = [](const DIEFFECTINFO* info, void* ref) -> BOOL {
        static_cast<std::vector<GUID>*>(ref)->push_back(info->guid);
        return DIENUM_CONTINUE;
    };
    ASSERT_EQ(device->EnumEffects(add, &periodic, DIEFT_PERIODIC), DI_OK);
    // The filter must leave out the constant and condition effects that the device also offers.
    ASSERT_EQ(periodic.size(), 2u);  // sine and triangle on the default recording device
    EXPECT_TRUE(IsEqualGUID(periodic[0], GUID_Sine));

    // The last field is the period in microseconds: 50000 becomes 50 ms, and the duration of
    // 150000 becomes 150 ms.
    DIPERIODIC wave{5000, 0, 0, 50000};
    DIEFFECT e = PolarEffect(0, 150000, DI_FFNOMINALMAX, &wave);
    IDirectInputEffect* sine = nullptr;
    ASSERT_EQ(device->CreateEffect(GUID_Sine, &e, &sine, nullptr), DI_OK);
    EXPECT_EQ(Last("new")->effect.type, SDL_HAPTIC_SINE);
    EXPECT_EQ(Last("new")->effect.periodic.period, 50);
    EXPECT_EQ(Last("new")->effect.periodic.magnitude, 16383);
    EXPECT_EQ(Last("new")->effect.periodic.length, 150u);
    sine->Release();

    LONG cartesian[2] = {-1, -1};
    // Only the positive side has a coefficient and a saturation, so a mix-up of the two sides
    // would show in the right and left values checked below.
    DICONDITION condition{0, 2500, 0, 10000, 0, 0};
    e.dwFlags = DIEFF_CARTESIAN | DIEFF_OBJECTOFFSETS;
    // The same DIEFFECT is reused, so direction, flags and type-specific data must all be switched
    // over before the damper is made.
    e.rglDirection = cartesian;
    e.cbTypeSpecificParams = sizeof(condition);
    e.lpvTypeSpecificParams = &condition;
    IDirectInputEffect* damper = nullptr;
    ASSERT_EQ(device->CreateEffect(GUID_Damper, &e, &damper, nullptr), DI_OK);
    const auto& made = Last("new")->effect.condition;
    EXPECT_EQ(made.type, SDL_HAPTIC_DAMPER);
    EXPECT_EQ(made.direction.type, SDL_HAPTIC_CARTESIAN);
    EXPECT_EQ(made.direction.dir[0], -1);
    // 2500 * 32767 / 10000 = 8191.75, cut to 8191. One condition was given for two axes, so both
    // entries carry it.
    EXPECT_EQ(made.right_coeff[0], 8191);
    EXPECT_EQ(made.right_coeff[1], 8191);
    // Saturation uses the full unsigned range, so 10000 becomes 65535 and not 32767.
    EXPECT_EQ(made.right_sat[0], 65535);
    EXPECT_EQ(made.left_sat[0], 0);
    damper->Release();

    // Kinds the device does not have, and malformed parameters.
    IDirectInputEffect* none = nullptr;
    // The parameters are still the valid ones used for the damper, so the refusal is about the
    // kind of effect.
    EXPECT_EQ(device->CreateEffect(GUID_Spring, &e, &none, nullptr), DIERR_DEVICENOTREG);
    // Three bytes cannot hold a DICONDITION, so the size is refused.
    e.cbTypeSpecificParams = 3;
    EXPECT_EQ(device->CreateEffect(GUID_Damper, &e, &none, nullptr), DIERR_INVALIDPARAM);
    e.dwSize = 12;
    EXPECT_EQ(device->CreateEffect(GUID_Damper, &e, &none, nullptr), DIERR_INVALIDPARAM);
    EXPECT_EQ(none, nullptr);
}

// Before the device is acquired an effect is made but not downloaded; starting it later
// downloads it.
TEST_F(DinputEffects, DownloadWaitsForAcquisition) {
    ASSERT_EQ(device->Unacquire(), DI_OK);
    DICONSTANTFORCE force{2000};
    DIEFFECT e = PolarEffect(9000, INFINITE, 5000, &force);
    IDirectInputEffect* effect = nullptr;
    // Empties the record, so that a "new" found later must come from this test's own effect.
    vantor::testing::ClearRecordedHapticCalls();
    // DI_DOWNLOADSKIPPED is a success code: the effect object exists and has to be released,
    // though nothing has reached the haptic device.
    ASSERT_EQ(device->CreateEffect(GUID_ConstantForce, &e, &effect, nullptr), DI_DOWNLOADSKIPPED);
    EXPECT_EQ(Last("new"), nullptr);
    EXPECT_EQ(effect->Start(1, 0), DIERR_NOTEXCLUSIVEACQUIRED);
    ASSERT_EQ(device->Acquire(), DI_OK);
    ASSERT_EQ(effect->Start(INFINITE, 0), DI_OK);
    ASSERT_NE(Last("new"), nullptr);
    // The gain is folded into the level: 2000 * 5000 / 10000 = 1000, and 1000 * 32767 / 10000 =
    // 3276.7, cut to 3276.
    EXPECT_EQ(Last("new")->effect.constant.level, 3276);  // 2000 at half gain
    EXPECT_EQ(Last("new")->effect.constant.length, SDL_HAPTIC_INFINITY);
    // An endless repeat count is translated to SDL's own constant, separately from the endless
    // length above.
    EXPECT_EQ(Last("run")->iterations, SDL_HAPTIC_INFINITY);
    effect->Release();
}

TEST_F(DinputEffects, AutoCenterProperty) {
    DIPROPDWORD value{};
    // DIPH_DEVICE addresses the whole device, so the object field is 0.
    value.diph = {sizeof(value), sizeof(DIPROPHEADER), 0, DIPH_DEVICE};
    value.dwData = DIPROPAUTOCENTER_ON;
    ASSERT_EQ(device->SetProperty(DIPROP_AUTOCENTER, &value.diph), DI_OK);
    ASSERT_NE(Last("autocenter"), nullptr);
    // SDL takes autocentering as a percentage, so on becomes 100 and off becomes 0.
    EXPECT_EQ(Last("autocenter")->value, 100);
    value.dwData = DIPROPAUTOCENTER_OFF;
    ASSERT_EQ(device->SetProperty(DIPROP_AUTOCENTER, &value.diph), DI_OK);
    EXPECT_EQ(Last("autocenter")->value, 0);
    // Neither the on nor the off value, so it is refused instead of being taken as on.
    value.dwData = 7;
    EXPECT_EQ(device->SetProperty(DIPROP_AUTOCENTER, &value.diph), DIERR_INVALIDPARAM);
}

}  // namespace
