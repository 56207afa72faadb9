/*
 * Provides the DirectInput 8 interfaces on top of SDL: keyboard and mouse through a shared input
 * tracker, joysticks and force feedback through SDL's joystick and haptic calls.
 * DirectInput8Create starts the subsystems and hands out the DirectInput object, which lists
 * devices and creates them from their GUIDs. A device needs a data format before it can be
 * acquired, and must be acquired before its state can be read. Joystick effects keep their own
 * copy of their parameters and reach the hardware through a link shared with their device, open to
 * them only while that device is acquired exclusively.
 */
#include "platform/dinput/dinput.h"

#include "platform/base/saturating.h"

#include <SDL2/SDL.h>

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "platform/dinput/haptics.h"
#include "platform/dinput/input_tracker.h"
#include "platform/win32/window.h"

namespace {

// The family goes in Data1 and the number in Data2 over a fixed tail, so two GUIDs made here are
// equal only when both family and number match.
constexpr GUID MakeGuid(uint32_t family, uint16_t number) {
    return GUID{family, number, 0x5654, {0x8A, 0x4E, 0x56, 0x41, 0x4E, 0x54, 0x4F, 0x52}};
}
constexpr uint32_t kDeviceFamily = 0x44455643;    // system devices
constexpr uint32_t kEffectFamily = 0x45464654;    // effect kinds
constexpr uint32_t kObjectFamily = 0x4F424A54;    // object kinds
constexpr uint32_t kJoystickFamily = 0x4A4F5953;  // instance: Data2/Data3 hold the SDL id

// Only Data1 is set. Data3 stays zero, where MakeGuid puts a nonzero value, so a property can't be
// mistaken for a device, effect or object GUID.
constexpr GUID PropertyGuid(uint32_t number) { return GUID{number, 0, 0, {0, 0, 0, 0, 0, 0, 0, 0}}; }

}  // namespace

const GUID GUID_SysKeyboard = MakeGuid(kDeviceFamily, 1);
const GUID GUID_SysMouse = MakeGuid(kDeviceFamily, 2);
const GUID IID_IDirectInput8A = MakeGuid(kDeviceFamily, 8);
const GUID GUID_ConstantForce = MakeGuid(kEffectFamily, 1);
const GUID GUID_RampForce = MakeGuid(kEffectFamily, 2);
const GUID GUID_Square = MakeGuid(kEffectFamily, 3);
const GUID GUID_Sine = MakeGuid(kEffectFamily, 4);
const GUID GUID_Triangle = MakeGuid(kEffectFamily, 5);
const GUID GUID_SawtoothUp = MakeGuid(kEffectFamily, 6);
const GUID GUID_SawtoothDown = MakeGuid(kEffectFamily, 7);
const GUID GUID_Spring = MakeGuid(kEffectFamily, 8);
const GUID GUID_Damper = MakeGuid(kEffectFamily, 9);
const GUID GUID_Inertia = MakeGuid(kEffectFamily, 10);
const GUID GUID_Friction = MakeGuid(kEffectFamily, 11);
const GUID GUID_CustomForce = MakeGuid(kEffectFamily, 12);
const GUID GUID_XAxis = MakeGuid(kObjectFamily, 1);
const GUID GUID_YAxis = MakeGuid(kObjectFamily, 2);
const GUID GUID_ZAxis = MakeGuid(kObjectFamily, 3);
const GUID GUID_RxAxis = MakeGuid(kObjectFamily, 4);
const GUID GUID_RyAxis = MakeGuid(kObjectFamily, 5);
const GUID GUID_RzAxis = MakeGuid(kObjectFamily, 6);
const GUID GUID_Slider = MakeGuid(kObjectFamily, 7);
const GUID GUID_Button = MakeGuid(kObjectFamily, 8);
const GUID GUID_POV = MakeGuid(kObjectFamily, 9);
const GUID GUID_Key = MakeGuid(kObjectFamily, 10);
const GUID DIPROP_BUFFERSIZE = PropertyGuid(1);
const GUID DIPROP_AXISMODE = PropertyGuid(2);
const GUID DIPROP_GRANULARITY = PropertyGuid(3);
const GUID DIPROP_RANGE = PropertyGuid(4);
const GUID DIPROP_DEADZONE = PropertyGuid(5);
const GUID DIPROP_SATURATION = PropertyGuid(6);
const GUID DIPROP_FFGAIN = PropertyGuid(7);
const GUID DIPROP_FFLOAD = PropertyGuid(8);
const GUID DIPROP_AUTOCENTER = PropertyGuid(9);

// These formats list no objects. SetDataFormat recognises them by address, and their data size is
// what GetDeviceState later demands of the caller's buffer.
const DIDATAFORMAT c_dfDIKeyboard{sizeof(DIDATAFORMAT), 0, 0, 256, 0, nullptr};
const DIDATAFORMAT c_dfDIMouse{sizeof(DIDATAFORMAT), 0, 0, sizeof(DIMOUSESTATE), 0, nullptr};
const DIDATAFORMAT c_dfDIMouse2{sizeof(DIDATAFORMAT), 0, 0, sizeof(DIMOUSESTATE2), 0, nullptr};
const DIDATAFORMAT c_dfDIJoystick{sizeof(DIDATAFORMAT), 0, 0, sizeof(DIJOYSTATE), 0, nullptr};
const DIDATAFORMAT c_dfDIJoystick2{sizeof(DIDATAFORMAT), 0, 0, sizeof(DIJOYSTATE2), 0, nullptr};

namespace {

using namespace vantor::platform;

// The target must hold MAX_PATH characters; a longer name is cut and still ends in a zero.
void CopyName(char* out, const std::string& name) { std::snprintf(out, MAX_PATH, "%s", name.c_str()); }

// Gives 0 both for a null window and for one that has no SDL window, and InForeground relies on
// that.
uint32_t SdlWindowId(HWND window) {
    SDL_Window* sdl = window ? GetSdlWindow(window) : nullptr;
    return sdl ? SDL_GetWindowID(sdl) : 0;
}

// ---------------------------------------------------------------------------------------
// Keyboard and mouse.

class SystemDevice final : public ComObject<IDirectInputDevice8> {
public:
    explicit SystemDevice(bool keyboard) : keyboard_(keyboard) {}

