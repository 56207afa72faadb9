/*
 * Keeps sounds by number and turns commands on a number into calls on the DirectSound buffers
 * behind it. One static SoundLibrary holds the device, the 3D listener, the core record and the
 * sound records. Constructor must have started the device first; until then commands do nothing
 * audible, report no error, and queries answer 0. Loading reads a file into memory, has the device
 * make a CSound from it and leaves a record; playback commands then set the record's flags and
 * drive its buffers. Update brings the flags back in line with what the buffers are doing and
 * commits deferred 3D settings.
 */
#include "media2d/sound/sound_library.h"

#include <cctype>
#include <cstring>

#include "media2d/sound/sound_commands.h"
#include "platform/winmm/mmsystem.h"
#include "runtime/core/errors.h"
#include "runtime/core/media_file.h"

namespace vantor::sound {

SoundLibrary& Library() {
    static SoundLibrary library;
    return library;
}

// The pointer alone is not enough: Constructor keeps the SoundDevice object even when its Start
// fails.
bool DeviceStarted() {
    SoundLibrary& library = Library();
    return library.device && library.device->IsStarted();
}

// The step is dropped while no core record has been passed in.
void SetLoadStep(int step) {
    if (Library().core) Library().core->lastLoadingStep = step;
}

SoundRecord* FindChecked(int sound) { return Library().sounds.Get(sound); }

namespace {

// Null for a missing record or one without a CSound, so callers test the result before they use
// it.
IDirectSoundBuffer* FirstBuffer(SoundRecord* record) {
    return record && record->sound ? record->sound->BufferAt(0) : nullptr;
}

// Looks at the last four characters, ignoring case: "a.OGG" matches, while "ogg" is too short. The
// casts matter because tolower is undefined for negative char values.
bool EndsWithOgg(const char* name) {
    size_t length = std::strlen(name);
    if (length < 4) return false;
    const char* tail = name + length - 4;
    return tail[0] == '.' && std::tolower(static_cast<unsigned char>(tail[1])) == 'o' &&
           std::tolower(static_cast<unsigned char>(tail[2])) == 'g' &&
           std::tolower(static_cast<unsigned char>(tail[3])) == 'g';
}

// The record is created before the file is read, so each later failure has to go through fail() to
// give the number back.
void LoadSoundFile(vantor::core::MediaFile& media, int sound, bool is3D) {
    const char* file = media.Name();
    SetLoadStep(kStepLoadStart);
    if (!DeviceStarted()) return;
    SoundLibrary& library = Library();
    if (!library.sounds.CheckFree(sound)) return;
    if (!*file) return ReportRuntimeError(kErrorLoadFailed);
    SetLoadStep(kStepRecordAdding);
    SoundRecord* record = library.sounds.Create(sound);
    if (!record) return ReportRuntimeError(kErrorLoadFailed);
    SetLoadStep(kStepRecordAdded);
    record->is3D = is3D ? 1 : 0;
    SetLoadStep(kStepKindSet);
    // Removing the record also deletes its CSound and frees the number. The record pointer dangles
    // afterwards, so callers return at once.
    auto fail = [&] {
        library.sounds.Remove(sound);
        ReportRuntimeError(kErrorLoadFailed);
    };
    if (EndsWithOgg(file)) {
        // There is no Ogg decoder: the record ends up with no buffers and is refused.
        record->sound = new CSound();
        library.device->CreateOggSound(file);
        record->volume = 100;
        return fail();
    }
    SetLoadStep(kStepProbe);
    SetLoadStep(kStepProbeOpen);
    {
        // One read: the format is checked and the buffer filled from the same bytes.
        if (!media.Read(kMaxSoundFileBytes)) return fail();
        // The reader points into media's bytes without copying them, so media, owned by
        // LoadSoundWithHooks, has to outlive it.
        auto wave = std::make_shared<WaveFile>();
        wave->OpenBytes(media.Data(), media.Size());
        // OpenBytes leaves format null whenever it fails, so this test covers its unread result.
        if (!wave->format) return fail();
        SetLoadStep(kStepFormatRead);
        if (is3D && wave->format->nChannels > 1) return fail();  // 3D sounds must be mono
        DWORD flags = is3D ? kFlags3D : kFlags2D;
        SetLoadStep(kStepBufferMaking);
        CSound* made = nullptr;
        HRESULT result = library.device->CreateSound(&made, std::move(wave), flags, GUID_NULL, 1);
        // Stored before the result is tested, so that fail() releases whatever was made together
        // with the record.
        record->sound = made;
        // DS_NO_VIRTUALIZATION is a success code that FAILED lets through, so it is refused by
        // name.
        if (FAILED(result) || result == DS_NO_VIRTUALIZATION) return fail();
        SetLoadStep(kStepBufferMade);
        record->volume = 100;
        if (is3D) {
            SetLoadStep(kStep3DQuery);
            // A failed query does not fail the load: the sound stays usable with an empty
            // buffer3D.
            if (SUCCEEDED(record->sound->Query3DInterface(0, record->buffer3D.Put()))) {
                IDirectSound3DBuffer* buffer3D = record->buffer3D.Get();
                SetLoadStep(kStep3DParameters);
                DS3DBUFFER parameters{};
                // DirectSound refuses the structure unless its size is filled in first.
                parameters.dwSize = sizeof(parameters);
                // The buffer's own values are handed back as deferred settings, which take effect
                // at the commit in Update.
                if (SUCCEEDED(buffer3D->GetAllParameters(&parameters)))
                    buffer3D->SetAllParameters(&parameters, DS3D_DEFERRED);
            }
        }
        SetLoadStep(kStepLoadDone);
    }
}

// The position, a byte offset into the buffer, is set after Rewind so that it has the last word.
// With looping at 0, Update watches for the sound's end and clears playing.
void PlayFrom(SoundRecord* record, DWORD position) {
    record->paused = 0;
    record->playing = 1;
    record->looping = 0;
    record->sound->StopAll();
    record->sound->Rewind();
    if (IDirectSoundBuffer* buffer = FirstBuffer(record)) buffer->SetCurrentPosition(position);
    record->sound->Play(0, 0);
}

}  // namespace

void LoadSoundWithHooks(const char* file, int sound, bool is3D) {
    vantor::core::MediaFile media(file, Library().core);
    // A name the buffer cannot hold is refused, not cut to another file's name.
    if (!media.NameFits()) {
        // With no started device the refusal stays silent, as in the other commands.
        if (DeviceStarted()) ReportRuntimeError(kErrorLoadFailed);
        return;
    }
    LoadSoundFile(media, sound, is3D);
}

// Shares the volume field with SetSoundVolume but in another unit: after -1000 (-10 dB),
// GetSoundVolume returns -1000.
void SetSoundVolumeRaw(int sound, int hundredths) {
    if (!DeviceStarted()) return;
    SoundRecord* record = FindChecked(sound);
    if (!record) return;
    record->volume = hundredths;
    if (IDirectSoundBuffer* buffer = FirstBuffer(record)) buffer->SetVolume(hundredths);
}

void Constructor(HWND window) {
    SoundLibrary& library = Library();
    // Constructed again (the engine's reconstruct): sounds of the old device would stay
    // silent and its listener dangle, so they go with it.
    if (library.device) Destructor();
    library.window = window;
    library.device = std::make_unique<SoundDevice>();
    // On failure the device object stays but is not started, so DeviceStarted keeps the commands
    // out.
    if (FAILED(library.device->Start(window, DSSCL_PRIORITY, 2, 22050, 16))) return;
    // Without a listener the device still plays; Update checks for the listener before committing.
    if (FAILED(library.device->OpenListener(library.listener.Put()))) return;
    IDirectSound3DListener* listener = library.listener.Get();
    // These settings are deferred and wait for a commit in Update. The orientation faces along +z
    // with +y up.
    listener->SetDistanceFactor(1.0f, DS3D_DEFERRED);
    listener->SetPosition(0, 0, 0, DS3D_DEFERRED);
    listener->SetOrientation(0, 0, 1, 0, 1, 0, DS3D_DEFERRED);
    listener->SetRolloffFactor(1.0f, DS3D_DEFERRED);
    listener->SetVelocity(0, 0, 0, DS3D_DEFERRED);
    listener->SetDopplerFactor(1.0f, DS3D_DEFERRED);
}

// Buffers and listener were made from the device, so they are released before it. The core record
// pointer is kept, so a later Constructor can go on using it.
void Destructor() {
    SoundLibrary& library = Library();
    if (library.recordingDevice) {
        mciSendCommand(library.recordingDevice, MCI_CLOSE, 0, 0);
        library.recordingDevice = 0;
    }
    library.sounds.Clear();
    library.listener.Reset();
    if (library.device) library.device->Shutdown();
    library.device.reset();
}

void SetErrorHandler(int* errorWord) { vantor::core::sharedErrorPointer = errorWord; }

// The record is borrowed and must stay valid for as long as loads write their steps into it.
void PassCoreData(CoreRecord* record) { Library().core = record; }

void RefreshD3D(int) {}

void Update() {
    SoundLibrary& library = Library();
    if (!DeviceStarted()) return;
    library.sounds.ForEach([](int, SoundRecord& record) {
        IDirectSoundBuffer* buffer = FirstBuffer(&record);
        if (!buffer || !record.playing) return;
        // Positions are byte offsets, polled once per call. With start 1000 and end 5000, a cursor
        // at 5200 goes back to 1000 and one at 500 jumps ahead to 1000. Between calls the sound
        // can run past its end.
        if (record.looping) {
            DWORD cursor = 0;
            buffer->GetCurrentPosition(&cursor, nullptr);
            // A start of "none" sets nothing; an end of "none" is never passed.
            if (record.loopStart != kNoValue && (cursor < record.loopStart || cursor > record.loopEnd))
                buffer->SetCurrentPosition(record.loopStart);
        } else {
            // A sound played once stops by itself without telling the record, so its buffer is
            // asked.
            DWORD status = 0;
            buffer->GetStatus(&status);
            if (!(status & DSBSTATUS_PLAYING)) record.playing = 0;
        }
    });
    // Commits on every second call: the counter goes to 1 and nothing happens, then to 2, which
    // commits and resets it.
    if (library.listener && ++library.commitCounter > 1) {
        library.listener->CommitDeferredSettings();
        library.commitCounter = 0;
    }
}

}  // namespace vantor::sound

