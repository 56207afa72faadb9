// The input library inside the running engine: headless window, window procedure and
// message pump of the core, input pushed as SDL events or read from a VANTOR_INPUT script.
#include <SDL2/SDL.h>
#include <gtest/gtest.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "engine/startup.h"
#include "platform/win32/input_script_hooks.h"
#include "platform/win32/window.h"
#include "runtime/core/core_record.h"
#include "runtime/core/frame.h"
#include "runtime/core/window.h"
#include "runtime/input/input_commands.h"
#include "tests/support/engine_fixture.h"

namespace {

// Events pushed by the tests carry this id, which ties them to the engine's main window.
uint32_t MainSdlWindow() { return SDL_GetWindowID(vantor::platform::GetSdlWindow(GetCoreRecord()->window)); }

// Runs body inside GameMain of a headless engine start.
void RunEngine(std::function<void()> body) {
    vantor::testing::UseHeadlessRun(10);  // few frames at start-up: tests stay quick
    bool ran = false;
    vantor::testing::SetGameMain([&] {
        ran = true;
        body();
        return 0;
    });
    char commandLine[] = "";
    WinMain(nullptr, nullptr, commandLine, 0);
    ASSERT_TRUE(ran);
}

void Frames(int count) {
    for (int i = 0; i < count; ++i) StepFrame();
}

void PushKey(SDL_Scancode code, bool down) {
    SDL_Event e{};
    e.type = down ? SDL_KEYDOWN : SDL_KEYUP;
    e.key.windowID = MainSdlWindow();
    e.key.state = down ? SDL_PRESSED : SDL_RELEASED;
    e.key.keysym.scancode = code;
    // SDL gives letters their lower-case character as key code, so the general conversion is
    // replaced for them on the next line: H is seven places after A and becomes 'h'. Pushing only
    // queues the event; a later frame or key read handles it.
    e.key.keysym.sym = SDL_SCANCODE_TO_KEYCODE(code);
    if (code >= SDL_SCANCODE_A && code <= SDL_SCANCODE_Z) e.key.keysym.sym = 'a' + (code - SDL_SCANCODE_A);
    SDL_PushEvent(&e);
}

// What the script below leads to.
struct Snapshot {
    int up, escape, x, y, click, moveX, moveY, wheel;
    std::string typed;
};

// Reading the movement and the entry text uses them up, so call this once, after all input has
// arrived.
Snapshot Take() {
    Snapshot s{};
    s.up = IsUpKeyDown();
    s.escape = IsEscapeKeyDown();
    s.x = GetMouseX();
    s.y = GetMouseY();
    s.click = GetMouseClick();
    s.moveX = GetMouseMoveX();
    s.moveY = GetMouseMoveY();
    s.wheel = GetMouseZ();
    char* typed = GetEntry();
    s.typed = typed ? typed : "";
    // The entry text belongs to the caller and is released through the engine's own string
    // function.
    if (typed) AllocOrFreeString(&typed, 0);
    return s;
}

void ExpectScriptState(const Snapshot& s) {
    EXPECT_EQ(s.up, 1);
    EXPECT_EQ(s.escape, 0);
    EXPECT_EQ(s.x, 300);
    EXPECT_EQ(s.y, 200);
    EXPECT_EQ(s.click, 2);
    EXPECT_EQ(s.moveX, 300);  // 310 to the first position, then 10 back
    EXPECT_EQ(s.moveY, 200);
    // Two wheel notches of 120 each.
    EXPECT_EQ(s.wheel, 240);
    EXPECT_EQ(s.typed, "Hi!");
}

// Key 200 is the one IsUpKeyDown reports, and no release follows, so it still reads as down at the
// end. The two moves lead from x 310 to x 300.
const char* kScript =
    "# a short session\n"
    "150 keydown 200\n"
    "+5 move 310 200\n"
    "+5 moveby -10 0\n"
    "+5 buttondown right\n"
    "+5 wheel 2\n"
    "+5 text Hi!\n";

TEST(EngineInput, ScriptedRunReachesItsStates) {
    char path[] = "/tmp/vantor-input-XXXXXX";
    int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    { std::ofstream(path) << kScript << "+20 close\n"; }
    // Set before the engine starts, so the run finds the script, and removed afterwards so that
    // later tests do not replay it.
    setenv("VANTOR_INPUT", path, 1);
    RunEngine([] {
        // Nothing read the mouse yet: every movement is still in the totals.
        for (int i = 0; i < 2000 && !vantor::testing::InputScriptFinished(); ++i) StepFrame();
        // The loop also ends after 2000 steps so that a stuck script cannot hang the test; this
        // check tells the two endings apart.
        ASSERT_TRUE(vantor::testing::InputScriptFinished());
        Frames(3);
        ExpectScriptState(Take());
        // The script's last line closes the window.
        for (int i = 0; i < 200 && KeepRunning(); ++i) StepFrame();
        EXPECT_FALSE(KeepRunning());
    });
    unsetenv("VANTOR_INPUT");
    std::remove(path);
}

// The same session pushed directly as events reaches the same states.
TEST(EngineInput, PushedEventsReachTheSameStates) {
    RunEngine([] {
        uint32_t window = MainSdlWindow();
        PushKey(SDL_SCANCODE_UP, true);
        SDL_Event e{};
        e.type = SDL_MOUSEMOTION;
        e.motion.windowID = window;
        e.motion.x = 310;
        e.motion.y = 200;
        e.motion.xrel = 310;
        e.motion.yrel = 200;
        SDL_PushEvent(&e);
        // SDL_PushEvent copies the event, so the same variable can be changed and pushed again.
        // Position and relative movement are separate fields and must agree: 310 and then -10 end
        // at x 300 with a total of 300.
        e.motion.x = 300;
        e.motion.xrel = -10;
        e.motion.yrel = 0;
        SDL_PushEvent(&e);
        SDL_Event b{};
        b.type = SDL_MOUSEBUTTONDOWN;
        b.button.windowID = window;
        b.button.button = SDL_BUTTON_RIGHT;
        b.button.state = SDL_PRESSED;
        b.button.x = 300;
        b.button.y = 200;
        SDL_PushEvent(&b);
        SDL_Event w{};
        w.type = SDL_MOUSEWHEEL;
        w.wheel.windowID = window;
        w.wheel.y = 2;
        SDL_PushEvent(&w);
        Frames(1);
        // Shift is held for the H and the 1 but not for the I, which gives "Hi!". Each key stays
        // down for a frame before its release, so that press and release do not fall into the same
        // frame.
        PushKey(SDL_SCANCODE_LSHIFT, true);
        PushKey(SDL_SCANCODE_H, true);
        Frames(1);
        PushKey(SDL_SCANCODE_H, false);
        PushKey(SDL_SCANCODE_LSHIFT, false);
        Frames(1);
        PushKey(SDL_SCANCODE_I, true);
        Frames(1);
        PushKey(SDL_SCANCODE_I, false);
        Frames(1);
        PushKey(SDL_SCANCODE_LSHIFT, true);
        PushKey(SDL_SCANCODE_1, true);
        Frames(1);
        PushKey(SDL_SCANCODE_1, false);
        PushKey(SDL_SCANCODE_LSHIFT, false);
        Frames(3);
        ExpectScriptState(Take());
    });
}

void ExpectPositionRoundTrip(int x, int y) {
    // The position is checked twice: at once, from what the command itself stored, and again after
    // the system's move event has passed through the window.
    PositionMouse(x, y);
    EXPECT_EQ(GetMouseX(), x);
    EXPECT_EQ(GetMouseY(), y);
    Frames(2);  // the pointer's move comes back through the window procedure
    EXPECT_EQ(GetMouseX(), x);
    EXPECT_EQ(GetMouseY(), y);
    POINT cursor{};
    GetCursorPos(&cursor);
    POINT client{0, 0};
    ClientToScreen(GetCoreRecord()->window, &client);
    // The system's cursor position is in screen coordinates, so the origin of the client area is
    // added to the commanded position.
    EXPECT_EQ(cursor.x, client.x + x);
    EXPECT_EQ(cursor.y, client.y + y);
    // A placed pointer is no mouse movement.
    EXPECT_EQ(GetMouseMoveX(), 0);
    EXPECT_EQ(GetMouseMoveY(), 0);
}

TEST(EngineInput, PositionMouseInFramedAndUnframedWindows) {
    RunEngine([] {
        HWND window = GetCoreRecord()->window;
        // Read only to empty the movement totals; the round trips below expect them to be zero.
        GetMouseMoveX();
        GetMouseMoveY();
        RECT outer{}, client{};
        GetWindowRect(window, &outer);
        GetClientRect(window, &client);
        // The outer and client heights must differ, or the framed half of this test would prove
        // nothing about the frame offset.
        ASSERT_NE(outer.bottom - outer.top, client.bottom - client.top) << "expected a framed window";
        ExpectPositionRoundTrip(0, 0);
        ExpectPositionRoundTrip(320, 240);
        SetWindowLongA(window, GWL_STYLE, static_cast<LONG>(WS_POPUP | WS_VISIBLE));
        // SWP_FRAMECHANGED makes the new style take effect on the client area, which then fills
        // the whole 640 x 480 window. Its last pixel is (639, 479).
        SetWindowPos(window, nullptr, 40, 30, 640, 480, SWP_NOZORDER | SWP_FRAMECHANGED);
        GetWindowRect(window, &outer);
        GetClientRect(window, &client);
        ASSERT_EQ(outer.bottom - outer.top, client.bottom - client.top) << "expected an unframed window";
        ExpectPositionRoundTrip(0, 0);
        ExpectPositionRoundTrip(639, 479);
    });
}

TEST(EngineInput, PointerVisibilityAndShape) {
    RunEngine([] {
        int shown = vantor::platform::CursorShowCount();
        HideMouse();
        HideMouse();
        // Two hides lower the system's show count by one only, so that a single ShowMouse is
        // enough to bring the pointer back.
        EXPECT_EQ(vantor::platform::CursorShowCount(), shown - 1);
        ShowMouse();
        EXPECT_EQ(vantor::platform::CursorShowCount(), shown);
        ChangeMouseCursor(1);
        EXPECT_EQ(GetCursor(), vantor::core::Window().shapes[1]);
        ChangeMouseCursor(0);
        EXPECT_EQ(GetCursor(), vantor::core::Window().shapes[0]);
    });
}

TEST(EngineInput, KeysReadEmptyWhileTheWindowHasNoFocus) {
    RunEngine([] {
        PushKey(SDL_SCANCODE_ESCAPE, true);
        // No frame is stepped in this test: the key read itself has to take in the event just
        // pushed.
        EXPECT_EQ(IsEscapeKeyDown(), 1);
        SDL_Event e{};
        e.type = SDL_WINDOWEVENT;
        e.window.windowID = MainSdlWindow();
        e.window.event = SDL_WINDOWEVENT_FOCUS_LOST;
        SDL_PushEvent(&e);
        EXPECT_EQ(IsEscapeKeyDown(), 0);
        PushKey(SDL_SCANCODE_SPACE, true);
        // The press arrives while the focus is away and reads as up, but it is not lost: the key
        // is still held when the focus returns.
        EXPECT_EQ(IsSpaceKeyDown(), 0);
        e.window.event = SDL_WINDOWEVENT_FOCUS_GAINED;
        SDL_PushEvent(&e);
        // The first read after the focus came back acquires the keyboard again and reads
        // nothing; the next one sees the key.
        EXPECT_EQ(IsSpaceKeyDown(), 0);
        EXPECT_EQ(IsSpaceKeyDown(), 1);
        PushKey(SDL_SCANCODE_SPACE, false);
        EXPECT_EQ(IsSpaceKeyDown(), 0);
    });
}

}  // namespace

