// Test hooks of the multiplayer library: the soft codes the engine drops, and the received
// messages refused before they were queued.
#pragma once

namespace vantor::multiplayer {

// The last soft code reported (0 after ClearSoftCode).
int LastSoftCode();
void ClearSoftCode();
// Received messages refused as malformed since the game began.
int RefusedMessages();

}  // namespace vantor::multiplayer