using namespace vantor::sound;

void LoadSound(const char* file, int sound) { LoadSoundWithHooks(file, sound, false); }

void Load3DSound(const char* file, int sound) { LoadSoundWithHooks(file, sound, true); }

void CloneSound(int destination, int source) {
    if (!DeviceStarted()) return;
    SoundLibrary& library = Library();
    // This pointer is used again after Create below, so adding a record must not move existing
    // ones.
    SoundRecord* from = library.sounds.Get(source);
    if (!from) return;
    if (!library.sounds.CheckFree(destination)) return;
    SoundRecord* to = library.sounds.Create(destination);
    if (!to) return ReportRuntimeError(kErrorCloneNotStored);
    // Copies the state part alone. The CSound and the 3D interface have one owner each, so the
    // clone gets its own below.
    static_cast<SoundState&>(*to) = *from;
    if (from->sound) from->sound->StopAll();
    to->sound = from->sound ? library.device->DuplicateSound(from->sound) : nullptr;
    if (!to->sound) {
        // The duplicate could not be made (no memory for another buffer): no clone.
        library.sounds.Remove(destination);
        return ReportRuntimeError(kErrorCloneNotStored);
    }
    // A 3D interface belongs to one buffer, so the clone queries its own; if that fails the clone
    // is kept without one.
    if (from->is3D) {
        if (FAILED(to->sound->Query3DInterface(0, to->buffer3D.Put()))) to->buffer3D.Reset();
    }
}

