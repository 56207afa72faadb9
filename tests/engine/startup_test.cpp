#include "engine/startup.h"
#include "engine/startup_hooks.h"

#include <gtest/gtest.h>

#include <unistd.h>
#include "platform/testing/clock.h"
#include "platform/testing/events.h"

#include "platform/win32/kernel.h"
#include "platform/win32/paths.h"
#include "platform/win32/window.h"
#include "runtime/core/core_record.h"
#include "runtime/core/errors.h"
#include "runtime/core/frame.h"
#include "runtime/core/library_chain.h"
#include "runtime/core/library_slots.h"
#include "runtime/core/window.h"
#include "tests/support/engine_fixture.h"
#include "tests/support/test_folder.h"

namespace {

using vantor::testing::CallLog;
using vantor::testing::Record;
using Calls = std::vector<std::string>;

// Both settings are read when the wiring hook runs, not when a test begins, so a test changes them
// after SetUp and before Run. SetUp puts them back, so one test's failure mode does not reach the
// next.
int displayAnswer = 1;
bool modeSetFails = false;

// Every library a recording stand-in, the display included.
void StandInsOnly(vantor::core::LibrarySlotTable& t) {
    // Starts from an empty table, so no entry from an earlier wiring survives.
    t = vantor::core::LibrarySlotTable{};
    vantor::testing::WrapDisplayEntries(t, displayAnswer);
    if (modeSetFails) {
        // Logs its name without arguments, so a failed mode set reads differently in the log from
        // the usual entry with its six numbers.
        t.display.setModeDirect = [](int, int, int, int, int, int) {
            Record("display.SetModeDirect");
            // The error number is what the test later finds in the runtime error word; the false
            // return alone would not put it there.
            ReportRuntimeError(1511);
            return false;
        };
    }
    // The last library set up notes whether the window is already shown.
    t.particle.passCoreData = [](CoreRecord* record) {
        // The two spellings make the order testable by plain string comparison: a list that
        // expects "particle.PassCoreData" fails if the window was already visible at that moment.
        Record(IsWindowVisible(record->window) ? "particle.PassCoreData(shown)" : "particle.PassCoreData");
    };
    // Comes last and has to leave the entries set above in place; the expected logs rely on their
    // special spellings.
    vantor::testing::InstallRecordingStandIns(t);
}

// Leaves out entries that begin with "frame.", whose number depends on how many frames ran.
// Searching backwards from position 0 can only match at the start, so "frame.PresentDisplay" goes
// and "display.PassCoreData(1)" stays.
Calls Lifecycle() {
    Calls out;
    for (const auto& c : CallLog()) {
        if (c.rfind("frame.", 0) != 0) out.push_back(c);
    }
    return out;
}

// The order shared by the regular libraries. Display, image and sprite differ from it and are
// spelled out where they are expected.
Calls ThreeEntries(const std::string& library) {
    return {library + ".Constructor", library + ".SetErrorHandler", library + ".PassCoreData"};
}

class Startup : public ::testing::Test {
protected:
    void SetUp() override {
        vantor::testing::UseHeadlessRun(1);
        displayAnswer = 1;
        modeSetFails = false;
        vantor::startup::SetWiringHook(StandInsOnly);
    }

