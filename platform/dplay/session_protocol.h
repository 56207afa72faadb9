// The session protocol's frames and discovery datagrams: building them and reading them
// back with every field checked (session_protocol.md describes the bytes). Pure functions,
// no sockets, so the readers can be fuzzed on their own.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/win32/types.h"

namespace vantor::dplay {

inline constexpr uint32_t kFrameMagic = 0x52544E56;   // "VNTR"
inline constexpr uint32_t kQueryMagic = 0x51544E56;   // "VNTQ"
inline constexpr uint32_t kAnswerMagic = 0x41544E56;  // "VNTA"
inline constexpr uint16_t kProtocolVersion = 1;
inline constexpr uint16_t kDefaultDiscoveryPort = 47624;
// Largest payload of one data frame, and of one frame body in all.
inline constexpr std::size_t kMaxPayload = 16u << 20;
inline constexpr std::size_t kMaxFrameBody = kMaxPayload + 64;
inline constexpr std::size_t kMaxNameBytes = 255;
inline constexpr std::size_t kMaxTablePeers = 255;
inline constexpr std::size_t kMaxTablePlayers = 1024;
inline constexpr std::size_t kQuerySize = 4 + 2 + 16;
inline constexpr std::size_t kMaxDatagram = 512;

enum class FrameType : uint8_t {
    kHello = 1,
    kWelcome = 2,
    kRefuse = 3,
    kConnecting = 4,
    kCreatePlayer = 5,
    kAddPlayer = 6,
    kPlayerRefused = 7,
    kDestroyPlayer = 8,
    kRemovePlayer = 9,
    kData = 10,
    kBye = 11,
    kPeerAdded = 12,
    kPeerRemoved = 13,
    kRejoin = 14,
};

enum RefuseReason : uint32_t { kRefuseFull = 1, kRefuseWrongSession = 2, kRefuseVersion = 3 };

struct PeerEntry {
    uint32_t id = 0;
    uint32_t ipv4 = 0;  // network order as sockets hold it
    uint16_t port = 0;  // listening port for a new host, 0 when none
};

struct PlayerEntry {
    uint32_t id = 0;
    uint32_t owner = 0;  // peer id
    uint32_t flags = 0;
    std::string name;
};

// One frame read back; which fields mean something depends on the type.
struct Frame {
    FrameType type{};
    uint16_t version = 0;
    GUID application{};
    GUID instance{};
    uint16_t port = 0;
    uint32_t a = 0, b = 0, c = 0, d = 0, e = 0;
    std::string name;
    std::vector<PeerEntry> peers;
    std::vector<PlayerEntry> players;
    const uint8_t* payload = nullptr;
    std::size_t payloadSize = 0;
};

// The session as a discovery answer describes it.
struct SessionAnswer {
    GUID application{};
    GUID instance{};
    uint32_t flags = 0;
    uint32_t maxPlayers = 0;
    uint32_t currentPlayers = 0;
    uint16_t tcpPort = 0;
    std::string name;
};

// Builders: each appends one whole frame (length prefix included) to out.
void PutHello(std::string& out, const GUID& application, const GUID& instance, uint16_t listenPort);
void PutRejoin(std::string& out, const GUID& instance, uint32_t peer);
void PutWelcome(std::string& out, uint32_t peer, uint32_t hostPeer, uint32_t flags, uint32_t maxPlayers,
                uint32_t nextPlayerId, const std::string& name, const std::vector<PeerEntry>& peers,
                const std::vector<PlayerEntry>& players);
void PutRefuse(std::string& out, uint32_t reason);
void PutEmpty(std::string& out, FrameType type);  // connecting, bye
void PutCreatePlayer(std::string& out, uint32_t request, uint32_t flags, const std::string& name);
void PutAddPlayer(std::string& out, const PlayerEntry& player, uint32_t request);
void PutWord(std::string& out, FrameType type, uint32_t value);  // refused, destroy, remove, peer removed
void PutData(std::string& out, uint32_t from, uint32_t to, uint32_t flags, const void* payload, std::size_t size);
void PutPeerAdded(std::string& out, const PeerEntry& peer);

// Reads one frame body (the bytes after the length prefix). False when anything is out of
// place: unknown type, short or long body, bad magic, counts or names beyond the limits.
bool ReadFrame(const uint8_t* body, std::size_t size, Frame& frame);

// Collects stream bytes and cuts them into frame bodies. A length field of 0 or above
// kMaxFrameBody fails the stream at once, before its body is waited for.
class FrameReader {
public:
    enum Result { kNeedMore, kFrameReady, kBad };
    void Feed(const void* data, std::size_t size);
    // On kFrameReady, body/size hold the next frame body until the next call.
    Result Next(const uint8_t*& body, std::size_t& size);
    std::size_t Buffered() const { return buffer_.size() - start_; }

private:
    std::string buffer_;
    std::size_t start_ = 0;
    bool bad_ = false;
};

// Discovery datagrams.
std::string MakeQuery(const GUID& application);
bool ReadQuery(const uint8_t* data, std::size_t size, GUID& application);
std::string MakeAnswer(const SessionAnswer& answer);
bool ReadAnswer(const uint8_t* data, std::size_t size, SessionAnswer& answer);

}  // namespace vantor::dplay
