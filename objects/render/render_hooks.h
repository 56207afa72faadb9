// Test hooks of the render library: a device failure made to order, so the clean-up after a
// failed buffer can be seen.
#pragma once

namespace vantor::testing {

// The next index buffer the render library asks for is refused.
void FailNextIndexBuffer();

// Locks of shared vertex nodes for uploads since the last reset (one per node and frame), and
// the bytes they held.
int VertexNodeLocks();
unsigned long long VertexNodeLockedBytes();
void ResetVertexNodeLocks();

}  // namespace vantor::testing
