// DirectInput 8 over SDL2: the system keyboard and mouse (state tracked from every SDL event
// through an event watch, so injected events count like real ones), game controllers over
// SDL joysticks, and force-feedback effects over SDL haptics.
#pragma once

#include "platform/win32/com.h"
#include "platform/win32/keys.h"
#include "platform/win32/types.h"

// The high byte is the major version, so 0x0800 reads as 8.0; callers pass it as the version
// argument of DirectInput8Create.
#define DIRECTINPUT_VERSION 0x0800

// Results. Success codes are S_OK and S_FALSE; the failures follow the system's numbering.
#define DI_OK S_OK
// S_FALSE passes a SUCCEEDED test but differs from DI_OK, so comparing with DI_OK would treat
// these harmless outcomes as errors. The three share one value, so only the method called tells
// them apart.
#define DI_NOEFFECT S_FALSE
#define DI_DOWNLOADSKIPPED S_FALSE
#define DI_PROPNOEFFECT S_FALSE
#define DIERR_INVALIDPARAM E_INVALIDARG
#define DIERR_NOINTERFACE E_NOINTERFACE
#define DIERR_UNSUPPORTED E_NOTIMPL
#define DIERR_GENERIC E_FAIL
#define DIERR_OUTOFMEMORY E_OUTOFMEMORY
// In the 0x8007xxxx codes the low word is a Win32 error number, here 5, access denied. The
// literals are too large for a signed 32-bit int, so the cast keeps comparisons with a returned
// HRESULT in one type.
#define DIERR_OTHERAPPHASPRIO ((HRESULT)0x80070005)
#define DIERR_NOTACQUIRED ((HRESULT)0x8007000C)
#define DIERR_NOTINITIALIZED ((HRESULT)0x80070015)
#define DIERR_INPUTLOST ((HRESULT)0x8007001E)
#define DIERR_ACQUIRED ((HRESULT)0x800700AA)
#define DIERR_DEVICENOTREG ((HRESULT)0x80040154)
#define DIERR_NOTEXCLUSIVEACQUIRED ((HRESULT)0x80040205)
#define DIERR_UNPLUGGED ((HRESULT)0x80040209)
#define DIERR_OBJECTNOTFOUND ((HRESULT)0x80070002)

// Device classes and enumeration flags.
#define DI8DEVCLASS_ALL 0
#define DI8DEVCLASS_DEVICE 1
#define DI8DEVCLASS_POINTER 2
#define DI8DEVCLASS_KEYBOARD 3
#define DI8DEVCLASS_GAMECTRL 4
#define DI8DEVTYPE_MOUSE 0x12
#define DI8DEVTYPE_KEYBOARD 0x13
#define DI8DEVTYPE_JOYSTICK 0x14
#define DI8DEVTYPE_GAMEPAD 0x15
#define DIEDFL_ALLDEVICES 0x00000000
// These are filter bits that combine: attached devices with force feedback are 0x00000101.
// DIEDFL_ALLDEVICES is 0, the absence of a filter, and cannot be tested with &.
#define DIEDFL_ATTACHEDONLY 0x00000001
#define DIEDFL_FORCEFEEDBACK 0x00000100
#define DIENUM_STOP 0
// What an enumeration callback returns to be given the next item; returning 0 ends the
// enumeration.
#define DIENUM_CONTINUE 1

// Cooperative levels.
#define DISCL_EXCLUSIVE 0x00000001
// DirectInput expects one of exclusive or nonexclusive together with one of foreground or
// background, for example 0x2 | 0x4 = 0x6.
#define DISCL_NONEXCLUSIVE 0x00000002
#define DISCL_FOREGROUND 0x00000004
#define DISCL_BACKGROUND 0x00000008
#define DISCL_NOWINKEY 0x00000010

// Property headers and values.
#define DIPH_DEVICE 0
// The DIPH_ value tells how dwObj is read: as a data offset here, as an object id for DIPH_BYID,
// and as 0 for the whole device.
#define DIPH_BYOFFSET 1
#define DIPH_BYID 2
#define DIPROPAXISMODE_ABS 0
#define DIPROPAXISMODE_REL 1
#define DIPROPAUTOCENTER_OFF 0
#define DIPROPAUTOCENTER_ON 1

