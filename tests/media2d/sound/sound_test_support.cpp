/*
 * Supplies the sound tests with a private folder, WAV files, sox runs and a level meter, and
 * starts the library on the test mixer. A WAV file comes from PcmFormat and Samples16 through
 * WavBytes to WriteBytes, and ConstantWav chains all four. The bytes are put together without the
 * library's own writer, so they can serve as its reference.
 */
#include "sound_test_support.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "media2d/sound/sound_library.h"
#include "platform/mixer/mixer.h"
#include "platform/mixer/mixer_hooks.h"

namespace soundtest {

// mkdtemp replaces the X characters in place, so it needs a writable, null-terminated copy. If it
// fails, path_ stays empty, which SetUp checks and the destructor respects.
ScratchFolder::ScratchFolder() {
    const char* root = std::getenv("TMPDIR");
    std::string pattern = std::string(root && *root ? root : "/tmp") + "/vantor-sound-XXXXXX";
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back(0);
    if (mkdtemp(buffer.data())) path_ = buffer.data();
}

ScratchFolder::~ScratchFolder() {
    // The error-code form keeps a failed removal from throwing out of the destructor.
    std::error_code ignored;
    if (!path_.empty()) std::filesystem::remove_all(path_, ignored);
}

WAVEFORMATEX PcmFormat(int channels, int rate, int bits) {
    WAVEFORMATEX f{};
    f.wFormatTag = WAVE_FORMAT_PCM;
    f.nChannels = static_cast<WORD>(channels);
    f.nSamplesPerSec = static_cast<DWORD>(rate);
    f.wBitsPerSample = static_cast<WORD>(bits);
    // Bytes per frame: 16-bit stereo gives 2 * 16 / 8 = 4, which at 22050 Hz makes 88200 bytes a
    // second.
    f.nBlockAlign = static_cast<WORD>(channels * bits / 8);
    f.nAvgBytesPerSec = f.nSamplesPerSec * f.nBlockAlign;
    return f;
}

namespace {
void Put(std::vector<uint8_t>& out, uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) out.push_back(static_cast<uint8_t>(value >> (8 * i)));
}
}  // namespace

std::vector<uint8_t> WavBytes(const WAVEFORMATEX& f, const std::vector<uint8_t>& data) {
    std::vector<uint8_t> out = {'R', 'I', 'F', 'F'};
    // The RIFF length leaves out its own 8 bytes: the 44-byte header counts as 36.
    Put(out, static_cast<uint32_t>(36 + data.size()), 4);
    for (char c : std::string("WAVEfmt ")) out.push_back(static_cast<uint8_t>(c));
    Put(out, 16, 4);
    Put(out, f.wFormatTag, 2);
    Put(out, f.nChannels, 2);
    Put(out, f.nSamplesPerSec, 4);
    Put(out, f.nAvgBytesPerSec, 4);
    Put(out, f.nBlockAlign, 2);
    Put(out, f.wBitsPerSample, 2);
    for (char c : std::string("data")) out.push_back(static_cast<uint8_t>(c));
    Put(out, static_cast<uint32_t>(data.size()), 4);
    out.insert(out.end(), data.begin(), data.end());
    return out;
}

std::vector<uint8_t> Samples16(const std::vector<int16_t>& samples) {
    std::vector<uint8_t> out;
    for (int16_t s : samples) Put(out, static_cast<uint16_t>(s), 2);
    return out;
}

void WriteBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

std::vector<uint8_t> ReadBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// The caller must make sure that four bytes exist at this offset. The top byte is widened to
// unsigned first, because shifting it as an int could reach the sign bit.
uint32_t Le32(const std::vector<uint8_t>& b, size_t at) {
    return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (static_cast<uint32_t>(b[at + 3]) << 24);
}

bool HaveSox() { return std::system("command -v sox >/dev/null 2>&1") == 0; }

bool RunSox(const std::string& arguments) {
    std::string command = "sox -q " + arguments + " 2>/dev/null";
    int status = std::system(command.c_str());
    // system gives a wait status, not an exit code, and -1 when no child could be started.
    return status != -1 && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Frame i of a channel sits at 2 * i + channel. An empty range answers 0, just like silence, so a
// window must lie inside the output to mean anything.
float Level(const std::vector<float>& out, int channel, size_t from, size_t to) {
    to = std::min(to, out.size() / 2);
    if (to <= from) return 0.0f;
    double sum = 0;
    for (size_t i = from; i < to; ++i) sum += std::fabs(out[2 * i + channel]);
    return static_cast<float>(sum / static_cast<double>(to - from));
}

// The test mixer is chosen before the library is constructed, so that the library starts on it.
void SoundLibraryTest::SetUp() {
    ASSERT_FALSE(scratch.Path().empty());
    vantor::testing::UseTestMixer();
    vantor::sound::Constructor(nullptr);
    vantor::sound::SetErrorHandler(&errorWord);
    vantor::sound::PassCoreData(GetCoreRecord());
}

void SoundLibraryTest::TearDown() { vantor::sound::Destructor(); }

std::string SoundLibraryTest::ConstantWav(const std::string& name, int16_t value, int frames, int channels, int rate) {
    std::string path = scratch.File(name);
    WriteBytes(path, WavBytes(PcmFormat(channels, rate, 16),
                              Samples16(std::vector<int16_t>(static_cast<size_t>(frames * channels), value))));
    return path;
}

}  // namespace soundtest
