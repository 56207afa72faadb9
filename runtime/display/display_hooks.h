// Test hooks of the display library: stand-ins for a user library's exports and for the
// embedding parent program's window. Used only by tests.
#pragma once

#include "runtime/display/display_state.h"

namespace vantor::display {

// Looks an export up in a user library; replaceable so tests need no real module.
using ExportLookup = void* (*)(HMODULE module, const char* name);
void SetExportLookup(ExportLookup lookup);

// The window behind the embedding parent's number (the number another program gave in
// its "PARENT|" text); replaceable so tests can stand in for that program.
using ParentWindowResolver = HWND (*)(int id);
void SetParentWindowResolver(ParentWindowResolver resolver);

}  // namespace vantor::display
