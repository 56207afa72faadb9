// Seeds for the music reader: short MP3s lame makes of the tests' tones (stereo and a small
// mono one with a title tag), and WAVs in each sample format the reader takes.
#include <string>

#include "fuzz/fuzz_support.h"
#include "tests/platform/dshow_test_files.h"

int main(int argc, char** argv) {
    if (argc != 2) return 2;
    const std::string out = argv[1];
    vantor::test::ToneFiles tones;
    using vantor::fuzz::Run;
    std::string mp3 = tones.Mp3("tone.mp3", 440, 60);
    if (mp3.empty()) return 1;
    Run("cp '" + mp3 + "' '" + out + "/stereo.mp3'");
    std::string low = tones.Wav("low.wav", 330, 100, 16000, 1);
    Run("lame -S -m m -b 16 --tt title '" + low + "' '" + out + "/mono_tagged.mp3' >/dev/null 2>&1");
    std::string wav = tones.Wav("tone.wav", 440, 20, 22050, 2);
    Run("cp '" + wav + "' '" + out + "/pcm16.wav'");
    Run("sox -q '" + wav + "' -b 8 '" + out + "/pcm8.wav'");
    Run("sox -q '" + wav + "' -b 24 '" + out + "/pcm24.wav'");
    Run("sox -q '" + wav + "' -e floating-point -b 32 '" + out + "/float.wav'");
    return 0;
}
