// The sound library's lifecycle entries and the state its command files share.
#pragma once

#include <list>
#include <memory>
#include <unordered_map>

#include "media2d/sound/sound_device.h"
#include "runtime/core/core_record.h"

namespace vantor::sound {

void Constructor(HWND window);
void Destructor();
void SetErrorHandler(int* errorWord);
void PassCoreData(CoreRecord* record);
void RefreshD3D(int mode);
void Update();

constexpr int kMaxSound = 22000000;
constexpr DWORD kNoValue = 0xFFFFFFFF;
constexpr DWORD kFlags2D = DSBCAPS_CTRLFREQUENCY | DSBCAPS_CTRLPAN | DSBCAPS_CTRLVOLUME;
constexpr DWORD kFlags3D = DSBCAPS_CTRL3D | DSBCAPS_CTRLFREQUENCY | DSBCAPS_CTRLVOLUME;

enum SoundError {
    kErrorPositionTooLarge = 3000,
    kErrorNumberIllegal = 3001,
    kErrorLoadFailed = 3002,
    kErrorNumberInUse = 3003,
    kErrorNoSound = 3004,
    kErrorVolumeIllegal = 3005,
    kErrorFrequencyIllegal = 3006,
    kErrorPanIllegal = 3007,
    kErrorNotRecorded = 3008,
    kErrorCloneNotStored = 3021,
    kErrorNotSupported = 116,
};

struct SoundRecord {
    CSound* sound = nullptr;
    IDirectSound3DBuffer* buffer3D = nullptr;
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

// Records by number in insertion order; the store owns each record and what it holds.
class SoundList {
public:
    ~SoundList() { Clear(); }
    SoundRecord* Add(const SoundRecord& record, int number);
    void Remove(int number);
    SoundRecord* Find(int number);
    void Clear();
    template <typename Visit>
    void ForEach(Visit visit) {
        for (auto& entry : order_) visit(entry.first, *entry.second);
    }

private:
    using Entry = std::pair<int, std::unique_ptr<SoundRecord>>;
    std::list<Entry> order_;
    std::unordered_map<int, std::list<Entry>::iterator> index_;
};

struct SoundLibrary {
    std::unique_ptr<SoundDevice> device;
    IDirectSound3DListener* listener = nullptr;
    HWND window = nullptr;
    CoreRecord* core = nullptr;
    int commitCounter = 0;
    SoundList sounds;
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
