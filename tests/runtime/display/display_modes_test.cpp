/*
 * Checks how the display library chooses, refuses and applies display modes, and what each mode
 * set leaves in the core record, the window and the Direct3D device. Most tests call SetModeDirect
 * and then read the error word, the last warning box and the library's state. Those that need the
 * surfaces use FirstMode, which adds the second core data pass, or run that pass themselves.
 * Failures are forced through the device hooks, and pixels are read back where the picture
 * matters. A test that closes the library must construct it again before it ends, because the
 * fixture closes it once more.
 */
#include <SDL.h>

#include <cstring>

#include "runtime/display/display_hooks.h"
#include "tests/runtime/display/display_fixture.h"

namespace display_test {
namespace {

using vantor::testing::DeviceCreationFailure;
using vantor::testing::ForceDeviceCreationFailure;

// Several numbers share one text, so the number has to be checked as well: depths 8 and 15 give
// 1502 but 24 gives 1514, and the oversized mode gives 1505 at 16 bits but 1507 at 32.
TEST_F(DisplayTest, RefusedModesStoreTheirErrorNumbers) {
    struct Case {
        int vertexProcessing, width, height, depth, windowed, lockable;
        int error;
        const char* warning;
    };
    const Case cases[] = {
        {64, 0, 480, 32, 1, 1, 1501, "Invalid display resolution"},
        {64, 640, -3, 32, 1, 1, 1501, "Invalid display resolution"},
        {64, 640, 480, 8, 1, 1, 1502, "Invalid bit depth specified"},
        {64, 640, 480, 15, 1, 1, 1502, "Invalid bit depth specified"},
        {64, 640, 480, 32, 2, 1, 1503, "Invalid display mode specified"},
        {64, 100000, 100000, 16, 1, 1, 1505, "Display mode not supported"},
        {64, 100000, 100000, 32, 1, 1, 1507, "Display mode not supported"},
        {3, 640, 480, 32, 1, 1, 1508, "Unknown vertex processing mode"},
        {128, 640, 480, 32, 1, 1, 1508, "Unknown vertex processing mode"},
        {64, 640, 480, 32, 1, 2, 1509, "Invalid lockable flag"},
        {64, 640, 480, 24, 1, 1, 1514, "Invalid bit depth specified"},
    };
    for (const Case& c : cases) {
        // Reset in each round, so that a number left by the row before cannot satisfy the check.
        errorWord = 0;
        EXPECT_FALSE(SetModeDirect(c.width, c.height, c.depth, c.windowed, c.vertexProcessing, c.lockable)) << c.error;
        EXPECT_EQ(errorWord, c.error);
        EXPECT_EQ(LastWarning(), c.warning) << c.error;
    }
    // A refused mode must not leave a device behind.
    EXPECT_EQ(GetD3DDevice(), nullptr);
}

TEST_F(DisplayTest, AcceptedVertexProcessingValues) {
    for (int value : {0, 1, 2, 32, 64}) {
        errorWord = 0;
        EXPECT_TRUE(SetModeDirect(640, 480, 32, 1, value, 1)) << value;
        EXPECT_EQ(errorWord, 0);
        // 64 is the Direct3D flag for hardware vertex processing and 32 the one for software. 0 is
        // taken as hardware, while 1 and 2 are taken as software. The multithreaded flag is added
        // in every case.
        DWORD expected = (value == 0 || value == 64) ? 64 : 32;
        EXPECT_EQ(State().behaviourFlags, expected | D3DCREATE_MULTITHREADED) << value;
    }
}

TEST_F(DisplayTest, SetupWithoutInterfaceIs1510) {
    // The error word stays connected after the library is closed, which is how the numbers below
    // still arrive.
    vantor::display::Destructor();
    EXPECT_FALSE(vantor::display::Setup());
    EXPECT_EQ(errorWord, 1510);
    EXPECT_EQ(LastWarning(), "Invalid D3D pointer for Setup ( )");
    // Without the library there is no mode to be found.
    EXPECT_FALSE(SetModeDirect(640, 480, 32, 1, 64, 1));
    EXPECT_EQ(errorWord, 1507);
    EXPECT_EQ(GetD3DDevice(), nullptr);
    ASSERT_EQ(vantor::display::Constructor(), 1);  // for TearDown
}

TEST_F(DisplayTest, DeviceCreationFailuresByResult) {
    struct Case {
        HRESULT result;
        int error;
    };
    const Case cases[] = {
        {D3DERR_INVALIDCALL, 1511},
        {D3DERR_NOTAVAILABLE, 1512},
        {D3DERR_OUTOFVIDEOMEMORY, 1513},
        {E_FAIL, 0},  // any other failure only warns
    };
    for (const Case& c : cases) {
        // Each round starts from a working device, so the forced failure also has to take that one
        // away.
        ASSERT_TRUE(FirstMode());
        errorWord = 0;
        vantor::testing::ClearMessageBoxLog();
        ForceDeviceCreationFailure(DeviceCreationFailure::All, c.result);
        EXPECT_FALSE(SetModeDirect(640, 480, 32, 1, 64, 1));
        // Lifted before the next round, whose FirstMode needs a device again.
        ForceDeviceCreationFailure(DeviceCreationFailure::None);
        EXPECT_EQ(errorWord, c.error);
        const auto& log = vantor::testing::MessageBoxLog();
        // Guards the index below: the size is unsigned, and subtracting 2 from a shorter log would
        // wrap round.
        ASSERT_GE(log.size(), 2u);
        EXPECT_EQ(log[log.size() - 2].text, "Unable to create device");
        EXPECT_EQ(log.back().text, "Unable to setup 3D device");
        // Drawing libraries find no device until a mode set succeeds again.
        EXPECT_EQ(GetD3DDevice(), nullptr);
    }
    EXPECT_TRUE(SetModeDirect(640, 480, 32, 1, 64, 1));
    EXPECT_NE(GetD3DDevice(), nullptr);
}

// When the hardware variant is refused, the library tries again with software processing. That
// counts as success, so no error is stored and the record's flag alone tells. The flag must return
// to 0 once a later mode set gets hardware processing.
TEST_F(DisplayTest, SoftwareVertexProcessingFallbackSetsItsFlag) {
    ForceDeviceCreationFailure(DeviceCreationFailure::HardwareVertexProcessing, D3DERR_NOTAVAILABLE);
    EXPECT_TRUE(FirstMode());
    EXPECT_EQ(errorWord, 0);
    EXPECT_NE(GetD3DDevice(), nullptr);
    EXPECT_EQ(core->softwareVertexProcessing, 1);
    ForceDeviceCreationFailure(DeviceCreationFailure::None);
    EXPECT_TRUE(SetModeDirect(640, 480, 32, 1, 64, 1));
    EXPECT_EQ(core->softwareVertexProcessing, 0);
}

TEST_F(DisplayTest, DepthZeroTakesTheDesktopDepth) {
    // The fixture has put 32 here. With 0 instead, the value found afterwards must come from the
    // mode set.
    core->displayDepth = 0;
    EXPECT_TRUE(SetModeDirect(640, 480, 0, 1, 64, 1));
    int desktopBits = vantor::display::BitsPerPixel(State().desktopMode.Format);
    EXPECT_TRUE(desktopBits == 16 || desktopBits == 32);
    EXPECT_EQ(core->displayDepth, desktopBits);
    EXPECT_EQ(State().depth, desktopBits);
}

// Compares neighbours, so it relies on equal modes standing next to each other in the list.
// Refresh rate and exact format are left out of the comparison: 640x480 at 32 bits with 60 Hz and
// again with 75 Hz would count as a duplicate.
TEST_F(DisplayTest, ModeListKeepsOneModePerSizeAndDepth) {
    const auto& adapters = State().adapters;
    ASSERT_FALSE(adapters.empty());
    const auto& modes = adapters[0].modes;
    ASSERT_FALSE(modes.empty());
    EXPECT_EQ(adapters[0].modeCount, static_cast<int>(modes.size()));
    for (size_t i = 1; i < modes.size(); ++i) {
        bool same = modes[i].Width == modes[i - 1].Width && modes[i].Height == modes[i - 1].Height &&
                    vantor::display::BitsPerPixel(modes[i].Format) ==
                        vantor::display::BitsPerPixel(modes[i - 1].Format);
        EXPECT_FALSE(same) << i;
    }
    // The adapter name is always terminated within its buffer.
    EXPECT_LT(std::strlen(adapters[0].name), sizeof adapters[0].name);
    EXPECT_STREQ(State().currentAdapterName, adapters[0].name);
}

// The first mode of the list, at a size with no exact mode but a larger one.
bool FindSizeBelowAMode(const vantor::display::DisplayState& state, int depth, int& width, int& height,
                        D3DDISPLAYMODE& taken) {
    const auto& modes = state.adapters[0].modes;
    auto exact = [&](int w, int h) {
        for (const auto& m : modes)
            if (static_cast<int>(m.Width) == w && static_cast<int>(m.Height) == h &&
                vantor::display::BitsPerPixel(m.Format) == depth)
                return true;
        return false;
    };
    for (const auto& candidate : modes) {
        if (vantor::display::BitsPerPixel(candidate.Format) != depth) continue;
        // An 800x600 mode gives 776x584 to ask for. Width and height are unsigned, so they are
        // converted before subtracting; otherwise a small mode would wrap to a huge size and pass
        // the check below.
        int w = static_cast<int>(candidate.Width) - 24, h = static_cast<int>(candidate.Height) - 16;
        if (w < 1 || h < 1 || exact(w, h)) continue;
        // Takes the first mode in list order that is larger both ways, as the library is expected
        // to do, and that need not be the candidate. The candidate itself qualifies, so this loop
        // finds one whenever it is reached.
        for (const auto& m : modes) {
            if (vantor::display::BitsPerPixel(m.Format) == depth && static_cast<int>(m.Width) > w &&
                static_cast<int>(m.Height) > h) {
                width = w;
                height = h;
                taken = m;
                return true;
            }
        }
    }
    return false;
}

// The device runs at the larger mode while the record keeps the requested size, and the difference
// is reported as the surplus. A request for 776x584 served by 800x600 would have a surplus of 24
// and 16.
TEST_F(DisplayTest, LargerModeFallbackPresentsTheRequestedAreaStretched) {
    ASSERT_TRUE(FirstMode());
    int width = 0, height = 0;
    D3DDISPLAYMODE taken{};
    ASSERT_TRUE(FindSizeBelowAMode(State(), 32, width, height, taken));
    errorWord = 0;
    SetDisplayMode(width, height, 32);
    ASSERT_EQ(errorWord, 0);
    ASSERT_NE(GetD3DDevice(), nullptr);
    EXPECT_EQ(State().width, static_cast<int>(taken.Width));
    EXPECT_EQ(vantor::display::ModeSurplusWidth(), static_cast<int>(taken.Width) - width);
    EXPECT_EQ(vantor::display::ModeSurplusHeight(), static_cast<int>(taken.Height) - height);
    EXPECT_EQ(core->displayWidth, width);

    // The requested area red, the surplus blue: only red reaches the window.
    IDirect3DDevice9* device = GetD3DDevice();
    // The whole target is filled first and the requested area painted over it. Had the surplus
    // been presented too, blue would show at the right and bottom edges.
    device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF0000FF, 1.0f, 0);
    D3DRECT area{0, 0, width, height};
    device->Clear(1, &area, D3DCLEAR_TARGET, 0xFFFF0000, 1.0f, 0);
    EndDisplayScene();
    vantor::testing::ClearPresentLog();
    PresentDisplay();
    const auto& log = vantor::testing::PresentLog();
    ASSERT_EQ(log.size(), 1u);
    EXPECT_TRUE(log[0].hasSource);
    EXPECT_EQ(log[0].source.right, width);
    EXPECT_EQ(log[0].source.bottom, height);
    // With a source rectangle and no destination, the present fills the whole client area.
    EXPECT_FALSE(log[0].hasDest);
    RECT client{};
    GetClientRect(window, &client);
    EXPECT_EQ(client.right, width);
    EXPECT_EQ(client.bottom, height);
    auto frame = vantor::testing::LastPresentedFrame();
    ASSERT_GT(frame.width, 8);
    ASSERT_GT(frame.height, 8);
    // Stretching filters, so the outermost pixels may take a trace of their neighbours.
    int right = frame.width - 3, bottom = frame.height - 3;
    for (auto [x, y] : {std::pair{2, 2}, {right, 2}, {2, bottom}, {right, bottom}, {frame.width / 2, frame.height / 2}})
        EXPECT_EQ(frame.At(x, y) & 0xFFFFFF, 0xFF0000u) << x << "," << y;
}

// Each component is cut to its low byte: 0x112 gives 0x12, 0x234 gives 0x34 and 0x356 gives 0x56,
// which together make 0x123456.
TEST_F(DisplayTest, ClearDisplayTakesTheLowBytesOfEachComponent) {
    ASSERT_TRUE(FirstMode());
    ClearDisplay(0x112, 0x234, 0x356);
    auto frame = vantor::testing::ReadBackBuffer();
    ASSERT_GT(frame.width, 0);
    EXPECT_EQ(frame.At(10, 10) & 0xFFFFFF, 0x123456u);
}

TEST_F(DisplayTest, ModeSetFitsTheFramedWindowToTheDisplay) {
    ASSERT_TRUE(FirstMode());
    SetDisplayMode(800, 600, 32);
    RECT client{};
    ASSERT_TRUE(GetClientRect(window, &client));
    // It is the client area that must match the mode. The outer window is larger by its frame.
    EXPECT_EQ(client.right, 800);
    EXPECT_EQ(client.bottom, 600);
    // The fixture creates the window without showing it, so the mode set must have done so.
    EXPECT_TRUE(IsWindowVisible(window));
    EXPECT_EQ(core->windowWidth, 800);
    EXPECT_EQ(core->displayHeight, 600);
    EXPECT_EQ(core->displayDepth, 32);
}

TEST_F(DisplayTest, ModeSetOpensTheSceneAndSurfacesAreRestored) {
    ASSERT_TRUE(FirstMode());
    EXPECT_TRUE(vantor::display::IsSceneOpen());
    EXPECT_NE(core->backBufferSurface, nullptr);
    EXPECT_NE(core->depthStencilSurface, nullptr);
    // Drawing starts on the back buffer after a mode set.
    EXPECT_EQ(core->currentRenderSurface, core->backBufferSurface);
    EndDisplayScene();
    EXPECT_FALSE(vantor::display::IsSceneOpen());
    BeginDisplayScene();
    EXPECT_TRUE(vantor::display::IsSceneOpen());
}

TEST_F(DisplayTest, SecondCoreDataPassClearsToBlackAndRestoresTheSurfaces) {
    // FirstMode would already run the second pass, so the mode is set directly here.
    ASSERT_TRUE(SetModeDirect(640, 480, 32, 1, 64, 1));
    EXPECT_EQ(core->backBufferSurface, nullptr);  // the direct set runs no restore
    // White, and a bitmap number other than 0, so that the black and the 0 found later can only
    // come from the pass.
    ClearDisplay(255, 255, 255);
    core->currentBitmap = 7;
    vantor::display::PassCoreData(core, 1);
    EXPECT_NE(core->backBufferSurface, nullptr);
    EXPECT_EQ(core->currentBitmap, 0);
    auto frame = vantor::testing::ReadBackBuffer();
    ASSERT_GT(frame.width, 0);
    EXPECT_EQ(frame.At(5, 5) & 0xFFFFFF, 0u);
}

// Direct3D 9 itself starts with counter-clockwise culling, black ambient light and point
// filtering, so the values found here show that the library has set its own.
TEST_F(DisplayTest, DefaultRenderStatesOfANewDevice) {
    ASSERT_TRUE(FirstMode());
    IDirect3DDevice9* device = GetD3DDevice();
    DWORD value = 0;
    device->GetRenderState(D3DRS_CULLMODE, &value);
    EXPECT_EQ(value, static_cast<DWORD>(D3DCULL_NONE));
    device->GetRenderState(D3DRS_AMBIENT, &value);
    EXPECT_EQ(value, 0xFF323232u);
    device->GetSamplerState(0, D3DSAMP_MINFILTER, &value);
    EXPECT_EQ(value, static_cast<DWORD>(D3DTEXF_LINEAR));
}

TEST_F(DisplayTest, ForceWindowedDeviceResetsAFullScreenDeviceInPlace) {
    ASSERT_TRUE(SetModeDirect(640, 480, 32, 0, 64, 1));
    vantor::display::PassCoreData(core, 1);
    IDirect3DDevice9* device = GetD3DDevice();
    ASSERT_NE(device, nullptr);
    ASSERT_FALSE(State().presentParameters->Windowed);
    ForceWindowedDevice();
    EXPECT_TRUE(State().presentParameters->Windowed);
    // The same pointer means that the device was reset and not created anew, so pointers to it
    // held elsewhere stay valid. The surfaces do not survive a reset and must be fetched again,
    // hence the check on the back buffer.
    EXPECT_EQ(GetD3DDevice(), device);
    EXPECT_NE(core->backBufferSurface, nullptr);
}

TEST_F(DisplayTest, DesktopScreenSaverIsLeftAlone) {
    // The library is closed first, so that the setting is read while nothing of it is active. It
    // is then compared with the library running and again after closing.
    vantor::display::Destructor();
    SDL_bool before = SDL_IsScreenSaverEnabled();
    ASSERT_EQ(vantor::display::Constructor(), 1);
    vantor::display::PassCoreData(core, 0);
    OverrideHWND(window);
    ASSERT_TRUE(FirstMode());
    EXPECT_EQ(SDL_IsScreenSaverEnabled(), before);
    vantor::display::Destructor();
    EXPECT_EQ(SDL_IsScreenSaverEnabled(), before);
    ASSERT_EQ(vantor::display::Constructor(), 1);  // for TearDown
}

// Kept outside the test because the resolver is a plain function pointer and cannot carry the
// window along.
HWND embeddingParent = nullptr;
HWND ResolveTestParent(int id) { return id == 42 ? embeddingParent : nullptr; }

// The parent is told by changing its title, and only from the second mode set on. The title
// therefore still reads "host" after the first.
TEST_F(DisplayTest, LaterModeSetsTellTheEmbeddingParent) {
    embeddingParent = MakeWindow("host", 320, 240);
    vantor::display::SetParentWindowResolver(ResolveTestParent);
    core->embeddedParentId = 42;
    ASSERT_TRUE(SetModeDirect(640, 480, 32, 1, 64, 1));
    char text[32] = {};
    GetWindowTextA(embeddingParent, text, sizeof text);
    EXPECT_STREQ(text, "host");  // not after the first mode set
    ASSERT_TRUE(SetModeDirect(640, 480, 32, 1, 64, 1));
    GetWindowTextA(embeddingParent, text, sizeof text);
    EXPECT_STREQ(text, "EMBEDME");
    // The resolver is removed before the window it would return is destroyed.
    vantor::display::SetParentWindowResolver(nullptr);
    DestroyWindow(embeddingParent);
}

}  // namespace
}  // namespace display_test