    // Formats are compared by address, so a caller's own copy is refused even with equal contents.
    // The format can't change while acquired because it fixes the buffer size and the number of
    // mouse buttons returned.
    HRESULT SetDataFormat(const DIDATAFORMAT* format) override {
        if (acquired_) return DIERR_ACQUIRED;
        if (keyboard_ ? format != &c_dfDIKeyboard : (format != &c_dfDIMouse && format != &c_dfDIMouse2))
            return DIERR_INVALIDPARAM;
        format_ = format;
        return DI_OK;
    }
    HRESULT SetCooperativeLevel(HWND window, DWORD flags) override {
        bool exclusive = flags & DISCL_EXCLUSIVE, nonExclusive = flags & DISCL_NONEXCLUSIVE;
        bool foreground = flags & DISCL_FOREGROUND, background = flags & DISCL_BACKGROUND;
        // Exactly one flag of each pair must be given; neither and both fail the same way, since
        // the two booleans are then equal.
        if (exclusive == nonExclusive || foreground == background) return DIERR_INVALIDPARAM;
        // Foreground mode is judged by the focus of this window, so it can't do without one.
        if (foreground && !window) return DIERR_INVALIDPARAM;
        // An exclusive keyboard in the background is not allowed.
        if (keyboard_ && exclusive && background) return DIERR_UNSUPPORTED;
        window_ = window;
        foreground_ = foreground;
        return DI_OK;
    }
    HRESULT Acquire() override {
        // Without a format there is no size to check the caller's buffer against, so SetDataFormat
        // has to come first.
        if (!format_) return DIERR_INVALIDPARAM;
        if (acquired_) return S_FALSE;
        if (!tracker::EnsureTracking()) return DIERR_NOTINITIALIZED;
        if (!InForeground()) return DIERR_OTHERAPPHASPRIO;
        acquired_ = true;
        // The current totals become the baseline, so movement made before acquisition doesn't show
        // up in the first relative read.
        tracker::MouseTotals totals = tracker::ReadMouse();
        lastX_ = totals.x;
        lastY_ = totals.y;
        lastZ_ = totals.z;
        // Buffered reading also starts here; events recorded earlier are not delivered.
        nextSequence_ = tracker::NextSequence();
        return DI_OK;
    }
    HRESULT Unacquire() override {
        if (!acquired_) return S_FALSE;
        acquired_ = false;
        return DI_OK;
    }
    HRESULT GetDeviceState(DWORD size, void* data) override {
        if (!data) return DIERR_INVALIDPARAM;
        if (!format_ || size != format_->dwDataSize) return DIERR_INVALIDPARAM;
        if (!acquired_) return DIERR_NOTACQUIRED;
        // SDL collects pending input only when pumped, so this comes before the tracker is read,
        // and only if the video subsystem is running.
        if (SDL_WasInit(SDL_INIT_VIDEO)) SDL_PumpEvents();
        // Losing focus ends the acquisition. The caller has to call Acquire again, which takes a
        // new baseline and so leaves out what happened in between.
        if (!InForeground()) {
            acquired_ = false;
            return DIERR_INPUTLOST;
        }
        if (keyboard_) {
            // The size check above has already matched the buffer to the 256 bytes of the keyboard
            // format.
            tracker::ReadKeys(static_cast<BYTE*>(data));
            return DI_OK;
        }
        tracker::MouseTotals totals = tracker::ReadMouse();
        auto* state = static_cast<DIMOUSESTATE2*>(data);
        if (absolute_) {
            state->lX = ClampToInt(totals.x);
            state->lY = ClampToInt(totals.y);
            state->lZ = ClampToInt(totals.z);
        } else {
            // Relative mode reports the movement since the last read: a total of 120 after a
            // stored 100 gives 20. The subtraction is done on the 64-bit totals and only the
            // result is narrowed.
            state->lX = ClampToInt(totals.x - lastX_);
            state->lY = ClampToInt(totals.y - lastY_);
            state->lZ = ClampToInt(totals.z - lastZ_);
        }
        // Moving the baseline on each read makes a second read without motion return zero.
        lastX_ = totals.x;
        lastY_ = totals.y;
        lastZ_ = totals.z;
        // The smaller structure has room for four buttons, the larger for eight; copying eight
        // into the smaller would write past the caller's buffer.
        int buttons = size == sizeof(DIMOUSESTATE) ? 4 : 8;
        std::memcpy(state->rgbButtons, totals.buttons, buttons);
        return DI_OK;
    }
    // Reads buffered events from nextSequence_ onward. With a null data pointer nothing is copied,
    // but the count is still returned and, unless peeking, those events are consumed, which lets a
    // caller flush the buffer.
    HRESULT GetDeviceData(DWORD objectSize, DIDEVICEOBJECTDATA* data, DWORD* count, DWORD flags) override {
        constexpr DWORD kPeek = 1;
        if (!count || objectSize != sizeof(DIDEVICEOBJECTDATA)) return DIERR_INVALIDPARAM;
        // A buffer size of zero means buffered reading was not switched on through
        // DIPROP_BUFFERSIZE.
        if (bufferSize_ == 0) return DIERR_NOTINITIALIZED;
        if (!acquired_) return DIERR_NOTACQUIRED;
        if (SDL_WasInit(SDL_INIT_VIDEO)) SDL_PumpEvents();
        if (!InForeground()) {
            acquired_ = false;
            return DIERR_INPUTLOST;
        }
        bool overflowed = false;
        std::vector<tracker::InputEvent> events = tracker::EventsSince(nextSequence_, keyboard_, overflowed);
        // Only the newest buffer-size events are kept for the reader.
        if (events.size() > bufferSize_) {
            // With a buffer size of 4 and 10 waiting events the 6 oldest go and the last 4 stay.
            // The loss is reported through the return value.
            events.erase(events.begin(), events.end() - bufferSize_);
            overflowed = true;
        }
        // A null data pointer asks about everything waiting, so the incoming count is ignored in
        // that case.
        DWORD wanted = data ? *count : static_cast<DWORD>(events.size());
        DWORD given = std::min<DWORD>(wanted, static_cast<DWORD>(events.size()));
        for (DWORD i = 0; data && i < given; ++i) {
            data[i].dwOfs = events[i].offset;
            data[i].dwData = events[i].data;
            data[i].dwTimeStamp = events[i].timeStamp;
            // The caller gets only the low 32 bits of the sequence, while the reading position is
            // kept in 64 bits.
            data[i].dwSequence = static_cast<DWORD>(events[i].sequence);
            data[i].uAppData = 0;
        }
        // A peek leaves the position alone, so the next call sees the same events again. Otherwise
        // it moves just past the last event given: taking 3 of 5 leaves the fourth for next time.
        // If nothing was given after an overflow, it jumps to the tracker's next sequence.
        if (!(flags & kPeek)) {
            if (given > 0) nextSequence_ = events[given - 1].sequence + 1;
            else if (overflowed) nextSequence_ = tracker::NextSequence();
        }
        *count = given;
        // S_FALSE is a success code, so a FAILED test won't notice the overflow; the events
        // returned with it are still valid.
        return overflowed ? S_FALSE : DI_OK;
    }
    // Keyboard and mouse are brought up to date inside the read calls, so polling has nothing to
    // do beyond checking the acquisition.
    HRESULT Poll() override { return acquired_ ? DI_NOEFFECT : DIERR_NOTACQUIRED; }
    HRESULT SetProperty(REFGUID property, const DIPROPHEADER* header) override {
        if (!header || header->dwHeaderSize != sizeof(DIPROPHEADER)) return DIERR_INVALIDPARAM;
        if (IsEqualGUID(property, DIPROP_BUFFERSIZE)) {
            // The header is only the front of a larger structure, so its full size must be
            // confirmed before the cast below reads the value behind it.
            if (header->dwSize != sizeof(DIPROPDWORD) || header->dwHow != DIPH_DEVICE) return DIERR_INVALIDPARAM;
            if (acquired_) return DIERR_ACQUIRED;
            // Zero turns buffered reading off again.
            bufferSize_ = reinterpret_cast<const DIPROPDWORD*>(header)->dwData;
            return DI_OK;
        }
        if (!keyboard_ && IsEqualGUID(property, DIPROP_AXISMODE)) {
            if (header->dwSize != sizeof(DIPROPDWORD) || header->dwHow != DIPH_DEVICE) return DIERR_INVALIDPARAM;
            if (acquired_) return DIERR_ACQUIRED;
            // Any value other than DIPROPAXISMODE_ABS selects relative mode.
            absolute_ = reinterpret_cast<const DIPROPDWORD*>(header)->dwData == DIPROPAXISMODE_ABS;
            return DI_OK;
        }
        return DIERR_UNSUPPORTED;
    }
    HRESULT GetProperty(REFGUID property, DIPROPHEADER* header) override {
        // Both properties answered here are a single DWORD, so one size check covers them before
        // the cast.
        if (!header || header->dwHeaderSize != sizeof(DIPROPHEADER) || header->dwSize != sizeof(DIPROPDWORD))
            return DIERR_INVALIDPARAM;
        auto* value = reinterpret_cast<DIPROPDWORD*>(header);
        if (IsEqualGUID(property, DIPROP_BUFFERSIZE)) {
            value->dwData = bufferSize_;
            return DI_OK;
        }
        if (!keyboard_ && IsEqualGUID(property, DIPROP_AXISMODE)) {
            value->dwData = absolute_ ? DIPROPAXISMODE_ABS : DIPROPAXISMODE_REL;
            return DI_OK;
        }
        return DIERR_UNSUPPORTED;
    }
    HRESULT GetDeviceInfo(DIDEVICEINSTANCE* instance) override {
        if (!instance || instance->dwSize != sizeof(DIDEVICEINSTANCE)) return DIERR_INVALIDPARAM;
        FillInstance(keyboard_, instance);
        return DI_OK;
    }
    HRESULT EnumObjects(LPDIENUMDEVICEOBJECTSCALLBACKA callback, void* ref, DWORD flags) override {
        if (!callback) return DIERR_INVALIDPARAM;
        DIDEVICEOBJECTINSTANCE object{};
        object.dwSize = sizeof(object);
        if (keyboard_) {
            // Keys count as buttons, so a filter without the button bit yields an empty but
            // successful enumeration. DIDFT_ALL is compared as a whole value instead of being
            // tested as a bit.
            if (flags != DIDFT_ALL && !(flags & DIDFT_BUTTON)) return DI_OK;
            for (int code = 1; code < 256; ++code) {
                // Codes without an SDL counterpart are left out, so the reported offsets can have
                // gaps.
                if (SdlScancodeFromScanCode(static_cast<BYTE>(code)) == 0) continue;
                object.guidType = GUID_Key;
                // The scan code serves as both the offset and the instance number of the key.
                object.dwOfs = code;
                object.dwType = DIDFT_PSHBUTTON | DIDFT_MAKEINSTANCE(code);
                const char* name = SDL_GetScancodeName(
                    static_cast<SDL_Scancode>(SdlScancodeFromScanCode(static_cast<BYTE>(code))));
                CopyName(object.tszName, name);
                // The same object is refilled for each key, so a callback that wants to keep it
                // must copy it.
                if (callback(&object, ref) == DIENUM_STOP) break;
            }
            return DI_OK;
        }
        struct Entry {
            const GUID* type;
            DWORD offset, kind;
            const char* name;
        };
        const Entry entries[] = {
            {&GUID_XAxis, DIMOFS_X, DIDFT_RELAXIS, "X Axis"},
            {&GUID_YAxis, DIMOFS_Y, DIDFT_RELAXIS, "Y Axis"},
            {&GUID_ZAxis, DIMOFS_Z, DIDFT_RELAXIS, "Wheel"},
            {&GUID_Button, DIMOFS_BUTTON0, DIDFT_PSHBUTTON, "Button 0"},
            {&GUID_Button, DIMOFS_BUTTON1, DIDFT_PSHBUTTON, "Button 1"},
            {&GUID_Button, DIMOFS_BUTTON2, DIDFT_PSHBUTTON, "Button 2"},
            {&GUID_Button, DIMOFS_BUTTON3, DIDFT_PSHBUTTON, "Button 3"},
        };
        int instanceNumber = 0;
        for (const Entry& e : entries) {
            // An entry is passed on if the caller asked for everything or for its kind, axis or
            // button.
            if (flags != DIDFT_ALL && !(flags & e.kind)) continue;
            object.guidType = *e.type;
            object.dwOfs = e.offset;
            object.dwType = e.kind | DIDFT_MAKEINSTANCE(instanceNumber++);
            CopyName(object.tszName, e.name);
            if (callback(&object, ref) == DIENUM_STOP) break;
        }
        return DI_OK;
    }
    // Keyboard and mouse have no effects: the callback is checked but not called, and the
    // enumeration succeeds empty.
    HRESULT EnumEffects(LPDIENUMEFFECTSCALLBACKA callback, void*, DWORD) override {
        return callback ? DI_OK : DIERR_INVALIDPARAM;
    }
    HRESULT CreateEffect(REFGUID, const DIEFFECT*, IDirectInputEffect** result, IUnknown*) override {
        // The result is cleared even though the call fails, so the caller isn't left with a stale
        // pointer.
        if (result) *result = nullptr;
        return DIERR_UNSUPPORTED;
    }
    HRESULT SendForceFeedbackCommand(DWORD) override { return DIERR_UNSUPPORTED; }

