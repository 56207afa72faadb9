/*
 * Implements DirectSound playback in software, on top of a mixer that pulls audio from it.
 * DirectSoundCreate8 makes a Device, which registers a DeviceCore as a mixer stream;
 * SetCooperativeLevel must succeed before CreateSoundBuffer hands out buffers. Secondary buffers
 * hold samples and list themselves in the core, while a primary buffer edits the core's master
 * volume, format and 3D listener. Pull runs each listed buffer through MixInto, Spatialize if it
 * is 3D, and Render, which adds into the stereo output. 3D values exist twice, as set and as
 * applied, so deferred changes stay unheard until CommitDeferredSettings.
 */
#include "platform/dsound/dsound.h"
#include "platform/dsound/dsound_hooks.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "platform/d3dx/d3dx_math.h"
#include "platform/mixer/mixer.h"

// For the buffer, 3D buffer and listener, the plain id and its 8 form are both answered by
// FindInterface with the same pointer.
const GUID IID_IDirectSoundBuffer = {0x56a70001, 0x5d1e, 0x4b8a, {0x90, 0x1, 0x10, 0, 0, 0, 0, 1}};
const GUID IID_IDirectSoundBuffer8 = {0x56a70001, 0x5d1e, 0x4b8a, {0x90, 0x1, 0x10, 0, 0, 0, 0, 8}};
const GUID IID_IDirectSound3DBuffer = {0x56a70002, 0x5d1e, 0x4b8a, {0x90, 0x1, 0x10, 0, 0, 0, 0, 1}};
const GUID IID_IDirectSound3DBuffer8 = {0x56a70002, 0x5d1e, 0x4b8a, {0x90, 0x1, 0x10, 0, 0, 0, 0, 8}};
const GUID IID_IDirectSound3DListener = {0x56a70003, 0x5d1e, 0x4b8a, {0x90, 0x1, 0x10, 0, 0, 0, 0, 1}};
const GUID IID_IDirectSound3DListener8 = {0x56a70003, 0x5d1e, 0x4b8a, {0x90, 0x1, 0x10, 0, 0, 0, 0, 8}};
const GUID IID_IDirectSoundNotify = {0x56a70004, 0x5d1e, 0x4b8a, {0x90, 0x1, 0x10, 0, 0, 0, 0, 1}};
const GUID GUID_NULL = {0, 0, 0, {0, 0, 0, 0, 0, 0, 0, 0}};
const GUID DS3DALG_DEFAULT = {0, 0, 0, {0, 0, 0, 0, 0, 0, 0, 0}};
const GUID DS3DALG_NO_VIRTUALIZATION = {0x56a70010, 0x5d1e, 0x4b8a, {0x90, 0x1, 0x10, 0, 0, 0, 0, 1}};
const GUID DS3DALG_HRTF_FULL = {0x56a70010, 0x5d1e, 0x4b8a, {0x90, 0x1, 0x10, 0, 0, 0, 0, 2}};
const GUID DS3DALG_HRTF_LIGHT = {0x56a70010, 0x5d1e, 0x4b8a, {0x90, 0x1, 0x10, 0, 0, 0, 0, 3}};

