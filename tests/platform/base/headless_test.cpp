// The headless decision video and audio share: an empty display variable names no display.
#include <gtest/gtest.h>

#include <cstdlib>

#include "platform/base/headless.h"
#include "platform/win32/window.h"

namespace {

// A null value removes the variable, which is a different case from setting it to an empty string.
void Set(const char* variable, const char* value) {
    if (value) ::setenv(variable, value, 1);
    else ::unsetenv(variable);
}

// The rows show that an explicit video or audio choice outweighs the display variables, and that
// each choice affects its own side only: "window" without an audio choice leaves audio headless.
TEST(Headless, VideoAndAudioDecideAlike) {
    struct Case {
        const char* display;
        const char* wayland;
        const char* video;
        const char* audio;
        bool videoHeadless, audioHeadless;
    } cases[] = {
        {nullptr, nullptr, nullptr, nullptr, true, true},
        {"", nullptr, nullptr, nullptr, true, true},
        {"", "", nullptr, nullptr, true, true},
        {":0", nullptr, nullptr, nullptr, false, false},
        {nullptr, "wayland-0", nullptr, nullptr, false, false},
        {":0", nullptr, "offscreen", "null", true, true},
        {nullptr, nullptr, "window", "device", false, false},
        {"", nullptr, "window", nullptr, false, true},
        {":0", nullptr, nullptr, "null", false, true},
        {nullptr, nullptr, "other", "other", true, true},
    };
    for (const Case& c : cases) {
        // All four variables are set or removed for each row, so nothing carries over from the row
        // before.
        Set("DISPLAY", c.display);
        Set("WAYLAND_DISPLAY", c.wayland);
        Set("VANTOR_VIDEO", c.video);
        Set("VANTOR_AUDIO", c.audio);
        // Worked out from the row itself, with null and empty alike; the video and audio choices
        // play no part in it.
        const bool none = !(c.display && *c.display) && !(c.wayland && *c.wayland);
        EXPECT_EQ(vantor::platform::NoDisplayNamed(), none);
        EXPECT_EQ(vantor::platform::VideoHeadless(), c.videoHeadless) << (c.display ? c.display : "-");
        EXPECT_EQ(vantor::platform::IsHeadless(), c.videoHeadless);
        EXPECT_EQ(vantor::platform::AudioHeadless(), c.audioHeadless) << (c.display ? c.display : "-");
    }
}

}  // namespace