void DeleteSound(int sound) {
    if (!DeviceStarted()) return;
    if (FindChecked(sound)) Library().sounds.Remove(sound);
}

void PlaySound(int sound) {
    if (!DeviceStarted()) return;
    if (SoundRecord* record = FindChecked(sound)) PlayFrom(record, 0);
}

void PlaySound(int sound, int position) {
    if (!DeviceStarted()) return;
    SoundRecord* record = FindChecked(sound);
    if (!record) return;
    // The cast folds both limits into one test: -1 becomes 4294967295 and is refused as too large.
    if (static_cast<DWORD>(position) > kMaxPlayPosition) return ReportRuntimeError(kErrorPositionTooLarge);
    PlayFrom(record, static_cast<DWORD>(position));
}

// The -1 defaults turn into kNoValue once cast to DWORD, which Update reads as no start or no end.
void LoopSound(int sound) { LoopSound(sound, -1, -1, -1); }
void LoopSound(int sound, int start) { LoopSound(sound, start, -1, -1); }
void LoopSound(int sound, int start, int end) { LoopSound(sound, start, end, -1); }

// The start is not applied here: without an initial position the sound begins at the rewound
// position, and the next Update moves it to loopStart. With no start, the whole buffer repeats
// through DSBPLAY_LOOPING.
void LoopSound(int sound, int start, int end, int initialPosition) {
    if (!DeviceStarted()) return;
    SoundRecord* record = FindChecked(sound);
    if (!record) return;
    record->loopStart = static_cast<DWORD>(start);
    record->loopEnd = static_cast<DWORD>(end);
    record->paused = 0;
    record->playing = 1;
    record->looping = 1;
    record->sound->StopAll();
    record->sound->Rewind();
    record->sound->StopAll();
    IDirectSoundBuffer* buffer = FirstBuffer(record);
    if (initialPosition != -1 && buffer) buffer->SetCurrentPosition(static_cast<DWORD>(initialPosition));
    record->sound->Play(0, DSBPLAY_LOOPING);
}

void StopSound(int sound) {
    if (!DeviceStarted()) return;
    SoundRecord* record = FindChecked(sound);
    if (!record) return;
    record->playing = 0;
    record->sound->StopAll();
    record->sound->Rewind();
    record->looping = 0;
    record->paused = 0;
    record->sound->StopAll();
}

