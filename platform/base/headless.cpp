#include "platform/base/headless.h"

#include <cstdlib>
#include <cstring>

namespace vantor::platform {

namespace {

bool Named(const char* variable) {
    const char* value = std::getenv(variable);
    return value && *value;
}

// The override's answer when it names one of the two choices, else the default.
bool Choose(const char* variable, const char* headlessChoice, const char* displayChoice) {
    const char* choice = std::getenv(variable);
    if (choice && std::strcmp(choice, headlessChoice) == 0) return true;
    if (choice && std::strcmp(choice, displayChoice) == 0) return false;
    return NoDisplayNamed();
}

}  // namespace

bool NoDisplayNamed() { return !Named("DISPLAY") && !Named("WAYLAND_DISPLAY"); }

bool VideoHeadless() { return Choose("VANTOR_VIDEO", "offscreen", "window"); }

bool AudioHeadless() { return Choose("VANTOR_AUDIO", "null", "device"); }

}  // namespace vantor::platform