// Object types for EnumObjects.
#define DIDFT_ALL 0x00000000
#define DIDFT_RELAXIS 0x00000001
#define DIDFT_ABSAXIS 0x00000002
// Both axis bits together (1 | 2), so a mask test accepts relative and absolute axes alike;
// DIDFT_BUTTON joins 4 | 8 in the same way.
#define DIDFT_AXIS 0x00000003
#define DIDFT_PSHBUTTON 0x00000004
#define DIDFT_TGLBUTTON 0x00000008
#define DIDFT_BUTTON 0x0000000C
#define DIDFT_POV 0x00000010
// Puts the instance number above the type byte: instance 2 gives 0x200, and with DIDFT_ABSAXIS the
// id is 0x202. The WORD cast limits the number to 16 bits, so it stays within bits 8 to 23.
#define DIDFT_MAKEINSTANCE(n) ((DWORD)(WORD)(n) << 8)

// Effects.
#define INFINITE 0xFFFFFFFF
// Full scale for gains, magnitudes and levels, so half force is 5000.
#define DI_FFNOMINALMAX 10000
// Effect times are in microseconds: half a second is DI_SECONDS / 2 = 500000.
#define DI_SECONDS 1000000
// Angles are in hundredths of a degree, so 90 degrees is 90 * DI_DEGREES = 9000.
#define DI_DEGREES 100
#define DIEFF_OBJECTIDS 0x00000001
#define DIEFF_OBJECTOFFSETS 0x00000002
#define DIEFF_CARTESIAN 0x00000010
#define DIEFF_POLAR 0x00000020
#define DIEFF_SPHERICAL 0x00000040
#define DIEP_DURATION 0x00000001
#define DIEP_SAMPLEPERIOD 0x00000002
#define DIEP_GAIN 0x00000004
#define DIEP_TRIGGERBUTTON 0x00000008
#define DIEP_TRIGGERREPEATINTERVAL 0x00000010
#define DIEP_AXES 0x00000020
#define DIEP_DIRECTION 0x00000040
#define DIEP_ENVELOPE 0x00000080
#define DIEP_TYPESPECIFICPARAMS 0x00000100
#define DIEP_STARTDELAY 0x00000200
// The union of the ten parameter bits above, 0x001 to 0x200. The three flags below lie outside it
// and must be added explicitly.
#define DIEP_ALLPARAMS 0x000003FF
#define DIEP_START 0x20000000
#define DIEP_NORESTART 0x40000000
#define DIEP_NODOWNLOAD 0x80000000
// All ones, because 0 is a valid button offset and cannot stand for "no trigger".
#define DIEB_NOTRIGGER 0xFFFFFFFF
#define DIES_SOLO 0x00000001
// Has the same bit as DIEP_NODOWNLOAD but belongs to the flags of Start, not to those of
// SetParameters.
#define DIES_NODOWNLOAD 0x80000000
#define DIEGES_PLAYING 0x00000001
#define DIEFT_ALL 0x00000000
// The effect types are consecutive numbers, not bits: 3 is periodic, not constant plus ramp.
// Compare them for equality after DIEFT_GETTYPE.
#define DIEFT_CONSTANTFORCE 0x00000001
#define DIEFT_RAMPFORCE 0x00000002
#define DIEFT_PERIODIC 0x00000003
#define DIEFT_CONDITION 0x00000004
#define DIEFT_CUSTOMFORCE 0x00000005
// Keeps the low byte, which holds the type, and drops the flag bits above it: 0x0203 gives 3,
// DIEFT_PERIODIC.
#define DIEFT_GETTYPE(n) ((BYTE)(n))

