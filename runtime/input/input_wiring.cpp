/*
 * Fills the input part of the slot table with this library's lifecycle entries and registers
 * RefreshD3D separately with the core's refresh entries, outside the table.
 */
#include "runtime/input/input_wiring.h"

#include "runtime/core/library_slots.h"
#include "runtime/core/refresh_entries.h"
#include "runtime/input/input_library.h"

namespace vantor::input {

void Wire(vantor::core::LibrarySlotTable& t) {
    t.input.constructor = Constructor;
    t.input.destructor = Destructor;
    t.input.setErrorHandler = SetErrorHandler;
    t.input.passCoreData = PassCoreData;
    t.input.frameEntry = Update;
    vantor::core::RegisterRefreshEntry(vantor::core::kRefreshInput, RefreshD3D);
}

}  // namespace vantor::input
