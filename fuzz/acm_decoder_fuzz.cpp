// The compressed-WAV decoders: the input's first bytes are the format (18-byte record and
// its extra bytes, as cbSize says), the rest the compressed data.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "platform/acm/msacm.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < sizeof(WAVEFORMATEX)) return 0;
    WAVEFORMATEX head;
    std::memcpy(&head, data, sizeof head);
    // An 18-byte head with cbSize 32 makes 50 format bytes; a 49-byte input is then dropped, as
    // the copy below would run past its end.
    const size_t formatBytes = sizeof head + head.cbSize;
    if (formatBytes > size) return 0;
    // Format and data each get a heap block of their own size, so a read past either end shows
    // under a sanitizer.
    std::vector<uint8_t> format(data, data + formatBytes);
    std::vector<uint8_t> source(data + formatBytes, data + size);
    auto* sourceFormat = reinterpret_cast<WAVEFORMATEX*>(format.data());
    WAVEFORMATEX pcm{};
    pcm.wFormatTag = WAVE_FORMAT_PCM;
    if (acmFormatSuggest(nullptr, sourceFormat, &pcm, sizeof pcm, ACM_FORMATSUGGESTF_WFORMATTAG) != 0) return 0;
    HACMSTREAM stream = nullptr;
    if (acmStreamOpen(&stream, nullptr, sourceFormat, &pcm, nullptr, 0, 0, ACM_STREAMOPENF_NONREALTIME) != 0) return 0;
    DWORD outputSize = 0;
    // The size the converter asks for is capped at 64 MiB, so an input that claims a huge output
    // is skipped instead of allocated.
    if (!source.empty() && acmStreamSize(stream, DWORD(source.size()), &outputSize, ACM_STREAMSIZEF_SOURCE) == 0 &&
        outputSize <= (64u << 20)) {
        std::vector<uint8_t> out(outputSize ? outputSize : 1);
        ACMSTREAMHEADER header{};
        header.cbStruct = sizeof header;
        header.pbSrc = source.data();
        header.cbSrcLength = DWORD(source.size());
        header.pbDst = out.data();
        header.cbDstLength = outputSize;
        if (acmStreamPrepareHeader(stream, &header, 0) == 0) {
            // The result is ignored, since refusing bad data is a valid outcome; the header is
            // unprepared either way.
            acmStreamConvert(stream, &header, 0);
            acmStreamUnprepareHeader(stream, &header, 0);
        }
    }
    acmStreamClose(stream, 0);
    return 0;
}
