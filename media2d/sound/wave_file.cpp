/*
 * Reads WAVE sound from a file, from a file's bytes in memory or from bare samples, writes WAVE
 * files, and converts compressed sound to PCM. Each way of opening a WaveFile first closes the old
 * source and drops its format; Read then hands out samples until none are left. memoryMode and
 * bytesView record which source is active and so who owns the format. For writing, Open lays down
 * the header, Write adds samples through the mmio buffer, and Close must follow, since it fills in
 * the chunk sizes and the frame count.
 */
#include "media2d/sound/wave_file.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/acm/msacm.h"
#include "platform/win32/paths.h"
#include "platform/winmm/wave_reader.h"

namespace vantor::sound {
namespace {

constexpr FOURCC kWave = mmioFOURCC('W', 'A', 'V', 'E');
// Chunk ids are exactly four characters, hence the trailing space.
constexpr FOURCC kFmt = mmioFOURCC('f', 'm', 't', ' ');
constexpr FOURCC kFact = mmioFOURCC('f', 'a', 'c', 't');
constexpr FOURCC kData = mmioFOURCC('d', 'a', 't', 'a');

// Writes the lowest byte first, whatever the machine's own order: 300 in four bytes becomes 44, 1,
// 0, 0. More than four bytes would shift past the value's width.
void PutLe(BYTE* out, uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) out[i] = static_cast<BYTE>(value >> (8 * i));
}

}  // namespace

// Close comes first because finishing a written file still needs the format's block size.
WaveFile::~WaveFile() {
    Close();
    FreeFormat();
    std::free(memoryData);
}

// After OpenMemory the format belongs to the caller and is merely forgotten; otherwise it came
// from malloc here. The flags must still describe the old source, so the open functions call this
// before changing them.
void WaveFile::FreeFormat() {
    if (!memoryMode || bytesView) std::free(format);
    format = nullptr;
}

HRESULT WaveFile::Open(const char* name, const WAVEFORMATEX* writeFormat, DWORD openMode) {
    if (!name) return E_INVALIDARG;
    Close();
    FreeFormat();
    memoryMode = false;
    bytesView = false;
    mode = openMode;
    dataSize = 0;
    haveLayout = false;
    if (openMode == kWaveRead) {
        // An executable here carries no WAVE resources, so a name that is not a file gives
        // an empty reader (data size 0), which callers take as failure.
        file = mmioOpen(const_cast<char*>(name), nullptr, MMIO_ALLOCBUF | MMIO_READ);
        if (!file) return S_OK;
        // The chunk layout is read through a second handle; the mmio handle then seeks straight to
        // the samples.
        FILE* bytes = vantor::platform::OpenFile(name, "rb");
        haveLayout = bytes && vantor::platform::ReadWaveInfo(bytes, layout);
        if (bytes) std::fclose(bytes);
        HRESULT result = ParseHeader();
        if (FAILED(result)) {
            mmioClose(file, 0);
            file = nullptr;
            return result;
        }
        result = SeekData();
        // Copied now, because Read counts dataChunk.cksize down as it goes.
        if (SUCCEEDED(result)) dataSize = dataChunk.cksize;
        return result;
    }
    if (!writeFormat) return E_INVALIDARG;
    file = mmioOpen(const_cast<char*>(name), nullptr, MMIO_ALLOCBUF | MMIO_READWRITE | MMIO_CREATE);
    if (!file) return E_FAIL;
    HRESULT result = CreateHeader(writeFormat);
    if (SUCCEEDED(result)) result = SeekData();
    // Clearing file keeps a later Close from trying to finish a header that was not completed.
    if (FAILED(result)) {
        mmioClose(file, 0);
        file = nullptr;
    }
    return result;
}

// Nothing is copied: the caller's bytes must stay valid until Close or the next open.
HRESULT WaveFile::OpenBytes(const BYTE* data, size_t size) {
    Close();
    FreeFormat();
    memoryMode = false;
    bytesView = false;
    mode = kWaveRead;
    dataSize = 0;
    haveLayout = data && vantor::platform::ReadWaveInfo(vantor::platform::ByteReader(data, size), layout);
    if (!haveLayout) return E_FAIL;
    // Set ahead of ParseHeader, which refuses to run with neither a file nor a byte view.
    bytesView = true;
    HRESULT result = ParseHeader();
    if (FAILED(result)) {
        bytesView = false;
        return result;
    }
    memoryMode = true;
    // The const is cast away to fit the shared member; Write refuses memory mode, so the bytes
    // stay unchanged.
    memoryStart = memoryPosition = const_cast<BYTE*>(data) + layout.dataOffset;
    // What the file holds, never more than a buffer's maximum.
    memorySize = static_cast<ULONG>(std::min<uint64_t>(layout.dataSize, DSBSIZE_MAX));
    dataSize = memorySize;
    return S_OK;
}

