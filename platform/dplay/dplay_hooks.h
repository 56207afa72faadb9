// Test hooks of the session transport: where this process's host answers discovery.
#pragma once

#include <cstddef>
#include <cstdint>

namespace vantor::dplay {

// The UDP port the open host session answers enumerations on (0 when none is open). The
// port is VANTOR_DPLAY_PORT when set (0 there picks a free one), else 47624.
uint16_t HostDiscoveryPort();
// Connections of this process's sessions whose unsent bytes are past the send window (a
// receiver that is not keeping up), as the last worker round or send counted them.
int BackedUpConnections();
// Bytes waiting in the receive queues of this process's sessions, whoever sent them.
std::size_t ReceiveQueueBytes();
// How long a send waits for a backed-up receiver before dropping it: VANTOR_DPLAY_STALL_MS
// when set (tests widen it), else kSendStallMs.
int SendStallMs();

}  // namespace vantor::dplay
