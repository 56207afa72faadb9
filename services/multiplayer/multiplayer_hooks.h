// Test hook of the multiplayer library: received messages refused before they were queued.
#pragma once

namespace vantor::multiplayer {

// Received messages refused as malformed since the program started.
int RefusedMessages();

}  // namespace vantor::multiplayer
