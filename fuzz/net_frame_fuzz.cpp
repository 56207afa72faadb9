// Stream bytes as the session transport reads them from a peer: cut into frames at the
// splits the input suggests, each frame read with every field checked, and the same bytes
// taken as discovery datagrams.
#include <cstddef>
#include <cstdint>

#include "platform/dplay/session_protocol.h"

using namespace vantor::dplay;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FrameReader reader;
    const std::size_t piece = size ? (data[0] % 29) + 1 : 1;
    for (std::size_t i = 0; i < size; i += piece) {
        reader.Feed(data + i, size - i < piece ? size - i : piece);
        const uint8_t* body = nullptr;
        std::size_t length = 0;
        FrameReader::Result r;
        while ((r = reader.Next(body, length)) == FrameReader::kFrameReady) {
            Frame frame;
            if (ReadFrame(body, length, frame) && frame.payloadSize) {
                volatile uint8_t last = frame.payload[frame.payloadSize - 1];
                (void)last;
            }
        }
        if (r == FrameReader::kBad) break;
    }
    GUID application{};
    ReadQuery(data, size, application);
    SessionAnswer answer;
    ReadAnswer(data, size, answer);
    return 0;
}
