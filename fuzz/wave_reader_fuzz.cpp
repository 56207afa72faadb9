// The WAV layout reader on arbitrary bytes.
#include <cstddef>
#include <cstdint>

#include "platform/winmm/wave_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    vantor::platform::WaveInfo info;
    if (vantor::platform::ReadWaveInfo(vantor::platform::ByteReader(data, size), info)) {
        // What the reader gives must lie inside the input.
        if (info.dataOffset > size || info.dataSize > size - info.dataOffset) __builtin_trap();
    }
    return 0;
}
