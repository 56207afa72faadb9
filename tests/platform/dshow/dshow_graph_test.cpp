// The filter graph: rendering WAV and MP3 files, control, seeking, rate, volume and
// balance, and the end-of-stream event, heard through the test mixer.
#include <gtest/gtest.h>

#include <vector>

#include "platform/dshow/audio_source.h"
#include "platform/dshow/dshow.h"
#include "platform/dshow/filter_graph.h"
#include "platform/dshow/filter_graph_hooks.h"
#include "platform/mixer/mixer.h"
#include "platform/mixer/mixer_hooks.h"
#include "tests/platform/dshow_test_files.h"

namespace {

using vantor::test::Level;
using vantor::test::Pitch;
using vantor::test::ToneFiles;

// Widens byte by byte without decoding, so the path must be plain ASCII.
std::u16string Wide(const std::string& s) { return std::u16string(s.begin(), s.end()); }

// One graph and all its interfaces.
struct Graph {
    // All start null, so a Graph whose Render failed part-way can still be destroyed. After a
    // successful Render each one holds its own reference to the same graph.
    IGraphBuilder* builder = nullptr;
    IMediaControl* control = nullptr;
    IMediaEventEx* events = nullptr;
    IMediaSeeking* seeking = nullptr;
    IBasicAudio* audio = nullptr;
    IMediaPosition* position = nullptr;

    // Creates the graph, renders the file and then asks for the other interfaces. A failure of
    // either of the first two steps is returned as it is, for tests that expect a certain error.
    // Call it once per Graph, since a second call would overwrite references still held.
    HRESULT Render(const std::string& path) {
        HRESULT hr = CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder,
                                      reinterpret_cast<void**>(&builder));
        if (FAILED(hr)) return hr;
        std::u16string name = Wide(path);
        hr = builder->RenderFile(name.c_str(), nullptr);
        // The builder is kept on failure, so the destructor still frees the graph.
        if (FAILED(hr)) return hr;
        builder->QueryInterface(IID_IMediaControl, reinterpret_cast<void**>(&control));
        builder->QueryInterface(IID_IMediaEventEx, reinterpret_cast<void**>(&events));
        builder->QueryInterface(IID_IMediaSeeking, reinterpret_cast<void**>(&seeking));
        builder->QueryInterface(IID_IBasicAudio, reinterpret_cast<void**>(&audio));
        builder->QueryInterface(IID_IMediaPosition, reinterpret_cast<void**>(&position));
        return S_OK;
    }
    ~Graph() {
        for (IUnknown* i : std::vector<IUnknown*>{position, audio, seeking, events, control, builder})
            if (i) i->Release();
    }
    // Drains the queue without waiting, since the timeout is 0, and returns the codes in order. A
    // second call therefore shows only what arrived since the first.
    std::vector<LONG> Events() {
        std::vector<LONG> codes;
        LONG code;
        LONG_PTR a, b;
        while (events->GetEvent(&code, &a, &b, 0) == S_OK) {
            codes.push_back(code);
            // Each event fetched is paired with this call, because an event's parameters can own
            // memory.
            events->FreeEventParams(code, a, b);
        }
        return codes;
    }
};

// On the test mixer no real time passes: a test calls AdvanceTestMixer with milliseconds and
// measures the stereo samples it returns. The tone files live in the fixture, so they outlast any
// Graph local to a test.
class FilterGraphTest : public ::testing::Test {
protected:
    void SetUp() override { vantor::testing::UseTestMixer(); }
    ToneFiles files;
};

