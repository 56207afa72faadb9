/*
 * Checks the round in which the display tells the other libraries to let go of their device
 * resources (mode 0) and to take them up again (mode 1) when the device is rebuilt. Recording
 * callbacks are registered in the fixture and append to one shared list, which tests compare with
 * the expected sequence. Rounds are started by mode sets, by presenting on a lost device, by
 * CheckDeviceLost, or directly through RefreshAllLibraries. The last tests cover the table of user
 * libraries and the cases where nothing may be called.
 */
#include <string>
#include <vector>

#include "platform/win32/kernel.h"
#include "runtime/display/display_hooks.h"
#include "tests/runtime/display/display_fixture.h"

namespace display_test {
namespace {

using vantor::display::RefreshSlot;

// What a callback saw at the moment it ran. The device and surfaces change between the two halves
// of a round, so they cannot be checked afterwards.
struct RefreshCall {
    std::string library;
    int mode;
    bool hadDevice;
    bool hadSurfaces;
};
// Shared at file level because a refresh callback is a plain function taking only the mode, with
// nowhere to carry a test object.
std::vector<RefreshCall> calls;

// Each slot gets its own instance of this function, which is how a callback that receives only a
// mode knows which library it stands for.
template <int Slot>
void Record(int mode) {
    // Indexed by slot number, so the order here must follow the kRefresh constants: sprite is
    // entry 2, sound entry 22.
    static const char* const names[] = {"text",     "2d",    "sprite",      "image",  "input",  "system", "memblock",
                                        "bitmap",   "video", "multiplayer", "object", "camera", "matrix", "light",
                                        "particle", "",      "maths",       "",       "",       "",       "",
                                        "",         "sound", "music"};
    calls.push_back({names[Slot], mode, GetD3DDevice() != nullptr, GetCoreRecord()->backBufferSurface != nullptr});
}

class RefreshTest : public DisplayTest {
protected:
    // No display mode is opened here; tests that need a device call FirstMode themselves.
    void SetUp() override {
        DisplayTest::SetUp();
        calls.clear();
        // Registered out of list order; the round runs in list order all the same.
        vantor::display::RegisterRefreshEntry(vantor::display::kRefreshMusic, Record<vantor::display::kRefreshMusic>);
        vantor::display::RegisterRefreshEntry(vantor::display::kRefreshText, Record<vantor::display::kRefreshText>);
        vantor::display::RegisterRefreshEntry(vantor::display::kRefresh3DObject,
                                              Record<vantor::display::kRefresh3DObject>);
        vantor::display::RegisterRefreshEntry(vantor::display::kRefreshSprite, Record<vantor::display::kRefreshSprite>);
        vantor::display::RegisterRefreshEntry(vantor::display::kRefreshSound, Record<vantor::display::kRefreshSound>);
        vantor::display::RegisterRefreshEntry(vantor::display::kRefreshMaths, Record<vantor::display::kRefreshMaths>);
    }

