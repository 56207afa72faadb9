// DirectSound 8 as the engine uses it: the device, secondary buffers (with duplicates that
// share memory), the primary buffer with its mix format and 3D listener, 3D buffers and
// position notifications. Everything plays through the one software mixer (mixer.h).
#pragma once

#include "platform/win32/com.h"
#include "platform/win32/media_records.h"
#include "platform/win32/types.h"

using D3DVALUE = float;

// Plain success is only one of the success codes here, so results are better tested with SUCCEEDED
// or FAILED than compared with DS_OK.
#define DS_OK S_OK
// The top bit is clear, which makes this a success code: SUCCEEDED holds for it and the call still
// did its work. Treating it as a failure would throw away a usable buffer. DSERR_ALLOCATED has the
// same low bits with the top bit set, and that one is a failure.
#define DS_NO_VIRTUALIZATION ((HRESULT)0x0878000A)
#define DSERR_ALLOCATED ((HRESULT)0x8878000A)
#define DSERR_CONTROLUNAVAIL ((HRESULT)0x8878001E)
#define DSERR_INVALIDPARAM E_INVALIDARG
#define DSERR_INVALIDCALL ((HRESULT)0x88780032)
#define DSERR_GENERIC E_FAIL
#define DSERR_PRIOLEVELNEEDED ((HRESULT)0x88780046)
#define DSERR_OUTOFMEMORY E_OUTOFMEMORY
#define DSERR_BADFORMAT ((HRESULT)0x88780064)
#define DSERR_UNSUPPORTED E_NOTIMPL
#define DSERR_NODRIVER ((HRESULT)0x88780078)
#define DSERR_BUFFERLOST ((HRESULT)0x88780096)
#define DSERR_NOINTERFACE E_NOINTERFACE
#define DSERR_UNINITIALIZED ((HRESULT)0x887800AA)
#define CO_E_NOTINITIALIZED ((HRESULT)0x800401F0)
#define E_UNEXPECTED ((HRESULT)0x8000FFFF)

#define DSSCL_NORMAL 1
#define DSSCL_PRIORITY 2
#define DSSCL_EXCLUSIVE 3
#define DSSCL_WRITEPRIMARY 4

// Each capability is a bit of its own, so they are combined with | in DSBUFFERDESC::dwFlags. 0x10
// | 0x80, for example, asks for 3D and volume control together.
#define DSBCAPS_PRIMARYBUFFER 0x00000001
#define DSBCAPS_STATIC 0x00000002
#define DSBCAPS_LOCHARDWARE 0x00000004
#define DSBCAPS_LOCSOFTWARE 0x00000008
#define DSBCAPS_CTRL3D 0x00000010
#define DSBCAPS_CTRLFREQUENCY 0x00000020
#define DSBCAPS_CTRLPAN 0x00000040
#define DSBCAPS_CTRLVOLUME 0x00000080
#define DSBCAPS_CTRLPOSITIONNOTIFY 0x00000100
#define DSBCAPS_CTRLFX 0x00000200
#define DSBCAPS_STICKYFOCUS 0x00004000
#define DSBCAPS_GLOBALFOCUS 0x00008000
#define DSBCAPS_GETCURRENTPOSITION2 0x00010000
#define DSBCAPS_MUTE3DATMAXDISTANCE 0x00020000

#define DSBPLAY_LOOPING 0x00000001
#define DSBSTATUS_PLAYING 0x00000001
#define DSBSTATUS_BUFFERLOST 0x00000002
// Looping has another bit here than in the play flags. DSBPLAY_LOOPING is 1, and that value read
// as a status means DSBSTATUS_PLAYING, so play flags and status words must not be mixed. A
// playing, looping buffer has status 1 | 4 = 5.
#define DSBSTATUS_LOOPING 0x00000004
#define DSBLOCK_FROMWRITECURSOR 0x00000001
#define DSBLOCK_ENTIREBUFFER 0x00000002

