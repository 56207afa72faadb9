/*
 * Connects the music library to the engine by storing its entry points in the slot table and
 * registering RefreshD3D apart from them, under kRefreshMusic.
 */
#include "media2d/music/music_wiring.h"

#include "media2d/music/music_library.h"
#include "runtime/core/library_slots.h"
#include "runtime/core/refresh_entries.h"

namespace vantor::music {

void Wire(vantor::core::LibrarySlotTable& t) {
    t.music.constructor = Constructor;
    t.music.destructor = Destructor;
    t.music.setErrorHandler = SetErrorHandler;
    t.music.passCoreData = PassCoreData;
    t.music.update = Update;
    vantor::core::RegisterRefreshEntry(vantor::core::kRefreshMusic, RefreshD3D);
}

}  // namespace vantor::music