namespace {

bool failDeviceCreation = false;
// Counts secondary buffers only: up in their constructor, down in FinalRelease. Primary buffers
// are not included.
std::atomic<int> liveBuffers{0};
// A negative value means no limit; zero refuses every new secondary buffer.
std::atomic<int> liveBufferLimit{-1};

// Holds the mixer lock for a scope. The lock has to be re-entrant: Duplicate holds it while the
// SecondaryBuffer constructor takes it again, and ~Device holds it while calling Stop. Copying is
// disabled because a copy would unlock a second time.
struct MixerLock {
    MixerLock() { vantor::audio::LockMixer(); }
    ~MixerLock() { vantor::audio::UnlockMixer(); }
    MixerLock(const MixerLock&) = delete;
    MixerLock& operator=(const MixerLock&) = delete;
};

using Vec = D3DXVECTOR3;
float Dot(const Vec& a, const Vec& b) { return D3DXVec3Dot(&a, &b); }
Vec Cross(const Vec& a, const Vec& b) {
    Vec out;
    D3DXVec3Cross(&out, &a, &b);
    return out;
}
float Length(const Vec& a) { return D3DXVec3Length(&a); }
// Unlike the maths library's normalize (zero for a zero vector), a near-zero direction
// falls back to a given one.
Vec Normalized(const Vec& a, const Vec& fallback) {
    float length = Length(a);
    return length > 1e-12f ? a * (1.0f / length) : fallback;
}

// Hundredths of a decibel to a linear factor; the minimum is silence.
float GainFromHundredths(LONG value) {
    // The formula alone never reaches zero: at -10000 it would still give 0.00001, so the minimum
    // is cut to true silence here.
    if (value <= DSBVOLUME_MIN) return 0.0f;
    // Amplitude is 10^(dB/20) and the value is in hundredths of a dB, hence 2000: -600 gives
    // 10^-0.3, about 0.5, and -2000 gives 0.1.
    return static_cast<float>(std::pow(10.0, value / 2000.0));
}

constexpr float kSpeedOfSound = 343.3f;  // metres per second
// How much quieter the ear turned away from a source straight to one side is.
constexpr float kFarEarAttenuation = 0.8f;

// 3D settings of one source. Cone angles are full angles in degrees, not half angles, and the
// outside volume is in hundredths of a decibel. The vectors are stored as given; Spatialize
// normalizes the cone orientation when it needs it.
struct Buffer3D {
    D3DVECTOR position{0, 0, 0};
    D3DVECTOR velocity{0, 0, 0};
    DWORD insideConeAngle = DS3D_DEFAULTCONEANGLE;
    DWORD outsideConeAngle = DS3D_DEFAULTCONEANGLE;
    D3DVECTOR coneOrientation{0, 0, 1};
    LONG coneOutsideVolume = DS3D_DEFAULTCONEOUTSIDEVOLUME;
    float minDistance = DS3D_DEFAULTMINDISTANCE;
    float maxDistance = DS3D_DEFAULTMAXDISTANCE;
    DWORD mode = DS3DMODE_NORMAL;
};

// The 3D listener's settings. The front and top vectors need not be unit length or perpendicular,
// since Spatialize straightens them on use. The distance factor is metres per world unit and must
// stay above zero because the speed of sound is divided by it.
struct Listener3D {
    D3DVECTOR position{0, 0, 0};
    D3DVECTOR velocity{0, 0, 0};
    D3DVECTOR front{0, 0, 1};
    D3DVECTOR top{0, 1, 0};
    float distanceFactor = DS3D_DEFAULTDISTANCEFACTOR;
    float rolloffFactor = DS3D_DEFAULTROLLOFFFACTOR;
    float dopplerFactor = DS3D_DEFAULTDOPPLERFACTOR;
};

class SecondaryBuffer;

// What the device mixes: every secondary buffer it made. Lives as long as the device or
// any of its buffers; all fields are guarded by the mixer lock.
struct DeviceCore : vantor::audio::MixerStream {
    // Non-owning pointers: each buffer adds itself in its constructor and takes itself out in
    // FinalRelease, before it is deleted.
    std::vector<SecondaryBuffer*> buffers;
    // The latest values given by the caller, which the getters report; listenerApplied below holds
    // those the mix uses.
    Listener3D listenerSet;
    Listener3D listenerApplied;
    LONG masterVolume = 0;
    // Reported by the primary buffer's GetFormat but not consulted by Pull. The numbers must agree
    // with each other: 2 channels of 16 bits make 4-byte frames, and 22050 * 4 = 88200 bytes per
    // second.
    WAVEFORMATEX primaryFormat{WAVE_FORMAT_PCM, 2, 22050, 88200, 4, 16, 0};
    size_t Pull(float* out, size_t frames) override;
};

// Accepts mono or stereo PCM of 8 or 16 bits whose derived fields agree. A pass guarantees a
// non-zero nBlockAlign, which the secondary buffer later divides by.
HRESULT CheckPcmFormat(const WAVEFORMATEX* format) {
    if (!format) return DSERR_INVALIDPARAM;
    if (format->wFormatTag != WAVE_FORMAT_PCM) return DSERR_BADFORMAT;
    if (format->nChannels < 1 || format->nChannels > 2) return DSERR_BADFORMAT;
    if (format->wBitsPerSample != 8 && format->wBitsPerSample != 16) return DSERR_BADFORMAT;
    if (format->nSamplesPerSec < DSBFREQUENCY_MIN || format->nSamplesPerSec > DSBFREQUENCY_MAX)
        return DSERR_INVALIDPARAM;
    // Stereo 16-bit gives 2 * 2 = 4 bytes a frame, so at 44100 Hz the average must be exactly
    // 176400 bytes per second.
    DWORD blockAlign = format->nChannels * (format->wBitsPerSample / 8u);
    if (format->nBlockAlign != blockAlign) return DSERR_INVALIDPARAM;
    if (format->nAvgBytesPerSec != format->nSamplesPerSec * blockAlign) return DSERR_INVALIDPARAM;
    return DS_OK;
}

// One playable sound with its own position, volume and 3D state. Playback state is changed under
// the mixer lock because MixInto reads and advances it from the mixer side.
class SecondaryBuffer final
    : public vantor::platform::ComObject<IDirectSoundBuffer8, IDirectSound3DBuffer8, IDirectSoundNotify> {
public:
    SecondaryBuffer(std::shared_ptr<DeviceCore> core, std::shared_ptr<std::vector<uint8_t>> memory,
                    const WAVEFORMATEX& format, DWORD flags)
        : core_(std::move(core)), memory_(std::move(memory)), format_(format), flags_(flags) {
        // Plain PCM carries no extra format bytes, so the stored copy claims none, whatever the
        // caller passed.
        format_.cbSize = 0;
        frequency_ = format_.nSamplesPerSec;
        // Rounds down to whole frames: 10 bytes of 4-byte frames count as 2 frames.
        frames_ = static_cast<DWORD>(memory_->size() / format_.nBlockAlign);
        ++liveBuffers;
        MixerLock lock;
        // From here on Pull can reach this buffer, so this comes last, after the other fields are
        // set; playing_ is still false, so MixInto skips it.
        core_->buffers.push_back(this);
    }

    // Makes a buffer that shares the sample memory, so data written through either one is heard in
    // both. Volume, pan, frequency and 3D settings are copied; the copy starts stopped at frame 0
    // with no notification positions. The lock spans creation and copying, so the mix and other
    // setters see no half-copied state.
    SecondaryBuffer* Duplicate() {
        MixerLock lock;
        auto* copy = new SecondaryBuffer(core_, memory_, format_, flags_);
        copy->volume_ = volume_;
        copy->pan_ = pan_;
        copy->frequency_ = frequency_;
        copy->set3D_ = set3D_;
        copy->applied3D_ = applied3D_;
        return copy;
    }

    // Lets a Device check that a buffer is one of its own before duplicating it.
    DeviceCore* Core() const { return core_.get(); }
    // Makes the deferred values audible. The caller must hold the mixer lock, as
    // CommitDeferredSettings does.
    void Commit3D() { applied3D_ = set3D_; }

    // IUnknown: the 3D and notify interfaces only when the buffer was made with them.
    void* FindInterface(REFIID iid) override {
        // The result leaves as void*, so it must first be cast to the exact interface asked for:
        // each of the several interface bases has its own address inside the object.
        if (IsEqualGUID(iid, IID_IDirectSoundBuffer) || IsEqualGUID(iid, IID_IDirectSoundBuffer8))
            return static_cast<IDirectSoundBuffer8*>(this);
        if ((flags_ & DSBCAPS_CTRL3D) &&
            (IsEqualGUID(iid, IID_IDirectSound3DBuffer) || IsEqualGUID(iid, IID_IDirectSound3DBuffer8)))
            return static_cast<IDirectSound3DBuffer8*>(this);
        if ((flags_ & DSBCAPS_CTRLPOSITIONNOTIFY) && IsEqualGUID(iid, IID_IDirectSoundNotify))
            return static_cast<IDirectSoundNotify*>(this);
        return nullptr;
    }
    // The mixer must stop seeing the buffer before it goes.
    void FinalRelease() override {
        {
            // The inner scope releases the lock before the delete below. The removal has to come
            // first because it reaches the list through core_, a member that dies with the object.
            MixerLock lock;
            auto& list = core_->buffers;
            list.erase(std::remove(list.begin(), list.end(), this), list.end());
        }
        --liveBuffers;
        delete this;
    }

    // IDirectSoundBuffer
    HRESULT GetCurrentPosition(DWORD* playCursor, DWORD* writeCursor) override {
        MixerLock lock;
        // Drops the fraction, then converts frames to bytes: position 100.75 with 4-byte frames
        // reports 400. Both cursors get the same value, as no separate write position is kept.
        DWORD play = static_cast<DWORD>(position_) * format_.nBlockAlign;
        if (playCursor) *playCursor = play;
        if (writeCursor) *writeCursor = play;
        return DS_OK;
    }
    // With a null format the call only reports the size needed; otherwise it copies at most
    // sizeAllocated bytes, so a smaller structure gets a truncated copy.
    HRESULT GetFormat(WAVEFORMATEX* format, DWORD sizeAllocated, DWORD* sizeWritten) override {
        if (!format) {
            if (!sizeWritten) return DSERR_INVALIDPARAM;
            *sizeWritten = sizeof(WAVEFORMATEX);
            return DS_OK;
        }
        DWORD size = std::min<DWORD>(sizeAllocated, sizeof(WAVEFORMATEX));
        std::memcpy(format, &format_, size);
        if (sizeWritten) *sizeWritten = size;
        return DS_OK;
    }
    HRESULT GetVolume(LONG* volume) override {
        if (!volume) return DSERR_INVALIDPARAM;
        // A control the buffer was not created with is refused for reading as well as for setting;
        // pan and frequency follow the same rule.
        if (!(flags_ & DSBCAPS_CTRLVOLUME)) return DSERR_CONTROLUNAVAIL;
        *volume = volume_;
        return DS_OK;
    }
    HRESULT GetPan(LONG* pan) override {
        if (!pan) return DSERR_INVALIDPARAM;
        if (!(flags_ & DSBCAPS_CTRLPAN)) return DSERR_CONTROLUNAVAIL;
        *pan = pan_;
        return DS_OK;
    }
    HRESULT GetFrequency(DWORD* frequency) override {
        if (!frequency) return DSERR_INVALIDPARAM;
        if (!(flags_ & DSBCAPS_CTRLFREQUENCY)) return DSERR_CONTROLUNAVAIL;
        *frequency = frequency_;
        return DS_OK;
    }
    // Looping is reported only while playing, because looping_ keeps the value from the last Play
    // after a Stop.
    HRESULT GetStatus(DWORD* status) override {
        if (!status) return DSERR_INVALIDPARAM;
        MixerLock lock;
        *status = playing_ ? (DSBSTATUS_PLAYING | (looping_ ? DSBSTATUS_LOOPING : 0)) : 0;
        return DS_OK;
    }
    // Returns pointers straight into the sample memory, split in two where the range wraps past
    // the end. Nothing is recorded and the mixer is not held off afterwards, so written samples
    // are heard as soon as the mix reaches them.
    HRESULT Lock(DWORD offset, DWORD bytes, void** part1, DWORD* bytes1, void** part2, DWORD* bytes2,
                 DWORD flags) override {
        if (!part1 || !bytes1) return DSERR_INVALIDPARAM;
        DWORD size = static_cast<DWORD>(memory_->size());
        // Replaces the caller's offset with the current play position; passing null for the play
        // cursor is allowed by GetCurrentPosition.
        if (flags & DSBLOCK_FROMWRITECURSOR) GetCurrentPosition(nullptr, &offset);
        if (flags & DSBLOCK_ENTIREBUFFER) bytes = size;
        if (offset >= size || bytes == 0 || bytes > size) return DSERR_INVALIDPARAM;
        // In a 1000-byte buffer, offset 900 and 300 bytes give 100 bytes at offset 900 and the
        // other 200 from the start.
        DWORD first = std::min(bytes, size - offset);
        DWORD second = bytes - first;
        // A wrapping range needs somewhere to report its second part; the call fails here before
        // any output is written.
        if (second > 0 && (!part2 || !bytes2)) return DSERR_INVALIDPARAM;
        *part1 = memory_->data() + offset;
        *bytes1 = first;
        // A range that does not wrap reports a null second part of zero bytes.
        if (part2) *part2 = second ? memory_->data() : nullptr;
        if (bytes2) *bytes2 = second;
        return DS_OK;
    }
    // Starts or continues from the current position, so Play after Stop resumes. On a buffer
    // already playing it just replaces the loop flag: without DSBPLAY_LOOPING a looping sound runs
    // to its end and stops.
    HRESULT Play(DWORD reserved, DWORD, DWORD flags) override {
        if (reserved != 0) return DSERR_INVALIDPARAM;
        MixerLock lock;
        playing_ = true;
        looping_ = (flags & DSBPLAY_LOOPING) != 0;
        return DS_OK;
    }
    HRESULT SetCurrentPosition(DWORD position) override {
        if (position >= memory_->size()) return DSERR_INVALIDPARAM;
        MixerLock lock;
        // Integer division rounds a byte offset down to a frame start: 10 with 4-byte frames moves
        // to frame 2. Any fraction left by the resampler is dropped.
        position_ = static_cast<double>(position / format_.nBlockAlign);
        return DS_OK;
    }
    // The sample format is fixed at creation; it is the primary buffer whose format can be set.
    HRESULT SetFormat(const WAVEFORMATEX*) override { return DSERR_INVALIDCALL; }
    HRESULT SetVolume(LONG volume) override {
        if (!(flags_ & DSBCAPS_CTRLVOLUME)) return DSERR_CONTROLUNAVAIL;
        if (volume < DSBVOLUME_MIN || volume > DSBVOLUME_MAX) return DSERR_INVALIDPARAM;
        MixerLock lock;
        volume_ = volume;
        return DS_OK;
    }
    // Pan is in hundredths of a decibel taken off the opposite ear: positive values quieten the
    // left, negative ones the right.
    HRESULT SetPan(LONG pan) override {
        if (!(flags_ & DSBCAPS_CTRLPAN)) return DSERR_CONTROLUNAVAIL;
        if (pan < DSBPAN_LEFT || pan > DSBPAN_RIGHT) return DSERR_INVALIDPARAM;
        MixerLock lock;
        pan_ = pan;
        return DS_OK;
    }
    HRESULT SetFrequency(DWORD frequency) override {
        if (!(flags_ & DSBCAPS_CTRLFREQUENCY)) return DSERR_CONTROLUNAVAIL;
        // Has to come before the range check, because the value meaning "original" lies below
        // DSBFREQUENCY_MIN and would be rejected.
        if (frequency == DSBFREQUENCY_ORIGINAL) frequency = format_.nSamplesPerSec;
        if (frequency < DSBFREQUENCY_MIN || frequency > DSBFREQUENCY_MAX) return DSERR_INVALIDPARAM;
        MixerLock lock;
        frequency_ = frequency;
        return DS_OK;
    }
    // Leaves position_ alone, so this acts as a pause; only running off the end or
    // SetCurrentPosition rewinds.
    HRESULT Stop() override {
        MixerLock lock;
        playing_ = false;
        return DS_OK;
    }
    // Writes went directly into the sample memory, so there is nothing to copy back. The call just
    // checks that both parts lie within the buffer, and a null part is accepted.
    HRESULT Unlock(void* part1, DWORD bytes1, void* part2, DWORD bytes2) override {
        uint8_t* begin = memory_->data();
        uint8_t* end = begin + memory_->size();
        auto inside = [&](void* part, DWORD bytes) {
            auto* p = static_cast<uint8_t*>(part);
            // Comparing the byte count with the space left, rather than adding it to the pointer,
            // avoids forming an address past the end.
            return !p || (p >= begin && bytes <= static_cast<size_t>(end - p));
        };
        if (!inside(part1, bytes1) || !inside(part2, bytes2)) return DSERR_INVALIDPARAM;
        return DS_OK;
    }
    // The samples live in ordinary memory owned by the vector, so there is nothing to bring back.
    HRESULT Restore() override { return DS_OK; }

    // IDirectSound3DBuffer
    HRESULT GetAllParameters(DS3DBUFFER* p) override {
        // The caller must fill in dwSize before the call, also when reading.
        if (!p || p->dwSize != sizeof(DS3DBUFFER)) return DSERR_INVALIDPARAM;
        MixerLock lock;
        // Reads the set values, so a deferred change shows up here before it is committed.
        p->vPosition = set3D_.position;
        p->vVelocity = set3D_.velocity;
        p->dwInsideConeAngle = set3D_.insideConeAngle;
        p->dwOutsideConeAngle = set3D_.outsideConeAngle;
        p->vConeOrientation = set3D_.coneOrientation;
        p->lConeOutsideVolume = set3D_.coneOutsideVolume;
        p->flMinDistance = set3D_.minDistance;
        p->flMaxDistance = set3D_.maxDistance;
        p->dwMode = set3D_.mode;
        return DS_OK;
    }
    // Either pointer may be null when only the other angle is wanted.
    HRESULT GetConeAngles(DWORD* inside, DWORD* outside) override {
        MixerLock lock;
        if (inside) *inside = set3D_.insideConeAngle;
        if (outside) *outside = set3D_.outsideConeAngle;
        return DS_OK;
    }
    HRESULT GetConeOrientation(D3DVECTOR* v) override { return Get3D(v, &Buffer3D::coneOrientation); }
    HRESULT GetConeOutsideVolume(LONG* volume) override {
        if (!volume) return DSERR_INVALIDPARAM;
        MixerLock lock;
        *volume = set3D_.coneOutsideVolume;
        return DS_OK;
    }
    HRESULT GetMaxDistance(D3DVALUE* d) override { return Get3D(d, &Buffer3D::maxDistance); }
    HRESULT GetMinDistance(D3DVALUE* d) override { return Get3D(d, &Buffer3D::minDistance); }
    HRESULT GetMode(DWORD* mode) override { return Get3D(mode, &Buffer3D::mode); }
    HRESULT GetPosition(D3DVECTOR* v) override { return Get3D(v, &Buffer3D::position); }
    HRESULT GetVelocity(D3DVECTOR* v) override { return Get3D(v, &Buffer3D::velocity); }
    // Everything is checked before anything is stored, so a refused call changes nothing. A
    // minimum distance above the maximum, or an inside cone wider than the outside one, is
    // accepted; Spatialize sorts those out.
    HRESULT SetAllParameters(const DS3DBUFFER* p, DWORD apply) override {
        if (!p || p->dwSize != sizeof(DS3DBUFFER)) return DSERR_INVALIDPARAM;
        if (!ValidDistances(p->flMinDistance, p->flMaxDistance) || p->dwMode > DS3DMODE_DISABLE ||
            p->dwInsideConeAngle > 360 || p->dwOutsideConeAngle > 360 || p->lConeOutsideVolume < DSBVOLUME_MIN ||
            p->lConeOutsideVolume > DSBVOLUME_MAX)
            return DSERR_INVALIDPARAM;
        // One change under one lock, so the mix cannot run with half of the new parameters.
        return Set3D(apply, [&](Buffer3D& b) {
            b.position = p->vPosition;
            b.velocity = p->vVelocity;
            b.insideConeAngle = p->dwInsideConeAngle;
            b.outsideConeAngle = p->dwOutsideConeAngle;
            b.coneOrientation = p->vConeOrientation;
            b.coneOutsideVolume = p->lConeOutsideVolume;
            b.minDistance = p->flMinDistance;
            b.maxDistance = p->flMaxDistance;
            b.mode = p->dwMode;
        });
    }
    HRESULT SetConeAngles(DWORD inside, DWORD outside, DWORD apply) override {
        if (inside > 360 || outside > 360) return DSERR_INVALIDPARAM;
        return Set3D(apply, [&](Buffer3D& b) {
            b.insideConeAngle = inside;
            b.outsideConeAngle = outside;
        });
    }
    HRESULT SetConeOrientation(D3DVALUE x, D3DVALUE y, D3DVALUE z, DWORD apply) override {
        return Set3D(apply, [&](Buffer3D& b) { b.coneOrientation = {x, y, z}; });
    }
    HRESULT SetConeOutsideVolume(LONG volume, DWORD apply) override {
        if (volume < DSBVOLUME_MIN || volume > DSBVOLUME_MAX) return DSERR_INVALIDPARAM;
        return Set3D(apply, [&](Buffer3D& b) { b.coneOutsideVolume = volume; });
    }
    HRESULT SetMaxDistance(D3DVALUE distance, DWORD apply) override {
        // Written as a negated comparison so that NaN, which compares false with everything, is
        // refused too. The order against the minimum distance is not checked, as the two are set
        // by separate calls.
        if (!(distance > 0.0f) || !std::isfinite(distance)) return DSERR_INVALIDPARAM;
        return Set3D(apply, [&](Buffer3D& b) { b.maxDistance = distance; });
    }
    HRESULT SetMinDistance(D3DVALUE distance, DWORD apply) override {
        if (!(distance > 0.0f) || !std::isfinite(distance)) return DSERR_INVALIDPARAM;
        return Set3D(apply, [&](Buffer3D& b) { b.minDistance = distance; });
    }
    HRESULT SetMode(DWORD mode, DWORD apply) override {
        // DS3DMODE_DISABLE is the highest mode and the type is unsigned, so one comparison covers
        // the range.
        if (mode > DS3DMODE_DISABLE) return DSERR_INVALIDPARAM;
        return Set3D(apply, [&](Buffer3D& b) { b.mode = mode; });
    }
    HRESULT SetPosition(D3DVALUE x, D3DVALUE y, D3DVALUE z, DWORD apply) override {
        return Set3D(apply, [&](Buffer3D& b) { b.position = {x, y, z}; });
    }
    HRESULT SetVelocity(D3DVALUE x, D3DVALUE y, D3DVALUE z, DWORD apply) override {
        return Set3D(apply, [&](Buffer3D& b) { b.velocity = {x, y, z}; });
    }

    // IDirectSoundNotify
    HRESULT SetNotificationPositions(DWORD count, const DSBPOSITIONNOTIFY* positions) override {
        // A count of zero is allowed with a null pointer and clears the list.
        if (count > 0 && !positions) return DSERR_INVALIDPARAM;
        MixerLock lock;
        // The positions can be replaced only while the buffer is stopped.
        if (playing_) return DSERR_INVALIDCALL;
        // Each offset is checked before the list is replaced, so one bad entry leaves the old list
        // in place. DSBPN_OFFSETSTOP is a marker and not a byte offset, hence its exemption.
        for (DWORD i = 0; i < count; ++i) {
            if (positions[i].dwOffset != DSBPN_OFFSETSTOP && positions[i].dwOffset >= memory_->size())
                return DSERR_INVALIDPARAM;
        }
        notifications_.assign(positions, positions + count);
        return DS_OK;
    }

    // Mixer side, with the lock held.
    void MixInto(float* out, size_t frames, const Listener3D& listener, float master);

private:
    // Private so that the object goes only through FinalRelease, which first takes it off the
    // mixer's list.
    ~SecondaryBuffer() = default;

    // The comparisons reject NaN as well as zero and negatives; isfinite is needed for infinity.
    static bool ValidDistances(float minDistance, float maxDistance) {
        return minDistance > 0.0f && maxDistance > 0.0f && std::isfinite(minDistance) && std::isfinite(maxDistance);
    }
    // Reads one field chosen by a member pointer, from the set values and not the applied ones.
    template <typename T>
    HRESULT Get3D(T* out, T Buffer3D::*field) {
        if (!out) return DSERR_INVALIDPARAM;
        MixerLock lock;
        *out = set3D_.*field;
        return DS_OK;
    }
    // Runs the change on set3D_ and, if immediate, again on applied3D_, so a change must give the
    // same result when run twice. Copying the whole structure instead would leak pending values:
    // after a deferred SetVelocity, an immediate SetPosition must move the source without yet
    // applying the velocity.
    template <typename Change>
    HRESULT Set3D(DWORD apply, Change change) {
        if (apply != DS3D_IMMEDIATE && apply != DS3D_DEFERRED) return DSERR_INVALIDPARAM;
        MixerLock lock;
        change(set3D_);
        // Deferred values wait for the listener's commit; immediate ones apply at once.
        if (apply == DS3D_IMMEDIATE) change(applied3D_);
        return DS_OK;
    }
    void Spatialize(const Listener3D& listener, float& left, float& right, float& pitch) const;
    template <int Bits, int Channels>
    void Render(float* out, size_t frames, float left, float right, double step);

    // Shared, so the list and the listener outlive the Device while a buffer is still held.
    std::shared_ptr<DeviceCore> core_;
    // Shared with duplicates. It is not resized after creation, which keeps pointers given out by
    // Lock valid while a buffer holds it.
    std::shared_ptr<std::vector<uint8_t>> memory_;
    WAVEFORMATEX format_;
    DWORD flags_;
    DWORD frames_ = 0;
    bool playing_ = false;
    bool looping_ = false;
    double position_ = 0.0;  // in frames, with the fraction the resampler has reached
    LONG volume_ = 0;
    LONG pan_ = 0;
    DWORD frequency_ = 0;
    Buffer3D set3D_;
    Buffer3D applied3D_;
    std::vector<DSBPOSITIONNOTIFY> notifications_;
};

// Scales left and right in place and sets pitch if Doppler applies. The caller must initialise all
// three, since a disabled mode returns without touching them and a skipped Doppler step leaves
// pitch alone.
void SecondaryBuffer::Spatialize(const Listener3D& listener, float& left, float& right, float& pitch) const {
    const Buffer3D& p = applied3D_;
    if (p.mode == DS3DMODE_DISABLE) return;
    Vec local;
    Vec toListener;
    Vec listenerVelocity(0, 0, 0);
    // Head-relative positions are already in the listener's axes, so the listener's own position,
    // orientation and velocity play no part.
    if (p.mode == DS3DMODE_HEADRELATIVE) {
        local = Vec(p.position);
        toListener = local * -1.0f;
    } else {
        Vec front = Normalized(Vec(listener.front), Vec(0, 0, 1));
        Vec top = Vec(listener.top);
        // Removes the part of top that points along front, making the axes perpendicular;
        // otherwise a tilted top would distort the left and right placement.
        top = Normalized(top - front * Dot(top, front), Vec(0, 1, 0));
        Vec rightAxis = Cross(top, front);  // left-handed: x right, y up, z ahead
        Vec offset = Vec(p.position) - Vec(listener.position);
        // Projects the offset onto the three axes: a source 5 units to the right of a default
        // listener becomes (5, 0, 0) wherever the listener stands.
        local = Vec(Dot(offset, rightAxis), Dot(offset, top), Dot(offset, front));
        toListener = offset * -1.0f;
        listenerVelocity = Vec(listener.velocity);
    }
    float distance = Length(local);

    // Each doubling of distance past the minimum halves the level (scaled by the rolloff
    // factor); past the maximum the level stays where it was, unless muted there.
    float gain = 1.0f;
    if (distance > p.maxDistance && (flags_ & DSBCAPS_MUTE3DATMAXDISTANCE)) {
        gain = 0.0f;
    } else {
        // Minimum and maximum are set independently, and std::clamp needs ordered bounds, so the
        // upper one is raised to the minimum if it is lower.
        float clamped = std::clamp(distance, p.minDistance, std::max(p.minDistance, p.maxDistance));
        // Inside the minimum distance the ratio is 1. With minimum 2 and distance 8 it is 0.25,
        // which a rolloff factor of 2 turns into 0.0625 and a factor of 0 into 1.
        gain = std::pow(p.minDistance / clamped, listener.rolloffFactor);
    }

    // Sound cone: full level inside, the outside volume beyond, in between blended in dB.
    if ((p.insideConeAngle < 360 || p.outsideConeAngle < 360) && distance > 1e-6f) {
        Vec axis = Normalized(Vec(p.coneOrientation), Vec(0, 0, 1));
        // Rounding can push the dot product of unit vectors slightly past 1, where acos returns
        // NaN.
        float cosine = std::clamp(Dot(axis, Normalized(toListener, axis)), -1.0f, 1.0f);
        // Cone angles span both sides of the axis, so a listener 45 degrees off it is compared as
        // 90.
        float angle = std::acos(cosine) * 2.0f * 57.29578f;  // full-cone angle that reaches the listener
        float inside = static_cast<float>(p.insideConeAngle);
        // Treats an outside cone narrower than the inside one as equal to it. The blend below then
        // runs only when outside exceeds inside, so its divisor is not zero.
        float outside = static_cast<float>(std::max(p.insideConeAngle, p.outsideConeAngle));
        float hundredths = 0.0f;
        if (angle >= outside) {
            hundredths = static_cast<float>(p.coneOutsideVolume);
        } else if (angle > inside) {
            // With cones of 60 and 120 degrees, an angle of 90 and an outside volume of -1000,
            // this gives -1000 * 30 / 60 = -500, a factor of about 0.56.
            hundredths = p.coneOutsideVolume * (angle - inside) / (outside - inside);
        }
        gain *= GainFromHundredths(static_cast<LONG>(hundredths));
    }
    left *= gain;
    right *= gain;

    // A source right at the listener has no direction, so it keeps both ears level and its pitch
    // unchanged.
    if (distance > 1e-6f) {
        float side = std::clamp(local.x / distance, -1.0f, 1.0f);
        // Straight to the right side is 1 and the left ear drops to 0.2; at side 0.5 it drops to
        // 0.6. Ahead or behind, both ears stay equal.
        float far = 1.0f - kFarEarAttenuation * std::fabs(side);
        if (side > 0) left *= far;
        else right *= far;

        // Doppler: the speed of sound in world units follows the distance factor.
        if (listener.dopplerFactor > 0.0f) {
            Vec direction = toListener * (1.0f / distance);
            // The distance factor is metres per unit, so dividing converts to units per second: a
            // factor of 0.5 gives 686.6.
            float speed = kSpeedOfSound / listener.distanceFactor;
            // Capping both speeds below that of sound keeps the divisor positive and the pitch
            // between about 0.05 and 19.
            float limit = 0.9f * speed;
            float sourceToward = std::clamp(Dot(Vec(p.velocity), direction) * listener.dopplerFactor, -limit, limit);
            float listenerAway = std::clamp(Dot(listenerVelocity, direction) * listener.dopplerFactor, -limit, limit);
            // A source approaching a still listener at a tenth of the speed of sound gives 1 /
            // 0.9, about 1.11; one receding at that speed gives 1 / 1.1, about 0.91.
            pitch = (speed - listenerAway) / (speed - sourceToward);
        }
    }
}

// Resamples by linear interpolation and adds to what is already in out. The sample layout is a
// template argument, so its branches are settled at compile time and not per sample. position_
// carries over with its fraction, which lets the next block continue without a jump.
template <int Bits, int Channels>
void SecondaryBuffer::Render(float* out, size_t frames, float left, float right, double step) {
    const uint8_t* data = memory_->data();
    const double total = static_cast<double>(frames_);
    auto sample = [data](size_t frame, int channel) -> float {
        if constexpr (Bits == 8) {
            // 8-bit PCM is unsigned with silence at 128: 0 becomes -1 and 255 about 0.99.
            return (static_cast<int>(data[frame * Channels + channel]) - 128) * (1.0f / 128.0f);
        } else {
            int16_t value;
            // Copies the bytes because the storage is a byte array; reading it through an int16_t
            // pointer would break aliasing rules.
            std::memcpy(&value, data + (frame * Channels + channel) * 2, 2);
            return value * (1.0f / 32768.0f);
        }
    };
    for (size_t i = 0; i < frames; ++i) {
        size_t index = static_cast<size_t>(position_);
        float fraction = static_cast<float>(position_ - static_cast<double>(index));
        // The last frame blends towards the first when looping, for a smooth seam, and towards
        // itself in a single play.
        size_t next = index + 1 < frames_ ? index + 1 : (looping_ ? 0 : index);
        float l = sample(index, 0);
        l += (sample(next, 0) - l) * fraction;
        // Mono feeds the same sample to both ears; the left and right factors alone place it.
        float r = l;
        if constexpr (Channels == 2) {
            r = sample(index, 1);
            r += (sample(next, 1) - r) * fraction;
        }
        out[2 * i] += l * left;
        out[2 * i + 1] += r * right;
        position_ += step;
        if (position_ >= total) {
            if (looping_) {
                // A high step on a short buffer can pass the end more than once, so fmod is used
                // rather than one subtraction: position 250 in 100 frames becomes 50.
                position_ = std::fmod(position_, total);
            } else {
                // A single play ends at the buffer's end and rewinds, ready to play again.
                playing_ = false;
                position_ = 0.0;
                // The rest of the block is left as it was, so this sound adds nothing more to it.
                return;
            }
        }
    }
}

// Works out the ear levels and the step for one block, then renders it. Settings are read once
// here, so a change is heard from the next block on. The caller must hold the mixer lock.
void SecondaryBuffer::MixInto(float* out, size_t frames, const Listener3D& listener, float master) {
    if (!playing_ || frames_ == 0) return;
    float volume = GainFromHundredths(volume_) * master;
    float left = volume;
    float right = volume;
    // Pan only attenuates: +600 leaves the right ear alone and cuts the left to about half.
    if (pan_ > 0) left *= GainFromHundredths(-pan_);
    if (pan_ < 0) right *= GainFromHundredths(pan_);
    float pitch = 1.0f;
    if (flags_ & DSBCAPS_CTRL3D) Spatialize(listener, left, right, pitch);
    // Source frames advanced per output frame: a frequency of half kMixRate gives 0.5, playing
    // each source frame across two output frames.
    double step = static_cast<double>(frequency_) * pitch / vantor::audio::kMixRate;
    bool stereo = format_.nChannels == 2;
    if (format_.wBitsPerSample == 8) {
        stereo ? Render<8, 2>(out, frames, left, right, step) : Render<8, 1>(out, frames, left, right, step);
    } else {
        stereo ? Render<16, 2>(out, frames, left, right, step) : Render<16, 1>(out, frames, left, right, step);
    }
}

// Returns the full count even when no buffer is playing, so an idle device does not report a short
// read. The 3D listener passed on is the applied one, which keeps deferred changes out of the mix.
size_t DeviceCore::Pull(float* out, size_t frames) {
    float master = GainFromHundredths(masterVolume);
    for (SecondaryBuffer* buffer : buffers) buffer->MixInto(out, frames, listenerApplied, master);
    return frames;
}

// Stands for the device's final mix and holds no samples itself. Its settings live in DeviceCore,
// so several primary buffers of one device see and change the same volume, format and listener.
class PrimaryBuffer final : public vantor::platform::ComObject<IDirectSoundBuffer8, IDirectSound3DListener8> {
public:
    PrimaryBuffer(std::shared_ptr<DeviceCore> core, DWORD flags) : core_(std::move(core)), flags_(flags) {}

