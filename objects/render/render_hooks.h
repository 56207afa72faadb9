// Test hooks of the render library: a device failure made to order, so the clean-up after a
// failed buffer can be seen.
#pragma once

namespace vantor::testing {

// The next index buffer the render library asks for is refused.
void FailNextIndexBuffer();

}  // namespace vantor::testing
