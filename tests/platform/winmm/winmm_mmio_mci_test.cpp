/*
 * Exercises the multimedia file calls on disk and memory files, then the MCI commands for
 * recording sound. The chunk test writes a nested file, checks its raw bytes and finds the chunks
 * again through the same interface. The MCI tests first switch to the test mixer and set the
 * capture samples where a recording is involved, since opening one depends on a capture source.
 * Commands are sent both as messages with a device ID and as strings with an alias.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/mixer/mixer.h"
#include "platform/mixer/mixer_hooks.h"
#include "platform/winmm/mmsystem.h"
#include "platform/winmm/mmsystem_hooks.h"

namespace {

// mkdtemp replaces the X letters in place, so it needs a writable, zero-terminated copy of the
// pattern. An empty result means that no folder was created.
std::string MakeTempFolder() {
    std::string pattern = (std::getenv("TMPDIR") ? std::string(std::getenv("TMPDIR")) : std::string("/tmp")) +
                          "/vantor-winmm-XXXXXX";
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back(0);
    return mkdtemp(buffer.data()) ? std::string(buffer.data()) : std::string();
}

std::vector<uint8_t> ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// The top byte is widened before the shift, because a value of 0x80 or more shifted by 24 would
// not fit a signed int. The caller must make sure that four bytes exist at the offset.
uint32_t Le32(const std::vector<uint8_t>& b, size_t at) {
    return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (static_cast<uint32_t>(b[at + 3]) << 24);
}

TEST(MmioTest, ChunksAreWrittenWithTheirSizesAndFoundAgain) {
    std::string folder = MakeTempFolder();
    ASSERT_FALSE(folder.empty());
    std::string path = folder + "/chunks.riff";
    MMIOINFO info{};
    info.cchBuffer = 16;  // a small window, so writing and seeking cross it many times
    HMMIO file = mmioOpen(path.data(), &info, MMIO_READWRITE | MMIO_CREATE | MMIO_ALLOCBUF);
    ASSERT_NE(file, nullptr);
    MMCKINFO riff{};
    riff.fccType = mmioFOURCC('T', 'E', 'S', 'T');
    ASSERT_EQ(mmioCreateChunk(file, &riff, MMIO_CREATERIFF), 0u);
    MMCKINFO list{};
    list.fccType = mmioFOURCC('I', 'N', 'F', 'O');
    ASSERT_EQ(mmioCreateChunk(file, &list, MMIO_CREATELIST), 0u);
    ASSERT_EQ(mmioWrite(file, "abc", 3), 3);  // odd: padded on ascent
    // Ascending completes the size in the chunk header, so it takes the same MMCKINFO that created
    // the chunk. Chunks are closed from the inside out: the outer size is known only after the
    // inner chunks are finished.
    ASSERT_EQ(mmioAscend(file, &list, 0), 0u);
    MMCKINFO data{};
    data.ckid = mmioFOURCC('d', 'a', 't', 'a');
    ASSERT_EQ(mmioCreateChunk(file, &data, 0), 0u);
    std::string payload(40, 'x');
    ASSERT_EQ(mmioWrite(file, payload.data(), 40), 40);
    ASSERT_EQ(mmioAscend(file, &data, 0), 0u);
    ASSERT_EQ(mmioAscend(file, &riff, 0), 0u);
    // Closing flushes the small buffer; reading the file back earlier could miss its last bytes.
    ASSERT_EQ(mmioClose(file, 0), 0u);

    auto bytes = ReadAll(path);
    // The outer header takes 12 bytes, the list header 8, INFO 4, "abc" with its pad 4, the data
    // header 8 and the payload 40, 76 in total.
    ASSERT_EQ(bytes.size(), 12u + 8 + 4 + 4 + 8 + 40);
    EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 4), "RIFF");
    EXPECT_EQ(Le32(bytes, 4), bytes.size() - 8);
    EXPECT_EQ(std::string(bytes.begin() + 12, bytes.begin() + 16), "LIST");
    // INFO and "abc" make 7; the pad byte is in the file but not in the size.
    EXPECT_EQ(Le32(bytes, 16), 7u);
    EXPECT_EQ(bytes[27], 0);  // pad byte
    EXPECT_EQ(Le32(bytes, 32), 40u);

    file = mmioOpen(path.data(), nullptr, MMIO_READ);
    ASSERT_NE(file, nullptr);
    MMCKINFO found{};
    found.fccType = mmioFOURCC('T', 'E', 'S', 'T');
    ASSERT_EQ(mmioDescend(file, &found, nullptr, MMIO_FINDRIFF), 0u);
    MMCKINFO inside{};
    inside.ckid = mmioFOURCC('d', 'a', 't', 'a');
    // The search begins behind the form type and has to step over the LIST chunk, pad included, to
    // reach the data header at 28 and its content at 36.
    ASSERT_EQ(mmioDescend(file, &inside, &found, MMIO_FINDCHUNK), 0u);
    EXPECT_EQ(inside.cksize, 40u);
    EXPECT_EQ(inside.dwDataOffset, 36u);
    char read[41] = {};
    EXPECT_EQ(mmioRead(file, read, 100), 40);
    EXPECT_EQ(std::string(read), payload);
    MMCKINFO missing{};
    missing.ckid = mmioFOURCC('n', 'o', 'n', 'e');
    // The search runs forward from the current position, so it goes back to the first inner chunk
    // at 12; from the end of the file it would find nothing whatever the id.
    mmioSeek(file, 12, SEEK_SET);
    EXPECT_EQ(mmioDescend(file, &missing, &found, MMIO_FINDCHUNK), UINT(MMIOERR_CHUNKNOTFOUND));
    mmioClose(file, 0);
    std::remove(path.c_str());
    rmdir(folder.c_str());
}

TEST(MmioTest, MemoryFilesReadThroughTheBufferState) {
    char block[] = "RIFF\x04\x00\x00\x00WAVE";
    MMIOINFO info{};
    info.fccIOProc = FOURCC_MEM;
    info.pchBuffer = block;
    // The 12 bytes are the whole RIFF header with its form type, leaving out the literal's
    // terminator. The size field of 4 covers just "WAVE".
    info.cchBuffer = 12;
    HMMIO file = mmioOpen(nullptr, &info, MMIO_READ);
    ASSERT_NE(file, nullptr);
    MMCKINFO riff{};
    ASSERT_EQ(mmioDescend(file, &riff, nullptr, 0), 0u);
    EXPECT_EQ(riff.ckid, FOURCC_RIFF);
    EXPECT_EQ(riff.fccType, mmioFOURCC('W', 'A', 'V', 'E'));
    MMIOINFO state{};
    ASSERT_EQ(mmioGetInfo(file, &state, 0), 0u);
    EXPECT_EQ(state.pchNext, state.pchEndRead);  // nothing left
    // Advancing at the end is not an error: it succeeds and leaves no bytes to read, which is how
    // a reading loop sees the end.
    EXPECT_EQ(mmioAdvance(file, &state, MMIO_READ), 0u);
    EXPECT_EQ(state.pchNext, state.pchEndRead);
    // Position 13 lies beyond the 12-byte block, and a memory file opened for reading cannot grow.
    EXPECT_EQ(mmioSeek(file, 13, SEEK_SET), -1);
    mmioClose(file, 0);
}

TEST(MmioTest, OpeningAMissingFileFails) {
    MMIOINFO info{};
    EXPECT_EQ(mmioOpen(const_cast<char*>("/nonexistent/folder/x.wav"), &info, MMIO_READ), nullptr);
    EXPECT_EQ(info.wErrorRet, UINT(MMIOERR_FILENOTFOUND));
}

TEST(MciTest, OnlyWaveAudioOpens) {
    vantor::testing::UseTestMixer();
    MCI_OPEN_PARMS open{};
    open.lpstrDeviceType = "cdaudio";
    EXPECT_EQ(mciSendCommand(0, MCI_OPEN, MCI_OPEN_TYPE, reinterpret_cast<DWORD_PTR>(&open)),
              MCIERROR(MCIERR_INVALID_DEVICE_NAME));
    EXPECT_EQ(mciSendString("open cdaudio alias cd", nullptr, 0, nullptr), MCIERROR(MCIERR_INVALID_DEVICE_NAME));
    // The failed open created no alias, so the name is unknown here.
    EXPECT_EQ(mciSendString("play cd", nullptr, 0, nullptr), MCIERROR(MCIERR_INVALID_DEVICE_NAME));
    // Without a capture device even a wave recording cannot be opened.
    vantor::testing::SetTestCaptureSamples(nullptr, 0, 0);
    open.lpstrDeviceType = "waveaudio";
    open.lpstrElementName = "";
    EXPECT_EQ(mciSendCommand(0, MCI_OPEN, MCI_OPEN_TYPE | MCI_OPEN_ELEMENT, reinterpret_cast<DWORD_PTR>(&open)),
              MCIERROR(MCIERR_WAVE_INPUTSUNAVAILABLE));
}

TEST(MciTest, RecordingIsSavedAsAPcmWaveFile) {
    vantor::testing::UseTestMixer();
    std::vector<int16_t> capture(22050);
    // Sample i has the value i, so a saved sample shows which captured one it came from. All 22050
    // values fit in 16 bits.
    for (size_t i = 0; i < capture.size(); ++i) capture[i] = static_cast<int16_t>(i);
    vantor::testing::SetTestCaptureSamples(capture.data(), capture.size(), 11025);
    MCI_OPEN_PARMS open{};
    open.lpstrDeviceType = "WaveAudio";
    open.lpstrElementName = "";
    ASSERT_EQ(mciSendCommand(0, MCI_OPEN, MCI_OPEN_TYPE | MCI_OPEN_ELEMENT, reinterpret_cast<DWORD_PTR>(&open)), 0u);
    MCI_RECORD_PARMS record{};
    // The limit is in milliseconds: 1000 at 11025 Hz is 11025 samples, half of the two seconds
    // provided.
    record.dwTo = 1000;
    // The record command does not wait and the stop follows at once, yet the size check below
    // expects the full second.
    ASSERT_EQ(mciSendCommand(open.wDeviceID, MCI_RECORD, MCI_TO, reinterpret_cast<DWORD_PTR>(&record)), 0u);
    ASSERT_EQ(mciSendCommand(open.wDeviceID, MCI_STOP, MCI_WAIT, 0), 0u);
    std::string folder = MakeTempFolder();
    std::string path = folder + "/take.wav";
    {
        std::ofstream stale(path, std::ios::binary);
        stale << std::string(100000, 'z');  // a longer file there before: replaced whole
    }
    MCI_SAVE_PARMS save{0, path.c_str()};
    ASSERT_EQ(mciSendCommand(open.wDeviceID, MCI_SAVE, MCI_SAVE_FILE | MCI_WAIT, reinterpret_cast<DWORD_PTR>(&save)),
              0u);
    EXPECT_EQ(mciSendCommand(open.wDeviceID, MCI_CLOSE, 0, 0), 0u);
    // Closing retires the device ID, so a later command with it must be refused.
    EXPECT_EQ(mciSendCommand(open.wDeviceID, MCI_STOP, 0, 0), MCIERROR(MCIERR_INVALID_DEVICE_ID));
    auto bytes = ReadAll(path);
    // A 44-byte header precedes the 16-bit mono samples. Offset 24 holds the sample rate and
    // offset 40 the size of the data.
    ASSERT_EQ(bytes.size(), 44u + 11025 * 2);
    EXPECT_EQ(Le32(bytes, 24), 11025u);
    EXPECT_EQ(Le32(bytes, 40), 11025u * 2);
    // Sample 300 is 0x012C, stored low byte first as 0x2C and 0x01.
    EXPECT_EQ(bytes[44 + 2 * 300], 300 & 0xFF);
    EXPECT_EQ(bytes[45 + 2 * 300], 300 >> 8);
    std::remove(path.c_str());
    rmdir(folder.c_str());
}

TEST(MciTest, StringCommandsDriveARecording) {
    vantor::testing::UseTestMixer();
    std::vector<int16_t> capture(1000, 7);
    vantor::testing::SetTestCaptureSamples(capture.data(), capture.size(), 11025);
    ASSERT_EQ(mciSendString("open new type waveaudio alias take", nullptr, 0, nullptr), 0u);
    EXPECT_EQ(mciSendString("record take to 50", nullptr, 0, nullptr), 0u);
    char reply[32];
    EXPECT_EQ(mciSendString("status take mode", reply, sizeof(reply), nullptr), 0u);
    // No stop command was sent; the recording ended by reaching its limit of 50 ms.
    EXPECT_STREQ(reply, "stopped");
    EXPECT_EQ(mciSendString("status take length", reply, sizeof(reply), nullptr), 0u);
    // 50 ms at 11025 Hz is 551.25 samples, cut to 551; converted back that is 49.98 ms, cut to 49.
    EXPECT_STREQ(reply, "49");  // 551 samples at 11025 Hz
    EXPECT_EQ(mciSendString("close take", nullptr, 0, nullptr), 0u);
    // An alias is looked up by name, so after closing the error is about the name, not about an ID
    // as in the message form.
    EXPECT_EQ(mciSendString("stop take", nullptr, 0, nullptr), MCIERROR(MCIERR_INVALID_DEVICE_NAME));
}

}  // namespace
