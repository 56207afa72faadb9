// The parts of the display area left to present around excluded rectangles (a video
// picture drawn over the window by other means).
#pragma once

#include <vector>

#include "platform/win32/types.h"
#include "runtime/display/display_errors.h"

namespace vantor::display {

// Disjoint pieces covering {0, 0, width, height} minus the non-void rectangles (a right
// edge of 0 voids one). Each area is cut only around the first rectangle it overlaps, so
// no pixel is presented twice. The given list is left unchanged.
std::vector<RECT> CutAroundExcluded(const RECT* rectangles, int count, int width, int height);

}  // namespace vantor::display
