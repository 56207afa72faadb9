/*
 * Drives the main window procedure and the message pump through Win32 calls and checks what they
 * leave in the core record, the window state and the message queue. The fixture gives every test a
 * shown 640x480 window whose procedure is MainWindowProc, entered in the shared record, with an
 * emptied call log. Tests then take one of two paths: SendMessageA runs the procedure at once and
 * hands back its result, while injected input waits until PumpMessages takes it from the queue.
 * The editor link is tested from the receiving side, with a window that reads the shared block.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "engine/startup.h"
#include "platform/testing/clock.h"
#include "platform/testing/events.h"
#include "platform/testing/message_boxes.h"
#include "platform/win32/kernel.h"
#include "platform/win32/window.h"
#include "runtime/core/core_record.h"
#include "runtime/core/frame.h"
#include "runtime/core/library_slots.h"
#include "runtime/core/window.h"
#include "tests/support/engine_fixture.h"

namespace {

using vantor::core::Window;
using vantor::testing::CallsStartingWith;

class MainWindow : public ::testing::Test {
protected:
    void SetUp() override {
        vantor::testing::UseHeadlessRun();
        WireLibraries();
        auto& slots = vantor::core::Slots();
        // The display entries are emptied before they are wrapped, so the wrappers do not stand
        // over whatever was wired earlier.
        slots.display = {};
        vantor::testing::WrapDisplayEntries(slots);
        WNDCLASSA windowClass{};
        windowClass.lpfnWndProc = MainWindowProc;
        windowClass.lpszClassName = "main12345";
        // Win32 refuses a class name that is already registered, so this also requires that no
        // registration from an earlier test survives.
        ASSERT_NE(RegisterClassA(&windowClass), 0);
        window = CreateWindowExA(0, "main12345", "", WS_OVERLAPPEDWINDOW, 0, 0, 640, 480, nullptr, nullptr, nullptr,
                                 nullptr);
        ASSERT_NE(window, nullptr);
        // CreateWindowExA already sends messages to MainWindowProc, and those run before the
        // record knows this window.
        record->window = window;
        record->windowWidth = 640;
        record->windowHeight = 480;
        record->windowType = 1;
        ShowWindow(window, SW_SHOW);
        Pump();
        // Showing and pumping can log calls of their own. Clearing last leaves a test with the
        // calls it caused itself.
        vantor::testing::CallLog().clear();
    }

    void Pump() { PumpMessages(); }

    // Injection takes key codes, and a letter's code is its capital: 'a' (97) becomes 'A' (65).
    // Digits and the space pass unchanged because their key and character codes agree. Punctuation
    // does not work here: a full stop is 0x2E, which is the code of the Delete key.
    void Type(const char* text) {
        for (const char* p = text; *p; ++p) {
            int key = (*p >= 'a' && *p <= 'z') ? *p - 'a' + 'A' : *p;
            vantor::testing::InjectKeyPress(key);
        }
        Pump();
    }

    // A client area of the given size, keeping the frame.
    void SizeClient(int width, int height) {
        // The rectangle grows outwards by the frame, so left and top turn negative and the outer
        // size has to be right minus left. The style must match the one the window was created
        // with, or the client area misses the requested size.
        RECT r{0, 0, width, height};
        AdjustWindowRect(&r, WS_OVERLAPPEDWINDOW, FALSE);
        SetWindowPos(window, nullptr, 0, 0, r.right - r.left, r.bottom - r.top, SWP_NOMOVE | SWP_NOZORDER);
    }

    CoreRecord* record = GetCoreRecord();
    HWND window = nullptr;
};

// Sends each message directly, so the value compared is the procedure's own return. WM_KEYDOWN and
// WM_SYSKEYDOWN differ on purpose in the table: 1 for the first, 0 for the second.
TEST_F(MainWindow, ResultsOfTheTableRows) {
    struct Row {
        UINT message;
        WPARAM wParam;
        LRESULT result;
    };
    const Row rows[] = {
        {WM_KEYUP, 'A', 1},     {WM_SYSKEYUP, 'A', 1}, {WM_CHAR, 'a', 1},       {WM_PAINT, 0, 1},
        {WM_MOVE, 0, 1},        {WM_SIZE, 0, 1},       {WM_SIZING, 0, 1},       {WM_MOVING, 0, 1},
        {WM_ERASEBKGND, 0, 1},  {WM_USER + 1, 1, 1},   {WM_KEYDOWN, 'A', 1},    {WM_MOUSEMOVE, 0, 0},
        {WM_LBUTTONDOWN, 0, 0}, {WM_LBUTTONUP, 0, 0},  {WM_SYSKEYDOWN, 'A', 0}, {WM_ACTIVATE, WA_INACTIVE, 0},
        {WM_USER + 7, 0, 0},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(SendMessageA(window, row.message, row.wParam, 0), row.result) << std::hex << row.message;
    }
    // None of the rows may end the loop.
    EXPECT_EQ(Window().quit, 0);
}

// A close request has to set the quit state without destroying the window, which is why IsWindow
// still holds after the pump has answered 1.
TEST_F(MainWindow, CloseKeepsTheWindowButEndsTheLoop) {
    vantor::testing::InjectWindowClose();
    EXPECT_EQ(PumpMessages(), 1);
    EXPECT_TRUE(IsWindow(window));
    EXPECT_FALSE(KeepRunning());
    EXPECT_FALSE(KeepRunning());
    MSG msg;
    // Every KeepRunning posts the quit message again.
    EXPECT_TRUE(PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE));
    EXPECT_EQ(msg.message, static_cast<UINT>(WM_QUIT));
}

TEST_F(MainWindow, DestroyEndsTheLoop) {
    DestroyWindow(window);
    // DestroyWindow delivers its messages before it returns, so the flag is set with no pump in
    // between.
    EXPECT_EQ(Window().quit, 1);
    EXPECT_EQ(PumpMessages(), 1);
    EXPECT_FALSE(KeepRunning());
}

// The exit word becomes 1 even while escapeEnds is 0. That field decides only whether the loop
// ends as well.
TEST_F(MainWindow, EscapeEndsOnlyWhileEscapeEndsIsSet) {
    int exitWord = 0;
    SetExitRequestPointer(&exitWord);
    record->escapeEnds = 0;
    vantor::testing::InjectKeyDown(VK_ESCAPE);
    EXPECT_EQ(PumpMessages(), 0);
    EXPECT_EQ(vantor::core::LastKey(), VK_ESCAPE);
    EXPECT_TRUE(KeepRunning());
    EXPECT_EQ(exitWord, 1);
    record->escapeEnds = 1;
    // Escape is still held from the first half. Releasing it makes the following press a new one.
    vantor::testing::InjectKeyUp(VK_ESCAPE);
    vantor::testing::InjectKeyPress(VK_ESCAPE);
    PumpMessages();
    EXPECT_FALSE(KeepRunning());
}

TEST_F(MainWindow, KeysRecordTheLastKeyAndReleasesClearIt) {
    vantor::testing::InjectKeyDown('Q');
    Pump();
    EXPECT_EQ(vantor::core::LastKey(), 'Q');
    // The key code is the capital letter, but the character comes from translation without Shift
    // and so is lower case.
    EXPECT_EQ(vantor::core::LastTypedCharacter(), 'q');
    vantor::testing::InjectKeyUp('Q');
    Pump();
    EXPECT_EQ(vantor::core::LastKey(), 0);
    EXPECT_EQ(vantor::core::LastTypedCharacter(), 0);
    // With Alt held keys arrive as system keys.
    vantor::testing::InjectKeyDown(VK_MENU);
    vantor::testing::InjectKeyDown('X');
    Pump();
    EXPECT_EQ(vantor::core::LastKey(), 'X');
    // X is released while Alt is still down, so the release arrives as a system key too and that
    // path must also clear the last key.
    vantor::testing::InjectKeyUp('X');
    Pump();
    EXPECT_EQ(vantor::core::LastKey(), 0);
    vantor::testing::InjectKeyUp(VK_MENU);
    Pump();
}

TEST_F(MainWindow, TypedCharactersCollectAndClear) {
    Type("ab 1");
    ASSERT_NE(record->typedCharacters, nullptr);
    EXPECT_STREQ(record->typedCharacters, "ab 1");
    ClearTypedCharacters();
    // EXPECT_STREQ tells a null pointer from an empty string, so clearing must leave a buffer in
    // place and not just drop it.
    EXPECT_STREQ(record->typedCharacters, "");
    Type("z");
    EXPECT_STREQ(record->typedCharacters, "z");
    // Emptied by someone else: the next character starts the buffer again.
    record->typedCharacters[0] = 0;
    Type("y");
    EXPECT_STREQ(record->typedCharacters, "y");
}

// Thirty characters and their terminator need 31 bytes and would still fit in 32, yet the capacity
// must already be 64 once the thirtieth is stored. Growth therefore happens with room to spare.
// The text is read through the record each time, because growing may move the buffer.
TEST_F(MainWindow, TypedBufferGrowsBeforeTheThirtiethCharacter) {
    for (int i = 0; i < 29; ++i) SendMessageA(window, WM_CHAR, 'a' + i % 26, 0);
    EXPECT_EQ(Window().typedCapacity, 32);
    SendMessageA(window, WM_CHAR, '!', 0);
    EXPECT_EQ(Window().typedCapacity, 64);
    EXPECT_EQ(std::strlen(record->typedCharacters), 30u);
    EXPECT_EQ(record->typedCharacters[29], '!');
    for (int i = 0; i < 200; ++i) SendMessageA(window, WM_CHAR, 'x', 0);
    // 30 characters from before and 200 more, with nothing lost over the further growth.
    EXPECT_EQ(std::strlen(record->typedCharacters), 230u);
}

TEST_F(MainWindow, MousePositionsAreScaledToTheDisplay) {
    struct Case {
        int clientWidth, clientHeight, x, y, expectX, expectY;
    };
    // Expected values are x * 640 / clientWidth and y * 480 / clientHeight, rounded down. In the
    // last case 101 * 640 / 1280 is 50.5 and gives 50, and 51 * 480 / 960 is 25.5 and gives 25.
    const Case cases[] = {{640, 480, 100, 50, 100, 50}, {320, 240, 100, 50, 200, 100}, {1280, 960, 101, 51, 50, 25}};
    for (const Case& k : cases) {
        SizeClient(k.clientWidth, k.clientHeight);
        RECT client;
        GetClientRect(window, &client);
        // The expected positions hold only if the window really took the requested size.
        ASSERT_EQ(client.right, k.clientWidth);
        vantor::testing::InjectMouseMove(k.x, k.y);
        Pump();
        EXPECT_EQ(record->mouseX, k.expectX) << k.clientWidth;
        EXPECT_EQ(record->mouseY, k.expectY) << k.clientWidth;
    }
}

// A minimised window has a client width of 0, which leaves nothing to divide by when scaling. The
// move to 300, 200 must be ignored and the earlier 30, 40 kept.
TEST_F(MainWindow, MinimisedWindowKeepsTheLastMousePosition) {
    SizeClient(640, 480);
    vantor::testing::InjectMouseMove(30, 40);
    Pump();
    ShowWindow(window, SW_MINIMIZE);
    RECT client;
    GetClientRect(window, &client);
    EXPECT_EQ(client.right, 0);
    SendMessageA(window, WM_MOUSEMOVE, 0, MAKELPARAM(300, 200));
    EXPECT_EQ(record->mouseX, 30);
    EXPECT_EQ(record->mouseY, 40);
}

// Left is bit 1 and right is bit 2, so both together give 3. The last two steps release buttons
// that are already up: a procedure that toggled bits would turn 0 into 2 there instead of leaving
// 0.
TEST_F(MainWindow, ButtonsSetAndClearTheirBits) {
    using vantor::testing::InjectMouseButton;
    const struct {
        int button;
        bool down;
        int expected;
    } steps[] = {{vantor::testing::kLeftButton, true, 1},   {vantor::testing::kRightButton, true, 3},
                 {vantor::testing::kLeftButton, false, 2},  {vantor::testing::kRightButton, false, 0},
                 {vantor::testing::kRightButton, false, 0}, {vantor::testing::kLeftButton, false, 0}};
    for (const auto& s : steps) {
        InjectMouseButton(s.button, s.down);
        Pump();
        EXPECT_EQ(record->mouseButtons, s.expected);
    }
}

TEST_F(MainWindow, ButtonPressTakesTheFocus) {
    // Showing the window may have given it the focus already, so it is taken away first.
    SetFocus(nullptr);
    SendMessageA(window, WM_LBUTTONDOWN, 0, 0);
    EXPECT_EQ(GetFocus(), window);
}

// The lParam of WM_ACTIVATE names the other window involved. The mark is set when the state is
// active and that window is null or the window itself, and stays 0 when it is a different one.
TEST_F(MainWindow, ActivationMarksTheRecord) {
    struct Case {
        WPARAM state;
        bool fromSelf;
        bool fromOther;
        BYTE expected;
    };
    // This window shares the class, so its own messages pass through MainWindowProc as well.
    // Resetting windowActivated in each round keeps them out of the result.
    HWND other = CreateWindowExA(0, "main12345", "other", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
    const Case cases[] = {{WA_ACTIVE, false, false, 1},
                          {WA_CLICKACTIVE, true, false, 1},
                          {WA_INACTIVE, false, false, 0},
                          {WA_ACTIVE, false, true, 0}};
    for (const Case& k : cases) {
        record->windowActivated = 0;
        LPARAM from = k.fromSelf ? reinterpret_cast<LPARAM>(window) : k.fromOther ? reinterpret_cast<LPARAM>(other) : 0;
        SendMessageA(window, WM_ACTIVATE, k.state, from);
        EXPECT_EQ(record->windowActivated, k.expected) << k.state;
    }
    DestroyWindow(other);
}

// The first parent text is consumed: the id is stored and the title stays "Game". Once an id is
// held, the same form is an ordinary title, so 42 stays and "PARENT|7" becomes visible.
TEST_F(MainWindow, ParentTextAdoptsTheEmbeddingParentOnce) {
    SetWindowTextA(window, "Game");
    EXPECT_EQ(SendMessageA(window, WM_SETTEXT, 0, reinterpret_cast<LPARAM>("PARENT|42")), 0);
    EXPECT_EQ(record->embeddedParentId, 42);
    char title[64];
    GetWindowTextA(window, title, sizeof title);
    EXPECT_STREQ(title, "Game");
    SetWindowTextA(window, "PARENT|7");
    EXPECT_EQ(record->embeddedParentId, 42);
    GetWindowTextA(window, title, sizeof title);
    EXPECT_STREQ(title, "PARENT|7");
}

// The prefix matches in either case but must be followed directly by the bar. The number may have
// leading spaces and a sign and ends at the first other character, so "  -15x" gives -15. Text
// without digits gives 0, the same as no match.
TEST_F(MainWindow, ParentTextForms) {
    struct Case {
        const char* text;
        int id;
    };
    const Case cases[] = {
        {"parent|  -15x", -15}, {"PARENT|", 0}, {"PARENT|abc", 0}, {"PARENTS|3", 0}, {"PARENT|+9", 9}};
    for (const Case& k : cases) {
        // A stored id would stop the next text from being read as a parent text.
        record->embeddedParentId = 0;
        SetWindowTextA(window, k.text);
        EXPECT_EQ(record->embeddedParentId, k.id) << k.text;
    }
}

// The scene has to be closed around the present and opened again afterwards, since Direct3D 9 does
// not allow presenting inside a scene. UpdateWindow sends the paint message at once, so no pump is
// needed. With window type 2 a move must cause no frame calls.
TEST_F(MainWindow, RepaintPresentsTheLastFrameInAFramedWindow) {
    InvalidateRect(window, nullptr, TRUE);
    UpdateWindow(window);
    EXPECT_EQ(CallsStartingWith("frame."),
              (std::vector<std::string>{"frame.EndDisplayScene", "frame.PresentDisplay", "frame.BeginDisplayScene"}));
    vantor::testing::CallLog().clear();
    record->windowType = 2;
    SetWindowPos(window, nullptr, 5, 5, 0, 0, SWP_NOSIZE);
    EXPECT_TRUE(CallsStartingWith("frame.").empty());
}

// Win32 keeps a show counter, not a flag, so the checks are relative to the starting count. A
// wParam of 0 lowers it by one, 1 raises it, and 5 must leave it alone.
TEST_F(MainWindow, UserMessageShowsAndHidesThePointer) {
    int count = vantor::platform::CursorShowCount();
    SendMessageA(window, WM_USER + 1, 0, 0);
    EXPECT_EQ(vantor::platform::CursorShowCount(), count - 1);
    SendMessageA(window, WM_USER + 1, 1, 0);
    EXPECT_EQ(vantor::platform::CursorShowCount(), count);
    SendMessageA(window, WM_USER + 1, 5, 0);
    EXPECT_EQ(vantor::platform::CursorShowCount(), count);
}

TEST_F(MainWindow, PumpStopsTakingMessagesOnceQuitWasSeen) {
    PostQuitMessage(0);
    EXPECT_EQ(PumpMessages(), 1);
    PostMessageA(window, WM_USER + 5, 0, 0);
    EXPECT_EQ(PumpMessages(), 1);
    MSG msg;
    // The message is still queued, which proves that the second pump returned its 1 without taking
    // anything.
    EXPECT_TRUE(PeekMessageA(&msg, nullptr, 0, 0, PM_NOREMOVE));
    EXPECT_EQ(msg.message, static_cast<UINT>(WM_USER + 5));
}

// Each pump moves the manual clock on by one millisecond, even with no input injected, so five
// pumps give exactly 5.
TEST_F(MainWindow, PumpTicksTheManualClock) {
    uint64_t before = vantor::platform::ClockMilliseconds();
    for (int i = 0; i < 5; ++i) PumpMessages();
    EXPECT_EQ(vantor::platform::ClockMilliseconds() - before, 5u);
}

TEST_F(MainWindow, CursorShapesSelectAndKeep) {
    auto& w = Window();
    w.shapes[0] = LoadCursorA(nullptr, IDC_ARROW);
    w.shapes[1] = LoadCursorA(nullptr, IDC_WAIT);
    SetCursorShape(1);
    EXPECT_EQ(GetCursor(), w.shapes[1]);
    // An index outside the table keeps the current cursor, unlike the null entry below, which is
    // applied and leaves no cursor.
    SetCursorShape(99);
    EXPECT_EQ(GetCursor(), w.shapes[1]);
    SetCursorShape(0);
    EXPECT_EQ(GetCursor(), w.shapes[0]);
    SetCursorShape(5);  // no file for it: a null shape
    EXPECT_EQ(GetCursor(), nullptr);
}

// Showing the message frees the text and nulls its pointer, writes 2 to the exit word and ends the
// loop. Both buffers of 6 bytes hold four characters and a terminator.
TEST_F(MainWindow, ExitMessageIsShownOnceAndFreed) {
    int exitWord = 0;
    SetExitRequestPointer(&exitWord);
    AllocOrFreeString(&record->exitMessageText, 6);
    std::strcpy(record->exitMessageText, "Bye!");
    AllocOrFreeString(&record->exitMessageCaption, 6);
    std::strcpy(record->exitMessageCaption, "Game");
    vantor::testing::ClearMessageBoxLog();
    EXPECT_EQ(ShowExitMessage(), 0);
    EXPECT_EQ(exitWord, 2);
    EXPECT_EQ(record->exitMessageText, nullptr);
    ASSERT_EQ(vantor::testing::MessageBoxLog().size(), 1u);
    EXPECT_EQ(vantor::testing::MessageBoxLog()[0].text, "Bye!");
    EXPECT_EQ(PumpMessages(), 1);
}

// A break word of 1 is a request: the call returns 1 and overwrites the word with its argument.
// The 4 now stored is an answer and not a request, so the second call returns 0.
TEST_F(MainWindow, BreakRequestAnswersInsteadOfServicing) {
    int breakWord = 1;
    SetBreakRequestPointer(&breakWord);
    EXPECT_EQ(ServiceMessagesOrBreak(4), 1);
    EXPECT_EQ(breakWord, 4);
    EXPECT_EQ(ServiceMessagesOrBreak(4), 0);
}

// The editor: a window titled "VantorDebugger" that reads the shared block when told.
std::string editorReceived;
// Kept outside the fixture because a window procedure is a plain function and has no test object
// to write to.
WPARAM editorCode = 0;

// The shared block starts with a 4-byte length, followed by the text at offset 4. The text is
// copied by that length, not up to a terminator, and before the view is unmapped. The 77 is a
// recognisable result that the sender must hand back.
LRESULT EditorProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message != WM_USER + 10) return DefWindowProcA(window, message, wParam, lParam);
    editorCode = wParam;
    HANDLE mapping = OpenFileMappingA(FILE_MAP_ALL_ACCESS, FALSE, "VANTOREDITORMESSAGE");
    if (!mapping) return 0;
    auto* view = static_cast<char*>(MapViewOfFile(mapping, FILE_MAP_READ, 0, 0, 0));
    int32_t size = 0;
    std::memcpy(&size, view, 4);
    editorReceived.assign(view + 4, static_cast<size_t>(size));
    UnmapViewOfFile(view);
    CloseHandle(mapping);
    return 77;
}

// Without an editor window the send gives 0, and with one it gives the editor's own result, so the
// text has been received by the time the call returns.
TEST_F(MainWindow, EditorLinkSendsBoundedText) {
    EXPECT_EQ(SendToEditor(3, "abc", 3), 0);  // no editor window
    WNDCLASSA editorClass{};
    editorClass.lpfnWndProc = EditorProc;
    editorClass.lpszClassName = "editor";
    RegisterClassA(&editorClass);
    HWND editor = CreateWindowExA(0, "editor", "VantorDebugger", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr,
                                  nullptr);
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(SendToEditor(3, "abc", 3), 77);
    EXPECT_EQ(editorReceived, "abc");
    EXPECT_EQ(editorCode, 3u);
    int exitWord = 0;
    SetExitRequestPointer(&exitWord);
    std::string longText(5000, 'k');
    // The 5000 characters are cut to 1023 and sent under code 31, and the exit word is set to 1.
    SendTextToEditor(longText.c_str());
    EXPECT_EQ(editorCode, 31u);
    EXPECT_EQ(editorReceived, std::string(1023, 'k'));
    EXPECT_EQ(exitWord, 1);
    DestroyWindow(editor);
}

}  // namespace
