// Test hooks of the clipboard and global memory. Used only by tests and headless runs.
#pragma once

#include "platform/win32/clipboard.h"

namespace vantor::testing {

// The next count global allocations fail.
void FailGlobalAllocations(int count);
// While set, SetClipboardData refuses every block.
void FailClipboardHandOver(bool fail);
// While set, another program holds the clipboard open, so OpenClipboard fails.
void HoldClipboardElsewhere(bool held);
// Replaces the clipboard's contents by a picture (no text).
void PutPictureOnClipboard();
// Live global blocks (to check that nothing leaks).
int LiveGlobalBlocks();

}  // namespace vantor::testing
