// The compressed-wave decoders (MS ADPCM, IMA ADPCM, A-law, mu-law) as the WAV loader drives
// them. Input: an 18-byte format record, its cbSize extra bytes (as many as there are), then
// the compressed data.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/acm/msacm.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    constexpr size_t kHead = 18;
    if (size < kHead) return 0;
    WAVEFORMATEX head{};
    std::memcpy(&head.wFormatTag, data, 2);
    std::memcpy(&head.nChannels, data + 2, 2);
    std::memcpy(&head.nSamplesPerSec, data + 4, 4);
    std::memcpy(&head.nAvgBytesPerSec, data + 8, 4);
    std::memcpy(&head.nBlockAlign, data + 12, 2);
    std::memcpy(&head.wBitsPerSample, data + 14, 2);
    std::memcpy(&head.cbSize, data + 16, 2);
    size_t extra = std::min<size_t>(head.cbSize, size - kHead);
    head.cbSize = static_cast<WORD>(extra);
    // The record and its extra bytes in a block of exactly their size.
    std::vector<uint8_t> format(sizeof(WAVEFORMATEX) + extra);
    std::memcpy(format.data(), &head, sizeof head);
    std::memcpy(format.data() + sizeof head, data + kHead, extra);
    const auto* source = reinterpret_cast<const WAVEFORMATEX*>(format.data());
    std::vector<BYTE> compressed(data + kHead + extra, data + size);

    WAVEFORMATEX pcm{};
    pcm.wFormatTag = WAVE_FORMAT_PCM;
    if (acmFormatSuggest(nullptr, source, &pcm, sizeof pcm, ACM_FORMATSUGGESTF_WFORMATTAG) != 0) return 0;
    HACMSTREAM stream = nullptr;
    if (acmStreamOpen(&stream, nullptr, source, &pcm, nullptr, 0, 0, ACM_STREAMOPENF_NONREALTIME) != 0) return 0;
    DWORD outputSize = 0;
    if (acmStreamSize(stream, static_cast<DWORD>(compressed.size()), &outputSize, ACM_STREAMSIZEF_SOURCE) == 0 &&
        !compressed.empty()) {
        std::vector<BYTE> out(outputSize);
        ACMSTREAMHEADER header{};
        header.cbStruct = sizeof header;
        header.pbSrc = compressed.data();
        header.cbSrcLength = static_cast<DWORD>(compressed.size());
        header.pbDst = out.data();
        header.cbDstLength = outputSize;
        if (acmStreamPrepareHeader(stream, &header, 0) == 0) {
            if (acmStreamConvert(stream, &header, 0) == 0 &&
                (header.cbSrcLengthUsed > header.cbSrcLength || header.cbDstLengthUsed > header.cbDstLength))
                std::abort();
            acmStreamUnprepareHeader(stream, &header, 0);
        }
    }
    acmStreamClose(stream, 0);
    return 0;
}
