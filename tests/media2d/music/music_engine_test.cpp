// Music inside the running engine: the frame loop's update notices the end of a track and
// restarts a looping one, as the game's title and end tracks rely on.
#include <gtest/gtest.h>

#include <vector>

#include "engine/startup.h"
#include "media2d/music/music_commands.h"
#include "media2d/music/music_library.h"
#include "platform/mixer/mixer.h"
#include "platform/mixer/mixer_hooks.h"
#include "platform/win32/kernel.h"
#include "runtime/core/frame.h"
#include "tests/platform/dshow_test_files.h"
#include "tests/support/engine_fixture.h"

namespace {

TEST(MusicInTheEngine, FramesServiceTheEndsOfTracks) {
    vantor::test::ToneFiles files;
    const std::string once = files.Wav("death.wav", 330, 100);
    const std::string looped = files.Wav("title.wav", 440, 100);
    vantor::testing::UseTestMixer();
    vantor::testing::UseHeadlessRun(1);
    bool checked = false;
    vantor::testing::SetGameMain([&] {
        LoadMusic(once.c_str(), 1);
        LoadMusic(looped.c_str(), 2);
        PlayMusic(1);
        LoopMusic(2);
        std::vector<float> heard;
        for (int frame = 0; frame < 15; ++frame) {
            auto part = vantor::testing::AdvanceTestMixer(20);
            heard.insert(heard.end(), part.begin(), part.end());
            StepFrame();
        }
        EXPECT_EQ(IsMusicPlaying(1), 0);
        EXPECT_EQ(IsMusicPlaying(2), 1);
        // The looping track is still heard in the last 100 ms, the other one is not.
        const size_t tail = heard.size() / 2 - 4410;
        EXPECT_GT(vantor::test::ToneAmplitude(heard, 440, tail), 0.3);
        EXPECT_LT(vantor::test::ToneAmplitude(heard, 330, tail), 0.1);
        checked = true;
        return 0;
    });
    char commandLine[] = "";
    WinMain(GetModuleHandleA(nullptr), nullptr, commandLine, 1);
    EXPECT_TRUE(checked);
    // The process entry leaves teardown to the end of the process; free the tracks here.
    vantor::music::Destructor();
}

}  // namespace
