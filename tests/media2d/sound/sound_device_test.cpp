/*
 * Tests the layer below the sound commands: a device that turns wave files into sounds with one or
 * more DirectSound buffers. Each test writes a small file, has the device make a sound from it,
 * and compares the bytes held or the level mixed with values worked out by hand. The caller owns
 * the sounds it gets back and deletes them before the fixture's device goes. Streaming is driven
 * by calling the notification service directly, so no test waits on an event.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "media2d/sound/sound_device.h"
#include "platform/mixer/mixer.h"
#include "platform/mixer/mixer_hooks.h"
#include "sound_test_support.h"

using namespace soundtest;
using vantor::sound::CSound;
using vantor::sound::SoundDevice;

namespace {

class SoundDeviceTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(scratch.Path().empty());
        vantor::testing::UseTestMixer();
        ASSERT_EQ(device.Start(nullptr, DSSCL_PRIORITY, 2, 22050, 16), S_OK);
    }
    std::string Wav(const std::string& name, const WAVEFORMATEX& format, const std::vector<uint8_t>& data) {
        std::string path = scratch.File(name);
        WriteBytes(path, WavBytes(format, data));
        return path;
    }
    ScratchFolder scratch;
    // Declared after scratch, so it is destroyed first, while the folder of wave files still
    // exists.
    SoundDevice device;
};

TEST_F(SoundDeviceTest, MissingFileGivesNoSound) {
    CSound* sound = nullptr;
    EXPECT_EQ(device.CreateSound(&sound, scratch.File("none.wav").c_str(), 0, GUID_NULL, 1), E_FAIL);
    EXPECT_EQ(sound, nullptr);
    EXPECT_EQ(device.CreateSound(&sound, nullptr, 0, GUID_NULL, 1), E_INVALIDARG);
    // A device that was never started reports just that, ahead of any trouble with the file or the
    // other arguments.
    SoundDevice idle;
    EXPECT_EQ(idle.CreateSound(&sound, "x.wav", 0, GUID_NULL, 1), CO_E_NOTINITIALIZED);
    EXPECT_EQ(idle.SetMixFormat(2, 22050, 16), CO_E_NOTINITIALIZED);
    IDirectSound3DListener* listener = nullptr;
    EXPECT_EQ(idle.OpenListener(&listener), CO_E_NOTINITIALIZED);
    EXPECT_EQ(device.OpenListener(nullptr), E_INVALIDARG);
}

TEST_F(SoundDeviceTest, SeveralBuffersShareTheDataAndBusyOnesAreReused) {
    std::string path = Wav("mono.wav", PcmFormat(1, 22050, 16), Samples16(std::vector<int16_t>(2205, 16384)));
    CSound* sound = nullptr;
    ASSERT_EQ(device.CreateSound(&sound, path.c_str(), DSBCAPS_CTRLVOLUME, GUID_NULL, 2), S_OK);
    ASSERT_EQ(sound->count, 2u);
    EXPECT_EQ(sound->bufferSize, 4410u);
    // The sound lasts 100 ms and no time passes before the mixing below, so the first buffer is
    // still busy and the second play has to take the other one.
    EXPECT_EQ(sound->Play(0, 0), S_OK);
    EXPECT_EQ(sound->PickBuffer(), sound->BufferAt(1));  // the first one is busy
    EXPECT_EQ(sound->Play(0, 0), S_OK);
    EXPECT_TRUE(sound->IsAnyPlaying());
    // Both playing: the next play picks one of them.
    IDirectSoundBuffer* picked = sound->PickBuffer();
    EXPECT_TRUE(picked == sound->BufferAt(0) || picked == sound->BufferAt(1));
    auto out = vantor::testing::AdvanceTestMixer(10);
    EXPECT_NEAR(Level(out, 0), 1.0f, 1e-4);  // two voices of 0.5
    EXPECT_EQ(sound->StopAll(), S_OK);
    EXPECT_FALSE(sound->IsAnyPlaying());
    EXPECT_EQ(sound->BufferAt(2), nullptr);
    delete sound;
}

TEST_F(SoundDeviceTest, ShortEightBitDataEndsInSilence) {
    // The buffer is sized by the data there is; the header's longer length is not believed.
    std::vector<uint8_t> bytes = WavBytes(PcmFormat(1, 22050, 8), std::vector<uint8_t>(100, 200));
    // Offset 40 is the length field of the data chunk in a plain 44-byte header. It now claims
    // 1000 bytes where 100 follow.
    uint32_t announced = 1000;
    std::memcpy(bytes.data() + 40, &announced, 4);
    std::string path = scratch.File("short8.wav");
    WriteBytes(path, bytes);
    CSound* sound = nullptr;
    ASSERT_EQ(device.CreateSound(&sound, path.c_str(), 0, GUID_NULL, 1), S_OK);
    EXPECT_EQ(sound->bufferSize, 100u);
    EXPECT_EQ(sound->dataCopy, std::vector<BYTE>(100, 200));
    delete sound;
}

TEST_F(SoundDeviceTest, RefillRepeatsOrFillsWithSilence) {
    std::string path = Wav("short.wav", PcmFormat(1, 22050, 8), std::vector<uint8_t>(10, 7));
    CSound* sound = nullptr;
    ASSERT_EQ(device.CreateSound(&sound, path.c_str(), 0, GUID_NULL, 1), S_OK);
    // A longer buffer over the same file: repeat fills it with copies, else silence follows.
    auto wave = std::make_shared<vantor::sound::WaveFile>();
    ASSERT_EQ(wave->Open(path.c_str(), nullptr, vantor::sound::kWaveRead), S_OK);
    DSBUFFERDESC d{};
    d.dwSize = sizeof(d);
    d.dwBufferBytes = 25;
    d.lpwfxFormat = wave->format;
    std::vector<ComRef<IDirectSoundBuffer>> buffers(1);
    ASSERT_EQ(device.device->CreateSoundBuffer(&d, buffers[0].Put(), nullptr), DS_OK);
    // Building the sound already fills the buffer once without repeating: 10 bytes of the file,
    // then 15 of 128, which is silence in unsigned 8-bit sound.
    CSound longer(std::move(buffers), 25, wave);
    std::vector<BYTE> expected(25, 128);
    std::fill(expected.begin(), expected.begin() + 10, 7);
    EXPECT_EQ(longer.dataCopy, expected);
    // The refill starts again from the beginning of the file. With repeat on, 25 bytes are made of
    // two full copies of 10 and half of a third.
    ASSERT_EQ(longer.Refill(longer.BufferAt(0), true), S_OK);
    EXPECT_EQ(longer.dataCopy, std::vector<BYTE>(25, 7));
    delete sound;
}

TEST_F(SoundDeviceTest, CompressedSoundPlaysConvertedPcm) {
    // One IMA ADPCM block of silence-level steps: header sample 1000, index 0, then zeros.
    const uint8_t header[] = {'R', 'I', 'F', 'F', 0,    0, 0,    0,    'W',  'A',  'V', 'E', 'f', 'm', 't', ' ',
                              20,  0,   0,   0,   0x11, 0, 1,    0,    0x22, 0x56, 0,   0,   0,   0,   0,   0,
                              0,   1,   4,   0,   2,    0, 0xF9, 0x01, 'd',  'a',  't', 'a', 0,   1,   0,   0};
    std::vector<uint8_t> bytes(sizeof(header) + 256, 0);
    std::memcpy(bytes.data(), header, sizeof(header));
    bytes[sizeof(header)] = 1000 & 0xFF;
    bytes[sizeof(header) + 1] = 1000 >> 8;
    // The RIFF length leaves out its own 8-byte heading, so it is 304 - 8 = 296.
    uint32_t riff = static_cast<uint32_t>(bytes.size() - 8);
    std::memcpy(bytes.data() + 4, &riff, 4);
    std::string path = scratch.File("ima.wav");
    WriteBytes(path, bytes);
    CSound* sound = nullptr;
    ASSERT_EQ(device.CreateSound(&sound, path.c_str(), 0, GUID_NULL, 1), S_OK);
    EXPECT_EQ(sound->waveFile->format->wFormatTag, WAVE_FORMAT_PCM);
    EXPECT_EQ(sound->waveFile->format->wBitsPerSample, 16);
    // The block gives one sample from its 4-byte heading and two from each of the other 252 bytes:
    // 1 + 504 = 505, at 2 bytes each once converted.
    EXPECT_EQ(sound->bufferSize, 505u * 2);
    int16_t first;
    std::memcpy(&first, sound->dataCopy.data(), 2);
    EXPECT_EQ(first, 1000);
    delete sound;
}

TEST_F(SoundDeviceTest, HeadRelatedAlgorithmIsReportedButTheSoundIsMade) {
    std::string path = Wav("mono.wav", PcmFormat(1, 22050, 16), Samples16(std::vector<int16_t>(100, 1)));
    CSound* sound = nullptr;
    // DS_NO_VIRTUALIZATION is a success code. A caller that compares with S_OK alone would take
    // this for a failure and lose the sound.
    EXPECT_EQ(device.CreateSound(&sound, path.c_str(), DSBCAPS_CTRL3D, DS3DALG_HRTF_FULL, 1), DS_NO_VIRTUALIZATION);
    ASSERT_NE(sound, nullptr);
    IDirectSound3DBuffer* buffer3D = nullptr;
    EXPECT_EQ(sound->Query3DInterface(0, &buffer3D), S_OK);
    // There is one buffer, so index 1 is out of range. The failed query must leave buffer3D as it
    // was, because the pointer from the first query is released next.
    EXPECT_EQ(sound->Query3DInterface(1, &buffer3D), E_INVALIDARG);
    buffer3D->Release();
    delete sound;
}

TEST_F(SoundDeviceTest, DuplicateOutlivesItsSource) {
    std::string path = Wav("mono.wav", PcmFormat(1, 22050, 16), Samples16(std::vector<int16_t>(2205, 16384)));
    CSound* source = nullptr;
    ASSERT_EQ(device.CreateSound(&source, path.c_str(), 0, GUID_NULL, 1), S_OK);
    CSound* copy = device.DuplicateSound(source);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->sharesWave, 1);
    EXPECT_EQ(copy->dataCopy, source->dataCopy);
    // The copy must keep the wave file and the sample data alive by itself: it is played and its
    // format is read after the source is gone.
    delete source;
    EXPECT_EQ(copy->Play(0, 0), S_OK);
    EXPECT_NEAR(Level(vantor::testing::AdvanceTestMixer(10), 0), 0.5f, 1e-4);
    EXPECT_EQ(copy->waveFile->format->nSamplesPerSec, 22050u);
    delete copy;
}

TEST_F(SoundDeviceTest, StreamingSoundRefillsChunkByChunk) {
    std::vector<uint8_t> data(450);
    // The bytes count from 0 to 250 and start over, so a value in the buffer tells which part of
    // the file it came from.
    for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i % 251);
    std::string path = Wav("stream.wav", PcmFormat(1, 22050, 8), data);
    vantor::sound::CStreamingSound* stream = nullptr;
    // Only has to be non-null, since creation refuses a null event. The test never waits on it.
    HANDLE event = reinterpret_cast<HANDLE>(static_cast<intptr_t>(1));
    EXPECT_EQ(device.CreateStreamingSound(&stream, path.c_str(), 0, GUID_NULL, 2, 100, nullptr), E_INVALIDARG);
    ASSERT_EQ(device.CreateStreamingSound(&stream, path.c_str(), 0, GUID_NULL, 2, 100, event), S_OK);
    // Reads the real buffer through a lock on all of it, so what is checked is what would be
    // played.
    auto bufferByte = [&](DWORD at) {
        void* p = nullptr;
        DWORD n = 0;
        stream->BufferAt(0)->Lock(0, 0, &p, &n, nullptr, nullptr, DSBLOCK_ENTIREBUFFER);
        BYTE value = static_cast<BYTE*>(p)[at];
        stream->BufferAt(0)->Unlock(p, n, nullptr, 0);
        return value;
    };
    // Creation has already filled both chunks of 100 bytes, so the buffer starts with bytes 0..199
    // of the file.
    EXPECT_EQ(bufferByte(150), 150);
    ASSERT_EQ(stream->ServiceNotification(false), S_OK);  // the first chunk gets bytes 200..299
    EXPECT_EQ(bufferByte(0), 200);
    ASSERT_EQ(stream->ServiceNotification(false), S_OK);  // the second 300..399
    EXPECT_EQ(bufferByte(199), 399 % 251);
    // The chunks are written in turn, so the third call is back at the first one: bytes 400..449
    // land at 0..49 and 128 fills the rest.
    ASSERT_EQ(stream->ServiceNotification(false), S_OK);  // 50 bytes left, then silence
    EXPECT_EQ(bufferByte(49), 449 % 251);
    EXPECT_EQ(bufferByte(50), 128);
    EXPECT_TRUE(stream->fillWithSilence);
    ASSERT_EQ(stream->Rewind(), S_OK);
    EXPECT_FALSE(stream->fillWithSilence);
    // After the rewind the next chunk written is the first one again, from the start of the file:
    // position 0 goes from 400 % 251 = 149 to 0.
    ASSERT_EQ(stream->ServiceNotification(true), S_OK);
    EXPECT_EQ(bufferByte(0), 0);
    delete stream;
}

}  // namespace
