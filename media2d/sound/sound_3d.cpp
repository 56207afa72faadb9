// 3D positions, the listener, recording through MCI and the memory-block data services.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "media2d/sound/sound_commands.h"
#include "media2d/sound/sound_library.h"
#include "platform/win32/paths.h"
#include "platform/winmm/mmsystem.h"
#include "runtime/core/errors.h"

using namespace vantor::sound;

namespace {

// World units are 100 DirectSound distance units.
constexpr float kWorldScale = 100.0f;
// Moves shorter than this are kept but not passed to the device.
constexpr float kSmallestMove = 0.09f;
constexpr float kRadiansPerDegree = 0.017453292f;

// The name depends only on the sound number, so SaveSound can find the file StopRecordingSound
// wrote: sound 7 gives tempfile7.wav. The result is empty when there is no temp folder, and both
// callers test for that. The 32 spare bytes cover the separator, the fixed text, the longest int
// (11 characters) and the terminator, 25 in all.
std::string RecordingFileName(int sound) {
    char folder[MAX_PATH];
    GetTempDataFolder(folder);
    if (!*folder) return {};
    char name[MAX_PATH + 32];
    std::snprintf(name, sizeof(name), "%s\\tempfile%d.wav", folder, sound);
    return name;
}

// Answers in device units, exactly as PositionSound stored them, and shows the caller's own
// message when the number holds no sound. The member pointer picks the axis, so one body serves x,
// y and z.
float StoredPosition(int sound, float SoundRecord::*field, const char* message) {
    if (!DeviceStarted()) return 0.0f;
    SoundRecord* record = Library().sounds.Find(sound);
    if (!record) {
        ShowRuntimeWarning(message);
        return 0.0f;
    }
    return record->*field;
}

// Undoes the division in PositionSound: x = 250 is stored as 2.5 and comes back as 250. A sound
// that FindChecked does not return gives 0.
float ScaledPosition(int sound, float SoundRecord::*field) {
    if (!DeviceStarted()) return 0.0f;
    SoundRecord* record = FindChecked(sound);
    return record ? record->*field * kWorldScale : 0.0f;
}

// An existing destination is emptied as soon as it is opened, so a false result can leave it short
// or empty.
bool CopyFileReplacing(const std::string& from, const char* to) {
    FILE* in = vantor::platform::OpenFile(from.c_str(), "rb");
    if (!in) return false;
    FILE* out = vantor::platform::OpenFile(to, "wb");
    if (!out) {
        std::fclose(in);
        return false;
    }
    bool ok = true;
    char block[16384];
    size_t n;
    while ((n = std::fread(block, 1, sizeof(block), in)) > 0) {
        if (std::fwrite(block, 1, n, out) != n) {
            ok = false;
            break;
        }
    }
    if (std::ferror(in)) ok = false;
    std::fclose(in);
    // Buffered bytes may only reach the disk when the file is closed, so a failing fclose means
    // the copy is incomplete.
    if (std::fclose(out) != 0) ok = false;
    return ok;
}

}  // namespace

// The position is stored even when the device is not told, so the getters see each move of a 3D
// sound. A sound without a 3D buffer is left unchanged and its getters keep their old values.
void PositionSound(int sound, float x, float y, float z) {
    if (!DeviceStarted()) return;
    SoundRecord* record = FindChecked(sound);
    if (!record || !record->buffer3D) return;
    record->positionX = x / kWorldScale;
    record->positionY = y / kWorldScale;
    record->positionZ = z / kWorldScale;
    // The distance is taken from the last position sent, not the last one stored, so small moves
    // add up. From 0, x = 5 is a step of 0.05 and is held back; x = 10 next makes 0.1, which
    // exceeds 0.09 and is sent.
    float dx = record->positionX - record->appliedX;
    float dy = record->positionY - record->appliedY;
    float dz = record->positionZ - record->appliedZ;
    if (std::sqrt(dx * dx + dy * dy + dz * dz) > kSmallestMove) {
        // A deferred setting is heard only after CommitDeferredSettings is called on the listener,
        // which lets several changes take effect together.
        record->buffer3D->SetPosition(record->positionX, record->positionY, record->positionZ, DS3D_DEFERRED);
        record->appliedX = record->positionX;
        record->appliedY = record->positionY;
        record->appliedZ = record->positionZ;
    }
}

