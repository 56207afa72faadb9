// Whether this process runs without a display: the one decision video and audio share.
// Headless is the default when neither DISPLAY nor WAYLAND_DISPLAY names one (an empty
// value names none); VANTOR_VIDEO=window|offscreen and VANTOR_AUDIO=device|null override
// it for each side.
#pragma once

namespace vantor::platform {

// No display is named in the environment.
bool NoDisplayNamed();
// Video runs on the offscreen driver.
bool VideoHeadless();
// Audio goes to the silent (dummy) driver.
bool AudioHeadless();

}  // namespace vantor::platform