    void* FindInterface(REFIID iid) override {
        if (IsEqualGUID(iid, IID_IDirectSoundBuffer) || IsEqualGUID(iid, IID_IDirectSoundBuffer8))
            return static_cast<IDirectSoundBuffer8*>(this);
        // The listener is reachable only from a primary buffer created with DSBCAPS_CTRL3D.
        if ((flags_ & DSBCAPS_CTRL3D) &&
            (IsEqualGUID(iid, IID_IDirectSound3DListener) || IsEqualGUID(iid, IID_IDirectSound3DListener8)))
            return static_cast<IDirectSound3DListener8*>(this);
        return nullptr;
    }

    HRESULT GetCurrentPosition(DWORD* play, DWORD* write) override {
        if (play) *play = 0;
        if (write) *write = 0;
        return DS_OK;
    }
    HRESULT GetFormat(WAVEFORMATEX* format, DWORD sizeAllocated, DWORD* sizeWritten) override {
        if (!format) {
            if (!sizeWritten) return DSERR_INVALIDPARAM;
            *sizeWritten = sizeof(WAVEFORMATEX);
            return DS_OK;
        }
        MixerLock lock;
        DWORD size = std::min<DWORD>(sizeAllocated, sizeof(WAVEFORMATEX));
        std::memcpy(format, &core_->primaryFormat, size);
        if (sizeWritten) *sizeWritten = size;
        return DS_OK;
    }
    HRESULT GetVolume(LONG* volume) override {
        if (!volume) return DSERR_INVALIDPARAM;
        MixerLock lock;
        *volume = core_->masterVolume;
        return DS_OK;
    }
    HRESULT GetPan(LONG*) override { return DSERR_CONTROLUNAVAIL; }
    HRESULT GetFrequency(DWORD*) override { return DSERR_CONTROLUNAVAIL; }
    // The mix counts as running and looping throughout, whatever Play and Stop were told; both
    // leave the mixer untouched.
    HRESULT GetStatus(DWORD* status) override {
        if (!status) return DSERR_INVALIDPARAM;
        *status = DSBSTATUS_PLAYING | DSBSTATUS_LOOPING;
        return DS_OK;
    }
    // The mix is made in software; nobody writes into it directly.
    HRESULT Lock(DWORD, DWORD, void**, DWORD*, void**, DWORD*, DWORD) override { return DSERR_PRIOLEVELNEEDED; }
    HRESULT Play(DWORD reserved, DWORD, DWORD) override { return reserved ? DSERR_INVALIDPARAM : DS_OK; }
    HRESULT SetCurrentPosition(DWORD) override { return DSERR_INVALIDCALL; }
    // Checks and stores the format for GetFormat to report. Secondary buffers still resample to
    // kMixRate, so the output rate does not change.
    HRESULT SetFormat(const WAVEFORMATEX* format) override {
        HRESULT result = CheckPcmFormat(format);
        if (FAILED(result)) return result;
        MixerLock lock;
        core_->primaryFormat = *format;
        core_->primaryFormat.cbSize = 0;
        return DS_OK;
    }
    // Sets the level Pull applies to each secondary buffer. Unlike theirs, it does not depend on a
    // creation flag.
    HRESULT SetVolume(LONG volume) override {
        if (volume < DSBVOLUME_MIN || volume > DSBVOLUME_MAX) return DSERR_INVALIDPARAM;
        MixerLock lock;
        core_->masterVolume = volume;
        return DS_OK;
    }
    HRESULT SetPan(LONG) override { return DSERR_CONTROLUNAVAIL; }
    HRESULT SetFrequency(DWORD) override { return DSERR_CONTROLUNAVAIL; }
    HRESULT Stop() override { return DS_OK; }
    HRESULT Unlock(void*, DWORD, void*, DWORD) override { return DSERR_INVALIDCALL; }
    HRESULT Restore() override { return DS_OK; }

