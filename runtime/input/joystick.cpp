// Game controllers: choosing one (a force-feedback one first), reading it, listing the
// attached ones in the checklist, and the fixed set of force-feedback effects.
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>

#include "runtime/core/checklist.h"
#include "runtime/core/errors.h"
#include "runtime/input/input_commands.h"
#include "runtime/input/input_errors.h"
#include "runtime/input/input_library.h"

namespace vantor::input {
namespace {

// Both name buffers hold 260 bytes, so a longer name is cut to 259 characters. A null name becomes
// empty, which TakeController reads as no preference.
void CopyName(char* out, const char* name) { std::snprintf(out, 260, "%s", name ? name : ""); }

struct Selection {
    int matching = 0;  // controllers of the wanted name seen so far in this enumeration
    bool taken = false;
};

// EnumDevices calls this for each controller, with the Selection behind ref. The joystick state
// changes only once a controller has passed every check, so a pass that takes none leaves the wish
// intact for the next.
BOOL TakeController(const DIDEVICEINSTANCE* instance, void* ref) {
    auto* selection = static_cast<Selection*>(ref);
    InputState& s = State();
    JoystickState& j = s.joystick;
    bool anyName = j.wantedName[0] == 0;
    if (!anyName && std::strcmp(j.wantedName, instance->tszProductName) != 0) return DIENUM_CONTINUE;
    // The wanted index counts the controllers that match the wanted name.
    int count = selection->matching++;
    // A match whose device then cannot be opened has still used up its number: with wanted index
    // 0, the next match counts as 1 and is passed over.
    if (count != j.wantedIndex) return DIENUM_CONTINUE;
    ComRef<IDirectInputDevice8> device;
    if (FAILED(s.directInput->CreateDevice(instance->guidInstance, device.Put(), nullptr))) return DIENUM_CONTINUE;
    // DirectInput requires exclusive access for force feedback; background access keeps the device
    // readable while another window has the focus. The data format must be set before Acquire and
    // fixes the DIJOYSTATE2 layout that Poll reads.
    if (FAILED(device->SetCooperativeLevel(s.window, DISCL_EXCLUSIVE | DISCL_BACKGROUND)) ||
        FAILED(device->SetDataFormat(&c_dfDIJoystick2)))
        return DIENUM_CONTINUE;
    // X, Y and Z are scaled to -1000..1000, so the direction commands can test the sign alone.
    // Rotations and sliders keep the device's own range. Results are not checked, so a controller
    // without one of these axes is still taken.
    for (DWORD offset : {DIJOFS_X, DIJOFS_Y, DIJOFS_Z}) {
        DIPROPRANGE range{};
        range.diph.dwSize = sizeof(range);
        range.diph.dwHeaderSize = sizeof(range.diph);
        range.diph.dwObj = offset;
        range.diph.dwHow = DIPH_BYOFFSET;
        range.lMin = -1000;
        range.lMax = 1000;
        device->SetProperty(DIPROP_RANGE, &range.diph);
    }
    // Like the ranges, this has to come before Acquire. DIPH_DEVICE addresses the whole device and
    // needs dwObj to be 0, which the braces provide.
    DIPROPDWORD autocenter{};
    autocenter.diph.dwSize = sizeof(autocenter);
    autocenter.diph.dwHeaderSize = sizeof(autocenter.diph);
    autocenter.diph.dwHow = DIPH_DEVICE;
    autocenter.dwData = DIPROPAUTOCENTER_OFF;
    device->SetProperty(DIPROP_AUTOCENTER, &autocenter.diph);
    if (j.device) j.device->Unacquire();
    j.device = std::move(device);
    j.device->Acquire();
    // An empty wish is replaced by the product name found, so a later SelectJoystick looks for
    // that same product.
    CopyName(j.wantedName, instance->tszProductName);
    j.wantedIndex = count;
    selection->taken = true;
    return DIENUM_STOP;
}

bool Enumerate(DWORD flags, Selection& selection) {
    InputState& s = State();
    if (!s.directInput) return false;
    s.directInput->EnumDevices(DI8DEVCLASS_GAMECTRL, TakeController, &selection, flags);
    return selection.taken;
}

// Reads the device anew on every call, so two commands in one frame may see different positions.
// If polling fails but Acquire succeeds, the same call goes on to read the state, and a briefly
// lost device recovers without a new selection.
void Poll() {
    JoystickState& j = State().joystick;
    if (!j.device) {
        j.polled = DIJOYSTATE2{};
        return;
    }
    // A device that can be neither polled nor acquired again (unplugged), or whose state
    // cannot be read, counts as no device: its last state must not stay pressed.
    if ((FAILED(j.device->Poll()) && FAILED(j.device->Acquire())) ||
        FAILED(j.device->GetDeviceState(sizeof(j.polled), &j.polled))) {
        j.polled = DIJOYSTATE2{};
    }
}

// Copies the fresh state into j.kept, which Polled leaves alone. The reference is to shared state,
// so the next call changes what it shows.
const DIJOYSTATE2& Kept() {
    Poll();
    JoystickState& j = State().joystick;
    j.kept = j.polled;
    return j.kept;
}

const DIJOYSTATE2& Polled() {
    Poll();
    return State().joystick.polled;
}

int Button(const DIJOYSTATE2& state, int button) { return (state.rgbButtons[button] & 0x80) ? 1 : 0; }

// Force feedback ----------------------------------------------------------------------

bool HasForceFeedback() {
    // The flag alone is not enough, as the force commands go on to use the device pointer. They
    // test this first, so a missing device is reported before a bad argument.
    if (State().joystick.forceFeedback && State().joystick.device) return true;
    ReportRuntimeError(kErrorNoForceFeedback);
    return false;
}

bool MagnitudeOk(int magnitude) {
    // The cast folds both limits into one test: -1 becomes 4294967295 and fails, while 0 and 100
    // pass.
    if (static_cast<unsigned>(magnitude) <= 100) return true;
    ReportRuntimeError(kErrorMagnitude);
    return false;
}

bool DurationOk(int duration) {
    if (duration >= 0) return true;
    ReportRuntimeError(kErrorDuration);
    return false;
}

// 0 plays until stopped; otherwise the time plus 50 ms, in microseconds.
DWORD DurationOf(int milliseconds) {
    if (milliseconds == 0) return INFINITE;
    // Summed in 64 bits because the result can exceed a DWORD: 1000 gives 1050000, while 4294918
    // gives 4294968000 and is cut to INFINITE - 1, so a long time never turns into the endless
    // one.
    int64_t micro = static_cast<int64_t>(milliseconds) * 1000 + 50000;
    return micro >= static_cast<int64_t>(INFINITE) ? INFINITE - 1 : static_cast<DWORD>(micro);
}

// Keeps a DIEFFECT together with the arrays and parameter blocks it points to. Because effect
// refers to members of the same object, a builder must not be copied and has to live until Play
// returns. Callers pass a null typeSpecific and then point lpvTypeSpecificParams at the member
// they fill.
struct EffectBuilder {
    DWORD axes[2] = {DIJOFS_X, DIJOFS_Y};
    LONG direction[2] = {0, 0};
    DICONSTANTFORCE constant{};
    DIPERIODIC periodic{};
    DICONDITION condition{};
    DIEFFECT effect{};

