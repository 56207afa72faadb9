// The message layout that travels as the data of one transport message: type, payload size
// and payload. Building it, and the one reader that checks a received message before it is
// queued.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace vantor::multiplayer {

enum NetMessageType : int {
    kTypeInteger = 1,
    kTypeFloat = 2,
    kTypeText = 3,
    kTypeMemblock = 4,
    kTypeImage = 5,
    kTypeBitmap = 6,
    kTypeSound = 7,
    kTypeMesh = 8,
};
inline constexpr std::size_t kMessageHeader = 8;

enum class MessageVerdict {
    kAccepted,
    kTooShort,        // fewer than 8 bytes
    kBadSize,         // size field negative or not the delivered size minus 8
    kBadType,         // type outside 1..8
    kBadValueSize,    // integer or float whose payload is not 4 bytes
    kNoTerminator,    // text without its zero inside the payload
    kBadMediaHeader,  // media header that promises more than the payload holds
};

struct ReadMessage {
    int type = 0;
    std::size_t size = 0;
    const uint8_t* payload = nullptr;
    std::string text;  // type 3: up to the terminator, at most 255 characters
};

MessageVerdict ReadNetMessage(const uint8_t* data, std::size_t size, ReadMessage& out);
// A media payload whose header agrees with its length (types 5 to 8).
bool MediaHeaderFits(int type, const uint8_t* payload, std::size_t size);
std::vector<uint8_t> BuildNetMessage(int type, const void* payload, std::size_t size);

}  // namespace vantor::multiplayer