// Offsets of the joystick axes in DIJOYSTATE(2).
#define DIJOFS_X 0
#define DIJOFS_Y 4
#define DIJOFS_Z 8
#define DIJOFS_RX 12
#define DIJOFS_RY 16
#define DIJOFS_RZ 20
// n must be 0 or 1: DIJOFS_SLIDER(1) is 28, while 2 would give 32, which is already DIJOFS_POV(0).
#define DIJOFS_SLIDER(n) (24 + (n)*4)
#define DIJOFS_POV(n) (32 + (n)*4)
// The buttons take one byte each after the four POVs (32 + 4*4 = 48). DIJOFS_BUTTON(32) is 80, the
// size of DIJOYSTATE, so buttons from 32 up exist only in DIJOYSTATE2.
#define DIJOFS_BUTTON(n) (48 + (n))

// Offsets in DIMOUSESTATE(2).
#define DIMOFS_X 0
#define DIMOFS_Y 4
#define DIMOFS_Z 8
#define DIMOFS_BUTTON0 12
#define DIMOFS_BUTTON1 13
#define DIMOFS_BUTTON2 14
// The last byte of the 16-byte DIMOUSESTATE; the further buttons of DIMOUSESTATE2 continue at 16
// to 19.
#define DIMOFS_BUTTON3 15

// Device GUIDs, effect GUIDs and the interface id. Property ids are GUIDs whose first
// field is the property number and the rest zero.
extern const GUID GUID_SysKeyboard;
extern const GUID GUID_SysMouse;
extern const GUID IID_IDirectInput8A;
extern const GUID GUID_ConstantForce;
extern const GUID GUID_RampForce;
// This and the next four are waveforms, whose type-specific parameters are a DIPERIODIC.
extern const GUID GUID_Square;
extern const GUID GUID_Sine;
extern const GUID GUID_Triangle;
extern const GUID GUID_SawtoothUp;
extern const GUID GUID_SawtoothDown;
// Spring, damper, inertia and friction react to the axis's position or motion and take DICONDITION
// parameters.
extern const GUID GUID_Spring;
extern const GUID GUID_Damper;
extern const GUID GUID_Inertia;
extern const GUID GUID_Friction;
extern const GUID GUID_CustomForce;
extern const GUID GUID_XAxis;
extern const GUID GUID_YAxis;
extern const GUID GUID_ZAxis;
extern const GUID GUID_RxAxis;
extern const GUID GUID_RyAxis;
extern const GUID GUID_RzAxis;
extern const GUID GUID_Slider;
extern const GUID GUID_Button;
extern const GUID GUID_POV;
extern const GUID GUID_Key;
extern const GUID DIPROP_BUFFERSIZE;
extern const GUID DIPROP_AXISMODE;
extern const GUID DIPROP_GRANULARITY;
// Travels in a DIPROPRANGE because it needs two values; single-number properties such as the
// buffer size use DIPROPDWORD.
extern const GUID DIPROP_RANGE;
extern const GUID DIPROP_DEADZONE;
extern const GUID DIPROP_SATURATION;
extern const GUID DIPROP_FFGAIN;
extern const GUID DIPROP_FFLOAD;
extern const GUID DIPROP_AUTOCENTER;

