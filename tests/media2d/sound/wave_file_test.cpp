/*
 * Checks the WAV reader and writer, the conversion of compressed samples to PCM and the temporary
 * folder. Files are built byte by byte or by sox, so most results are held against something the
 * code under test did not produce. Reading goes in a fixed order: Open finds the chunks, DataSize
 * and format tell what was found, and Read then copies the samples. A file that cannot be used
 * shows as a data size of 0, which is what the tests for bad files look at.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

#include "media2d/sound/wave_file.h"
#include "sound_test_support.h"

using namespace soundtest;
using vantor::sound::WaveFile;

namespace {

class WaveFileTest : public ::testing::Test {
protected:
    ScratchFolder scratch;
};

TEST_F(WaveFileTest, WriteWaveFileWritesTheFortyFourByteHeader) {
    struct Case {
        int channels, bits;
    } cases[] = {{1, 8}, {2, 8}, {1, 16}, {2, 16}};
    for (const Case& c : cases) {
        WAVEFORMATEX format = PcmFormat(c.channels, 22050, c.bits);
        std::vector<uint8_t> data(1000);
        // Neighbouring bytes differ and the pattern wraps at 256, so shifted or swapped data would
        // not compare equal.
        for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i * 7);
        std::string path = scratch.File("plain.wav");
        WriteBytes(path, std::vector<uint8_t>(5000, 0xEE));  // longer file there before: truncated
        ASSERT_EQ(vantor::sound::CreateWaveFile(path.c_str(), 1000, data.data(), &format), 1);
        auto bytes = ReadBytes(path);
        EXPECT_EQ(bytes, WavBytes(format, data)) << c.channels << "x" << c.bits;
        EXPECT_EQ(bytes.size(), 1044u);
        // 44 header bytes and 1000 of data make 1044; the RIFF length leaves out the first 8.
        EXPECT_EQ(Le32(bytes, 4), 1036u);
    }
}

TEST_F(WaveFileTest, WriteFailuresAreReported) {
    WAVEFORMATEX format = PcmFormat(1, 22050, 16);
    std::vector<uint8_t> data(100000);
    // Writing to /dev/full fails for lack of space although opening it works, so this reaches the
    // write error. The path below fails earlier, because its folder does not exist.
    EXPECT_EQ(vantor::sound::CreateWaveFile("/dev/full", 100000, data.data(), &format), 0);
    EXPECT_EQ(vantor::sound::CreateWaveFile(scratch.File("no/such/folder/x.wav").c_str(), 4, data.data(), &format), 0);
}

TEST_F(WaveFileTest, WriterMakesFormatFactAndDataChunks) {
    std::string path = scratch.File("written.wav");
    WriteBytes(path, std::vector<uint8_t>(300, 0xEE));
    WAVEFORMATEX format = PcmFormat(2, 11025, 16);
    {
        // The inner scope ends the writer before the file is read back.
        WaveFile wave;
        ASSERT_EQ(wave.Open(path.c_str(), &format, vantor::sound::kWaveWrite), S_OK);
        std::vector<uint8_t> samples(10001);  // odd and larger than the file's buffer window
        for (size_t i = 0; i < samples.size(); ++i) samples[i] = static_cast<uint8_t>(i);
        UINT written = 0;
        ASSERT_EQ(wave.Write(static_cast<UINT>(samples.size()), samples.data(), &written), S_OK);
        EXPECT_EQ(written, samples.size());
        ASSERT_EQ(wave.Close(), S_OK);
    }
    auto bytes = ReadBytes(path);
    // In order: the RIFF and WAVE marks, the format chunk (8 + 16), the fact chunk (8 + 4), the
    // data chunk's header, the samples and one pad byte, 10058 in all.
    ASSERT_EQ(bytes.size(), 12u + 24 + 12 + 8 + 10001 + 1);
    EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 4), "RIFF");
    EXPECT_EQ(Le32(bytes, 4), bytes.size() - 8);
    EXPECT_EQ(std::string(bytes.begin() + 8, bytes.begin() + 16), "WAVEfmt ");
    EXPECT_EQ(Le32(bytes, 16), 16u);
    // Just the first 16 bytes of the structure are stored; its trailing extra-size field is not
    // part of a PCM format chunk.
    EXPECT_EQ(std::memcmp(bytes.data() + 20, &format, 16), 0);
    EXPECT_EQ(std::string(bytes.begin() + 36, bytes.begin() + 40), "fact");
    EXPECT_EQ(Le32(bytes, 40), 4u);
    // 2500 whole frames of 4 bytes; the one byte left over is not counted.
    EXPECT_EQ(Le32(bytes, 44), 10001u / 4);  // sample frames written
    EXPECT_EQ(std::string(bytes.begin() + 48, bytes.begin() + 52), "data");
    // The chunk's own length leaves out the pad byte, while the RIFF length above includes it.
    EXPECT_EQ(Le32(bytes, 52), 10001u);
    EXPECT_EQ(bytes[56 + 5000], static_cast<uint8_t>(5000));
    EXPECT_EQ(bytes.back(), 0);  // pad byte

    WaveFile reader;
    ASSERT_EQ(reader.Open(path.c_str(), nullptr, vantor::sound::kWaveRead), S_OK);
    EXPECT_EQ(reader.DataSize(), 10001u);
    EXPECT_EQ(reader.format->nChannels, 2);
    // Asks for more than the file holds: Read must stop at 10001 and report that, not fail.
    std::vector<uint8_t> back(20000);
    DWORD read = 0;
    ASSERT_EQ(reader.Read(back.data(), 20000, &read), S_OK);
    EXPECT_EQ(read, 10001u);
    EXPECT_EQ(back[9999], static_cast<uint8_t>(9999));
}

TEST_F(WaveFileTest, ChunksAreFoundPastOtherChunks) {
    WAVEFORMATEX format = PcmFormat(1, 8000, 8);
    std::vector<uint8_t> plain = WavBytes(format, {1, 2, 3, 4});
    // RIFF, WAVE, then a LIST chunk (odd length, padded) before "fmt ".
    std::vector<uint8_t> bytes(plain.begin(), plain.begin() + 12);
    // The chunk announces 5 bytes, the four letters and the x, and a pad byte follows. A reader
    // that skipped just 5 would land on the pad and miss the format chunk.
    for (uint8_t b : std::vector<uint8_t>{'L', 'I', 'S', 'T', 5, 0, 0, 0, 'I', 'N', 'F', 'O', 'x', 0})
        bytes.push_back(b);
    bytes.insert(bytes.end(), plain.begin() + 12, plain.end());
    // The inserted 14 bytes lengthen the file from 48 to 62, so the RIFF length is corrected to 54
    // and the extra chunk stays the one difference.
    uint32_t riffSize = static_cast<uint32_t>(bytes.size() - 8);
    std::memcpy(bytes.data() + 4, &riffSize, 4);
    std::string path = scratch.File("list.wav");
    WriteBytes(path, bytes);
    WaveFile wave;
    ASSERT_EQ(wave.Open(path.c_str(), nullptr, vantor::sound::kWaveRead), S_OK);
    EXPECT_EQ(wave.DataSize(), 4u);
    ASSERT_NE(wave.format, nullptr);
    EXPECT_EQ(wave.format->nSamplesPerSec, 8000u);
}

TEST_F(WaveFileTest, TruncatedAndHostileFilesAreRefused) {
    WAVEFORMATEX format = PcmFormat(1, 8000, 16);
    std::vector<uint8_t> good = WavBytes(format, Samples16({1, 2, 3, 4}));
    // Each case starts from a fresh copy of the good file and overwrites a few bytes. Offset 16 is
    // the format chunk's length, 20 the format tag, 22 the channels and 32 the block align.
    auto with = [&](size_t at, std::vector<uint8_t> patch) {
        std::vector<uint8_t> b = good;
        std::copy(patch.begin(), patch.end(), b.begin() + static_cast<long>(at));
        return b;
    };
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
    } cases[] = {
        {"empty", {}},
        {"RIFX", with(0, {'R', 'I', 'F', 'X'})},
        {"not WAVE", with(8, {'A', 'V', 'I', ' '})},
        {"short fmt", with(16, {15, 0, 0, 0})},
        {"cut in the header", std::vector<uint8_t>(good.begin(), good.begin() + 30)},
        {"no data chunk", std::vector<uint8_t>(good.begin(), good.begin() + 36)},
        {"zero channels", with(22, {0, 0})},
        {"zero block align", with(32, {0, 0})},
        {"extra size past its chunk",
         [&] {
             // The two bytes inserted at 36 claim 65535 extra format bytes, though the chunk ends
             // right after them. Both lengths are then corrected, so that claim is the one thing
             // wrong with the file.
             std::vector<uint8_t> b = with(20, {2, 0});  // compressed tag: reads the extra size
             b.insert(b.begin() + 36, {0xFF, 0xFF});
             uint32_t sizes[2] = {static_cast<uint32_t>(b.size() - 8), 18};
             std::memcpy(b.data() + 4, &sizes[0], 4);
             std::memcpy(b.data() + 16, &sizes[1], 4);
             return b;
         }()},
    };
    for (const Case& c : cases) {
        std::string path = scratch.File("bad.wav");
        WriteBytes(path, c.bytes);
        WaveFile wave;
        // The result of Open is left aside on purpose: what every refused file must share is a
        // data size of 0.
        wave.Open(path.c_str(), nullptr, vantor::sound::kWaveRead);
        EXPECT_EQ(wave.DataSize(), 0u) << c.name;
    }
}

TEST_F(WaveFileTest, AnnouncedDataLengthIsCappedToTheFile) {
    std::vector<uint8_t> bytes = WavBytes(PcmFormat(1, 8000, 16), Samples16({1, 2, 3, 4}));
    // Offset 40 holds the data chunk's length. The file has four 16-bit samples after it, so the
    // size must come out as 8 whatever is announced.
    uint32_t huge = 0xFFFFFFF0u;
    std::memcpy(bytes.data() + 40, &huge, 4);
    std::string path = scratch.File("huge.wav");
    WriteBytes(path, bytes);
    WaveFile wave;
    ASSERT_EQ(wave.Open(path.c_str(), nullptr, vantor::sound::kWaveRead), S_OK);
    EXPECT_EQ(wave.DataSize(), 8u);
}

TEST_F(WaveFileTest, MissingFileGivesAnEmptyReader) {
    WaveFile wave;
    // A missing file is not an error for Open, so callers have to look at DataSize or format. A
    // null name, below, is refused outright.
    EXPECT_EQ(wave.Open(scratch.File("missing.wav").c_str(), nullptr, vantor::sound::kWaveRead), S_OK);
    EXPECT_EQ(wave.DataSize(), 0u);
    EXPECT_EQ(wave.format, nullptr);
    EXPECT_EQ(wave.Open(nullptr, nullptr, vantor::sound::kWaveRead), E_INVALIDARG);
    EXPECT_EQ(vantor::sound::SoundFileExists(scratch.File("missing.wav").c_str()), 0);
}

TEST(TempDataFolderTest, IsPrivateToTheUser) {
    char path[MAX_PATH];
    // The call also has to create the folder, since stat must find it. Mode 0700 keeps other users
    // out.
    vantor::sound::GetTempDataFolder(path);
    ASSERT_NE(path[0], 0);
    struct stat st {};
    ASSERT_EQ(stat(path, &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    EXPECT_EQ(st.st_uid, getuid());
    EXPECT_NE(std::string(path).find("vtrdata"), std::string::npos);
}

// Compressed files made by sox convert to what sox itself decodes them to.
class SoxConversionTest : public ::testing::TestWithParam<const char*> {};

TEST_P(SoxConversionTest, ConvertsLikeSox) {
    ASSERT_TRUE(HaveSox()) << "sox is not installed (scripts/setup installs it)";
    ScratchFolder scratch;
    std::string source = scratch.File("source.wav");
    std::string coded = scratch.File("coded.wav");
    std::string decoded = scratch.File("decoded.wav");
    // Half a second at 22050 Hz gives 11025 samples, turned into the codec under test and then
    // decoded by sox itself as the reference.
    ASSERT_TRUE(RunSox("-n -r 22050 -c 1 -b 16 " + source + " synth 0.5 sine 440 sine 1234 vol 0.7"));
    ASSERT_TRUE(RunSox(source + " -e " + GetParam() + " " + coded));
    ASSERT_TRUE(RunSox(coded + " -e signed-integer -b 16 " + decoded));

    WaveFile wave;
    ASSERT_EQ(wave.Open(coded.c_str(), nullptr, vantor::sound::kWaveRead), S_OK);
    ASSERT_GT(wave.DataSize(), 0u);
    // Makes sure the file really is compressed; with a PCM file the conversion below would prove
    // nothing.
    ASSERT_NE(wave.format->wFormatTag, WAVE_FORMAT_PCM);
    std::vector<BYTE> compressed(wave.DataSize());
    DWORD read = 0;
    ASSERT_EQ(wave.Read(compressed.data(), wave.DataSize(), &read), S_OK);
    WAVEFORMATEX pcm{};
    DWORD pcmSize = 0;
    BYTE* converted = vantor::sound::ConvertToPcm(compressed.data(), wave.format, read, &pcm, &pcmSize);
    ASSERT_NE(converted, nullptr);
    EXPECT_EQ(pcm.wFormatTag, WAVE_FORMAT_PCM);
    EXPECT_EQ(pcm.wBitsPerSample, 16);
    EXPECT_EQ(pcm.nSamplesPerSec, 22050u);

    WaveFile reference;
    ASSERT_EQ(reference.Open(decoded.c_str(), nullptr, vantor::sound::kWaveRead), S_OK);
    std::vector<int16_t> expected(reference.DataSize() / 2);
    ASSERT_EQ(reference.Read(reinterpret_cast<BYTE*>(expected.data()), reference.DataSize(), &read), S_OK);
    // Block codecs pad the last block; sox stops at the real length.
    ASSERT_GE(pcmSize / 2, expected.size());
    // Guards the comparison: with a cut or empty reference the loop would run over little or
    // nothing and still pass.
    ASSERT_GT(expected.size(), 10000u);
    int worst = 0;
    for (size_t i = 0; i < expected.size(); ++i) {
        int16_t ours;
        std::memcpy(&ours, converted + 2 * i, 2);
        worst = std::max(worst, std::abs(ours - expected[i]));
    }
    // One step of the 16-bit scale is allowed, which leaves room for different rounding but not
    // for a wrong decoder.
    EXPECT_LE(worst, 1) << GetParam();
    // The converted samples belong to the caller, who releases them with free, not delete.
    std::free(converted);
}

INSTANTIATE_TEST_SUITE_P(Codecs, SoxConversionTest, ::testing::Values("ima-adpcm", "ms-adpcm", "a-law", "u-law"),
                         [](const auto& info) {
                             std::string name = info.param;
                             // GoogleTest accepts just letters, digits and underscores in a
                             // parameter name, so "ima-adpcm" becomes "imaadpcm".
                             name.erase(std::remove(name.begin(), name.end(), '-'), name.end());
                             return name;
                         });

}  // namespace
