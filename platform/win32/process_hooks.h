// Test hook of the memory status: fixed figures instead of /proc/meminfo.
#pragma once

#include <cstdint>

namespace vantor::testing {

// Total and available physical memory in bytes; both 0 returns to the real figures.
void SetMemoryStatus(uint64_t totalBytes, uint64_t availableBytes);

}  // namespace vantor::testing