TEST_F(FilterGraphTest, WavPlaysAtItsPitchAndEndsWithOneCompleteEvent) {
    Graph g;
    ASSERT_EQ(g.Render(files.Wav("a.wav", 440, 300)), S_OK);
    LONGLONG duration = 0;
    ASSERT_EQ(g.seeking->GetDuration(&duration), S_OK);
    // Media time is in units of 100 ns, so 300 ms is 300 * 10000 = 3000000.
    EXPECT_EQ(duration, 3000000);
    // Not running yet: nothing is heard.
    EXPECT_LT(Level(vantor::testing::AdvanceTestMixer(50)), 1e-6);
    ASSERT_EQ(g.control->Run(), S_OK);
    auto out = vantor::testing::AdvanceTestMixer(200);
    EXPECT_NEAR(Pitch(out), 440.0, 4.0);
    // The mean absolute value of a sine is 2/pi of its amplitude, about 0.318 for the 0.5 that Wav
    // writes.
    EXPECT_NEAR(Level(out), 0.5 * 2 / M_PI, 0.02);
    EXPECT_TRUE(g.Events().empty());
    // This span runs from 200 to 400 ms, so the 300 ms tone ends 100 ms into it. Silence is
    // measured from 120 ms, frame 5292, which leaves 20 ms for the tail.
    out = vantor::testing::AdvanceTestMixer(200);
    EXPECT_LT(Level(out, 0, 44100 * 120 / 1000), 1e-6);  // silent after the end
    EXPECT_EQ(g.Events(), std::vector<LONG>{EC_COMPLETE});
    // The end is reported once: running on past it must not queue another event.
    vantor::testing::AdvanceTestMixer(100);
    EXPECT_TRUE(g.Events().empty());
    LONGLONG at = 0;
    g.seeking->GetCurrentPosition(&at);
    EXPECT_EQ(at, duration);
}

TEST_F(FilterGraphTest, Mp3DecodesAtItsPitchAndLength) {
    ASSERT_TRUE(ToneFiles::HaveLame()) << "lame is not installed (scripts/setup installs it)";
    Graph g;
    ASSERT_EQ(g.Render(files.Mp3("a.mp3", 660, 500)), S_OK);
    REFTIME length = 0;
    ASSERT_EQ(g.position->get_Duration(&length), S_OK);
    // MP3 is made of whole frames, about 26 ms each at 44100 Hz, and the encoder pads, so the
    // length is only near 0.5 s.
    EXPECT_NEAR(length, 0.5, 0.03);
    g.control->Run();
    auto out = vantor::testing::AdvanceTestMixer(400);
    // Frames 4410 to 17640 are 100 to 400 ms, which leaves out the encoder's delay at the start.
    EXPECT_NEAR(Pitch(out, 4410, 17640), 660.0, 6.0);
    // That makes 700 ms in all, enough to pass the end even with padding.
    vantor::testing::AdvanceTestMixer(300);
    EXPECT_EQ(g.Events(), std::vector<LONG>{EC_COMPLETE});
}

TEST_F(FilterGraphTest, PauseHoldsThePositionAndStopKeepsIt) {
    Graph g;
    ASSERT_EQ(g.Render(files.Wav("a.wav", 440, 1000)), S_OK);
    g.control->Run();
    vantor::testing::AdvanceTestMixer(100);
    g.control->Pause();
    // No valid state is -1, so a GetState that wrote nothing would be noticed.
    OAFilterState state = -1;
    g.control->GetState(0, &state);
    EXPECT_EQ(state, State_Paused);
    // The mixer moves on 100 ms while the graph is paused, yet the position below is still the 0.1
    // s played before the pause.
    EXPECT_LT(Level(vantor::testing::AdvanceTestMixer(100)), 1e-6);
    REFTIME at = 0;
    g.position->get_CurrentPosition(&at);
    EXPECT_NEAR(at, 0.1, 0.002);
    // Stop does not rewind: the position stays at 0.1 s, and the next Run has 900 ms of tone left
    // to play.
    g.control->Stop();
    g.position->get_CurrentPosition(&at);
    EXPECT_NEAR(at, 0.1, 0.002);
    g.control->Run();
    EXPECT_GT(Level(vantor::testing::AdvanceTestMixer(100)), 0.2);
}