    // Static so that EnumDevices can describe the keyboard and mouse without creating them. The
    // caller sets and checks dwSize, which is not touched here.
    static void FillInstance(bool keyboard, DIDEVICEINSTANCE* instance) {
        instance->guidInstance = keyboard ? GUID_SysKeyboard : GUID_SysMouse;
        // There is one keyboard and one mouse, so product and instance share a GUID.
        instance->guidProduct = instance->guidInstance;
        instance->dwDevType = keyboard ? DI8DEVTYPE_KEYBOARD : DI8DEVTYPE_MOUSE;
        CopyName(instance->tszInstanceName, keyboard ? "Keyboard" : "Mouse");
        CopyName(instance->tszProductName, keyboard ? "Keyboard" : "Mouse");
        instance->guidFFDriver = GUID{};
        instance->wUsagePage = 1;
        instance->wUsage = keyboard ? 6 : 2;
    }

private:
    bool InForeground() const {
        // In background mode focus doesn't matter, and the window may be null.
        if (!foreground_) return true;
        uint32_t id = SdlWindowId(window_);
        // A window without an SDL window of its own has no focus of its own to lose.
        return id == 0 || tracker::WindowHasFocus(id);
    }

    bool keyboard_;
    // Points at one of the shared format constants and is null until SetDataFormat succeeds.
    const DIDATAFORMAT* format_ = nullptr;
    HWND window_ = nullptr;
    bool foreground_ = false;
    bool acquired_ = false;
    bool absolute_ = false;
    // The most events one buffered read can return; zero means buffered reading is off.
    DWORD bufferSize_ = 0;
    // Sequence number of the first event not yet given to the buffered reader. GetDeviceState
    // doesn't move it, so the two ways of reading don't disturb each other.
    uint64_t nextSequence_ = 0;
    // Mouse totals at the last GetDeviceState or Acquire, from which relative motion is measured.
    int64_t lastX_ = 0, lastY_ = 0, lastZ_ = 0;
};

// ---------------------------------------------------------------------------------------
// Joysticks and their effects.

struct HapticLink {
    // Opened on first need by JoystickDevice and null until then, so a user of the link must be
    // ready for null.
    std::unique_ptr<HapticDevice> device;
    // Set when the owning JoystickDevice is destroyed. Effects can outlive it, and this tells them
    // that their hardware ids went with it.
    bool deviceGone = false;
    // True only during an exclusive acquisition; a non-exclusive one leaves it false and effects
    // can't be played.
    bool acquired = false;
};

// Splits the SDL instance id over Data2 and Data3: 0x00012345 becomes 0x0001 and 0x2345.
// JoystickIdFromGuid puts it together again. The instance id is used because device indexes shift
// as controllers come and go.
GUID JoystickInstanceGuid(SDL_JoystickID id) {
    GUID g = MakeGuid(kJoystickFamily, 0);
    uint32_t value = static_cast<uint32_t>(id);
    g.Data2 = static_cast<uint16_t>(value >> 16);
    g.Data3 = static_cast<uint16_t>(value & 0xFFFF);
    return g;
}

bool JoystickIdFromGuid(REFGUID guid, SDL_JoystickID& id) {
    GUID probe = guid;
    // The id fields are cleared on both sides so that only the family part is compared. MakeGuid
    // fills Data3 with its fixed value, so it has to be cleared in the reference as well.
    probe.Data2 = 0;
    probe.Data3 = 0;
    GUID family = MakeGuid(kJoystickFamily, 0);
    family.Data3 = 0;
    // On a mismatch id is left unset, so callers must look at the result before using it.
    if (!IsEqualGUID(probe, family)) return false;
    id = static_cast<SDL_JoystickID>((static_cast<uint32_t>(guid.Data2) << 16) | guid.Data3);
    return true;
}

// Returns -1 when the controller is no longer connected. An index holds only until the device list
// changes, so callers look it up right before using it.
int DeviceIndexOf(SDL_JoystickID id) {
    int count = SDL_NumJoysticks();
    for (int i = 0; i < count; ++i)
        if (SDL_JoystickGetDeviceInstanceID(i) == id) return i;
    return -1;
}

std::string JoystickName(int index) {
    const char* name = SDL_JoystickNameForIndex(index);
    // SDL may return null for a nameless controller, and a std::string can't be built from null.
    return name ? name : "Joystick";
}

struct EffectParameters {
    // Only the coordinate bits are kept here, and they say how direction is to be read.
    DWORD flags = 0;
    DWORD duration = 0;
    DWORD samplePeriod = 0;
    // Full strength unless the caller sets a gain.
    DWORD gain = DI_FFNOMINALMAX;
    DWORD triggerButton = DIEB_NOTRIGGER;
    DWORD triggerRepeat = 0;
    DWORD startDelay = 0;
    // Number of valid entries in direction, at most 3; zero until direction or axes are given.
    DWORD axes = 0;
    LONG direction[3] = {};
    bool hasEnvelope = false;
    DIENVELOPE envelope{};
    // Raw bytes of the structure that belongs to the effect's kind, copied so that the caller's
    // memory needn't outlive the call. Empty means none were given yet, and BuildSdlEffect then
    // refuses to build.
    std::vector<uint8_t> typeSpecific;
};

enum class EffectKind { Constant, Ramp, Periodic, Condition, Custom, Unknown };

// Looks up the kind and the SDL type for an effect GUID. GUIDs that are not in the table, such as
// GUID_Square and GUID_CustomForce, come out as Unknown with type 0.
EffectKind KindOf(REFGUID guid, Uint16& sdlType) {
    struct Row {
        const GUID* guid;
        EffectKind kind;
        Uint16 sdlType;
    };
    const Row rows[] = {
        {&GUID_ConstantForce, EffectKind::Constant, SDL_HAPTIC_CONSTANT},
        {&GUID_RampForce, EffectKind::Ramp, SDL_HAPTIC_RAMP},
        {&GUID_Sine, EffectKind::Periodic, SDL_HAPTIC_SINE},
        {&GUID_Triangle, EffectKind::Periodic, SDL_HAPTIC_TRIANGLE},
        {&GUID_SawtoothUp, EffectKind::Periodic, SDL_HAPTIC_SAWTOOTHUP},
        {&GUID_SawtoothDown, EffectKind::Periodic, SDL_HAPTIC_SAWTOOTHDOWN},
        {&GUID_Spring, EffectKind::Condition, SDL_HAPTIC_SPRING},
        {&GUID_Damper, EffectKind::Condition, SDL_HAPTIC_DAMPER},
        {&GUID_Inertia, EffectKind::Condition, SDL_HAPTIC_INERTIA},
        {&GUID_Friction, EffectKind::Condition, SDL_HAPTIC_FRICTION},
    };
    for (const Row& r : rows) {
        if (IsEqualGUID(guid, *r.guid)) {
            sdlType = r.sdlType;
            return r.kind;
        }
    }
    sdlType = 0;
    return EffectKind::Unknown;
}

Sint16 ScaleSigned(LONG value, DWORD gain) {
    // Clamping first keeps the result within plus or minus 32767, which fits a Sint16.
    int64_t v = static_cast<int64_t>(std::clamp<LONG>(value, -DI_FFNOMINALMAX, DI_FFNOMINALMAX));
    v = v * 32767 / DI_FFNOMINALMAX;
    // Value 5000 with gain 5000 becomes 16383 in the step above and 8191 here. The products are
    // formed in 64 bits and the divisions cut toward zero, so both signs scale alike.
    v = v * std::min<DWORD>(gain, DI_FFNOMINALMAX) / DI_FFNOMINALMAX;
    return static_cast<Sint16>(v);
}

// Maps 0 to 10000 onto the full 16-bit range: 5000 gives 32767 and anything from 10000 up gives
// 65535.
Uint16 ScaleUnsigned(DWORD value) {
    uint64_t v = std::min<DWORD>(value, DI_FFNOMINALMAX);
    return static_cast<Uint16>(v * 65535 / DI_FFNOMINALMAX);
}

Uint32 MillisecondsOf(DWORD microseconds) {
    // The infinite value needs its own case, since dividing it by 1000 would give a finite time of
    // 4294967 ms. Times below one millisecond become 0.
    return microseconds == INFINITE ? SDL_HAPTIC_INFINITY : microseconds / 1000;
}

Uint16 ShortMilliseconds(DWORD microseconds) {
    // These SDL fields have 16 bits, so longer times stop at 65535 ms: 70 seconds would otherwise
    // wrap round to 4464 ms.
    return static_cast<Uint16>(std::min<DWORD>(microseconds / 1000, 0xFFFF));
}

bool ValidateParameters(const DIEFFECT* effect) { return effect && effect->dwSize == sizeof(DIEFFECT); }

// Copies the parts of a DIEFFECT named by flags into kept parameters.
HRESULT ApplyParameters(EffectKind kind, const DIEFFECT* in, DWORD flags, EffectParameters& p) {
    if (flags & DIEP_TYPESPECIFICPARAMS) {
        // Each kind has its own structure, and the size given must match it before the bytes are
        // kept, because BuildSdlEffect later copies them out by that size.
        size_t size = in->cbTypeSpecificParams;
        size_t expected = 0;
        switch (kind) {
            case EffectKind::Constant: expected = sizeof(DICONSTANTFORCE); break;
            case EffectKind::Ramp: expected = sizeof(DIRAMPFORCE); break;
            case EffectKind::Periodic: expected = sizeof(DIPERIODIC); break;
            case EffectKind::Condition: expected = sizeof(DICONDITION); break;
            default: return DIERR_UNSUPPORTED;
        }
        // Conditions may give one block per axis.
        bool ok = kind == EffectKind::Condition ? (size >= expected && size % expected == 0 && size <= 3 * expected)
                                                : size == expected;
        // A condition may bring one, two or three whole blocks; the other kinds need exactly one
        // structure. Null data is refused even when the size is right.
        if (!ok || !in->lpvTypeSpecificParams) return DIERR_INVALIDPARAM;
        const auto* bytes = static_cast<const uint8_t*>(in->lpvTypeSpecificParams);
        p.typeSpecific.assign(bytes, bytes + size);
    }
    if (flags & DIEP_DIRECTION) {
        DWORD coordinates = in->dwFlags & (DIEFF_CARTESIAN | DIEFF_POLAR | DIEFF_SPHERICAL);
        DWORD axes = in->cAxes;
        // The count is limited to the three entries of the kept direction array.
        if (coordinates == 0 || axes == 0 || axes > 3 || !in->rglDirection) return DIERR_INVALIDPARAM;
        // A polar direction is defined only for two axes.
        if (coordinates == DIEFF_POLAR && axes != 2) return DIERR_INVALIDPARAM;
        // The old coordinate bits are removed first, otherwise a change from polar to Cartesian
        // would leave both set and DirectionOf would still choose polar.
        p.flags = (p.flags & ~(DIEFF_CARTESIAN | DIEFF_POLAR | DIEFF_SPHERICAL)) | coordinates;
        p.axes = axes;
        // Entries beyond the given axes are zeroed so that an earlier, longer direction leaves
        // nothing behind.
        for (DWORD i = 0; i < 3; ++i) p.direction[i] = i < axes ? in->rglDirection[i] : 0;
    }
    if (flags & DIEP_AXES) {
        if (in->cAxes == 0 || in->cAxes > 3 || !in->rgdwAxes) return DIERR_INVALIDPARAM;
        // Only the number of axes is kept, not which objects they name.
        p.axes = in->cAxes;
    }
    // The plain values are stored as given, so GetParameters returns them unchanged; clamping and
    // unit changes wait until the SDL effect is built.
    if (flags & DIEP_DURATION) p.duration = in->dwDuration;
    if (flags & DIEP_SAMPLEPERIOD) p.samplePeriod = in->dwSamplePeriod;
    if (flags & DIEP_GAIN) p.gain = in->dwGain;
    if (flags & DIEP_TRIGGERBUTTON) p.triggerButton = in->dwTriggerButton;
    if (flags & DIEP_TRIGGERREPEATINTERVAL) p.triggerRepeat = in->dwTriggerRepeatInterval;
    if (flags & DIEP_STARTDELAY) p.startDelay = in->dwStartDelay;
    if (flags & DIEP_ENVELOPE) {
        // Naming the envelope in flags but passing a null pointer removes the one kept before.
        p.hasEnvelope = in->lpEnvelope != nullptr;
        if (in->lpEnvelope) {
            if (in->lpEnvelope->dwSize != sizeof(DIENVELOPE)) return DIERR_INVALIDPARAM;
            p.envelope = *in->lpEnvelope;
        }
    }
    return DI_OK;
}

SDL_HapticDirection DirectionOf(const EffectParameters& p) {
    SDL_HapticDirection d{};
    if (p.flags & DIEFF_POLAR) {
        d.type = SDL_HAPTIC_POLAR;
        // Both APIs give angles in hundredths of a degree, so they pass through unscaled.
        d.dir[0] = p.direction[0];
    } else if (p.flags & DIEFF_SPHERICAL) {
        d.type = SDL_HAPTIC_SPHERICAL;
        d.dir[0] = p.direction[0];
        d.dir[1] = p.direction[1];
    } else {
        // Also the result when no direction was ever set: the vector is then all zeros.
        d.type = SDL_HAPTIC_CARTESIAN;
        for (int i = 0; i < 3; ++i) d.dir[i] = p.direction[i];
    }
    return d;
}

// A template because SDL's effect structures are separate types that merely share these field
// names.
template <typename Sdl>
void FillCommon(const EffectParameters& p, Sdl& e) {
    e.direction = DirectionOf(p);
    e.length = MillisecondsOf(p.duration);
    e.delay = ShortMilliseconds(p.startDelay);
    // Zero stands for no trigger, so real buttons move up by one: button 0 is passed on as 1.
    e.button = p.triggerButton == DIEB_NOTRIGGER ? 0 : static_cast<Uint16>(p.triggerButton + 1);
    e.interval = ShortMilliseconds(p.triggerRepeat);
}

template <typename Sdl>
void FillEnvelope(const EffectParameters& p, Sdl& e) {
    // Leaving early keeps the zeros that BuildSdlEffect put there, which means no attack and no
    // fade. Conditions don't come through here, as their SDL structure has no envelope fields.
    if (!p.hasEnvelope) return;
    e.attack_length = ShortMilliseconds(p.envelope.dwAttackTime);
    e.attack_level = ScaleUnsigned(p.envelope.dwAttackLevel);
    e.fade_length = ShortMilliseconds(p.envelope.dwFadeTime);
    e.fade_level = ScaleUnsigned(p.envelope.dwFadeLevel);
}

// Turns the kept parameters into the SDL form. The result is usable only when this returns true;
// on false it may be just zeroed.
bool BuildSdlEffect(EffectKind kind, Uint16 sdlType, const EffectParameters& p, SDL_HapticEffect& out) {
    out = SDL_HapticEffect{};
    if (p.typeSpecific.empty()) return false;
    switch (kind) {
        case EffectKind::Constant: {
            DICONSTANTFORCE c;
            // The bytes are copied into a real structure because the vector holds plain uint8_t
            // data. ApplyParameters has already checked that there are enough of them.
            std::memcpy(&c, p.typeSpecific.data(), sizeof(c));
            out.constant.type = sdlType;
            FillCommon(p, out.constant);
            FillEnvelope(p, out.constant);
            // Gain is multiplied into the force levels here, so a new gain takes effect only once
            // the effect is built and uploaded again.
            out.constant.level = ScaleSigned(c.lMagnitude, p.gain);
            return true;
        }
        case EffectKind::Ramp: {
            DIRAMPFORCE r;
            std::memcpy(&r, p.typeSpecific.data(), sizeof(r));
            out.ramp.type = sdlType;
            FillCommon(p, out.ramp);
            FillEnvelope(p, out.ramp);
            out.ramp.start = ScaleSigned(r.lStart, p.gain);
            out.ramp.end = ScaleSigned(r.lEnd, p.gain);
            return true;
        }
        case EffectKind::Periodic: {
            DIPERIODIC w;
            std::memcpy(&w, p.typeSpecific.data(), sizeof(w));
            out.periodic.type = sdlType;
            FillCommon(p, out.periodic);
            FillEnvelope(p, out.periodic);
            out.periodic.period = static_cast<Uint16>(std::min<DWORD>(w.dwPeriod / 1000, 0xFFFF));
            // The limit is applied before the cast to LONG; a very large unsigned magnitude would
            // otherwise turn negative.
            out.periodic.magnitude = ScaleSigned(static_cast<LONG>(std::min<DWORD>(w.dwMagnitude, DI_FFNOMINALMAX)),
                                                 p.gain);
            // The offset is scaled at full gain, so the effect's gain changes the size of the wave
            // but not its centre.
            out.periodic.offset = ScaleSigned(w.lOffset, DI_FFNOMINALMAX);
            // 36000 hundredths of a degree make a full turn, so 40000 becomes 4000.
            out.periodic.phase = static_cast<Uint16>(w.dwPhase % 36000);
            return true;
        }
        case EffectKind::Condition: {
            // At least 1, because the size was checked to be a nonzero multiple of the structure;
            // blocks - 1 below therefore can't wrap.
            size_t blocks = p.typeSpecific.size() / sizeof(DICONDITION);
            out.condition.type = sdlType;
            FillCommon(p, out.condition);
            for (size_t axis = 0; axis < 3; ++axis) {
                DICONDITION c;
                // One block applies to every axis.
                size_t from = std::min(axis, blocks - 1);
                // Missing blocks repeat the last one: with two blocks the three axes use blocks 0,
                // 1 and 1.
                std::memcpy(&c, p.typeSpecific.data() + from * sizeof(c), sizeof(c));
                out.condition.right_sat[axis] = ScaleUnsigned(c.dwPositiveSaturation);
                out.condition.left_sat[axis] = ScaleUnsigned(c.dwNegativeSaturation);
                out.condition.right_coeff[axis] = ScaleSigned(c.lPositiveCoefficient, p.gain);
                out.condition.left_coeff[axis] = ScaleSigned(c.lNegativeCoefficient, p.gain);
                // A negative dead band is raised to 0 before the cast; as an unsigned number it
                // would be huge and come out as the full range.
                out.condition.deadband[axis] = ScaleUnsigned(static_cast<DWORD>(std::max<LONG>(c.lDeadBand, 0)));
                // The centre is a position and not a force, so gain is left out of it.
                out.condition.center[axis] = ScaleSigned(c.lOffset, DI_FFNOMINALMAX);
            }
            return true;
        }
        default: return false;
    }
}

// One force effect. It keeps its parameters whether or not the hardware has them, and id_ says
// whether it is uploaded. Download, Start and SetParameters can upload it, Unload removes it, and
// the shared link lets it be released after its device.
class JoystickEffect final : public ComObject<IDirectInputEffect> {
public:
    JoystickEffect(std::shared_ptr<HapticLink> link, const GUID& guid, EffectKind kind, Uint16 sdlType)
        : link_(std::move(link)), guid_(guid), kind_(kind), sdlType_(sdlType) {}
    ~JoystickEffect() override { Unload(); }

