// Test hooks of the BSP library: allocations made to fail, so that a compile's handling of
// memory that runs out can be seen.
#pragma once

namespace vantor::testing {

// The next count allocations of compiler objects (faces, portals, vertex arrays, tree
// entries) fail as an allocation failure would; after skip allocations have succeeded.
void FailBspAllocations(int count, int skip = 0);

// The faces a clip of one tree by another has sorted on this thread since the last reset.
long long BspFacesClipped();
void ResetBspFacesClipped();

// The corners a tree build has measured against planes on this thread since the last reset,
// and a switch that makes builds treat no face set as convex.
long long BspCornersMeasured();
void ResetBspCornersMeasured();
void BuildConvexSetsAsAnyOther(bool on);
// Splitter candidates scored against the whole list however long it is (on), or against the
// bounded sample of it builds use.
void ScoreSplittersOnWholeLists(bool on);

}  // namespace vantor::testing