// Volumes are hundredths of a decibel and can only attenuate: 0 leaves the samples as they are,
// -600 is 6 dB down (about half the amplitude) and -10000 is 100 dB down, in practice silence.
#define DSBVOLUME_MIN (-10000)
#define DSBVOLUME_MAX 0
// Pan uses the same hundredths of a decibel. The sign picks the side that stays at full level, and
// the size is how far the other side is lowered.
#define DSBPAN_LEFT (-10000)
#define DSBPAN_CENTER 0
#define DSBPAN_RIGHT 10000
// Zero lies below DSBFREQUENCY_MIN, so it can stand for the rate of the buffer's own format
// without being mistaken for a real rate. A range check has to let it through first.
#define DSBFREQUENCY_ORIGINAL 0
#define DSBFREQUENCY_MIN 100
#define DSBFREQUENCY_MAX 200000
#define DSBSIZE_MIN 4
#define DSBSIZE_MAX 0x0FFFFFFF
// All bits set is far above DSBSIZE_MAX, so this marker cannot collide with a real byte offset in
// a buffer.
#define DSBPN_OFFSETSTOP 0xFFFFFFFF

#define DS3D_IMMEDIATE 0x00000000
// Deferred settings wait until CommitDeferredSettings is called on the listener, so several
// changes can take effect together.
#define DS3D_DEFERRED 0x00000001
#define DS3DMODE_NORMAL 0x00000000
#define DS3DMODE_HEADRELATIVE 0x00000001
#define DS3DMODE_DISABLE 0x00000002
#define DS3D_DEFAULTDISTANCEFACTOR 1.0f
#define DS3D_DEFAULTROLLOFFFACTOR 1.0f
#define DS3D_DEFAULTDOPPLERFACTOR 1.0f
#define DS3D_MINROLLOFFFACTOR 0.0f
#define DS3D_MAXROLLOFFFACTOR 10.0f
#define DS3D_MINDOPPLERFACTOR 0.0f
#define DS3D_MAXDOPPLERFACTOR 10.0f
#define DS3D_DEFAULTMINDISTANCE 1.0f
#define DS3D_DEFAULTMAXDISTANCE 1000000000.0f
// A full circle leaves no direction outside the cone. Together with an outside volume of 0 this
// makes a source equally loud all round until a cone is set.
#define DS3D_DEFAULTCONEANGLE 360
#define DS3D_DEFAULTCONEOUTSIDEVOLUME DSBVOLUME_MAX

// The format is held by pointer, so the description does not own it and the pointer has to stay
// valid at least for the creation call.
struct DSBUFFERDESC {
    DWORD dwSize;
    DWORD dwFlags;
    DWORD dwBufferBytes;
    DWORD dwReserved;
    WAVEFORMATEX* lpwfxFormat;
    GUID guid3DAlgorithm;
};

// The offset counts bytes from the start of the buffer, or is DSBPN_OFFSETSTOP to signal the event
// when playback stops.
struct DSBPOSITIONNOTIFY {
    DWORD dwOffset;
    HANDLE hEventNotify;
};

struct DS3DBUFFER {
    DWORD dwSize;
    D3DVECTOR vPosition;
    D3DVECTOR vVelocity;
    DWORD dwInsideConeAngle;
    DWORD dwOutsideConeAngle;
    D3DVECTOR vConeOrientation;
    LONG lConeOutsideVolume;
    D3DVALUE flMinDistance;
    D3DVALUE flMaxDistance;
    DWORD dwMode;
};
// The sum is 4 for the size, 24 for position and velocity, 8 for the angles, 12 for the
// orientation, 4 for the volume, 8 for the distances and 4 for the mode, 64 in all. A new field or
// a wider D3DVALUE stops the build here.
static_assert(sizeof(DS3DBUFFER) == 64, "the 3D buffer parameter block is 64 bytes");

// Four vectors of 12 bytes and four 4-byte fields also come to 64 bytes, so dwSize alone cannot
// tell this block from a DS3DBUFFER.
struct DS3DLISTENER {
    DWORD dwSize;
    D3DVECTOR vPosition;
    D3DVECTOR vVelocity;
    D3DVECTOR vOrientFront;
    D3DVECTOR vOrientTop;
    D3DVALUE flDistanceFactor;
    D3DVALUE flRolloffFactor;
    D3DVALUE flDopplerFactor;
};

