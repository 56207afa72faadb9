/*
 * Drives window and message-queue calls through one recording window procedure and checks which
 * messages arrive, in what order and with which parameters. The fixture registers a class, creates
 * a top-level window and empties the log, so a test starts without the messages of creation.
 * Posted messages and injected input wait until Drain or PeekMessageA removes them, while sent
 * messages reach the procedure at once. What the procedure does not answer itself goes on to
 * DefWindowProcA, so default painting and closing are exercised too.
 */
#include <SDL.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "platform/testing/clock.h"
#include "platform/testing/events.h"
#include "platform/testing/message_boxes.h"
#include "platform/win32/com.h"
#include "platform/win32/kernel.h"
#include "platform/win32/paths.h"
#include "platform/win32/window.h"

namespace {

struct Seen {
    HWND window;
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
};

// One log for every window that uses RecordingProc, kept across tests; clear it just before the
// step whose messages matter.
std::vector<Seen>& Log() {
    static std::vector<Seen> log;
    return log;
}

// Logs before handling, so a message that DefWindowProcA sends from inside another is listed after
// the one that caused it. The value 42 for WM_USER + 3 lets a test tell that this procedure really
// answered.
LRESULT RecordingProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    Log().push_back({window, message, wParam, lParam});
    if (message == WM_USER + 3) return 42;
    return DefWindowProcA(window, message, wParam, lParam);
}

// Gives the logged message numbers in order of arrival; with the default of 0 nothing is filtered
// out.
std::vector<UINT> Messages(UINT only = 0) {
    std::vector<UINT> out;
    for (const Seen& s : Log()) {
        if (!only || s.message == only) out.push_back(s.message);
    }
    return out;
}

class Win32Windows : public ::testing::Test {
protected:
    void SetUp() override {
        setenv("VANTOR_VIDEO", "offscreen", 1);
        vantor::testing::UseManualClock(0, 1);
        WNDCLASSA c{};
        c.lpfnWndProc = RecordingProc;
        c.lpszClassName = "Recorder";
        // When several of these tests run in one process, the same name is registered again each
        // time and must still give a nonzero result.
        ASSERT_NE(RegisterClassA(&c), 0);
        // The size is that of the whole window. With a frame of 8, 31, 8 and 8 the client area is
        // 384 x 261 and starts at screen position (108, 81).
        window = CreateWindowExA(0, "Recorder", "first", WS_OVERLAPPEDWINDOW, 100, 50, 400, 300, nullptr, nullptr,
                                 nullptr, nullptr);
        ASSERT_NE(window, nullptr);
        Log().clear();
    }

    // Removes every waiting message, in order; translates and dispatches each but WM_QUIT.
    std::vector<UINT> Drain() {
        std::vector<UINT> order;
        MSG msg;
        while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
            order.push_back(msg.message);
            // The quit message is noted in the order but belongs to no window, so it is not
            // dispatched; the loop goes on until the queue is empty.
            if (msg.message == WM_QUIT) continue;
            // Must come before the dispatch of the same key message: it queues the WM_CHAR that
            // the next PeekMessageA picks up.
            TranslateMessage(&msg);
            DispatchMessageA(&msg);
        }
        return order;
    }

    HWND window = nullptr;
};

TEST_F(Win32Windows, QuitComesAfterEveryPostedMessage) {
    PostMessageA(window, WM_USER + 1, 0, 0);
    // Quit is requested between the two posts, yet it must come out last, even after the injected
    // key and the WM_CHAR that appears only while draining.
    PostQuitMessage(3);
    PostMessageA(window, WM_USER + 2, 0, 0);
    vantor::testing::InjectKeyDown('K');
    std::vector<UINT> order = Drain();
    EXPECT_EQ(order, (std::vector<UINT>{WM_USER + 1, WM_USER + 2, WM_KEYDOWN, WM_CHAR, WM_QUIT}));
}

TEST_F(Win32Windows, TranslatedCharacterIsTheNextMessage) {
    vantor::testing::InjectKeyDown(VK_SHIFT);
    vantor::testing::InjectKeyDown('G');
    MSG msg;
    ASSERT_TRUE(PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE));
    EXPECT_EQ(msg.message, static_cast<UINT>(WM_KEYDOWN));
    ASSERT_TRUE(PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE));
    // Posted before the key is translated, so the WM_CHAR made below has to overtake a message
    // that was already waiting.
    PostMessageA(window, WM_USER + 1, 0, 0);
    EXPECT_EQ(msg.wParam, static_cast<WPARAM>('G'));
    EXPECT_TRUE(TranslateMessage(&msg));
    ASSERT_TRUE(PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE));
    EXPECT_EQ(msg.message, static_cast<UINT>(WM_CHAR));
    EXPECT_EQ(msg.wParam, static_cast<WPARAM>('G'));  // shifted
    EXPECT_EQ((msg.lParam >> 16) & 0xFF, 0x22);       // scan code of G
}

