/*
 * Checks 3D placement, the reading and making of sounds from raw data, and recording, all through
 * the public sound commands. Results are observed in three ways: the values the library stores,
 * the values its DirectSound objects were told, and the levels that come out of the test mixer.
 * The positions given to the commands are a hundred times the units DirectSound gets. Because 3D
 * settings are deferred, a test that listens for a move has to run updates between the command and
 * the mixing.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "media2d/sound/sound_commands.h"
#include "media2d/sound/sound_library.h"
#include "media2d/sound/wave_file.h"
#include "platform/mixer/mixer.h"
#include "platform/mixer/mixer_hooks.h"
#include "platform/winmm/mmsystem.h"
#include "platform/winmm/mmsystem_hooks.h"
#include "sound_test_support.h"

using namespace soundtest;
using vantor::testing::AdvanceTestMixer;

namespace {

// Null for a number without a record as well as for a 2D sound, so callers use it only on sounds
// made by Load3DSound.
IDirectSound3DBuffer* Buffer3DOf(int sound) {
    vantor::sound::SoundRecord* record = vantor::sound::Library().sounds.Find(sound);
    return record ? record->buffer3D.Get() : nullptr;
}

std::string TempFolder() {
    char folder[MAX_PATH];
    vantor::sound::GetTempDataFolder(folder);
    return folder;
}

class Sound3DTest : public SoundLibraryTest {
protected:
    // Two updates: deferred 3D settings are committed every second frame.
    void CommitFrames() {
        vantor::sound::Update();
        vantor::sound::Update();
    }
};

TEST_F(Sound3DTest, SmallMovesAreStoredButNotPassedOn) {
    std::string mono = ConstantWav("mono.wav", 1000, 2205);
    Load3DSound(mono.c_str(), 1);
    LoadSound(mono.c_str(), 2);
    // A position of 5 becomes 0.05 in DirectSound units. The library keeps it, but the buffer
    // still reports 0. The move to 50, which is 0.5, does reach the buffer.
    PositionSound(1, 5, 0, 0);
    EXPECT_FLOAT_EQ(GetSoundPositionX(1), 0.05f);
    EXPECT_FLOAT_EQ(SoundPositionX(1), 5.0f);
    D3DVECTOR told{};
    Buffer3DOf(1)->GetPosition(&told);
    EXPECT_EQ(told.x, 0.0f);
    PositionSound(1, 50, 0, -20);
    Buffer3DOf(1)->GetPosition(&told);
    EXPECT_FLOAT_EQ(told.x, 0.5f);
    EXPECT_FLOAT_EQ(told.z, -0.2f);
    EXPECT_FLOAT_EQ(SoundPositionZ(1), -20.0f);
    PositionSound(2, 500, 0, 0);  // a 2D sound keeps no position
    EXPECT_EQ(GetSoundPositionX(2), 0.0f);
    EXPECT_EQ(TakeError(), 0);
    EXPECT_EQ(GetSoundPositionY(9), 0.0f);  // shows its message, reports nothing
    EXPECT_EQ(TakeError(), 0);
}

TEST_F(Sound3DTest, SoundLeftOfTheListenerIsLouderLeftAndQuieterFurtherAway) {
    Load3DSound(ConstantWav("mono.wav", 16384, 22050).c_str(), 1);
    LoopSound(1);
    PositionSound(1, -200, 0, 0);
    CommitFrames();
    auto near = AdvanceTestMixer(20);
    EXPECT_GT(Level(near, 0), 2 * Level(near, 1));
    // The sample value 16384 is half of full scale, or 0.5. At a distance of 200, which is 2
    // units, the level halves to 0.25; at 400 it halves again to 0.125.
    EXPECT_NEAR(Level(near, 0), 0.25f, 1e-3);
    PositionSound(1, -400, 0, 0);
    // CommitFrames ran an even number of updates, so this one is the first of a new pair and the
    // old level must still be heard.
    vantor::sound::Update();  // not yet committed
    EXPECT_NEAR(Level(AdvanceTestMixer(20), 0), 0.25f, 1e-3);
    vantor::sound::Update();
    EXPECT_NEAR(Level(AdvanceTestMixer(20), 0), 0.125f, 1e-3);
    // Moving the listener next to it brings it back to full level.
    PositionListener(-400, 0, 50);
    CommitFrames();
    EXPECT_NEAR(Level(AdvanceTestMixer(20), 0), 0.5f, 1e-3);
    EXPECT_FLOAT_EQ(ListenerPositionX(), -400.0f);
    EXPECT_FLOAT_EQ(ListenerPositionZ(), 50.0f);
}

TEST_F(Sound3DTest, ListenerTurnsAndScales) {
    Load3DSound(ConstantWav("mono.wav", 16384, 2205).c_str(), 1);
    // A quarter turn about y swings the front from +z to +x while the top stays at +y.
    RotateListener(0, 90, 0);
    EXPECT_EQ(ListenerAngleY(), 90.0f);
    D3DVECTOR front{}, top{};
    vantor::sound::Library().listener->GetOrientation(&front, &top);
    EXPECT_NEAR(front.x, 1.0f, 1e-6);
    EXPECT_NEAR(front.z, 0.0f, 1e-6);
    EXPECT_NEAR(top.y, 1.0f, 1e-6);
    EXPECT_NEAR(top.x, 0.0f, 1e-6);
    // Facing +x, a sound at +z is on the left.
    LoopSound(1);
    PositionSound(1, 0, 0, 200);
    CommitFrames();
    auto out = AdvanceTestMixer(20);
    EXPECT_GT(Level(out, 0), 2 * Level(out, 1));

    ScaleListener(2);
    float minimum = 0, maximum = 0;
    Buffer3DOf(1)->GetMinDistance(&minimum);
    // Both distances grow with the scale: 2 and 6000 are twice 1 and 3000.
    Buffer3DOf(1)->GetMaxDistance(&maximum);
    EXPECT_EQ(minimum, 2.0f);
    EXPECT_EQ(maximum, 6000.0f);
}

TEST_F(Sound3DTest, SoundDataDescribesTheSound) {
    LoadSound(ConstantWav("second.wav", 1234, 22050).c_str(), 1);  // 44100 bytes
    DWORD bitsPerSecond = 0, rate = 0, seconds = 0, size = 0;
    BYTE* data = nullptr;
    WAVEFORMATEX format{};
    GetSoundData(1, &bitsPerSecond, &rate, &seconds, &data, &size, 1, &format);
    // 22050 samples of 16 bits give 352800 bits per second and 44100 bytes, which last one second.
    EXPECT_EQ(rate, 22050u);
    EXPECT_EQ(bitsPerSecond, 352800u);
    EXPECT_EQ(seconds, 1u);
    EXPECT_EQ(size, 44100u);
    EXPECT_EQ(format.nChannels, 1);
    ASSERT_NE(data, nullptr);
    // The last sample, put together low byte first, shows that the data reaches the very end.
    EXPECT_EQ(data[44098] | (data[44099] << 8), 1234);
    // With 2 in place of 1 the call hands back a null pointer instead of the data.
    GetSoundData(1, nullptr, nullptr, nullptr, &data, nullptr, 2, nullptr);
    EXPECT_EQ(data, nullptr);
    GetSoundData(9, &bitsPerSecond, nullptr, nullptr, &data, nullptr, 1, nullptr);  // nothing written
    EXPECT_EQ(data, nullptr);
}

TEST_F(Sound3DTest, SoundDataRoundTrips) {
    std::vector<int16_t> samples(4410);
    for (size_t i = 0; i < samples.size(); ++i) samples[i] = static_cast<int16_t>((i % 200) * 100 - 10000);
    std::vector<uint8_t> bytes = Samples16(samples);
    WAVEFORMATEX format = PcmFormat(1, 22050, 16);
    MakeSoundFromData(3, 0, 0, 0, bytes.data(), static_cast<DWORD>(bytes.size()), format);
    ASSERT_EQ(SoundExists(3), 1);
    EXPECT_EQ(IsSound3D(3), 0);
    EXPECT_EQ(GetSoundVolume(3), 100);
    EXPECT_FALSE(vantor::sound::SoundFileExists((TempFolder() + "/tempfile.wav").c_str()));
    BYTE* data = nullptr;
    DWORD size = 0;
    WAVEFORMATEX back{};
    GetSoundData(3, nullptr, nullptr, nullptr, &data, &size, 1, &back);
    ASSERT_EQ(size, bytes.size());
    EXPECT_EQ(std::memcmp(data, bytes.data(), size), 0);
    // 16 bytes cover the PCM fields of the format and leave out cbSize.
    EXPECT_EQ(std::memcmp(&back, &format, 16), 0);
    // Made again from what it gave: the same sound, replacing the old one.
    MakeSoundFromData(3, 0, 0, 0, data, size, back);
    GetSoundData(3, nullptr, nullptr, nullptr, &data, nullptr, 0, nullptr);
    GetSoundData(3, nullptr, nullptr, nullptr, &data, &size, 1, nullptr);
    EXPECT_EQ(std::memcmp(data, bytes.data(), size), 0);
    GetSoundData(3, nullptr, nullptr, nullptr, &data, nullptr, 0, nullptr);
    PlaySound(3);
    AdvanceTestMixer(20);

    WAVEFORMATEX bad = format;
    // One channel of 16 bits needs a block of 2 bytes. The contradiction gives no sound, yet the
    // error word stays 0.
    bad.nBlockAlign = 7;
    MakeSoundFromData(4, 0, 0, 0, bytes.data(), static_cast<DWORD>(bytes.size()), bad);
    EXPECT_EQ(SoundExists(4), 0);
    EXPECT_EQ(TakeError(), 0);
}

TEST_F(Sound3DTest, RecordingBecomesASoundThatCanBeSaved) {
    std::vector<int16_t> capture(11025, 3000);
    vantor::testing::SetTestCaptureSamples(capture.data(), capture.size(), 11025);
    LoadSound(ConstantWav("old.wav", 1, 10).c_str(), 7);
    // The capture holds one second, and the limit of 500 ms keeps half of it: 11025 / 2 is 5512
    // whole samples.
    RecordSound(7, 500);
    EXPECT_EQ(SoundExists(7), 0);  // the old sound 7 is gone
    StopRecordingSound();
    ASSERT_EQ(SoundExists(7), 1);
    EXPECT_EQ(IsSound3D(7), 0);
    std::string file = TempFolder() + "/tempfile7.wav";
    ASSERT_TRUE(vantor::sound::SoundFileExists(file.c_str()));
    DWORD size = 0;
    GetSoundData(7, nullptr, nullptr, nullptr, nullptr, &size, 1, nullptr);
    EXPECT_EQ(size, 5512u * 2);  // half a second of 16-bit samples at 11025 Hz

    std::string saved = scratch.File("saved.wav");
    // The target already exists and is longer than the recording, so equal contents prove that it
    // was replaced and not just written over at the start.
    WriteBytes(saved, std::vector<uint8_t>(50000, 1));
    SaveSound(saved.c_str(), 7);
    EXPECT_EQ(TakeError(), 0);
    EXPECT_EQ(ReadBytes(saved), ReadBytes(file));

    std::remove(file.c_str());
    SaveSound(saved.c_str(), 7);
    EXPECT_EQ(TakeError(), 3008);
    SaveSound(saved.c_str(), 7);  // no longer a recording at all
    EXPECT_EQ(TakeError(), 3008);
}

TEST_F(Sound3DTest, RecordingWithoutACaptureDeviceDoesNothing) {
    vantor::testing::SetTestCaptureSamples(nullptr, 0, 0);
    RecordSound(7);
    StopRecordingSound();
    EXPECT_EQ(SoundExists(7), 0);
    EXPECT_EQ(TakeError(), 0);
}

}  // namespace
