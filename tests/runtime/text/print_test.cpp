// The print system and the input line, on both back ends: the GDI console when no display
// exists, and the Direct3D back end through the text library's slots.
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <string>
#include <vector>

#include "platform/testing/events.h"
#include "platform/win32/gdi.h"
#include "platform/win32/window.h"
#include "runtime/core/core_record.h"
#include "runtime/core/errors.h"
#include "runtime/core/frame.h"
#include "runtime/core/library_slots.h"
#include "runtime/core/print_commands.h"
#include "runtime/core/print_system.h"
#include "runtime/core/window.h"
#include "runtime/text/text_commands.h"
#include "runtime/text/text_hooks.h"

namespace {

IDirect3DDevice9* NoDevice() { return nullptr; }

// The slots are plain function pointers and cannot carry a fixture, so the recorders write to
// these file-wide lists. SetUp empties them for each test.
std::vector<std::string> drawn;
std::vector<std::vector<int>> scrolls;
std::vector<std::vector<int>> boxes;

// Each entry reads "x,y:text", which lets a test compare position, text and order in one go. Null
// is stored as empty text.
void RecordText(int x, int y, char* text) {
    drawn.push_back(std::to_string(x) + "," + std::to_string(y) + ":" + (text ? text : ""));
}
void RecordScroll(int dx, int dy, int w, int h, int sx, int sy) { scrolls.push_back({dx, dy, w, h, sx, sy}); }
// The ink colour is read at the moment of the call because boxes are filled with it, and scrolling
// changes it only for a short time.
void RecordBox(int l, int t, int r, int b) {
    boxes.push_back({l, t, r, b, static_cast<int>(GetCoreRecord()->inkColour)});
}

HWND MakeMainWindow() {
    static bool registered = false;
    // A class name can be registered only once per process, while every test creates a window of
    // its own.
    if (!registered) {
        WNDCLASSA windowClass{};
        windowClass.lpfnWndProc = MainWindowProc;
        windowClass.lpszClassName = "PrintTestWindow";
        RegisterClassA(&windowClass);
        registered = true;
    }
    return CreateWindowExA(0, "PrintTestWindow", "", WS_OVERLAPPEDWINDOW, 0, 0, 640, 480, nullptr, nullptr, nullptr,
                           nullptr);
}

// Runs each test on a freshly reset core record and a real window. TearDown shuts the print back
// end first, while the window and the slots it may use still exist, and only then clears the slots
// and destroys the window.
class PrintTest : public ::testing::Test {
protected:
    void SetUp() override {
        core = GetCoreRecord();
        *core = CoreRecord{};
        core->inkColour = 0xFFFFFFFF;
        core->escapeEnds = 0;
        core->renderPassCount = 1;
        core->stringService = AllocOrFreeString;
        vantor::core::SetErrorHandler(&errorWord);
        window = MakeMainWindow();
        ASSERT_NE(window, nullptr);
        core->window = window;
        core->windowWidth = 640;
        core->windowHeight = 480;
        vantor::core::Window().screenWidth = 640;
        vantor::core::Window().screenHeight = 480;
        drawn.clear();
        scrolls.clear();
        boxes.clear();
        vantor::testing::ClearInjectedEvents();
    }
    void TearDown() override {
        ShutdownPrintBackEnd();
        vantor::core::Slots() = vantor::core::LibrarySlotTable{};
        vantor::core::Frame().displayConstructed = 0;
        if (window) DestroyWindow(window);
    }

    // The Direct3D back end with the real text library's measures and recording stand-ins
    // for drawing, scrolling and boxes.
    void UseDirect3DBackEnd() {
        // TearDown does not undo this part, so a test that selects this back end ends with
        // vantor::text::Destructor().
        vantor::text::SetDeviceGetter(NoDevice);
        vantor::text::Constructor(nullptr);
        vantor::text::PassCoreData(core);
        auto& slots = vantor::core::Slots();
        slots.text.drawTextAt = RecordText;
        slots.text.textWidth = vantor::text::TextWidthService;
        slots.text.textHeight = vantor::text::TextHeightService;
        slots.drawing2D.copyScreenArea = RecordScroll;
        slots.drawing2D.drawBox = RecordBox;
        // With the display marked as present, printing goes through the slots above instead of the
        // GDI console.
        vantor::core::Frame().displayConstructed = 1;
    }