// Scan codes (PC set 1; extended keys have bit 7 set).
// clang-format off
enum : BYTE {
    // The digit codes run 1 to 9 and then 0, so DIK_0 follows DIK_9 and cannot be computed as
    // DIK_1 - 1, which is DIK_ESCAPE.
    DIK_ESCAPE = 0x01, DIK_1 = 0x02, DIK_2 = 0x03, DIK_3 = 0x04, DIK_4 = 0x05, DIK_5 = 0x06,
    DIK_6 = 0x07, DIK_7 = 0x08, DIK_8 = 0x09, DIK_9 = 0x0A, DIK_0 = 0x0B, DIK_MINUS = 0x0C,
    // Letters follow the keyboard rows, not the alphabet, so a letter's code cannot be derived
    // from its character.
    DIK_EQUALS = 0x0D, DIK_BACK = 0x0E, DIK_TAB = 0x0F, DIK_Q = 0x10, DIK_W = 0x11, DIK_E = 0x12,
    DIK_R = 0x13, DIK_T = 0x14, DIK_Y = 0x15, DIK_U = 0x16, DIK_I = 0x17, DIK_O = 0x18,
    DIK_P = 0x19, DIK_LBRACKET = 0x1A, DIK_RBRACKET = 0x1B, DIK_RETURN = 0x1C,
    DIK_LCONTROL = 0x1D, DIK_A = 0x1E, DIK_S = 0x1F, DIK_D = 0x20, DIK_F = 0x21, DIK_G = 0x22,
    DIK_H = 0x23, DIK_J = 0x24, DIK_K = 0x25, DIK_L = 0x26, DIK_SEMICOLON = 0x27,
    DIK_APOSTROPHE = 0x28, DIK_GRAVE = 0x29, DIK_LSHIFT = 0x2A, DIK_BACKSLASH = 0x2B,
    DIK_Z = 0x2C, DIK_X = 0x2D, DIK_C = 0x2E, DIK_V = 0x2F, DIK_B = 0x30, DIK_N = 0x31,
    DIK_M = 0x32, DIK_COMMA = 0x33, DIK_PERIOD = 0x34, DIK_SLASH = 0x35, DIK_RSHIFT = 0x36,
    DIK_MULTIPLY = 0x37, DIK_LMENU = 0x38, DIK_SPACE = 0x39, DIK_CAPITAL = 0x3A,
    DIK_F1 = 0x3B, DIK_F2 = 0x3C, DIK_F3 = 0x3D, DIK_F4 = 0x3E, DIK_F5 = 0x3F, DIK_F6 = 0x40,
    DIK_F7 = 0x41, DIK_F8 = 0x42, DIK_F9 = 0x43, DIK_F10 = 0x44, DIK_NUMLOCK = 0x45,
    DIK_SCROLL = 0x46, DIK_NUMPAD7 = 0x47, DIK_NUMPAD8 = 0x48, DIK_NUMPAD9 = 0x49,
    DIK_SUBTRACT = 0x4A, DIK_NUMPAD4 = 0x4B, DIK_NUMPAD5 = 0x4C, DIK_NUMPAD6 = 0x4D,
    DIK_ADD = 0x4E, DIK_NUMPAD1 = 0x4F, DIK_NUMPAD2 = 0x50, DIK_NUMPAD3 = 0x51,
    DIK_NUMPAD0 = 0x52, DIK_DECIMAL = 0x53, DIK_OEM_102 = 0x56, DIK_F11 = 0x57, DIK_F12 = 0x58,
    DIK_F13 = 0x64, DIK_F14 = 0x65, DIK_F15 = 0x66, DIK_KANA = 0x70, DIK_ABNT_C1 = 0x73,
    DIK_CONVERT = 0x79, DIK_NOCONVERT = 0x7B, DIK_YEN = 0x7D, DIK_ABNT_C2 = 0x7E,
    DIK_NUMPADEQUALS = 0x8D, DIK_PREVTRACK = 0x90, DIK_STOP = 0x95, DIK_NEXTTRACK = 0x99,
    // Extended keys are their base code plus 0x80: numpad enter is 0x1C | 0x80 = 0x9C and right
    // control is 0x1D | 0x80 = 0x9D.
    DIK_NUMPADENTER = 0x9C, DIK_RCONTROL = 0x9D, DIK_MUTE = 0xA0, DIK_CALCULATOR = 0xA1,
    DIK_PLAYPAUSE = 0xA2, DIK_MEDIASTOP = 0xA4, DIK_VOLUMEDOWN = 0xAE, DIK_VOLUMEUP = 0xB0,
    DIK_WEBHOME = 0xB2, DIK_NUMPADCOMMA = 0xB3, DIK_DIVIDE = 0xB5, DIK_SYSRQ = 0xB7,
    // The navigation keys mirror the numpad: DIK_HOME is DIK_NUMPAD7 (0x47) | 0x80, and DIK_UP is
    // DIK_NUMPAD8 (0x48) | 0x80.
    DIK_RMENU = 0xB8, DIK_PAUSE = 0xC5, DIK_HOME = 0xC7, DIK_UP = 0xC8, DIK_PRIOR = 0xC9,
    DIK_LEFT = 0xCB, DIK_RIGHT = 0xCD, DIK_END = 0xCF, DIK_DOWN = 0xD0, DIK_NEXT = 0xD1,
    DIK_INSERT = 0xD2, DIK_DELETE = 0xD3, DIK_LWIN = 0xDB, DIK_RWIN = 0xDC, DIK_APPS = 0xDD,
    DIK_POWER = 0xDE, DIK_SLEEP = 0xDF, DIK_WAKE = 0xE3, DIK_WEBSEARCH = 0xE5,
    DIK_WEBFAVORITES = 0xE6, DIK_WEBREFRESH = 0xE7, DIK_WEBSTOP = 0xE8, DIK_WEBFORWARD = 0xE9,
    DIK_WEBBACK = 0xEA, DIK_MYCOMPUTER = 0xEB, DIK_MAIL = 0xEC, DIK_MEDIASELECT = 0xED,
};
// clang-format on