    // Goes through the real entry point, so a call covers the whole start as well as the game. The
    // command line is a local array because WinMain takes a writable string.
    int Run(std::function<int()> game) {
        vantor::testing::SetGameMain(std::move(game));
        char commandLine[] = "-level 3";
        return WinMain(GetModuleHandleA(nullptr), nullptr, commandLine, 1);
    }
};

TEST_F(Startup, LibrariesAreSetUpInTheirOrderThenTheGameRunsOnce) {
    bool runningInGame = false;
    // The game returns 5 but WinMain still answers 0: the game's own result is not passed on.
    EXPECT_EQ(Run([&] {
                  Record("GameMain");
                  runningInGame = KeepRunning();
                  return 5;
              }),
              0);
    EXPECT_EQ(vantor::testing::GameMainCalls(), 1);
    EXPECT_TRUE(runningInGame);
    EXPECT_STREQ(StoredCommandLine(), "-level 3");
    // The display gets its core data twice, first with 0 before its error handler is set and again
    // with 1 once the mode is set.
    Calls expected = {"display.Constructor",
                      "display.PassCoreData(0)",
                      "display.SetErrorHandler",
                      "display.OverrideHWND",
                      "display.SetModeDirect(640,480,0,1,64,1)",
                      "display.PassCoreData(1)"};
    for (const char* library : {"2d", "text"}) {
        for (const auto& c : ThreeEntries(library)) expected.push_back(c);
    }
    // The sprite library gets its core data before its error handler, the reverse of the regular
    // order, and the image library is linked to it before it is constructed.
    for (const char* c :
         {"image.Constructor", "image.LinkSpriteLibrary", "image.SetErrorHandler", "image.PassCoreData",
          "image.SetImageColorKey", "sprite.Constructor", "sprite.PassCoreData", "sprite.SetErrorHandler"}) {
        expected.push_back(c);
    }
    for (const char* library : {"input", "system", "sound", "music", "file", "ftp", "memblock", "animation", "bitmap",
                                "multiplayer", "camera", "light", "matrix", "object", "level", "maths"}) {
        for (const auto& c : ThreeEntries(library)) expected.push_back(c);
    }
    for (const char* c : {"particle.Constructor", "particle.SetErrorHandler", "particle.PassCoreData",
                          "display.ClearDisplay", "text.SetFont", "GameMain"}) {
        expected.push_back(c);
    }
    EXPECT_EQ(Lifecycle(), expected);
}

TEST_F(Startup, MainWindowIsFramedCentredAndShownAfterTheLibraries) {
    bool visibleInGame = false;
    Run([&] {
        visibleInGame = IsWindowVisible(GetCoreRecord()->window);
        return 0;
    });
    CoreRecord* record = GetCoreRecord();
    EXPECT_TRUE(visibleInGame);
    EXPECT_EQ(record->windowType, 1);
    EXPECT_EQ(record->displayWidth, 640);
    EXPECT_EQ(record->displayHeight, 480);
    EXPECT_EQ(record->displayDepth, 32);
    int screenWidth = GetSystemMetrics(SM_CXSCREEN), screenHeight = GetSystemMetrics(SM_CYSCREEN);
    RECT rect;
    ASSERT_TRUE(GetWindowRect(record->window, &rect));
    // Integer halves of the space left over: on a screen 1920 wide the left edge is (1920 - 640) /
    // 2 = 640.
    EXPECT_EQ(rect.left, (screenWidth - 640) / 2);
    EXPECT_EQ(rect.top, (screenHeight - 480) / 2);
    // GetWindowRect measures the outer window, so the 640 x 480 includes the frame and the
    // caption.
    EXPECT_EQ(rect.right - rect.left, 640);
    EXPECT_EQ(rect.bottom - rect.top, 480);
    // The style holds several bits; masking and comparing with the full value demands all of them,
    // not just one.
    EXPECT_EQ(static_cast<DWORD>(GetWindowLongA(record->window, GWL_STYLE)) & WS_OVERLAPPEDWINDOW,
              static_cast<DWORD>(WS_OVERLAPPEDWINDOW));
    EXPECT_EQ(FindWindowA("12345", ""), record->window);
    // The last library was set up before the window was shown.
    Calls calls = Lifecycle();
    // Matches the whole string, so an entry ending in "(shown)" would not count.
    EXPECT_NE(std::find(calls.begin(), calls.end(), "particle.PassCoreData"), calls.end());
    EXPECT_EQ(record->stringService, &AllocOrFreeString);
    EXPECT_EQ(record->messagePump, &PumpMessages);
    EXPECT_EQ(record->cursorService, &SetCursorShape);
    EXPECT_NE(record->mediaLookup, nullptr);
    EXPECT_EQ(vantor::core::Frame().displayReady, 1);
}

TEST_F(Startup, FramesRunForTheFirstHundredMilliseconds) {
    // Taken outside Run, so the span covers the start, the game and whatever WinMain does after
    // it.
    uint64_t before = vantor::platform::ClockMilliseconds();
    Run([] { return 0; });
    uint64_t spent = vantor::platform::ClockMilliseconds() - before;
    EXPECT_GE(spent, 100u);
    EXPECT_LT(spent, 110u);
    // Fifty presents in under 110 ms leave little more than 2 ms for each.
    EXPECT_GE(vantor::testing::CallsStartingWith("frame.PresentDisplay").size(), 50u);
}

// The game is still called once when the display fails, so a game loop must find KeepRunning false
// on its first check. The loop count stays 0 because the failed check skips the increment.
TEST_F(Startup, FailedDisplayStillRunsTheGameOnceWhichEndsAtOnce) {
    displayAnswer = 0;
    bool running = true;
    int loops = 0;
    Run([&] {
        running = KeepRunning();
        while (KeepRunning() && ++loops < 1000) StepFrame();
        return 0;
    });
    EXPECT_EQ(vantor::testing::GameMainCalls(), 1);
    EXPECT_FALSE(running);
    EXPECT_EQ(loops, 0);
    EXPECT_EQ(Lifecycle(), (Calls{"display.Constructor"}));
    CoreRecord* record = GetCoreRecord();
    for (int i = 0; i < kPresentCount; ++i) EXPECT_EQ(record->present[i], 0) << i;
    EXPECT_FALSE(IsWindowVisible(record->window));
    // The failure is read from here; the value WinMain returns is not looked at.
    EXPECT_EQ(vantor::startup::LastStartResult(), 1);
}

TEST_F(Startup, ErrorDuringTheFirstModeStopsBeforeTheOtherLibraries) {
    modeSetFails = true;
    bool running = true;
    Run([&] {
        running = KeepRunning();
        return 0;
    });
    EXPECT_FALSE(running);
    EXPECT_EQ(vantor::testing::GameMainCalls(), 1);
    EXPECT_EQ(Lifecycle(), (Calls{"display.Constructor", "display.PassCoreData(0)", "display.SetErrorHandler",
                                  "display.OverrideHWND", "display.SetModeDirect"}));
    // The services are filled in only after the first mode set succeeds, so an error there leaves
    // them null.
    EXPECT_EQ(GetCoreRecord()->stringService, nullptr);
    EXPECT_EQ(*vantor::core::RuntimeErrorWordAddress(), 1511);
}

TEST_F(Startup, EscapeEndsTheGameLoop) {
    int frames = 0;
    Run([&] {
        SetManualFrames();
        // The bound of 1000 keeps a broken exit from hanging the test; the exact count below then
        // fails instead.
        while (KeepRunning() && frames < 1000) {
            StepFrame();
            if (++frames == 3) vantor::testing::InjectKeyPress(VK_ESCAPE);
        }
        return 0;
    });
    EXPECT_EQ(frames, 4);  // the key is taken by the next frame's message pump
}

TEST_F(Startup, ClosingTheWindowEndsTheGameLoop) {
    int frames = 0;
    Run([&] {
        while (KeepRunning() && frames < 1000) {
            StepFrame();
            // Injected after the fifth StepFrame, the close is noticed during the sixth, and the
            // next KeepRunning ends the loop at 6.
            if (++frames == 5) vantor::testing::InjectWindowClose();
        }
        return 0;
    });
    EXPECT_EQ(frames, 6);
    // Closing ends the game but does not destroy the window; ShutdownCore is what clears it from
    // the record.
    EXPECT_TRUE(IsWindow(GetCoreRecord()->window));
}

TEST_F(Startup, FrameCountOfAHeadlessRunClosesTheWindow) {
    // Set after the fixture's SetUp and before Run, so it is in place when WinMain starts.
    setenv("VANTOR_FRAMES", "7", 1);
    int frames = 0;
    Run([&] {
        while (KeepRunning() && frames < 1000) {
            StepFrame();
            ++frames;
        }
        return 0;
    });
    EXPECT_EQ(frames, 7);
}

TEST_F(Startup, InputScriptOfAHeadlessRunEndsTheGame) {
    vantor::testing::TestFolder scratch("startup-script");
    ASSERT_TRUE(scratch.ok());
    std::string path = scratch.File("input.txt");
    FILE* f = std::fopen(path.c_str(), "w");
    ASSERT_NE(f, nullptr);
    // The first time is 300 ms into the run; the plus sign makes the second relative to it, so the
    // key comes up 1 ms later.
    std::fputs("300 keydown 1\n+1 keyup 1\n", f);
    std::fclose(f);
    setenv("VANTOR_INPUT", path.c_str(), 1);
    uint64_t ended = 0, started = vantor::platform::ClockMilliseconds();
    int frames = 0;
    Run([&] {
        while (KeepRunning() && ++frames < 5000) StepFrame();
        // Read inside the game as the loop ends, so time spent after the game returns does not
        // count against the 310 ms limit.
        ended = vantor::platform::ClockMilliseconds();
        return 0;
    });
    // Reaching the bound would leave frames at exactly 5000, so a smaller value proves that
    // KeepRunning ended the loop.
    EXPECT_LT(frames, 5000);
    EXPECT_GE(ended - started, 300u);
    EXPECT_LT(ended - started, 310u);
}

TEST_F(Startup, WindowTypesChooseStyleSizeAndFirstMode) {
    struct Case {
        int type;
        bool shown;
        bool screenSized;
        int depth;
        int windowed;
    };
    const Case cases[] = {
        {0, false, false, 0, 1}, {2, true, true, 0, 1}, {3, true, true, 32, 0}, {4, true, true, 0, 1}};
    for (const Case& k : cases) {
        // Each case needs a fresh fixture state and an empty log, or the mode calls of earlier
        // cases would add up in the comparison below.
        SetUp();
        vantor::testing::CallLog().clear();
        // Does by hand the part of the start that OpenMainWindow needs, since this test does not
        // go through WinMain.
        WireLibraries();
        vantor::core::SetErrorHandler(vantor::core::RuntimeErrorWordAddress());
        CoreRecord* record = GetCoreRecord();
        ASSERT_EQ(OpenMainWindow(k.type, 640, 480, 32, nullptr, "Typed"), 0);
        int width = k.screenSized ? GetSystemMetrics(SM_CXSCREEN) : 640;
        int height = k.screenSized ? GetSystemMetrics(SM_CYSCREEN) : 480;
        EXPECT_EQ(record->windowWidth, width) << k.type;
        // The display size stays as requested even when the window covers the screen.
        EXPECT_EQ(record->displayWidth, 640) << k.type;
        // For type 3 on a 1920 x 1080 screen this gives
        // "display.SetModeDirect(1920,1080,32,0,64,1)".
        std::string mode = "display.SetModeDirect(" + std::to_string(width) + "," + std::to_string(height) + "," +
                           std::to_string(k.depth) + "," + std::to_string(k.windowed) + ",64,1)";
        EXPECT_EQ(vantor::testing::CallsStartingWith("display.SetModeDirect"), Calls{mode}) << k.type;
        EXPECT_EQ(IsWindowVisible(record->window) != 0, k.shown) << k.type;
        EXPECT_EQ(static_cast<DWORD>(GetWindowLongA(record->window, GWL_STYLE)) & WS_CAPTION, 0u) << k.type;
        char title[32];
        GetWindowTextA(record->window, title, sizeof title);
        EXPECT_STREQ(title, "Typed");
        // The window runs the main window procedure.
        EXPECT_EQ(reinterpret_cast<WNDPROC>(GetWindowLongPtrA(record->window, GWLP_WNDPROC)), &MainWindowProc);
        DestroyWindow(record->window);
        // Clears the destroyed handle so that the next case does not start with a stale window in
        // the record.
        record->window = nullptr;
    }
}

TEST_F(Startup, PointerShapesComeFromTheCurrentFolder) {
    vantor::testing::TestFolder scratch("startup-pointers");
    ASSERT_TRUE(scratch.ok());
    std::string folder = scratch.path();
    // A 32 x 32, 32-bit cursor with its hot spot at 7, 9.
    std::vector<uint8_t> file = {0, 0, 2, 0, 1, 0, 32, 32, 0, 0, 7, 0, 9, 0};
    // A 40-byte header, 4096 bytes of colour and a 128-byte mask (32 rows of 4 bytes) make 4264
    // bytes.
    const uint32_t imageSize = 40 + 32 * 32 * 4 + 32 * 4;
    // Finishes the directory entry with the image's size and its offset, 22: a 6-byte file header
    // plus this 16-byte entry. Both are written low byte first.
    for (uint32_t v : {imageSize, 22u}) {
        for (int i = 0; i < 4; ++i) file.push_back((v >> (8 * i)) & 0xFF);
    }
    // The height is 64, twice the visible 32, because a cursor image counts its colour rows and
    // mask rows together.
    const uint32_t header[] = {40, 32, 64};
    for (uint32_t v : header) {
        for (int i = 0; i < 4; ++i) file.push_back((v >> (8 * i)) & 0xFF);
    }
    file.insert(file.end(), {1, 0, 32, 0});
    // Sixteen header bytes are written so far; 24 zeros complete the 40.
    file.resize(file.size() + 24, 0);
    file.resize(22 + imageSize, 0xFF);
    for (const char* name : {"ARROW.CUR", "pointer5.cur"}) {
        FILE* f = std::fopen((folder + "/" + name).c_str(), "wb");
        ASSERT_NE(f, nullptr);
        std::fwrite(file.data(), 1, file.size(), f);
        std::fclose(f);
    }
    char previous[4096];
    // The current folder belongs to the whole process, so it is put back right after the run,
    // before the checks that could leave the test early.
    ASSERT_NE(getcwd(previous, sizeof previous), nullptr);
    ASSERT_EQ(chdir(folder.c_str()), 0);
    Run([] { return 0; });
    ASSERT_EQ(chdir(previous), 0);
    auto& shapes = vantor::core::Window().shapes;
    vantor::platform::CursorInfo info{};
    ASSERT_TRUE(vantor::platform::GetCursorInfoOf(shapes[0], &info));
    EXPECT_TRUE(info.fromFile);
    EXPECT_EQ(info.hotspotX, 7);
    EXPECT_EQ(info.hotspotY, 9);
    ASSERT_TRUE(vantor::platform::GetCursorInfoOf(shapes[1], &info));
    EXPECT_FALSE(info.fromFile);  // no hourglass file: the system busy shape
    EXPECT_EQ(shapes[1], LoadCursorA(nullptr, IDC_WAIT));
    // Only some shapes have a system fallback: slot 1 gets the busy shape without a file, while
    // slot 4 stays null.
    EXPECT_EQ(shapes[4], nullptr);
    ASSERT_NE(shapes[5], nullptr);
    SetCursorShape(5);
    EXPECT_EQ(GetCursor(), shapes[5]);
}

TEST_F(Startup, ReconstructionSkipsTheTextLibrary) {
    Run([] { return 0; });
    // Drops the calls of the first start, so the counts below cover the reconstruction alone.
    CallLog().clear();
    ReconstructLibraries();
    Calls calls = Lifecycle();
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "text.Constructor"), 0);
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "2d.Constructor"), 1);
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "particle.Constructor"), 1);
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "display.PassCoreData(1)"), 1);
}