    EffectBuilder(DWORD coordinates, DWORD duration, void* typeSpecific, DWORD typeSize) {
        effect.dwSize = sizeof(DIEFFECT);
        effect.dwFlags = coordinates | DIEFF_OBJECTOFFSETS;
        effect.dwDuration = duration;
        effect.dwSamplePeriod = 0;
        effect.dwGain = DI_FFNOMINALMAX;
        effect.dwTriggerButton = DIEB_NOTRIGGER;
        effect.dwTriggerRepeatInterval = 0;
        effect.cAxes = 2;
        effect.rgdwAxes = axes;
        effect.rglDirection = direction;
        effect.lpEnvelope = nullptr;
        effect.cbTypeSpecificParams = typeSize;
        effect.lpvTypeSpecificParams = typeSpecific;
        effect.dwStartDelay = 0;
    }
};

// Sets (or creates) the effect in its slot and starts it. A download that was skipped
// (result 1) is retried once with a fresh effect.
void Play(EffectSlot slot, const GUID& guid, const DIEFFECT& parameters, DWORD flags) {
    JoystickState& j = State().joystick;
    ComRef<IDirectInputEffect>& effect = j.effects[slot];
    // An existing effect takes over only the parts named in flags; a new one takes the whole
    // DIEFFECT. Callers may therefore leave out of flags only what is the same on every call for
    // that slot.
    HRESULT hr = effect ? effect->SetParameters(&parameters, flags)
                        : j.device->CreateEffect(guid, &parameters, effect.Put(), nullptr);
    if (hr != DI_OK && hr != S_FALSE) return;
    effect->Start(1, 0);
    if (hr == S_FALSE) {
        if (FAILED(j.device->CreateEffect(guid, &parameters, effect.Put(), nullptr)) || !effect) return;
        effect->Start(1, 0);
    }
}

void PlayConstant(EffectSlot slot, int magnitude, LONG direction, DWORD duration, DWORD flags) {
    EffectBuilder b(DIEFF_POLAR, duration, nullptr, sizeof(DICONSTANTFORCE));
    // The percentage becomes DirectInput's scale of 0 to 10000: 50 gives 5000. The polar direction
    // set below is in hundredths of a degree.
    b.constant.lMagnitude = magnitude * 100;
    b.effect.lpvTypeSpecificParams = &b.constant;
    b.direction[0] = direction;
    Play(slot, GUID_ConstantForce, b.effect, flags);
}

void PlayDirection(EffectSlot slot, int magnitude, LONG direction) {
    if (!HasForceFeedback() || !MagnitudeOk(magnitude)) return;
    // The time is 100000 microseconds, a tenth of a second. DIEP_DURATION is left out because it
    // never varies for these slots.
    PlayConstant(slot, magnitude, direction, 100000, DIEP_DIRECTION | DIEP_TYPESPECIFICPARAMS | DIEP_START);
}

BOOL TakeFirstEffect(const DIEFFECTINFO* info, void* ref) {
    *static_cast<GUID*>(ref) = info->guid;
    return DIENUM_STOP;
}

void PlayPeriodic(EffectSlot slot, int magnitude, int duration, DWORD period) {
    if (!HasForceFeedback() || !MagnitudeOk(magnitude) || !DurationOk(duration)) return;
    JoystickState& j = State().joystick;
    GUID guid{};
    // The waveform is whichever periodic effect the device lists first. The lookup runs on every
    // call, but Play uses the GUID only when it has to create the effect.
    if (FAILED(j.device->EnumEffects(TakeFirstEffect, &guid, DIEFT_PERIODIC))) return;
    EffectBuilder b(DIEFF_POLAR, DurationOf(duration), nullptr, sizeof(DIPERIODIC));
    b.periodic.dwMagnitude = static_cast<DWORD>(magnitude * 100);
    b.periodic.lOffset = 0;
    b.periodic.dwPhase = 0;
    b.periodic.dwPeriod = period;
    b.effect.lpvTypeSpecificParams = &b.periodic;
    Play(slot, guid, b.effect, DIEP_DURATION | DIEP_TYPESPECIFICPARAMS | DIEP_START);
}

void SetAutoCenter(DWORD on) {
    if (!HasForceFeedback()) return;
    IDirectInputDevice8* device = State().joystick.device.Get();
    // DirectInput does not let this property change while the device is acquired, hence the
    // Acquire again afterwards.
    device->Unacquire();
    DIPROPDWORD value{};
    value.diph.dwSize = sizeof(value);
    value.diph.dwHeaderSize = sizeof(value.diph);
    value.diph.dwHow = DIPH_DEVICE;
    value.dwData = on;
    device->SetProperty(DIPROP_AUTOCENTER, &value.diph);
    device->Acquire();
}

// Listing ----------------------------------------------------------------------------------

struct Listing {
    int count = 0;
    size_t longest = 0;
    bool fill = false;
    bool failed = false;
};

BOOL ListController(const DIDEVICEINSTANCE* instance, void* ref) {
    auto* list = static_cast<Listing*>(ref);
    size_t length = std::strlen(instance->tszProductName);
    // The measuring pass writes no rows; it gathers the number of controllers and the longest
    // name, from which ListControlDevices sizes the checklist.
    if (!list->fill) {
        ++list->count;
        if (length > list->longest) list->longest = length;
        return DIENUM_CONTINUE;
    }
    // A controller attached between the two passes still gets a row large enough.
    if (!EnsureChecklistEntry(static_cast<unsigned>(list->count), static_cast<unsigned>(length))) {
        list->failed = true;
        return DIENUM_STOP;
    }
    CoreRecord* core = State().core;
    ChecklistEntry& entry = core->checklist[list->count];
    std::snprintf(entry.string, entry.stringCapacity + 1, "%s", instance->tszProductName);
    entry.valueA = entry.valueB = entry.valueC = entry.valueD = 0;
    core->checklistCount = ++list->count;
    return DIENUM_CONTINUE;
}

// Force-feedback controllers come from a separate enumeration, so they are matched to the rows by
// product name. Rows with the same name are marked together, even if only one of them has it.
BOOL MarkForceFeedback(const DIDEVICEINSTANCE* instance, void*) {
    CoreRecord* core = State().core;
    for (int i = 0; i < core->checklistCount; ++i)
        if (std::strcmp(core->checklist[i].string, instance->tszProductName) == 0) core->checklist[i].valueA = 1;
    return DIENUM_CONTINUE;
}

}  // namespace

void ResetJoystickState() {
    JoystickState& j = State().joystick;
    j.device.Reset();
    j.wantedName[0] = 0;
    j.wantedIndex = 0;
    j.chosenName[0] = 0;
    j.forceFeedback = false;
    for (auto& effect : j.effects) effect.Reset();
}

// Effects go before the device that created them. wantedName and wantedIndex survive, because
// SelectJoystick calls this first and then searches by them.
void ReleaseJoystick() {
    JoystickState& j = State().joystick;
    for (auto& effect : j.effects) effect.Reset();
    if (j.device) j.device->Unacquire();
    j.device.Reset();
    j.forceFeedback = false;
}

// The old device is let go before the search, so a result of false leaves no controller selected.
// Each pass gets its own Selection, which restarts the count of matches at 0.
bool SelectJoystick() {
    ReleaseJoystick();
    JoystickState& j = State().joystick;
    Selection withForce;
    if (Enumerate(DIEDFL_ATTACHEDONLY | DIEDFL_FORCEFEEDBACK, withForce)) {
        CopyName(j.chosenName, j.wantedName);
        j.forceFeedback = true;
        return true;
    }
    Selection any;
    if (Enumerate(DIEDFL_ATTACHEDONLY, any)) {
        CopyName(j.chosenName, j.wantedName);
        j.forceFeedback = false;
        return true;
    }
    return false;
}

}  // namespace vantor::input