    HRESULT Init(const DIEFFECT* parameters) {
        // An effect may be created without parameters; SetParameters has to supply them before it
        // can be uploaded.
        if (!parameters) return DI_OK;
        if (!ValidateParameters(parameters)) return DIERR_INVALIDPARAM;
        // The axes array is left out, so the axis count is taken together with the direction. The
        // result can be DI_DOWNLOADSKIPPED, which counts as success.
        return SetParameters(parameters, DIEP_ALLPARAMS & ~DIEP_AXES);
    }

    HRESULT GetEffectGuid(GUID* guid) override {
        if (!guid) return DIERR_INVALIDPARAM;
        *guid = guid_;
        return DI_OK;
    }
    HRESULT GetParameters(DIEFFECT* effect, DWORD flags) override {
        if (!ValidateParameters(effect)) return DIERR_INVALIDPARAM;
        if (flags & DIEP_DURATION) effect->dwDuration = params_.duration;
        if (flags & DIEP_SAMPLEPERIOD) effect->dwSamplePeriod = params_.samplePeriod;
        if (flags & DIEP_GAIN) effect->dwGain = params_.gain;
        if (flags & DIEP_TRIGGERBUTTON) effect->dwTriggerButton = params_.triggerButton;
        if (flags & DIEP_TRIGGERREPEATINTERVAL) effect->dwTriggerRepeatInterval = params_.triggerRepeat;
        if (flags & DIEP_STARTDELAY) effect->dwStartDelay = params_.startDelay;
        if (flags & DIEP_DIRECTION) {
            // When the caller's array is too small the needed count is written back before
            // failing, so the caller can enlarge it and ask again.
            if (effect->cAxes < params_.axes || !effect->rglDirection) {
                effect->cAxes = params_.axes;
                return DIERR_INVALIDPARAM;
            }
            effect->cAxes = params_.axes;
            for (DWORD i = 0; i < params_.axes; ++i) effect->rglDirection[i] = params_.direction[i];
            effect->dwFlags = (effect->dwFlags & ~(DIEFF_CARTESIAN | DIEFF_POLAR | DIEFF_SPHERICAL)) |
                              (params_.flags & (DIEFF_CARTESIAN | DIEFF_POLAR | DIEFF_SPHERICAL));
        }
        if (flags & DIEP_TYPESPECIFICPARAMS) {
            // The same arrangement for the type-specific bytes: the required size is returned
            // along with the error.
            if (effect->cbTypeSpecificParams < params_.typeSpecific.size() || !effect->lpvTypeSpecificParams) {
                effect->cbTypeSpecificParams = static_cast<DWORD>(params_.typeSpecific.size());
                return DIERR_INVALIDPARAM;
            }
            effect->cbTypeSpecificParams = static_cast<DWORD>(params_.typeSpecific.size());
            if (!params_.typeSpecific.empty())
                std::memcpy(effect->lpvTypeSpecificParams, params_.typeSpecific.data(), params_.typeSpecific.size());
        }
        return DI_OK;
    }
    HRESULT SetParameters(const DIEFFECT* effect, DWORD flags) override {
        if (!ValidateParameters(effect)) return DIERR_INVALIDPARAM;
        // The change is made on a copy, because ApplyParameters can fail after altering some
        // fields. A refused call thus leaves the kept parameters as they were.
        EffectParameters updated = params_;
        HRESULT hr = ApplyParameters(kind_, effect, flags, updated);
        if (FAILED(hr)) return hr;
        // Stored before the upload, so the new values remain for a later Download even if the one
        // below fails.
        params_ = updated;
        if (flags & DIEP_NODOWNLOAD) return DI_OK;
        hr = Download();
        if (FAILED(hr)) return hr;
        // Remembered because a start in between must not hide from the caller that the upload was
        // skipped.
        bool skipped = hr == DI_DOWNLOADSKIPPED;
        if (flags & DIEP_START) {
            HRESULT started = Start(1, 0);
            if (FAILED(started)) return started;
        }
        return skipped ? DI_DOWNLOADSKIPPED : DI_OK;
    }
    HRESULT Start(DWORD iterations, DWORD flags) override {
        if (link_->deviceGone) return DIERR_INPUTLOST;
        if (!link_->acquired) return DIERR_NOTEXCLUSIVEACQUIRED;
        // An effect that was not uploaded yet is uploaded on demand, unless the caller forbids it.
        if (id_ < 0) {
            if (flags & DIES_NODOWNLOAD) return DIERR_INVALIDPARAM;
            HRESULT hr = Download();
            // Compared with DI_OK because a skipped download also counts as success but leaves no
            // id to play.
            if (hr != DI_OK) return FAILED(hr) ? hr : DIERR_NOTEXCLUSIVEACQUIRED;
        }
        // From here on id_ is valid, which implies an open device, as Download assigns ids only
        // through one. Stopping the others comes before the run, so this effect isn't stopped with
        // them.
        if (flags & DIES_SOLO) link_->device->StopAll();
        if (iterations == 0) return DIERR_INVALIDPARAM;
        Uint32 count = iterations == INFINITE ? SDL_HAPTIC_INFINITY : iterations;
        return link_->device->RunEffect(id_, count) ? DI_OK : DIERR_GENERIC;
    }
    HRESULT Stop() override {
        if (link_->deviceGone) return DIERR_INPUTLOST;
        // An effect that is not on the hardware can't be playing, so there is nothing to stop.
        if (id_ < 0) return DI_OK;
        return link_->device->StopEffect(id_) ? DI_OK : DIERR_GENERIC;
    }
    HRESULT GetEffectStatus(DWORD* flags) override {
        if (!flags) return DIERR_INVALIDPARAM;
        *flags = 0;
        return link_->deviceGone ? DIERR_INPUTLOST : DI_OK;
    }
    HRESULT Download() override {
        if (link_->deviceGone) return DIERR_INPUTLOST;
        // Skipping is not an error: the parameters stay here, and Start tries the upload again
        // once the device is acquired exclusively.
        if (!link_->acquired || !link_->device) return DI_DOWNLOADSKIPPED;
        SDL_HapticEffect sdl;
        if (!BuildSdlEffect(kind_, sdlType_, params_, sdl)) return DIERR_INVALIDPARAM;
        // An uploaded effect is updated in place and keeps its id.
        if (id_ >= 0) return link_->device->UpdateEffect(id_, sdl) ? DI_OK : DIERR_GENERIC;
        id_ = link_->device->NewEffect(sdl);
        return id_ >= 0 ? DI_OK : DIERR_DEVICENOTREG;
    }
    HRESULT Unload() override {
        // If the device is gone its effects went with it, so only the id is forgotten. The
        // destructor relies on this check when the effect outlives its device.
        if (id_ >= 0 && !link_->deviceGone && link_->device) link_->device->DestroyEffect(id_);
        // Clearing the id makes a second Unload harmless and lets a later Download upload the
        // effect afresh.
        id_ = -1;
        return DI_OK;
    }

private:
    std::shared_ptr<HapticLink> link_;
    GUID guid_;
    EffectKind kind_;
    Uint16 sdlType_;
    EffectParameters params_;
    // Hardware id of the uploaded effect, or -1 while there is none.
    int id_ = -1;
};

constexpr int kJoystickAxes = 8;  // x, y, z, rx, ry, rz, two sliders

// Takes over an already opened SDL joystick and closes it on destruction. Haptics are opened only
// when first needed and are shared with the effects through link_.
class JoystickDevice final : public ComObject<IDirectInputDevice8> {
public:
    JoystickDevice(SDL_Joystick* joystick, std::string name)
        : joystick_(joystick), name_(std::move(name)), link_(std::make_shared<HapticLink>()) {
        // Until a range is set, each axis reports 0 to 65535, the full span of SDL's 16-bit
        // values.
        for (auto& r : ranges_) r = {0, 65535};
    }
    ~JoystickDevice() override {
        // The haptic device was opened from this joystick, so it goes first. The link itself lives
        // on while effects hold it, and deviceGone makes them refuse further work.
        link_->device.reset();
        link_->deviceGone = true;
        SDL_JoystickClose(joystick_);
    }

