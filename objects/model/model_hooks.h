// Test hooks of the model library: mesh set-ups made to fail, so that a command's handling of
// a mesh that cannot be made can be seen.
#pragma once

namespace vantor::testing {

// The next count mesh allocations (SetupMesh and its kin) fail as an allocation failure would.
void FailMeshSetups(int count);

}  // namespace vantor::testing
