// One received message as the multiplayer library checks it before queueing: header,
// size field, type, value sizes, text terminator and media headers.
#include <cstddef>
#include <cstdint>

#include "services/multiplayer/net_message.h"

using namespace vantor::multiplayer;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    ReadMessage read;
    if (ReadNetMessage(data, size, read) == MessageVerdict::kAccepted && read.size) {
        volatile uint8_t last = read.payload[read.size - 1];
        (void)last;
    }
    return 0;
}