// Stopping a DirectSound buffer keeps its play cursor, so ResumeSound goes on from the same place;
// StopSound rewinds as well.
void PauseSound(int sound) {
    if (!DeviceStarted()) return;
    SoundRecord* record = FindChecked(sound);
    if (!record) return;
    record->paused = 1;
    record->sound->StopAll();
}

void ResumeSound(int sound) {
    if (!DeviceStarted()) return;
    SoundRecord* record = FindChecked(sound);
    if (!record) return;
    record->paused = 0;
    record->sound->Play(0, 0);
}

void SetSoundPan(int sound, int pan) {
    if (!DeviceStarted()) return;
    SoundRecord* record = FindChecked(sound);
    if (!record) return;
    // Pan is in hundredths of a decibel, from -10000 (left) to 10000 (right). It is not kept in
    // the record; GetSoundPan asks the buffer.
    if (pan < DSBPAN_LEFT || pan > DSBPAN_RIGHT) return ReportRuntimeError(kErrorPanIllegal);
    if (IDirectSoundBuffer* buffer = FirstBuffer(record)) buffer->SetPan(pan);
}

void SetSoundSpeed(int sound, int frequency) {
    if (!DeviceStarted()) return;
    SoundRecord* record = FindChecked(sound);
    if (!record) return;
    if (frequency < kMinFrequency || frequency > kMaxFrequency) return ReportRuntimeError(kErrorFrequencyIllegal);
    if (IDirectSoundBuffer* buffer = FirstBuffer(record)) buffer->SetFrequency(static_cast<DWORD>(frequency));
}

void SetSoundVolume(int sound, int volume) {
    if (!DeviceStarted()) return;
    SoundRecord* record = FindChecked(sound);
    if (!record) return;
    // The unsigned comparison catches negative volumes too, since -1 becomes 4294967295.
    if (static_cast<unsigned>(volume) > static_cast<unsigned>(kMaxVolume))
        return ReportRuntimeError(kErrorVolumeIllegal);
    // The record keeps the percentage and the buffer gets hundredths of a decibel: 75 gives 0.25 *
    // -9600 = -2400, or -24 dB.
    record->volume = volume;
    // Full volume is 0 dB and 0 is -96 dB, short of the device's -100 dB floor.
    LONG hundredths = static_cast<LONG>((100 - volume) / 100.0 * -9600.0);
    if (IDirectSoundBuffer* buffer = FirstBuffer(record)) buffer->SetVolume(hundredths);
}

// A legal number without a sound is an ordinary answer of 0 here, not the error FindChecked would
// report.
int SoundExists(int sound) {
    if (!DeviceStarted()) return 0;
    if (!Library().sounds.CheckLegal(sound)) return 0;
    return Library().sounds.Exists(sound) ? 1 : 0;
}

namespace {
// The reader is called with an existing record. The 0 for a stopped device or a missing sound
// looks the same as a real value of 0.
template <typename Read>
int QueryRecord(int sound, Read read) {
    if (!DeviceStarted()) return 0;
    SoundRecord* record = FindChecked(sound);
    return record ? read(*record) : 0;
}
}  // namespace

int IsSound3D(int sound) {
    return QueryRecord(sound, [](SoundRecord& r) { return r.is3D ? 1 : 0; });
}
// Answers from the record, so a sound that has run out counts as playing until the next Update.
int IsSoundPlaying(int sound) {
    return QueryRecord(sound, [](SoundRecord& r) { return r.playing ? 1 : 0; });
}
int IsSoundLooping(int sound) {
    return QueryRecord(sound, [](SoundRecord& r) { return r.looping ? 1 : 0; });
}
int IsSoundPaused(int sound) {
    return QueryRecord(sound, [](SoundRecord& r) { return r.paused ? 1 : 0; });
}
int GetSoundVolume(int sound) {
    return QueryRecord(sound, [](SoundRecord& r) { return r.volume; });
}

int GetSoundPan(int sound) {
    return QueryRecord(sound, [](SoundRecord& r) {
        LONG pan = 0;
        IDirectSoundBuffer* buffer = FirstBuffer(&r);
        // kFlags3D leaves out DSBCAPS_CTRLPAN, so a 3D sound has no pan to read and answers 0.
        if (r.is3D || !buffer || FAILED(buffer->GetPan(&pan))) return 0;
        return static_cast<int>(pan);
    });
}

int GetSoundSpeed(int sound) {
    return QueryRecord(sound, [](SoundRecord& r) {
        DWORD frequency = 0;
        IDirectSoundBuffer* buffer = FirstBuffer(&r);
        if (!buffer || FAILED(buffer->GetFrequency(&frequency))) return 0;
        return static_cast<int>(frequency);
    });
}