TEST_F(FilterGraphTest, RewindAfterTheEndPlaysAgain) {
    Graph g;
    ASSERT_EQ(g.Render(files.Wav("a.wav", 440, 100)), S_OK);
    g.control->Run();
    vantor::testing::AdvanceTestMixer(200);
    ASSERT_EQ(g.Events(), std::vector<LONG>{EC_COMPLETE});
    LONGLONG zero = 0;
    // No new Run is needed: the graph is still running after its end, so moving to 0 is enough to
    // make it sound again. NoPositioning leaves the stop position alone.
    ASSERT_EQ(g.seeking->SetPositions(&zero, AM_SEEKING_AbsolutePositioning, nullptr, AM_SEEKING_NoPositioning), S_OK);
    auto out = vantor::testing::AdvanceTestMixer(80);
    EXPECT_NEAR(Pitch(out), 440.0, 6.0);
    vantor::testing::AdvanceTestMixer(100);
    // Events() already took the first completion, so this one belongs to the second pass.
    EXPECT_EQ(g.Events(), std::vector<LONG>{EC_COMPLETE});
}

TEST_F(FilterGraphTest, RateChangesPitchAndBadRatesAreRefused) {
    Graph g;
    ASSERT_EQ(g.Render(files.Wav("a.wav", 440, 2000)), S_OK);
    // The rate scales speed and pitch together: 440 Hz is heard at 880 Hz at rate 2.0, and at 220
    // Hz at 0.5.
    ASSERT_EQ(g.seeking->SetRate(2.0), S_OK);
    g.control->Run();
    EXPECT_NEAR(Pitch(vantor::testing::AdvanceTestMixer(200)), 880.0, 8.0);
    // Changed while running and through the other interface; GetRate on the seeking interface
    // below returns this 0.5, so both share one rate.
    ASSERT_EQ(g.position->put_Rate(0.5), S_OK);
    EXPECT_NEAR(Pitch(vantor::testing::AdvanceTestMixer(200)), 220.0, 3.0);
    // Zero and negative rates are refused and leave the rate in force untouched.
    EXPECT_EQ(g.seeking->SetRate(0.0), E_INVALIDARG);
    EXPECT_EQ(g.seeking->SetRate(-1.0), E_INVALIDARG);
    double rate = 0;
    g.seeking->GetRate(&rate);
    EXPECT_EQ(rate, 0.5);
}

TEST_F(FilterGraphTest, VolumeAndBalanceScaleTheChannels) {
    Graph g;
    ASSERT_EQ(g.Render(files.Wav("a.wav", 440, 2000)), S_OK);
    g.control->Run();
    // Measured and not computed, so the cases below test gains relative to full volume.
    double full = Level(vantor::testing::AdvanceTestMixer(100));
    struct Case {
        LONG volume, balance;
        double left, right;  // expected gains
    };
    // Both settings are in hundredths of a decibel: -2000 is -20 dB, a gain of 10^(-20/20) = 0.1,
    // and 4000 of balance gives 0.01. A positive balance lowers the left channel, a negative one
    // the right, and the other stays at full. -10000 is silence.
    const Case cases[] = {
        {-2000, 0, 0.1, 0.1},
        {0, 2000, 0.1, 1.0},
        {0, -4000, 1.0, 0.01},
        {-10000, 0, 0.0, 0.0},
    };
    for (const Case& c : cases) {
        ASSERT_EQ(g.audio->put_Volume(c.volume), S_OK);
        ASSERT_EQ(g.audio->put_Balance(c.balance), S_OK);
        auto out = vantor::testing::AdvanceTestMixer(100);
        EXPECT_NEAR(Level(out, 0), full * c.left, 0.005) << c.volume << " " << c.balance;
        EXPECT_NEAR(Level(out, 1), full * c.right, 0.005) << c.volume << " " << c.balance;
    }
    EXPECT_EQ(g.audio->put_Volume(1), E_INVALIDARG);
    EXPECT_EQ(g.audio->put_Volume(-10001), E_INVALIDARG);
    EXPECT_EQ(g.audio->put_Balance(10001), E_INVALIDARG);
    LONG volume = 1;
    g.audio->get_Volume(&volume);
    // The refused values changed nothing: the volume is still that of the last case.
    EXPECT_EQ(volume, -10000);
}

