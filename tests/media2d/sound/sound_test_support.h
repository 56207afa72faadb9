// Small fixtures for the sound tests: a private scratch folder, PCM WAV files written byte by
// byte, sox when it is installed, and the sound library started on the test mixer.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "platform/win32/media_records.h"

namespace soundtest {

class ScratchFolder {
public:
    ScratchFolder();
    ~ScratchFolder();
    const std::string& Path() const { return path_; }
    std::string File(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

WAVEFORMATEX PcmFormat(int channels, int rate, int bits);
// The bytes of a plain PCM WAV file.
std::vector<uint8_t> WavBytes(const WAVEFORMATEX& format, const std::vector<uint8_t>& data);
std::vector<uint8_t> Samples16(const std::vector<int16_t>& samples);
void WriteBytes(const std::string& path, const std::vector<uint8_t>& bytes);
std::vector<uint8_t> ReadBytes(const std::string& path);
uint32_t Le32(const std::vector<uint8_t>& bytes, size_t at);

bool HaveSox();
// Runs sox with the arguments; true when it succeeded.
bool RunSox(const std::string& arguments);

// Mean absolute level of one channel of interleaved stereo mixer output over [from, to).
float Level(const std::vector<float>& out, int channel, size_t from = 0, size_t to = SIZE_MAX);

// The sound library on the test mixer, with its error word.
class SoundLibraryTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
    // A mono 16-bit 22050 Hz WAV holding frames copies of value; returns its path.
    std::string ConstantWav(const std::string& name, int16_t value, int frames, int channels = 1, int rate = 22050);
    int TakeError() {
        int e = errorWord;
        errorWord = 0;
        return e;
    }
    ScratchFolder scratch;
    int errorWord = 0;
};

}  // namespace soundtest
