/*
 * Turns session messages into little-endian bytes and parses received bytes back into Frame and
 * SessionAnswer. On the stream, a builder wraps its fields between Open and Close, so a frame is a
 * 4-byte length, a type byte and the fields; the receiver passes raw bytes to FrameReader::Feed,
 * takes bodies from Next and hands them to ReadFrame. Discovery datagrams carry a magic number and
 * a version instead of a length. A builder and its matching reader must list the same fields in
 * the same order, so a change to one needs the same change in the other.
 */
#include "platform/dplay/session_protocol.h"

#include <cstring>

#include "platform/base/byte_reader.h"

namespace vantor::dplay {
namespace {

using vantor::platform::ByteReader;

void U8(std::string& out, uint8_t v) { out.push_back(static_cast<char>(v)); }
void U16(std::string& out, uint16_t v) {
    U8(out, static_cast<uint8_t>(v));
    U8(out, static_cast<uint8_t>(v >> 8));
}
void U32(std::string& out, uint32_t v) {
    // The low half goes first, so the value 0x52544E56 leaves as 56 4E 54 52 and reads as VNTR on
    // the wire.
    U16(out, static_cast<uint16_t>(v));
    U16(out, static_cast<uint16_t>(v >> 16));
}
void Guid(std::string& out, const GUID& g) {
    U32(out, g.Data1);
    U16(out, g.Data2);
    U16(out, g.Data3);
    out.append(reinterpret_cast<const char*>(g.Data4), 8);
}
void Name(std::string& out, const std::string& name) {
    // The length travels in one byte, so a longer name is cut to 255 bytes; without the cut the
    // count would wrap and the reader would lose its place.
    const std::size_t n = name.size() < kMaxNameBytes ? name.size() : kMaxNameBytes;
    U8(out, static_cast<uint8_t>(n));
    out.append(name.data(), n);
}

// Opens a frame: reserves the length prefix and writes the type; Close fills the length.
std::size_t Open(std::string& out, FrameType type) {
    // out may already hold earlier frames, so the start is kept as an offset, which stays valid
    // when the appends reallocate the string.
    const std::size_t at = out.size();
    U32(out, 0);
    U8(out, static_cast<uint8_t>(type));
    return at;
}
void Close(std::string& out, std::size_t at) {
    // The prefix does not count itself: a PutWord frame is 9 bytes long and its length field says
    // 5, the type byte plus the value.
    const uint32_t body = static_cast<uint32_t>(out.size() - at - 4);
    for (int i = 0; i < 4; ++i) out[at + i] = static_cast<char>(body >> (8 * i));
}

GUID ReadGuid(ByteReader& r) {
    GUID g{};
    g.Data1 = r.U32();
    g.Data2 = r.U16();
    g.Data3 = r.U16();
    r.Read(g.Data4, 8);
    return g;
}
// A name: length byte then that many bytes, none of them zero.
std::string ReadName(ByteReader& r) {
    const uint8_t n = r.U8();
    std::string s = r.Text(n);
    // Failing the reader here lets ReadName return a plain string; the callers see the failure in
    // their closing r.Ok() check.
    if (s.find('\0') != std::string::npos) r.Fail();
    return s;
}

}  // namespace

void PutHello(std::string& out, const GUID& application, const GUID& instance, uint16_t listenPort) {
    const std::size_t at = Open(out, FrameType::kHello);
    U32(out, kFrameMagic);
    U16(out, kProtocolVersion);
    Guid(out, application);
    Guid(out, instance);
    U16(out, listenPort);
    Close(out, at);
}

void PutRejoin(std::string& out, const GUID& instance, uint32_t peer) {
    const std::size_t at = Open(out, FrameType::kRejoin);
    U32(out, kFrameMagic);
    U16(out, kProtocolVersion);
    Guid(out, instance);
    U32(out, peer);
    Close(out, at);
}

// ReadFrame returns the five leading numbers as a to e, in this order. Callers must keep the
// tables within kMaxTablePeers and kMaxTablePlayers, because the reader refuses the whole welcome
// above those counts.
void PutWelcome(std::string& out, uint32_t peer, uint32_t hostPeer, uint32_t flags, uint32_t maxPlayers,
                uint32_t nextPlayerId, const std::string& name, const std::vector<PeerEntry>& peers,
                const std::vector<PlayerEntry>& players) {
    const std::size_t at = Open(out, FrameType::kWelcome);
    U32(out, peer);
    U32(out, hostPeer);
    U32(out, flags);
    U32(out, maxPlayers);
    U32(out, nextPlayerId);
    Name(out, name);
    U16(out, static_cast<uint16_t>(peers.size()));
    for (const PeerEntry& p : peers) {
        U32(out, p.id);
        U32(out, p.ipv4);
        U16(out, p.port);
    }
    U16(out, static_cast<uint16_t>(players.size()));
    for (const PlayerEntry& p : players) {
        U32(out, p.id);
        U32(out, p.owner);
        U32(out, p.flags);
        Name(out, p.name);
    }
    Close(out, at);
}

void PutRefuse(std::string& out, uint32_t reason) { PutWord(out, FrameType::kRefuse, reason); }

void PutEmpty(std::string& out, FrameType type) { Close(out, Open(out, type)); }

void PutCreatePlayer(std::string& out, uint32_t request, uint32_t flags, const std::string& name) {
    const std::size_t at = Open(out, FrameType::kCreatePlayer);
    U32(out, request);
    U32(out, flags);
    Name(out, name);
    Close(out, at);
}

void PutAddPlayer(std::string& out, const PlayerEntry& player, uint32_t request) {
    const std::size_t at = Open(out, FrameType::kAddPlayer);
    U32(out, player.id);
    U32(out, player.owner);
    U32(out, player.flags);
    U32(out, request);
    Name(out, player.name);
    Close(out, at);
}

void PutWord(std::string& out, FrameType type, uint32_t value) {
    const std::size_t at = Open(out, type);
    U32(out, value);
    Close(out, at);
}

void PutData(std::string& out, uint32_t from, uint32_t to, uint32_t flags, const void* payload, std::size_t size) {
    const std::size_t at = Open(out, FrameType::kData);
    U32(out, from);
    U32(out, to);
    U32(out, flags);
    // Skipping the append lets payload be null when size is 0.
    if (size) out.append(static_cast<const char*>(payload), size);
    Close(out, at);
}

void PutPeerAdded(std::string& out, const PeerEntry& peer) {
    const std::size_t at = Open(out, FrameType::kPeerAdded);
    U32(out, peer.id);
    U32(out, peer.ipv4);
    U16(out, peer.port);
    Close(out, at);
}

bool ReadFrame(const uint8_t* body, std::size_t size, Frame& f) {
    // Clears what an earlier frame left behind, since the tables below are filled with push_back.
    // After a false return f may be partly filled and must not be used.
    f = Frame{};
    if (!body || size < 1 || size > kMaxFrameBody) return false;
    ByteReader r(body, size);
    const uint8_t type = r.U8();
    f.type = static_cast<FrameType>(type);
    switch (f.type) {
        case FrameType::kHello:
            if (r.U32() != kFrameMagic) return false;
            // The version is handed on without being judged, so the caller can still answer a
            // greeting from another version; ReadQuery and ReadAnswer reject a mismatch
            // themselves.
            f.version = r.U16();
            f.application = ReadGuid(r);
            f.instance = ReadGuid(r);
            f.port = r.U16();
            break;
        case FrameType::kRejoin:
            if (r.U32() != kFrameMagic) return false;
            f.version = r.U16();
            f.instance = ReadGuid(r);
            f.a = r.U32();
            break;
        case FrameType::kWelcome: {
            f.a = r.U32();
            f.b = r.U32();
            f.c = r.U32();
            f.d = r.U32();
            f.e = r.U32();
            f.name = ReadName(r);
            const uint16_t peers = r.U16();
            // A peer entry takes 10 bytes: id 4, address 4, port 2.
            if (!r.CheckCount(peers, kMaxTablePeers, 10)) return false;
            for (uint16_t i = 0; i < peers; ++i) {
                PeerEntry p;
                p.id = r.U32();
                p.ipv4 = r.U32();
                p.port = r.U16();
                f.peers.push_back(p);
            }
            const uint16_t players = r.U16();
            // 13 is the smallest player entry: three 4-byte numbers and the length byte of an
            // empty name.
            if (!r.CheckCount(players, kMaxTablePlayers, 13)) return false;
            // Names vary in length, so a count that passed the check can still run past the body;
            // the loop stops at the first failed read.
            for (uint16_t i = 0; i < players && r.Ok(); ++i) {
                PlayerEntry p;
                p.id = r.U32();
                p.owner = r.U32();
                p.flags = r.U32();
                p.name = ReadName(r);
                f.players.push_back(std::move(p));
            }
            break;
        }
        case FrameType::kConnecting:
        case FrameType::kBye: break;
        case FrameType::kRefuse:
        case FrameType::kPlayerRefused:
        case FrameType::kDestroyPlayer:
        case FrameType::kRemovePlayer:
        case FrameType::kPeerRemoved: f.a = r.U32(); break;
        case FrameType::kCreatePlayer:
            f.a = r.U32();
            f.b = r.U32();
            f.name = ReadName(r);
            break;
        // a to d are the player id, owner, flags and request number, as PutAddPlayer writes them.
        case FrameType::kAddPlayer:
            f.a = r.U32();
            f.b = r.U32();
            f.c = r.U32();
            f.d = r.U32();
            f.name = ReadName(r);
            break;
        case FrameType::kData:
            f.a = r.U32();
            f.b = r.U32();
            f.c = r.U32();
            // The frame limit alone is not enough: type and header take 13 bytes, so the largest
            // body could carry kMaxPayload + 51 bytes of payload.
            if (!r.Ok() || r.Remaining() > kMaxPayload) return false;
            f.payloadSize = r.Remaining();
            // The payload points into body and is not copied, so it lives only as long as the
            // caller's buffer.
            f.payload = r.Here();
            // Moves past the payload so that the end-of-body check below holds.
            r.Skip(f.payloadSize);
            break;
        case FrameType::kPeerAdded:
            f.a = r.U32();
            f.b = r.U32();
            f.port = r.U16();
            break;
        default: return false;
    }
    // Nothing may follow the last field.
    return r.Ok() && r.AtEnd();
}

void FrameReader::Feed(const void* data, std::size_t size) {
    if (bad_ || !size) return;
    // Consumed bytes are dropped lazily. With everything read the buffer is just cleared;
    // otherwise the front is erased only when it exceeds 64 KiB and half the buffer, so fewer
    // bytes are moved than freed. With 100000 of 150000 bytes read, 50000 move; with 100000 of
    // 300000, nothing does yet. Either way, body pointers from Next become invalid.
    if (start_ && start_ == buffer_.size()) {
        buffer_.clear();
        start_ = 0;
    } else if (start_ > (1u << 16) && start_ > buffer_.size() / 2) {
        buffer_.erase(0, start_);
        start_ = 0;
    }
    buffer_.append(static_cast<const char*>(data), size);
}

// Gives one frame per call, so callers repeat it until kNeedMore; one Feed may complete several
// frames.
FrameReader::Result FrameReader::Next(const uint8_t*& body, std::size_t& size) {
    if (bad_) return kBad;
    const std::size_t have = buffer_.size() - start_;
    if (have < 4) return kNeedMore;
    const auto* p = reinterpret_cast<const uint8_t*>(buffer_.data()) + start_;
    const uint32_t length = uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
    if (length == 0 || length > kMaxFrameBody) {
        // After a wrong length there is no way to find where the next frame starts, so the failure
        // is permanent: later Feed calls are ignored and Next keeps returning kBad.
        bad_ = true;
        buffer_.clear();
        start_ = 0;
        return kBad;
    }
    if (have - 4 < length) return kNeedMore;
    body = p + 4;
    size = length;
    // Only the offset advances, which leaves the returned body in place. A length of 5 moves it by
    // 9.
    start_ += 4 + length;
    return kFrameReady;
}

std::string MakeQuery(const GUID& application) {
    std::string out;
    U32(out, kQueryMagic);
    U16(out, kProtocolVersion);
    Guid(out, application);
    return out;
}

bool ReadQuery(const uint8_t* data, std::size_t size, GUID& application) {
    if (size != kQuerySize) return false;
    ByteReader r(data, size);
    if (r.U32() != kQueryMagic || r.U16() != kProtocolVersion) return false;
    application = ReadGuid(r);
    return r.Ok() && r.AtEnd();
}

// The longest answer, with a 255-byte name, is 308 bytes and so fits in kMaxDatagram.
std::string MakeAnswer(const SessionAnswer& a) {
    std::string out;
    U32(out, kAnswerMagic);
    U16(out, kProtocolVersion);
    Guid(out, a.application);
    Guid(out, a.instance);
    U32(out, a.flags);
    U32(out, a.maxPlayers);
    U32(out, a.currentPlayers);
    U16(out, a.tcpPort);
    Name(out, a.name);
    return out;
}

bool ReadAnswer(const uint8_t* data, std::size_t size, SessionAnswer& a) {
    a = SessionAnswer{};
    if (size > kMaxDatagram) return false;
    ByteReader r(data, size);
    if (r.U32() != kAnswerMagic || r.U16() != kProtocolVersion) return false;
    a.application = ReadGuid(r);
    a.instance = ReadGuid(r);
    a.flags = r.U32();
    a.maxPlayers = r.U32();
    a.currentPlayers = r.U32();
    a.tcpPort = r.U16();
    a.name = ReadName(r);
    if (!r.Ok() || !r.AtEnd()) return false;
    // A full session, with currentPlayers equal to maxPlayers, is still a valid answer; port 0 is
    // refused because nobody could connect to it.
    return a.tcpPort != 0 && a.maxPlayers >= 1 && a.maxPlayers <= 255 && a.currentPlayers <= a.maxPlayers;
}

}  // namespace vantor::dplay
