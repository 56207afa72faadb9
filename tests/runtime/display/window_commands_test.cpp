/*
 * Drives the window commands against a real window and compares three views of the result: the
 * window as the system reports it, the core record and the display state. The main fixture sets a
 * class icon and makes the first mode set, so its tests start from a framed 640 x 480 window.
 * Later tests switch between windowed and full-screen mode and read presented pixels back to show
 * that the device still draws. One test does the same inside a complete engine start with the
 * display and text libraries wired in. The embedding tests write settings files and check which
 * foreign child window, if any, becomes the render window.
 */
#include "runtime/display/window_commands.h"

#include <climits>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include <SDL.h>

#include "engine/startup.h"
#include "engine/startup_hooks.h"
#include "platform/win32/kernel.h"
#include "platform/win32/paths.h"
#include "platform/win32/window_styles.h"
#include "runtime/core/library_slots.h"
#include "runtime/core/print_commands.h"
#include "runtime/display/display_queries.h"
#include "tests/runtime/display/display_fixture.h"
#include "tests/support/engine_fixture.h"
#include "tests/support/test_folder.h"

namespace display_test {
namespace {

// Visibility is masked out so that one expected style value fits both a shown and a hidden window.
DWORD StyleOf(HWND window) { return static_cast<DWORD>(GetWindowLongA(window, GWL_STYLE)) & ~WS_VISIBLE; }

RECT WindowRectOf(HWND window) {
    RECT r{};
    GetWindowRect(window, &r);
    return r;
}

RECT ClientOf(HWND window) {
    RECT r{};
    GetClientRect(window, &r);
    return r;
}

std::string TitleOf(HWND window) {
    // Larger than the longest title used here (300 characters), so a title that comes back with
    // 255 was cut by the command and not by this buffer.
    char text[512] = {};
    GetWindowTextA(window, text, sizeof text);
    return text;
}

std::vector<HWND> TopLevelOrder() {
    std::vector<HWND> order;
    // EnumWindows goes through the top-level windows from the top of the Z order to the bottom, so
    // front() is the uppermost window and back() the lowest. The vector travels through the
    // LPARAM, and returning TRUE keeps the enumeration going.
    EnumWindows(
        [](HWND w, LPARAM p) {
            reinterpret_cast<std::vector<HWND>*>(p)->push_back(w);
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&order));
    return order;
}

// The main window with an icon in its class, after the start-up's first mode set.
class WindowCommandsTest : public DisplayTest {
protected:
    void SetUp() override {
        DisplayTest::SetUp();
        icon = LoadIconA(nullptr, IDI_APPLICATION);
        // The icon has to be in the class before FirstMode, because the first fit is where the
        // display state picks it up; a later test relies on that kept copy to get the icon back.
        SetClassLongPtrA(window, GCLP_HICON, reinterpret_cast<LONG_PTR>(icon));
        ASSERT_TRUE(FirstMode());
        // Adjusting an empty rectangle leaves only the frame: left and top become negative, right
        // and bottom positive, and the differences are the total border width and height.
        RECT frame{0, 0, 0, 0};
        AdjustWindowRect(&frame, WS_OVERLAPPEDWINDOW, FALSE);
        frameWidth = frame.right - frame.left;
        frameHeight = frame.bottom - frame.top;
    }

    HICON ClassIcon() const { return reinterpret_cast<HICON>(GetClassLongPtrA(window, GCLP_HICON)); }

