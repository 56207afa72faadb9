/*
 * Plays DirectSound buffers into a test mixer and checks both the samples that come out and the
 * state the buffers report. Time is driven by AdvanceTestMixer, which takes milliseconds and
 * returns interleaved stereo floats at 44100 frames a second, so 10 ms gives 441 frames. The
 * fixture makes a device and fills buffers with one constant sample, so that loudness can be read
 * as a plain mean and cursor positions worked out by hand. A derived fixture adds a listener and
 * 3D sources, and a last test drives the mixer's streams without DirectSound.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "platform/dsound/dsound.h"
#include "platform/mixer/mixer.h"
#include "platform/mixer/mixer_hooks.h"

namespace {

// The two derived fields must agree with the others, or buffer creation refuses the format. Mono
// 16-bit at 22050 gives a block align of 2 and 44100 bytes a second.
WAVEFORMATEX Pcm(WORD channels, DWORD rate, WORD bits) {
    WAVEFORMATEX f{};
    f.wFormatTag = WAVE_FORMAT_PCM;
    f.nChannels = channels;
    f.nSamplesPerSec = rate;
    f.wBitsPerSample = bits;
    f.nBlockAlign = static_cast<WORD>(channels * bits / 8);
    f.nAvgBytesPerSec = rate * f.nBlockAlign;
    return f;
}

// Mean level of one channel over frames [from, to) of interleaved stereo output.
float Level(const std::vector<float>& out, int channel, size_t from = 0, size_t to = SIZE_MAX) {
    // The default end, SIZE_MAX, is cut to the number of frames present. An empty range returns 0
    // before the division below, so a level of 0 can mean silence or no frames.
    to = std::min(to, out.size() / 2);
    if (to <= from) return 0.0f;
    double sum = 0;
    // Absolute values keep positive and negative samples from cancelling out.
    for (size_t i = from; i < to; ++i) sum += std::fabs(out[2 * i + channel]);
    return static_cast<float>(sum / static_cast<double>(to - from));
}

// Owns the device and one reference to each buffer in made. A test that releases such a buffer
// itself must first take it out of the list, or TearDown releases it again.
class DsoundTest : public ::testing::Test {
protected:
    void SetUp() override {
        vantor::testing::UseTestMixer();
        ASSERT_EQ(DirectSoundCreate8(nullptr, &device, nullptr), DS_OK);
        ASSERT_EQ(device->SetCooperativeLevel(nullptr, DSSCL_PRIORITY), DS_OK);
    }
    void TearDown() override {
        for (auto* b : made) b->Release();
        // The device can still be null here, because a failed ASSERT in SetUp leaves before it is
        // set and TearDown still runs.
        if (device) device->Release();
    }
    // A buffer holding frames copies of the given 16-bit frame value (mono).
    IDirectSoundBuffer* Constant(int16_t value, DWORD frames,
                                 DWORD flags = DSBCAPS_CTRLVOLUME | DSBCAPS_CTRLPAN | DSBCAPS_CTRLFREQUENCY,
                                 DWORD rate = 44100) {
        // Full scale is 32768, so a value of 16384 is heard as 0.5 and 8192 as 0.25.
        std::vector<int16_t> samples(frames, value);
        return Make(samples, Pcm(1, rate, 16), flags);
    }
    IDirectSoundBuffer* Make(const std::vector<int16_t>& samples, WAVEFORMATEX format, DWORD flags) {
        DSBUFFERDESC d{};
        d.dwSize = sizeof(d);
        d.dwFlags = flags;
        // Samples are 16-bit, so the size in bytes is twice their number.
        d.dwBufferBytes = static_cast<DWORD>(samples.size() * 2);
        d.lpwfxFormat = &format;
        IDirectSoundBuffer* b = nullptr;
        EXPECT_TRUE(SUCCEEDED(device->CreateSoundBuffer(&d, &b, nullptr)));
        if (!b) return nullptr;
        void* p = nullptr;
        DWORD n = 0;
        // A lock of the whole buffer from offset 0 cannot wrap, so the second pointer and length
        // may be null.
        EXPECT_EQ(b->Lock(0, d.dwBufferBytes, &p, &n, nullptr, nullptr, 0), DS_OK);
        std::memcpy(p, samples.data(), n);
        b->Unlock(p, n, nullptr, 0);
        made.push_back(b);
        return b;
    }
    IDirectSound8* device = nullptr;
    std::vector<IDirectSoundBuffer*> made;
};

TEST_F(DsoundTest, PlayedBufferIsHeardAtItsLevelOnBothSides) {
    // One second of sound, far more than the 10 ms played, so the end is not reached.
    auto* b = Constant(16384, 44100);
    ASSERT_EQ(b->Play(0, 0, 0), DS_OK);
    auto out = vantor::testing::AdvanceTestMixer(10);
    ASSERT_EQ(out.size(), 441u * 2);
    EXPECT_NEAR(Level(out, 0), 0.5f, 1e-4);
    EXPECT_NEAR(Level(out, 1), 0.5f, 1e-4);
    DWORD play = 0;
    b->GetCurrentPosition(&play, nullptr);
    // Positions are in bytes: 441 mono frames of 2 bytes are 882.
    EXPECT_EQ(play, 441u * 2);
}

TEST_F(DsoundTest, VolumeAndPanFollowHundredthsOfADecibel) {
    // Gain is 10^(hundredths / 2000): -600 gives 10^-0.3 = 0.501187, and -10000 gives 0.00001,
    // which is zero within the tolerance. Pan only turns down the far side, so +2000 takes 20 dB
    // off the left, 0.5 to 0.05, and leaves the right at 0.5.
    struct Case {
        LONG volume, pan;
        float left, right;
    } cases[] = {
        {0, 0, 0.5f, 0.5f},      {-600, 0, 0.5f * 0.501187f, 0.5f * 0.501187f},
        {-10000, 0, 0.0f, 0.0f}, {0, -10000, 0.5f, 0.0f},
        {0, 2000, 0.05f, 0.5f},
    };
    for (const Case& c : cases) {
        auto* b = Constant(16384, 4410);
        ASSERT_EQ(b->SetVolume(c.volume), DS_OK);
        ASSERT_EQ(b->SetPan(c.pan), DS_OK);
        b->Play(0, 0, 0);
        auto out = vantor::testing::AdvanceTestMixer(10);
        EXPECT_NEAR(Level(out, 0), c.left, 1e-4) << c.volume << " " << c.pan;
        EXPECT_NEAR(Level(out, 1), c.right, 1e-4) << c.volume << " " << c.pan;
        // The buffer stays in made until TearDown, and its 100 ms are not over, so without the
        // stop it would be added to the next case's output.
        b->Stop();
    }
}

TEST_F(DsoundTest, FrequencySetsHowFastTheCursorMoves) {
    auto* b = Constant(1000, 22050, DSBCAPS_CTRLFREQUENCY, 22050);
    b->Play(0, 0, DSBPLAY_LOOPING);
    vantor::testing::AdvanceTestMixer(100);
    DWORD play = 0;
    b->GetCurrentPosition(&play, nullptr);
    // 100 ms at 22050 frames a second is 2205 frames.
    EXPECT_EQ(play, 2205u * 2);
    ASSERT_EQ(b->SetFrequency(44100), DS_OK);
    vantor::testing::AdvanceTestMixer(100);
    b->GetCurrentPosition(&play, nullptr);
    // The same 100 ms now covers 4410 frames. The total of 6615 frames is still short of the 22050
    // in the buffer, so the loop has not wrapped and the sum can be compared directly.
    EXPECT_EQ(play, (2205u + 4410u) * 2);
    DWORD frequency = 0;
    b->GetFrequency(&frequency);
    EXPECT_EQ(frequency, 44100u);
    // The lowest frequency DirectSound accepts is 100.
    EXPECT_EQ(b->SetFrequency(99), DSERR_INVALIDPARAM);
}

TEST_F(DsoundTest, SinglePlayEndsAndRewindsWhileALoopKeepsGoing) {
    // Both buffers last 441 frames, exactly 10 ms, so the 30 ms below hold one pass of the first
    // and three of the second.
    auto* once = Constant(16384, 441);
    auto* loop = Constant(8192, 441);
    once->Play(0, 0, 0);
    loop->Play(0, 0, DSBPLAY_LOOPING);
    auto out = vantor::testing::AdvanceTestMixer(30);
    DWORD status = 0;
    once->GetStatus(&status);
    EXPECT_EQ(status, 0u);
    loop->GetStatus(&status);
    EXPECT_EQ(status, DWORD(DSBSTATUS_PLAYING | DSBSTATUS_LOOPING));
    // Both sound in the first 441 frames, 0.5 + 0.25; after that only the loop's 0.25 is left.
    EXPECT_NEAR(Level(out, 0, 0, 441), 0.75f, 1e-4);
    EXPECT_NEAR(Level(out, 0, 441, 1323), 0.25f, 1e-4);
    // Starts at 1 so that the 0 expected below must have been written by the call.
    DWORD play = 1;
    once->GetCurrentPosition(&play, nullptr);
    EXPECT_EQ(play, 0u);
}

TEST_F(DsoundTest, StopKeepsThePositionAndPlayContinuesFromIt) {
    auto* b = Constant(16384, 44100);
    b->Play(0, 0, 0);
    vantor::testing::AdvanceTestMixer(10);
    b->Stop();
    auto silent = vantor::testing::AdvanceTestMixer(10);
    EXPECT_EQ(Level(silent, 0), 0.0f);
    DWORD play = 0;
    b->GetCurrentPosition(&play, nullptr);
    // 20 ms have passed but only the first 10 moved the cursor: 441 frames of 2 bytes.
    EXPECT_EQ(play, 882u);
    b->Play(0, 0, 0);
    vantor::testing::AdvanceTestMixer(10);
    b->GetCurrentPosition(&play, nullptr);
    // Another 882 bytes on top of the kept 882; a restart from the beginning would give 882 again.
    EXPECT_EQ(play, 1764u);
}

TEST_F(DsoundTest, LockWrapsAroundTheEnd) {
    auto* b = Constant(0, 100);
    void *p1 = nullptr, *p2 = nullptr;
    DWORD n1 = 0, n2 = 0;
    // The buffer is 200 bytes, so 8 bytes from 196 split into 4 up to the end and 4 from the
    // start. The second part begins at the buffer's base, which puts the first pointer 196 bytes
    // after it.
    ASSERT_EQ(b->Lock(196, 8, &p1, &n1, &p2, &n2, 0), DS_OK);
    EXPECT_EQ(n1, 4u);
    EXPECT_EQ(n2, 4u);
    EXPECT_EQ(static_cast<char*>(p1) - static_cast<char*>(p2), 196);
    EXPECT_EQ(b->Unlock(p1, n1, p2, n2), DS_OK);
    // The range wraps but there is nowhere to report the second part, so the lock is refused.
    EXPECT_EQ(b->Lock(196, 8, &p1, &n1, nullptr, nullptr, 0), DSERR_INVALIDPARAM);
    // An offset equal to the size is already outside, and so is a length one byte over the size.
    EXPECT_EQ(b->Lock(200, 4, &p1, &n1, &p2, &n2, 0), DSERR_INVALIDPARAM);
    EXPECT_EQ(b->Lock(0, 201, &p1, &n1, &p2, &n2, 0), DSERR_INVALIDPARAM);
    // With this flag the length argument of 0 is ignored and all 200 bytes come back in one part.
    ASSERT_EQ(b->Lock(0, 0, &p1, &n1, &p2, &n2, DSBLOCK_ENTIREBUFFER), DS_OK);
    EXPECT_EQ(n1, 200u);
    EXPECT_EQ(n2, 0u);
}

TEST_F(DsoundTest, DuplicateSharesMemoryAndOutlivesTheOriginal) {
    auto* original = Constant(0, 4410);
    IDirectSoundBuffer* copy = nullptr;
    ASSERT_EQ(device->DuplicateSoundBuffer(original, &copy), DS_OK);
    void* p = nullptr;
    DWORD n = 0;
    original->Lock(0, 0, &p, &n, nullptr, nullptr, DSBLOCK_ENTIREBUFFER);
    // The samples are written through the original after the copy was made, so the copy can only
    // be heard if both use the same memory.
    std::vector<int16_t> loud(n / 2, 16384);
    std::memcpy(p, loud.data(), n);
    original->Unlock(p, n, nullptr, 0);
    // The original is the only entry in made. It is dropped from the list because it is released
    // by hand here; the copy was never in the list and is released at the end.
    made.erase(made.begin());
    original->Release();
    copy->Play(0, 0, 0);
    auto out = vantor::testing::AdvanceTestMixer(10);
    EXPECT_NEAR(Level(out, 0), 0.5f, 1e-4);
    copy->Release();
}

TEST_F(DsoundTest, BufferDescriptionsAreValidated) {
    struct Case {
        const char* name;
        WAVEFORMATEX format;
        DWORD bytes, flags;
        HRESULT expected;
    };
    // Each of these formats starts out valid and has one field spoiled: the right block align is 4
    // and the right average rate is 44100.
    WAVEFORMATEX badAlign = Pcm(2, 22050, 16);
    badAlign.nBlockAlign = 3;
    WAVEFORMATEX badRate = Pcm(1, 22050, 16);
    badRate.nAvgBytesPerSec = 1;
    WAVEFORMATEX adpcm = Pcm(1, 22050, 16);
    adpcm.wFormatTag = WAVE_FORMAT_ADPCM;
    // Sample layouts that are not supported give DSERR_BADFORMAT, while fields that contradict
    // each other, sizes out of range and flags that do not go together give DSERR_INVALIDPARAM.
    Case cases[] = {
        {"good", Pcm(2, 22050, 16), 400, 0, DS_OK},
        {"24 bits", Pcm(1, 22050, 24), 300, 0, DSERR_BADFORMAT},
        {"3 channels", Pcm(3, 22050, 16), 600, 0, DSERR_BADFORMAT},
        {"block align", badAlign, 400, 0, DSERR_INVALIDPARAM},
        {"average rate", badRate, 400, 0, DSERR_INVALIDPARAM},
        {"not PCM", adpcm, 400, 0, DSERR_BADFORMAT},
        {"too small", Pcm(1, 22050, 16), 2, 0, DSERR_INVALIDPARAM},
        {"too large", Pcm(1, 22050, 16), DSBSIZE_MAX + 1u, 0, DSERR_INVALIDPARAM},
        {"stereo 3D", Pcm(2, 22050, 16), 400, DSBCAPS_CTRL3D, DSERR_INVALIDPARAM},
        {"3D with pan", Pcm(1, 22050, 16), 400, DSBCAPS_CTRL3D | DSBCAPS_CTRLPAN, DSERR_INVALIDPARAM},
    };
    for (Case& c : cases) {
        DSBUFFERDESC d{};
        d.dwSize = sizeof(d);
        d.dwFlags = c.flags;
        d.dwBufferBytes = c.bytes;
        d.lpwfxFormat = &c.format;
        IDirectSoundBuffer* b = nullptr;
        EXPECT_EQ(device->CreateSoundBuffer(&d, &b, nullptr), c.expected) << c.name;
        // The out pointer must be set exactly when creation succeeds.
        EXPECT_EQ(b != nullptr, c.expected == DS_OK) << c.name;
        if (b) b->Release();
    }
}

TEST_F(DsoundTest, ControlsMustBeAskedFor) {
    // With no control flags, setters and the pan getter are refused even for values that are in
    // range, and the 3D interface is not offered.
    auto* b = Constant(0, 100, 0);
    LONG value = 0;
    EXPECT_EQ(b->SetVolume(-100), DSERR_CONTROLUNAVAIL);
    EXPECT_EQ(b->SetPan(100), DSERR_CONTROLUNAVAIL);
    EXPECT_EQ(b->GetPan(&value), DSERR_CONTROLUNAVAIL);
    EXPECT_EQ(b->SetFrequency(22050), DSERR_CONTROLUNAVAIL);
    void* object = nullptr;
    EXPECT_EQ(b->QueryInterface(IID_IDirectSound3DBuffer, &object), E_NOINTERFACE);
}

// Adds a listener, taken from a primary buffer, and keeps the 3D interfaces of the sources so that
// TearDown can release them before the buffers and the device.
class Dsound3DTest : public DsoundTest {
protected:
    void SetUp() override {
        DsoundTest::SetUp();
        DSBUFFERDESC d{};
        d.dwSize = sizeof(d);
        d.dwFlags = DSBCAPS_PRIMARYBUFFER | DSBCAPS_CTRL3D;
        IDirectSoundBuffer* primary = nullptr;
        ASSERT_EQ(device->CreateSoundBuffer(&d, &primary, nullptr), DS_OK);
        ASSERT_EQ(primary->QueryInterface(IID_IDirectSound3DListener, reinterpret_cast<void**>(&listener)), S_OK);
        // The listener holds its own reference and is used after the primary buffer has been let
        // go.
        primary->Release();
    }
    void TearDown() override {
        for (auto* b : buffers3D) b->Release();
        listener->Release();
        DsoundTest::TearDown();
    }
    // A looping 3D source at (x, y, z), heard for 10 ms.
    std::vector<float> HearAt(float x, float y, float z) {
        auto* b = Constant(16384, 4410, DSBCAPS_CTRL3D | DSBCAPS_CTRLFREQUENCY | DSBCAPS_CTRLVOLUME);
        IDirectSound3DBuffer* b3 = nullptr;
        EXPECT_EQ(b->QueryInterface(IID_IDirectSound3DBuffer, reinterpret_cast<void**>(&b3)), S_OK);
        buffers3D.push_back(b3);
        // The position is set before Play so that all of the 10 ms is heard from there.
        b3->SetPosition(x, y, z, DS3D_IMMEDIATE);
        b->Play(0, 0, DSBPLAY_LOOPING);
        auto out = vantor::testing::AdvanceTestMixer(10);
        // Tests call this several times, and a source left looping would be mixed into the next
        // result.
        b->Stop();
        return out;
    }
    IDirectSound3DListener* listener = nullptr;
    std::vector<IDirectSound3DBuffer*> buffers3D;
};

TEST_F(Dsound3DTest, SourceToTheLeftIsLouderLeftAndFadesWithDistance) {
    auto near = HearAt(-2, 0, 0);
    auto far = HearAt(-4, 0, 0);
    EXPECT_GT(Level(near, 0), 2 * Level(near, 1));
    EXPECT_NEAR(Level(near, 0), 0.25f, 1e-3);  // min distance 1: half the level at 2
    EXPECT_NEAR(Level(far, 0), 0.125f, 1e-3);  // and half again at 4
    auto ahead = HearAt(0, 0, 0.5f);           // inside the minimum distance: full level
    EXPECT_NEAR(Level(ahead, 0), 0.5f, 1e-3);
    EXPECT_NEAR(Level(ahead, 1), 0.5f, 1e-3);
}

TEST_F(Dsound3DTest, ListenerOrientationDecidesTheSide) {
    // Turned to face -x, a source at -x is straight ahead and one at -z is on the left.
    listener->SetOrientation(-1, 0, 0, 0, 1, 0, DS3D_IMMEDIATE);
    auto ahead = HearAt(-2, 0, 0);
    EXPECT_NEAR(Level(ahead, 0), Level(ahead, 1), 1e-4);
    auto left = HearAt(0, 0, -2);
    EXPECT_GT(Level(left, 0), 2 * Level(left, 1));
}

TEST_F(Dsound3DTest, DeferredSettingsWaitForTheCommit) {
    auto* b = Constant(16384, 4410, DSBCAPS_CTRL3D | DSBCAPS_CTRLVOLUME);
    IDirectSound3DBuffer* b3 = nullptr;
    ASSERT_EQ(b->QueryInterface(IID_IDirectSound3DBuffer, reinterpret_cast<void**>(&b3)), S_OK);
    buffers3D.push_back(b3);
    b->Play(0, 0, DSBPLAY_LOOPING);
    b3->SetPosition(0, 0, 4, DS3D_DEFERRED);
    listener->SetRolloffFactor(2.0f, DS3D_DEFERRED);
    D3DVECTOR stored{};
    b3->GetPosition(&stored);
    // A deferred position can be read back at once, though it is not yet heard: the level below is
    // still the full 0.5 of a source at the listener.
    EXPECT_EQ(stored.z, 4.0f);
    EXPECT_NEAR(Level(vantor::testing::AdvanceTestMixer(10), 0), 0.5f, 1e-3);
    ASSERT_EQ(listener->CommitDeferredSettings(), DS_OK);
    // At distance 4 the normal level is 1/4, and a rolloff of 2 squares it to 1/16, so 0.5 becomes
    // 0.03125. Both deferred settings must have taken effect to reach this.
    EXPECT_NEAR(Level(vantor::testing::AdvanceTestMixer(10), 0), 0.5f / 16, 1e-3);
}

TEST_F(Dsound3DTest, ApproachingSourceSoundsHigher) {
    auto* b = Constant(1000, 44100, DSBCAPS_CTRL3D | DSBCAPS_CTRLFREQUENCY);
    IDirectSound3DBuffer* b3 = nullptr;
    ASSERT_EQ(b->QueryInterface(IID_IDirectSound3DBuffer, reinterpret_cast<void**>(&b3)), S_OK);
    buffers3D.push_back(b3);
    b3->SetPosition(0, 0, 10, DS3D_IMMEDIATE);
    b3->SetVelocity(0, 0, -34.33f, DS3D_IMMEDIATE);  // a tenth of the speed of sound, towards us
    b->Play(0, 0, DSBPLAY_LOOPING);
    vantor::testing::AdvanceTestMixer(100);
    DWORD play = 0;
    b->GetCurrentPosition(&play, nullptr);
    // Half the byte position is the frame count. Moving closer at a tenth of the speed of sound
    // divides the rate by 1 - 0.1, so 100 ms consumes 4410 / 0.9 = 4900 frames instead of 4410.
    EXPECT_NEAR(play / 2.0, 4410 / 0.9, 2.0);
}

TEST(MixerTest, StreamsAreMixedAndClipped) {
    struct Tone : vantor::audio::MixerStream {
        float value;
        explicit Tone(float v) : value(v) {}
        size_t Pull(float* out, size_t frames) override {
            // A stream adds to what is already in the output; assigning would wipe out the streams
            // pulled before it.
            for (size_t i = 0; i < frames * 2; ++i) out[i] += value;
            return frames;
        }
    };
    vantor::testing::UseTestMixer();
    // A null stream is refused with the id 0.
    EXPECT_EQ(vantor::audio::AddMixerStream(nullptr), 0);
    int a = vantor::audio::AddMixerStream(std::make_shared<Tone>(0.25f));
    int b = vantor::audio::AddMixerStream(std::make_shared<Tone>(0.5f));
    auto out = vantor::testing::AdvanceTestMixer(1);
    // 1 ms is 44.1 frames, of which 44 whole ones are delivered.
    ASSERT_EQ(out.size(), 44u * 2);
    EXPECT_FLOAT_EQ(out[0], 0.75f);
    int c = vantor::audio::AddMixerStream(std::make_shared<Tone>(0.5f));
    // The sum is 1.25, clipped to 1.0.
    EXPECT_FLOAT_EQ(vantor::testing::AdvanceTestMixer(1)[1], 1.0f);
    vantor::audio::RemoveMixerStream(b);
    vantor::audio::RemoveMixerStream(c);
    EXPECT_FLOAT_EQ(vantor::testing::AdvanceTestMixer(1)[0], 0.25f);
    vantor::audio::RemoveMixerStream(a);
    // Frames follow the total time, so a thousand 1 ms steps make exactly one second.
    size_t frames = 0;
    // Three 1 ms steps came before, so the running total goes from 132 whole frames to 44232, a
    // difference of 44100. Dropping the 0.1 frame at each step would give 44000.
    for (int i = 0; i < 1000; ++i) frames += vantor::testing::AdvanceTestMixer(1).size() / 2;
    EXPECT_EQ(frames, 44100u);
}

}  // namespace