using vantor::input::State;
namespace input = vantor::input;

// A null or empty name accepts any product. The index returns to 0, the first match in each pass.
void SetControlDevice(const char* productName) {
    input::JoystickState& j = State().joystick;
    input::CopyName(j.wantedName, productName);
    j.wantedIndex = 0;
    if (!input::SelectJoystick()) ReportRuntimeError(input::kErrorNoController);
}

char* GetControlDeviceName() {
    const char* name = State().joystick.chosenName;
    size_t length = std::strlen(name);
    char* copy = input::NewString(static_cast<int>(length + 1));
    if (copy) std::memcpy(copy, name, length + 1);
    return copy;
}

// Works in three enumerations: measure, fill, mark. checklistPresent becomes 1 only after the fill
// has succeeded; it tells a complete list from one broken off, whose checklistCount may already be
// above 0.
void ListControlDevices() {
    CoreRecord* core = State().core;
    if (!core) return;
    core->checklistHasValues = 1;
    core->checklistHasStrings = 1;
    core->checklistCount = 0;
    IDirectInput8* di = State().directInput.Get();
    input::Listing list;
    if (!di || FAILED(di->EnumDevices(DI8DEVCLASS_GAMECTRL, input::ListController, &list, DIEDFL_ATTACHEDONLY))) {
        core->checklistPresent = 0;
        return;
    }
    for (int i = 0; i < list.count; ++i)
        EnsureChecklistEntry(static_cast<unsigned>(i), static_cast<unsigned>(list.longest));
    list.count = 0;
    list.fill = true;
    // list.failed is tested as well because a callback that returns DIENUM_STOP does not make
    // EnumDevices fail.
    if (FAILED(di->EnumDevices(DI8DEVCLASS_GAMECTRL, input::ListController, &list, DIEDFL_ATTACHEDONLY)) ||
        list.failed) {
        core->checklistPresent = 0;
        return;
    }
    di->EnumDevices(DI8DEVCLASS_GAMECTRL, input::MarkForceFeedback, nullptr,
                    DIEDFL_ATTACHEDONLY | DIEDFL_FORCEFEEDBACK);
    core->checklistPresent = 1;
}

