// The engine started with every built library, through a mode set whose device cannot be
// made: the frames in between draw nothing and touch no device, every library lets go of
// the old device, and the rebuild hands every library the new one.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/startup.h"
#include "engine/vantor.h"
#include "media2d/basic2d/basic2d_commands.h"
#include "media2d/bitmap/bitmap_state.h"
#include "media2d/image/image_library.h"
#include "media2d/sprite/sprite_library.h"
#include "platform/d3d9/device_hooks.h"
#include "platform/win32/kernel.h"
#include "runtime/core/core_record.h"
#include "runtime/core/frame.h"
#include "runtime/display/display_library.h"
#include "runtime/text/text_state.h"
#include "scene/camera/camera_state.h"
#include "scene/matrix/matrix_internal.h"
#include "scene/particles/particle_internal.h"
#include "tests/support/engine_fixture.h"

namespace {

struct Held {
    const char* library;
    IDirect3DDevice9* const* device;
};

std::vector<Held> HeldDevices() {
    return {{"text", &vantor::text::State().device},          {"sprite", &vantor::sprite::Library().device},
            {"image", &vantor::image::Library().device},      {"bitmap", &vantor::bitmap::State().device},
            {"particle", &vantor::particles::State().device}, {"matrix", &vantor::matrix::State().device},
            {"camera", &vantor::camera::State().device}};
}

// The libraries holding a device other than `expected`.
std::vector<std::string> HoldingOtherThan(IDirect3DDevice9* expected) {
    std::vector<std::string> out;
    for (const Held& held : HeldDevices())
        if (*held.device != expected) out.push_back(held.library);
    return out;
}

TEST(ReleasedLibraries, FramesAfterAFailedModeSetTouchNoDeviceAndTheRebuildHandsOutTheNewOne) {
    vantor::testing::UseHeadlessRun(1);
    std::vector<std::string> heldAtStart, heldWhileReleased, heldAfterRebuild;
    int failedError = 0, drawsWhileReleased = -1, presentsWhileReleased = -1, drawsAfterRebuild = 0;
    bool rebuilt = false;
    vantor::testing::SetGameMain([&] {
        CoreRecord* core = GetCoreRecord();
        heldAtStart = HoldingOtherThan(GetD3DDevice());
        // Something for every pass: a terrain grid, a camera and a sprite backdrop.
        CreateMatrix(1, 100, 100, 4, 4);
        for (int i = 0; i < 3; ++i) StepFrame();

        vantor::testing::ForceDeviceCreationFailure(vantor::testing::DeviceCreationFailure::All, D3DERR_NOTAVAILABLE);
        SetDisplayMode(800, 600, 32);
        failedError = *core->errorWord;
        *core->errorWord = 0;
        heldWhileReleased = HoldingOtherThan(nullptr);
        vantor::testing::ResetDrawCallCount();
        vantor::testing::ClearPresentLog();
        // Commands of the libraries that keep their device privately, between the frames.
        ClearScreen(0xFF0000FF);
        StepFrame();
        SetAmbientPercent(50);
        for (int i = 0; i < 2; ++i) StepFrame();
        drawsWhileReleased = vantor::testing::DrawCallCount();
        presentsWhileReleased = static_cast<int>(vantor::testing::PresentLog().size());

        // Once a device can be made again, the next frame's present rebuilds the last good mode.
        vantor::testing::ForceDeviceCreationFailure(vantor::testing::DeviceCreationFailure::None);
        for (int i = 0; i < 3 && !GetD3DDevice(); ++i) StepFrame();
        rebuilt = GetD3DDevice() != nullptr;
        heldAfterRebuild = HoldingOtherThan(GetD3DDevice());
        vantor::testing::ResetDrawCallCount();
        CreateMatrix(2, 100, 100, 4, 4);
        for (int i = 0; i < 3; ++i) StepFrame();
        drawsAfterRebuild = vantor::testing::DrawCallCount();
        return 0;
    });
    char commandLine[] = "";
    WinMain(GetModuleHandleA(nullptr), nullptr, commandLine, 1);
    EXPECT_TRUE(heldAtStart.empty()) << ::testing::PrintToString(heldAtStart);
    EXPECT_EQ(failedError, 1512);
    EXPECT_TRUE(heldWhileReleased.empty()) << ::testing::PrintToString(heldWhileReleased);
    EXPECT_EQ(drawsWhileReleased, 0);
    EXPECT_EQ(presentsWhileReleased, 0);
    EXPECT_TRUE(rebuilt);
    EXPECT_TRUE(heldAfterRebuild.empty()) << ::testing::PrintToString(heldAfterRebuild);
    EXPECT_GT(drawsAfterRebuild, 0);
}

}  // namespace
