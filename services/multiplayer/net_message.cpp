/*
 * Builds the byte layout of a message and checks one that has arrived. A message is a type and a
 * payload size, four bytes each, followed by the payload. ReadNetMessage tests the length first,
 * then the type, then what that type requires, and hands media payloads to MediaHeaderFits. It
 * fills the result only on acceptance, so a refused message leaves it at its defaults.
 */
#include "services/multiplayer/net_message.h"

#include <cstring>

#include "platform/base/byte_reader.h"
#include "services/memblock/memblock_errors.h"
#include "services/multiplayer/multiplayer_errors.h"

namespace vantor::multiplayer {
namespace {

using vantor::platform::ByteReader;
using vantor::platform::CheckedProduct;

// The memory block library's own limits, so a message is refused exactly where turning its
// block back into an item would be.
using vantor::memblock::kImageHeaderBytes;
using vantor::memblock::kMaxPictureSide;
using vantor::memblock::kMeshHeaderBytes;
using vantor::memblock::kSoundHeaderBytes;

bool PictureFits(ByteReader r) {
    const int32_t width = r.I32(), height = r.I32(), depth = r.I32();
    if (!r.Ok() || width <= 0 || height <= 0 || width > kMaxPictureSide || height > kMaxPictureSide) return false;
    if (depth != 8 && depth != 16 && depth != 24 && depth != 32) return false;
    uint64_t pixels = 0, bytes = 0;
    // Trailing bytes are allowed, missing ones are not: 100 by 50 at depth 24 is 5000 pixels and
    // needs 15000 bytes after the three fields.
    return CheckedProduct(uint64_t(width), uint64_t(height), r.Size(), pixels) &&
           CheckedProduct(pixels, uint64_t(depth / 8), r.Size(), bytes) && bytes <= r.Remaining();
}

bool MeshFits(ByteReader r) {
    const int32_t format = r.I32(), stride = r.I32(), count = r.I32();
    (void)format;
    uint64_t bytes = 0;
    // A count of zero passes, but a zero stride does not. Stride 32 with count 3 needs 96 bytes.
    return r.Ok() && stride > 0 && stride <= kMaxMeshStride && count >= 0 &&
           CheckedProduct(uint64_t(count), uint64_t(stride), r.Size(), bytes) && bytes <= r.Remaining();
}

}  // namespace

bool MediaHeaderFits(int type, const uint8_t* payload, std::size_t size) {
    ByteReader r(payload, size);
    switch (type) {
        case kTypeImage:
        case kTypeBitmap: return size >= std::size_t(kImageHeaderBytes) && PictureFits(r);
        // For sounds only the length is checked; no header field is read.
        case kTypeSound: return size >= std::size_t(kSoundHeaderBytes);
        case kTypeMesh: return size >= std::size_t(kMeshHeaderBytes) && MeshFits(r);
        default: return true;
    }
}

MessageVerdict ReadNetMessage(const uint8_t* data, std::size_t size, ReadMessage& out) {
    out = ReadMessage{};
    ByteReader r(data, size);
    if (size < kMessageHeader) return MessageVerdict::kTooShort;
    const int32_t type = r.I32();
    const int32_t payloadSize = r.I32();
    // The length test above keeps this subtraction from wrapping. A 12-byte message must state 4.
    if (payloadSize < 0 || std::size_t(payloadSize) != size - kMessageHeader) return MessageVerdict::kBadSize;
    if (type < kTypeInteger || type > kTypeMesh) return MessageVerdict::kBadType;
    const uint8_t* payload = r.Here();
    if ((type == kTypeInteger || type == kTypeFloat) && payloadSize != 4) return MessageVerdict::kBadValueSize;
    if (type == kTypeText) {
        // An empty payload has no terminator, so even an empty text needs one zero byte.
        const void* zero = payloadSize ? std::memchr(payload, 0, std::size_t(payloadSize)) : nullptr;
        if (!zero) return MessageVerdict::kNoTerminator;
        std::size_t length = static_cast<const uint8_t*>(zero) - payload;
        // Longer text is cut, not refused: 300 characters become 255, while out.size still reports
        // the whole payload.
        if (length > std::size_t(kMaxTextChars)) length = kMaxTextChars;
        out.text.assign(reinterpret_cast<const char*>(payload), length);
    }
    if (type >= kTypeImage && !MediaHeaderFits(type, payload, std::size_t(payloadSize)))
        return MessageVerdict::kBadMediaHeader;
    out.type = type;
    out.size = std::size_t(payloadSize);
    // Points into the caller's data, which must outlive this use; only the text is copied.
    out.payload = payload;
    return MessageVerdict::kAccepted;
}

std::vector<uint8_t> BuildNetMessage(int type, const void* payload, std::size_t size) {
    std::vector<uint8_t> m(kMessageHeader + size);
    const int32_t header[2] = {type, static_cast<int32_t>(size)};
    std::memcpy(m.data(), header, sizeof header);
    // With size 0 the payload may be null.
    if (size) std::memcpy(m.data() + kMessageHeader, payload, size);
    return m;
}

}  // namespace vantor::multiplayer