    // IDirectSound3DListener
    HRESULT GetAllParameters(DS3DLISTENER* p) override {
        if (!p || p->dwSize != sizeof(DS3DLISTENER)) return DSERR_INVALIDPARAM;
        MixerLock lock;
        const Listener3D& l = core_->listenerSet;
        p->vPosition = l.position;
        p->vVelocity = l.velocity;
        p->vOrientFront = l.front;
        p->vOrientTop = l.top;
        p->flDistanceFactor = l.distanceFactor;
        p->flRolloffFactor = l.rolloffFactor;
        p->flDopplerFactor = l.dopplerFactor;
        return DS_OK;
    }
    HRESULT GetDistanceFactor(D3DVALUE* v) override { return Get(v, &Listener3D::distanceFactor); }
    HRESULT GetDopplerFactor(D3DVALUE* v) override { return Get(v, &Listener3D::dopplerFactor); }
    // Both vectors are required, unlike the cone angles of a 3D buffer, where either may be left
    // out.
    HRESULT GetOrientation(D3DVECTOR* front, D3DVECTOR* top) override {
        if (!front || !top) return DSERR_INVALIDPARAM;
        MixerLock lock;
        *front = core_->listenerSet.front;
        *top = core_->listenerSet.top;
        return DS_OK;
    }
    HRESULT GetPosition(D3DVECTOR* v) override { return Get(v, &Listener3D::position); }
    HRESULT GetRolloffFactor(D3DVALUE* v) override { return Get(v, &Listener3D::rolloffFactor); }
    HRESULT GetVelocity(D3DVECTOR* v) override { return Get(v, &Listener3D::velocity); }
    HRESULT SetAllParameters(const DS3DLISTENER* p, DWORD apply) override {
        if (!p || p->dwSize != sizeof(DS3DLISTENER)) return DSERR_INVALIDPARAM;
        // The distance factor must be above zero because it is a divisor, while rolloff and
        // Doppler may be zero, which switches the effect off.
        if (!ValidFactor(p->flDistanceFactor, 1e30f) || !ValidRange(p->flRolloffFactor, DS3D_MAXROLLOFFFACTOR) ||
            !ValidRange(p->flDopplerFactor, DS3D_MAXDOPPLERFACTOR))
            return DSERR_INVALIDPARAM;
        return Set(apply, [&](Listener3D& l) {
            l.position = p->vPosition;
            l.velocity = p->vVelocity;
            l.front = p->vOrientFront;
            l.top = p->vOrientTop;
            l.distanceFactor = p->flDistanceFactor;
            l.rolloffFactor = p->flRolloffFactor;
            l.dopplerFactor = p->flDopplerFactor;
        });
    }
    HRESULT SetDistanceFactor(D3DVALUE factor, DWORD apply) override {
        if (!ValidFactor(factor, 1e30f)) return DSERR_INVALIDPARAM;
        return Set(apply, [&](Listener3D& l) { l.distanceFactor = factor; });
    }
    HRESULT SetDopplerFactor(D3DVALUE factor, DWORD apply) override {
        if (!ValidRange(factor, DS3D_MAXDOPPLERFACTOR)) return DSERR_INVALIDPARAM;
        return Set(apply, [&](Listener3D& l) { l.dopplerFactor = factor; });
    }
    // Accepts vectors of any length or angle to each other; Spatialize normalizes them and falls
    // back to fixed axes for near-zero ones.
    HRESULT SetOrientation(D3DVALUE xf, D3DVALUE yf, D3DVALUE zf, D3DVALUE xt, D3DVALUE yt, D3DVALUE zt,
                           DWORD apply) override {
        return Set(apply, [&](Listener3D& l) {
            l.front = {xf, yf, zf};
            l.top = {xt, yt, zt};
        });
    }
    HRESULT SetPosition(D3DVALUE x, D3DVALUE y, D3DVALUE z, DWORD apply) override {
        return Set(apply, [&](Listener3D& l) { l.position = {x, y, z}; });
    }
    HRESULT SetRolloffFactor(D3DVALUE factor, DWORD apply) override {
        if (!ValidRange(factor, DS3D_MAXROLLOFFFACTOR)) return DSERR_INVALIDPARAM;
        return Set(apply, [&](Listener3D& l) { l.rolloffFactor = factor; });
    }
    HRESULT SetVelocity(D3DVALUE x, D3DVALUE y, D3DVALUE z, DWORD apply) override {
        return Set(apply, [&](Listener3D& l) { l.velocity = {x, y, z}; });
    }
    // Applies the pending listener and source values together under one lock, so no block is mixed
    // with part of a scene moved. It covers each buffer of the device, not just those with pending
    // changes; for the others the copy changes nothing.
    HRESULT CommitDeferredSettings() override {
        MixerLock lock;
        core_->listenerApplied = core_->listenerSet;
        for (SecondaryBuffer* buffer : core_->buffers) buffer->Commit3D();
        return DS_OK;
    }

private:
    ~PrimaryBuffer() = default;
    // Excludes zero; NaN fails both comparisons, and the maximum shuts out infinity.
    static bool ValidFactor(float v, float max) { return v > 0.0f && v <= max; }
    static bool ValidRange(float v, float max) { return v >= 0.0f && v <= max; }
    template <typename T>
    HRESULT Get(T* out, T Listener3D::*field) {
        if (!out) return DSERR_INVALIDPARAM;
        MixerLock lock;
        *out = core_->listenerSet.*field;
        return DS_OK;
    }
    // Same scheme as Set3D on the buffers: the change is run on each copy separately, so an
    // immediate call does not carry along values still deferred.
    template <typename Change>
    HRESULT Set(DWORD apply, Change change) {
        if (apply != DS3D_IMMEDIATE && apply != DS3D_DEFERRED) return DSERR_INVALIDPARAM;
        MixerLock lock;
        change(core_->listenerSet);
        if (apply == DS3D_IMMEDIATE) change(core_->listenerApplied);
        return DS_OK;
    }