float GetSoundPositionX(int sound) {
    return StoredPosition(sound, &SoundRecord::positionX, "GetSoundPositionX - sound does not exist");
}
float GetSoundPositionY(int sound) {
    return StoredPosition(sound, &SoundRecord::positionY, "GetSoundPositionY - sound does not exist");
}
float GetSoundPositionZ(int sound) {
    return StoredPosition(sound, &SoundRecord::positionZ, "GetSoundPositionZ - sound does not exist");
}
float SoundPositionX(int sound) { return ScaledPosition(sound, &SoundRecord::positionX); }
float SoundPositionY(int sound) { return ScaledPosition(sound, &SoundRecord::positionY); }
float SoundPositionZ(int sound) { return ScaledPosition(sound, &SoundRecord::positionZ); }

// The position is stored before the listener is tested, so the queries answer correctly without
// one. Unlike PositionSound, there is no smallest move: each call is passed on.
void PositionListener(float x, float y, float z) {
    if (!DeviceStarted()) return;
    SoundLibrary& library = Library();
    library.listenerX = x / kWorldScale;
    library.listenerY = y / kWorldScale;
    library.listenerZ = z / kWorldScale;
    if (library.listener)
        library.listener->SetPosition(library.listenerX, library.listenerY, library.listenerZ, DS3D_DEFERRED);
}

// Angles are in degrees and are kept as given, without wrapping, so the angle queries return the
// caller's own numbers even when there is no listener.
void RotateListener(float x, float y, float z) {
    if (!DeviceStarted()) return;
    SoundLibrary& library = Library();
    library.angleX = x;
    library.angleY = y;
    library.angleZ = z;
    if (!library.listener) return;
    // M = Rz * Ry * Rx for row vectors: v * M turns about z first, then y, then x.
    float cx = std::cos(x * kRadiansPerDegree), sx = std::sin(x * kRadiansPerDegree);
    float cy = std::cos(y * kRadiansPerDegree), sy = std::sin(y * kRadiansPerDegree);
    float cz = std::cos(z * kRadiansPerDegree), sz = std::sin(z * kRadiansPerDegree);
    float rx[3][3] = {{1, 0, 0}, {0, cx, sx}, {0, -sx, cx}};
    float ry[3][3] = {{cy, 0, -sy}, {0, 1, 0}, {sy, 0, cy}};
    float rz[3][3] = {{cz, sz, 0}, {-sz, cz, 0}, {0, 0, 1}};
    // The output is written while both inputs are still being read, so it must be a different
    // array from either; that is why zy and m are separate.
    auto multiply = [](const float a[3][3], const float b[3][3], float out[3][3]) {
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j) out[i][j] = a[i][0] * b[0][j] + a[i][1] * b[1][j] + a[i][2] * b[2][j];
    };
    float zy[3][3], m[3][3];
    multiply(rz, ry, zy);
    multiply(zy, rx, m);
    // With row vectors, row 2 of m is where (0,0,1) ends up and row 1 where (0,1,0) does, which
    // are the front and top vectors SetOrientation takes. Turning by y = 90 alone gives front
    // (1,0,0) and top (0,1,0).
    library.listener->SetOrientation(m[2][0], m[2][1], m[2][2], m[1][0], m[1][1], m[1][2], DS3D_DEFERRED);
}

// Acts on the sounds that exist at the time of the call and does not store the scale, so sounds
// made later are not touched by it. The value goes to the device undivided: a scale of 2 gives
// distances of 2 and 6000.
void ScaleListener(float scale) {
    if (!DeviceStarted()) return;
    Library().sounds.ForEach([scale](int, SoundRecord& record) {
        if (!record.buffer3D) return;
        record.buffer3D->SetMinDistance(scale, DS3D_DEFERRED);
        record.buffer3D->SetMaxDistance(scale * 3000.0f, DS3D_DEFERRED);
    });
}

