// The one reader of WAV files (RIFF "WAVE"): where the format and the sample data are. The
// sound buffers and the filter graph both read WAV files through it, each then deciding
// which formats it plays. The data is not copied: the result gives its place in the file.
#pragma once

#include <cstdint>
#include <cstdio>
#include <vector>

#include "platform/base/byte_reader.h"
#include "platform/win32/media_records.h"

namespace vantor::platform {

// The smallest format chunk (the WAVEFORMATEX fields up to the bits per sample).
constexpr uint32_t kMinWaveFormatBytes = 16;
// Files larger than RIFF's 32-bit sizes can describe are not WAV files.
constexpr uint64_t kMaxWaveFileBytes = 0xFFFFFFFFull + 8;

struct WaveInfo {
    // The first 18 bytes of the format; cbSize is 0 for PCM, and for a compressed format
    // whose chunk stops before it (then hasExtraSize is false).
    WAVEFORMATEX format{};
    bool hasExtraSize = false;
    std::vector<uint8_t> extra;  // the cbSize bytes after the format
    uint64_t dataOffset = 0;     // the first sample byte, from the start of the file
    uint64_t dataSize = 0;       // the data chunk's bytes that the file holds
};

// Reads the layout of a whole WAV file image. False when it is not a WAVE form, has no
// format or data chunk, has a format chunk too short for its cbSize, or a format nothing
// can be sized by (no channels, no rate, no block size). The first format and the first
// data chunk count; a data chunk cut short by the end of the file gives what is there.
bool ReadWaveInfo(ByteReader file, WaveInfo& info);
// The same for an open file (read from its start, the position is left as it was).
bool ReadWaveInfo(FILE* file, WaveInfo& info);

}  // namespace vantor::platform
