// The waits and the typed-character string: the parts of the maths commands that run the
// window's messages.
#include <cstring>

#include "platform/win32/time.h"
#include "runtime/core/core_record.h"
#include "runtime/core/frame.h"
#include "runtime/core/window.h"
#include "runtime/support/maths_commands.h"

void WaitMilliseconds(unsigned int milliseconds) {
    // Elapsed time in unsigned arithmetic: correct across the 32-bit wrap of the clock.
    DWORD start = timeGetTime();
    while (static_cast<DWORD>(timeGetTime() - start) <= milliseconds) {
        if (ServiceMessages() == 1) return;
    }
}

static void WaitForPress(bool (*held)()) {
    while (held()) {
        if (ServiceMessages() == 1) return;
    }
    while (!held()) {
        if (ServiceMessages() == 1) return;
    }
}

void WaitForKey() {
    WaitForPress([] { return vantor::core::LastKey() != 0; });
}

void WaitForMouse() {
    WaitForPress([] { return GetCoreRecord()->mouseButtons != 0; });
}

char* InputCharacter() { return InputCharacter(nullptr); }
char* InputCharacter(char* previous) {
    if (previous) AllocOrFreeString(&previous, 0);
    char* text = nullptr;
    AllocOrFreeString(&text, 2);
    if (text) {
        text[0] = static_cast<char>(vantor::core::LastTypedCharacter());
        text[1] = 0;
    }
    return text;
}
