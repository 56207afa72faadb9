// The music library: file tracks heard through the test mixer, CD tracks through a recorded
// MCI command string sender, errors through the error word.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "media2d/music/music_commands.h"
#include "media2d/music/music_library.h"
#include "platform/dshow/filter_graph.h"
#include "platform/dshow/filter_graph_hooks.h"
#include "platform/mixer/mixer.h"
#include "platform/mixer/mixer_hooks.h"
#include "platform/testing/message_boxes.h"
#include "platform/winmm/mixer_volume.h"
#include "platform/winmm/mixer_volume_hooks.h"
#include "runtime/core/core_record.h"
#include "runtime/core/errors.h"
#include "runtime/core/numbered_store_hooks.h"
#include "tests/platform/dshow_test_files.h"
#include "tests/support/long_paths.h"

namespace {

using vantor::test::Level;
using vantor::test::Pitch;
using vantor::test::ToneAmplitude;
using vantor::test::ToneFiles;
using vantor::testing::AdvanceTestMixer;

// The CD the recorder pretends to have.
std::vector<std::string> mciCommands;
// These answers are globals that SetUp does not reset. A test that changes them has to put them
// back, or the next CD test starts with the wrong disc or mode.
int cdTrackCount = 10;
std::string cdMode = "playing";

// Logs each command, whether or not it has an answer. Only the two status questions get text;
// other commands get an empty string. The return value of 0 is MCI's success code, so no command
// ever fails here.
DWORD RecordMci(const char* command, char* answer, UINT answerSize, HWND) {
    mciCommands.push_back(command);
    std::string reply;
    if (std::string(command) == "status cdaudio number of tracks") reply = std::to_string(cdTrackCount);
    else if (std::string(command) == "status cdaudio mode") reply = cdMode;
    if (answer && answerSize) snprintf(answer, answerSize, "%s", reply.c_str());
    return 0;
}

// Runs the library without the engine's frame loop. Nothing calls Update() unless the test does,
// either directly or through Frames(), so a test decides exactly when the end of a track is
// noticed.
class MusicTest : public ::testing::Test {
protected:
    void SetUp() override {
        vantor::testing::UseTestMixer();
        vantor::music::Constructor(nullptr);
        vantor::music::SetErrorHandler(vantor::core::RuntimeErrorWordAddress());
        vantor::music::PassCoreData(GetCoreRecord());
        *vantor::core::RuntimeErrorWordAddress() = 0;
        vantor::testing::ClearMessageBoxLog();
        mciCommands.clear();
    }
    void TearDown() override {
        // The library goes first, while the recorder is still in place, so that the stop and close
        // it sends for an open CD do not reach the default sender. The graph count then serves as
        // a leak check for every test.
        vantor::music::Destructor();
        vantor::music::SetMciCommandSender(nullptr);
        EXPECT_EQ(vantor::testing::LiveFilterGraphCount(), 0);
    }
    // The error word since the last call.
    static int Error() {
        int code = *vantor::core::RuntimeErrorWordAddress();
        *vantor::core::RuntimeErrorWordAddress() = 0;
        return code;
    }
    static std::vector<std::string> Warnings() {
        std::vector<std::string> texts;
        for (const auto& box : vantor::testing::MessageBoxLog()) texts.push_back(box.text);
        return texts;
    }
    // An MP3 track of the tone; empty (and a failure) when lame is missing.
    std::string Track(const std::string& name, double hz, int ms) {
        // ASSERT_TRUE needs a function that returns void, so this check only records the failure
        // and the test goes on with whatever Mp3() returns.
        EXPECT_TRUE(ToneFiles::HaveLame()) << "lame is not installed (scripts/setup installs it)";
        return files.Mp3(name + ".mp3", hz, ms);
    }
    // Mixes in frame-sized steps, running the library's per-frame update after each.
    static std::vector<float> Frames(int count, int ms = 20) {
        // The default step is 20 ms, so Frames(5) is 100 ms of sound and five updates. An end
        // reached inside a step is seen by the update right after it.
        std::vector<float> all;
        for (int i = 0; i < count; ++i) {
            auto part = AdvanceTestMixer(uint32_t(ms));
            all.insert(all.end(), part.begin(), part.end());
            vantor::music::Update();
        }
        return all;
    }
    ToneFiles files;
};

// The track lasts about 400 ms. Ten frames reach 200 ms, where it must still be playing, and
// fifteen more reach 500 ms, past the end.
TEST_F(MusicTest, Mp3TrackPlaysAtItsPitchAndEndsOnce) {
    ASSERT_TRUE(ToneFiles::HaveLame()) << "lame is not installed (scripts/setup installs it)";
    LoadMusic(files.Mp3("title.mp3", 440, 400).c_str(), 1);
    ASSERT_EQ(Error(), 0);
    EXPECT_EQ(MusicExists(1), 1);
    EXPECT_EQ(GetMusicVolume(1), 100);
    EXPECT_EQ(GetMusicSpeed(1), 100);
    EXPECT_EQ(IsMusicPlaying(1), 0);
    EXPECT_LT(Level(Frames(3)), 1e-6);  // loading does not start the graph
    PlayMusic(1);
    EXPECT_EQ(IsMusicPlaying(1), 1);
    EXPECT_EQ(IsMusicLooping(1), 0);
    auto heard = Frames(10);
    // The second argument is the frame where measuring starts: 2205 frames at 44100 Hz leave out
    // the first 50 ms.
    EXPECT_NEAR(Pitch(heard, 2205), 440.0, 5.0);
    EXPECT_EQ(IsMusicPlaying(1), 1);
    Frames(15);
    EXPECT_EQ(IsMusicPlaying(1), 0);  // the end was seen by the update
    EXPECT_EQ(Error(), 0);
}

// Each run of 15 frames is 300 ms against a track of about 200 ms, so the end is passed in both
// runs. The second run shows that a restarted track can be restarted again.
TEST_F(MusicTest, LoopRestartsAtTheEndAndStaysPlaying) {
    LoadMusic(Track("idle", 550, 200).c_str(), 2);
    LoopMusic(2);
    EXPECT_EQ(IsMusicLooping(2), 1);
    Frames(15);  // past the end: the update rewinds
    EXPECT_EQ(IsMusicPlaying(2), 1);
    EXPECT_EQ(IsMusicLooping(2), 1);
    auto again = Frames(5);
    EXPECT_NEAR(Pitch(again), 550.0, 8.0);
    Frames(15);
    EXPECT_EQ(IsMusicPlaying(2), 1);
    EXPECT_GT(Level(Frames(3)), 0.05);
}

// At 2000 ms the track is far longer than the 400 ms mixed here, so any silence comes from the
// pause or the stop and not from the end. Pausing clears the playing state but keeps the track
// resumable; stopping also clears the looping state.
TEST_F(MusicTest, StopRewindsPauseHoldsAndResumeGoesOn) {
    LoadMusic(Track("combat", 440, 2000).c_str(), 3);
    LoopMusic(3);
    Frames(5);
    PauseMusic(3);
    EXPECT_EQ(IsMusicPaused(3), 1);
    EXPECT_EQ(IsMusicPlaying(3), 0);
    EXPECT_LT(Level(Frames(5)), 1e-6);
    ResumeMusic(3);
    EXPECT_EQ(IsMusicPaused(3), 0);
    EXPECT_EQ(IsMusicPlaying(3), 1);
    EXPECT_GT(Level(Frames(5)), 0.2);
    StopMusic(3);
    EXPECT_EQ(IsMusicPlaying(3), 0);
    EXPECT_EQ(IsMusicLooping(3), 0);
    EXPECT_LT(Level(Frames(5)), 1e-6);
    EXPECT_EQ(Error(), 0);
    EXPECT_TRUE(Warnings().empty());
}

TEST_F(MusicTest, VolumeFollowsQuarterDecibelSteps) {
    LoadMusic(Track("v", 440, 3000).c_str(), 4);
    PlayMusic(4);
    Frames(2);
    const double full = Level(Frames(5));
    // Gains are relative to the level measured at full volume, so the track's own loudness drops
    // out. For volume 50 the exponent is (50 - 100) x 25 / 2000 = -0.625, and 10^-0.625 is 0.2371.
    struct Case {
        int volume;
        double gain;  // 10^((volume - 100) x 25 / 2000)
    };
    // Volume 0 and below are true silence and do not follow the formula, which would still give
    // 0.056 at 0. The case of 100 comes last because the check after the loop needs the graph to
    // be at full volume.
    const Case cases[] = {{50, 0.2371}, {1, 0.0575}, {0, 0.0}, {-5, 0.0}, {100, 1.0}};
    for (const Case& c : cases) {
        SetMusicVolume(4, c.volume);
        EXPECT_EQ(GetMusicVolume(4), c.volume);
        EXPECT_NEAR(Level(Frames(5)), full * c.gain, 0.01) << c.volume;
    }
    SetMusicVolume(4, 150);  // beyond full volume: the graph refuses it and keeps its volume
    EXPECT_EQ(GetMusicVolume(4), 150);
    EXPECT_NEAR(Level(Frames(5)), full, 0.01);
    EXPECT_EQ(Error(), 0);
}

TEST_F(MusicTest, SpeedScalesThePitchAndRunsTheTrack) {
    LoadMusic(Track("s", 440, 3000).c_str(), 5);
    // 440 Hz at 200 percent is heard as 880 Hz, and at 50 percent as 220 Hz. The refused -1
    // further down leaves the stored speed at 50.
    SetMusicSpeed(5, 200);  // runs the track but leaves its playing byte
    EXPECT_EQ(GetMusicSpeed(5), 200);
    EXPECT_EQ(IsMusicPlaying(5), 0);
    auto fast = Frames(5);
    EXPECT_NEAR(Pitch(fast, 2205), 880.0, 12.0);
    SetMusicSpeed(5, 50);
    EXPECT_NEAR(Pitch(Frames(8), 2205), 220.0, 4.0);
    SetMusicSpeed(5, -1);
    EXPECT_EQ(Error(), 3506);
    EXPECT_EQ(GetMusicSpeed(5), 50);
}

TEST_F(MusicTest, TwoTracksPlayTogether) {
    LoadMusic(Track("win", 440, 2000).c_str(), 1);
    LoadMusic(Track("lose", 660, 2000).c_str(), 2);
    LoopMusic(1);
    PlayMusic(2);
    auto both = Frames(5);
    // Only track 2 stops. Its 660 Hz tone must vanish while track 1 keeps its level, which shows
    // that each track has a graph of its own.
    StopMusic(2);
    auto one = Frames(5);
    EXPECT_GT(ToneAmplitude(both, 440, 2205), 0.4);
    EXPECT_GT(ToneAmplitude(both, 660, 2205), 0.4);
    EXPECT_GT(ToneAmplitude(one, 440, 2205), 0.4);
    EXPECT_LT(ToneAmplitude(one, 660, 2205), 0.02);
    EXPECT_EQ(IsMusicPlaying(1), 1);
}

TEST_F(MusicTest, BadFilesReport3502AndOtherTracksPlayOn) {
    LoadMusic(Track("title", 440, 3000).c_str(), 1);
    LoopMusic(1);
    std::string source = Track("src", 440, 500);
    const std::string bad[] = {
        files.Dir() + "/missing.mp3",
        files.Truncated("cut.mp3", source, 100),
        files.Text("notes.mp3", "this is a text file, not music\n"),
        "",
    };
    // Number 7 is used for every bad name, so a failed load that left it taken would show up as a
    // different error on the next one.
    for (const std::string& name : bad) {
        LoadMusic(name.c_str(), 7);
        EXPECT_EQ(Error(), 3502) << name;
        EXPECT_EQ(MusicExists(7), 0) << name;
    }
    // Null has its own call because a std::string in the list above cannot be built from a null
    // pointer.
    LoadMusic(nullptr, 7);
    EXPECT_EQ(Error(), 3502);
    // The one live graph is that of track 1; each failed load has freed its own.
    EXPECT_EQ(vantor::testing::LiveFilterGraphCount(), 1);
    EXPECT_NEAR(Pitch(Frames(5), 2205), 440.0, 5.0);
    EXPECT_EQ(IsMusicPlaying(1), 1);
}

TEST_F(MusicTest, FailedInterfaceQueryReleasesTheGraph) {
    const GUID* later[] = {&IID_IMediaControl, &IID_IMediaSeeking, &IID_IMediaPosition};
    std::string name = files.Wav("a.wav", 440, 100);
    // Each round makes a different interface query fail after the graph exists. The count is read
    // at once, so a graph kept alive by an interface obtained earlier is caught in the round that
    // leaked it.
    for (const GUID* iid : later) {
        vantor::testing::FailFilterGraphInterface(iid);
        LoadMusic(name.c_str(), 1);
        EXPECT_EQ(Error(), 3502);
        EXPECT_EQ(MusicExists(1), 0);
        EXPECT_EQ(vantor::testing::LiveFilterGraphCount(), 0);
    }
    // Passing null ends the interface failures, so the next load can fail only because no graph is
    // created. The last load then shows that the failures left number 1 free.
    vantor::testing::FailFilterGraphInterface(nullptr);
    vantor::testing::FailFilterGraphCreation(true);
    LoadMusic(name.c_str(), 1);
    EXPECT_EQ(Error(), 3502);
    vantor::testing::FailFilterGraphCreation(false);
    LoadMusic(name.c_str(), 1);
    EXPECT_EQ(Error(), 0);
    EXPECT_EQ(MusicExists(1), 1);
}

TEST_F(MusicTest, NumbersAreCheckedByEveryCommand) {
    LoadMusic(files.Wav("a.wav", 440, 100).c_str(), 1);
    // A number in use is refused with 3503; the load does not replace the track.
    LoadMusic(files.Wav("b.wav", 440, 100).c_str(), 1);
    EXPECT_EQ(Error(), 3503);
    LoadMusic(files.Wav("b.wav", 440, 100).c_str(), 0);
    EXPECT_EQ(Error(), 3501);
    using Command = void (*)(int);
    // Lambdas without captures convert to the plain function pointer type. They supply the second
    // argument or drop the return value, so that one loop can drive all the commands.
    const Command commands[] = {DeleteMusic,
                                PlayMusic,
                                LoopMusic,
                                StopMusic,
                                PauseMusic,
                                ResumeMusic,
                                [](int m) { SetMusicVolume(m, 50); },
                                [](int m) { SetMusicSpeed(m, 50); },
                                [](int m) { IsMusicPlaying(m); },
                                [](int m) { IsMusicLooping(m); },
                                [](int m) { IsMusicPaused(m); },
                                [](int m) { GetMusicVolume(m); },
                                [](int m) { GetMusicSpeed(m); }};
    // 0 and 22000001 lie outside the allowed numbers and give 3501. 9 is allowed but holds no
    // track, which gives 3504.
    for (Command command : commands) {
        command(0);
        EXPECT_EQ(Error(), 3501);
        command(22000001);
        EXPECT_EQ(Error(), 3501);
        command(9);
        EXPECT_EQ(Error(), 3504);
    }
    // MusicExists differs from the commands above: a number out of range is still an error, but an
    // allowed number without a track is a plain 0 with no error.
    EXPECT_EQ(MusicExists(-1), 0);
    EXPECT_EQ(Error(), 3501);
    EXPECT_EQ(MusicExists(9), 0);
    EXPECT_EQ(Error(), 0);
    EXPECT_EQ(GetMusicVolume(9), 0);
    DeleteMusic(1);
    EXPECT_EQ(MusicExists(1), 0);
    EXPECT_EQ(vantor::testing::LiveFilterGraphCount(), 0);
}

TEST_F(MusicTest, PausedTrackKeepsItsEndUntilResumedWhileLaterTracksAreServiced) {
    LoadMusic(files.Wav("a.wav", 440, 100).c_str(), 1);
    LoadMusic(files.Wav("b.wav", 660, 100).c_str(), 2);
    PlayMusic(1);
    PlayMusic(2);
    // The mixer is advanced directly because Frames() would run an update after each step and use
    // up the ends before the pause. 200 ms is past the end of both 100 ms tracks.
    AdvanceTestMixer(200);  // both ends are queued
    PauseMusic(1);
    vantor::music::Update();
    EXPECT_EQ(IsMusicPlaying(2), 0);
    // Resuming marks the track as playing although its end is already waiting; the following
    // update is what finds that end and clears the mark.
    ResumeMusic(1);
    EXPECT_EQ(IsMusicPlaying(1), 1);
    vantor::music::Update();
    EXPECT_EQ(IsMusicPlaying(1), 0);
}

TEST_F(MusicTest, PlayAfterTheEndWithoutStopRunsFromTheEnd) {
    LoadMusic(files.Wav("a.wav", 440, 100).c_str(), 1);
    PlayMusic(1);
    Frames(10);
    EXPECT_EQ(IsMusicPlaying(1), 0);
    // Playing does not rewind. The position is still at the end after the first run, so nothing is
    // heard until StopMusic has taken it back to the start.
    PlayMusic(1);
    EXPECT_LT(Level(Frames(5)), 1e-6);
    StopMusic(1);
    PlayMusic(1);
    EXPECT_GT(Level(Frames(3)), 0.2);
}

TEST_F(MusicTest, CdTrackPlaysToTheNextTrackOrToTheEndOfTheDisc) {
    // The recorder must be in place before the first CD load, since loading already sends
    // commands.
    vantor::music::SetMciCommandSender(RecordMci);
    cdTrackCount = 10;
    LoadCdMusic(3, 1);
    LoadCdMusic(10, 2);
    EXPECT_EQ(Error(), 0);
    PlayMusic(1);
    LoopMusic(2);
    // Each load opens the device and sets the tmsf format, in which plain numbers mean tracks.
    // Track 3 of 10 plays up to the start of 4. Track 10 is the last one, so its command has no
    // end. The track count is asked for before each play.
    const std::vector<std::string> expected = {"open cdaudio",
                                               "set cdaudio time format tmsf",
                                               "open cdaudio",
                                               "set cdaudio time format tmsf",
                                               "status cdaudio number of tracks",
                                               "play cdaudio from 3 to 4",
                                               "status cdaudio number of tracks",
                                               "play cdaudio from 10"};
    EXPECT_EQ(mciCommands, expected);
    EXPECT_EQ(GetCdTrackCount(), 10);

    // Once the device reports it stopped, the looping track plays again and the other ends.
    mciCommands.clear();
    cdMode = "stopped";
    vantor::music::Update();
    EXPECT_EQ(IsMusicPlaying(1), 0);
    EXPECT_EQ(IsMusicPlaying(2), 1);
    EXPECT_EQ(mciCommands.back(), "play cdaudio from 10");
    // Put back before the remaining steps, and because the mode outlives this test.
    cdMode = "playing";

    mciCommands.clear();
    PauseMusic(2);
    ResumeMusic(2);
    StopMusic(2);
    EXPECT_EQ(mciCommands, (std::vector<std::string>{"pause cdaudio", "resume cdaudio", "stop cdaudio"}));
    // A CD track has no graph and so no position interface: the change gives a message box and the
    // speed stays 100.
    SetMusicSpeed(2, 150);
    EXPECT_EQ(Warnings(), std::vector<std::string>{"SetMusicSpeed - invalid pMediaPosition interface"});
    EXPECT_EQ(GetMusicSpeed(2), 100);
    mciCommands.clear();
    // Called here so that its commands can be checked: one stop and one close, although two CD
    // tracks were loaded. TearDown calls it again, so a second call has to be harmless.
    vantor::music::Destructor();
    EXPECT_EQ(mciCommands, (std::vector<std::string>{"stop cdaudio", "close cdaudio"}));
    EXPECT_EQ(MusicExists(1), 0);
}

TEST_F(MusicTest, CdNumbersAndTheMissingCdDevice) {
    // A bad CD track number gives 3508, while a bad music number gives 3501.
    LoadCdMusic(0, 1);
    EXPECT_EQ(Error(), 3508);
    LoadCdMusic(22000001, 1);
    EXPECT_EQ(Error(), 3508);
    LoadCdMusic(1, 0);
    EXPECT_EQ(Error(), 3501);
    LoadCdMusic(1, 1);
    LoadCdMusic(2, 1);
    EXPECT_EQ(Error(), 3503);
    // No CD device here: the commands go unanswered and nothing fails.
    EXPECT_EQ(GetCdTrackCount(), 0);
    PlayMusic(1);
    EXPECT_EQ(IsMusicPlaying(1), 1);
    // An unanswered mode question does not count as stopped, so the update leaves the track marked
    // as playing.
    vantor::music::Update();
    EXPECT_EQ(IsMusicPlaying(1), 1);
    EXPECT_EQ(Error(), 0);
}

TEST_F(MusicTest, CdVolumeSetsTheSpeakerControlWhenAMixerExists) {
    LoadCdMusic(1, 1);
    SetMusicVolume(1, 40);  // no mixer device: nothing happens
    EXPECT_EQ(GetMusicVolume(1), 40);
    vantor::testing::UseFakeAudioMixer(0, 65535);
    SetMusicVolume(1, 40);
    EXPECT_EQ(vantor::testing::FakeAudioMixerVolume(), 26214u);  // trunc(65535 / 100 x 40)
    // The mixer is opened just for the change and is closed again afterwards.
    EXPECT_FALSE(vantor::testing::FakeAudioMixerOpen());
    vantor::testing::RemoveFakeAudioMixer();
    EXPECT_EQ(Error(), 0);
    EXPECT_TRUE(Warnings().empty());
}

TEST_F(MusicTest, NameHooksSeeTheNameAroundTheLoad) {
    // The hooks are plain function pointers, so their lambdas cannot capture. Static variables are
    // how they reach the log and the folder.
    static std::vector<std::string> calls;
    static std::string folder;
    folder = files.Dir();
    files.Wav("hooked.wav", 440, 100);
    CoreRecord* record = GetCoreRecord();
    // The lookup rewrites the name in place, so the two later hooks see the full path and the load
    // opens it.
    record->mediaLookup = [](char* name) {
        calls.push_back(std::string("lookup ") + name);
        std::string full = folder + "/" + name;
        strcpy(name, full.c_str());
    };
    record->mediaUnscramble = [](char* name) { calls.push_back(std::string("unscramble ") + name); };
    record->mediaRescramble = [](char* name) { calls.push_back(std::string("rescramble ") + name); };
    LoadMusic("hooked.wav", 1);
    // The core record outlives the test, and later loads would otherwise still call these hooks.
    record->mediaLookup = record->mediaUnscramble = record->mediaRescramble = nullptr;
    EXPECT_EQ(Error(), 0);
    EXPECT_EQ(MusicExists(1), 1);
    const std::string full = folder + "/hooked.wav";
    EXPECT_EQ(calls, (std::vector<std::string>{"lookup hooked.wav", "unscramble " + full, "rescramble " + full}));
}

}  // namespace