// Borrows both the samples and the format, so the caller keeps them alive and frees them. A mode
// other than kWaveRead gives E_NOTIMPL.
HRESULT WaveFile::OpenMemory(BYTE* data, ULONG size, WAVEFORMATEX* memoryFormat, DWORD openMode) {
    Close();
    FreeFormat();
    memoryMode = true;
    bytesView = false;
    format = memoryFormat;
    memoryStart = data;
    memoryPosition = data;
    memorySize = size;
    dataSize = size;
    mode = openMode;
    return openMode == kWaveRead ? S_OK : E_NOTIMPL;
}

// The format as the file reader found it; compressed formats need their extra bytes.
HRESULT WaveFile::ParseHeader() {
    FreeFormat();
    if (!file && !bytesView) return CO_E_NOTINITIALIZED;
    if (!haveLayout) return E_FAIL;
    const WAVEFORMATEX& head = layout.format;
    if (head.wFormatTag == WAVE_FORMAT_PCM) {
        format = static_cast<WAVEFORMATEX*>(std::malloc(sizeof(WAVEFORMATEX)));
        if (!format) return E_FAIL;
        *format = head;
        return S_OK;
    }
    // A compressed format cannot be decoded without its extra bytes, so a header that lacks their
    // size is refused.
    if (!layout.hasExtraSize) return E_FAIL;
    // The extra bytes sit directly behind the structure, in one block: 32 of them need
    // sizeof(WAVEFORMATEX) + 32.
    format = static_cast<WAVEFORMATEX*>(std::malloc(sizeof(WAVEFORMATEX) + layout.extra.size()));
    if (!format) return E_FAIL;
    *format = head;
    if (!layout.extra.empty())
        std::memcpy(reinterpret_cast<BYTE*>(format) + sizeof(WAVEFORMATEX), layout.extra.data(), layout.extra.size());
    return S_OK;
}

// In the reading modes this rewinds to the first sample. In writing mode it opens a new data
// chunk, so Open calls it once, after the header.
HRESULT WaveFile::SeekData() {
    if (memoryMode) {
        memoryPosition = memoryStart;
        return S_OK;
    }
    if (!file) return CO_E_NOTINITIALIZED;
    if (mode == kWaveRead) {
        // mmioSeek takes a signed LONG, so an offset beyond LONG_MAX cannot be reached.
        if (!haveLayout || layout.dataOffset > static_cast<uint64_t>(LONG_MAX)) return E_FAIL;
        // The chunk record is filled by hand from the layout; its cksize serves Read as the count
        // of bytes left.
        dataChunk = MMCKINFO{};
        dataChunk.ckid = kData;
        dataChunk.dwDataOffset = static_cast<DWORD>(layout.dataOffset);
        if (mmioSeek(file, static_cast<LONG>(layout.dataOffset), SEEK_SET) < 0) return E_FAIL;
        // What the file holds, never more than a buffer's maximum.
        dataChunk.cksize = static_cast<DWORD>(std::min<uint64_t>(layout.dataSize, DSBSIZE_MAX));
        return S_OK;
    }
    dataChunk = MMCKINFO{};
    dataChunk.ckid = kData;
    dataChunk.cksize = 0;
    if (mmioCreateChunk(file, &dataChunk, 0) != 0) return E_FAIL;
    // Write puts bytes straight into the mmio buffer through this state, and Close hands it back.
    if (mmioGetInfo(file, &ioState, 0) != 0) return E_FAIL;
    return S_OK;
}