float ListenerPositionX() { return DeviceStarted() ? Library().listenerX * kWorldScale : 0.0f; }
float ListenerPositionY() { return DeviceStarted() ? Library().listenerY * kWorldScale : 0.0f; }
float ListenerPositionZ() { return DeviceStarted() ? Library().listenerZ * kWorldScale : 0.0f; }
float ListenerAngleX() { return DeviceStarted() ? Library().angleX : 0.0f; }
float ListenerAngleY() { return DeviceStarted() ? Library().angleY : 0.0f; }
float ListenerAngleZ() { return DeviceStarted() ? Library().angleZ : 0.0f; }

void RecordSound(int sound) { RecordSound(sound, 5000); }

// Returns while the recording is still running, since MCI_RECORD is sent without MCI_WAIT;
// StopRecordingSound has to follow to turn it into a sound. The old sound under this number is
// removed before the device is opened, so it is gone even if recording fails to start.
void RecordSound(int sound, int milliseconds) {
    if (!DeviceStarted()) return;
    SoundLibrary& library = Library();
    if (!library.sounds.CheckLegal(sound)) return;
    // One recording at a time: a device still open from an earlier one is let go first.
    if (library.recordingDevice) {
        mciSendCommand(library.recordingDevice, MCI_CLOSE, 0, 0);
        library.recordingDevice = 0;
    }
    library.recordingNumber = sound;
    library.sounds.Remove(sound);
    MCI_OPEN_PARMS open{};
    open.lpstrDeviceType = "waveaudio";
    open.lpstrElementName = "";
    // On failure recordingDevice is still 0, which makes a later StopRecordingSound return without
    // doing anything.
    if (mciSendCommand(0, MCI_OPEN, MCI_OPEN_TYPE | MCI_OPEN_ELEMENT, reinterpret_cast<DWORD_PTR>(&open)) != 0) return;
    library.recordingDevice = open.wDeviceID;
    MCI_RECORD_PARMS record{};
    // MCI_TO tells the driver that dwTo is filled in; a waveform device counts time in
    // milliseconds unless told otherwise.
    record.dwTo = static_cast<DWORD>(milliseconds);
    if (mciSendCommand(library.recordingDevice, MCI_RECORD, MCI_TO, reinterpret_cast<DWORD_PTR>(&record)) != 0) {
        mciSendCommand(library.recordingDevice, MCI_CLOSE, 0, 0);
        library.recordingDevice = 0;
    }
}

// Saves the recording to the temp file, then loads that file as an ordinary sound. If there is no
// folder or the save fails, the device is closed, the recording is lost and the number's present
// sound is left alone.
void StopRecordingSound() {
    if (!DeviceStarted()) return;
    SoundLibrary& library = Library();
    if (!library.recordingDevice) return;
    UINT device = library.recordingDevice;
    auto close = [&] {
        mciSendCommand(device, MCI_CLOSE, 0, 0);
        library.recordingDevice = 0;
    };
    // Waiting here and in the save keeps the steps in order: recording has ended before it is
    // saved, and the file is complete before it is looked for and loaded.
    mciSendCommand(device, MCI_STOP, MCI_WAIT, 0);
    std::string name = RecordingFileName(library.recordingNumber);
    if (name.empty()) return close();
    MCI_SAVE_PARMS save{};
    save.lpfilename = name.c_str();
    if (mciSendCommand(device, MCI_SAVE, MCI_SAVE_FILE | MCI_WAIT, reinterpret_cast<DWORD_PTR>(&save)) != 0)
        return close();
    int sound = library.recordingNumber;
    // Another sound may have been loaded under this number while recording ran; the recording
    // replaces it.
    library.sounds.Remove(sound);
    if (SoundFileExists(name.c_str())) {
        LoadSoundWithHooks(name.c_str(), sound, false);
        // The record is looked up again because loading may not have produced one. The recorded
        // mark is what SaveSound demands.
        if (SoundRecord* record = library.sounds.Find(sound)) record->recorded = 1;
    }
    close();
}

