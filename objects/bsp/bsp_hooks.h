// Test hooks of the BSP library: allocations made to fail, so that a compile's handling of
// memory that runs out can be seen.
#pragma once

namespace vantor::testing {

// The next count allocations of compiler objects (faces, portals, vertex arrays, tree
// entries) fail as an allocation failure would; after skip allocations have succeeded.
void FailBspAllocations(int count, int skip = 0);

}  // namespace vantor::testing