    HRESULT SetDataFormat(const DIDATAFORMAT* format) override {
        if (acquired_) return DIERR_ACQUIRED;
        if (format != &c_dfDIJoystick && format != &c_dfDIJoystick2) return DIERR_INVALIDPARAM;
        format_ = format;
        return DI_OK;
    }
    HRESULT SetCooperativeLevel(HWND, DWORD flags) override {
        bool exclusive = flags & DISCL_EXCLUSIVE, nonExclusive = flags & DISCL_NONEXCLUSIVE;
        bool foreground = flags & DISCL_FOREGROUND, background = flags & DISCL_BACKGROUND;
        if (exclusive == nonExclusive || foreground == background) return DIERR_INVALIDPARAM;
        // Takes effect at the next Acquire, which copies it into the link.
        exclusive_ = exclusive;
        return DI_OK;
    }
    HRESULT Acquire() override {
        if (!format_) return DIERR_INVALIDPARAM;
        // Tested before the acquired check, so an unplugged controller is reported even to a
        // caller that still holds it.
        if (!SDL_JoystickGetAttached(joystick_)) return DIERR_UNPLUGGED;
        if (acquired_) return S_FALSE;
        acquired_ = true;
        link_->acquired = exclusive_;
        // Failure to open haptics doesn't fail the acquisition, as the axes and buttons work
        // without them. An autocenter setting made earlier is applied now.
        if (exclusive_ && OpenHaptics()) ApplyAutocenter();
        return DI_OK;
    }
    HRESULT Unacquire() override {
        if (!acquired_) return S_FALSE;
        acquired_ = false;
        // Effects are stopped before the link is marked as released, since the test depends on
        // that mark.
        if (link_->device && link_->acquired) link_->device->StopAll();
        link_->acquired = false;
        return DI_OK;
    }
    HRESULT Poll() override {
        if (!acquired_) return DIERR_NOTACQUIRED;
        if (!SDL_JoystickGetAttached(joystick_)) {
            acquired_ = false;
            // The link is released too, so effects stop accepting Start as soon as the loss is
            // noticed.
            link_->acquired = false;
            return DIERR_INPUTLOST;
        }
        // This refreshes the values that GetDeviceState reads; GetDeviceState doesn't update them
        // itself, so Poll belongs before it.
        SDL_JoystickUpdate();
        return DI_OK;
    }
    HRESULT GetDeviceState(DWORD size, void* data) override {
        if (!data || !format_ || size != format_->dwDataSize) return DIERR_INVALIDPARAM;
        if (!acquired_) return DIERR_NOTACQUIRED;
        if (!SDL_JoystickGetAttached(joystick_)) {
            acquired_ = false;
            link_->acquired = false;
            return DIERR_INPUTLOST;
        }
        DIJOYSTATE2 state{};
        // SDL's axis numbers are matched to the fields by position. Axes the controller lacks stay
        // 0, whatever range is set.
        LONG* axes[kJoystickAxes] = {&state.lX,  &state.lY,  &state.lZ,           &state.lRx,
                                     &state.lRy, &state.lRz, &state.rglSlider[0], &state.rglSlider[1]};
        int axisCount = std::min(SDL_JoystickNumAxes(joystick_), kJoystickAxes);
        // Each raw value is mapped to the range set for its axis.
        for (int i = 0; i < axisCount; ++i) *axes[i] = ScaleAxis(i, SDL_JoystickGetAxis(joystick_, i));
        int hats = SDL_JoystickNumHats(joystick_);
        for (int i = 0; i < 4; ++i)
            state.rgdwPOV[i] = i < hats ? HatAngle(SDL_JoystickGetHat(joystick_, i)) : 0xFFFFFFFF;
        // The limit follows the chosen format, 128 buttons in the larger structure and 32 in the
        // smaller.
        int buttonLimit = size == sizeof(DIJOYSTATE2) ? 128 : 32;
        int buttons = std::min(SDL_JoystickNumButtons(joystick_), buttonLimit);
        // A pressed button is marked by its high bit, the DirectInput convention.
        for (int i = 0; i < buttons; ++i) state.rgbButtons[i] = SDL_JoystickGetButton(joystick_, i) ? 0x80 : 0;
        if (size == sizeof(DIJOYSTATE2)) {
            std::memcpy(data, &state, sizeof(state));
        } else {
            DIJOYSTATE small{};
            // The two structures begin alike, so the smaller one is cut from the front of the
            // larger, up to and including its 32 buttons.
            std::memcpy(&small, &state, offsetof(DIJOYSTATE, rgbButtons) + sizeof(small.rgbButtons));
            std::memcpy(data, &small, sizeof(small));
        }
        return DI_OK;
    }
    HRESULT GetDeviceData(DWORD, DIDEVICEOBJECTDATA*, DWORD* count, DWORD) override {
        // Joysticks offer no buffered events, and SetProperty refuses a buffer size for them; the
        // count is cleared so that none appear to have been returned.
        if (count) *count = 0;
        return DIERR_NOTINITIALIZED;
    }
    HRESULT SetProperty(REFGUID property, const DIPROPHEADER* header) override {
        if (!header || header->dwHeaderSize != sizeof(DIPROPHEADER)) return DIERR_INVALIDPARAM;
        if (IsEqualGUID(property, DIPROP_RANGE)) {
            if (header->dwSize != sizeof(DIPROPRANGE)) return DIERR_INVALIDPARAM;
            const auto* range = reinterpret_cast<const DIPROPRANGE*>(header);
            // Requiring min below max keeps the span in ScaleAxis positive.
            if (range->lMin >= range->lMax) return DIERR_INVALIDPARAM;
            if (header->dwHow == DIPH_DEVICE) {
                // Set for the whole device, a range overwrites those given earlier to single axes.
                for (auto& r : ranges_) r = {range->lMin, range->lMax};
                return DI_OK;
            }
            int axis = AxisOf(header);
            if (axis < 0) return DIERR_OBJECTNOTFOUND;
            ranges_[axis] = {range->lMin, range->lMax};
            return DI_OK;
        }
        if (IsEqualGUID(property, DIPROP_AUTOCENTER) || IsEqualGUID(property, DIPROP_FFGAIN)) {
            if (header->dwSize != sizeof(DIPROPDWORD) || header->dwHow != DIPH_DEVICE) return DIERR_INVALIDPARAM;
            DWORD value = reinterpret_cast<const DIPROPDWORD*>(header)->dwData;
            if (IsEqualGUID(property, DIPROP_AUTOCENTER)) {
                if (value > DIPROPAUTOCENTER_ON) return DIERR_INVALIDPARAM;
                if (!JoystickHasHaptics(joystick_, name_)) return DIERR_UNSUPPORTED;
                // The setting is remembered even when it can't be applied yet; Acquire applies it
                // later if the acquisition is exclusive.
                autocenter_ = value;
                autocenterSet_ = true;
                if (link_->acquired && OpenHaptics()) ApplyAutocenter();
                return DI_OK;
            }
            if (value > DI_FFNOMINALMAX) return DIERR_INVALIDPARAM;
            if (!JoystickHasHaptics(joystick_, name_)) return DIERR_UNSUPPORTED;
            // DirectInput's 0 to 10000 becomes SDL's 0 to 100, so 7500 gives 75 and values below
            // 100 give 0.
            if (OpenHaptics()) link_->device->SetGain(static_cast<int>(value / 100));
            return DI_OK;
        }
        // Accepted with a success code that tells the caller the property changes nothing.
        if (IsEqualGUID(property, DIPROP_DEADZONE) || IsEqualGUID(property, DIPROP_SATURATION)) return DI_PROPNOEFFECT;
        return DIERR_UNSUPPORTED;
    }
    HRESULT GetProperty(REFGUID property, DIPROPHEADER* header) override {
        if (!header || header->dwHeaderSize != sizeof(DIPROPHEADER)) return DIERR_INVALIDPARAM;
        if (IsEqualGUID(property, DIPROP_RANGE)) {
            if (header->dwSize != sizeof(DIPROPRANGE)) return DIERR_INVALIDPARAM;
            // Asked for the whole device, the first axis answers for all of them, even if single
            // axes were given other ranges.
            int axis = header->dwHow == DIPH_DEVICE ? 0 : AxisOf(header);
            if (axis < 0) return DIERR_OBJECTNOTFOUND;
            auto* range = reinterpret_cast<DIPROPRANGE*>(header);
            range->lMin = ranges_[axis].min;
            range->lMax = ranges_[axis].max;
            return DI_OK;
        }
        if (IsEqualGUID(property, DIPROP_AUTOCENTER)) {
            if (header->dwSize != sizeof(DIPROPDWORD)) return DIERR_INVALIDPARAM;
            reinterpret_cast<DIPROPDWORD*>(header)->dwData = autocenter_;
            return DI_OK;
        }
        return DIERR_UNSUPPORTED;
    }
    HRESULT GetDeviceInfo(DIDEVICEINSTANCE* instance) override {
        if (!instance || instance->dwSize != sizeof(DIDEVICEINSTANCE)) return DIERR_INVALIDPARAM;
        FillInstance(joystick_, name_, instance);
        return DI_OK;
    }
    HRESULT EnumObjects(LPDIENUMDEVICEOBJECTSCALLBACKA callback, void* ref, DWORD flags) override {
        if (!callback) return DIERR_INVALIDPARAM;
        DIDEVICEOBJECTINSTANCE object{};
        object.dwSize = sizeof(object);
        const GUID* axisTypes[kJoystickAxes] = {&GUID_XAxis,  &GUID_YAxis,  &GUID_ZAxis,  &GUID_RxAxis,
                                                &GUID_RyAxis, &GUID_RzAxis, &GUID_Slider, &GUID_Slider};
        const char* axisNames[kJoystickAxes] = {"X Axis",     "Y Axis",     "Z Axis", "X Rotation",
                                                "Y Rotation", "Z Rotation", "Slider", "Slider"};
        bool all = flags == DIDFT_ALL;
        if (all || (flags & DIDFT_AXIS)) {
            int axes = std::min(SDL_JoystickNumAxes(joystick_), kJoystickAxes);
            for (int i = 0; i < axes; ++i) {
                object.guidType = *axisTypes[i];
                // Axes are four-byte fields at the start of the state structure, so the first
                // slider, axis 6, lies at offset 24. AxisOf reverses this.
                object.dwOfs = static_cast<DWORD>(i * 4);
                // The instance number equals the axis index, which is what AxisOf expects when a
                // property names an axis by id.
                object.dwType = DIDFT_ABSAXIS | DIDFT_MAKEINSTANCE(i);
                CopyName(object.tszName, axisNames[i]);
                if (callback(&object, ref) == DIENUM_STOP) return DI_OK;
            }
        }
        if (all || (flags & DIDFT_POV)) {
            // The state structure has four hat slots, so further hats are not listed.
            int hats = std::min(SDL_JoystickNumHats(joystick_), 4);
            for (int i = 0; i < hats; ++i) {
                object.guidType = GUID_POV;
                object.dwOfs = DIJOFS_POV(i);
                object.dwType = DIDFT_POV | DIDFT_MAKEINSTANCE(i);
                CopyName(object.tszName, "Hat Switch " + std::to_string(i));
                if (callback(&object, ref) == DIENUM_STOP) return DI_OK;
            }
        }
        if (all || (flags & DIDFT_BUTTON)) {
            int buttons = std::min(SDL_JoystickNumButtons(joystick_), 128);
            for (int i = 0; i < buttons; ++i) {
                object.guidType = GUID_Button;
                object.dwOfs = DIJOFS_BUTTON(i);
                object.dwType = DIDFT_PSHBUTTON | DIDFT_MAKEINSTANCE(i);
                CopyName(object.tszName, "Button " + std::to_string(i));
                if (callback(&object, ref) == DIENUM_STOP) return DI_OK;
            }
        }
        return DI_OK;
    }
    HRESULT EnumEffects(LPDIENUMEFFECTSCALLBACKA callback, void* ref, DWORD effectType) override {
        if (!callback) return DIERR_INVALIDPARAM;
        // A controller without haptics gives an empty list, not an error.
        if (!JoystickHasHaptics(joystick_, name_)) return DI_OK;
        unsigned features = HapticFeatures();
        struct Row {
            const GUID* guid;
            unsigned feature;
            DWORD type;
            const char* name;
        };
        const Row rows[] = {
            {&GUID_ConstantForce, SDL_HAPTIC_CONSTANT, DIEFT_CONSTANTFORCE, "Constant Force"},
            {&GUID_RampForce, SDL_HAPTIC_RAMP, DIEFT_RAMPFORCE, "Ramp Force"},
            {&GUID_Sine, SDL_HAPTIC_SINE, DIEFT_PERIODIC, "Sine"},
            {&GUID_Triangle, SDL_HAPTIC_TRIANGLE, DIEFT_PERIODIC, "Triangle"},
            {&GUID_SawtoothUp, SDL_HAPTIC_SAWTOOTHUP, DIEFT_PERIODIC, "Sawtooth Up"},
            {&GUID_SawtoothDown, SDL_HAPTIC_SAWTOOTHDOWN, DIEFT_PERIODIC, "Sawtooth Down"},
            {&GUID_Spring, SDL_HAPTIC_SPRING, DIEFT_CONDITION, "Spring"},
            {&GUID_Damper, SDL_HAPTIC_DAMPER, DIEFT_CONDITION, "Damper"},
            {&GUID_Inertia, SDL_HAPTIC_INERTIA, DIEFT_CONDITION, "Inertia"},
            {&GUID_Friction, SDL_HAPTIC_FRICTION, DIEFT_CONDITION, "Friction"},
        };
        // Only the type part of the argument is compared; its other bits don't filter the list.
        DWORD wanted = DIEFT_GETTYPE(effectType);
        for (const Row& r : rows) {
            // The haptics are opened to learn the features, so effects the hardware can't play are
            // not offered.
            if (!(features & r.feature)) continue;
            if (wanted != DIEFT_ALL && wanted != r.type) continue;
            DIEFFECTINFO info{};
            info.dwSize = sizeof(info);
            info.guid = *r.guid;
            info.dwEffType = r.type;
            info.dwStaticParams = DIEP_ALLPARAMS;
            info.dwDynamicParams = DIEP_ALLPARAMS;
            CopyName(info.tszName, r.name);
            if (callback(&info, ref) == DIENUM_STOP) break;
        }
        return DI_OK;
    }
    HRESULT CreateEffect(REFGUID guid, const DIEFFECT* parameters, IDirectInputEffect** result,
                         IUnknown* outer) override {
        if (!result || outer) return DIERR_INVALIDPARAM;
        *result = nullptr;
        if (!JoystickHasHaptics(joystick_, name_)) return DIERR_UNSUPPORTED;
        Uint16 sdlType;
        EffectKind kind = KindOf(guid, sdlType);
        // An SDL effect type is a single bit that also serves as its feature flag, so the same
        // value tests whether the controller supports it.
        if (kind == EffectKind::Unknown || !(HapticFeatures() & sdlType)) return DIERR_DEVICENOTREG;
        // The reference is held here, so the effect is released by itself if Init fails and the
        // caller's result stays null.
        auto effect = ComRef<JoystickEffect>::Adopt(new JoystickEffect(link_, guid, kind, sdlType));
        HRESULT hr = effect->Init(parameters);
        if (FAILED(hr)) return hr;
        *result = effect.Detach();
        // May be DI_DOWNLOADSKIPPED: the effect exists but is not on the hardware yet.
        return hr;
    }
    HRESULT SendForceFeedbackCommand(DWORD command) override {
        // The acquisition is tested first, so a refused command doesn't open the haptics.
        if (!link_->acquired || !OpenHaptics()) return DIERR_NOTEXCLUSIVEACQUIRED;
        if (command & (DISFFC_STOPALL | DISFFC_RESET)) link_->device->StopAll();
        return DI_OK;
    }

