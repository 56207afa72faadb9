#include "platform/winmm/mixer_volume.h"
#include "platform/winmm/mixer_volume_hooks.h"

#include <cstring>

namespace {

// The stand-in device of tests; nothing else ever reports a mixer.
struct FakeMixer {
    bool present = false;
    // A flag, not a count: one mixerClose ends every earlier mixerOpen.
    bool open = false;
    DWORD minimum = 0;
    DWORD maximum = 0;
    DWORD value = 0;
};
FakeMixer fake;

// mixerGetLineInfo and mixerGetLineControls hand these ids out, and the calls that follow must
// bring them back.
constexpr DWORD kSpeakerLine = 1;
constexpr DWORD kVolumeControl = 7;

// The address serves only as a unique non-null value; callers can't look inside.
HMIXER FakeHandle() { return reinterpret_cast<HMIXER>(&fake); }
bool IsFakeHandle(HMIXEROBJ mixer) { return fake.present && fake.open && mixer == FakeHandle(); }

}  // namespace

UINT mixerGetNumDevs() { return fake.present ? 1 : 0; }

// The handle is nulled before the device is checked, so a failed open leaves no stale one.
MMRESULT mixerOpen(LPHMIXER mixer, UINT deviceId, DWORD_PTR, DWORD_PTR, DWORD) {
    if (!mixer) return MMSYSERR_INVALPARAM;
    *mixer = nullptr;
    if (!fake.present || deviceId != 0) return MMSYSERR_BADDEVICEID;
    fake.open = true;
    *mixer = FakeHandle();
    return MMSYSERR_NOERROR;
}

MMRESULT mixerGetDevCaps(UINT_PTR deviceId, MIXERCAPS* caps, UINT capsSize) {
    if (!caps || capsSize < sizeof(MIXERCAPS)) return MMSYSERR_INVALPARAM;
    // Takes device number 0, which needs no open mixer, or the open handle passed as an integer.
    bool byHandle = fake.open && deviceId == reinterpret_cast<UINT_PTR>(FakeHandle());
    if (!fake.present || (deviceId != 0 && !byHandle)) return MMSYSERR_BADDEVICEID;
    std::memset(caps, 0, sizeof *caps);
    std::strcpy(caps->szPname, "Test mixer");
    caps->cDestinations = 1;
    return MMSYSERR_NOERROR;
}

MMRESULT mixerGetLineInfo(HMIXEROBJ mixer, MIXERLINE* line, DWORD flags) {
    if (!IsFakeHandle(mixer)) return MMSYSERR_INVALHANDLE;
    if (!line || line->cbStruct < sizeof(MIXERLINE)) return MMSYSERR_INVALPARAM;
    // The low four bits choose the kind of query; the mask drops MIXER_OBJECTF_HMIXER, so
    // 0x80000003 still compares as 3.
    if ((flags & 0xF) != MIXER_GETLINEINFOF_COMPONENTTYPE ||
        line->dwComponentType != MIXERLINE_COMPONENTTYPE_DST_SPEAKERS)
        return MIXERR_INVALLINE;
    line->dwLineID = kSpeakerLine;
    line->cChannels = 2;
    line->cControls = 1;
    std::strcpy(line->szName, "Speakers");
    return MMSYSERR_NOERROR;
}

MMRESULT mixerGetLineControls(HMIXEROBJ mixer, MIXERLINECONTROLS* controls, DWORD flags) {
    if (!IsFakeHandle(mixer)) return MMSYSERR_INVALHANDLE;
    // The whole MIXERCONTROL is cleared and filled below, so the caller's element must be at least
    // that large.
    if (!controls || !controls->pamxctrl || controls->cbmxctrl < sizeof(MIXERCONTROL)) return MMSYSERR_INVALPARAM;
    if ((flags & 0xF) != MIXER_GETLINECONTROLSF_ONEBYTYPE || controls->dwLineID != kSpeakerLine ||
        controls->dwControlType != MIXERCONTROL_CONTROLTYPE_VOLUME)
        return MIXERR_INVALCONTROL;
    MIXERCONTROL& control = *controls->pamxctrl;
    std::memset(&control, 0, sizeof control);
    control.cbStruct = sizeof control;
    control.dwControlID = kVolumeControl;
    control.dwControlType = MIXERCONTROL_CONTROLTYPE_VOLUME;
    control.Bounds.dwMinimum = fake.minimum;
    control.Bounds.dwMaximum = fake.maximum;
    std::strcpy(control.szName, "Volume");
    return MMSYSERR_NOERROR;
}

MMRESULT mixerSetControlDetails(HMIXEROBJ mixer, MIXERCONTROLDETAILS* details, DWORD) {
    if (!IsFakeHandle(mixer)) return MMSYSERR_INVALHANDLE;
    if (!details || details->dwControlID != kVolumeControl || details->cChannels < 1 || !details->paDetails ||
        details->cbDetails < sizeof(MIXERCONTROLDETAILS_UNSIGNED))
        return MMSYSERR_INVALPARAM;
    // Takes the first value only and doesn't clamp it to the bounds, so FakeAudioMixerVolume
    // reports exactly what was sent.
    fake.value = static_cast<MIXERCONTROLDETAILS_UNSIGNED*>(details->paDetails)->dwValue;
    return MMSYSERR_NOERROR;
}

// The value outlives the close and can be checked afterwards.
MMRESULT mixerClose(HMIXER mixer) {
    if (!IsFakeHandle(mixer)) return MMSYSERR_INVALHANDLE;
    fake.open = false;
    return MMSYSERR_NOERROR;
}

namespace vantor::testing {

// Starts from a fresh state: the value is 0 again and an earlier handle is refused until the next
// mixerOpen.
void UseFakeAudioMixer(DWORD minimum, DWORD maximum) {
    fake = FakeMixer{};
    fake.present = true;
    fake.minimum = minimum;
    fake.maximum = maximum;
}
void RemoveFakeAudioMixer() { fake = FakeMixer{}; }
DWORD FakeAudioMixerVolume() { return fake.value; }
bool FakeAudioMixerOpen() { return fake.open; }

}  // namespace vantor::testing
