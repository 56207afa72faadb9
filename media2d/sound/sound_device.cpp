/*
 * Creates DirectSound buffers from wave files or memory and plays them, either held whole or
 * streamed through a ring that is topped up one chunk at a time. For whole sounds, data goes from
 * the WaveFile into a locked buffer and is mirrored in dataCopy, which feeds later refills once
 * the source is closed. Buffers can lose their memory to the system, so playing and filling first
 * go through Recover, which tells the caller when the contents must be written again. A device
 * must exist before sounds are created, and SoundDevice::Start makes it.
 */
#include "media2d/sound/sound_device.h"

#include <cstdlib>
#include <cstring>
#include <new>

#include "platform/win32/time.h"

namespace vantor::sound {
namespace {

// Restore is retried while the device keeps reporting the buffer lost; other failures are
// retried a bounded number of times rather than forever.
constexpr int kRestoreAttempts = 100;

// 8-bit PCM is unsigned with its midpoint at 128, while wider PCM is signed and rests at 0.
// Without a wave or format the answer is 0.
BYTE SilenceOf(const WaveFile* wave) { return wave && wave->format && wave->format->wBitsPerSample == 8 ? 128 : 0; }

}  // namespace

// The seed is copied before Refill because a closed wave leaves dataCopy as the only source.
// Filling buffer 0 is enough, as duplicated DirectSound buffers share its memory. count reads the
// buffers member, which must therefore be declared before it in the class.
CSound::CSound(std::vector<ComRef<IDirectSoundBuffer>> newBuffers, DWORD size, std::shared_ptr<WaveFile> wave,
               const std::vector<BYTE>* seedData)
    : buffers(std::move(newBuffers)),
      bufferSize(size),
      waveFile(std::move(wave)),
      count(static_cast<DWORD>(buffers.size())) {
    if (seedData) dataCopy = *seedData;
    Refill(buffers.empty() ? nullptr : buffers[0].Get(), false);
    for (const auto& buffer : buffers) {
        if (buffer) buffer->SetCurrentPosition(0);
    }
}

// Leaves count at 1 with no buffers, so methods test buffers.empty() as well as the index.
CSound::CSound() : count(1) {}

CSound::~CSound() = default;

// The pointer is borrowed: the sound keeps the reference, and the caller must not release it.
IDirectSoundBuffer* CSound::BufferAt(DWORD index) const {
    if (buffers.empty() || index >= count) return nullptr;
    return buffers[index].Get();
}

// On success the caller owns a reference and must release it. The query succeeds only for buffers
// created with DSBCAPS_CTRL3D.
HRESULT CSound::Query3DInterface(DWORD index, IDirectSound3DBuffer** buffer3D) {
    if (buffers.empty()) return CO_E_NOTINITIALIZED;
    if (index >= count || !buffer3D || !buffers[index]) return E_INVALIDARG;
    return buffers[index]->QueryInterface(IID_IDirectSound3DBuffer, reinterpret_cast<void**>(buffer3D));
}

// Starts from the buffer's current position, so a stopped sound continues where it was unless
// Rewind is called first.
HRESULT CSound::Play(DWORD priority, DWORD flags) {
    if (buffers.empty()) return CO_E_NOTINITIALIZED;
    IDirectSoundBuffer* buffer = PickBuffer();
    if (!buffer) return S_OK;
    bool restored = false;
    HRESULT result = Recover(buffer, &restored);
    if (FAILED(result)) return result;
    // Restoring brings back the memory but not the samples, so they are written again before
    // playing and the buffers start from 0.
    if (restored) {
        result = Refill(buffer, false);
        if (FAILED(result)) return result;
        Rewind();
    }
    return buffer->Play(0, priority, flags);
}

HRESULT CSound::StopAll() {
    if (buffers.empty()) return CO_E_NOTINITIALIZED;
    HRESULT result = S_OK;
    for (const auto& buffer : buffers) {
        // Joining results with OR keeps the failure bit if one buffer fails, while the others are
        // still stopped. Test the result with FAILED; the exact code may be a mixture.
        if (buffer) result |= buffer->Stop();
    }
    return result;
}

HRESULT CSound::Rewind() {
    if (buffers.empty()) return CO_E_NOTINITIALIZED;
    HRESULT result = S_OK;
    for (const auto& buffer : buffers) {
        if (buffer) result |= buffer->SetCurrentPosition(0);
    }
    return result;
}

// A buffer whose status cannot be read counts as not playing.
bool CSound::IsAnyPlaying() {
    for (const auto& buffer : buffers) {
        DWORD status = 0;
        if (buffer && SUCCEEDED(buffer->GetStatus(&status)) && (status & DSBSTATUS_PLAYING)) return true;
    }
    return false;
}

// Looks for data in a fixed order: the wave's memory block, the open file, then dataCopy. Once
// Lock succeeds, each way out must unlock the buffer.
HRESULT CSound::Refill(IDirectSoundBuffer* buffer, bool repeat) {
    if (!buffer) return CO_E_NOTINITIALIZED;
    bool restored = false;
    HRESULT result = Recover(buffer, &restored);
    if (FAILED(result)) return result;
    void* locked = nullptr;
    DWORD lockedBytes = 0;
    // Locking the full length from offset 0 cannot wrap, so no second part is requested.
    result = buffer->Lock(0, bufferSize, &locked, &lockedBytes, nullptr, nullptr, 0);
    if (FAILED(result)) return result;
    WaveFile* wave = waveFile.get();
    DWORD read = 0;
    bool canReread = false;
    if (wave && wave->memoryData) {
        dataCopy.assign(lockedBytes, SilenceOf(wave));
        std::memcpy(dataCopy.data(), wave->memoryData, std::min(lockedBytes, wave->memoryDataSize));
        // The copy was padded with silence to the full length, so it counts as complete even when
        // the memory block is shorter.
        read = lockedBytes;
    } else if (wave && wave->IsOpen()) {
        wave->SeekData();
        dataCopy.assign(lockedBytes, SilenceOf(wave));
        result = wave->Read(dataCopy.data(), lockedBytes, &read);
        if (FAILED(result)) {
            buffer->Unlock(locked, lockedBytes, nullptr, 0);
            return result;
        }
        canReread = true;
    } else if (!dataCopy.empty()) {
        // The source is closed (a restored or duplicated buffer): the PCM kept from the
        // first fill is the sound's data.
        dataCopy.resize(lockedBytes, SilenceOf(wave));
        read = lockedBytes;
    } else {
        // There is no source at all, so the buffer is released without being written.
        buffer->Unlock(locked, lockedBytes, nullptr, 0);
        return CO_E_NOTINITIALIZED;
    }
    BYTE* out = static_cast<BYTE*>(locked);
    std::memcpy(out, dataCopy.data(), std::min<size_t>(read, dataCopy.size()));
    BYTE silence = SilenceOf(wave);
    if (read == 0) {
        std::memset(out, silence, lockedBytes);
    } else if (read < lockedBytes) {
        DWORD filled = read;
        // Repeats the file until the buffer is full: 1000 bytes of sound in a 2500-byte buffer are
        // written as 1000, 1000 and 500. A read of 0 bytes ends the loop, which would otherwise
        // never finish.
        if (repeat && canReread) {
            while (filled < lockedBytes) {
                wave->SeekData();
                DWORD more = 0;
                if (FAILED(wave->Read(out + filled, lockedBytes - filled, &more)) || more == 0) break;
                filled += more;
            }
        }
        if (filled < lockedBytes) std::memset(out + filled, silence, lockedBytes - filled);
    }
    // The copy mirrors what the buffer now holds, repeats and silence included.
    dataCopy.assign(out, out + lockedBytes);
    buffer->Unlock(locked, lockedBytes, nullptr, 0);
    return S_OK;
}

// Returns S_FALSE when nothing was lost and S_OK after a restore; both pass SUCCEEDED, so callers
// use the restored flag to decide whether to refill.
HRESULT CSound::Recover(IDirectSoundBuffer* buffer, bool* restored) {
    if (!buffer) return CO_E_NOTINITIALIZED;
    if (restored) *restored = false;
    DWORD status = 0;
    HRESULT result = buffer->GetStatus(&status);
    if (FAILED(result)) return result;
    if (!(status & DSBSTATUS_BUFFERLOST)) return S_FALSE;
    // The limit also covers a buffer that stays lost: attempts 0 to 100 make 101 calls with at
    // most 100 pauses of 10 ms, so the caller can be held for about a second.
    for (int attempt = 0;; ++attempt) {
        result = buffer->Restore();
        if (result == S_OK) break;
        if (attempt >= kRestoreAttempts) return result;
        if (result == DSERR_BUFFERLOST) Sleep(10);
    }
    if (restored) *restored = true;
    return S_OK;
}

// Prefers the first idle buffer, which lets a sound with several buffers overlap itself. If none
// is known to be idle, a random one is returned.
IDirectSoundBuffer* CSound::PickBuffer() {
    if (buffers.empty()) return nullptr;
    for (const auto& buffer : buffers) {
        DWORD status = 0;
        if (buffer && SUCCEEDED(buffer->GetStatus(&status)) && !(status & DSBSTATUS_PLAYING)) return buffer.Get();
    }
    return buffers[static_cast<size_t>(std::rand()) % count].Get();
}

// The base constructor fills the whole ring from the start of the wave, so playback can begin
// before the first notification.
CStreamingSound::CStreamingSound(ComRef<IDirectSoundBuffer> buffer, DWORD size, std::shared_ptr<WaveFile> wave,
                                 DWORD notifyBytes)
    : CSound({std::move(buffer)}, size, std::move(wave)), notifySize(notifyBytes) {}

// Meant to run once per notification: it overwrites the chunk that has just played with the next
// part of the file. With 1000-byte chunks in a 4000-byte ring, the write offset goes 0, 1000,
// 2000, 3000 and back to 0.
HRESULT CStreamingSound::ServiceNotification(bool looped) {
    IDirectSoundBuffer* buffer = BufferAt(0);
    if (!buffer || !waveFile) return CO_E_NOTINITIALIZED;
    bool restored = false;
    HRESULT result = Recover(buffer, &restored);
    if (FAILED(result)) return result;
    if (restored) return Refill(buffer, false);
    void* part1 = nullptr;
    void* part2 = nullptr;
    DWORD bytes1 = 0, bytes2 = 0;
    result = buffer->Lock(nextWriteOffset, notifySize, &part1, &bytes1, &part2, &bytes2, 0);
    if (FAILED(result)) return result;
    // Chunks start at multiples of notifySize and the ring is a whole number of them, so a locked
    // chunk should not wrap. A second part means the offsets no longer fit the ring.
    if (part2) {
        buffer->Unlock(part1, bytes1, part2, bytes2);
        return E_UNEXPECTED;
    }
    BYTE* out = static_cast<BYTE*>(part1);
    BYTE silence = SilenceOf(waveFile.get());
    if (fillWithSilence) {
        std::memset(out, silence, bytes1);
    } else {
        DWORD read = 0;
        result = waveFile->Read(out, bytes1, &read);
        if (FAILED(result)) {
            buffer->Unlock(part1, bytes1, nullptr, 0);
            return result;
        }
        DWORD filled = read;
        if (filled < bytes1) {
            // A looping sound continues from the start of the file within the same chunk, leaving
            // no gap. Otherwise the rest is silence, and fillWithSilence makes later calls write
            // silence without reading the file.
            if (looped) {
                while (filled < bytes1) {
                    waveFile->SeekData();
                    DWORD more = 0;
                    if (FAILED(waveFile->Read(out + filled, bytes1 - filled, &more)) || more == 0) break;
                    filled += more;
                }
            } else {
                fillWithSilence = true;
            }
            if (filled < bytes1) std::memset(out + filled, silence, bytes1 - filled);
        }
    }
    buffer->Unlock(part1, bytes1, nullptr, 0);
    DWORD play = 0;
    buffer->GetCurrentPosition(&play, nullptr);
    // Handles the play cursor passing the end of the ring: from 3900 to 100 in 4000 bytes is 4000
    // - 3900 + 100 = 200. A full turn between two calls cannot be seen, so the calls must come
    // more often than that.
    bytesPlayed += play >= lastPlayPosition ? play - lastPlayPosition : bufferSize - lastPlayPosition + play;
    lastPlayPosition = play;
    // The end of the file is read well before it is heard, so the buffer stops only when the bytes
    // played reach the length of the data.
    if (fillWithSilence && bytesPlayed >= waveFile->DataSize()) buffer->Stop();
    nextWriteOffset = (nextWriteOffset + bytes1) % bufferSize;
    return S_OK;
}

HRESULT CStreamingSound::Rewind() {
    IDirectSoundBuffer* buffer = BufferAt(0);
    if (!buffer || !waveFile) return CO_E_NOTINITIALIZED;
    // The counters return to 0 together with the play cursor, because the next ServiceNotification
    // measures progress from lastPlayPosition.
    lastPlayPosition = bytesPlayed = nextWriteOffset = 0;
    fillWithSilence = false;
    bool restored = false;
    if (SUCCEEDED(Recover(buffer, &restored)) && restored) Refill(buffer, false);
    waveFile->SeekData();
    return buffer->SetCurrentPosition(0);
}

// Can be called again, since it drops the old device first. The cooperative level comes before the
// mix format because DirectSound refuses to change the primary format below priority level.
// started becomes 1 only when all the steps succeed.
HRESULT SoundDevice::Start(HWND window, DWORD cooperativeLevel, DWORD channels, DWORD frequency, DWORD bits) {
    Shutdown();
    HRESULT result = DirectSoundCreate8(nullptr, device.Put(), nullptr);
    if (FAILED(result)) {
        device.Reset();
        return result;
    }
    result = device->SetCooperativeLevel(window, cooperativeLevel);
    if (FAILED(result)) return result;
    result = SetMixFormat(channels, frequency, bits);
    if (FAILED(result)) return result;
    started = 1;
    return S_OK;
}

HRESULT SoundDevice::SetMixFormat(DWORD channels, DWORD frequency, DWORD bits) {
    if (!device) return CO_E_NOTINITIALIZED;
    // DirectSound wants no size or format when a primary buffer is created, so those fields stay 0
    // and the format is set afterwards.
    DSBUFFERDESC description{};
    description.dwSize = sizeof(description);
    description.dwFlags = DSBCAPS_PRIMARYBUFFER;
    ComRef<IDirectSoundBuffer> primary;
    HRESULT result = device->CreateSoundBuffer(&description, primary.Put(), nullptr);
    if (FAILED(result)) return result;
    WAVEFORMATEX format{};
    format.wFormatTag = WAVE_FORMAT_PCM;
    format.nChannels = static_cast<WORD>(channels);
    format.nSamplesPerSec = frequency;
    format.wBitsPerSample = static_cast<WORD>(bits);
    // For 2 channels of 16 bits the block is 2 * 2 = 4 bytes, and at 44100 Hz the rate is 176400
    // bytes per second.
    format.nBlockAlign = static_cast<WORD>(format.nChannels * (format.wBitsPerSample / 8));
    format.nAvgBytesPerSec = format.nSamplesPerSec * format.nBlockAlign;
    return primary->SetFormat(&format);
}

// The primary buffer is released on return, but the listener interface holds its own reference to
// it. The caller owns the listener and must release it.
HRESULT SoundDevice::OpenListener(IDirectSound3DListener** listener) {
    if (!listener) return E_INVALIDARG;
    if (!device) return CO_E_NOTINITIALIZED;
    DSBUFFERDESC description{};
    description.dwSize = sizeof(description);
    description.dwFlags = DSBCAPS_PRIMARYBUFFER | DSBCAPS_CTRL3D;
    ComRef<IDirectSoundBuffer> primary;
    HRESULT result = device->CreateSoundBuffer(&description, primary.Put(), nullptr);
    if (FAILED(result)) return result;
    return primary->QueryInterface(IID_IDirectSound3DListener, reinterpret_cast<void**>(listener));
}

HRESULT SoundDevice::CreateSound(CSound** sound, const char* fileName, DWORD flags, const GUID& algorithm,
                                 DWORD bufferCount) {
    if (!device) return CO_E_NOTINITIALIZED;
    if (!fileName || !sound || bufferCount < 1) return E_INVALIDARG;
    auto wave = std::make_shared<WaveFile>();
    // The result of Open is not examined here; the overload called next rejects a wave with no
    // data or no format.
    wave->Open(fileName, nullptr, kWaveRead);
    return CreateSound(sound, std::move(wave), flags, algorithm, bufferCount);
}

HRESULT SoundDevice::CreateSound(CSound** sound, std::shared_ptr<WaveFile> wave, DWORD flags, const GUID& algorithm,
                                 DWORD bufferCount) {
    if (!device) return CO_E_NOTINITIALIZED;
    if (!wave || !sound || bufferCount < 1) return E_INVALIDARG;
    std::vector<ComRef<IDirectSoundBuffer>> buffers(bufferCount);
    if (wave->DataSize() == 0 || !wave->format) return E_FAIL;
    DWORD length = wave->DataSize();
    // The buffer is to hold PCM, so other formats are converted in memory first and length becomes
    // the converted size.
    if (wave->format->wFormatTag != WAVE_FORMAT_PCM) {
        std::vector<BYTE> compressed;
        try {
            compressed.resize(length);
        } catch (const std::bad_alloc&) {
            return E_OUTOFMEMORY;
        }
        DWORD read = 0;
        if (FAILED(wave->Read(compressed.data(), length, &read))) return E_FAIL;
        WAVEFORMATEX pcm{};
        DWORD pcmSize = 0;
        BYTE* converted = ConvertToPcm(compressed.data(), wave->format, read, &pcm, &pcmSize);
        // The wave's own format is overwritten so that the buffer description and the choice of
        // silence both match the converted data.
        std::memcpy(wave->format, &pcm, sizeof(WAVEFORMATEX));
        wave->memoryData = converted;
        wave->memoryDataSize = converted ? pcmSize : 0;
        length = wave->memoryDataSize;
    }
    DSBUFFERDESC description{};
    description.dwSize = sizeof(description);
    description.dwFlags = flags;
    description.dwBufferBytes = length;
    description.lpwfxFormat = wave->format;
    description.guid3DAlgorithm = algorithm;
    HRESULT created = device->CreateSoundBuffer(&description, buffers[0].Put(), nullptr);
    if (FAILED(created)) return created;
    // Duplicates share the samples of buffer 0 but keep their own play positions, so extra buffers
    // cost little memory.
    for (DWORD i = 1; i < bufferCount; ++i) {
        HRESULT result = device->DuplicateSoundBuffer(buffers[0].Get(), buffers[i].Put());
        if (FAILED(result)) return result;
    }
    *sound = new CSound(std::move(buffers), length, wave);
    // The CSound constructor has already copied the samples, so the source can be let go, but not
    // earlier. Clearing the pointer and closing the wave sends later refills to dataCopy.
    std::free(wave->memoryData);
    wave->memoryData = nullptr;
    wave->memoryDataSize = 0;
    wave->Close();
    // This is a success code saying that the requested 3D algorithm was not available; it is
    // passed on, and other successes become S_OK.
    return created == DS_NO_VIRTUALIZATION ? DS_NO_VIRTUALIZATION : S_OK;
}

// There is no conversion step here, so format must describe data a DirectSound buffer can take
// directly, and dataSize becomes the buffer length as given.
HRESULT SoundDevice::CreateSoundFromMemory(CSound** sound, BYTE* data, ULONG dataSize, WAVEFORMATEX* format,
                                           DWORD flags, const GUID& algorithm, DWORD bufferCount) {
    if (!device) return CO_E_NOTINITIALIZED;
    if (!data || !sound || !format || bufferCount < 1) return E_INVALIDARG;
    std::vector<ComRef<IDirectSoundBuffer>> buffers(bufferCount);
    auto wave = std::make_shared<WaveFile>();
    wave->OpenMemory(data, dataSize, format, kWaveRead);
    DSBUFFERDESC description{};
    description.dwSize = sizeof(description);
    description.dwFlags = flags;
    description.dwBufferBytes = dataSize;
    description.lpwfxFormat = format;
    description.guid3DAlgorithm = algorithm;
    HRESULT result = device->CreateSoundBuffer(&description, buffers[0].Put(), nullptr);
    if (FAILED(result)) return result;
    for (DWORD i = 1; i < bufferCount; ++i) {
        result = device->DuplicateSoundBuffer(buffers[0].Get(), buffers[i].Put());
        if (FAILED(result)) return result;
    }
    *sound = new CSound(std::move(buffers), dataSize, wave);
    return S_OK;
}

HRESULT SoundDevice::CreateStreamingSound(CStreamingSound** sound, const char* fileName, DWORD flags,
                                          const GUID& algorithm, DWORD notifyCount, DWORD notifySize,
                                          HANDLE notifyEvent) {
    if (!device) return CO_E_NOTINITIALIZED;
    if (!fileName || !sound || !notifyEvent) return E_INVALIDARG;
    // Dividing avoids an overflow in the product: 65536 chunks of 65536 bytes would wrap to 0 in
    // 32 bits. The zero tests come first to protect the division.
    if (notifyCount == 0 || notifySize == 0 || notifySize > DSBSIZE_MAX / notifyCount) return E_INVALIDARG;
    auto wave = std::make_shared<WaveFile>();
    wave->Open(fileName, nullptr, kWaveRead);
    if (!wave->format || !wave->IsOpen()) return E_FAIL;
    DWORD size = notifyCount * notifySize;
    DSBUFFERDESC description{};
    description.dwSize = sizeof(description);
    // Position notification is needed for the interface queried below, and the second flag gives
    // the accurate play cursor that ServiceNotification counts with.
    description.dwFlags = flags | DSBCAPS_CTRLPOSITIONNOTIFY | DSBCAPS_GETCURRENTPOSITION2;
    description.dwBufferBytes = size;
    description.lpwfxFormat = wave->format;
    description.guid3DAlgorithm = algorithm;
    ComRef<IDirectSoundBuffer> buffer;
    HRESULT result = device->CreateSoundBuffer(&description, buffer.Put(), nullptr);
    if (FAILED(result)) return result;
    ComRef<IDirectSoundNotify> notify;
    result = buffer->QueryInterface(IID_IDirectSoundNotify, notify.PutVoid());
    if (FAILED(result)) return result;
    std::vector<DSBPOSITIONNOTIFY> positions(notifyCount);
    // Marks the last byte of each chunk: 999, 1999 and so on for 1000-byte chunks. They share one
    // event, which does not say which chunk ended; nextWriteOffset keeps track of that.
    for (DWORD i = 0; i < notifyCount; ++i) positions[i] = {(i + 1) * notifySize - 1, notifyEvent};
    result = notify->SetNotificationPositions(notifyCount, positions.data());
    if (FAILED(result)) return result;
    *sound = new CStreamingSound(std::move(buffer), size, wave, notifySize);
    return S_OK;
}

// Returns null on failure; otherwise the caller owns the copy. The source's dataCopy is passed as
// the seed because its wave may already be closed, and sharesWave records that both sounds hold
// the same WaveFile.
CSound* SoundDevice::DuplicateSound(CSound* source) {
    if (!device || !source || source->buffers.empty() || !source->buffers[0]) return nullptr;
    std::vector<ComRef<IDirectSoundBuffer>> buffers(source->count);
    if (FAILED(device->DuplicateSoundBuffer(source->buffers[0].Get(), buffers[0].Put()))) return nullptr;
    for (DWORD i = 1; i < source->count; ++i) {
        if (FAILED(device->DuplicateSoundBuffer(buffers[0].Get(), buffers[i].Put()))) return nullptr;
    }
    auto* copy = new (std::nothrow) CSound(std::move(buffers), source->bufferSize, source->waveFile, &source->dataCopy);
    if (!copy) return nullptr;
    copy->sharesWave = 1;
    return copy;
}

IDirectSoundBuffer** SoundDevice::CreateOggSound(const char*) { return nullptr; }

// Start calls this first, so it has to work when no device was ever opened.
void SoundDevice::Shutdown() {
    device.Reset();
    started = 0;
}

}  // namespace vantor::sound
