// Test hook of the class icons: what a window's SDL window was last given as its icon, which
// SDL cannot be asked for (and which the offscreen driver never draws).
#pragma once

#include "platform/win32/types.h"

namespace vantor::platform {

// The icon whose pixels the window's SDL window was last given; null when none.
HICON ShownWindowIcon(HWND window);

}  // namespace vantor::platform