// Copies the temp file rather than the samples in memory, so it works only for recorded sounds
// whose file still exists.
void SaveSound(const char* file, int sound) {
    if (!DeviceStarted()) return;
    SoundRecord* record = FindChecked(sound);
    if (!record) return;
    if (!record->recorded) return ReportRuntimeError(kErrorNotRecorded);
    std::string name = RecordingFileName(sound);
    if (name.empty() || !SoundFileExists(name.c_str())) {
        // With the file gone the mark is cleared, so the next call stops at the first test without
        // searching the disk.
        record->recorded = 0;
        return ReportRuntimeError(kErrorNotRecorded);
    }
    if (!file || !*file || !CopyFileReplacing(name, file)) ReportRuntimeError(kErrorNotRecorded);
}

void GetSoundData(int sound, DWORD* bitsPerSecond, DWORD* samplesPerSecond, DWORD* seconds, BYTE** data, DWORD* size,
                  int mode, WAVEFORMATEX* format) {
    if (mode != 1) {
        if (data) {
            std::free(*data);
            *data = nullptr;
        }
        return;
    }
    // When the sound or its format is missing, no output is written, so callers should set their
    // variables beforehand.
    SoundRecord* record = Library().sounds.Find(sound);
    if (!record || !record->sound || !record->sound->waveFile || !record->sound->waveFile->format) return;
    CSound& source = *record->sound;
    const WAVEFORMATEX& wave = *source.waveFile->format;
    if (format) std::memcpy(format, &wave, sizeof(WAVEFORMATEX));
    DWORD bytesPerSample = wave.wBitsPerSample / 8u;
    if (samplesPerSecond) *samplesPerSecond = bytesPerSample ? wave.nAvgBytesPerSec / bytesPerSample : 0;
    if (bitsPerSecond) *bitsPerSecond = wave.nAvgBytesPerSec * 8;
    // Whole seconds, rounded down: 100000 bytes at 44100 bytes per second give 2.
    if (seconds) *seconds = wave.nAvgBytesPerSec ? source.bufferSize / wave.nAvgBytesPerSec : 0;
    if (data) {
        // At least one byte is requested, so null means that memory ran out, not that the sound is
        // empty. Zeroing covers the tail when dataCopy is shorter than bufferSize.
        auto* copy = static_cast<BYTE*>(std::calloc(source.bufferSize ? source.bufferSize : 1, 1));
        size_t known = std::min<size_t>(source.dataCopy.size(), source.bufferSize);
        if (copy && known) std::memcpy(copy, source.dataCopy.data(), known);
        *data = copy;
    }
    if (size) *size = source.bufferSize;
}

// Takes the bytes through a temporary WAV file so that the ordinary file loader builds the sound.
// The record goes in first, and the failure paths after that remove it again, leaving the number
// empty.
void MakeSoundFromData(int sound, int, int, int, const BYTE* data, DWORD size, WAVEFORMATEX format) {
    SoundLibrary& library = Library();
    if (library.sounds.Find(sound)) DeleteSound(sound);
    SoundRecord* record = library.sounds.Replace(sound, std::make_unique<SoundRecord>());
    if (!record) return;
    record->volume = 100;
    char folder[MAX_PATH];
    GetTempDataFolder(folder);
    if (!*folder || !library.device) {
        library.sounds.Remove(sound);
        return;
    }
    std::string name = std::string(folder) + "\\tempfile.wav";
    // Clears a file left behind by an earlier call whose sound could not be created.
    std::remove(vantor::platform::ResolvePath(name.c_str()).c_str());
    if (!CreateWaveFile(name.c_str(), size, data, &format)) {
        library.sounds.Remove(sound);
        return;
    }
    CSound* made = nullptr;
    HRESULT result = library.device->CreateSound(&made, name.c_str(), kFlags2D, GUID_NULL, 1);
    if (SUCCEEDED(result)) {
        record->sound = made;
        // The file can go at once: CreateSound has already copied the samples into the buffer and
        // closed the wave.
        std::remove(vantor::platform::ResolvePath(name.c_str()).c_str());
    } else {
        library.sounds.Remove(sound);
    }
}