int JoystickUp() { return input::Kept().lY < 0 ? 1 : 0; }
int JoystickDown() { return input::Kept().lY > 0 ? 1 : 0; }
int JoystickLeft() { return input::Kept().lX < 0 ? 1 : 0; }
int JoystickRight() { return input::Kept().lX > 0 ? 1 : 0; }
int JoystickX() { return input::Kept().lX; }
int JoystickY() { return input::Kept().lY; }
int JoystickZ() { return input::Kept().lZ; }
int JoystickFireA() { return input::Button(input::Kept(), 0); }
int JoystickFireB() { return input::Button(input::Kept(), 1); }
int JoystickFireC() { return input::Button(input::Kept(), 2); }
int JoystickFireD() { return input::Button(input::Kept(), 3); }

int JoystickFireX(int button) {
    const DIJOYSTATE2& state = input::Kept();
    if (button < 0 || button > 31) return 0;
    return input::Button(state, button);
}

int JoystickSliderA() { return input::Kept().rglSlider[0]; }
int JoystickSliderB() { return input::Kept().rglSlider[1]; }
int JoystickSliderC() { return input::Kept().rglVSlider[0]; }
int JoystickSliderD() { return input::Kept().rglVSlider[1]; }
int JoystickTwistX() { return input::Kept().lRx; }
int JoystickTwistY() { return input::Kept().lRy; }
int JoystickTwistZ() { return input::Kept().lRz; }