TEST_F(FilterGraphTest, MonoWavAtAnotherRatePlaysOnBothChannels) {
    Graph g;
    // Half the mixer's rate and one channel. Played without conversion the tone would come out at
    // 600 Hz instead of 300.
    ASSERT_EQ(g.Render(files.Wav("m.wav", 300, 500, 22050, 1)), S_OK);
    g.control->Run();
    auto out = vantor::testing::AdvanceTestMixer(300);
    EXPECT_NEAR(Pitch(out), 300.0, 4.0);
    EXPECT_NEAR(Level(out, 0), Level(out, 1), 1e-6);
}

TEST_F(FilterGraphTest, UnplayableFilesAreNotRendered) {
    std::string wav = files.Wav("a.wav", 440, 100);
    struct Case {
        std::string path;
        HRESULT expected;
    };
    // A missing file has its own error; a file that exists but holds no playable sound gives the
    // other. Thirty bytes cut the WAV inside its 44-byte header.
    std::vector<Case> cases = {
        {files.Dir() + "/missing.mp3", VFW_E_NOT_FOUND},
        {files.Text("notes.txt", "this is not music at all, just some words\n"), VFW_E_UNSUPPORTED_STREAM},
        {files.Truncated("short.wav", wav, 30), VFW_E_UNSUPPORTED_STREAM},
        {files.Text("empty.mp3", ""), VFW_E_UNSUPPORTED_STREAM},
    };
    ASSERT_TRUE(ToneFiles::HaveLame()) << "lame is not installed (scripts/setup installs it)";
    // At 128 kbit/s and 44100 Hz an MP3 frame takes about 417 bytes, so 100 bytes do not hold even
    // one.
    cases.push_back({files.Truncated("short.mp3", files.Mp3("a.mp3", 440, 500), 100), VFW_E_UNSUPPORTED_STREAM});
    for (const Case& c : cases) {
        // Created anew for each case and destroyed at the end of the pass, so the count after the
        // loop shows that failed renders leave no graph behind.
        Graph g;
        EXPECT_EQ(g.Render(c.path), c.expected) << c.path;
    }
    EXPECT_EQ(vantor::testing::LiveFilterGraphCount(), 0);
}

TEST_F(FilterGraphTest, FileNamesAreFoundWhateverTheirCaseAndSeparators) {
    files.Wav("Track.WAV", 440, 100);
    Graph g;
    // The name differs from the file on disk in case, and uses a backslash where the disk path has
    // a slash.
    EXPECT_EQ(g.Render(files.Dir() + "\\track.wav"), S_OK);
}

TEST_F(FilterGraphTest, ReferencesAreSharedAndTheLastReleaseFreesTheGraph) {
    {
        Graph g;
        ASSERT_EQ(g.Render(files.Wav("a.wav", 440, 100)), S_OK);
        EXPECT_EQ(vantor::testing::LiveFilterGraphCount(), 1);
        IUnknown* unknown = nullptr;
        EXPECT_EQ(g.control->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&unknown)), S_OK);
        // Release returns the references left: this query made seven, and the six held by Graph
        // remain.
        EXPECT_EQ(unknown->Release(), 6u);
        // Starts non-null so that the check below proves a failed query clears it.
        void* none = reinterpret_cast<void*>(1);
        EXPECT_EQ(g.builder->QueryInterface(IID_IVideoWindow, &none), E_NOINTERFACE);
        EXPECT_EQ(none, nullptr);
    }
    EXPECT_EQ(vantor::testing::LiveFilterGraphCount(), 0);
}

TEST_F(FilterGraphTest, CreationAnswersOnlyTheFilterGraph) {
    void* object = nullptr;
    // A valid GUID that names a media format and not a class, so creation must refuse it.
    EXPECT_EQ(CoCreateInstance(FORMAT_VideoInfo, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder, &object),
              REGDB_E_CLASSNOTREG);
    EXPECT_EQ(object, nullptr);
    // With the switch on, even the right class fails. It has to be turned off again, or later
    // creations would fail too.
    vantor::testing::FailFilterGraphCreation(true);
    EXPECT_TRUE(FAILED(CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder, &object)));
    vantor::testing::FailFilterGraphCreation(false);
}