    // Gives the lowest row that printing may fill. When the window's full height equals
    // windowHeight, the last two terms cancel and the client bottom remains.
    int PrintAreaBottom() {
        RECT client{}, frame{};
        GetClientRect(window, &client);
        GetWindowRect(window, &frame);
        return client.bottom + core->windowHeight - (frame.bottom - frame.top);
    }

    CoreRecord* core = nullptr;
    HWND window = nullptr;
    int errorWord = 0;
};

TEST_F(PrintTest, NumbersAndTextGoToTheCursor) {
    UseDirect3DBackEnd();
    char hello[] = "Hello";
    PrintTextNoLine(hello);
    // Five characters of 8 pixels each move the cursor to 40, and the next number continues on the
    // same line.
    EXPECT_EQ(core->printCursorX, 40);
    PrintNumber(0.1);
    EXPECT_EQ(core->printCursorX, 0);
    EXPECT_EQ(core->printCursorY, 15);
    // Written as a subtraction because 9223372036854775808 does not fit a signed literal.
    PrintInteger(-9223372036854775807LL - 1);
    PrintIntegerNoLine(42);
    PrintNumberNoLine(1e10);
    PrintNewLine();
    PrintNumber(2.0 / 3.0);
    // Numbers show six significant digits. "42" ends at 16 and "1e+10" at 56, where PrintNewLine
    // draws an empty text before it moves down.
    EXPECT_EQ(drawn, (std::vector<std::string>{"0,0:Hello", "40,0:0.1", "0,15:-9223372036854775808", "0,30:42",
                                               "16,30:1e+10", "56,30:", "0,45:0.666667"}));
    EXPECT_EQ(core->printCursorY, 60);
    PrintText(nullptr);  // prints nothing, cursor stays
    EXPECT_EQ(drawn.size(), 7u);
    EXPECT_EQ(core->printCursorY, 60);
    SetPrintCursor(7, 9);
    EXPECT_EQ(core->printCursorX, 7);
    EXPECT_EQ(core->printCursorY, 9);
    vantor::text::Destructor();
}

TEST_F(PrintTest, Direct3DBackEndScrollsByTheOverlap) {
    UseDirect3DBackEnd();
    core->paperColour = 0xFF000080;
    const int b = PrintAreaBottom();
    ASSERT_GT(b, 100);
    core->printCursorY = b - 20;  // the next line's bottom would pass b by 10
    char line[] = "line";
    PrintText(line);
    ASSERT_EQ(scrolls.size(), 1u);
    // The scroll source starts at row 10, so the picture moves up by the overlap alone and not by
    // a whole line.
    EXPECT_EQ(scrolls[0], (std::vector<int>{0, 0, 640, 480, 0, 10}));
    ASSERT_EQ(boxes.size(), 1u);
    // The freed strip is filled in the paper colour; the ink comes back afterwards.
    EXPECT_EQ(boxes[0], (std::vector<int>{0, b - 15, 640, 480, static_cast<int>(0xFF000080)}));
    EXPECT_EQ(core->inkColour, 0xFFFFFFFFu);
    // b - 20 plus the line's 15 pixels, minus the 10 scrolled, is b - 15: just enough room for one
    // more line.
    EXPECT_EQ(core->printCursorY, b - 15);
    // Exactly at the bottom: no scroll.
    core->printCursorY = b - 30;
    // From b - 30 this line ends at b - 15 and the next one would end at b exactly, so nothing has
    // to move.
    PrintText(line);
    EXPECT_EQ(scrolls.size(), 1u);
    vantor::text::Destructor();
}

TEST_F(PrintTest, GdiConsolePrintsAndScrolls) {
    SelectPrintBackEnd(1);
    HDC console = vantor::core::PrintConsoleContext();
    ASSERT_NE(console, nullptr);
    char text[] = "Hi";
    PrintText(text);
    SIZE extent{};
    // The line height comes from the console's own font, so the test does not depend on which font
    // that is.
    GetTextExtentPoint32(console, "Hi", 2, &extent);
    EXPECT_EQ(core->printCursorY, extent.cy);
    int white = 0;
    // Counts white pixels inside the measured text area; more than ten shows that glyphs were
    // really drawn.
    for (int y = 0; y < extent.cy; ++y)
        for (int x = 0; x < extent.cx; ++x) white += GetPixel(console, x, y) == RGB(255, 255, 255);
    EXPECT_GT(white, 10);

    // A marker row, then a line that passes the client bottom: the picture moves up by the overlap.
    RECT client{};
    GetClientRect(window, &client);
    const int b = client.bottom;
    HBRUSH red = CreateSolidBrush(RGB(255, 0, 0));
    RECT marker{0, 100, 640, 101};
    FillRect(console, &marker, red);
    DeleteObject(red);
    // After printing, the next line would end at b + 2, so the picture moves up by 2 and the
    // marker goes from row 100 to 98.
    core->printCursorY = b - 2 * extent.cy + 2;  // the line ends 2 pixels past the limit
    PrintText(text);
    EXPECT_EQ(core->printCursorY, b - extent.cy);
    EXPECT_EQ(GetPixel(console, 5, 98), RGB(255, 0, 0));
    // The old row must no longer be red, which shows that the picture moved and was not just
    // copied over.
    EXPECT_NE(GetPixel(console, 5, 100), RGB(255, 0, 0));

    ClearPrintScreen();
    EXPECT_EQ(core->printCursorX, 0);
    EXPECT_EQ(core->printCursorY, 0);
    // Clearing also wipes the pixels: the marker's row is black again.
    EXPECT_EQ(GetPixel(console, 5, 98), 0u);
}

// Reads lines on the GDI console. InputLine waits for input, so a test queues its keys first and
// ends them with Return, Escape or a quit.
class InputLineTest : public PrintTest {
protected:
    void SetUp() override {
        PrintTest::SetUp();
        SelectPrintBackEnd(1);
    }
    // Takes virtual key codes, not characters: 'A' is the unshifted key and arrives as "a".
    void Type(const std::vector<int>& keys) {
        for (int key : keys) vantor::testing::InjectKeyPress(key);
    }
    // The returned line belongs to the caller and is freed after copying; "<null>" keeps a missing
    // line apart from an empty one.
    std::string Read() {
        char* line = InputLine();
        std::string text = line ? line : "<null>";
        if (line) AllocOrFreeString(&line, 0);
        return text;
    }
};

TEST_F(InputLineTest, ReturnEndsTheLineAndBackspaceDropsOne) {
    Type({'A', 'B', 'C', VK_BACK, 'D', VK_RETURN});
    EXPECT_EQ(Read(), "abd");
    EXPECT_EQ(core->printCursorX, 0);
    EXPECT_GT(core->printCursorY, 0);
}

TEST_F(InputLineTest, EscapeKeepsWhatWasTyped) {
    Type({'X', 'Y', VK_ESCAPE, 'Z'});
    // Escape ends the line just as Return does. Z was queued after it and is no part of the
    // result; the next SetUp clears the queue.
    EXPECT_EQ(Read(), "xy");
}

TEST_F(InputLineTest, BackspaceOnAnEmptyLineDoesNothing) {
    // Two backspaces with nothing typed must neither fail nor swallow the Q that follows.
    Type({VK_BACK, VK_BACK, 'Q', VK_RETURN});
    EXPECT_EQ(Read(), "q");
}

TEST_F(InputLineTest, TheLineBufferDoublesAtTheThirtiethCharacter) {
    std::vector<int> keys(29, 'K');
    keys.push_back(VK_RETURN);
    Type(keys);
    EXPECT_EQ(Read(), std::string(29, 'k'));
    EXPECT_EQ(vantor::core::InputLineBufferSize(), 32);
    keys.assign(30, 'K');
    keys.push_back(VK_RETURN);
    Type(keys);
    EXPECT_EQ(Read(), std::string(30, 'k'));
    // The buffer grows before it is full: 30 characters and a closing zero would need only 31 of
    // the 32 bytes.
    EXPECT_EQ(vantor::core::InputLineBufferSize(), 64);
}

TEST_F(InputLineTest, NumbersAreReadFromTheLine) {
    // The line reads " -12x": the leading space is skipped and the number stops at the first
    // character that does not belong to it.
    Type({VK_SPACE, VK_OEM_MINUS, '1', '2', 'X', VK_RETURN});
    EXPECT_EQ(InputInteger64(), -12);
    Type({'2', VK_OEM_PERIOD, '5', VK_RETURN});
    EXPECT_DOUBLE_EQ(InputDouble(), 2.5);
    // An empty line counts as 0.
    Type({VK_RETURN});
    EXPECT_EQ(InputInteger64(), 0);
}

TEST_F(InputLineTest, AQuitEndsTheLineWithWhatWasTyped) {
    Type({'O', 'K'});
    PostQuitMessage(0);
    EXPECT_EQ(Read(), "ok");
    // The flag stays set once a quit was seen, and SetUp does not reset it, so it is cleared here
    // for the tests that follow.
    vantor::core::Window().quitMessageSeen = 0;
}

}  // namespace

