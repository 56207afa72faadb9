// The engine started through the process entry with the real display library; the other
// libraries are recording stand-ins.
#include <gtest/gtest.h>

#include "engine/startup.h"
#include "engine/startup_hooks.h"
#include "platform/d3d9/device_hooks.h"
#include "platform/testing/events.h"
#include "platform/win32/kernel.h"
#include "platform/win32/window.h"
#include "runtime/core/core_record.h"
#include "runtime/core/frame.h"
#include "runtime/core/library_slots.h"
#include "runtime/core/window.h"
#include "runtime/display/display_library.h"
#include "tests/support/engine_fixture.h"

namespace {

using vantor::display::RefreshSlot;
using vantor::testing::CallsStartingWith;
using vantor::testing::Record;

// A refresh entry is passed only the mode, so the slot number is built into the function: each
// slot gets its own instance, and slot 16 in mode 1 logs "refresh.16(1)".
template <int Slot>
void RecordRefresh(int mode) {
    Record("refresh." + std::to_string(Slot) + "(" + std::to_string(mode) + ")");
}

// The fold over the comma operator registers one recorder per slot, from left to right.
template <int... Slots>
void RegisterRecorders(std::integer_sequence<int, Slots...>) {
    (vantor::display::RegisterRefreshEntry(static_cast<RefreshSlot>(Slots), &RecordRefresh<Slots>), ...);
}

// The order in which a round must call the slots. It has to list the same slots as the sequence in
// RealDisplayWithStandIns; 15 and 17 to 21 are in neither.
const int kRefreshOrder[] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 16, 22, 23};

// The display entries are saved before the table is reset and put back afterwards, or the reset
// would lose them too. The refresh entries are cleared before the recorders go in, so earlier
// registrations do not mix with them.
void RealDisplayWithStandIns(vantor::core::LibrarySlotTable& t) {
    vantor::core::DisplaySlots display = t.display;
    t = vantor::core::LibrarySlotTable{};
    t.display = display;
    vantor::testing::WrapDisplayEntries(t);
    vantor::testing::InstallRecordingStandIns(t);
    vantor::display::ClearRefreshEntries();
    RegisterRecorders(std::integer_sequence<int, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 16, 22, 23>{});
}

class EndToEnd : public ::testing::Test {
protected:
    void SetUp() override {
        vantor::testing::UseHeadlessRun(1);
        vantor::startup::SetWiringHook(RealDisplayWithStandIns);
    }

    // The game runs inside WinMain, so the tests carry results out through captured locals and
    // check them after Run returns.
    void Run(std::function<int()> game) {
        vantor::testing::SetGameMain(std::move(game));
        char commandLine[] = "";
        WinMain(GetModuleHandleA(nullptr), nullptr, commandLine, 1);
    }
};

TEST_F(EndToEnd, StartsTheDisplayAndPresentsFrames) {
    bool running = false;
    Run([&] {
        running = KeepRunning();
        return 0;
    });
    EXPECT_TRUE(running);
    EXPECT_EQ(vantor::startup::LastStartResult(), 0);
    EXPECT_NE(GetD3DDevice(), nullptr);
    EXPECT_FALSE(CallsStartingWith("frame.PresentDisplay").empty());
    vantor::testing::FramePixels frame = vantor::testing::LastPresentedFrame();
    EXPECT_GT(frame.width, 0);
}

TEST_F(EndToEnd, ModeChangeRunsTheRefreshRoundAndAClearedFrameShowsItsColour) {
    std::vector<std::string> refresh;
    uint32_t shown = 0;
    int clientWidth = 0, clientHeight = 0;
    Run([&] {
        // Emptying the log drops what start-up recorded, so the list taken below holds only the
        // refresh calls made since.
        vantor::testing::CallLog().clear();
        SetDisplayMode(800, 600, 32);
        refresh = CallsStartingWith("refresh.");
        RECT client;
        GetClientRect(GetCoreRecord()->window, &client);
        // A client rectangle starts at 0, 0, so right and bottom are its width and height.
        clientWidth = client.right;
        clientHeight = client.bottom;
        StepFrame();
        // The clear falls between two steps, so its colour belongs to the frame the second step
        // presents.
        ClearDisplay(0, 128, 255);
        StepFrame();
        vantor::testing::FramePixels frame = vantor::testing::LastPresentedFrame();
        // If the frame is too small to hold this pixel, shown stays 0 and the colour check fails
        // instead of reading outside the picture.
        if (frame.width > 20 && frame.height > 20) shown = frame.At(20, 20);
        return 0;
    });
    std::vector<std::string> expected;
    // Every slot is expected in mode 0 before the first one in mode 1: 18 slots twice, 36 entries.
    for (int mode : {0, 1}) {
        for (int slot : kRefreshOrder)
            expected.push_back("refresh." + std::to_string(slot) + "(" + std::to_string(mode) + ")");
    }
    EXPECT_EQ(refresh, expected);
    EXPECT_EQ(GetCoreRecord()->displayWidth, 800);
    EXPECT_EQ(GetCoreRecord()->displayHeight, 600);
    EXPECT_EQ(clientWidth, 800);
    EXPECT_EQ(clientHeight, 600);
    // Red 0, green 128 (0x80) and blue 255 (0xFF), under a full alpha byte.
    EXPECT_EQ(shown, 0xFF0080FFu);
}

TEST_F(EndToEnd, EngineStartsWithoutAGame) {
    EXPECT_EQ(vantor::testing::StartHeadlessEngine(), 0);
    EXPECT_EQ(vantor::testing::GameMainCalls(), 0);
    EXPECT_NE(GetD3DDevice(), nullptr);
    EXPECT_TRUE(KeepRunning());
}

TEST_F(EndToEnd, EscapeEndsTheLoop) {
    int frames = 0;
    Run([&] {
        SetManualFrames();
        SetFrameRate(60);
        // The limit of 500 ends the loop even if Escape never does, so a failure shows as a wrong
        // count and not as a hang.
        while (KeepRunning() && frames < 500) {
            StepFrame();
            // The key goes in after the second step. The expected total of 3 means that the next
            // KeepRunning still lets one frame through and the one after it ends the loop.
            if (++frames == 2) vantor::testing::InjectKeyPress(VK_ESCAPE);
        }
        return 0;
    });
    EXPECT_EQ(frames, 3);
}

}  // namespace