TEST(EngineInput, ExtremeMovementAndPositionsStopAtTheEndsOfTheRange) {
    RunEngine([] {
        uint32_t window = MainSdlWindow();
        // Empties the totals left by the start-up, so the limits below are reached by the pushed
        // events alone.
        GetMouseMoveX();
        GetMouseZ();
        SDL_Event e{};
        e.type = SDL_MOUSEMOTION;
        e.motion.windowID = window;
        e.motion.xrel = INT_MAX;
        SDL_PushEvent(&e);
        // Two movements of INT_MAX add up to more than an int holds, so the total has to stop at
        // INT_MAX. The wheel does the same when its INT_MAX notches are scaled by 120.
        SDL_PushEvent(&e);
        SDL_Event w{};
        w.type = SDL_MOUSEWHEEL;
        w.wheel.windowID = window;
        w.wheel.y = INT_MAX;
        SDL_PushEvent(&w);
        Frames(1);
        EXPECT_EQ(GetMouseMoveX(), INT_MAX);
        EXPECT_EQ(GetMouseZ(), INT_MAX);

        struct Case {
            int x, y;
            bool xHigh, yHigh;  // where the screen position ends
        } cases[] = {{INT_MAX, INT_MIN, true, false}, {INT_MIN, INT_MAX, false, true}};
        for (const Case& c : cases) {
            PositionMouse(c.x, c.y);
            // The mouse position keeps the exact value given, while the screen position, which
            // adds the window's place on the screen, is held inside the range. A wrong sign would
            // mean that the sum wrapped.
            EXPECT_EQ(GetMouseX(), c.x);
            EXPECT_EQ(GetMouseY(), c.y);
            POINT cursor{};
            GetCursorPos(&cursor);
            EXPECT_EQ(cursor.x > 0, c.xHigh) << cursor.x;
            EXPECT_EQ(cursor.y > 0, c.yHigh) << cursor.y;
            // Widened to 64 bits first, because the absolute value of INT_MIN does not fit in an
            // int. Half the range is enough to show that the pointer went to the far end.
            EXPECT_GE(std::abs(static_cast<int64_t>(cursor.x)), INT_MAX / 2);
            EXPECT_GE(std::abs(static_cast<int64_t>(cursor.y)), INT_MAX / 2);
        }
    });
}