    // Static so that EnumDevices can describe a joystick it opens only briefly, without building a
    // device object.
    static void FillInstance(SDL_Joystick* joystick, const std::string& name, DIDEVICEINSTANCE* instance) {
        instance->guidInstance = JoystickInstanceGuid(SDL_JoystickInstanceID(joystick));
        SDL_JoystickGUID product = SDL_JoystickGetGUID(joystick);
        std::memcpy(&instance->guidProduct, product.data, sizeof(GUID));
        instance->dwDevType = DI8DEVTYPE_JOYSTICK;
        CopyName(instance->tszInstanceName, name);
        CopyName(instance->tszProductName, name);
        // In DirectInput a null driver GUID means no force feedback, so here any other GUID does
        // as the mark.
        instance->guidFFDriver = JoystickHasHaptics(joystick, name) ? GUID_ConstantForce : GUID{};
        instance->wUsagePage = 1;
        instance->wUsage = 4;
    }

private:
    struct Range {
        LONG min, max;
    };

    // Finds the axis a property header refers to, or -1 for none. By offset, 20 is axis 5, while
    // 32 is past the last axis and 22 is not on a field boundary.
    int AxisOf(const DIPROPHEADER* header) const {
        if (header->dwHow == DIPH_BYOFFSET) {
            if (header->dwObj % 4 != 0 || header->dwObj / 4 >= kJoystickAxes) return -1;
            return static_cast<int>(header->dwObj / 4);
        }
        if (header->dwHow == DIPH_BYID) {
            if (!(header->dwObj & DIDFT_AXIS)) return -1;
            // The instance number sits above the low type byte: an object id of 0x302 names axis
            // 3.
            int instance = static_cast<int>((header->dwObj >> 8) & 0xFFFF);
            return instance < kJoystickAxes ? instance : -1;
        }
        return -1;
    }

