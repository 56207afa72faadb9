/*
 * Drives the numbered sound commands and checks them through their queries, the DirectSound
 * buffers behind them and the output of a test mixer. SoundLibraryTest gives each test a started
 * library and a scratch folder; a test writes WAV files there, issues commands and reads the
 * outcome with TakeError, which also clears the shared error word. Sound moves on when
 * AdvanceTestMixer renders some milliseconds, and the library's playing state and loop ranges
 * catch up at vantor::sound::Update, so the order of those two calls decides what a check sees.
 * Other groups run with no sound device, with failing allocations and with the music library
 * beside the sound one.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>

#include "media2d/music/music_commands.h"
#include "media2d/music/music_library.h"
#include "media2d/sound/sound_commands.h"
#include "media2d/sound/sound_library.h"
#include "platform/base/regular_file_hooks.h"
#include "platform/dsound/dsound.h"
#include "platform/dsound/dsound_hooks.h"
#include "platform/mixer/mixer.h"
#include "platform/mixer/mixer_hooks.h"
#include "runtime/core/core_record.h"
#include "runtime/core/numbered_store_hooks.h"
#include "sound_test_support.h"
#include "tests/support/long_paths.h"

using namespace soundtest;
using vantor::testing::AdvanceTestMixer;

namespace {

// Goes past the commands to the first buffer of the record. The answer is null for a number that
// holds no sound, so tests that use the result directly must have loaded the number first.
IDirectSoundBuffer* BufferOf(int sound) {
    vantor::sound::SoundRecord* record = vantor::sound::Library().sounds.Find(sound);
    return record && record->sound ? record->sound->BufferAt(0) : nullptr;
}

// The play cursor is a byte offset, not a frame number: frame 1102 of a mono 16-bit sound reads as
// 2204. A missing buffer also answers 0, so a check for 0 says something about position just when
// the sound is loaded.
DWORD CursorOf(int sound) {
    DWORD play = 0;
    if (IDirectSoundBuffer* b = BufferOf(sound)) b->GetCurrentPosition(&play, nullptr);
    return play;
}

class SoundCommandsTest : public SoundLibraryTest {};

// The rows run in order against one library: number 1 holds a 2D sound, 2 a 3D sound, and 3, 5 and
// 9 are free. A refused command must leave that state alone, because later rows count on it.
TEST_F(SoundCommandsTest, EveryErrorNumberComesFromItsCommand) {
    std::string mono = ConstantWav("mono.wav", 1000, 2205);
    std::string stereo = ConstantWav("stereo.wav", 1000, 2205, 2);
    // Eighteen bytes in all: the RIFF length claims almost 4 GB, and the file ends halfway through
    // the four-byte length of the format chunk.
    std::string hostile = scratch.File("hostile.wav");
    WriteBytes(hostile, {'R', 'I', 'F', 'F', 0xFF, 0xFF, 0xFF, 0xFF, 'W', 'A', 'V', 'E', 'f', 'm', 't', ' ', 16, 0});
    LoadSound(mono.c_str(), 1);
    Load3DSound(mono.c_str(), 2);
    ASSERT_EQ(TakeError(), 0);
    std::string saved = scratch.File("saved.wav");
    struct Case {
        const char* name;
        std::function<void()> command;
        // Zero marks a command that must be accepted, as in the last two rows, which use the exact
        // ends of the pan and speed ranges.
        int error;
    } cases[] = {
        {"load number 0", [&] { LoadSound(mono.c_str(), 0); }, 3001},
        {"load number too large", [&] { LoadSound(mono.c_str(), 22000001); }, 3001},
        {"load empty name", [&] { LoadSound("", 5); }, 3002},
        {"load null name", [&] { LoadSound(nullptr, 5); }, 3002},
        {"load missing file", [&] { LoadSound(scratch.File("missing.wav").c_str(), 5); }, 3002},
        {"load hostile file", [&] { LoadSound(hostile.c_str(), 5); }, 3002},
        {"load ogg", [&] { LoadSound(scratch.File("music.OGG").c_str(), 5); }, 3002},
        {"load 3D stereo", [&] { Load3DSound(stereo.c_str(), 5); }, 3002},
        {"load in use", [&] { LoadSound(mono.c_str(), 1); }, 3003},
        {"clone from 0", [] { CloneSound(3, 0); }, 3001},
        {"clone from missing", [] { CloneSound(3, 9); }, 3004},
        {"clone to 0", [] { CloneSound(0, 1); }, 3001},
        {"clone onto a sound", [] { CloneSound(2, 1); }, 3003},
        {"delete missing", [] { DeleteSound(9); }, 3004},
        {"delete negative", [] { DeleteSound(-1); }, 3001},
        {"play missing", [] { PlaySound(9); }, 3004},
        {"play at a position too far", [] { PlaySound(1, 22000001); }, 3000},
        {"loop missing", [] { LoopSound(9, 0, 100); }, 3004},
        {"stop missing", [] { StopSound(9); }, 3004},
        {"pause number 0", [] { PauseSound(0); }, 3001},
        {"resume missing", [] { ResumeSound(9); }, 3004},
        {"pan too far right", [] { SetSoundPan(1, 10001); }, 3007},
        {"pan too far left", [] { SetSoundPan(1, -10001); }, 3007},
        {"speed too low", [] { SetSoundSpeed(1, 99); }, 3006},
        {"speed too high", [] { SetSoundSpeed(1, 100001); }, 3006},
        {"volume too high", [] { SetSoundVolume(1, 101); }, 3005},
        {"volume negative", [] { SetSoundVolume(1, -1); }, 3005},
        {"exists of 0", [] { EXPECT_EQ(SoundExists(0), 0); }, 3001},
        {"3D of missing", [] { EXPECT_EQ(IsSound3D(9), 0); }, 3004},
        {"playing of 0", [] { EXPECT_EQ(IsSoundPlaying(0), 0); }, 3001},
        {"looping of missing", [] { EXPECT_EQ(IsSoundLooping(9), 0); }, 3004},
        {"paused of missing", [] { EXPECT_EQ(IsSoundPaused(9), 0); }, 3004},
        {"pan of missing", [] { EXPECT_EQ(GetSoundPan(9), 0); }, 3004},
        {"speed of missing", [] { EXPECT_EQ(GetSoundSpeed(9), 0); }, 3004},
        {"volume of missing", [] { EXPECT_EQ(GetSoundVolume(9), 0); }, 3004},
        {"position missing", [] { PositionSound(9, 1, 2, 3); }, 3004},
        {"position x of missing", [] { EXPECT_EQ(SoundPositionX(9), 0.0f); }, 3004},
        {"position y of 0", [] { EXPECT_EQ(SoundPositionY(0), 0.0f); }, 3001},
        {"position z of missing", [] { EXPECT_EQ(SoundPositionZ(9), 0.0f); }, 3004},
        {"record number 0", [] { RecordSound(0); }, 3001},
        {"save a loaded sound", [&] { SaveSound(saved.c_str(), 1); }, 3008},
        {"save missing", [&] { SaveSound(saved.c_str(), 9); }, 3004},
        {"pan at the left end", [] { SetSoundPan(1, -10000); }, 0},
        {"speed at the top", [] { SetSoundSpeed(1, 100000); }, 0},
    };
    // TakeError clears the word after every row, so an error left by one command cannot pass as
    // the result of the next.
    for (const Case& c : cases) {
        c.command();
        EXPECT_EQ(TakeError(), c.error) << c.name;
    }
    EXPECT_EQ(SoundExists(5), 0);  // failed loads leave the number free
    // The refused load and clone onto numbers in use have not removed the sound that was there.
    EXPECT_EQ(SoundExists(1), 1);
    EXPECT_EQ(TakeError(), 0);
}

TEST_F(SoundCommandsTest, LoadedSoundsReportTheirSettings) {
    std::string mono = ConstantWav("mono.wav", 1000, 2205);
    LoadSound(mono.c_str(), 1);
    Load3DSound(mono.c_str(), 2);
    EXPECT_EQ(GetCoreRecord()->lastLoadingStep, 15031);
    EXPECT_EQ(IsSound3D(1), 0);
    EXPECT_EQ(IsSound3D(2), 1);
    EXPECT_EQ(GetSoundPan(2), 0);
    EXPECT_EQ(GetSoundVolume(1), 100);
    // A new sound starts at its file's own sample rate, here the 22050 Hz that ConstantWav uses by
    // default.
    EXPECT_EQ(GetSoundSpeed(1), 22050);
    SetSoundPan(1, -2500);
    EXPECT_EQ(GetSoundPan(1), -2500);
    SetSoundPan(2, 3000);  // 3D sounds have no pan control
    EXPECT_EQ(GetSoundPan(2), 0);
    struct Case {
        int volume;
        // Volume maps linearly to hundredths of a decibel, 96 for each step below 100: 50 gives
        // (50 - 100) * 96 = -4800, and 1 gives -99 * 96 = -9504.
        LONG hundredths;
    } cases[] = {{100, 0}, {50, -4800}, {0, -9600}, {1, -9504}};
    for (const Case& c : cases) {
        SetSoundVolume(1, c.volume);
        // Starts at 1, which no case expects, so a GetVolume that wrote nothing would be noticed.
        LONG volume = 1;
        BufferOf(1)->GetVolume(&volume);
        EXPECT_EQ(volume, c.hundredths) << c.volume;
        EXPECT_EQ(GetSoundVolume(1), c.volume);
    }
    // The raw setter skips the 0 to 100 scale and its range check, and the query then answers the
    // raw number unchanged.
    vantor::sound::SetSoundVolumeRaw(1, -1234);
    EXPECT_EQ(GetSoundVolume(1), -1234);
    EXPECT_EQ(TakeError(), 0);
}

// A sample of 16384 is half of the 16-bit full scale of 32768, hence the level of 0.5. The 200 ms
// sound keeps playing through all the steps, so the time used by each one counts towards the end
// checked last.
TEST_F(SoundCommandsTest, PlayedSoundIsHeardAtItsLevelAndVolumePanAndSpeedChangeIt) {
    LoadSound(ConstantWav("mono.wav", 16384, 4410).c_str(), 1);
    PlaySound(1);
    auto out = AdvanceTestMixer(20);
    EXPECT_NEAR(Level(out, 0), 0.5f, 1e-4);
    EXPECT_NEAR(Level(out, 1), 0.5f, 1e-4);
    SetSoundVolume(1, 75);  // -24 dB
    // The 25 steps below 100 make -2400 hundredths of a decibel. Amplitude is 10 to the power of
    // hundredths / 2000, about 0.063 here, so the level falls to roughly 0.032.
    EXPECT_NEAR(Level(AdvanceTestMixer(20), 0), 0.5f * std::pow(10.0f, -2400 / 2000.0f), 1e-4);
    SetSoundVolume(1, 100);
    SetSoundPan(1, 10000);
    out = AdvanceTestMixer(20);
    // Pan at the far right silences the left channel completely and leaves the right one at its
    // former level.
    EXPECT_EQ(Level(out, 0), 0.0f);
    EXPECT_NEAR(Level(out, 1), 0.5f, 1e-4);
    SetSoundPan(1, 0);
    // 4410 frames at 22050 Hz last 200 ms; at 44100 Hz the 140 ms left play in 70 ms.
    SetSoundSpeed(1, 44100);
    out = AdvanceTestMixer(100);
    // At the mixer's 44100 Hz, 70 ms are 3087 frames. The three frames after that are left
    // unchecked so that the exact edge of the sound does not matter.
    EXPECT_NEAR(Level(out, 0, 0, 3087), 0.5f, 1e-3);
    EXPECT_EQ(Level(out, 0, 3090), 0.0f);
}

// IsSoundPlaying answers from the library's own state, which Update brings in line with the
// buffer. The 20 ms sound is over after 30 ms of mixing, yet it still counts as playing until
// Update runs.
TEST_F(SoundCommandsTest, SoundPlayedOnceIsPlayingUntilTheUpdateAfterItEnds) {
    LoadSound(ConstantWav("short.wav", 16384, 441).c_str(), 1);  // 20 ms
    PlaySound(1);
    EXPECT_EQ(IsSoundPlaying(1), 1);
    AdvanceTestMixer(30);
    EXPECT_EQ(IsSoundPlaying(1), 1);
    vantor::sound::Update();
    EXPECT_EQ(IsSoundPlaying(1), 0);
    // The start position counts bytes. The sound has 441 frames of 2 bytes, 882 in all, so 441 is
    // the middle. After 5 ms it must still play; after 11 ms the remaining 10 ms are used up.
    PlaySound(1, 441);  // from the middle: 10 ms left
    AdvanceTestMixer(5);
    vantor::sound::Update();
    EXPECT_EQ(IsSoundPlaying(1), 1);
    AdvanceTestMixer(6);
    vantor::sound::Update();
    EXPECT_EQ(IsSoundPlaying(1), 0);
}

TEST_F(SoundCommandsTest, LoopsAndLoopRangesRepeat) {
    // 100 ms: the first half quiet, the second loud.
    std::vector<int16_t> samples(2205, 4096);
    // Frame 1102 lies 50 ms in. The quiet half has a level of 4096 / 32768 = 0.125 and the loud
    // half 0.5, so the level alone tells which half is being heard.
    std::fill(samples.begin() + 1102, samples.end(), 16384);
    std::string path = scratch.File("halves.wav");
    WriteBytes(path, WavBytes(PcmFormat(1, 22050, 16), Samples16(samples)));
    LoadSound(path.c_str(), 1);

    LoopSound(1);
    EXPECT_EQ(IsSoundLooping(1), 1);
    // Two and a half passes of the 100 ms sound. Without the loop it would have ended long before,
    // and the Update below would clear the playing state.
    auto out = AdvanceTestMixer(250);
    vantor::sound::Update();
    EXPECT_EQ(IsSoundPlaying(1), 1);
    // One pass is 4410 mixer frames and the halves meet about 2204 frames into it. Both windows
    // stay clear of that change and of the wrap.
    EXPECT_NEAR(Level(out, 0, 4410 + 100, 4410 + 2000), 0.125f, 1e-3);  // the second pass
    EXPECT_NEAR(Level(out, 0, 4410 + 2300, 4410 + 4300), 0.5f, 1e-3);

    // From the loud half's start to the end: after wrapping the next update jumps back in.
    LoopSound(1, 2204);
    // From byte 2204 the end is 50 ms away, so 110 ms wrap the buffer and leave the cursor about
    // 60 ms in. Update must still bring it back to 2204, although that place is already past the
    // start of the range.
    AdvanceTestMixer(110);
    vantor::sound::Update();
    EXPECT_EQ(CursorOf(1), 2204u);
    // 40 ms from the start of the loud half end before its 50 ms are over, so no further Update is
    // needed to stay in it.
    EXPECT_NEAR(Level(AdvanceTestMixer(40), 0), 0.5f, 1e-3);

    // A range inside the quiet half, entered at its end: once past it, back to its start.
    LoopSound(1, 200, 1000, 900);
    // The last argument is the entry point. From byte 900, 10 ms move the cursor by about 441
    // bytes, beyond the range's end at 1000, so Update returns it to 200.
    AdvanceTestMixer(10);
    vantor::sound::Update();
    EXPECT_EQ(CursorOf(1), 200u);
    EXPECT_NEAR(Level(AdvanceTestMixer(10), 0), 0.125f, 1e-3);

    // Stopping clears both states and rewinds to the start, unlike PauseSound, which keeps the
    // cursor where it was.
    StopSound(1);
    EXPECT_EQ(IsSoundLooping(1), 0);
    EXPECT_EQ(IsSoundPlaying(1), 0);
    EXPECT_EQ(CursorOf(1), 0u);
    EXPECT_EQ(Level(AdvanceTestMixer(20), 0), 0.0f);
}

TEST_F(SoundCommandsTest, PauseKeepsThePlaceAndResumePlaysOnceToTheEnd) {
    LoadSound(ConstantWav("mono.wav", 16384, 2205).c_str(), 1);  // 100 ms
    LoopSound(1);
    AdvanceTestMixer(40);
    PauseSound(1);
    EXPECT_EQ(IsSoundPaused(1), 1);
    // Read after the pause, so that the comparison below shows the cursor standing still while the
    // mixer goes on for 20 ms.
    DWORD cursor = CursorOf(1);
    EXPECT_EQ(Level(AdvanceTestMixer(20), 0), 0.0f);
    EXPECT_EQ(CursorOf(1), cursor);
    ResumeSound(1);
    EXPECT_EQ(IsSoundPaused(1), 0);
    auto out = AdvanceTestMixer(100);
    // The 60 ms left are 2646 mixer frames; the checks at 2600 and 2700 stand on either side of
    // the end.
    EXPECT_NEAR(Level(out, 0, 0, 2600), 0.5f, 1e-3);  // the 60 ms left
    EXPECT_EQ(Level(out, 0, 2700), 0.0f);             // then it stops: no loop any more
    vantor::sound::Update();
    // Resuming plays the buffer without looping but leaves the library's looping state set, so
    // this query answers 1 while the buffer's own status below is 0.
    EXPECT_EQ(IsSoundLooping(1), 1);
    // Starts nonzero, so the check for 0 cannot pass merely because GetStatus wrote nothing.
    DWORD status = 1;
    BufferOf(1)->GetStatus(&status);
    EXPECT_EQ(status, 0u);
}

// Both sources are deleted before their clones are played, which shows that a clone holds on to
// the sample data by itself. The pair 4 and 5 repeats this for 3D sounds.
TEST_F(SoundCommandsTest, CloneKeepsWorkingAfterItsSourceIsDeleted) {
    LoadSound(ConstantWav("mono.wav", 16384, 4410).c_str(), 1);
    Load3DSound(ConstantWav("mono3d.wav", 8192, 4410).c_str(), 4);
    PlaySound(1);
    CloneSound(2, 1);
    CloneSound(5, 4);
    ASSERT_EQ(TakeError(), 0);
    EXPECT_EQ(IsSound3D(5), 1);
    // The clone of a 3D sound needs a 3D interface of its own, not just a second plain buffer.
    EXPECT_NE(vantor::sound::Library().sounds.Find(5)->buffer3D, nullptr);
    DWORD status = 1;
    BufferOf(1)->GetStatus(&status);
    EXPECT_EQ(status, 0u);  // the source was stopped
    DeleteSound(1);
    DeleteSound(4);
    PlaySound(2);
    EXPECT_NEAR(Level(AdvanceTestMixer(20), 0), 0.5f, 1e-4);
    BYTE* data = nullptr;
    DWORD size = 0;
    // With 1 the call hands out the data pointer and its size; with 0, further down, it sets the
    // caller's pointer to null, so the samples are read in between.
    GetSoundData(2, nullptr, nullptr, nullptr, &data, &size, 1, nullptr);
    ASSERT_NE(data, nullptr);
    // 4410 mono frames of 2 bytes each.
    ASSERT_EQ(size, 8820u);
    // Bytes 100 and 101 are frame 50, low byte first.
    EXPECT_EQ(data[100] | (data[101] << 8), 16384);
    GetSoundData(2, nullptr, nullptr, nullptr, &data, nullptr, 0, nullptr);
    EXPECT_EQ(data, nullptr);
    PlaySound(5);
    AdvanceTestMixer(20);
    EXPECT_EQ(TakeError(), 0);
}

TEST_F(SoundCommandsTest, CloneThatCannotBeMadeIsReported) {
    LoadSound(ConstantWav("mono.wav", 16384, 441).c_str(), 1);
    // With the limit set to the number of buffers already alive, the next one, which the clone
    // needs, cannot be made. The limit is lifted right after the command so that it does not reach
    // later tests.
    vantor::testing::SetLiveSoundBufferLimit(vantor::testing::LiveSoundBufferCount());
    CloneSound(2, 1);
    vantor::testing::SetLiveSoundBufferLimit(-1);
    EXPECT_EQ(TakeError(), 3021);
    EXPECT_EQ(SoundExists(2), 0);
    EXPECT_EQ(SoundExists(1), 1);
}

TEST_F(SoundCommandsTest, NameHooksRunAroundTheLoad) {
    // The hooks are plain function pointers, so their lambdas cannot capture, and what they use
    // must have static storage. The path is assigned separately because a static is initialised
    // just once, while the scratch folder differs from run to run.
    static std::string realName;
    realName = ConstantWav("real.wav", 1000, 100);
    CoreRecord* core = GetCoreRecord();
    core->mediaLookup = [](char* name) {
        // The hook rewrites the name in place, in a buffer of MAX_PATH characters, and leaves
        // names other than the alias as they are.
        if (std::strcmp(name, "alias") == 0) std::snprintf(name, MAX_PATH, "%s", realName.c_str());
    };
    static int rescrambled = 0;
    core->mediaRescramble = [](char*) { ++rescrambled; };
    LoadSound("alias", 3);
    // The hooks live in the core record, not in the library, so they are cleared here or later
    // loads would still run them.
    core->mediaLookup = nullptr;
    core->mediaRescramble = nullptr;
    EXPECT_EQ(TakeError(), 0);
    EXPECT_EQ(SoundExists(3), 1);
    EXPECT_EQ(rescrambled, 1);
}

// A record the store cannot take fails the load or the clone with the library's error and
// leaves the number free.
TEST_F(SoundCommandsTest, RecordsTheStoreCannotTakeAreReported) {
    const std::string mono = ConstantWav("mono.wav", 1000, 100);
    // Makes the next placement in the store fail, and just that one: the same load succeeds when
    // it is repeated below.
    vantor::core::testing::FailStorePlacements(1);
    LoadSound(mono.c_str(), 1);
    EXPECT_EQ(TakeError(), 3002);
    EXPECT_EQ(SoundExists(1), 0);
    LoadSound(mono.c_str(), 1);
    EXPECT_EQ(TakeError(), 0);
    vantor::core::testing::FailStorePlacements(1);
    CloneSound(2, 1);
    // The same number that is reported when the clone's buffer cannot be made.
    EXPECT_EQ(TakeError(), 3021);
    EXPECT_EQ(SoundExists(2), 0);
    vantor::core::testing::FailStorePlacements(0);
}

// A name longer than the name buffer is refused, not cut to the name of another file.
TEST_F(SoundCommandsTest, NamesOf260CharactersOrMoreAreRefused) {
    // 259 characters and the ending null fill a buffer of MAX_PATH, 260, exactly, so this is the
    // longest name that must load.
    const std::string fits = vantor::test::PathOfLength(scratch.Path(), 259, ".wav");
    ASSERT_EQ(fits.size(), 259u);
    WriteBytes(fits, WavBytes(PcmFormat(1, 22050, 16), Samples16(std::vector<int16_t>(100, 1000))));
    LoadSound(fits.c_str(), 1);
    EXPECT_EQ(TakeError(), 0);
    EXPECT_EQ(SoundExists(1), 1);
    // 260 and 659 characters, just over the limit and far over it. Cut to 259, either would become
    // the path of the file written above, so a loader that shortened names would succeed here and
    // fail the check.
    for (const std::string& name : {fits + "x", fits + std::string(400, 'x')}) {
        LoadSound(name.c_str(), 2);
        EXPECT_EQ(TakeError(), 3002) << name.size();
        Load3DSound(name.c_str(), 2);
        EXPECT_EQ(TakeError(), 3002) << name.size();
        EXPECT_EQ(SoundExists(2), 0);
    }
}

// The coded file holds IMA ADPCM, but the loaded sound must report 16-bit PCM at the same rate, so
// the conversion happens during the load.
TEST_F(SoundCommandsTest, CompressedFilesPlayAsPcm) {
    ASSERT_TRUE(HaveSox()) << "sox is not installed (scripts/setup installs it)";
    std::string source = ConstantWav("source.wav", 8000, 22050);
    std::string coded = scratch.File("coded.wav");
    ASSERT_TRUE(RunSox(source + " -e ima-adpcm " + coded));
    LoadSound(coded.c_str(), 1);
    ASSERT_EQ(TakeError(), 0);
    WAVEFORMATEX format{};
    DWORD rate = 0;
    // Null is passed for each value the test does not want; the 1 is the same switch used when
    // asking for data.
    GetSoundData(1, nullptr, &rate, nullptr, nullptr, nullptr, 1, &format);
    EXPECT_EQ(format.wFormatTag, WAVE_FORMAT_PCM);
    EXPECT_EQ(format.wBitsPerSample, 16);
    EXPECT_EQ(rate, 22050u);
    PlaySound(1);
    // The first 441 frames, 10 ms, are skipped because ADPCM needs a few samples to climb to a
    // sudden level. The tolerance is wider than for PCM files because the coding is lossy.
    EXPECT_NEAR(Level(AdvanceTestMixer(200), 0, 441), 8000 / 32768.0f, 2e-3);
}

// The constructor runs a second time with no destructor in between. It must empty the store, so
// that number 1 is free again, and leave a library that can load and play.
TEST_F(SoundCommandsTest, ConstructedAgainStartsAfresh) {
    std::string mono = ConstantWav("mono.wav", 16384, 2205);
    LoadSound(mono.c_str(), 1);
    vantor::sound::Constructor(nullptr);
    EXPECT_EQ(SoundExists(1), 0);
    LoadSound(mono.c_str(), 1);
    PlaySound(1);
    EXPECT_NEAR(Level(AdvanceTestMixer(10), 0), 0.5f, 1e-4);
    EXPECT_EQ(TakeError(), 0);
}

class NoSoundDeviceTest : public SoundLibraryTest {
protected:
    // The failure is switched on before the base SetUp constructs the library, so the library
    // never gets a device. TearDown goes the other way round, lifting it once the library is gone.
    void SetUp() override {
        vantor::testing::FailSoundDeviceCreation(true);
        SoundLibraryTest::SetUp();
    }
    void TearDown() override {
        SoundLibraryTest::TearDown();
        vantor::testing::FailSoundDeviceCreation(false);
    }
};

// Without a device the commands return before they check their arguments. Number 0, a position of
// 22000001 and a volume above 100 are errors with a device, but here the error word stays 0 to the
// end.
TEST_F(NoSoundDeviceTest, EveryCommandIsSilentAndEveryQueryAnswersZero) {
    std::string mono = ConstantWav("mono.wav", 1000, 100);
    LoadSound(mono.c_str(), 1);
    Load3DSound(mono.c_str(), 0);
    CloneSound(2, 1);
    PlaySound(1);
    PlaySound(1, 22000001);
    LoopSound(1);
    StopSound(1);
    SetSoundVolume(1, 500);
    SetSoundPan(1, 0);
    PositionSound(1, 1, 2, 3);
    PositionListener(100, 200, 300);
    RotateListener(0, 90, 0);
    ScaleListener(2);
    RecordSound(1);
    StopRecordingSound();
    SaveSound(mono.c_str(), 1);
    vantor::sound::Update();
    // The load above did nothing, so even a number given a valid file stays free.
    EXPECT_EQ(SoundExists(1), 0);
    EXPECT_EQ(SoundExists(0), 0);
    EXPECT_EQ(IsSoundPlaying(1), 0);
    EXPECT_EQ(GetSoundVolume(1), 0);
    EXPECT_EQ(GetSoundSpeed(1), 0);
    EXPECT_EQ(SoundPositionX(1), 0.0f);
    EXPECT_EQ(GetSoundPositionX(1), 0.0f);
    EXPECT_EQ(ListenerPositionX(), 0.0f);
    EXPECT_EQ(ListenerAngleY(), 0.0f);
    EXPECT_EQ(TakeError(), 0);
}

}  // namespace

namespace {

// Names reach the loaders as Windows-1252 bytes; on disk they are UTF-8. Sound and music
// both find the same file.
TEST_F(SoundCommandsTest, NonAsciiNamesLoadAsSoundAndAsMusic) {
    ConstantWav("caf\xc3\xa9 \xe2\x82\xac.wav", 1000, 2205);  // "café €" on disk
    // In Windows-1252 the two special characters are the single bytes E9 and 80, while the file's
    // name on disk has C3 A9 and E2 82 AC. Opening the given bytes directly would find nothing.
    const std::string name = scratch.File("caf\xe9 \x80.wav");
    // The fixture starts just the sound library, so music is started and ended here. It shares the
    // same error word, which lets TakeError serve both.
    vantor::music::Constructor(nullptr);
    vantor::music::SetErrorHandler(&errorWord);
    vantor::music::PassCoreData(GetCoreRecord());
    LoadSound(name.c_str(), 1);
    EXPECT_EQ(TakeError(), 0);
    EXPECT_EQ(SoundExists(1), 1);
    LoadMusic(name.c_str(), 1);
    EXPECT_EQ(TakeError(), 0);
    EXPECT_EQ(MusicExists(1), 1);
    // A name stored as the code page's own bytes is still found.
    WriteBytes(scratch.File("na\xefve.wav"), ReadBytes(scratch.File("caf\xc3\xa9 \xe2\x82\xac.wav")));
    // Converted to UTF-8, the byte EF would become C3 AF, and no such file exists. The loaders
    // must therefore also try the name as it was given.
    LoadSound(scratch.File("na\xefve.wav").c_str(), 2);
    EXPECT_EQ(TakeError(), 0);
    EXPECT_EQ(SoundExists(2), 1);
    LoadMusic(scratch.File("na\xefve.wav").c_str(), 2);
    EXPECT_EQ(TakeError(), 0);
    EXPECT_EQ(MusicExists(2), 1);
    vantor::music::Destructor();
}

}  // namespace

namespace {

// The file is opened once per load: its format and its samples come from the same bytes.
TEST_F(SoundCommandsTest, AWaveFileIsOpenedOncePerLoad) {
    const std::string mono = ConstantWav("once.wav", 1000, 2205);
    struct Case {
        void (*load)(const char*, int);
        const char* name;
    };
    // Each load takes a new number, since loading onto one in use is refused with 3003.
    int sound = 1;
    for (const Case& c : {Case{LoadSound, "2D"}, Case{Load3DSound, "3D"}}) {
        SCOPED_TRACE(c.name);
        // The counter runs on across loads, so the difference is compared, not the total.
        const long before = vantor::testing::RegularFileOpenCount();
        c.load(mono.c_str(), sound);
        EXPECT_EQ(vantor::testing::RegularFileOpenCount() - before, 1);
        EXPECT_EQ(TakeError(), 0);
        EXPECT_EQ(SoundExists(sound), 1);
        ++sound;
    }
}

}  // namespace