HRESULT WaveFile::Read(BYTE* destination, DWORD bytes, DWORD* read) {
    if (memoryMode) {
        // Close nulls memoryPosition, so reading after it ends here.
        if (!memoryPosition || !destination || !read) return CO_E_NOTINITIALIZED;
        // With 1000 bytes and the position at 900, a request for 400 copies 100. The next one
        // gives S_OK with a count of 0, which is how the end shows.
        ULONG left = memorySize - static_cast<ULONG>(memoryPosition - memoryStart);
        DWORD count = std::min<DWORD>(bytes, left);
        std::memcpy(destination, memoryPosition, count);
        memoryPosition += count;
        *read = count;
        return S_OK;
    }
    if (!file) return CO_E_NOTINITIALIZED;
    if (!destination || !read) return E_INVALIDARG;
    *read = 0;
    if (mmioGetInfo(file, &ioState, 0) != 0) return E_FAIL;
    // The request is cut to what is left of the data, so chunks behind the samples are not read as
    // sound.
    bytes = std::min(bytes, dataChunk.cksize);
    dataChunk.cksize -= bytes;
    for (DWORD done = 0; done < bytes;) {
        // The buffer is used up, so mmioAdvance refills it. If it is still empty, the file ends
        // before its promised data, and the read fails with a count of 0.
        if (ioState.pchNext == ioState.pchEndRead) {
            if (mmioAdvance(file, &ioState, MMIO_READ) != 0) return E_FAIL;
            if (ioState.pchNext == ioState.pchEndRead) return E_FAIL;
        }
        // Copies in runs as long as the buffer allows: for 10000 bytes with 8192 buffered, first
        // 8192, then 1808 after a refill.
        DWORD n = std::min<DWORD>(bytes - done, static_cast<DWORD>(ioState.pchEndRead - ioState.pchNext));
        std::memcpy(destination + done, ioState.pchNext, n);
        ioState.pchNext += n;
        done += n;
    }
    // Gives the moved pointer back to mmio, or the next Read would start at the same samples
    // again.
    if (mmioSetInfo(file, &ioState, 0) != 0) return E_FAIL;
    *read = bytes;
    return S_OK;
}

HRESULT WaveFile::Write(UINT bytes, const BYTE* source, UINT* written) {
    if (memoryMode) return E_NOTIMPL;
    if (!file) return CO_E_NOTINITIALIZED;
    if (!source || !written) return E_INVALIDARG;
    *written = 0;
    for (UINT i = 0; i < bytes; ++i) {
        if (ioState.pchNext == ioState.pchEndWrite) {
            // mmioAdvance writes the full buffer to disk only if it is marked dirty.
            ioState.dwFlags |= MMIO_DIRTY;
            if (mmioAdvance(file, &ioState, MMIO_WRITE) != 0) return E_FAIL;
        }
        *ioState.pchNext++ = static_cast<char>(source[i]);
        ++*written;
    }
    ioState.dwFlags |= MMIO_DIRTY;
    return S_OK;
}

// Leaves the RIFF chunk open on purpose: the data chunk goes inside it, and Close ascends from
// both.
HRESULT WaveFile::CreateHeader(const WAVEFORMATEX* headerFormat) {
    if (!file || !headerFormat) return E_FAIL;
    riffChunk = MMCKINFO{};
    riffChunk.fccType = kWave;
    if (mmioCreateChunk(file, &riffChunk, MMIO_CREATERIFF) != 0) return E_FAIL;
    // A PCM format is stored without its cbSize field, in 16 bytes; others take 18 plus the extra
    // bytes, so 32 extra make 50.
    LONG formatBytes = headerFormat->wFormatTag == WAVE_FORMAT_PCM ? 16 : 18 + headerFormat->cbSize;
    MMCKINFO chunk{};
    chunk.ckid = kFmt;
    chunk.cksize = static_cast<DWORD>(formatBytes);
    if (mmioCreateChunk(file, &chunk, 0) != 0) return E_FAIL;
    if (mmioWrite(file, reinterpret_cast<const char*>(headerFormat), formatBytes) != formatBytes) return E_FAIL;
    if (mmioAscend(file, &chunk, 0) != 0) return E_FAIL;
    chunk = MMCKINFO{};
    chunk.ckid = kFact;
    chunk.cksize = 4;
    if (mmioCreateChunk(file, &chunk, 0) != 0) return E_FAIL;
    // Holds the place of the frame count, which Close writes over once the data size is known.
    DWORD unknown = 0xFFFFFFFF;
    if (mmioWrite(file, reinterpret_cast<const char*>(&unknown), 4) != 4) return E_FAIL;
    if (mmioAscend(file, &chunk, 0) != 0) return E_FAIL;
    // Kept for Close, which needs the block size of what was written.
    FreeFormat();
    size_t size = sizeof(WAVEFORMATEX) + (headerFormat->wFormatTag == WAVE_FORMAT_PCM ? 0 : headerFormat->cbSize);
    format = static_cast<WAVEFORMATEX*>(std::malloc(size));
    if (!format) return E_FAIL;
    std::memcpy(format, headerFormat, size);
    // cbSize has no meaning for PCM, so whatever the caller left there is not kept.
    if (headerFormat->wFormatTag == WAVE_FORMAT_PCM) format->cbSize = 0;
    return S_OK;
}