// Interface identifiers; the values are ours and only compared inside this process.
extern const GUID IID_IDirectSoundBuffer;
extern const GUID IID_IDirectSoundBuffer8;
// IDirectSound8 hands out plain buffers only. The 3D, listener and notification interfaces are
// asked for by these identifiers through QueryInterface.
extern const GUID IID_IDirectSound3DBuffer;
extern const GUID IID_IDirectSound3DBuffer8;
extern const GUID IID_IDirectSound3DListener;
extern const GUID IID_IDirectSound3DListener8;
extern const GUID IID_IDirectSoundNotify;
extern const GUID GUID_NULL;
extern const GUID DS3DALG_DEFAULT;
extern const GUID DS3DALG_NO_VIRTUALIZATION;
// Head-related algorithms: there is no such processing here, so 3D buffers asking for them
// are made with the default one and their creation answers DS_NO_VIRTUALIZATION.
extern const GUID DS3DALG_HRTF_FULL;
extern const GUID DS3DALG_HRTF_LIGHT;

struct IDirectSoundBuffer : IUnknown {
    virtual HRESULT GetCurrentPosition(DWORD* playCursor, DWORD* writeCursor) = 0;
    virtual HRESULT GetFormat(WAVEFORMATEX* format, DWORD sizeAllocated, DWORD* sizeWritten) = 0;
    virtual HRESULT GetVolume(LONG* volume) = 0;
    virtual HRESULT GetPan(LONG* pan) = 0;
    virtual HRESULT GetFrequency(DWORD* frequency) = 0;
    virtual HRESULT GetStatus(DWORD* status) = 0;
    // The buffer is a ring, so a range that runs past its end comes back in two parts. In a buffer
    // of 1000 bytes, locking 400 from offset 800 gives 200 bytes at 800 and 200 at the start.
    // Writers must fill both parts.
    virtual HRESULT Lock(DWORD offset, DWORD bytes, void** part1, DWORD* bytes1, void** part2, DWORD* bytes2,
                         DWORD flags) = 0;
    virtual HRESULT Play(DWORD reserved, DWORD priority, DWORD flags) = 0;
    virtual HRESULT SetCurrentPosition(DWORD position) = 0;
    virtual HRESULT SetFormat(const WAVEFORMATEX* format) = 0;
    virtual HRESULT SetVolume(LONG volume) = 0;
    virtual HRESULT SetPan(LONG pan) = 0;
    virtual HRESULT SetFrequency(DWORD frequency) = 0;
    virtual HRESULT Stop() = 0;
    // Takes back the pointers that Lock gave, with the byte counts really written to each part.
    virtual HRESULT Unlock(void* part1, DWORD bytes1, void* part2, DWORD bytes2) = 0;
    virtual HRESULT Restore() = 0;

protected:
    // Protected and not virtual, so deleting through an interface pointer does not compile;
    // holders let go with Release.
    ~IDirectSoundBuffer() = default;
};

// Adds no methods, so whatever works on an IDirectSoundBuffer works unchanged on this type.
struct IDirectSoundBuffer8 : IDirectSoundBuffer {
protected:
    ~IDirectSoundBuffer8() = default;
};

struct IDirectSound3DBuffer : IUnknown {
    virtual HRESULT GetAllParameters(DS3DBUFFER* parameters) = 0;
    virtual HRESULT GetConeAngles(DWORD* inside, DWORD* outside) = 0;
    virtual HRESULT GetConeOrientation(D3DVECTOR* orientation) = 0;
    virtual HRESULT GetConeOutsideVolume(LONG* volume) = 0;
    virtual HRESULT GetMaxDistance(D3DVALUE* distance) = 0;
    virtual HRESULT GetMinDistance(D3DVALUE* distance) = 0;
    virtual HRESULT GetMode(DWORD* mode) = 0;
    virtual HRESULT GetPosition(D3DVECTOR* position) = 0;
    virtual HRESULT GetVelocity(D3DVECTOR* velocity) = 0;
    // The apply argument of each setter is DS3D_IMMEDIATE or DS3D_DEFERRED.
    virtual HRESULT SetAllParameters(const DS3DBUFFER* parameters, DWORD apply) = 0;
    virtual HRESULT SetConeAngles(DWORD inside, DWORD outside, DWORD apply) = 0;
    virtual HRESULT SetConeOrientation(D3DVALUE x, D3DVALUE y, D3DVALUE z, DWORD apply) = 0;
    virtual HRESULT SetConeOutsideVolume(LONG volume, DWORD apply) = 0;
    virtual HRESULT SetMaxDistance(D3DVALUE distance, DWORD apply) = 0;
    virtual HRESULT SetMinDistance(D3DVALUE distance, DWORD apply) = 0;
    virtual HRESULT SetMode(DWORD mode, DWORD apply) = 0;
    virtual HRESULT SetPosition(D3DVALUE x, D3DVALUE y, D3DVALUE z, DWORD apply) = 0;
    virtual HRESULT SetVelocity(D3DVALUE x, D3DVALUE y, D3DVALUE z, DWORD apply) = 0;

protected:
    ~IDirectSound3DBuffer() = default;
};