TEST_F(Startup, OptionalLibrariesStayAbsentWithoutModules) {
    Run([] { return 0; });
    CoreRecord* record = GetCoreRecord();
    for (int i = kPresentOptional1; i <= kPresentOptional5; ++i) EXPECT_EQ(record->present[i], 0);
    for (const auto& optional : vantor::core::Slots().optional) {
        EXPECT_EQ(optional.constructor, nullptr);
        EXPECT_EQ(optional.update, nullptr);
    }
    for (int i = kPresentDisplay; i <= kPresentMusic; ++i) EXPECT_EQ(record->present[i], 1) << i;
}

TEST_F(Startup, ShutdownTearsDownInItsOrder) {
    Run([] { return 0; });
    CallLog().clear();
    // The order is not the setup order reversed: particle was set up last but goes seventh, and
    // text goes just before the display.
    EXPECT_EQ(ShutdownCore(), 0);
    Calls expected;
    for (const char* library :
         {"maths", "camera", "light", "matrix", "object", "level", "particle", "multiplayer", "bitmap", "animation",
          "memblock", "ftp", "file", "system", "input", "sound", "music", "text"}) {
        expected.push_back(std::string(library) + ".Destructor");
    }
    // The display is forced back to a window before its destructor, and both come after the other
    // libraries.
    expected.push_back("display.ForceWindowedDevice");
    expected.push_back("display.Destructor");
    EXPECT_EQ(Lifecycle(), expected);
    EXPECT_EQ(GetCoreRecord()->window, nullptr);
    EXPECT_EQ(vantor::core::Frame().displayConstructed, 0);
    EXPECT_EQ(vantor::core::Frame().displayReady, 0);
}

}  // namespace