    // Joins library and mode into one word, so a release of the text library reads "text0" and its
    // restore "text1".
    static std::vector<std::string> Sequence() {
        std::vector<std::string> out;
        for (const auto& c : calls) out.push_back(c.library + std::to_string(c.mode));
        return out;
    }
};

// Every release comes before the first restore; the two are not paired library by library.
const std::vector<std::string> kFullRound = {"text0", "sprite0", "object0", "maths0", "sound0", "music0",
                                             "text1", "sprite1", "object1", "maths1", "sound1", "music1"};

TEST_F(RefreshTest, SetDisplayModeRunsTheReleaseRestoreRoundInListOrder) {
    ASSERT_TRUE(FirstMode());
    IDirect3DDevice9* before = GetD3DDevice();
    // The full round expected below is the only one recorded, so opening the first mode must not
    // run a round of its own.
    SetDisplayMode(800, 600, 32);
    EXPECT_EQ(errorWord, 0);
    EXPECT_EQ(Sequence(), kFullRound);
    for (const auto& c : calls) {
        // Released with the display surfaces gone; restored on the new device with them back.
        EXPECT_EQ(c.hadSurfaces, c.mode == 1) << c.library << c.mode;
        // The device still exists during the release half, although the display's surfaces are
        // already gone.
        EXPECT_TRUE(c.hadDevice);
    }
    EXPECT_NE(GetD3DDevice(), nullptr);
    (void)before;
    // The size is read from the new surface itself, since the numbers in the core record could be
    // right while the buffer is not.
    D3DSURFACE_DESC desc{};
    ASSERT_NE(core->backBufferSurface, nullptr);
    core->backBufferSurface->GetDesc(&desc);
    EXPECT_EQ(desc.Width, 800u);
    EXPECT_EQ(desc.Height, 600u);
    EXPECT_EQ(core->displayWidth, 800);
    EXPECT_EQ(core->displayDepth, 32);
}

TEST_F(RefreshTest, FailedModeSetLeavesTheLibrariesReleased) {
    ASSERT_TRUE(FirstMode());
    vantor::testing::ForceDeviceCreationFailure(vantor::testing::DeviceCreationFailure::All, D3DERR_NOTAVAILABLE);
    SetDisplayMode(800, 600, 32);
    EXPECT_EQ(errorWord, 1512);
    // The release half has already run when creation fails. No restore follows, because there is
    // no device to restore on.
    EXPECT_EQ(Sequence(), (std::vector<std::string>{"text0", "sprite0", "object0", "maths0", "sound0", "music0"}));
    EXPECT_EQ(GetD3DDevice(), nullptr);
    vantor::testing::ForceDeviceCreationFailure(vantor::testing::DeviceCreationFailure::None);
}

TEST_F(RefreshTest, LostDeviceWaitsThenRebuildsOnceItCanBeReset) {
    ASSERT_TRUE(FirstMode());
    // The device stays lost, and cannot be reset, until AllowDeviceReset is called.
    vantor::testing::ForceDeviceLoss();
    PresentDisplay();
    EXPECT_TRUE(calls.empty());  // still lost: the next present tries again
    PresentDisplay();
    EXPECT_TRUE(calls.empty());
    vantor::testing::AllowDeviceReset();
    // This single present notices that a reset is possible and runs both halves before it returns.
    PresentDisplay();
    EXPECT_EQ(Sequence(), kFullRound);
    EXPECT_FALSE(vantor::testing::DeviceLossActive());
    ASSERT_NE(GetD3DDevice(), nullptr);
    EXPECT_EQ(GetD3DDevice()->TestCooperativeLevel(), D3D_OK);
    EXPECT_EQ(errorWord, 0);
}

TEST_F(RefreshTest, RefusedModeChangesNothing) {
    ASSERT_TRUE(FirstMode());
    IDirect3DDevice9* device = GetD3DDevice();
    struct Case {
        // Each refusal has its own error: 1501 for a size of zero or below, 1514 for depth 24,
        // 1502 for depth 8, and 1507 for a size the adapter does not offer. All are decided before
        // anything is released.
        int width, height, depth, error;
    } cases[] = {
        {0, 480, 32, 1501}, {640, -1, 32, 1501}, {640, 480, 24, 1514}, {640, 480, 8, 1502}, {100000, 100000, 32, 1507}};
    for (const Case& c : cases) {
        errorWord = 0;
        SetDisplayMode(c.width, c.height, c.depth);
        EXPECT_EQ(errorWord, c.error);
        EXPECT_TRUE(calls.empty()) << c.error;  // no release round
        // The same pointer shows that the device was kept, not replaced by an equal one.
        EXPECT_EQ(GetD3DDevice(), device);
        EXPECT_EQ(core->displayWidth, 640);
        EXPECT_EQ(core->displayHeight, 480);
        EXPECT_EQ(core->windowWidth, 640);
        EXPECT_EQ(core->displayDepth, 32);
        EXPECT_NE(core->backBufferSurface, nullptr);
    }
    // A device lost afterwards is still rebuilt.
    errorWord = 0;
    vantor::testing::ForceDeviceLoss();
    vantor::testing::AllowDeviceReset();
    PresentDisplay();
    EXPECT_EQ(Sequence(), kFullRound);
    EXPECT_NE(GetD3DDevice(), nullptr);
    // The rebuild uses the mode in force, not the size of the last refused request.
    EXPECT_EQ(core->displayWidth, 640);
}

TEST_F(RefreshTest, DeviceLostDuringAModeSetIsRebuiltWithTheLastGoodMode) {
    ASSERT_TRUE(FirstMode());
    vantor::testing::ForceDeviceLoss();
    // The device is already lost here, so the libraries are released and no new device can be
    // made.
    SetDisplayMode(800, 600, 32);
    EXPECT_EQ(GetD3DDevice(), nullptr);
    EXPECT_EQ(Sequence(), (std::vector<std::string>{"text0", "sprite0", "object0", "maths0", "sound0", "music0"}));
    // Counted after the failed mode set, which may have warned itself, so that only the quiet
    // retries are measured.
    const size_t warnings = vantor::testing::MessageBoxLog().size();
    PresentDisplay();  // still lost: nothing, and no new warning
    PresentDisplay();
    EXPECT_EQ(GetD3DDevice(), nullptr);
    EXPECT_EQ(vantor::testing::MessageBoxLog().size(), warnings);
    vantor::testing::AllowDeviceReset();
    calls.clear();
    PresentDisplay();
    ASSERT_NE(GetD3DDevice(), nullptr);
    // Only the restore half runs, because the libraries were already released by the failed mode
    // set and must not be released twice.
    EXPECT_EQ(Sequence(), (std::vector<std::string>{"text1", "sprite1", "object1", "maths1", "sound1", "music1"}));
    // The rebuild returns to 640x480, the last mode that worked, and not to the 800x600 that
    // failed.
    EXPECT_EQ(core->displayWidth, 640);
    EXPECT_EQ(core->displayHeight, 480);
    D3DSURFACE_DESC desc{};
    ASSERT_NE(core->backBufferSurface, nullptr);
    core->backBufferSurface->GetDesc(&desc);
    EXPECT_EQ(desc.Width, 640u);
    EXPECT_EQ(GetD3DDevice()->TestCooperativeLevel(), D3D_OK);
}

TEST_F(RefreshTest, ResetAfterSixteenBitModeKeepsSixteenBits) {
    ASSERT_TRUE(FirstMode());
    SetDisplayMode(640, 480, 16);
    ASSERT_EQ(errorWord, 0);
    // The mode set above ran a round of its own, which would otherwise stand in front of the one
    // under test.
    calls.clear();
    vantor::testing::ForceDeviceLoss();
    vantor::testing::AllowDeviceReset();
    // Calling this directly does the same rebuild that a present does on a lost device.
    CheckDeviceLost();
    EXPECT_EQ(Sequence(), kFullRound);
    // Both copies of the depth must stay 16; a rebuild that fell back to the 32 of the first mode
    // would show here.
    EXPECT_EQ(core->displayDepth, 16);
    EXPECT_EQ(State().depth, 16);
}

TEST_F(RefreshTest, CheckDeviceLostOnAHealthyDeviceDoesNothing) {
    ASSERT_TRUE(FirstMode());
    IDirect3DDevice9* device = GetD3DDevice();
    CheckDeviceLost();
    EXPECT_TRUE(calls.empty());
    EXPECT_EQ(GetD3DDevice(), device);
}

// User libraries: the walk stops at the first empty module handle.
std::vector<intptr_t> userCalls;
// The hundreds name the library and the last digit the mode: 100 is the first library released,
// 201 the second restored.
void UserRefreshOne(int mode) { userCalls.push_back(100 + mode); }
void UserRefreshTwo(int mode) { userCalls.push_back(200 + mode); }
// Stands in for the export lookup and treats module handles as plain numbers: 1 and 3 have the
// hook, 2 does not. Any other export name finds nothing.
void* FakeLookup(HMODULE module, const char* name) {
    if (std::string(name) != "?RefreshD3D@@YAXH@Z") return nullptr;
    switch (reinterpret_cast<intptr_t>(module)) {
        case 1: return reinterpret_cast<void*>(UserRefreshOne);
        case 2: return nullptr;  // a library without the hook
        default: return reinterpret_cast<void*>(UserRefreshTwo);
    }
}

TEST_F(RefreshTest, UserLibrariesAreRefreshedUpToTheFirstEmptyHandle) {
    static vantor::display::UserLibraryTable table{};
    auto handle = [](intptr_t v) { return reinterpret_cast<HMODULE>(v); };
    table.modules[0] = handle(3);  // entry 0 is never looked at
    table.active[0] = 1;
    table.modules[1] = handle(1);
    table.active[1] = 1;
    table.modules[2] = handle(2);
    table.active[2] = 1;
    table.modules[3] = handle(3);
    table.active[3] = 0;  // inactive
    table.modules[4] = handle(3);
    table.active[4] = 1;
    table.modules[5] = nullptr;
    table.modules[6] = handle(3);  // beyond the first empty handle
    table.active[6] = 1;
    core->userLibraryTable = &table;
    vantor::display::SetExportLookup(FakeLookup);
    // With the built-in slots emptied, only the user table can produce calls.
    vantor::display::ClearRefreshEntries();
    userCalls.clear();
    vantor::display::RefreshAllLibraries(0);
    // Entry 1 gives 100 and entry 4 gives 200. Entry 2 has no hook, entry 3 is inactive, and the
    // walk ends at entry 5, so entry 6 is never reached. Visiting entry 0 would add an extra 200.
    EXPECT_EQ(userCalls, (std::vector<intptr_t>{100, 200}));

    // Real modules without the hook, and the executable's own handle, are passed over.
    vantor::display::SetExportLookup(nullptr);
    vantor::display::UserLibraryTable real{};
    real.modules[1] = GetModuleHandleA(nullptr);
    real.active[1] = 1;
    // If the load fails, the null handle simply ends the walk here, and the FreeLibrary below is
    // skipped.
    real.modules[2] = LoadLibraryA("libm.so.6");
    real.active[2] = 1;
    core->userLibraryTable = &real;
    userCalls.clear();
    vantor::display::RefreshAllLibraries(1);
    EXPECT_TRUE(userCalls.empty());
    if (real.modules[2]) FreeLibrary(real.modules[2]);
    // The core record holds only a pointer, so it is cleared before the local table goes out of
    // scope.
    core->userLibraryTable = nullptr;
}

TEST_F(RefreshTest, EmptySlotsAreSkippedAndNoRecordMeansNoRound) {
    vantor::display::ClearRefreshEntries();
    vantor::display::RefreshAllLibraries(0);  // nothing registered: nothing to call
    EXPECT_TRUE(calls.empty());
    vantor::display::RegisterRefreshEntry(vantor::display::kRefreshText, Record<vantor::display::kRefreshText>);
    // Takes the core record away. The text entry is still registered, yet the round must not call
    // it.
    vantor::display::PassCoreData(nullptr, 0);
    vantor::display::RefreshAllLibraries(1);
    EXPECT_TRUE(calls.empty());
}

}  // namespace
}  // namespace display_test