// Device states.
struct DIMOUSESTATE {
    LONG lX;
    LONG lY;
    LONG lZ;
    // In DirectInput bit 0x80 of a button byte means pressed, so test that bit.
    BYTE rgbButtons[4];
};
struct DIMOUSESTATE2 {
    LONG lX;
    LONG lY;
    LONG lZ;
    BYTE rgbButtons[8];
};
// The axes, sliders and POVs fill 48 bytes and the 32 buttons bring the size to 80, which is what
// the DIJOFS_ offsets rely on.
struct DIJOYSTATE {
    LONG lX, lY, lZ;
    LONG lRx, lRy, lRz;
    LONG rglSlider[2];
    // Hundredths of a degree clockwise from up, so right is 9000; a centred hat reads as all ones,
    // not 0, since 0 means up.
    DWORD rgdwPOV[4];
    BYTE rgbButtons[32];
};
// Shares its first 48 bytes with DIJOYSTATE, so the DIJOFS_ offsets serve both. The 128 buttons
// end at 176, and the 24 LONGs after them bring the size to 272.
struct DIJOYSTATE2 {
    LONG lX, lY, lZ;
    LONG lRx, lRy, lRz;
    LONG rglSlider[2];
    DWORD rgdwPOV[4];
    BYTE rgbButtons[128];
    // From here come velocities (V), accelerations (A) and forces (F), each repeating the axis and
    // slider layout at the top.
    LONG lVX, lVY, lVZ;
    LONG lVRx, lVRy, lVRz;
    LONG rglVSlider[2];
    LONG lAX, lAY, lAZ;
    LONG lARx, lARy, lARz;
    LONG rglASlider[2];
    LONG lFX, lFY, lFZ;
    LONG lFRx, lFRy, lFRz;
    LONG rglFSlider[2];
};
// Pins the layouts that the offsets above describe. A LONG of 8 bytes, as a plain long is on
// 64-bit Linux, would break them and fail here at compile time.
static_assert(sizeof(DIMOUSESTATE) == 16);
static_assert(sizeof(DIJOYSTATE) == 80);
static_assert(sizeof(DIJOYSTATE2) == 272);

// Data formats: the device recognises the predefined formats by identity.
struct DIDATAFORMAT {
    DWORD dwSize;
    DWORD dwObjSize;
    DWORD dwFlags;
    DWORD dwDataSize;
    DWORD dwNumObjs;
    // Untyped, since this header declares no type for single objects; programs pass one of the
    // c_dfDI formats below.
    const void* rgodf;
};
extern const DIDATAFORMAT c_dfDIKeyboard;
extern const DIDATAFORMAT c_dfDIMouse;
extern const DIDATAFORMAT c_dfDIMouse2;
extern const DIDATAFORMAT c_dfDIJoystick;
extern const DIDATAFORMAT c_dfDIJoystick2;

// Buffered data.
struct DIDEVICEOBJECTDATA {
    // The offset of the changed object in the device's data format: a DIJOFS_ or DIMOFS_ value, or
    // the DIK_ code for a keyboard.
    DWORD dwOfs;
    DWORD dwData;
    DWORD dwTimeStamp;
    // Orders events across devices, which equal timestamps cannot do.
    DWORD dwSequence;
    // Pointer sized, so the struct takes 24 bytes on 64-bit targets and 20 on 32-bit ones; callers
    // pass sizeof as objectSize.
    UINT_PTR uAppData;
};

