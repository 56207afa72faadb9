// Test hooks of the engine's start: a function that runs after the wiring, to put recording
// stand-ins into the slot table. Used only by tests.
#pragma once

#include "engine/startup.h"

namespace vantor::core {
struct LibrarySlotTable;
}

namespace vantor::startup {

// Runs at the end of every WireLibraries, after the table is filled (null: none).
using WiringHook = void (*)(vantor::core::LibrarySlotTable& table);
void SetWiringHook(WiringHook hook);

}  // namespace vantor::startup