    HICON icon = nullptr;
    int frameWidth = 0;
    int frameHeight = 0;
};

TEST_F(WindowCommandsTest, FirstFitMeasuresTheFrameAndKeepsTheClassIcon) {
    EXPECT_EQ(State().frameWidth, frameWidth);
    EXPECT_EQ(State().frameHeight, frameHeight);
    EXPECT_EQ(State().classIcon, icon);
    RECT client = ClientOf(window);
    EXPECT_EQ(client.right, 640);
    EXPECT_EQ(client.bottom, 480);
}

TEST_F(WindowCommandsTest, LayoutsSetStyleBordersAndIcon) {
    struct Case {
        int type, caption, iconFlag;
        DWORD style;
        bool framedBorders;
    };
    // The rows run in order on one window, so each also tests the change from the layout before
    // it. Rows two and three take the icon away and row four must bring it back.
    const Case cases[] = {
        {1, 0, 1, 0x00CF0000, true},  {0, 0, 0, 0x80000000, false}, {2, 0, 0, 0x80CD0000, false},
        {3, 0, 1, 0x80CB0000, false}, {4, 0, 0, 0x80CE0000, false}, {0, 1, 0, 0x80C00000, false},
    };
    for (const Case& c : cases) {
        SetWindowLayout(c.type, c.caption, c.iconFlag);
        EXPECT_EQ(StyleOf(window), c.style) << c.type << c.caption;
        // A caption decides first and gives the frame less two, whatever the type. Without one,
        // type 1 has the full frame and the others none, so type 0 goes from an outer width of 640
        // to 640 + frameWidth - 2 when the caption is switched on.
        int borderW = c.caption ? frameWidth - 2 : (c.framedBorders ? frameWidth : 0);
        int borderH = c.caption ? frameHeight - 2 : (c.framedBorders ? frameHeight : 0);
        RECT outer = WindowRectOf(window);
        EXPECT_EQ(outer.right - outer.left, 640 + borderW) << c.type << c.caption;
        EXPECT_EQ(outer.bottom - outer.top, 480 + borderH) << c.type << c.caption;
        EXPECT_EQ(ClassIcon(), c.iconFlag ? icon : nullptr) << c.type;
    }
}

TEST_F(WindowCommandsTest, FramedLayoutWithCaptionUsesTheFrameLessTwo) {
    // Type 1 has the same style with and without the caption flag; only the border sizes and the
    // icon tell the two calls apart.
    SetWindowLayout(1, 1, 0);
    EXPECT_EQ(StyleOf(window), 0x00CF0000u);
    EXPECT_EQ(State().borderWidth, frameWidth - 2);
    EXPECT_EQ(State().borderHeight, frameHeight - 2);
    EXPECT_EQ(ClassIcon(), nullptr);
    SetWindowLayout(1, 0, 1);
    EXPECT_EQ(ClassIcon(), icon);
    RECT client = ClientOf(window);
    EXPECT_EQ(client.right, 640);
    EXPECT_EQ(client.bottom, 480);
}

TEST_F(WindowCommandsTest, PositionAndSizeMoveTheWindow) {
    SetWindowPosition(100, 50);
    // The record is checked straight after the position command, the real window only after the
    // size command that follows.
    EXPECT_EQ(core->windowX, 100);
    EXPECT_EQ(core->windowY, 50);
    SetWindowSize(320, 200);
    RECT outer = WindowRectOf(window);
    EXPECT_EQ(outer.left, 100);
    EXPECT_EQ(outer.top, 50);
    RECT client = ClientOf(window);
    EXPECT_EQ(client.right, 320);
    EXPECT_EQ(client.bottom, 200);
    EXPECT_TRUE(IsWindowVisible(window));
}

TEST_F(WindowCommandsTest, ExtremePositionsAndSizesStopAtTheEndsOfTheRange) {
    struct Case {
        int x, y, width, height;
    } cases[] = {{INT_MAX, INT_MIN, INT_MAX, INT_MAX}, {INT_MIN, INT_MAX, INT_MAX - 1, 1}};
    // Position, size and borders are added together, so values near INT_MAX would wrap round to
    // negative ones if they were not limited. The sign checks and right > left catch such a wrap.
    for (const Case& c : cases) {
        SetWindowPosition(c.x, c.y);
        SetWindowSize(c.width, c.height);
        RECT outer = WindowRectOf(window);
        RECT client = ClientOf(window);
        EXPECT_EQ(outer.left > 0, c.x > 0);
        EXPECT_EQ(outer.top > 0, c.y > 0);
        EXPECT_GT(outer.right, outer.left);
        EXPECT_GT(outer.bottom, outer.top);
        // Only a lower bound of 1048576 is asked for; the exact value at which the size stops is
        // left open.
        EXPECT_GT(client.right, 1 << 20) << c.width;
        EXPECT_GT(client.bottom, 0);
    }
}

TEST_F(WindowCommandsTest, ShowCommandsChangeVisibilityAndState) {
    HideWindow();
    EXPECT_FALSE(IsWindowVisible(window));
    EXPECT_EQ(State().showCommand, SW_HIDE);
    ShowEngineWindow();
    EXPECT_TRUE(IsWindowVisible(window));
    MinimizeWindow();
    EXPECT_TRUE(IsIconic(window));
    RestoreWindow();
    EXPECT_FALSE(IsIconic(window));
    EXPECT_TRUE(IsWindowVisible(window));
    // Minimising and restoring must not lose the client size of the first mode.
    EXPECT_EQ(ClientOf(window).right, 640);
    MaximizeWindow();
    EXPECT_EQ(State().showCommand, SW_MAXIMIZE);
    EXPECT_TRUE(IsWindowVisible(window));
}

TEST_F(WindowCommandsTest, TitleIsSetCutAndFoundExactly) {
    SetWindowTitle("Tank Battle");
    EXPECT_EQ(TitleOf(window), "Tank Battle");
    EXPECT_EQ(WindowExists("Tank Battle"), 1);
    // Neither the beginning of the title nor a longer text that starts with it counts as a match.
    EXPECT_EQ(WindowExists("Tank"), 0);
    EXPECT_EQ(WindowExists("Tank Battle 2"), 0);
    std::string longTitle(300, 'x');
    SetWindowTitle(longTitle.c_str());
    EXPECT_EQ(TitleOf(window), std::string(255, 'x'));
    // A restyle sets the kept title again.
    SetWindowText(window, "other");
    // The size is the one already in use, yet the call still restyles the window, which is what
    // puts the title back.
    SetWindowSize(640, 480);
    EXPECT_EQ(TitleOf(window), std::string(255, 'x'));
}

TEST_F(WindowCommandsTest, ZOrderAndForegroundCommands) {
    HWND other = MakeWindow("Other Program", 200, 100);
    ASSERT_NE(other, nullptr);
    // The window is first put on top, so that finding it at the bottom after the next command
    // proves that the command moved it.
    SetWindowPos(window, HWND_TOP, 0, 0, 0, 0, SWP_NOSIZE | SWP_NOMOVE);
    EXPECT_EQ(TopLevelOrder().front(), window);
    SendWindowToBack();
    EXPECT_EQ(TopLevelOrder().back(), window);
    SendWindowToBackByTitle("Other Program");
    EXPECT_EQ(TopLevelOrder().back(), other);
    ShowWindow(other, SW_SHOW);
    BringWindowToFrontByTitle("Other Program");
    EXPECT_EQ(GetForegroundWindow(), other);
    BringWindowToFront();
    EXPECT_EQ(GetForegroundWindow(), window);
    // A title that no window has must leave the foreground window as it is.
    BringWindowToFrontByTitle("No Such Window");
    EXPECT_EQ(GetForegroundWindow(), window);
    DestroyWindow(other);
}

TEST_F(WindowCommandsTest, EmbeddedParentStopsRestylingButNotFullScreenFitting) {
    // With a parent id in the record, SetWindowSize and HideWindow leave the window alone, which
    // the unchanged width and visibility show.
    core->embeddedParentId = 42;
    RECT before = WindowRectOf(window);
    SetWindowSize(300, 200);
    HideWindow();
    RECT after = WindowRectOf(window);
    EXPECT_EQ(after.right - after.left, before.right - before.left);
    EXPECT_TRUE(IsWindowVisible(window));
    // Type 3 is what SetFullScreenMode leaves in the record. The fit then takes the size from the
    // state and adds no borders, so the outer rectangle is exactly 800 x 600 in spite of the
    // parent id.
    core->windowType = 3;
    State().width = 800;
    State().height = 600;
    vantor::display::FitWindowAfterModeSet();
    after = WindowRectOf(window);
    EXPECT_EQ(after.right - after.left, 800);
    EXPECT_EQ(after.bottom - after.top, 600);
}

int refreshCalls[2] = {0, 0};
// The mask keeps the index at 0 or 1 for any mode value. The counters are globals because the
// registered entry is a plain function, so a test has to reset them itself.
void CountRefresh(int mode) { ++refreshCalls[mode & 1]; }

// Draws a colour and reads it back from the presented window.
uint32_t PresentedColourAfterClear(int r, int g, int b) {
    // The clear and the present happen between ending one scene and beginning the next, so the
    // caller must be inside a scene and is inside one again afterwards. The mask drops the top
    // byte. A missing frame gives 0, which looks like black, so callers should test with another
    // colour.
    EndDisplayScene();
    ClearDisplay(r, g, b);
    PresentDisplay();
    BeginDisplayScene();
    vantor::testing::FramePixels frame = vantor::testing::LastPresentedFrame();
    if (frame.pixels.empty()) return 0;
    return frame.At(frame.width / 2, frame.height / 2) & 0x00FFFFFF;
}

TEST_F(WindowCommandsTest, FullScreenAndBackKeepTheDeviceAndLibraries) {
    refreshCalls[0] = refreshCalls[1] = 0;
    // Registered before the first switch, so the counts cover every refresh the switches cause.
    vantor::display::RegisterRefreshEntry(vantor::display::kRefreshText, CountRefresh);

    SetFullScreenMode();
    EXPECT_EQ(IsWindowedMode(), 0);
    EXPECT_EQ(core->windowType, 3);
    ASSERT_NE(GetD3DDevice(), nullptr);
    ASSERT_NE(State().presentParameters, nullptr);
    EXPECT_EQ(State().presentParameters->Windowed, 0);
    EXPECT_EQ(StyleOf(window), 0x800A0000u);
    RECT outer = WindowRectOf(window);
    EXPECT_EQ(outer.right - outer.left, 640);  // a window of the mode's size
    EXPECT_EQ(outer.bottom - outer.top, 480);
    // One switch calls the entry once with an even and once with an odd mode. The counts are
    // therefore 1 and 1 after going full screen, and 2 and 2 after coming back.
    EXPECT_EQ(refreshCalls[0], 1);
    EXPECT_EQ(refreshCalls[1], 1);
    EXPECT_EQ(PresentedColourAfterClear(0, 255, 0), 0x00FF00u);

    // Already full screen: only the window is restyled.
    SetFullScreenMode();
    EXPECT_EQ(refreshCalls[0], 1);

    SetWindowedMode();
    EXPECT_EQ(IsWindowedMode(), 1);
    EXPECT_EQ(core->windowType, 1);
    ASSERT_NE(GetD3DDevice(), nullptr);
    EXPECT_EQ(State().presentParameters->Windowed, 1);
    EXPECT_EQ(StyleOf(window), 0x00CF0000u);
    RECT client = ClientOf(window);
    EXPECT_EQ(client.right, 640);
    EXPECT_EQ(client.bottom, 480);
    EXPECT_EQ(refreshCalls[0], 2);
    EXPECT_EQ(refreshCalls[1], 2);
    EXPECT_EQ(PresentedColourAfterClear(0, 0, 255), 0x0000FFu);
    EXPECT_EQ(core->backBufferSurface != nullptr, true);
}

TEST_F(WindowCommandsTest, FullScreenTakesTheWholeDisplayAndGivesBackTheWindow) {
    SetDisplayMode(800, 600, 32);
    ASSERT_EQ(errorWord, 0);
    SDL_Window* sdl = vantor::platform::GetSdlWindow(window);
    ASSERT_NE(sdl, nullptr);
    int windowedW = 0, windowedH = 0;
    // Measured after the change to 800 x 600, since this is the size that the return to windowed
    // mode has to restore.
    SDL_GetWindowSize(sdl, &windowedW, &windowedH);
    SDL_DisplayMode desktop{};
    ASSERT_EQ(SDL_GetDesktopDisplayMode(0, &desktop), 0);

    SetFullScreenMode();
    EXPECT_EQ(IsWindowedMode(), 0);
    EXPECT_NE(SDL_GetWindowFlags(sdl) & SDL_WINDOW_FULLSCREEN, 0u);
    int w = 0, h = 0;
    SDL_GetWindowSize(sdl, &w, &h);
    EXPECT_EQ(w, desktop.w);
    EXPECT_EQ(h, desktop.h);
    // The 800 x 600 back buffer fills the display.
    EXPECT_EQ(PresentedColourAfterClear(0, 255, 0), 0x00FF00u);
    vantor::testing::FramePixels frame = vantor::testing::LastPresentedFrame();
    EXPECT_EQ(frame.width, desktop.w);
    EXPECT_EQ(frame.height, desktop.h);
    ASSERT_FALSE(frame.pixels.empty());
    // The last pixel of the display is checked as well as the centre, so a picture left at 800 x
    // 600 in one corner of a larger display would fail.
    EXPECT_EQ(frame.At(desktop.w - 1, desktop.h - 1) & 0xFFFFFF, 0x00FF00u);

    SetWindowedMode();
    EXPECT_EQ(IsWindowedMode(), 1);
    EXPECT_EQ(SDL_GetWindowFlags(sdl) & SDL_WINDOW_FULLSCREEN, 0u);
    SDL_GetWindowSize(sdl, &w, &h);
    EXPECT_EQ(w, windowedW);
    EXPECT_EQ(h, windowedH);
}

TEST_F(WindowCommandsTest, StretchToScreenOnlyFromTheWindowedStyle) {
    // With the window at the origin its right edge equals its outer width, which the last check of
    // this test relies on.
    SetWindowPosition(0, 0);
    StretchWindowToScreen();
    EXPECT_FALSE(State().windowedStyle);
    EXPECT_EQ(StyleOf(window), 0x800A0000u);
    // The borders in use stay, as the device does.
    RECT outer = WindowRectOf(window);
    EXPECT_EQ(outer.right - outer.left, GetSystemMetrics(SM_CXFULLSCREEN) + frameWidth);
    EXPECT_EQ(outer.bottom - outer.top, GetSystemMetrics(SM_CYFULLSCREEN) + frameHeight);
    EXPECT_EQ(IsWindowedMode(), 1);
    // Makes the window small again, so that a second stretch would show. Since the windowed style
    // is gone, the right edge must stay at 300 + frameWidth.
    SetWindowSize(300, 200);
    StretchWindowToScreen();  // not in the windowed style any more: nothing
    EXPECT_EQ(WindowRectOf(window).right, 300 + frameWidth);
}

// --- the whole engine --------------------------------------------------------------------

void RealDisplayAndText(vantor::core::LibrarySlotTable& t) {
    vantor::core::DisplaySlots display = t.display;
    vantor::core::TextSlots text = t.text;
    t = vantor::core::LibrarySlotTable{};
    t.display = display;
    t.text = text;
    vantor::testing::InstallRecordingStandIns(t);
}

// White text pixels in the top-left corner of the back buffer after printing a word.
int InkAfterPrinting() {
    ClearPrintScreen();
    char word[] = "Ready";
    GetCoreRecord()->printService(word, 1);
    vantor::testing::FramePixels frame = vantor::testing::ReadBackBuffer();
    // A buffer smaller than the sampled 40 x 15 corner gives -1, which cannot be mistaken for a
    // count of zero white pixels.
    if (frame.width < 40 || frame.height < 15) return -1;
    int ink = 0;
    for (int y = 0; y < 15; ++y)
        for (int x = 0; x < 40; ++x) ink += (frame.At(x, y) & 0xFFFFFF) == 0xFFFFFF;
    return ink;
}

TEST(WindowModeEngineTest, TextStillDrawsAfterSwitchingToFullScreenAndBack) {
    vantor::testing::UseHeadlessRun(1);
    // The hook and the game main must be set before WinMain, which runs the whole engine and
    // returns only when it is over. That is also why the lambda may hold references to these
    // locals.
    vantor::startup::SetWiringHook(RealDisplayAndText);
    int inkWindowed = -1, inkFullScreen = -1, inkBack = -1;
    int windowedFlags[2] = {-1, -1};
    vantor::testing::SetGameMain([&] {
        inkWindowed = InkAfterPrinting();
        SetFullScreenMode();
        windowedFlags[0] = IsWindowedMode();
        // Printing is skipped when there is no device; the -1 left in its place then fails the
        // comparison with the windowed count.
        inkFullScreen = GetD3DDevice() ? InkAfterPrinting() : -1;
        SetWindowedMode();
        windowedFlags[1] = IsWindowedMode();
        inkBack = GetD3DDevice() ? InkAfterPrinting() : -1;
        return 0;
    });
    char commandLine[] = "";
    WinMain(GetModuleHandleA(nullptr), nullptr, commandLine, 1);
    // Requires real text first, otherwise the two comparisons below could pass with no ink at all
    // on either side.
    EXPECT_GT(inkWindowed, 20);
    EXPECT_EQ(windowedFlags[0], 0);
    EXPECT_EQ(inkFullScreen, inkWindowed);
    EXPECT_EQ(windowedFlags[1], 1);
    EXPECT_EQ(inkBack, inkWindowed);
}

// --- embedding -------------------------------------------------------------------------

class EmbeddingTest : public DisplayTest {
protected:
    void SetUp() override {
        DisplayTest::SetUp();
        ASSERT_TRUE(scratch.ok());
        folder = scratch.path();
    }

