// The print system on the engine's real display, text and 2D drawing libraries: a line
// past the bottom scrolls the picture up and fills the freed strip with the paper colour,
// and the input line erases its cursor mark.
#include <gtest/gtest.h>

#include "engine/startup.h"
#include "engine/startup_hooks.h"
#include "media2d/basic2d/basic2d_commands.h"
#include "platform/d3d9/device_hooks.h"
#include "platform/testing/events.h"
#include "platform/win32/kernel.h"
#include "platform/win32/window.h"
#include "runtime/core/core_record.h"
#include "runtime/core/library_slots.h"
#include "runtime/core/print_commands.h"
#include "runtime/core/print_system.h"
#include "tests/support/engine_fixture.h"

namespace {

void RealDisplayTextAnd2D(vantor::core::LibrarySlotTable& t) {
    vantor::core::DisplaySlots display = t.display;
    vantor::core::TextSlots text = t.text;
    vantor::core::DrawingSlots drawing = t.drawing2D;
    t = vantor::core::LibrarySlotTable{};
    t.display = display;
    t.text = text;
    t.drawing2D = drawing;
    vantor::testing::InstallRecordingStandIns(t);
}

void RunGame(const std::function<int()>& body) {
    vantor::testing::UseHeadlessRun(1);
    vantor::startup::SetWiringHook(RealDisplayTextAnd2D);
    vantor::testing::SetGameMain(body);
    char commandLine[] = "";
    WinMain(GetModuleHandleA(nullptr), nullptr, commandLine, 1);
}

int PrintAreaBottom(const CoreRecord* core) {
    RECT client{}, frame{};
    GetClientRect(core->window, &client);
    GetWindowRect(core->window, &frame);
    return client.bottom + core->windowHeight - (frame.bottom - frame.top);
}

int CountRgb(const vantor::testing::FramePixels& f, int left, int top, int right, int bottom, DWORD rgb) {
    int n = 0;
    for (int y = top; y < bottom; ++y)
        for (int x = left; x < right; ++x) n += (f.At(x, y) & 0xFFFFFF) == rgb;
    return n;
}

TEST(PrintDrawingTest, LinePastTheBottomScrollsAndFillsWithPaper) {
    int bottom = 0, cursorY = -1, lineHeight = 0;
    vantor::testing::FramePixels frame;
    RunGame([&] {
        CoreRecord* core = GetCoreRecord();
        ClearPrintScreen();
        SetInk(0xFFFFFFFF, 0xFF0000FF);  // white ink on blue paper
        bottom = PrintAreaBottom(core);
        lineHeight = MeasureText(const_cast<char*>(" ")).cy;
        SetInk(0xFFFF0000, 0xFF0000FF);
        DrawBox(0, 200, 640, 210);  // a red marker band
        SetInk(0xFFFFFFFF, 0xFF0000FF);
        core->printCursorY = bottom - 2 * lineHeight + 6;  // the line after this one would pass by 6
        char text[] = "last";
        PrintText(text);
        cursorY = core->printCursorY;
        frame = vantor::testing::ReadBackBuffer();
        return 0;
    });
    ASSERT_GE(frame.height, 480);
    ASSERT_GT(lineHeight, 0);
    EXPECT_EQ(cursorY, bottom - lineHeight);
    // The band moved up by the 6 rows of overlap.
    EXPECT_EQ(CountRgb(frame, 0, 194, 640, 204, 0xFF0000), 640 * 10);
    EXPECT_EQ(CountRgb(frame, 0, 204, 640, 210, 0xFF0000), 0);
    // The freed strip below the print area's last line is paper.
    EXPECT_EQ(CountRgb(frame, 0, bottom - lineHeight, 640, 480, 0x0000FF), 640 * (480 - bottom + lineHeight));
}

TEST(PrintDrawingTest, InputLineErasesItsMark) {
    vantor::testing::FramePixels frame;
    std::string typed;
    int lineTop = -1, textWidth = 0, markWidth = 0, lineHeight = 0;
    RunGame([&] {
        CoreRecord* core = GetCoreRecord();
        core->escapeEnds = 0;
        ClearPrintScreen();
        SetInk(0xFFFFFFFF, 0xFF000000);
        lineTop = core->printCursorY;
        textWidth = MeasureText(const_cast<char*>("ab")).cx;
        markWidth = MeasureText(const_cast<char*>("ab_")).cx;
        lineHeight = MeasureText(const_cast<char*>("_")).cy;
        for (int key : {int('A'), int('B'), int('C'), VK_BACK, VK_RETURN}) vantor::testing::InjectKeyPress(key);
        char* line = InputLine();
        typed = line ? line : "";
        if (line) core->stringService(&line, 0);
        frame = vantor::testing::ReadBackBuffer();
        return 0;
    });
    EXPECT_EQ(typed, "ab");
    ASSERT_GT(markWidth, textWidth);
    ASSERT_GE(frame.height, 480);
    // The typed text stays; where the cursor mark and the erased "c" were, only paper is left.
    EXPECT_GT(CountRgb(frame, 0, lineTop, textWidth, lineTop + lineHeight, 0xFFFFFF), 10);
    EXPECT_EQ(CountRgb(frame, textWidth, lineTop, markWidth + 8, lineTop + lineHeight, 0xFFFFFF), 0);
}

}  // namespace