TEST_F(PrintTest, CursorAndCentringStopAtTheEndsOfTheRange) {
    UseDirect3DBackEnd();
    char text[] = "end";
    // Row one would pass INT_MAX by adding the text's 24 pixels and stops there. Row two is so far
    // down that it scrolls back to the last line. Row three lies far above the window, where
    // moving down by 15 is ordinary addition.
    struct Case {
        int x, y;
        bool newLine;
        int cursorX, cursorY;
    } cases[] = {
        {INT_MAX - 1, 0, false, INT_MAX, 0},
        {0, INT_MAX - 1, true, 0, PrintAreaBottom() - 15},
        {INT_MIN, INT_MIN, true, 0, INT_MIN + 15},
    };
    for (const Case& c : cases) {
        SetPrintCursor(c.x, c.y);
        if (c.newLine) PrintText(text);
        else PrintTextNoLine(text);
        EXPECT_EQ(core->printCursorX, c.cursorX) << c.x << "," << c.y;
        EXPECT_EQ(core->printCursorY, c.cursorY) << c.x << "," << c.y;
    }
    // Centring subtracts half the text width, which would overflow near INT_MIN. No result is
    // compared; the calls only have to complete.
    CenterText(INT_MIN, INT_MIN, text);
    CenterText(INT_MAX, INT_MAX, text);
    vantor::text::Destructor();
}

TEST_F(PrintTest, InputLineNearTheEndOfTheRangeErasesAndMovesOnWithoutWrapping) {
    UseDirect3DBackEnd();
    for (int key : {int('A'), int('B'), VK_BACK, VK_RETURN}) vantor::testing::InjectKeyPress(key);
    // A 15-pixel line starting here would end 12 past INT_MAX, so both the erasing and the move to
    // the next line reach the limit.
    SetPrintCursor(0, INT_MAX - 3);
    char* line = InputLine();
    ASSERT_NE(line, nullptr);
    EXPECT_EQ(std::string(line), "a");
    AllocOrFreeString(&line, 0);
    ASSERT_FALSE(boxes.empty());  // the blinking cursor and the dropped letter were erased
    // Each erased box starts at the cursor row, and its bottom stops at INT_MAX instead of
    // wrapping to a negative number.
    for (const auto& box : boxes) {
        EXPECT_EQ(box[1], INT_MAX - 3);
        EXPECT_EQ(box[3], INT_MAX);
    }
    EXPECT_EQ(core->printCursorY, INT_MAX);
    vantor::text::Destructor();
}