    void WriteSettings(const char* fileName, const char* text) {
        std::string path = scratch.File(fileName);
        FILE* file = std::fopen(path.c_str(), "wb");
        ASSERT_NE(file, nullptr);
        std::fputs(text, file);
        std::fclose(file);
    }

    HWND MakeChild(HWND parent, const char* title) {
        return CreateWindowExA(0, "DisplayTestWindow", title, WS_CHILD, 0, 0, 100, 100, parent, nullptr, nullptr,
                               nullptr);
    }

    // The record receives a pointer into the member string, which therefore has to outlive the
    // call. Assigning a new name can move the characters, so the pointer is set again each time.
    void ReadWith(const std::string& settingsName) {
        name = settingsName;
        core->settingsName = name.data();
        vantor::display::PassCoreData(core, 0);
    }

    vantor::testing::TestFolder scratch{"embed-test"};
    std::string folder;
    std::string name;
};

TEST_F(EmbeddingTest, ChildOfTheExactlyNamedMainWindowBecomesTheRenderWindow) {
    // The settings name given later ends in editor.exe, while the file read is editor.ini beside
    // it. The comment line and the spaces around the first equals sign must not disturb the
    // reading.
    WriteSettings("editor.ini", "; host settings\n[External]\nMain Window = Level Editor\nChild Window=Viewport\n");
    // A window whose title only shares characters with the named one is another program.
    HWND lookalike = MakeWindow("Editor", 300, 200);
    // The lookalike has a child with the right title too, so a loose match on the main window
    // would find a complete but wrong pair.
    HWND lookalikeChild = MakeChild(lookalike, "Viewport");
    HWND host = MakeWindow("Level Editor", 300, 200);
    HWND other = MakeChild(host, "Toolbar");
    HWND viewport = MakeChild(host, "Viewport");
    ASSERT_TRUE(lookalikeChild && other && viewport);

    ReadWith(folder + "/editor.exe");
    EXPECT_TRUE(State().embedded);
    EXPECT_EQ(State().renderWindow, viewport);
    EXPECT_EQ(core->window, viewport);
    EXPECT_EQ(State().ownWindow, window);

    // The device goes to the child; the record gets the engine's own window back, and
    // every begun scene keeps that window hidden.
    OverrideHWND(core->window);
    ShowWindow(window, SW_SHOW);
    ASSERT_TRUE(SetModeDirect(640, 480, 32, 1, 64, 1));
    EXPECT_EQ(core->window, window);
    EXPECT_FALSE(IsWindowVisible(window));
    // Destroying a parent window destroys its children with it, so the viewport and the toolbar
    // need no call of their own.
    DestroyWindow(host);
    DestroyWindow(lookalike);
}

TEST_F(EmbeddingTest, NoEmbeddingWithoutAMatchOrAUsableName) {
    WriteSettings("game.ini", "[External]\nMain Window=Level Editor\nChild Window=Viewport\n");
    HWND host = MakeWindow("Level Editor", 300, 200);
    MakeChild(host, "Canvas");
    // Three ways to find nothing: the host exists but has only a Canvas child, the short name
    // leads to no settings file, and the last name has no .ini file in the folder.
    for (std::string settings : {folder + "/game.exe", std::string("a.ex"), folder + "/missing.exe"}) {
        ReadWith(settings);
        EXPECT_FALSE(State().embedded) << settings;
        EXPECT_EQ(core->window, window) << settings;
    }
    WriteSettings("short.ini", "[External]\nMain Window=L\nChild Window=Canvas\n");
    // The window named L has no child. The Canvas belongs to Level Editor, which begins with the
    // same letter, so matching by prefix would wrongly embed here.
    MakeWindow("L", 50, 50);
    ReadWith(folder + "/short.exe");
    EXPECT_FALSE(State().embedded);
    DestroyWindow(host);
}

}  // namespace
}  // namespace display_test
