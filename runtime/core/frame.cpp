/*
 * Runs one frame through the slot table: DrawFrame waits or skips by the rate, then runs the
 * camera loop between the sprite, world and collision entries. SwapScene ends the scene left open
 * by an earlier call, presents it and begins the next, so a scene stays open between frames and
 * later drawing still lands in it. The setters only change the shared FrameState, which DrawFrame
 * reads when it next runs. Bit 0 of the camera mask gates everything around the cameras: without
 * it DrawFrame runs the camera loop alone and does not swap.
 */
#include "runtime/core/frame.h"

#include "platform/base/saturating.h"

#include <cstdlib>

#include "platform/testing/events.h"
#include "platform/win32/time.h"
#include "runtime/core/core_record.h"
#include "runtime/core/library_slots.h"
#include "runtime/core/refresh_entries.h"
#include "runtime/core/window.h"

namespace vantor::core {

FrameState& Frame() {
    static FrameState state;
    return state;
}

}  // namespace vantor::core

namespace {

using vantor::core::Frame;
using vantor::core::Slots;

void Call(vantor::core::PlainEntry entry) {
    if (entry) entry();
}

// A headless run may ask (VANTOR_FRAMES) for the window to be closed after so many frames.
long FrameLimit() {
    // Read once, at the first counted frame. Unset, non-numeric or negative text means no limit,
    // because PresentFrame acts only on a limit above 0.
    static const long limit = [] {
        const char* value = std::getenv("VANTOR_FRAMES");
        return value ? std::strtol(value, nullptr, 10) : 0L;
    }();
    return limit;
}

void PresentFrame() {
    auto& frame = Frame();
    auto& display = Slots().display;
    if (!frame.countingFrames) {
        Call(display.presentDisplay);
        return;
    }
    // Past the limit the window is closing: no frame beyond it is shown.
    const long limit = FrameLimit();
    if (limit > 0 && frame.framesPresented >= static_cast<unsigned long>(limit)) return;
    Call(display.presentDisplay);
    ++frame.framesPresented;
    if (display.captureFrame) display.captureFrame(static_cast<int>(frame.framesPresented));
    // With a limit of 3, the third frame is presented, captured as number 3 and then asks for the
    // close; a fourth call returns before presenting.
    if (limit > 0 && frame.framesPresented == static_cast<unsigned long>(limit)) vantor::testing::InjectWindowClose();
}

void SwapScene() {
    auto& frame = Frame();
    auto& display = Slots().display;
    // With no scene open yet there is nothing to end or show, so the call only begins one. While
    // presentable is 0 the old scene is ended without being shown.
    if (frame.sceneOpen) {
        Call(display.endDisplayScene);
        if (frame.presentable) PresentFrame();
    }
    frame.sceneOpen = 1;
    Call(display.beginDisplayScene);
    Call(Slots().sprite.drawSpriteBackdrop);
}

bool MaskBit(uint32_t mask, int bit) { return (mask >> (bit & 31)) & 1u; }

void RunRenderPasses() {
    auto& s = Slots();
    CoreRecord* record = GetCoreRecord();
    // The index is kept in the record, not in a local, so code holding the record can tell which
    // pass is running. A count of 0 draws nothing.
    for (record->renderPassIndex = 0; record->renderPassIndex < record->renderPassCount; ++record->renderPassIndex) {
        Call(s.object.stencilPassStart);
        Call(s.level.worldRenderPass);
        Call(s.camera.drawCameraPass);
        Call(s.optional[vantor::core::kOptionalUpdate].update);
        Call(s.matrix.drawMatricesPass0);
        Call(s.object.drawAllObjects);
        Call(s.particle.updateParticles);
        Call(s.object.drawObjectPass3);
        Call(s.object.stencilPassEnd);
        Call(s.matrix.drawMatricesPass1);
        Call(s.object.drawObjectPass4);
    }
}

void RunCameras(bool mainPasses) {
    auto& camera = Slots().camera;
    CoreRecord* record = GetCoreRecord();
    record->polygonCounter = 0;
    record->drawCounter = 0;
    camera.startCameraLoop(!mainPasses);
    const uint32_t mask = Frame().cameraMask;
    for (;;) {
        int c = camera.getRenderCamera ? camera.getRenderCamera() : -1;
        const int64_t n = int64_t(c) + 1;
        bool runPasses = true;
        bool prepareNext = true;
        if (n <= 32) {
            // Camera c runs on bit c, and prepareNext follows bit c + 1. With mask 5, camera 0
            // runs with prepareNext false, camera 1 is passed over with prepareNext true, and
            // camera 2 runs. Cameras above 31 skip both tests and run.
            if (!MaskBit(mask, c <= 0 ? 0 : c)) runPasses = false;
            if (!MaskBit(mask, static_cast<int>(((n % 32) + 32) % 32))) prepareNext = false;
        }
        // A negative camera number, which an empty slot also yields, gets no passes even though
        // the mask test above falls back to bit 0 for it.
        if (n <= 0) runPasses = false;
        if (runPasses) RunRenderPasses();
        if (!camera.advanceCameraLoop || camera.advanceCameraLoop(prepareNext) != 0) break;
    }
}

}  // namespace

