// The largest single request made of operator new since the last reset, for tests that a
// reader refuses a file before it makes what the file's header declares.
#pragma once

#include <cstddef>

namespace allocationprobe {

void Reset();
std::size_t Largest();

}  // namespace allocationprobe
