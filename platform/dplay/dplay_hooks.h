// Test hooks of the session transport: where this process's host answers discovery.
#pragma once

#include <cstdint>

namespace vantor::dplay {

// The UDP port the open host session answers enumerations on (0 when none is open). The
// port is VANTOR_DPLAY_PORT when set (0 there picks a free one), else 47624.
uint16_t HostDiscoveryPort();

}  // namespace vantor::dplay