    // Maps SDL's -32768 to 32767 linearly onto the axis range, both ends exactly. The arithmetic
    // is in 64 bits because the widest span times 65535 doesn't fit in 32.
    LONG ScaleAxis(int axis, Sint16 value) const {
        const Range& r = ranges_[axis];
        int64_t span = static_cast<int64_t>(r.max) - r.min;
        int64_t step = (static_cast<int64_t>(value) + 32768) * span;
        // Adding 32767 before dividing rounds to the nearest step. For a range of -1000 to 1000,
        // raw 0 gives 65536000, which divides to 1000 and yields 0.
        return static_cast<LONG>(r.min + (step + 32767) / 65535);
    }

    // Angles are hundredths of a degree, clockwise from up. A centred hat has no direction and
    // gives 0xFFFFFFFF, the value GetDeviceState also uses for missing hats.
    static DWORD HatAngle(Uint8 hat) {
        switch (hat) {
            case SDL_HAT_UP: return 0;
            case SDL_HAT_RIGHTUP: return 4500;
            case SDL_HAT_RIGHT: return 9000;
            case SDL_HAT_RIGHTDOWN: return 13500;
            case SDL_HAT_DOWN: return 18000;
            case SDL_HAT_LEFTDOWN: return 22500;
            case SDL_HAT_LEFT: return 27000;
            case SDL_HAT_LEFTUP: return 31500;
            default: return 0xFFFFFFFF;
        }
    }

