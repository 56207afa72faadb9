// The engine started with every built library: the device state the scene libraries leave
// after start-up, and again after a device refresh round.
#include <gtest/gtest.h>

#include <cstring>
#include <utility>
#include <vector>

#include "engine/startup.h"
#include "engine/vantor.h"
#include "platform/win32/kernel.h"
#include "runtime/core/core_record.h"
#include "runtime/display/display_library.h"
#include "scene/light/light_commands.h"
#include "scene/maths/maths_commands.h"
#include "tests/support/engine_fixture.h"

namespace {

// Several defaults are values a started scene must not show, such as light 1 on, a fog byte of -1
// and an ambient of 0. If there is no device to read, the untouched struct therefore fails
// ExpectStartState instead of passing by accident.
struct SceneDeviceState {
    DWORD ambient = 0, fogEnable = 0, fogColour = 0, specular = 0, lighting = 0;
    float fogStart = -1, fogEnd = -1;
    D3DLIGHT9 light0{};
    BOOL light0On = FALSE, light1On = TRUE;
    int fogByte = -1;
};

SceneDeviceState Read() {
    SceneDeviceState s;
    IDirect3DDevice9* d = GetD3DDevice();
    if (!d) return s;
    d->GetRenderState(D3DRS_AMBIENT, &s.ambient);
    d->GetRenderState(D3DRS_FOGENABLE, &s.fogEnable);
    d->GetRenderState(D3DRS_FOGCOLOR, &s.fogColour);
    d->GetRenderState(D3DRS_SPECULARENABLE, &s.specular);
    d->GetRenderState(D3DRS_LIGHTING, &s.lighting);
    DWORD bits = 0;
    d->GetRenderState(D3DRS_FOGSTART, &bits);
    // Direct3D hands render states over as DWORDs, and for the fog range the DWORD holds the bits
    // of a float. Copying the bits keeps the value: 0x453B8000 becomes 3000.0, where a numeric
    // conversion would give a number above a billion.
    std::memcpy(&s.fogStart, &bits, 4);
    d->GetRenderState(D3DRS_FOGEND, &bits);
    std::memcpy(&s.fogEnd, &bits, 4);
    d->GetLight(0, &s.light0);
    d->GetLightEnable(0, &s.light0On);
    // A failing call counts as off, so a light the device has no record of reads the same as one
    // that is switched off.
    if (FAILED(d->GetLightEnable(1, &s.light1On))) s.light1On = FALSE;
    // This flag comes from the core record and not from the device, so the checks cover both
    // places where fog is noted.
    s.fogByte = GetCoreRecord()->fogOn;
    return s;
}

// The same expectations serve for start-up and for the refresh round, so the round must bring back
// the start values; when tells in a failure message which of the two was being checked.
void ExpectStartState(const SceneDeviceState& s, const char* when) {
    EXPECT_EQ(s.ambient, 0xFF3F3F3Fu) << when;
    EXPECT_EQ(s.fogEnable, 0u) << when;
    EXPECT_EQ(s.fogByte, 0) << when;
    EXPECT_EQ(s.lighting, 1u) << when;  // the device's default, left alone
    EXPECT_EQ(s.specular, 0u) << when;
    EXPECT_EQ(s.light0.Type, D3DLIGHT_DIRECTIONAL) << when;
    EXPECT_FLOAT_EQ(s.light0.Direction.x, 0.1f) << when;
    EXPECT_FLOAT_EQ(s.light0.Direction.y, -0.7f) << when;
    EXPECT_FLOAT_EQ(s.light0.Direction.z, 0.2f) << when;
    EXPECT_FLOAT_EQ(s.light0.Diffuse.g, 1.0f) << when;
    EXPECT_FLOAT_EQ(s.light0.Range, 5000.0f) << when;
    EXPECT_TRUE(s.light0On) << when;
    EXPECT_FALSE(s.light1On) << when;
}

TEST(SceneStart, DeviceStateAfterStartUpAndAfterARefreshRound) {
    vantor::testing::UseHeadlessRun(1);
    SceneDeviceState started, refreshed, fogAfterRefresh;
    int vectorAfterRefresh = 0, errorAfter = -1;
    vantor::testing::SetGameMain([&] {
        started = Read();
        // Light 1, ambient, fog and specular are all changed before the mode set. Without that,
        // the second ExpectStartState would pass even if the refresh reset nothing.
        CreateVector3(1);
        SetVector3(1, 1, 2, 3);
        CreateLight(1);
        SetAmbientPercent(90);
        SetFogColorRGB(10, 20, 30);
        SetFogRange(1, 2);
        FogOn();
        SetSpecularOn();
        SetDisplayMode(800, 600, 32);
        refreshed = Read();
        // Fog is switched on again to see which settings it comes back with: the checks want
        // colour 0 and a range of 0 to 3000, not the 10, 20, 30 and the 1 to 2 set before the mode
        // change.
        FogOn();
        fogAfterRefresh = Read();
        // Vector 1 was set to 1, 2, 3 before the mode change, so a surviving z reads 3.
        vectorAfterRefresh = static_cast<int>(GetZVector3(1));
        errorAfter = *GetCoreRecord()->errorWord;
        return 0;
    });
    char commandLine[] = "";
    WinMain(GetModuleHandleA(nullptr), nullptr, commandLine, 1);
    ExpectStartState(started, "after start-up");
    ExpectStartState(refreshed, "after the refresh round");
    EXPECT_EQ(fogAfterRefresh.fogColour, 0u);
    EXPECT_FLOAT_EQ(fogAfterRefresh.fogStart, 0.0f);
    EXPECT_FLOAT_EQ(fogAfterRefresh.fogEnd, 3000.0f);
    EXPECT_EQ(fogAfterRefresh.fogByte, 1);
    EXPECT_EQ(vectorAfterRefresh, 3);  // maths values outlive the device
    EXPECT_EQ(errorAfter, 0);
}

// What a display-mode change keeps, as the README says: everything made on the device goes
// (images, sprites, bitmaps, lights but light 0, terrain grids, particle systems); cameras
// stay listed, and values off the device (maths) stay.
TEST(SceneStart, ADisplayModeChangeKeepsCamerasAndValuesAndDeletesWhatLivesOnTheDevice) {
    vantor::testing::UseHeadlessRun(1);
    // A row pairs an existence check for item 1 with the answer expected after the mode change.
    // The lambdas capture nothing, which is what lets them convert to plain function pointers.
    struct Kind {
        const char* name;
        int (*exists)();
        int after;
    };
    const Kind kinds[] = {
        {"image", [] { return ImageExists(1); }, 0},         {"sprite", [] { return SpriteExists(1); }, 0},
        {"bitmap", [] { return BitmapExists(1); }, 0},       {"light", [] { return LightExists(1); }, 0},
        {"terrain grid", [] { return MatrixExists(1); }, 0}, {"particles", [] { return ParticlesExist(1); }, 0},
        {"camera", [] { return CameraExists(1); }, 1},       {"vector", [] { return VectorExists(1); }, 1},
    };
    std::vector<int> before, after;
    vantor::testing::SetGameMain([&] {
        CreateImage(1, 16, 16);
        Sprite(1, 0, 0, 1);
        CreateBitmap(1, 32, 32);
        CreateLight(1);
        CreateMatrix(1, 100, 100, 4, 4);
        CreateParticles(1, 1, 10, 1.0f);
        CreateCamera(1);
        CreateVector3(1);
        // Recording the answers before the change as well keeps an item that was never created
        // from passing as one that was deleted.
        for (const Kind& k : kinds) before.push_back(k.exists());
        SetDisplayMode(800, 600, 32);
        for (const Kind& k : kinds) after.push_back(k.exists());
        return 0;
    });
    char commandLine[] = "";
    WinMain(GetModuleHandleA(nullptr), nullptr, commandLine, 1);
    // If the game never ran, both lists are empty and the loop below would index past their ends,
    // so the test stops here. The size of after covers before too, since before is filled first
    // from the same table.
    ASSERT_EQ(after.size(), std::size(kinds));
    for (std::size_t i = 0; i < std::size(kinds); ++i) {
        EXPECT_EQ(before[i], 1) << kinds[i].name;
        EXPECT_EQ(after[i], kinds[i].after) << kinds[i].name;
    }
}

// A camera's target image is never larger than its texture: one past the device's largest
// texture is refused with the image error, as one of 0 x 0 is, and the camera keeps drawing
// where it drew; a target that fits is made at its size.
TEST(SceneStart, ACameraTargetPastTheLargestTextureIsRefused) {
    vantor::testing::UseHeadlessRun(1);
    // The -1 and 0 starting values match none of the expected results, so a game that never ran
    // fails the checks.
    int hugeError = -1, hugeExists = -1, emptyError = -1, fitError = -1, fitWidth = 0, fitHeight = 0;
    D3DSURFACE_DESC fitTexture{};
    vantor::testing::SetGameMain([&] {
        int* error = GetCoreRecord()->errorWord;
        CreateCamera(1);
        RenderCameraToImage(1, 5, 100000, 100000);
        // Reading the error and clearing it in one step lets each of the three requests be judged
        // by its own error, not by one left over from the request before.
        hugeError = std::exchange(*error, 0);
        hugeExists = ImageExists(5);
        RenderCameraToImage(1, 5, 0, 0);
        emptyError = std::exchange(*error, 0);
        RenderCameraToImage(1, 6, 128, 64);
        fitError = std::exchange(*error, 0);
        fitWidth = GetImageWidth(6), fitHeight = GetImageHeight(6);
        // Without a texture the description stays all zero, and the width check below then fails,
        // as 128 is not at most 0.
        if (IDirect3DTexture9* texture = GetImageTexture(6)) texture->GetLevelDesc(0, &fitTexture);
        return 0;
    });
    char commandLine[] = "";
    WinMain(GetModuleHandleA(nullptr), nullptr, commandLine, 1);
    EXPECT_EQ(hugeError, 500);
    EXPECT_EQ(hugeExists, 0);
    EXPECT_EQ(emptyError, 500);
    EXPECT_EQ(fitError, 0);
    EXPECT_EQ(fitWidth, 128);
    EXPECT_EQ(fitHeight, 64);
    // The texture may be larger than the image but never smaller, so the checks ask for at most
    // and not for equal.
    EXPECT_LE(UINT(fitWidth), fitTexture.Width);
    EXPECT_LE(UINT(fitHeight), fitTexture.Height);
}

}  // namespace