int JoystickHatAngle(int hat) {
    const DIJOYSTATE2& state = input::Kept();
    if (hat < 0 || hat > 3) return -1;
    // The angle is in hundredths of a degree clockwise from the top, so 9000 is right. A centred
    // hat is normally reported as 0xFFFFFFFF, which the cast turns into -1, the same answer as for
    // a hat outside 0 to 3.
    return static_cast<int>(state.rgdwPOV[hat]);
}

int GetControlDeviceX() { return input::Polled().lX; }
int GetControlDeviceY() { return input::Polled().lY; }
int GetControlDeviceZ() { return input::Polled().lZ; }

// DirectInput's polar direction is where the force comes from, clockwise with 0 at the top: 18000
// comes from below and pushes up, 9000 comes from the right and pushes left.
void ForceUp(int magnitude) { input::PlayDirection(input::kEffectUp, magnitude, 18000); }
void ForceDown(int magnitude) { input::PlayDirection(input::kEffectDown, magnitude, 0); }
void ForceLeft(int magnitude) { input::PlayDirection(input::kEffectLeft, magnitude, 9000); }
void ForceRight(int magnitude) { input::PlayDirection(input::kEffectRight, magnitude, 27000); }

void ForceAngle(int magnitude, int angle, int duration) {
    if (!input::HasForceFeedback() || !input::MagnitudeOk(magnitude)) return;
    if (static_cast<unsigned>(angle) > 360) {
        ReportRuntimeError(input::kErrorAngle);
        return;
    }
    if (!input::DurationOk(duration)) return;
    input::PlayConstant(input::kEffectAngle, magnitude, angle * 100, input::DurationOf(duration),
                        DIEP_DURATION | DIEP_DIRECTION | DIEP_TYPESPECIFICPARAMS | DIEP_START);
}