    // Opens the haptics once and reuses them. After a failure the pointer is still null, so the
    // next call tries again.
    bool OpenHaptics() {
        if (!link_->device) link_->device = OpenJoystickHaptics(joystick_, name_);
        return link_->device != nullptr;
    }

    // Zero when the haptics can't be opened, which makes EnumEffects offer nothing and
    // CreateEffect refuse.
    unsigned HapticFeatures() { return OpenHaptics() ? link_->device->Features() : 0; }

    void ApplyAutocenter() {
        // The controller's own setting is left alone unless the caller chose one. Callers must
        // have opened the haptics first, as the device pointer is used unchecked.
        if (autocenterSet_) link_->device->SetAutocenter(autocenter_ ? 100 : 0);
    }

    SDL_Joystick* joystick_;
    std::string name_;
    std::shared_ptr<HapticLink> link_;
    const DIDATAFORMAT* format_ = nullptr;
    bool exclusive_ = false;
    bool acquired_ = false;
    // Reported by GetProperty even if it was never set; autocenterSet_ tells a chosen value from
    // this default.
    DWORD autocenter_ = DIPROPAUTOCENTER_ON;
    bool autocenterSet_ = false;
    // Indexed by axis in the order x, y, z, rx, ry, rz and the two sliders, the same as in the
    // state structure.
    Range ranges_[kJoystickAxes];
};

// ---------------------------------------------------------------------------------------

class DirectInput final : public ComObject<IDirectInput8> {
public:
    HRESULT CreateDevice(REFGUID instance, IDirectInputDevice8** device, IUnknown* outer) override {
        // A non-null outer object would ask for COM aggregation, which is not supported.
        if (!device || outer) return DIERR_INVALIDPARAM;
        *device = nullptr;
        if (IsEqualGUID(instance, GUID_SysKeyboard) || IsEqualGUID(instance, GUID_SysMouse)) {
            if (!tracker::EnsureTracking()) return DIERR_NOTINITIALIZED;
            *device = new SystemDevice(IsEqualGUID(instance, GUID_SysKeyboard));
            return DI_OK;
        }
        SDL_JoystickID id;
        if (!JoystickIdFromGuid(instance, id)) return DIERR_DEVICENOTREG;
        // The GUID carries an instance id while SDL opens by index, so the index is looked up now.
        // A controller unplugged since enumeration isn't found and is reported as not registered.
        int index = DeviceIndexOf(id);
        if (index < 0) return DIERR_DEVICENOTREG;
        SDL_Joystick* joystick = SDL_JoystickOpen(index);
        if (!joystick) return DIERR_DEVICENOTREG;
        *device = new JoystickDevice(joystick, JoystickName(index));
        return DI_OK;
    }
    HRESULT EnumDevices(DWORD deviceClass, LPDIENUMDEVICESCALLBACKA callback, void* ref, DWORD flags) override {
        if (!callback) return DIERR_INVALIDPARAM;
        // Keyboard and mouse have no force feedback, so this flag leaves them out.
        bool forceFeedback = flags & DIEDFL_FORCEFEEDBACK;
        // One structure is refilled for every device, so the callback must copy what it wants to
        // keep.
        DIDEVICEINSTANCE instance{};
        instance.dwSize = sizeof(instance);
        if (!forceFeedback && (deviceClass == DI8DEVCLASS_ALL || deviceClass == DI8DEVCLASS_KEYBOARD)) {
            SystemDevice::FillInstance(true, &instance);
            if (callback(&instance, ref) == DIENUM_STOP) return DI_OK;
        }
        if (!forceFeedback && (deviceClass == DI8DEVCLASS_ALL || deviceClass == DI8DEVCLASS_POINTER)) {
            SystemDevice::FillInstance(false, &instance);
            if (callback(&instance, ref) == DIENUM_STOP) return DI_OK;
        }
        if (deviceClass != DI8DEVCLASS_ALL && deviceClass != DI8DEVCLASS_GAMECTRL) return DI_OK;
        // Take a list first: the callback may open or close devices.
        std::vector<SDL_JoystickID> ids;
        for (int i = 0, n = SDL_NumJoysticks(); i < n; ++i) ids.push_back(SDL_JoystickGetDeviceInstanceID(i));
        for (SDL_JoystickID id : ids) {
            // The index is found again for each id, since a callback may have changed the list; a
            // controller that has gone is skipped.
            int index = DeviceIndexOf(id);
            if (index < 0) continue;
            SDL_Joystick* joystick = SDL_JoystickOpen(index);
            if (!joystick) continue;
            std::string name = JoystickName(index);
            // With the force feedback flag set, only controllers with haptics are reported.
            bool keep = !forceFeedback || JoystickHasHaptics(joystick, name);
            if (keep) JoystickDevice::FillInstance(joystick, name, &instance);
            // Closed before the callback runs, so every open here is matched even if enumeration
            // stops. SDL counts opens, so a JoystickDevice already using this controller keeps its
            // own.
            SDL_JoystickClose(joystick);
            if (keep && callback(&instance, ref) == DIENUM_STOP) break;
        }
        return DI_OK;
    }
    HRESULT GetDeviceStatus(REFGUID instance) override {
        if (IsEqualGUID(instance, GUID_SysKeyboard) || IsEqualGUID(instance, GUID_SysMouse)) return DI_OK;
        SDL_JoystickID id;
        if (!JoystickIdFromGuid(instance, id)) return DIERR_DEVICENOTREG;
        // A well-formed GUID whose controller is not connected gives DI_NOEFFECT, a success code,
        // so callers must compare with DI_OK.
        return DeviceIndexOf(id) >= 0 ? DI_OK : DI_NOEFFECT;
    }
};

}  // namespace

// Entry point of the API. The arguments are checked before any subsystem is started, so a refused
// call changes nothing beyond clearing the result.
HRESULT DirectInput8Create(HINSTANCE, DWORD version, REFIID iid, void** result, IUnknown* outer) {
    if (!result) return DIERR_INVALIDPARAM;
    *result = nullptr;
    if (outer || !IsEqualGUID(iid, IID_IDirectInput8A)) return DIERR_NOINTERFACE;
    if (version < 0x0800) return DIERR_INVALIDPARAM;
    // Started only if not already running. Unlike haptics, a failure here is fatal, because
    // controllers couldn't even be listed.
    if (SDL_WasInit(SDL_INIT_JOYSTICK) == 0 && SDL_InitSubSystem(SDL_INIT_JOYSTICK) != 0) return DIERR_NOTINITIALIZED;
    // Haptics are optional: without them no controller has force feedback.
    if (SDL_WasInit(SDL_INIT_HAPTIC) == 0) SDL_InitSubSystem(SDL_INIT_HAPTIC);
    // Tracking starts with the interface and not with the first device; CreateDevice and Acquire
    // ask for it again before they depend on it.
    if (!tracker::EnsureTracking()) return DIERR_NOTINITIALIZED;
    *result = static_cast<IDirectInput8*>(new DirectInput());
    return DI_OK;
}

namespace vantor::platform {

// Moves the cursor with the tracker's warping mark set, so that the jump is not counted as mouse
// movement. The mark covers only this call and is cleared even when the move fails.
BOOL SetCursorPosUncounted(int x, int y) {
    tracker::SetWarping(true);
    BOOL result = SetCursorPos(x, y);
    tracker::SetWarping(false);
    return result;
}

}  // namespace vantor::platform
