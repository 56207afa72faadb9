// The set-up and teardown chains of the libraries, in their fixed order, through the slot
// table. OpenMainWindow runs the set-up once the display exists.
#pragma once

#include "platform/win32/types.h"

void ConstructGraphicsLibraries();
void ConstructLibraries(HINSTANCE module);
// Both halves again with the module kept in the record; the text library is set up only once.
void ReconstructLibraries();
void DestroyLibraries();
void DestroyGraphicsLibraries();
void DestroyDisplayLibrary();