    std::shared_ptr<DeviceCore> core_;
    DWORD flags_;
};

// Only checks the limit and raises no count; that happens in the SecondaryBuffer constructor. With
// a limit of 2 and two live buffers it returns false.
bool ReserveBuffer() {
    int limit = liveBufferLimit.load();
    return limit < 0 || liveBuffers.load() < limit;
}

class Device final : public vantor::platform::ComObject<IDirectSound8> {
public:
    // The mixer stream is the core and not the Device, which is why buffers can outlive the
    // Device. The returned id is kept for removal in the destructor.
    Device() : core_(std::make_shared<DeviceCore>()) { streamId_ = vantor::audio::AddMixerStream(core_); }

    // Validates the description, then creates a primary or a secondary buffer. On failure *buffer
    // is left untouched.
    HRESULT CreateSoundBuffer(const DSBUFFERDESC* description, IDirectSoundBuffer** buffer, IUnknown* outer) override {
        if (!description || !buffer || outer || description->dwSize != sizeof(DSBUFFERDESC)) return DSERR_INVALIDPARAM;
        // Zero means SetCooperativeLevel has not succeeded yet.
        if (level_ == 0) return DSERR_PRIOLEVELNEEDED;
        DWORD flags = description->dwFlags;
        if (flags & DSBCAPS_PRIMARYBUFFER) {
            // A primary buffer takes its format later through SetFormat, so a size or format given
            // here is refused.
            if (description->dwBufferBytes != 0 || description->lpwfxFormat ||
                (flags & (DSBCAPS_CTRLFREQUENCY | DSBCAPS_CTRLPOSITIONNOTIFY | DSBCAPS_CTRLFX)))
                return DSERR_INVALIDPARAM;
            *buffer = new PrimaryBuffer(core_, flags);
            return DS_OK;
        }
        HRESULT result = CheckPcmFormat(description->lpwfxFormat);
        if (FAILED(result)) return result;
        const WAVEFORMATEX& format = *description->lpwfxFormat;
        DWORD bytes = description->dwBufferBytes;
        // The last test ensures at least one whole frame, so frames_ is not zero.
        if (bytes < DSBSIZE_MIN || bytes > DSBSIZE_MAX || bytes < format.nBlockAlign) return DSERR_INVALIDPARAM;
        // 3D processing works on mono sources and replaces panning.
        if ((flags & DSBCAPS_CTRL3D) && (format.nChannels != 1 || (flags & DSBCAPS_CTRLPAN))) return DSERR_INVALIDPARAM;
        if (!ReserveBuffer()) return DSERR_OUTOFMEMORY;
        std::shared_ptr<std::vector<uint8_t>> memory;
        try {
            // Fills the buffer with silence, which is 128 for unsigned 8-bit samples and 0 for
            // 16-bit ones.
            memory = std::make_shared<std::vector<uint8_t>>(bytes, format.wBitsPerSample == 8 ? 128 : 0);
        } catch (const std::bad_alloc&) {
            return DSERR_OUTOFMEMORY;
        }
        *buffer = new SecondaryBuffer(core_, std::move(memory), format, flags);
        bool headRelated = IsEqualGUID(description->guid3DAlgorithm, DS3DALG_HRTF_FULL) ||
                           IsEqualGUID(description->guid3DAlgorithm, DS3DALG_HRTF_LIGHT);
        // DS_NO_VIRTUALIZATION is a success code: the buffer has been created, but uses the plain
        // panning of Spatialize in place of the requested HRTF algorithm. Callers should test with
        // SUCCEEDED and not compare with DS_OK.
        return (flags & DSBCAPS_CTRL3D) && headRelated ? DS_NO_VIRTUALIZATION : DS_OK;
    }