// Must stay the first member of each property struct, because SetProperty and GetProperty receive
// only a pointer to it. dwSize covers the whole struct, 20 for DIPROPDWORD, and dwHeaderSize just
// these 16 bytes.
struct DIPROPHEADER {
    DWORD dwSize;
    DWORD dwHeaderSize;
    DWORD dwObj;
    DWORD dwHow;
};
struct DIPROPDWORD {
    DIPROPHEADER diph;
    DWORD dwData;
};
struct DIPROPRANGE {
    DIPROPHEADER diph;
    LONG lMin;
    LONG lMax;
};

struct DIDEVICEINSTANCE {
    DWORD dwSize;
    // Identifies one device and is what CreateDevice takes; two identical pads can share
    // guidProduct but not this.
    GUID guidInstance;
    GUID guidProduct;
    DWORD dwDevType;
    CHAR tszInstanceName[MAX_PATH];
    CHAR tszProductName[MAX_PATH];
    GUID guidFFDriver;
    WORD wUsagePage;
    WORD wUsage;
};
using DIDEVICEINSTANCEA = DIDEVICEINSTANCE;

struct DIDEVICEOBJECTINSTANCE {
    DWORD dwSize;
    GUID guidType;
    DWORD dwOfs;
    // Type bits in the low byte with the instance number above them, as DIDFT_MAKEINSTANCE builds
    // it.
    DWORD dwType;
    DWORD dwFlags;
    CHAR tszName[MAX_PATH];
};

struct DIEFFECTINFO {
    DWORD dwSize;
    GUID guid;
    DWORD dwEffType;
    // DIEP_ bits the effect supports at all; dwDynamicParams has those that can change while it
    // plays.
    DWORD dwStaticParams;
    DWORD dwDynamicParams;
    CHAR tszName[MAX_PATH];
};

// Shapes the start and end of an effect: the strength moves from the attack level to the effect's
// own level over the attack time, then to the fade level over the fade time at the end.
struct DIENVELOPE {
    DWORD dwSize;
    DWORD dwAttackLevel;
    DWORD dwAttackTime;
    DWORD dwFadeLevel;
    DWORD dwFadeTime;
};
struct DICONSTANTFORCE {
    // Signed: a negative value pushes against the effect's direction.
    LONG lMagnitude;
};
struct DIRAMPFORCE {
    LONG lStart;
    LONG lEnd;
};
struct DIPERIODIC {
    DWORD dwMagnitude;
    LONG lOffset;
    DWORD dwPhase;
    // Microseconds per cycle, so 100000 gives 10 cycles a second; dwPhase is in hundredths of a
    // degree.
    DWORD dwPeriod;
};
struct DICONDITION {
    LONG lOffset;
    LONG lPositiveCoefficient;
    LONG lNegativeCoefficient;
    DWORD dwPositiveSaturation;
    DWORD dwNegativeSaturation;
    // No force acts within this distance on either side of lOffset; outside it the coefficient of
    // that side applies.
    LONG lDeadBand;
};
struct DIEFFECT {
    DWORD dwSize;
    DWORD dwFlags;
    DWORD dwDuration;
    DWORD dwSamplePeriod;
    DWORD dwGain;
    DWORD dwTriggerButton;
    DWORD dwTriggerRepeatInterval;
    // The length of both rgdwAxes and rglDirection, which must have at least this many elements.
    DWORD cAxes;
    DWORD* rgdwAxes;
    LONG* rglDirection;
    DIENVELOPE* lpEnvelope;
    // Size in bytes of the block behind lpvTypeSpecificParams. A condition with one DICONDITION
    // for each of two axes has 2 * 24 = 48.
    DWORD cbTypeSpecificParams;
    void* lpvTypeSpecificParams;
    DWORD dwStartDelay;
};
using LPDIEFFECT = DIEFFECT*;
using LPCDIEFFECT = const DIEFFECT*;

