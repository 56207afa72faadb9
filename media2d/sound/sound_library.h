// The sound library's lifecycle entries and the state its command files share.
#pragma once

#include <memory>

#include "media2d/sound/sound_device.h"
#include "media2d/sound/sound_errors.h"
#include "runtime/core/core_record.h"
#include "runtime/core/numbered_store.h"

namespace vantor::sound {

void Constructor(HWND window);
void Destructor();
void SetErrorHandler(int* errorWord);
void PassCoreData(CoreRecord* record);
void RefreshD3D(int mode);
void Update();

constexpr DWORD kNoValue = 0xFFFFFFFF;
constexpr DWORD kFlags2D = DSBCAPS_CTRLFREQUENCY | DSBCAPS_CTRLPAN | DSBCAPS_CTRLVOLUME;
constexpr DWORD kFlags3D = DSBCAPS_CTRL3D | DSBCAPS_CTRLFREQUENCY | DSBCAPS_CTRLVOLUME;

// What a sound command reads and sets; copied as a whole by CloneSound.
struct SoundState {
    BYTE is3D = 0;
    BYTE playing = 0;
    BYTE looping = 0;
    BYTE paused = 0;
    int volume = 0;
    BYTE recorded = 0;
    DWORD loopStart = 0;
    DWORD loopEnd = 0;
    float positionX = 0, positionY = 0, positionZ = 0;
    float appliedX = 0, appliedY = 0, appliedZ = 0;
};

// One sound: its state and the buffers it owns (released with the record).
struct SoundRecord : SoundState {
    CSound* sound = nullptr;
    ComRef<IDirectSound3DBuffer> buffer3D;

    SoundRecord() = default;
    SoundRecord(const SoundRecord&) = delete;
    SoundRecord& operator=(const SoundRecord&) = delete;
    ~SoundRecord() {
        buffer3D.Reset();
        delete sound;
    }
};

// Sounds by number in insertion order (the order Update and the 3D rescale walk).
constexpr vantor::core::NumberRules kSoundNumbers{kMinSound,         kMaxSound,     kErrorNumberIllegal,
                                                  kErrorNumberInUse, kErrorNoSound, 0};
using SoundList = vantor::core::NumberedStore<SoundRecord>;

struct SoundLibrary {
    std::unique_ptr<SoundDevice> device;
    ComRef<IDirectSound3DListener> listener;
    HWND window = nullptr;
    CoreRecord* core = nullptr;
    int commitCounter = 0;
    SoundList sounds{kSoundNumbers};
    float listenerX = 0, listenerY = 0, listenerZ = 0;
    float angleX = 0, angleY = 0, angleZ = 0;
    UINT recordingDevice = 0;
    int recordingNumber = 0;
};

SoundLibrary& Library();
bool DeviceStarted();
void SetLoadStep(int step);
// Checks range and existence, reporting 3001 or 3004; the record or null.
SoundRecord* FindChecked(int sound);
// LoadSound with the media name hooks around it.
void LoadSoundWithHooks(const char* file, int sound, bool is3D);
// The volume in hundredths of a decibel, stored and passed on unchanged.
void SetSoundVolumeRaw(int sound, int hundredths);

}  // namespace vantor::sound