HRESULT WaveFile::Close() {
    if (memoryMode) {
        // A null position makes Read refuse. Memory from OpenMemory stays attached, so SeekData
        // can start it again.
        memoryPosition = nullptr;
        if (bytesView) {
            // The file's bytes go with their owner: nothing may read them after this.
            memoryMode = false;
            memoryStart = nullptr;
            memorySize = 0;
        }
        return S_OK;
    }
    if (!file) return CO_E_NOTINITIALIZED;
    HMMIO closing = file;
    // Cleared before anything can fail, so the handle is not closed a second time.
    file = nullptr;
    if (mode == kWaveRead) {
        mmioClose(closing, 0);
        return S_OK;
    }
    bool ok = true;
    ioState.dwFlags |= MMIO_DIRTY;
    // The buffer state goes back first, then the chunks are left from the inside out, data before
    // RIFF, as each ascend corrects the size stored in that chunk's header.
    ok = mmioSetInfo(closing, &ioState, 0) == 0 && ok;
    ok = ok && mmioAscend(closing, &dataChunk, 0) == 0;
    ok = ok && mmioAscend(closing, &riffChunk, 0) == 0;
    // Back to the start and into the RIFF chunk again, to find the fact chunk and replace its
    // placeholder.
    ok = ok && mmioSeek(closing, 0, SEEK_SET) == 0;
    ok = ok && mmioDescend(closing, &riffChunk, nullptr, 0) == 0;
    if (ok) {
        MMCKINFO chunk{};
        chunk.ckid = kFact;
        if (mmioDescend(closing, &chunk, &riffChunk, MMIO_FINDCHUNK) == 0) {
            // The sample frames written; for compressed data the count is not known here.
            DWORD frames = 0;
            // One frame is a sample for each channel: 17640 data bytes at a block size of 4 make
            // 4410 frames.
            if (format && format->wFormatTag == WAVE_FORMAT_PCM && format->nBlockAlign)
                frames = dataChunk.cksize / format->nBlockAlign;
            ok = mmioWrite(closing, reinterpret_cast<const char*>(&frames), 4) == 4 &&
                 mmioAscend(closing, &chunk, 0) == 0;
        }
        ok = ok && mmioAscend(closing, &riffChunk, 0) == 0;
    }
    // The close stands before the && so that it runs even after an earlier failure.
    ok = mmioClose(closing, 0) == 0 && ok;
    return ok ? S_OK : E_FAIL;
}

int WriteWaveFile(FILE* file, const WAVEFORMATEX* format, const BYTE* data, DWORD dataSize) {
    // The RIFF size field holds dataSize + 36 and must fit in 32 bits.
    if (!file || !format || (!data && dataSize > 0) || dataSize > 0xFFFFFFFFu - 36) return 0;
    // The header is 12 bytes of RIFF and WAVE, 24 of fmt chunk and 8 of data chunk head. The RIFF
    // size leaves out its own first 8 bytes: 1000 data bytes give 1036 in a file of 1044.
    BYTE header[44];
    std::memcpy(header, "RIFF", 4);
    PutLe(header + 4, dataSize + 36, 4);
    std::memcpy(header + 8, "WAVEfmt ", 8);
    PutLe(header + 16, 16, 4);
    std::memcpy(header + 20, format, 16);
    std::memcpy(header + 36, "data", 4);
    PutLe(header + 40, dataSize, 4);
    if (std::fwrite(header, 1, sizeof(header), file) != sizeof(header)) return 0;
    if (dataSize > 0 && std::fwrite(data, 1, dataSize, file) != dataSize) return 0;
    // Flushing brings out write errors still held in the buffer. The file stays open and remains
    // the caller's.
    return std::fflush(file) == 0 ? 1 : 0;
}

int CreateWaveFile(const char* name, DWORD dataSize, const BYTE* data, const WAVEFORMATEX* format) {
    if (!name) return 0;
    FILE* file = vantor::platform::OpenFile(name, "wb");
    if (!file) return 0;
    int written = WriteWaveFile(file, format, data, dataSize);
    // Closing can fail as well, and then the file does not count as written.
    if (std::fclose(file) != 0) written = 0;
    return written;
}

