// Seeds for the WAV and RIFF readers: short tones written by the tests' tone writer, and the
// compressed forms sox makes of them (as the sound tests make theirs).
#include <cstdio>
#include <string>

#include "fuzz/fuzz_support.h"
#include "tests/platform/dshow_test_files.h"

int main(int argc, char** argv) {
    if (argc != 2) return 2;
    const std::string out = argv[1];
    vantor::test::ToneFiles tones;
    std::string mono = tones.Wav("mono.wav", 440, 40, 8000, 1);
    std::string stereo = tones.Wav("stereo.wav", 660, 20, 11025, 2);
    if (mono.empty() || stereo.empty()) return 1;
    using vantor::fuzz::Run;
    Run("cp '" + mono + "' '" + out + "/pcm16_mono.wav'");
    Run("cp '" + stereo + "' '" + out + "/pcm16_stereo.wav'");
    Run("sox -q '" + mono + "' -b 8 '" + out + "/pcm8_mono.wav'");
    const char* codings[] = {"ms-adpcm", "ima-adpcm", "a-law", "u-law"};
    for (const char* coding : codings) {
        Run("sox -q '" + mono + "' -e " + coding + " '" + out + "/" + coding + "_mono.wav'");
        Run("sox -q '" + stereo + "' -e " + coding + " '" + out + "/" + coding + "_stereo.wav'");
    }
    // Chunks a reader must step over: a list chunk before the format, an odd-sized one after.
    std::vector<uint8_t> plain = vantor::fuzz::ReadFile(mono);
    if (plain.size() < 44) return 1;
    std::vector<uint8_t> extra(plain.begin(), plain.begin() + 12);
    const uint8_t list[] = {'L', 'I', 'S', 'T', 10, 0, 0, 0, 'I', 'N', 'F', 'O', 'I', 'S', 'F', 'T', 0, 0};
    extra.insert(extra.end(), list, list + sizeof list);
    extra.insert(extra.end(), plain.begin() + 12, plain.begin() + 36);
    const uint8_t odd[] = {'j', 'u', 'n', 'k', 3, 0, 0, 0, 1, 2, 3, 0};
    extra.insert(extra.end(), odd, odd + sizeof odd);
    extra.insert(extra.end(), plain.begin() + 36, plain.end());
    uint32_t riff = static_cast<uint32_t>(extra.size() - 8);
    for (int i = 0; i < 4; ++i) extra[4 + i] = static_cast<uint8_t>(riff >> (8 * i));
    vantor::fuzz::WriteFile(out + "/chunks.wav", extra);
    return 0;
}
