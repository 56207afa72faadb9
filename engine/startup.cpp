/*
 * Brings the engine up and takes it down again. The process entry keeps the command line first;
 * InitEngine then wires the libraries, sets the error word and opens the main window, leaving its
 * result for LastStartResult, since StartEngine returns nothing. ShutdownCore destroys the
 * libraries before it frees the buffers and closes the window held in the core record.
 */
#include "engine/startup.h"

#include <cstring>
#include <string>

#include <cstdlib>

#include "platform/base/headless.h"
#include "platform/testing/clock.h"
#include "platform/win32/com.h"
#include "platform/win32/kernel.h"
#include "platform/win32/window.h"
#include "runtime/core/checklist.h"
#include "runtime/core/core_limits.h"
#include "runtime/core/core_record.h"
#include "runtime/core/errors.h"
#include "runtime/core/frame.h"
#include "runtime/core/library_chain.h"
#include "runtime/core/print_system.h"
#include "runtime/core/window.h"
#include "runtime/support/maths_commands.h"

namespace {

std::string& KeptCommandLine() {
    static std::string line;
    return line;
}

// Holds the record's address from program load on.
CoreRecord* sharedRecord = GetCoreRecord();
int lastStartResult = 0;

}  // namespace

namespace vantor::startup {

int LastStartResult() { return lastStartResult; }

// Accepts exactly manual or manual:N with N from 1 to 1000: manual:16 steps 16 ms a pump, while
// manual:0, manual:5x and manualx return false before the clock is touched.
bool ApplyClockSwitch() {
    const char* value = std::getenv("VANTOR_CLOCK");
    if (!value || std::strncmp(value, "manual", 6) != 0) return false;
    long step = 1;
    if (value[6] == ':') {
        char* end = nullptr;
        step = std::strtol(value + 7, &end, 10);
        if (*end != 0 || step < 1 || step > 1000) return false;
    } else if (value[6] != 0) {
        return false;
    }
    vantor::testing::UseManualClock(1000, static_cast<uint32_t>(step));
    return true;
}

std::string HeadlessNotice() {
    auto set = [](const char* name) {
        const char* value = std::getenv(name);
        // A variable set to an empty string counts as unset.
        return value && *value;
    };
    if (!vantor::platform::VideoHeadless() || set("VANTOR_FRAMES") || set("VANTOR_INPUT")) return "";
    return "Running headless (no display, or VANTOR_VIDEO=offscreen): nothing is shown and the program waits for "
           "input; drive it with VANTOR_INPUT=FILE (a script of input events), close it after N frames with "
           "VANTOR_FRAMES=N, or stop it with Ctrl+C.\n";
}

}  // namespace vantor::startup

const char* StoredCommandLine() { return KeptCommandLine().c_str(); }

void KeepCommandLine(const char* commandLine) {
    // A std::string cannot be assigned from a null pointer, so a null command line is kept as an
    // empty one.
    KeptCommandLine() = commandLine ? commandLine : "";
    vantor::support::KeepCommandLine(commandLine);
}

void StartEngine() {
    sharedRecord = GetCoreRecord();
    InitEngine();
}

int InitEngine() {
    // Has to come first: WireLibraries zeroes the whole core record, so anything stored there
    // earlier would be lost.
    WireLibraries();
    vantor::core::SetErrorHandler(vantor::core::RuntimeErrorWordAddress());
    lastStartResult = OpenMainWindow(vantor::core::kWindowFramed, 640, 480, 32, GetModuleHandleA(nullptr), "");
    return lastStartResult;
}

int ShutdownCore() {
    CoreRecord* record = GetCoreRecord();
    auto& frame = vantor::core::Frame();
    // Read before the teardown, so both tests below use the same answer even if a destroy call
    // changes the frame.
    const bool displayConstructed = frame.displayConstructed != 0;
    FreeChecklist();
    DestroyLibraries();
    if (displayConstructed) DestroyGraphicsLibraries();
    ShutdownPrintBackEnd();
    if (displayConstructed) DestroyDisplayLibrary();
    std::free(record->typedCharacters);
    // Nulled after freeing, so a second call passes null to free, which does nothing.
    record->typedCharacters = nullptr;
    std::free(record->excludedRects);
    record->excludedRects = nullptr;
    record->excludedRectCount = 0;
    if (record->window) CloseWindow(record->window);
    record->window = nullptr;
    auto& window = vantor::core::Window();
    DestroyIcon(window.icon);
    window.icon = nullptr;
    DestroyCursor(window.shapes[0]);
    DestroyCursor(window.shapes[1]);
    window.shapes[0] = window.shapes[1] = nullptr;
    CoUninitialize();
    return 0;
}