namespace {

// A track whose record cannot be stored takes its graph with it and the load reports 3502
// (it used to report success and leak the graph with its decoder thread).
TEST_F(MusicTest, RecordThatCannotBeStoredReportsTheLoadErrorAndFreesItsGraph) {
    const std::string name = files.Wav("a.wav", 440, 100);
    vantor::core::testing::FailStorePlacements(1);
    LoadMusic(name.c_str(), 1);
    // Turned off before the checks so that the second load, with the same file and number, shows
    // that nothing of the failed one is left behind.
    vantor::core::testing::FailStorePlacements(0);
    EXPECT_EQ(Error(), 3502);
    EXPECT_EQ(MusicExists(1), 0);
    EXPECT_EQ(vantor::testing::LiveFilterGraphCount(), 0);
    LoadMusic(name.c_str(), 1);
    EXPECT_EQ(Error(), 0);
    EXPECT_EQ(MusicExists(1), 1);
}

// A name longer than the name buffer is refused, not cut to the name of another file.
TEST_F(MusicTest, NamesOf260CharactersOrMoreAreRefused) {
    // 259 characters and the closing zero exactly fill a buffer of 260.
    const std::string fits = vantor::test::PathOfLength(files.Dir(), 259, ".wav");
    ASSERT_EQ(fits.size(), 259u);
    // Wav() takes a name inside its folder, so the folder and the slash are cut off the full path.
    files.Wav(fits.substr(files.Dir().size() + 1), 440, 100);
    LoadMusic(fits.c_str(), 1);
    EXPECT_EQ(Error(), 0);
    EXPECT_EQ(MusicExists(1), 1);
    // These names have 260 and 659 characters. Cut to 259, either would name the file that exists,
    // and the load would wrongly succeed.
    for (const std::string& name : {fits + "x", fits + std::string(400, 'x')}) {
        LoadMusic(name.c_str(), 2);
        EXPECT_EQ(Error(), 3502) << name.size();
        EXPECT_EQ(MusicExists(2), 0);
    }
}

}  // namespace