// On the audio output (the dummy driver headless) the graph is pulled by the mixer's own
// thread, and the end still arrives for a waiting GetEvent.
TEST(FilterGraphOnTheOutput, EndArrivesForAWaitingGetEvent) {
    // A plain TEST without the fixture, so UseTestMixer is not called here. The files are declared
    // before the graph and so outlive it.
    ToneFiles files;
    Graph g;
    ASSERT_EQ(g.Render(files.Wav("a.wav", 440, 50)), S_OK);
    g.control->Run();
    LONG code = 0;
    LONG_PTR a = 0, b = 0;
    // Waits up to 10 s but returns as soon as the event arrives, normally soon after the 50 ms
    // tone.
    ASSERT_EQ(g.events->GetEvent(&code, &a, &b, 10000), S_OK);
    EXPECT_EQ(code, EC_COMPLETE);
    LONGLONG at = 0, duration = 0;
    g.seeking->GetCurrentPosition(&at);
    g.seeking->GetDuration(&duration);
    EXPECT_EQ(at, duration);
}

TEST(WideNames, Windows1252MapsToUnicodeAndBackToUtf8) {
    const char text[] = "caf\xE9 \x80";
    WCHAR wide[16] = {};
    // With no buffer the call returns the size needed: six characters plus the terminator, which
    // counts because the length is given as -1.
    EXPECT_EQ(MultiByteToWideChar(CP_ACP, MB_PRECOMPOSED, text, -1, nullptr, 0), 7);
    ASSERT_EQ(MultiByteToWideChar(CP_ACP, MB_PRECOMPOSED, text, -1, wide, 16), 7);
    EXPECT_EQ(wide[3], 0xE9);
    // Byte 0x80 is the euro sign in Windows-1252, U+20AC, so copying bytes straight across would
    // be wrong here.
    EXPECT_EQ(wide[5], 0x20AC);
    EXPECT_EQ(vantor::dshow::WideToUtf8(wide), "caf\xC3\xA9 \xE2\x82\xAC");
    EXPECT_EQ(MultiByteToWideChar(CP_ACP, 0, text, -1, wide, 3), 0);  // does not fit
}

}  // namespace