TEST_F(Win32Windows, CharactersOfKeys) {
    struct Case {
        int key;
        bool shift;
        int character;
    };
    // A character of 0 marks a key that must give no WM_CHAR at all, as with the left arrow.
    const Case cases[] = {{'A', false, 'a'},         {'A', true, 'A'},    {'1', true, '!'},
                          {VK_RETURN, false, 13},    {VK_BACK, false, 8}, {VK_ESCAPE, false, 27},
                          {VK_OEM_MINUS, true, '_'}, {VK_LEFT, false, 0}};
    for (const Case& k : cases) {
        if (k.shift) vantor::testing::InjectKeyDown(VK_SHIFT);
        vantor::testing::InjectKeyPress(k.key);
        // The release of shift is already queued when Drain starts, so 'A' with shift gives a
        // capital only if translation does not go by the latest injected key state.
        if (k.shift) vantor::testing::InjectKeyUp(VK_SHIFT);
        Log().clear();
        Drain();
        std::vector<Seen> chars;
        for (const Seen& s : Log()) {
            if (s.message == WM_CHAR) chars.push_back(s);
        }
        if (k.character == 0) {
            EXPECT_TRUE(chars.empty()) << k.key;
        } else {
            ASSERT_EQ(chars.size(), 1u) << k.key;
            EXPECT_EQ(chars[0].wParam, static_cast<WPARAM>(k.character)) << k.key;
        }
    }
}

TEST_F(Win32Windows, SendMessageIsSynchronous) {
    EXPECT_EQ(SendMessageA(window, WM_USER + 3, 0, 0), 42);
    EXPECT_EQ(Messages(), (std::vector<UINT>{WM_USER + 3}));
    MSG msg;
    // The sent message was answered inside the call, so nothing may be left in the queue.
    EXPECT_FALSE(PeekMessageA(&msg, nullptr, 0, 0, PM_NOREMOVE));
}

TEST_F(Win32Windows, UpdateWindowPaintsOnlyAnInvalidWindow) {
    // The hidden new window has nothing to repaint, so this call must send no WM_PAINT.
    UpdateWindow(window);
    EXPECT_TRUE(Messages(WM_PAINT).empty());
    InvalidateRect(window, nullptr, TRUE);
    UpdateWindow(window);
    EXPECT_EQ(Messages(WM_PAINT).size(), 1u);
    EXPECT_EQ(Messages(WM_ERASEBKGND).size(), 1u);  // DefWindowProc's BeginPaint erases
    // The paint above validated the window, so the count stays at 1.
    UpdateWindow(window);
    EXPECT_EQ(Messages(WM_PAINT).size(), 1u);
}

TEST_F(Win32Windows, PaintOfAVisibleWindowWaitsBehindOtherMessages) {
    ShowWindow(window, SW_SHOW);
    // Showing the window made it need painting before this post, yet the paint is delivered
    // second: WM_PAINT comes only when no other message waits.
    PostMessageA(window, WM_USER + 1, 0, 0);
    std::vector<UINT> order = Drain();
    ASSERT_EQ(order.size(), 2u);
    EXPECT_EQ(order[0], static_cast<UINT>(WM_USER + 1));
    EXPECT_EQ(order[1], static_cast<UINT>(WM_PAINT));
    EXPECT_TRUE(Drain().empty());  // validated by DefWindowProc
}

