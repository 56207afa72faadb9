// WAV files: the reader and writer over buffered RIFF access, the plain 44-byte PCM writer,
// conversion of compressed wave data to PCM, and the sound library's temporary folder.
#pragma once

#include <cstdio>

#include "platform/dsound/dsound.h"
#include "platform/winmm/mmsystem.h"
#include "platform/winmm/wave_reader.h"

namespace vantor::sound {

constexpr DWORD kWaveRead = 1;
constexpr DWORD kWaveWrite = 2;

class WaveFile {
public:
    WaveFile() = default;
    ~WaveFile();
    WaveFile(const WaveFile&) = delete;
    WaveFile& operator=(const WaveFile&) = delete;

    // Mode kWaveRead reads; any other mode writes a new file with the given format.
    HRESULT Open(const char* name, const WAVEFORMATEX* format, DWORD mode);
    // Reads the caller's bytes in place with the caller's format (neither is copied).
    HRESULT OpenMemory(BYTE* data, ULONG size, WAVEFORMATEX* format, DWORD mode);
    // Reads a whole WAV file's bytes in place (not copied; they must outlive the reading):
    // the format parsed from them, the samples read from their data chunk. Close lets the
    // bytes go.
    HRESULT OpenBytes(const BYTE* data, size_t size);
    HRESULT ParseHeader();
    HRESULT SeekData();
    HRESULT Read(BYTE* destination, DWORD bytes, DWORD* read);
    HRESULT Write(UINT bytes, const BYTE* source, UINT* written);
    HRESULT CreateHeader(const WAVEFORMATEX* format);
    HRESULT Close();
    DWORD DataSize() const { return dataSize; }
    bool IsOpen() const { return file != nullptr || memoryMode; }

    WAVEFORMATEX* format = nullptr;  // owned unless in memory mode
    HMMIO file = nullptr;
    MMCKINFO dataChunk{};
    MMCKINFO riffChunk{};
    DWORD dataSize = 0;
    MMIOINFO ioState{};
    DWORD mode = 0;
    bool memoryMode = false;
    bool bytesView = false;  // memory mode over a file's bytes (OpenBytes); the format is owned
    BYTE* memoryStart = nullptr;
    BYTE* memoryPosition = nullptr;
    ULONG memorySize = 0;
    // PCM bytes held for the owner (converted data while a sound is made), malloc'd.
    BYTE* memoryData = nullptr;
    DWORD memoryDataSize = 0;
    // Where the file reader found the format and the data (read mode).
    vantor::platform::WaveInfo layout;
    bool haveLayout = false;

private:
    void FreeFormat();
};

// Writes a PCM WAV file (44-byte header, then the samples) with the first 16 bytes of the
// format. 1 when every byte was written, 0 otherwise.
int WriteWaveFile(FILE* file, const WAVEFORMATEX* format, const BYTE* data, DWORD dataSize);
// Creates (or truncates) the file and writes it; 1 on success, 0 when it cannot be written.
int CreateWaveFile(const char* name, DWORD dataSize, const BYTE* data, const WAVEFORMATEX* format);
// A new malloc'd block of PCM bytes converted from compressed data, or null.
BYTE* ConvertToPcm(const BYTE* source, const WAVEFORMATEX* sourceFormat, DWORD sourceSize, WAVEFORMATEX* pcmFormat,
                   DWORD* pcmSize);
// The folder for recordings and temporary WAV files, private to this user; path has room
// for MAX_PATH characters. Empty when the folder cannot be made safely.
char* GetTempDataFolder(char* path);
int SoundFileExists(const char* name);

}  // namespace vantor::sound
