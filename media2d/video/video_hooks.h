// Test hooks of the video library: a loaded slot put together from given interfaces.
#pragma once

#include "media2d/video/video_library.h"
#include "platform/dshow/dshow.h"

namespace vantor::testing {

// Puts a loaded slot together from the given interfaces (any may be null), as a graph
// builder would; the slot takes one reference of each.
struct AnimationSlotParts {
    IMediaControl* mediaControl = nullptr;
    IMediaEventEx* mediaEvent = nullptr;
    IBasicAudio* basicAudio = nullptr;
    IMediaPosition* mediaPosition = nullptr;
    IVideoWindow* videoWindow = nullptr;
    IDvdControl2* dvdControl = nullptr;
    IDvdInfo2* dvdInfo = nullptr;
    int videoWidth = 0;
    int videoHeight = 0;
};
void InstallAnimationSlot(int slot, const AnimationSlotParts& parts);
// The slot's target image texture, as the last PlayAnimationToImage remembered it.
IDirect3DTexture9* AnimationTargetTexture(int slot);

}  // namespace vantor::testing