void ForcePeriodicFast(int magnitude, int duration) {
    // A period of 50000 microseconds makes 20 swings a second; ForcePeriodicSlow uses 100000,
    // which makes 10.
    input::PlayPeriodic(input::kEffectPeriodicFast, magnitude, duration, 50000);
}

void ForceConstant(int magnitude, int duration) {
    if (!input::HasForceFeedback() || !input::MagnitudeOk(magnitude) || !input::DurationOk(duration)) return;
    // Started on the first call too, like every other effect.
    input::PlayConstant(input::kEffectConstant, magnitude, 0, input::DurationOf(duration),
                        DIEP_DURATION | DIEP_DIRECTION | DIEP_TYPESPECIFICPARAMS | DIEP_START);
}

void ForcePeriodicSlow(int magnitude, int duration) {
    input::PlayPeriodic(input::kEffectPeriodicSlow, magnitude, duration, 100000);
}

void ForceDamper(int magnitude, int duration) {
    if (!input::HasForceFeedback() || !input::MagnitudeOk(magnitude) || !input::DurationOk(duration)) return;
    const input::EffectSlot slots[2] = {input::kEffectDamperA, input::kEffectDamperB};
    // Each damper resists on its positive side only, as the negative coefficient and saturation
    // are 0. The opposite directions (1, 1) and (-1, -1) together cover movement both ways.
    // Magnitude 100 gives a coefficient of 5000.
    const LONG directions[2] = {1, -1};
    for (int i = 0; i < 2; ++i) {
        input::EffectBuilder b(DIEFF_CARTESIAN, input::DurationOf(duration), nullptr, sizeof(DICONDITION));
        b.condition.lOffset = 0;
        b.condition.lPositiveCoefficient = magnitude * 50;
        b.condition.lNegativeCoefficient = 0;
        b.condition.dwPositiveSaturation = 10000;
        b.condition.dwNegativeSaturation = 0;
        b.condition.lDeadBand = 0;
        b.effect.lpvTypeSpecificParams = &b.condition;
        b.direction[0] = directions[i];
        b.direction[1] = directions[i];
        input::Play(slots[i], GUID_Damper, b.effect, DIEP_DURATION | DIEP_TYPESPECIFICPARAMS | DIEP_START);
    }
}

// Stopped effects stay in their slots, so the next force command updates them through
// SetParameters instead of creating them again.
void ForceNoEffect() {
    if (!input::HasForceFeedback()) return;
    for (const auto& effect : State().joystick.effects)
        if (effect) effect->Stop();
}

void ForceAutoCenterOn() { input::SetAutoCenter(DIPROPAUTOCENTER_ON); }
void ForceAutoCenterOff() { input::SetAutoCenter(DIPROPAUTOCENTER_OFF); }
