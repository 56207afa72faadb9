/*
 * Checks the display's query commands and its small state setters against three sources of truth:
 * the shared core record, the adapter and gamma data behind State(), and the Direct3D device
 * itself. Tests start with a first mode of 640x480x32 in a window already open. List commands
 * leave their answers in the core checklist, while refused or unsupported calls show up in the
 * warning log or in errorWord. Tests that depend on time switch to a manual clock before they call
 * anything that measures it.
 */
#include "runtime/display/display_queries.h"

#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/testing/clock.h"
#include "tests/runtime/display/display_fixture.h"

namespace display_test {
namespace {

// Opens the first display mode before each test, so a test body can use the device and the core
// record at once.
class QueriesTest : public DisplayTest {
protected:
    void SetUp() override {
        DisplayTest::SetUp();
        ASSERT_TRUE(FirstMode());
    }

    // A mode set that fails leaves the library without a device.
    void LoseTheDevice() {
        // With every creation attempt failing, even a request for the size already in use ends
        // with a null device.
        vantor::testing::ForceDeviceCreationFailure(vantor::testing::DeviceCreationFailure::All);
        SetDisplayMode(640, 480, 32);
        ASSERT_EQ(GetD3DDevice(), nullptr);
    }

    std::string Row(int i) const { return core->checklist[i].string; }
};

TEST_F(QueriesTest, ScreenSizeDepthAndModeFlags) {
    EXPECT_EQ(GetScreenWidth(), 640);
    EXPECT_EQ(GetScreenHeight(), 480);
    EXPECT_EQ(GetScreenDepth(), 32);
    EXPECT_EQ(IsWindowedMode(), 1);
    EXPECT_EQ(IsHardwareDevice(), 1);
    EXPECT_EQ(GetAdapterCount(), 1);
    EXPECT_EQ(GetDisplayCoreRecord(), core);
}

TEST_F(QueriesTest, WindowActivationIsReportedOnce) {
    // Reading the flag also clears it: setting windowActivated to 1 gives one answer of 1, then 0
    // until it is set again.
    EXPECT_EQ(CheckWindowActivated(), 0);
    core->windowActivated = 1;
    EXPECT_EQ(CheckWindowActivated(), 1);
    EXPECT_EQ(CheckWindowActivated(), 0);
}

TEST_F(QueriesTest, CheckDisplayModeByDepth) {
    struct Case {
        int width, height, depth, expected;
    };
    // Only depths 16 and 32 pass, and the size must match a mode exactly, so 641 wide fails.
    // 800x600 passes while 640x480 is showing, so the answer does not depend on the current mode.
    const Case cases[] = {{640, 480, 32, 1}, {640, 480, 16, 1}, {640, 480, 24, 0},
                          {640, 480, 8, 0},  {641, 480, 32, 0}, {800, 600, 32, 1}};
    for (const Case& c : cases)
        EXPECT_EQ(CheckDisplayMode(c.width, c.height, c.depth), c.expected) << c.width << "x" << c.depth;
}

TEST_F(QueriesTest, ModeCountMatchesTheListTheTextsIndex) {
    // The count is also the upper bound for GetDisplayModeText: valid indexes run from 0 to count
    // - 1.
    int count = GetDisplayModeCount();
    ASSERT_EQ(count, State().adapters[0].modeCount);
    ASSERT_GT(count, 0);
    const D3DDISPLAYMODE& first = State().adapters[0].modes[0];
    char text[64] = "untouched";
    GetDisplayModeText(0, text);
    // The text gives depth in bits, not the format: X8R8G8B8 reads as 32 and the expectation takes
    // anything else as 16.
    std::string expected = std::to_string(first.Width) + " x " + std::to_string(first.Height) + " x " +
                           (first.Format == D3DFMT_X8R8G8B8 ? "32" : "16");
    EXPECT_EQ(std::string(text), expected);
    // This expectation relies on the fixture's adapter listing a 16-bit mode last.
    const D3DDISPLAYMODE& last = State().adapters[0].modes[static_cast<size_t>(count - 1)];
    GetDisplayModeText(count - 1, text);
    EXPECT_EQ(std::string(text), std::to_string(last.Width) + " x " + std::to_string(last.Height) + " x 16");
    // An index outside the list must leave the caller's buffer alone, so the marker text is
    // written again before each call.
    for (int outside : {-1, count, count + 100}) {
        std::strcpy(text, "untouched");
        GetDisplayModeText(outside, text);
        EXPECT_STREQ(text, "untouched") << outside;
    }
    // The index is valid here, so the null buffer alone has to stop the write.
    GetDisplayModeText(0, nullptr);
}

TEST_F(QueriesTest, ListDisplayModesKeepsOneOfEqualModesAndSkipsLowDepths) {
    // Six modes shrink to two rows. The 60 and 75 Hz entries merge because refresh rate is not
    // part of a row, X8R8G8B8 and A8R8G8B8 merge because both count as 32 bits, and the P8 and
    // A2R10G10B10 modes give no row.
    State().adapters[0].modes = {
        {640, 480, 60, D3DFMT_R5G6B5},   {640, 480, 75, D3DFMT_R5G6B5},   {320, 200, 60, D3DFMT_P8},
        {800, 600, 60, D3DFMT_X8R8G8B8}, {800, 600, 60, D3DFMT_A8R8G8B8}, {1024, 768, 60, D3DFMT_A2R10G10B10},
    };
    ListDisplayModes();
    ASSERT_EQ(core->checklistCount, 2);
    EXPECT_EQ(core->checklistPresent, 1);
    EXPECT_EQ(core->checklistHasValues, 1);
    EXPECT_EQ(core->checklistHasStrings, 1);
    // Rows keep the adapter's order, and each carries the same mode twice: as text and as width,
    // height and depth in valueA to valueC.
    EXPECT_EQ(Row(0), "640x480x16");
    EXPECT_EQ(core->checklist[0].valueA, 640);
    EXPECT_EQ(core->checklist[0].valueB, 480);
    EXPECT_EQ(core->checklist[0].valueC, 16);
    EXPECT_EQ(Row(1), "800x600x32");
    EXPECT_EQ(core->checklist[1].valueC, 32);

    // An empty mode list has to wipe the two rows of the previous call, not leave them standing.
    State().adapters[0].modes.clear();
    ListDisplayModes();
    EXPECT_EQ(core->checklistCount, 0);
    EXPECT_EQ(core->checklistPresent, 0);
}

TEST_F(QueriesTest, ListDisplayModesOfTheRealAdapter) {
    ListDisplayModes();
    // Equal counts hold only while the fixture's own mode list has no duplicates and no skipped
    // formats.
    ASSERT_EQ(core->checklistCount, State().adapters[0].modeCount);
    bool found = false;
    for (int i = 0; i < core->checklistCount; ++i) found = found || Row(i) == "640x480x32";
    EXPECT_TRUE(found);
}

TEST_F(QueriesTest, DisplayCardsAndName) {
    ListDisplayCards();
    ASSERT_EQ(core->checklistCount, 1);
    EXPECT_EQ(core->checklistPresent, 1);
    // Card rows carry a name and no numbers, so only the string flag is set.
    EXPECT_EQ(core->checklistHasValues, 0);
    EXPECT_EQ(core->checklistHasStrings, 1);
    EXPECT_EQ(Row(0), State().adapters[0].name);
    // The caller owns the returned string. Passing it into the next call gives it up, so name must
    // not be read after that; the last string is released through AllocOrFreeString with size 0.
    char* name = GetDisplayCardName();
    ASSERT_NE(name, nullptr);
    EXPECT_STREQ(name, State().currentAdapterName);
    EXPECT_GT(std::strlen(name), 0u);
    char* again = vantor::display::GetDisplayCardName(name);  // frees the previous one
    EXPECT_STREQ(again, State().currentAdapterName);
    AllocOrFreeString(&again, 0);
}

TEST_F(QueriesTest, GammaIsStoredAndItsRampClamped) {
    int r = 0, g = 0, b = 0;
    GetGamma(&r, &g, &b);
    EXPECT_EQ(r, 255);
    // The setter keeps the raw numbers, even 300 and -5; limits apply only to the ramp sent to the
    // device.
    SetGamma(128, 300, -5);
    GetGamma(&r, &g, &b);
    EXPECT_EQ(r, 128);
    EXPECT_EQ(g, 300);
    EXPECT_EQ(b, -5);
    D3DGAMMARAMP ramp{};
    GetD3DDevice()->GetGammaRamp(0, &ramp);
    // Ramp entry i is i x value, held within 0 to 65535: 200 x 300 = 60000 fits, 255 x 300 = 76500
    // stops at 65535, and 255 x -5 stops at 0.
    EXPECT_EQ(ramp.red[255], 255 * 128);
    EXPECT_EQ(ramp.green[200], 60000);
    EXPECT_EQ(ramp.green[255], 65535);  // 76500 would wrap to 10964
    EXPECT_EQ(ramp.blue[255], 0);

    vantor::testing::ClearMessageBoxLog();
    r = 7;
    // One null pointer refuses the whole call, so r keeps its 7 although its own pointer is valid.
    GetGamma(&r, nullptr, &b);
    EXPECT_EQ(r, 7);
    EXPECT_EQ(LastWarning(), "Invalid pointers passed to GetGamma");
}

int Channel(uint32_t pixel, int shift) { return static_cast<int>((pixel >> shift) & 0xFF); }

TEST_F(QueriesTest, GammaAppliesToPresentedPixels) {
    // The scene is closed before the clear and present and opened again afterwards, so each round
    // starts with a scene open, as the first did.
    auto presented = [&] {
        EndDisplayScene();
        ClearDisplay(200, 100, 40);
        PresentDisplay();
        BeginDisplayScene();
        return vantor::testing::LastPresentedFrame().At(10, 10);
    };
    struct Case {
        int red, green, blue;
        int expectRed, expectGreen, expectBlue;
    };
    // Output = input x value / 257; above 16 bits the channel saturates.
    const Case cases[] = {{255, 255, 255, 198, 99, 40}, {128, 255, 512, 100, 99, 80}, {514, 64, 1000, 255, 25, 155}};
    // Red 200 at 128 gives 200 x 128 / 257 = 99.6, so 100. Red 200 at 514 would give 400 and
    // saturates at 255. The tolerance of 1 absorbs rounding, as with 40 x 1000 / 257 = 155.6
    // against 155.
    for (const Case& c : cases) {
        SetGamma(c.red, c.green, c.blue);
        uint32_t pixel = presented();
        EXPECT_NEAR(Channel(pixel, 16), c.expectRed, 1) << c.red;
        EXPECT_NEAR(Channel(pixel, 8), c.expectGreen, 1) << c.green;
        EXPECT_NEAR(Channel(pixel, 0), c.expectBlue, 1) << c.blue;
    }
}

TEST_F(QueriesTest, RenderStateShortcutsReachTheDevice) {
    struct Case {
        void (*command)(int);
        D3DRENDERSTATETYPE state;
        int value;
    };
    const Case cases[] = {{SetDitherState, D3DRS_DITHERENABLE, 0},
                          {SetShadeState, D3DRS_SHADEMODE, D3DSHADE_FLAT},
                          {SetLightingState, D3DRS_LIGHTING, 0},
                          {SetCullState, D3DRS_CULLMODE, D3DCULL_CCW},
                          {SetSpecularState, D3DRS_SPECULARENABLE, 1}};
    for (const Case& c : cases) {
        c.command(c.value);
        // No case expects 12345, so a read that wrote nothing would fail the comparison.
        DWORD value = 12345;
        GetD3DDevice()->GetRenderState(c.state, &value);
        EXPECT_EQ(value, static_cast<DWORD>(c.value)) << c.state;
    }
    SetRenderStateValue(D3DRS_AMBIENT, 0x00112233);
    DWORD ambient = 0;
    GetD3DDevice()->GetRenderState(D3DRS_AMBIENT, &ambient);
    EXPECT_EQ(ambient, 0x00112233u);
}

TEST_F(QueriesTest, BackBufferReadGivesTheDrawnPixels) {
    // -1 stands for "no lock held" in the back buffer queries, the pointer included.
    EXPECT_EQ(GetBackBufferWidth(), -1);
    EXPECT_EQ(GetBackBufferPointer(), -1);
    ClearDisplay(10, 20, 30);
    // The right and bottom edges of a D3DRECT are exclusive: columns 100 to 109 are filled, so x =
    // 110 below still shows the background.
    D3DRECT box{100, 50, 110, 60};
    GetD3DDevice()->Clear(1, &box, D3DCLEAR_TARGET, 0xFFC08040, 1.0f, 0);

    LockBackBufferForReading();
    ASSERT_NE(GetBackBufferPointer(), -1);
    EXPECT_EQ(GetBackBufferWidth(), 640);
    EXPECT_EQ(GetBackBufferHeight(), 480);
    EXPECT_EQ(GetBackBufferDepth(), 32);
    // Rows may be padded, so the pitch can exceed 640 x 4 = 2560 and row offsets must use it
    // instead of the width.
    int pitch = GetBackBufferPitch();
    EXPECT_GE(pitch, 640 * 4);
    const auto* bits = reinterpret_cast<const uint8_t*>(static_cast<intptr_t>(GetBackBufferPointer()));
    auto pixel = [&](int x, int y) {
        // Bytes lie in memory as blue, green, red, and the fourth is ignored. With a pitch of
        // 2560, pixel (105, 55) starts at 55 x 2560 + 105 x 4 = 141220.
        const uint8_t* p = bits + static_cast<size_t>(y) * pitch + static_cast<size_t>(x) * 4;
        return static_cast<uint32_t>(p[0] | p[1] << 8 | p[2] << 16);
    };
    EXPECT_EQ(pixel(0, 0), 0x0A141Eu);
    EXPECT_EQ(pixel(105, 55), 0xC08040u);
    EXPECT_EQ(pixel(110, 55), 0x0A141Eu);

    int64_t first = GetBackBufferPointer();
    LockBackBufferForReading();  // a second lock keeps the first
    EXPECT_EQ(GetBackBufferPointer(), first);
    // Locks do not nest: this one unlock ends the lock although it was asked for twice, and the
    // further unlock below finds nothing to release.
    UnlockBackBufferForReading();
    EXPECT_EQ(GetBackBufferPointer(), -1);
    EXPECT_EQ(GetBackBufferPitch(), -1);
    UnlockBackBufferForReading();
}

TEST_F(QueriesTest, AModeChangeDropsTheHeldLock) {
    LockBackBufferForReading();
    ASSERT_NE(GetBackBufferWidth(), -1);
    // The lock belongs to the old back buffer, so after the mode change the queries must answer -1
    // until a new lock is taken.
    SetDisplayMode(800, 600, 32);
    EXPECT_EQ(GetBackBufferWidth(), -1);
    EXPECT_EQ(GetBackBufferPointer(), -1);
    LockBackBufferForReading();
    EXPECT_EQ(GetBackBufferWidth(), 800);
    UnlockBackBufferForReading();
}

TEST_F(QueriesTest, WithoutADeviceTheCommandsDoNothing) {
    LoseTheDevice();
    EXPECT_EQ(IsHardwareDevice(), 0);
    // Gamma is remembered even with no device to send it to, so GetGamma still returns it.
    SetGamma(100, 100, 100);
    int r = 0, g = 0, b = 0;
    GetGamma(&r, &g, &b);
    EXPECT_EQ(r, 100);
    SetDitherState(0);
    SetRenderStateValue(D3DRS_LIGHTING, 0);
    LockBackBufferForReading();
    EXPECT_EQ(GetBackBufferPointer(), -1);
    EXPECT_EQ(GetBackBufferDepth(), -1);
    UnlockBackBufferForReading();
    // Screen size and mode checks do not need a device, unlike the back buffer queries above.
    EXPECT_EQ(GetScreenWidth(), 640);
    EXPECT_EQ(CheckDisplayMode(640, 480, 32), 1);
}

TEST_F(QueriesTest, FramesPerSecondCountsBegunFramesAskedFor) {
    vantor::testing::UseManualClock(0, 0);
    int fps = -1;
    for (int frame = 0; frame <= 60; ++frame) {
        // At 16667 microseconds a frame, frame 59 falls at 983353 and frame 60 at 1000020, the
        // first past a full second. Until then the rate reads 0.
        vantor::testing::SetClockMicroseconds(static_cast<uint64_t>(frame) * 16667);
        BeginDisplayScene();
        fps = GetScreenFps();
        GetScreenFps();  // asking twice in a frame counts it once
        EndDisplayScene();
        if (frame < 60) {
            EXPECT_EQ(fps, 0) << frame;
        }
    }
    EXPECT_EQ(fps, 60);
    // Frames begun without being asked for are not counted.
    for (int frame = 61; frame <= 130; ++frame) {
        vantor::testing::SetClockMicroseconds(static_cast<uint64_t>(frame) * 16667);
        BeginDisplayScene();
        // Only even frames ask, so the second from frame 60 to frame 120 counts 30 of its 60
        // frames.
        if (frame % 2 == 0) GetScreenFps();
        EndDisplayScene();
    }
    EXPECT_NEAR(GetScreenFps(), 30, 1);
}

TEST_F(QueriesTest, DisplayTimerStopsStartsAndAdvances) {
    using vantor::display::DisplayTimer;
    vantor::testing::UseManualClock(0, 0);
    // Starting at 2 seconds keeps absolute time (command 4) apart from time since the reset
    // (command 5): 2.5 against 0.5 after half a second.
    vantor::testing::SetClockMicroseconds(2'000'000);
    DisplayTimer(0);
    vantor::testing::AdvanceClock(500);
    EXPECT_FLOAT_EQ(DisplayTimer(5), 0.5f);
    EXPECT_FLOAT_EQ(DisplayTimer(4), 2.5f);
    // Command 6 gives the time since it was last asked, or since the reset, so asking again at
    // once gives 0.
    EXPECT_FLOAT_EQ(DisplayTimer(6), 0.5f);
    EXPECT_FLOAT_EQ(DisplayTimer(6), 0.0f);
    DisplayTimer(2);
    vantor::testing::AdvanceClock(1000);
    EXPECT_FLOAT_EQ(DisplayTimer(5), 0.5f);  // stopped
    EXPECT_FLOAT_EQ(DisplayTimer(4), 3.5f);  // absolute time runs on
    // Command 3 steps a stopped timer on by a tenth of a second, from 0.5 to 0.6.
    DisplayTimer(3);
    EXPECT_NEAR(DisplayTimer(5), 0.6f, 1e-5);
    DisplayTimer(1);
    vantor::testing::AdvanceClock(250);
    EXPECT_NEAR(DisplayTimer(5), 0.85f, 1e-5);  // the stopped second is left out, the step kept
    // A command number the timer does not know returns -1.
    EXPECT_FLOAT_EQ(DisplayTimer(9), -1.0f);
}

TEST_F(QueriesTest, DebugAndUnsupportedCommands) {
    EXPECT_TRUE(SetDisplayDebug());
    EXPECT_EQ(LastWarning(), "SetDisplayDebug mode disabled");
    DisplayNoOp();
    // errorWord keeps its last value, so it is cleared first to show that the 116 comes from the
    // calls that follow.
    errorWord = 0;
    UnsupportedDisplayCommand1();
    EXPECT_EQ(errorWord, 116);
    errorWord = 0;
    UnsupportedDisplayCommand2();
    UnsupportedDisplayCommand3();
    EXPECT_EQ(errorWord, 116);
    errorWord = 0;
    EXPECT_EQ(UnsupportedDisplayQuery(), 0);
    EXPECT_EQ(errorWord, 116);
}

}  // namespace
}  // namespace display_test