namespace {

// A headless run nobody drives says so once, naming what drives or stops it; a run with a
// window, a frame limit or an input script says nothing.
TEST(HeadlessNotice, OnlyWhenNothingDrivesAHeadlessRun) {
    struct Case {
        const char* video;
        const char* frames;
        const char* input;
        bool said;
    };
    const Case cases[] = {
        {"offscreen", nullptr, nullptr, true},
        {"offscreen", "100", nullptr, false},
        {"offscreen", nullptr, "script.txt", false},
        {"window", nullptr, nullptr, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.video) + (c.frames ? " frames" : "") + (c.input ? " input" : ""));
        setenv("VANTOR_VIDEO", c.video, 1);
        // Unsetting matters as much as setting: the "100" of the second case would otherwise still
        // be there in the third and hide the effect of the input script.
        c.frames ? setenv("VANTOR_FRAMES", c.frames, 1) : unsetenv("VANTOR_FRAMES");
        c.input ? setenv("VANTOR_INPUT", c.input, 1) : unsetenv("VANTOR_INPUT");
        const std::string notice = vantor::startup::HeadlessNotice();
        EXPECT_EQ(!notice.empty(), c.said) << notice;
        if (!c.said) continue;
        EXPECT_NE(notice.find("headless"), std::string::npos);
        EXPECT_NE(notice.find("VANTOR_INPUT"), std::string::npos);
        EXPECT_NE(notice.find("VANTOR_FRAMES"), std::string::npos);
        // The first line break must be the last character, which allows exactly one line and
        // requires that it is ended.
        EXPECT_EQ(notice.find('\n'), notice.size() - 1) << "one line";
    }
}

}  // namespace