TEST_F(Win32Windows, SetWindowPosSendsMoveAndSize) {
    SetWindowPos(window, nullptr, 10, 20, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
    ASSERT_EQ(Messages(), (std::vector<UINT>{WM_MOVE}));
    // WM_MOVE reports the client origin, which is the window position plus the frame's left and
    // top widths.
    EXPECT_EQ(GET_X_LPARAM(Log()[0].lParam), 10 + 8);
    EXPECT_EQ(GET_Y_LPARAM(Log()[0].lParam), 20 + 31);
    Log().clear();
    // The client size is what remains inside the frame: 216 - 16 = 200 wide and 139 - 39 = 100
    // high.
    SetWindowPos(window, nullptr, 0, 0, 216, 139, SWP_NOMOVE);
    ASSERT_EQ(Messages(), (std::vector<UINT>{WM_SIZE}));
    EXPECT_EQ(LOWORD(Log()[0].lParam), 200);
    EXPECT_EQ(HIWORD(Log()[0].lParam), 100);
    Log().clear();
    // Position and size are what the window already has, so neither message is sent.
    SetWindowPos(window, nullptr, 10, 20, 216, 139, 0);
    EXPECT_TRUE(Messages().empty());
    // Both change here, and the move is reported before the size.
    MoveWindow(window, 0, 0, 116, 89, TRUE);
    EXPECT_EQ(Messages(), (std::vector<UINT>{WM_MOVE, WM_SIZE}));
}

TEST_F(Win32Windows, FrameMetricsKeepWindowAndClientConsistent) {
    struct Case {
        DWORD style;
        RECT insets;  // left, top, right, bottom of the frame
    };
    // Captioned styles add the caption height of 23 to the top border: 8 + 23 = 31 and 3 + 23 =
    // 26.
    const Case cases[] = {{WS_OVERLAPPEDWINDOW, {8, 31, 8, 8}},
                          {WS_POPUP, {0, 0, 0, 0}},
                          {WS_POPUP | WS_BORDER, {1, 1, 1, 1}},
                          {WS_CAPTION, {3, 26, 3, 3}}};
    for (const Case& k : cases) {
        RECT r{0, 0, 640, 480};
        // Grows the wanted client area outwards. For the first case it becomes (-8, -31, 648,
        // 488), so a window of 656 x 519 must give back a client area of 640 x 480.
        AdjustWindowRect(&r, k.style, FALSE);
        EXPECT_EQ(r.left, -k.insets.left);
        EXPECT_EQ(r.top, -k.insets.top);
        EXPECT_EQ(r.right, 640 + k.insets.right);
        EXPECT_EQ(r.bottom, 480 + k.insets.bottom);
        HWND w = CreateWindowExA(0, "Recorder", "", k.style, 0, 0, r.right - r.left, r.bottom - r.top, nullptr, nullptr,
                                 nullptr, nullptr);
        RECT client, outer;
        GetClientRect(w, &client);
        GetWindowRect(w, &outer);
        EXPECT_EQ(client.right, 640) << k.style;
        EXPECT_EQ(client.bottom, 480) << k.style;
        EXPECT_EQ(outer.right - outer.left, r.right - r.left);
        DestroyWindow(w);
    }
}

TEST_F(Win32Windows, TopLevelWindowsHaveAnSdlWindowOfTheirClientSize) {
    SDL_Window* sdl = vantor::platform::GetSdlWindow(window);
    ASSERT_NE(sdl, nullptr);
    HWND child = CreateWindowExA(0, "Recorder", "", WS_CHILD, 0, 0, 50, 50, window, nullptr, nullptr, nullptr);
    ASSERT_NE(child, nullptr);
    // Only the top-level window has an SDL window of its own; a child gives null, and so does a
    // null handle.
    EXPECT_EQ(vantor::platform::GetSdlWindow(child), nullptr);
    EXPECT_EQ(GetParent(child), window);
    EXPECT_EQ(vantor::platform::GetSdlWindow(nullptr), nullptr);
    EXPECT_TRUE(vantor::platform::IsHeadless());
}

TEST_F(Win32Windows, DestroyGoesParentFirstAndDropsQueuedMessages) {
    HWND child = CreateWindowExA(0, "Recorder", "", WS_CHILD, 0, 0, 50, 50, window, nullptr, nullptr, nullptr);
    PostMessageA(window, WM_USER + 1, 0, 0);
    // Drops the child's creation messages, so that the log holds only what the destruction sends.
    Log().clear();
    EXPECT_TRUE(DestroyWindow(window));
    std::vector<HWND> destroyed;
    for (const Seen& s : Log()) {
        if (s.message == WM_DESTROY) destroyed.push_back(s.window);
    }
    EXPECT_EQ(destroyed, (std::vector<HWND>{window, child}));
    EXPECT_FALSE(IsWindow(window));
    EXPECT_FALSE(IsWindow(child));
    // The message posted before the destruction must be gone, and destroying the window must not
    // post a quit by itself.
    EXPECT_TRUE(Drain().empty());
    // A dead handle gives 0 instead of the 42 that RecordingProc would return.
    EXPECT_EQ(SendMessageA(window, WM_USER + 3, 0, 0), 0);
}

TEST_F(Win32Windows, TextAndFindWindow) {
    char buffer[4];
    // Four bytes hold three characters and the terminator; the returned count leaves the
    // terminator out.
    EXPECT_EQ(GetWindowTextA(window, buffer, sizeof buffer), 3);
    EXPECT_STREQ(buffer, "fir");
    EXPECT_EQ(GetWindowTextLengthA(window), 5);
    SetWindowTextA(window, "renamed");
    EXPECT_EQ(FindWindowA(nullptr, "renamed"), window);
    // Class names match without regard to case.
    EXPECT_EQ(FindWindowA("recorder", nullptr), window);
    // Both class and title must match, and the title is no longer "first".
    EXPECT_EQ(FindWindowA("Recorder", "first"), nullptr);
    EXPECT_EQ(FindWindowA("Nothing", nullptr), nullptr);
}

TEST_F(Win32Windows, CloseBoxSendsCloseAndDefaultDestroys) {
    vantor::testing::InjectWindowClose();
    // WM_CLOSE reaches RecordingProc first, and DefWindowProcA then destroys the window.
    Drain();
    EXPECT_EQ(Messages(WM_CLOSE).size(), 1u);
    EXPECT_FALSE(IsWindow(window));
}

TEST_F(Win32Windows, ShowActivatesAndFocuses) {
    ShowWindow(window, SW_SHOW);
    EXPECT_TRUE(IsWindowVisible(window));
    EXPECT_EQ(GetActiveWindow(), window);
    EXPECT_EQ(GetFocus(), window);
    ASSERT_FALSE(Messages(WM_ACTIVATE).empty());
    // Minimises the window rather than destroying it; its client area is then empty.
    CloseWindow(window);
    EXPECT_TRUE(IsIconic(window));
    RECT client;
    GetClientRect(window, &client);
    EXPECT_EQ(client.right, 0);
}

TEST_F(Win32Windows, WindowProcedureCanBeReplaced) {
    auto old = reinterpret_cast<WNDPROC>(GetWindowLongPtrA(window, GWLP_WNDPROC));
    EXPECT_EQ(old, &RecordingProc);
    // From here messages bypass RecordingProc, so the one sent next must leave the log empty.
    SetWindowLongPtrA(window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&DefWindowProcA));
    SendMessageA(window, WM_USER + 3, 0, 0);
    EXPECT_TRUE(Log().empty());
    // WS_CAPTION is made of more than one bit, so the masked style is compared with the whole
    // value instead of with zero.
    EXPECT_EQ(static_cast<DWORD>(GetWindowLongA(window, GWL_STYLE)) & WS_CAPTION, static_cast<DWORD>(WS_CAPTION));
}