namespace {

// Two MP3 streams one after the other, as a file joined from two recordings is.
std::string JoinedMp3(ToneFiles& files, const std::string& name, const std::string& first, const std::string& second) {
    std::string path = files.Dir() + "/" + name;
    // The quotes are needed because the case names, and so the file names, contain spaces.
    std::string command = "cat '" + first + "' '" + second + "' > '" + path + "'";
    return system(command.c_str()) == 0 ? path : "";
}

// Decodes a whole source as the graph's stream would.
std::vector<float> DecodeAll(vantor::dshow::AudioSource& source) {
    // Read counts in stereo frames, so 1024 frames need 2048 floats and each pass appends 2 * got
    // of them. A result of zero or less ends the loop.
    std::vector<float> all, part(2 * 1024);
    for (long got; (got = source.Read(part.data(), 1024)) > 0;)
        all.insert(all.end(), part.begin(), part.begin() + 2 * got);
    return all;
}

// A stream whose channel count or rate changes half-way is followed to its end at the
// first part's rate, at the pitch of each part, instead of ending at the change.
TEST(Mp3Source, FormatChangesMidStreamAreFollowed) {
    ToneFiles files;
    struct Case {
        const char* what;
        int firstRate, firstChannels, secondRate, secondChannels;
    };
    const Case cases[] = {{"mono then stereo", 44100, 1, 44100, 2},
                          {"stereo then mono", 44100, 2, 44100, 1},
                          {"22050 mono then 44100 stereo", 22050, 1, 44100, 2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string firstWav = files.Wav(std::string(c.what) + "1.wav", 440, 500, c.firstRate, c.firstChannels);
        std::string secondWav = files.Wav(std::string(c.what) + "2.wav", 660, 500, c.secondRate, c.secondChannels);
        std::string first = firstWav + ".mp3", second = secondWav + ".mp3";
        ASSERT_EQ(system(("lame -S --preset cbr 128 '" + firstWav + "' '" + first + "' >/dev/null 2>&1").c_str()), 0);
        ASSERT_EQ(system(("lame -S --preset cbr 128 '" + secondWav + "' '" + second + "' >/dev/null 2>&1").c_str()), 0);
        std::string joined = JoinedMp3(files, std::string(c.what) + ".mp3", first, second);
        HRESULT error = S_OK;
        auto source = vantor::dshow::OpenAudioSource(joined, &error);
        ASSERT_NE(source, nullptr);
        // The source keeps the first part's rate throughout; the second part is converted to it.
        EXPECT_EQ(source->Rate(), c.firstRate);
        std::vector<float> out = DecodeAll(*source);
        const size_t frames = out.size() / 2;
        // Both halves, give or take the encoder's padding.
        EXPECT_NEAR(double(frames) / c.firstRate, 1.0, 0.08);
        const size_t rate = size_t(c.firstRate);
        // Pitch takes the samples for 44100 Hz, so a 440 Hz tone at 22050 Hz reads as 880 and is
        // scaled by 0.5 back to 440.
        const double scale = c.firstRate / 44100.0;  // Pitch counts at 44100 Hz
        // The parts meet near 0.5 s. Measuring from 0.1 to 0.4 s and from 0.6 to 0.9 s keeps the
        // join and the padding out of both pitches.
        EXPECT_NEAR(Pitch(out, rate / 10, rate * 4 / 10) * scale, 440.0, 8.0);
        EXPECT_NEAR(Pitch(out, rate * 6 / 10, rate * 9 / 10) * scale, 660.0, 10.0);
    }
}

// The length of a stream whose rate changes is counted in frames at the first part's rate,
// what the decoder gives out, so nothing is cut short and the duration is the one heard.
TEST(Mp3Source, LengthAfterARateChangeCountsTheFramesGivenOut) {
    ToneFiles files;
    struct Case {
        const char* what;
        int firstRate, secondRate;
    };
    // The rate falls, falls by an uneven ratio, rises, and in the last case stays the same as a
    // control.
    const Case cases[] = {{"44100 then 22050", 44100, 22050},
                          {"48000 then 11025", 48000, 11025},
                          {"22050 then 44100", 22050, 44100},
                          {"44100 then 44100", 44100, 44100}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string firstWav = files.Wav(std::string(c.what) + "1.wav", 440, 500, c.firstRate, 2);
        std::string secondWav = files.Wav(std::string(c.what) + "2.wav", 660, 1500, c.secondRate, 2);
        std::string first = firstWav + ".mp3", second = secondWav + ".mp3";
        ASSERT_EQ(system(("lame -S --preset cbr 128 '" + firstWav + "' '" + first + "' >/dev/null 2>&1").c_str()), 0);
        ASSERT_EQ(system(("lame -S --preset cbr 128 '" + secondWav + "' '" + second + "' >/dev/null 2>&1").c_str()), 0);
        std::string joined = JoinedMp3(files, std::string(c.what) + ".mp3", first, second);
        HRESULT error = S_OK;
        auto source = vantor::dshow::OpenAudioSource(joined, &error);
        ASSERT_NE(source, nullptr);
        ASSERT_EQ(source->Rate(), c.firstRate);
        // For 44100 then 22050 this should be near 2.0 * 44100 = 88200. Counting the second part
        // at its own rate would give 22050 + 33075 = 55125 and cut the sound short.
        const int64_t counted = source->Frames();
        const auto decoded = int64_t(DecodeAll(*source).size() / 2);
        EXPECT_NEAR(double(decoded) / c.firstRate, 2.0, 0.2);  // give or take the padding
        // Within a millisecond of what comes out.
        EXPECT_NEAR(double(counted), double(decoded), c.firstRate / 1000.0);
    }
}

}  // namespace
