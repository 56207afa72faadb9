// The frame loop: the rate limit, the per-frame entries of every library in their order,
// the scene swap and the render passes of every enabled camera.
#pragma once

#include <cstdint>

#include "platform/win32/types.h"
#include "runtime/core/core_commands.h"

// Core entries.
void SetIdleSleep(int on);
void DrawFrame();
void DrawAutomaticFrame();
void UpdateLibraries();
int ServiceMessages();

namespace vantor::core {

struct FrameState {
    BYTE automaticFrames = 1;
    BYTE presentable = 1;
    BYTE idleSleep = 0;
    BYTE swapBeforeCameras = 1;
    BYTE spritesAfterBackdrop = 0;
    uint32_t cameraMask = 0xFFFFFFFFu;
    uint32_t interval = 0;    // ms between frames of a positive rate
    uint32_t minimumGap = 0;  // ms below which frames of a negative rate are skipped
    uint32_t lastFrameTime = 0;
    BYTE sceneOpen = 0;
    BYTE displayConstructed = 0;
    BYTE displayReady = 0;
    BYTE suspended = 0;
    BYTE resumed = 0;
    // Frames the loop has presented since the main window's settling frames: what
    // VANTOR_FRAMES counts and VANTOR_CAPTURE numbers (a repaint of the window is no frame).
    BYTE countingFrames = 0;
    uint32_t framesPresented = 0;
};

FrameState& Frame();

}  // namespace vantor::core
