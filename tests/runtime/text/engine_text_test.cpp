// The engine started headless with the real display and text libraries: the print service
// draws text into the open scene, and the input line reads injected keys on the Direct3D
// back end.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "engine/startup.h"
#include "engine/startup_hooks.h"
#include "platform/d3d9/device_hooks.h"
#include "platform/testing/events.h"
#include "platform/win32/gdi.h"
#include "platform/win32/kernel.h"
#include "platform/win32/window.h"
#include "runtime/core/core_record.h"
#include "runtime/core/frame.h"
#include "runtime/core/library_slots.h"
#include "runtime/core/print_commands.h"
#include "runtime/core/print_system.h"
#include "runtime/text/text_commands.h"
#include "tests/support/engine_fixture.h"

namespace {

// Leaves only the display and text slots of the wired table in place. Both are copied out first
// because the reset clears the whole table; the recorders go in last, or the reset would remove
// them again.
void RealDisplayAndText(vantor::core::LibrarySlotTable& t) {
    vantor::core::DisplaySlots display = t.display;
    vantor::core::TextSlots text = t.text;
    t = vantor::core::LibrarySlotTable{};
    t.display = display;
    t.text = text;
    vantor::testing::InstallRecordingStandIns(t);
}

// Counts pure white pixels from the top left corner up to, but not including, right and bottom.
// The mask drops the top byte, so alpha does not matter.
int InkedPixels(const vantor::testing::FramePixels& frame, int right, int bottom) {
    int n = 0;
    for (int y = 0; y < bottom; ++y)
        for (int x = 0; x < right; ++x) n += (frame.At(x, y) & 0xFFFFFF) == 0xFFFFFF;
    return n;
}

TEST(EngineTextTest, PrintServiceDrawsAndInputLineReadsKeys) {
    vantor::testing::UseHeadlessRun(1);
    vantor::startup::SetWiringHook(RealDisplayAndText);
    int inkedAfterPrint = -1, strayInk = -1;
    std::string typed;
    int cursorY = -1;
    // This body runs inside WinMain, so it has to be set beforehand. It stores its findings in
    // locals that are checked after the engine has ended; a value still at -1 means the
    // measurement never happened.
    vantor::testing::SetGameMain([&] {
        CoreRecord* core = GetCoreRecord();
        EXPECT_EQ(core->printService, &PrintString);
        EXPECT_EQ(core->present[kPresentText], 1);
        ClearPrintScreen();
        char ready[] = "Ready";
        core->printService(ready, 1);
        auto frame = vantor::testing::ReadBackBuffer();
        if (frame.width >= 640) {
            // Five characters of 8 by 15 pixels fill 40 by 15. White anywhere else in the 640 by
            // 480 area counts as stray.
            inkedAfterPrint = InkedPixels(frame, 40, 15);
            strayInk = InkedPixels(frame, 640, 480) - inkedAfterPrint;
        }
        core->escapeEnds = 0;
        // The keys are queued before InputLine starts reading. Backspace removes the I, and
        // unshifted letters arrive in lower case, which gives "ho".
        for (int key : {int('H'), int('I'), VK_BACK, int('O'), VK_RETURN}) vantor::testing::InjectKeyPress(key);
        char* line = InputLine();
        typed = line ? line : "<null>";
        // A size of 0 releases the line through the record's own string service.
        if (line) core->stringService(&line, 0);
        cursorY = core->printCursorY;
        return 0;
    });
    char commandLine[] = "";
    WinMain(GetModuleHandleA(nullptr), nullptr, commandLine, 1);
    EXPECT_GT(inkedAfterPrint, 20);
    EXPECT_EQ(strayInk, 0);
    EXPECT_EQ(typed, "ho");
    EXPECT_EQ(cursorY, 30);  // "Ready" and the typed line, 15 pixels each
}

}  // namespace
