// A start under a display on a machine with no sound device: the audio probe prints nothing
// (the sound system's own complaints about the missing card included) and the sound falls
// back to silent output, so a newcomer's terminal stays clean.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "engine/startup.h"
#include "engine/vantor.h"
#include "platform/win32/kernel.h"
#include "tests/support/engine_fixture.h"
#include "tests/support/test_folder.h"

namespace {

TEST(QuietStart, AStartOnTheSoundDeviceDriverPrintsNothingOnTheErrorStream) {
    vantor::testing::TestFolder scratch("quiet-start");
    ASSERT_TRUE(scratch.ok());
    const std::string log = scratch.File("stderr.txt");
    vantor::testing::UseHeadlessRun(1);
    // The device path a display would take, through the sound system's own driver (which
    // complains on the error stream about every card it cannot find).
    ::setenv("VANTOR_AUDIO", "device", 1);
    ::setenv("SDL_AUDIODRIVER", "alsa", 1);
    int frames = 0;
    vantor::testing::SetGameMain([&] {
        while (KeepRunning() && frames < 3) {
            StepFrame();
            ++frames;
        }
        return 0;
    });
    std::fflush(stderr);
    const int saved = ::dup(2);
    const int file = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ASSERT_GE(file, 0);
    ::dup2(file, 2);
    char commandLine[] = "";
    WinMain(GetModuleHandleA(nullptr), nullptr, commandLine, 1);
    ShutdownCore();
    std::fflush(stderr);
    ::dup2(saved, 2);
    ::close(saved);
    ::close(file);
    EXPECT_EQ(frames, 3);
    FILE* in = std::fopen(log.c_str(), "rb");
    ASSERT_NE(in, nullptr);
    std::string printed;
    for (int c; (c = std::fgetc(in)) != EOF;) printed.push_back(static_cast<char>(c));
    std::fclose(in);
    EXPECT_EQ(printed, "");
}

}  // namespace
