// Test hooks of the object library: a finishing step made to fail, so that the clean-up of a
// half-made object can be seen.
#pragma once

namespace vantor::testing {

// The finishing step that fails next (2 the frame list, 7 the bounds; 0 none).
void FailObjectFinishStep(int step);

}  // namespace vantor::testing
