// Seeds for the compressed-wave decoders: the format record and data of the WAV files sox
// makes in each coding, laid out as the target reads them (18-byte record, extra, data).
#include <string>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "platform/base/riff.h"
#include "tests/platform/dshow_test_files.h"

int main(int argc, char** argv) {
    if (argc != 2) return 2;
    const std::string out = argv[1];
    vantor::test::ToneFiles tones;
    std::string mono = tones.Wav("mono.wav", 440, 40, 8000, 1);
    std::string stereo = tones.Wav("stereo.wav", 660, 20, 11025, 2);
    if (mono.empty() || stereo.empty()) return 1;
    const char* codings[] = {"ms-adpcm", "ima-adpcm", "a-law", "u-law"};
    for (const char* coding : codings) {
        for (const std::string& source : {mono, stereo}) {
            std::string name = std::string(coding) + (source == mono ? "_mono" : "_stereo");
            std::string coded = tones.Dir() + "/" + name + ".wav";
            vantor::fuzz::Run("sox -q '" + source + "' -e " + coding + " '" + coded + "'");
            std::vector<uint8_t> file = vantor::fuzz::ReadFile(coded);
            vantor::platform::RiffWalker walker(vantor::platform::ByteReader(file.data(), file.size()), "WAVE");
            vantor::platform::RiffChunk chunk;
            std::vector<uint8_t> seed;
            while (walker.Next(chunk)) {
                const uint8_t* bytes = chunk.data.Data();
                if (chunk.Is("fmt ")) {
                    seed.insert(seed.begin(), bytes, bytes + chunk.data.Size());
                    // A bare 16-byte record has no extra.
                    if (chunk.data.Size() == 16) seed.insert(seed.begin() + 16, {0, 0});
                } else if (chunk.Is("data")) {
                    seed.insert(seed.end(), bytes, bytes + chunk.data.Size());
                }
            }
            if (seed.size() < 18) return 1;
            vantor::fuzz::WriteFile(out + "/" + name, seed);
        }
    }
    return 0;
}
