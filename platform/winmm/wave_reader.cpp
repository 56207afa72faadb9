/*
 * Finds the format and the sample data of a WAV file by walking its RIFF chunks. The overload for
 * an open file maps it into memory and passes the bytes to the overload that parses. Results are
 * copied values and offsets, so they outlive the mapping. On false the result may be partly filled
 * and must not be used.
 */
#include "platform/winmm/wave_reader.h"

#include <sys/mman.h>
#include <sys/stat.h>

#include "platform/base/riff.h"

namespace vantor::platform {

bool ReadWaveInfo(ByteReader file, WaveInfo& info) {
    info = WaveInfo{};
    RiffWalker walker(file, "WAVE", RiffEnd::CutShort);
    bool haveFormat = false, haveData = false;
    RiffChunk chunk;
    // Stops once both chunks are found, in either order, so later chunks are not looked at.
    while ((!haveFormat || !haveData) && walker.Next(chunk)) {
        if (chunk.Is("fmt ") && !haveFormat) {
            ByteReader& in = chunk.data;
            // A cut format chunk is refused, while a cut data chunk still gives the samples
            // present.
            if (chunk.cut || in.Size() < kMinWaveFormatBytes) return false;
            WAVEFORMATEX& f = info.format;
            f.wFormatTag = in.U16();
            f.nChannels = in.U16();
            f.nSamplesPerSec = in.U32();
            f.nAvgBytesPerSec = in.U32();
            f.nBlockAlign = in.U16();
            f.wBitsPerSample = in.U16();
            f.cbSize = 0;
            if (f.wFormatTag != WAVE_FORMAT_PCM && in.Remaining() >= 2) {
                f.cbSize = in.U16();
                info.hasExtraSize = true;
                // The count is checked against the bytes left before the copy, so a large cbSize
                // cannot make it read past the chunk.
                if (!in.CheckCount(f.cbSize, in.Remaining(), 1)) return false;
                info.extra.assign(in.Here(), in.Here() + f.cbSize);
            }
            if (!in.Ok() || f.nChannels == 0 || f.nSamplesPerSec == 0 || f.nBlockAlign == 0) return false;
            haveFormat = true;
        } else if (chunk.Is("data") && !haveData) {
            // With a 12-byte RIFF header, a 16-byte format and two 8-byte chunk headers, this
            // gives 12 + 8 + 16 + 8 = 44.
            info.dataOffset = static_cast<uint64_t>(chunk.data.Data() - file.Data());
            info.dataSize = chunk.data.Size();
            haveData = true;
        }
    }
    return haveFormat && haveData;
}

bool ReadWaveInfo(FILE* file, WaveInfo& info) {
    info = WaveInfo{};
    if (!file) return false;
    // fstat and mmap go by the descriptor and would miss bytes still held in the stream's own
    // buffer.
    std::fflush(file);
    struct stat status {};
    if (fstat(fileno(file), &status) != 0 || !S_ISREG(status.st_mode)) return false;
    const uint64_t size = static_cast<uint64_t>(status.st_size);
    // A mapping of length zero fails, so an empty file is turned away first.
    if (size == 0 || size > kMaxWaveFileBytes) return false;
    void* bytes = mmap(nullptr, static_cast<size_t>(size), PROT_READ, MAP_PRIVATE, fileno(file), 0);
    if (bytes == MAP_FAILED) return false;
    bool ok = ReadWaveInfo(ByteReader(bytes, static_cast<size_t>(size)), info);
    munmap(bytes, static_cast<size_t>(size));
    return ok;
}

}  // namespace vantor::platform
