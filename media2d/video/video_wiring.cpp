/*
 * Connects the video library to the engine: Wire enters its lifecycle functions in the animation
 * part of the slot table, while RefreshD3D is registered separately, under kRefreshVideo.
 */
#include "media2d/video/video_wiring.h"

#include "media2d/video/video_library.h"
#include "runtime/core/library_slots.h"
#include "runtime/core/refresh_entries.h"

namespace vantor::animation {

void Wire(vantor::core::LibrarySlotTable& t) {
    t.animation.constructor = Constructor;
    t.animation.destructor = Destructor;
    t.animation.setErrorHandler = SetErrorHandler;
    t.animation.passCoreData = PassCoreData;
    t.animation.update = Update;
    vantor::core::RegisterRefreshEntry(vantor::core::kRefreshVideo, RefreshD3D);
}

}  // namespace vantor::animation
