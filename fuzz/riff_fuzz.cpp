// The RIFF chunk walker over arbitrary bytes: every chunk it hands out must lie inside the
// input, and the walk must end.
#include <cstdint>
#include <cstdlib>

#include "platform/base/riff.h"

namespace {

// Reads every byte of a chunk, so a slice past the input is seen by AddressSanitizer, and
// checks the slice against the input's bounds for slices that stay in mapped memory.
unsigned Touch(const vantor::platform::RiffChunk& chunk, const uint8_t* begin, const uint8_t* end) {
    const uint8_t* p = chunk.data.Data();
    size_t n = chunk.data.Size();
    if (n && (p < begin || p > end || n > static_cast<size_t>(end - p))) std::abort();
    unsigned sum = 0;
    for (size_t i = 0; i < n; ++i) sum += p[i];
    return sum;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using vantor::platform::ByteReader;
    using vantor::platform::RiffChunk;
    using vantor::platform::RiffWalker;
    const uint8_t* end = data + size;
    volatile unsigned sink = 0;

    RiffWalker any(ByteReader(data, size));
    RiffChunk chunk;
    size_t chunks = 0;
    while (any.Next(chunk)) {
        sink = sink + Touch(chunk, data, end);
        // Each chunk takes at least its 8-byte header.
        if (++chunks > size / 8) std::abort();
        ByteReader fields = chunk.data;
        sink = sink + fields.U16() + fields.U32() + fields.U16();
    }

    RiffWalker wave(ByteReader(data, size), "WAVE");
    if (wave.Ok() && wave.Find("fmt ", chunk)) sink = sink + Touch(chunk, data, end);
    if (wave.Ok() && wave.Find("data", chunk)) sink = sink + Touch(chunk, data, end);
    return 0;
}
