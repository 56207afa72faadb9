// Music files (MP3 through libmpg123, WAV read here) as the filter graph opens and plays
// them: open, decode to the end, seek back to the middle and decode again.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "platform/dshow/audio_source.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string path = vantor::fuzz::InputFile("input.mp3", data, size);
    HRESULT error = S_OK;
    std::unique_ptr<vantor::dshow::AudioSource> source = vantor::dshow::OpenAudioSource(path, &error);
    if (!source) return 0;
    if (source->Rate() <= 0 || source->Channels() < 1 || source->Channels() > 2) std::abort();
    constexpr long kChunk = 1152;
    constexpr int64_t kMostFrames = 1 << 20;
    std::vector<float> out(2 * kChunk);
    int64_t decoded = 0;
    for (int pass = 0; pass < 2; ++pass) {
        while (decoded < kMostFrames) {
            long got = source->Read(out.data(), kChunk);
            if (got > kChunk) std::abort();
            if (got <= 0) break;
            for (long i = 0; i < 2 * got; ++i) {
                if (!(out[i] >= -1.0f && out[i] <= 1.0f)) std::abort();
            }
            decoded += got;
        }
        if (!source->Seek(source->Frames() > 0 ? source->Frames() / 2 : 0)) break;
    }
    return 0;
}
