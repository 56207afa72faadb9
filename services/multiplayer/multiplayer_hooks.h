// Test hook of the multiplayer library: received messages refused before they were queued.
#pragma once

#include <cstddef>

namespace vantor::multiplayer {

// Received messages refused as malformed since the program started.
int RefusedMessages();
// Bytes of received messages waiting in the library's queue.
std::size_t QueuedMessageBytes();

}  // namespace vantor::multiplayer