using LPDIENUMDEVICESCALLBACKA = BOOL (*)(const DIDEVICEINSTANCE* instance, void* ref);
using LPDIENUMDEVICEOBJECTSCALLBACKA = BOOL (*)(const DIDEVICEOBJECTINSTANCE* object, void* ref);
using LPDIENUMEFFECTSCALLBACKA = BOOL (*)(const DIEFFECTINFO* effect, void* ref);

// Interfaces: reference counted (the shared COM base); Release frees the object at count 0.

struct IDirectInputEffect : IUnknown {
    virtual HRESULT GetEffectGuid(GUID* guid) = 0;
    virtual HRESULT GetParameters(DIEFFECT* effect, DWORD flags) = 0;
    // The DIEP_ bits in flags choose which fields are taken from the struct.
    virtual HRESULT SetParameters(const DIEFFECT* effect, DWORD flags) = 0;
    virtual HRESULT Start(DWORD iterations, DWORD flags) = 0;
    virtual HRESULT Stop() = 0;
    virtual HRESULT GetEffectStatus(DWORD* flags) = 0;
    virtual HRESULT Download() = 0;
    virtual HRESULT Unload() = 0;
};
using LPDIRECTINPUTEFFECT = IDirectInputEffect*;

struct IDirectInputDevice8 : IUnknown {
    virtual HRESULT SetDataFormat(const DIDATAFORMAT* format) = 0;
    virtual HRESULT SetCooperativeLevel(HWND window, DWORD flags) = 0;
    virtual HRESULT Acquire() = 0;
    virtual HRESULT Unacquire() = 0;
    virtual HRESULT GetDeviceState(DWORD size, void* data) = 0;
    // In DirectInput count goes in as the number of records data can hold and comes back as the
    // number delivered.
    virtual HRESULT GetDeviceData(DWORD objectSize, DIDEVICEOBJECTDATA* data, DWORD* count, DWORD flags) = 0;
    virtual HRESULT Poll() = 0;
    virtual HRESULT SetProperty(REFGUID property, const DIPROPHEADER* header) = 0;
    virtual HRESULT GetProperty(REFGUID property, DIPROPHEADER* header) = 0;
    virtual HRESULT GetDeviceInfo(DIDEVICEINSTANCE* instance) = 0;
    virtual HRESULT EnumObjects(LPDIENUMDEVICEOBJECTSCALLBACKA callback, void* ref, DWORD flags) = 0;
    virtual HRESULT EnumEffects(LPDIENUMEFFECTSCALLBACKA callback, void* ref, DWORD effectType) = 0;
    virtual HRESULT CreateEffect(REFGUID effect, const DIEFFECT* parameters, IDirectInputEffect** result,
                                 IUnknown* outer) = 0;
    virtual HRESULT SendForceFeedbackCommand(DWORD command) = 0;
};
using IDirectInputDevice8A = IDirectInputDevice8;
using LPDIRECTINPUTDEVICE8 = IDirectInputDevice8*;

struct IDirectInput8 : IUnknown {
    virtual HRESULT CreateDevice(REFGUID instance, IDirectInputDevice8** device, IUnknown* outer) = 0;
    virtual HRESULT EnumDevices(DWORD deviceClass, LPDIENUMDEVICESCALLBACKA callback, void* ref, DWORD flags) = 0;
    virtual HRESULT GetDeviceStatus(REFGUID instance) = 0;
};
using IDirectInput8A = IDirectInput8;
using LPDIRECTINPUT8 = IDirectInput8*;

// Force-feedback commands.
#define DISFFC_RESET 0x00000001
#define DISFFC_STOPALL 0x00000002
#define DISFFC_PAUSE 0x00000004
#define DISFFC_CONTINUE 0x00000008

// On success the caller owns a reference in *result and must Release it; outer is for COM
// aggregation and is normally null.
HRESULT DirectInput8Create(HINSTANCE module, DWORD version, REFIID iid, void** result, IUnknown* outer);

namespace vantor::platform {

// SetCursorPos (screen coordinates) without counting the pointer's jump as mouse movement:
// a program placing the pointer has not moved the mouse.
BOOL SetCursorPosUncounted(int x, int y);

}  // namespace vantor::platform