TEST_F(Win32Windows, MouseEventsArriveInClientCoordinates) {
    ShowWindow(window, SW_SHOW);
    vantor::testing::InjectMouseMove(12, 34);
    vantor::testing::InjectMouseButton(vantor::testing::kLeftButton, true);
    vantor::testing::InjectMouseButton(vantor::testing::kLeftButton, false);
    Log().clear();
    Drain();
    std::vector<UINT> mouse;
    for (const Seen& s : Log()) {
        // Showing the window brings messages of other kinds as well; only those in the mouse range
        // are checked.
        if (s.message >= WM_MOUSEFIRST && s.message <= WM_MOUSELAST) {
            mouse.push_back(s.message);
            EXPECT_EQ(GET_X_LPARAM(s.lParam), 12);
            EXPECT_EQ(GET_Y_LPARAM(s.lParam), 34);
        }
    }
    EXPECT_EQ(mouse, (std::vector<UINT>{WM_MOUSEMOVE, WM_LBUTTONDOWN, WM_LBUTTONUP}));
    POINT p;
    GetCursorPos(&p);
    // The cursor position is in screen coordinates: window left 100, frame 8 and client x 12 make
    // 120.
    EXPECT_EQ(p.x, 100 + 8 + 12);
}

}  // namespace

namespace {

// A wheel turn arrives as whole notches of WHEEL_DELTA in the signed high word; a flood of
// notches stops at the most the word holds instead of wrapping into a turn the other way.
TEST_F(Win32Windows, WheelTurnsKeepTheirDirection) {
    ShowWindow(window, SW_SHOW);
    SDL_Window* sdl = vantor::platform::GetSdlWindow(window);
    ASSERT_NE(sdl, nullptr);
    const struct {
        int notches;
        // The signed word holds at most 32767, which is 273 whole notches: 273 * 120 = 32760.
        // Multiplying INT_MAX by 120 first would overflow an int, so the limit has to apply before
        // that.
        int delta;
    } cases[] = {{1, 120}, {-2, -240}, {INT_MAX, 32760}, {INT_MIN, -32760}};
    for (const auto& c : cases) {
        SDL_Event e{};
        e.type = SDL_MOUSEWHEEL;
        // The event names its window by SDL id, which is how the turn is matched to the window
        // under test.
        e.wheel.windowID = SDL_GetWindowID(sdl);
        e.wheel.y = c.notches;
        SDL_PushEvent(&e);
        Log().clear();
        Drain();
        int seen = 0;
        for (const Seen& s : Log()) {
            if (s.message != WM_MOUSEWHEEL) continue;
            ++seen;
            // The cast to short brings the sign back: -240 is stored as 0xFF10, which would read
            // as 65296 without it.
            EXPECT_EQ(static_cast<short>(HIWORD(s.wParam)), c.delta) << c.notches;
        }
        // One wheel event gives one message however many notches it carries.
        EXPECT_EQ(seen, 1) << c.notches;
    }
}

}  // namespace