// Asks the system's codecs for a matching PCM format, then converts the whole source in one call.
// The result comes from malloc and the caller frees it; on failure it is null and *pcmSize is 0.
BYTE* ConvertToPcm(const BYTE* source, const WAVEFORMATEX* sourceFormat, DWORD sourceSize, WAVEFORMATEX* pcmFormat,
                   DWORD* pcmSize) {
    if (pcmSize) *pcmSize = 0;
    if (!pcmFormat) return nullptr;
    std::memset(pcmFormat, 0, sizeof(WAVEFORMATEX));
    pcmFormat->wFormatTag = WAVE_FORMAT_PCM;
    // Only the format tag is fixed; the codec fills in the rate, channels and sample size.
    MMRESULT result = acmFormatSuggest(nullptr, sourceFormat, pcmFormat, sizeof(WAVEFORMATEX),
                                       ACM_FORMATSUGGESTF_WFORMATTAG);
    if (result != 0) {
        switch (result) {
            case MMSYSERR_INVALHANDLE: std::puts("acmFormatSuggest(): The specified handle is invalid!"); break;
            case MMSYSERR_INVALFLAG: std::puts("acmFormatSuggest(): At least one flag is invalid!"); break;
            case MMSYSERR_INVALPARAM: std::puts("acmFormatSuggest(): At least one parameter is invalid!"); break;
            default: std::puts("acmFormatSuggest() failed!"); break;
        }
        return nullptr;
    }
    HACMSTREAM stream = nullptr;
    result = acmStreamOpen(&stream, nullptr, sourceFormat, pcmFormat, nullptr, 0, 0, ACM_STREAMOPENF_NONREALTIME);
    if (result != 0) {
        switch (result) {
            case MMSYSERR_INVALHANDLE: std::puts("acmStreamOpen(): The specified handle is invalid!"); break;
            case MMSYSERR_NOMEM: std::puts("acmStreamOpen(): The system is unable to allocate resources!"); break;
            case MMSYSERR_INVALFLAG: std::puts("acmStreamOpen(): At least one flag is invalid!"); break;
            case MMSYSERR_INVALPARAM: std::puts("acmStreamOpen(): At least one parameter is invalid!"); break;
            case ACMERR_NOTPOSSIBLE: std::puts("acmStreamOpen(): The requested operation cannot be performed!"); break;
            default: std::puts("acmStreamOpen() failed!"); break;
        }
        return nullptr;
    }
    DWORD outputSize = 0;
    if (acmStreamSize(stream, sourceSize, &outputSize, ACM_STREAMSIZEF_SOURCE) != 0) {
        acmStreamClose(stream, 0);
        std::puts("acmStreamSize() failed!");
        return nullptr;
    }
    // At least one byte is requested, so that an empty result is not taken for a failed
    // allocation.
    BYTE* pcm = static_cast<BYTE*>(std::malloc(outputSize ? outputSize : 1));
    if (!pcm) {
        acmStreamClose(stream, 0);
        std::puts("malloc() failed!");
        return nullptr;
    }
    ACMSTREAMHEADER header{};
    header.cbStruct = sizeof(header);
    header.pbSrc = const_cast<BYTE*>(source);
    header.cbSrcLength = sourceSize;
    header.pbDst = pcm;
    header.cbDstLength = outputSize;
    if (acmStreamPrepareHeader(stream, &header, 0) != 0) {
        std::free(pcm);
        acmStreamClose(stream, 0);
        std::puts("acmStreamPrepareHeader() failed!");
        return nullptr;
    }
    result = acmStreamConvert(stream, &header, 0);
    // The header and the stream are released before the result is looked at, so both outcomes
    // clean up alike.
    acmStreamUnprepareHeader(stream, &header, 0);
    acmStreamClose(stream, 0);
    if (result != 0) {
        std::free(pcm);
        std::puts("acmStreamConvert() failed!");
        return nullptr;
    }
    // The size from acmStreamSize was an estimate; this is what the conversion really produced.
    if (pcmSize) *pcmSize = header.cbDstLengthUsed;
    return pcm;
}

char* GetTempDataFolder(char* path) {
    if (!path) return path;
    std::string folder = vantor::platform::PrivateTemporaryFolder("vtrdata");
    // The path needs room for MAX_PATH characters. A folder name that does not fit with its
    // terminator gives an empty string, not a cut path.
    std::snprintf(path, MAX_PATH, "%s", folder.size() < MAX_PATH ? folder.c_str() : "");
    return path;
}

// Tests by opening, so a file that exists but cannot be read counts as missing.
int SoundFileExists(const char* name) {
    if (!name || !*name) return 0;
    FILE* file = vantor::platform::OpenFile(name, "rb");
    if (!file) return 0;
    std::fclose(file);
    return 1;
}

}  // namespace vantor::sound