    HRESULT DuplicateSoundBuffer(IDirectSoundBuffer* original, IDirectSoundBuffer** duplicate) override {
        if (!original || !duplicate) return DSERR_INVALIDPARAM;
        // The cast gives null for a primary buffer, which has no samples to share.
        auto* source = dynamic_cast<SecondaryBuffer*>(original);
        // The copy joins the source's core, so a buffer from another device would end up in the
        // wrong mix.
        if (!source || source->Core() != core_.get()) return DSERR_INVALIDCALL;
        if (!ReserveBuffer()) return DSERR_OUTOFMEMORY;
        *duplicate = static_cast<IDirectSoundBuffer8*>(source->Duplicate());
        return DS_OK;
    }

    HRESULT SetCooperativeLevel(HWND, DWORD level) override {
        // Levels run from DSSCL_NORMAL to DSSCL_WRITEPRIMARY. Apart from being non-zero, the
        // stored level does not affect what the device allows.
        if (level < DSSCL_NORMAL || level > DSSCL_WRITEPRIMARY) return DSERR_INVALIDPARAM;
        level_ = level;
        return DS_OK;
    }

private:
    ~Device() {
        // Locked by hand rather than with MixerLock so that the lock is released before
        // RemoveMixerStream is called. Holding it over the loop keeps the buffer list from
        // changing meanwhile.
        vantor::audio::LockMixer();
        // Buffers still held stay valid objects but fall silent with their device.
        for (SecondaryBuffer* b : core_->buffers) b->Stop();
        vantor::audio::UnlockMixer();
        vantor::audio::RemoveMixerStream(streamId_);
    }