struct IDirectSound3DBuffer8 : IDirectSound3DBuffer {
protected:
    ~IDirectSound3DBuffer8() = default;
};

struct IDirectSound3DListener : IUnknown {
    virtual HRESULT GetAllParameters(DS3DLISTENER* parameters) = 0;
    virtual HRESULT GetDistanceFactor(D3DVALUE* factor) = 0;
    virtual HRESULT GetDopplerFactor(D3DVALUE* factor) = 0;
    virtual HRESULT GetOrientation(D3DVECTOR* front, D3DVECTOR* top) = 0;
    virtual HRESULT GetPosition(D3DVECTOR* position) = 0;
    virtual HRESULT GetRolloffFactor(D3DVALUE* factor) = 0;
    virtual HRESULT GetVelocity(D3DVECTOR* velocity) = 0;
    virtual HRESULT SetAllParameters(const DS3DLISTENER* parameters, DWORD apply) = 0;
    virtual HRESULT SetDistanceFactor(D3DVALUE factor, DWORD apply) = 0;
    virtual HRESULT SetDopplerFactor(D3DVALUE factor, DWORD apply) = 0;
    // Front and top go in one call because they describe one orientation and should stay at right
    // angles to each other.
    virtual HRESULT SetOrientation(D3DVALUE xFront, D3DVALUE yFront, D3DVALUE zFront, D3DVALUE xTop, D3DVALUE yTop,
                                   D3DVALUE zTop, DWORD apply) = 0;
    virtual HRESULT SetPosition(D3DVALUE x, D3DVALUE y, D3DVALUE z, DWORD apply) = 0;
    virtual HRESULT SetRolloffFactor(D3DVALUE factor, DWORD apply) = 0;
    virtual HRESULT SetVelocity(D3DVALUE x, D3DVALUE y, D3DVALUE z, DWORD apply) = 0;
    // Belongs to the listener but also applies the deferred settings of the 3D buffers, so a whole
    // frame of movement can be heard at once.
    virtual HRESULT CommitDeferredSettings() = 0;

protected:
    ~IDirectSound3DListener() = default;
};

struct IDirectSound3DListener8 : IDirectSound3DListener {
protected:
    ~IDirectSound3DListener8() = default;
};

struct IDirectSoundNotify : IUnknown {
    virtual HRESULT SetNotificationPositions(DWORD count, const DSBPOSITIONNOTIFY* positions) = 0;

protected:
    ~IDirectSoundNotify() = default;
};

struct IDirectSound8 : IUnknown {
    virtual HRESULT CreateSoundBuffer(const DSBUFFERDESC* description, IDirectSoundBuffer** buffer,
                                      IUnknown* outer) = 0;
    // The copy shares the sample memory of the original, so data written through one is also what
    // the other plays.
    virtual HRESULT DuplicateSoundBuffer(IDirectSoundBuffer* original, IDirectSoundBuffer** duplicate) = 0;
    virtual HRESULT SetCooperativeLevel(HWND window, DWORD level) = 0;

protected:
    ~IDirectSound8() = default;
};

using LPDIRECTSOUND8 = IDirectSound8*;
using LPDIRECTSOUNDBUFFER = IDirectSoundBuffer*;
using LPDIRECTSOUNDBUFFER8 = IDirectSoundBuffer8*;
using LPDIRECTSOUND3DBUFFER = IDirectSound3DBuffer*;
using LPDIRECTSOUND3DBUFFER8 = IDirectSound3DBuffer8*;
using LPDIRECTSOUND3DLISTENER = IDirectSound3DListener*;
using LPDIRECTSOUND3DLISTENER8 = IDirectSound3DListener8*;
using LPDIRECTSOUNDNOTIFY = IDirectSoundNotify*;

// The default device (device must be null). outer must be null.
HRESULT DirectSoundCreate8(const GUID* device, IDirectSound8** directSound, IUnknown* outer);
