// The DirectSound layer under the sound library: the one SoundDevice, and CSound (a loaded
// sound held in one or more buffers that carry the same PCM data) with its streaming form.
#pragma once

#include <memory>
#include <vector>

#include "media2d/sound/wave_file.h"
#include "platform/dsound/dsound.h"

namespace vantor::sound {

class CSound {
public:
    // Takes over the buffers (one or more). The wave file is shared: a duplicate keeps
    // it alive for as long as it needs it. seedData, when given, is the PCM of the sound
    // the buffers were duplicated from (their memory already holds it).
    CSound(std::vector<ComRef<IDirectSoundBuffer>> buffers, DWORD bufferSize, std::shared_ptr<WaveFile> waveFile,
           const std::vector<BYTE>* seedData = nullptr);
    // The empty form: no buffers, count 1, no wave file.
    CSound();
    virtual ~CSound();
    CSound(const CSound&) = delete;
    CSound& operator=(const CSound&) = delete;

    IDirectSoundBuffer* BufferAt(DWORD index) const;
    HRESULT Query3DInterface(DWORD index, IDirectSound3DBuffer** buffer3D);
    HRESULT Play(DWORD priority, DWORD flags);
    HRESULT StopAll();
    HRESULT Rewind();
    bool IsAnyPlaying();
    HRESULT Refill(IDirectSoundBuffer* buffer, bool repeat);
    HRESULT Recover(IDirectSoundBuffer* buffer, bool* restored);
    IDirectSoundBuffer* PickBuffer();

    std::vector<ComRef<IDirectSoundBuffer>> buffers;  // empty for the empty form
    std::vector<BYTE> dataCopy;                       // the PCM last written into a buffer
    DWORD bufferSize = 0;
    std::shared_ptr<WaveFile> waveFile;
    DWORD count = 1;
    BYTE sharesWave = 0;
};

class CStreamingSound : public CSound {
public:
    CStreamingSound(ComRef<IDirectSoundBuffer> buffer, DWORD bufferSize, std::shared_ptr<WaveFile> waveFile,
                    DWORD notifySize);
    ~CStreamingSound() override = default;
    HRESULT ServiceNotification(bool looped);
    HRESULT Rewind();

    DWORD lastPlayPosition = 0;
    DWORD bytesPlayed = 0;
    DWORD notifySize = 0;
    DWORD nextWriteOffset = 0;
    bool fillWithSilence = false;
};

class SoundDevice {
public:
    SoundDevice() = default;
    ~SoundDevice() { Shutdown(); }
    SoundDevice(const SoundDevice&) = delete;
    SoundDevice& operator=(const SoundDevice&) = delete;

    HRESULT Start(HWND window, DWORD cooperativeLevel, DWORD channels, DWORD frequency, DWORD bits);
    HRESULT SetMixFormat(DWORD channels, DWORD frequency, DWORD bits);
    HRESULT OpenListener(IDirectSound3DListener** listener);
    HRESULT CreateSound(CSound** sound, const char* fileName, DWORD flags, const GUID& algorithm, DWORD bufferCount);
    // The same from a wave already open for reading (a file's bytes, OpenBytes); the sound
    // keeps its samples and the wave is closed when the sound is made.
    HRESULT CreateSound(CSound** sound, std::shared_ptr<WaveFile> wave, DWORD flags, const GUID& algorithm,
                        DWORD bufferCount);
    HRESULT CreateSoundFromMemory(CSound** sound, BYTE* data, ULONG dataSize, WAVEFORMATEX* format, DWORD flags,
                                  const GUID& algorithm, DWORD bufferCount);
    HRESULT CreateStreamingSound(CStreamingSound** sound, const char* fileName, DWORD flags, const GUID& algorithm,
                                 DWORD notifyCount, DWORD notifySize, HANDLE notifyEvent);
    CSound* DuplicateSound(CSound* source);
    // Ogg Vorbis files have no decoder: always null.
    IDirectSoundBuffer** CreateOggSound(const char* fileName);
    void Shutdown();
    bool IsStarted() const { return started != 0; }

    ComRef<IDirectSound8> device;
    BYTE started = 0;
};

}  // namespace vantor::sound