    std::shared_ptr<DeviceCore> core_;
    int streamId_ = 0;
    // Zero until a cooperative level is set.
    DWORD level_ = 0;
};

}  // namespace

// Only the default device exists: a null pointer or GUID_NULL selects it, and other ids give
// DSERR_NODRIVER. The output is cleared before those checks, so a caller gets null on that
// failure. Aggregation through outer is not supported.
HRESULT DirectSoundCreate8(const GUID* device, IDirectSound8** directSound, IUnknown* outer) {
    if (!directSound || outer) return DSERR_INVALIDPARAM;
    *directSound = nullptr;
    if (device && !IsEqualGUID(*device, GUID_NULL)) return DSERR_NODRIVER;
    // Gives the same error as an unknown device, letting tests exercise the path of a machine
    // without sound.
    if (failDeviceCreation) return DSERR_NODRIVER;
    *directSound = new Device();
    return DS_OK;
}

namespace vantor::testing {
void FailSoundDeviceCreation(bool fail) { failDeviceCreation = fail; }
// Applies to later creations and duplications; buffers already alive stay, even if there are more
// than the new limit. A negative limit lifts it.
void SetLiveSoundBufferLimit(int limit) { liveBufferLimit = limit; }
int LiveSoundBufferCount() { return liveBuffers.load(); }
}  // namespace vantor::testing
