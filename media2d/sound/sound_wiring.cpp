/*
 * Puts the sound library's lifecycle functions into the engine's slot table and registers its
 * refresh entry, so the engine can call them without naming this library.
 */
#include "media2d/sound/sound_wiring.h"

#include "media2d/sound/sound_library.h"
#include "runtime/core/library_slots.h"
#include "runtime/core/refresh_entries.h"

namespace vantor::sound {

void Wire(vantor::core::LibrarySlotTable& t) {
    t.sound.constructor = Constructor;
    t.sound.destructor = Destructor;
    t.sound.setErrorHandler = SetErrorHandler;
    t.sound.passCoreData = PassCoreData;
    t.sound.update = Update;
    vantor::core::RegisterRefreshEntry(vantor::core::kRefreshSound, RefreshD3D);
}

}  // namespace vantor::sound
