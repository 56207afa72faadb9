// Test hooks of the numbered store: makes the next placements fail as if memory had run
// out, so a library's failed-add path can be seen without exhausting memory.
#pragma once

#include <atomic>

namespace vantor::core::testing {

// Placements left to fail (0: none). Shared by every store of the program.
inline std::atomic<int> failingStorePlacements{0};

// The next count placements of any store fail (0 clears).
inline void FailStorePlacements(int count) { failingStorePlacements.store(count > 0 ? count : 0); }

}  // namespace vantor::core::testing