void StepFrame() {
    DrawFrame();
    PumpMessages();
    UpdateLibraries();
    Frame().presentable = 1;
}

void DrawFrameOnly() {
    DrawFrame();
    Frame().presentable = 1;
}

void SetManualFrames() {
    Frame().automaticFrames = 0;
    Frame().idleSleep = 0;
    Frame().presentable = 0;
}

void SetAutomaticFrames() {
    Frame().automaticFrames = 1;
    Frame().idleSleep = 1;
    Frame().presentable = 1;
}

void SetFrameRate(int rate) {
    auto& frame = Frame();
    if (rate > 0) {
        // Integer division: a rate of 60 gives 15 ms, and a rate above 900 gives 0, which
        // DrawFrame treats as no wait.
        frame.interval = static_cast<uint32_t>(900 / rate);
        frame.minimumGap = 0;
    } else if (rate == 0) {
        frame.interval = 0;
        frame.minimumGap = 0;
    } else {
        frame.interval = 0;
        // A rate of -20 skips calls made within 20 ms of the last frame. Widening before the
        // negation keeps the lowest int from overflowing.
        frame.minimumGap = static_cast<uint32_t>(-static_cast<int64_t>(rate));
    }
}

void SetCameraMask(unsigned mask) { Frame().cameraMask = mask; }
void SwapSceneAfterCameras() { Frame().swapBeforeCameras = 0; }
void SwapSceneBeforeCameras() { Frame().swapBeforeCameras = 1; }
void DrawSpritesAfterBackdrop() { Frame().spritesAfterBackdrop = 1; }
void DrawSpritesBeforeBackdrop() { Frame().spritesAfterBackdrop = 0; }

void ResumeFrames() {
    Frame().suspended = 0;
    Frame().resumed = 1;
}

void ClearResumeFlag() { Frame().resumed = 0; }

void SetIdleSleep(int on) { Frame().idleSleep = on == 1 ? 1 : 0; }

void UpdateLibraries() {
    auto& s = Slots();
    Call(s.music.update);
    Call(s.sound.update);
    Call(s.animation.update);
}

void DrawFrame() {
    auto& frame = Frame();
    auto& s = Slots();
    if (frame.suspended) return;
    if (frame.minimumGap > 0 && timeGetTime() - frame.lastFrameTime < frame.minimumGap) return;
    if (frame.interval > 0) {
        while (timeGetTime() - frame.lastFrameTime < frame.interval) {
            // The wait keeps serving messages; a result of 1 abandons the frame before anything is
            // drawn or lastFrameTime changes.
            if (PumpMessages() == 1) return;
        }
    } else {
        UpdateLibraries();
    }
    Call(s.input.frameEntry);
    frame.lastFrameTime = timeGetTime();
    if (!frame.displayReady) return;
    if (vantor::core::LibrariesReleased()) {
        // No library holds a device: nothing is drawn, and the present asks for one again.
        Call(s.display.presentDisplay);
        return;
    }
    const bool mainPasses = frame.cameraMask & 1u;
    if (mainPasses) {
        Call(s.level.worldPrePass);
        Call(s.object.collisionFrameStart);
        Call(s.sprite.saveSpriteBackdrop);
        if (!frame.spritesAfterBackdrop) Call(s.sprite.drawSprites);
        // Swapping here shows what was drawn since the last swap, and the cameras then draw into
        // the new scene, which is shown at the next swap.
        if (frame.swapBeforeCameras) SwapScene();
        if (frame.spritesAfterBackdrop) Call(s.sprite.drawSprites);
    }
    if (s.camera.startCameraLoop) RunCameras(mainPasses);
    if (!mainPasses) return;
    if (!frame.swapBeforeCameras) SwapScene();
    Call(s.level.worldPostPass);
    Call(s.object.collisionFrameEnd);
}

void DrawAutomaticFrame() {
    if (Frame().automaticFrames) DrawFrame();
}

int ServiceMessages() {
    int quit = PumpMessages();
    UpdateLibraries();
    if (Frame().displayConstructed) DrawAutomaticFrame();
    return quit;
}
