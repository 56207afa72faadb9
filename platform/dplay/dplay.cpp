// The DirectPlay object and the lobby's compound addresses over the session protocol.
#include "platform/dplay/dplay.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/base/byte_reader.h"
#include "platform/dplay/dplay_hooks.h"
#include "platform/dplay/session.h"
#include "platform/dplay/session_protocol.h"

// EnumConnections offers only this provider, and InitializeConnection rejects an address that
// names a different one.
const GUID DPSPGUID_TCPIP = {0x6e2a1c01, 0x51b3, 0x4b6f, {0x9a, 0x10, 0x56, 0x4e, 0x54, 0x43, 0x50, 0x01}};
const GUID DPSPGUID_IPX = {0x6e2a1c02, 0x51b3, 0x4b6f, {0x9a, 0x10, 0x56, 0x4e, 0x54, 0x43, 0x50, 0x02}};
const GUID DPSPGUID_MODEM = {0x6e2a1c03, 0x51b3, 0x4b6f, {0x9a, 0x10, 0x56, 0x4e, 0x54, 0x43, 0x50, 0x03}};
const GUID DPSPGUID_SERIAL = {0x6e2a1c04, 0x51b3, 0x4b6f, {0x9a, 0x10, 0x56, 0x4e, 0x54, 0x43, 0x50, 0x04}};
const GUID DPAID_ServiceProvider = {0x6e2a1d01, 0x51b3, 0x4b6f, {0x9a, 0x10, 0x56, 0x4e, 0x41, 0x49, 0x44, 0x01}};
const GUID DPAID_INet = {0x6e2a1d02, 0x51b3, 0x4b6f, {0x9a, 0x10, 0x56, 0x4e, 0x41, 0x49, 0x44, 0x02}};
const GUID DPAID_Phone = {0x6e2a1d03, 0x51b3, 0x4b6f, {0x9a, 0x10, 0x56, 0x4e, 0x41, 0x49, 0x44, 0x03}};
const GUID DPAID_ComPort = {0x6e2a1d04, 0x51b3, 0x4b6f, {0x9a, 0x10, 0x56, 0x4e, 0x41, 0x49, 0x44, 0x04}};
const IID IID_IDirectPlay4A = {0x6e2a1e01, 0x51b3, 0x4b6f, {0x9a, 0x10, 0x56, 0x4e, 0x49, 0x49, 0x44, 0x01}};
const IID IID_IDirectPlayLobby3A = {0x6e2a1e02, 0x51b3, 0x4b6f, {0x9a, 0x10, 0x56, 0x4e, 0x49, 0x49, 0x44, 0x02}};

namespace vantor::dplay {
namespace {

constexpr char kConnectionName[] = "Vantor session transport (TCP/IP)";
// These three limits bound what an address may carry and how many sessions one DirectPlay object
// remembers between EnumSessions and Open.
constexpr std::size_t kMaxAddressElements = 8;
constexpr std::size_t kMaxElementBytes = 1024;
constexpr std::size_t kMaxFoundSessions = 256;

// Guards openHostPort, which belongs to the process rather than to one DirectPlay object and may
// be read from another thread.
std::mutex hookMutex;
uint16_t openHostPort = 0;

// The whole text must be a number from 0 to 65535; "5000x" or "70000" falls back to the default.
// "0" is accepted and makes the host's bind take a free port.
uint16_t ConfiguredDiscoveryPort() {
    const char* text = std::getenv("VANTOR_DPLAY_PORT");
    if (!text || !*text) return kDefaultDiscoveryPort;
    char* end = nullptr;
    long v = std::strtol(text, &end, 10);
    if (*end || v < 0 || v > 65535) return kDefaultDiscoveryPort;
    return static_cast<uint16_t>(v);
}

// Copies the GUID as it lies in memory, which is also how DecodeAddress reads it back.
void PutGuid(std::string& out, const GUID& g) { out.append(reinterpret_cast<const char*>(&g), sizeof g); }

// A compound address: "VNAD", its whole size, then each element as GUID, size, bytes.
constexpr uint32_t kAddressMagic = 0x44414E56;
constexpr std::size_t kAddressHeader = 8;
// The largest address EncodeAddress can make within the limits: 8 + 8 * (16 + 4 + 1024) = 8360
// bytes.
constexpr std::size_t kMaxAddressBytes = kAddressHeader + kMaxAddressElements * (sizeof(GUID) + 4 + kMaxElementBytes);

// Expects counts and sizes already checked by the caller. A single GUID element gives 8 + 16 + 4 +
// 16 = 44 bytes. The header is filled in last because the total is known only then.
std::string EncodeAddress(const DPCOMPOUNDADDRESSELEMENT* elements, DWORD count) {
    std::string out(kAddressHeader, '\0');
    for (DWORD i = 0; i < count; ++i) {
        PutGuid(out, elements[i].guidDataType);
        const uint32_t n = elements[i].dwDataSize;
        out.append(reinterpret_cast<const char*>(&n), 4);
        if (n) out.append(static_cast<const char*>(elements[i].lpData), n);
    }
    const uint32_t header[2] = {kAddressMagic, static_cast<uint32_t>(out.size())};
    std::memcpy(out.data(), header, sizeof header);
    return out;
}

struct Address {
    GUID provider{};
    bool hasProvider = false;
    std::string inet;
    bool hasInet = false;
};

// No buffer size comes with data, so the caller must guarantee that 8 bytes are readable, and then
// as many as the header states. On failure the output may be partly filled and must not be used.
bool DecodeAddress(const void* data, Address& a) {
    uint32_t header[2];
    std::memcpy(header, data, sizeof header);
    // The stated size is checked before the reader is built over it, since the reader takes that
    // size as its bound.
    if (header[0] != kAddressMagic || header[1] < kAddressHeader || header[1] > kMaxAddressBytes) return false;
    vantor::platform::ByteReader r(data, header[1]);
    r.Skip(kAddressHeader);
    std::size_t count = 0;
    while (r.Ok() && !r.AtEnd()) {
        if (++count > kMaxAddressElements) return false;
        GUID type{};
        r.Read(&type, sizeof type);
        const uint32_t n = r.U32();
        if (!r.CheckCount(n, kMaxElementBytes, 1)) return false;
        vantor::platform::ByteReader value = r.Slice(n);
        // Elements of other types match neither branch and leave the result unchanged. If a type
        // occurs twice, the later element overwrites the earlier one.
        if (IsEqualGUID(type, DPAID_ServiceProvider)) {
            if (n != sizeof(GUID)) return false;
            value.Read(&a.provider, sizeof a.provider);
            a.hasProvider = true;
        } else if (IsEqualGUID(type, DPAID_INet)) {
            a.inet = value.CString(n);
            // The text has to use up its element exactly; bytes left over after the string make
            // the address invalid.
            if (!value.Ok() || !value.AtEnd()) return false;
            a.hasInet = true;
        }
    }
    // A provider is required. The host text is optional, and without it InitializeConnection falls
    // back to broadcasting.
    return r.Ok() && a.hasProvider;
}

// "host", "host:port" or empty (broadcast); the port is the discovery port.
bool ResolveTarget(const std::string& text, uint32_t& ipv4, uint16_t& port) {
    // The default port stands unless the text names one. "host:5000" gives port 5000 on that host,
    // and ":5000" broadcasts to port 5000. The address is returned in network byte order, the port
    // in host byte order.
    port = ConfiguredDiscoveryPort();
    std::string host = text;
    const std::size_t colon = text.rfind(':');
    if (colon != std::string::npos) {
        host = text.substr(0, colon);
        char* end = nullptr;
        const std::string digits = text.substr(colon + 1);
        long v = std::strtol(digits.c_str(), &end, 10);
        // A colon must be followed by a port: "host:" and "host:0" are refused, although 0 is
        // valid in the environment variable, where it is meant for binding.
        if (digits.empty() || *end || v <= 0 || v > 65535) return false;
        port = static_cast<uint16_t>(v);
    }
    if (host.empty()) {
        ipv4 = htonl(INADDR_BROADCAST);
        return true;
    }
    in_addr a{};
    // Numeric addresses are settled here, so the lookup below, which can block on name resolution,
    // runs only for names.
    if (::inet_pton(AF_INET, host.c_str(), &a) == 1) {
        ipv4 = a.s_addr;
        return true;
    }
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_DGRAM;
    addrinfo* found = nullptr;
    if (::getaddrinfo(host.c_str(), nullptr, &hints, &found) != 0 || !found) return false;
    // Just the first result is used. The hints limit the lookup to IPv4, which makes this cast
    // valid.
    ipv4 = reinterpret_cast<sockaddr_in*>(found->ai_addr)->sin_addr.s_addr;
    ::freeaddrinfo(found);
    return true;
}

// Only builds compound addresses and keeps no state of its own. The result is what
// DirectPlay::InitializeConnection decodes.
class Lobby final : public vantor::platform::ComObject<IDirectPlayLobby3A> {
public:
    HRESULT CreateCompoundAddress(const DPCOMPOUNDADDRESSELEMENT* elements, DWORD count, LPVOID address,
                                  DWORD* size) override {
        if (!elements || !count || !size || count > kMaxAddressElements) return DPERR_INVALIDPARAMS;
        // Checked for all elements before encoding, because EncodeAddress copies dwDataSize bytes
        // from lpData without looking at either.
        for (DWORD i = 0; i < count; ++i)
            if (elements[i].dwDataSize > kMaxElementBytes || (elements[i].dwDataSize && !elements[i].lpData))
                return DPERR_INVALIDPARAMS;
        const std::string bytes = EncodeAddress(elements, count);
        // Callers can ask twice: first with a null address to learn the size, for example 44 for
        // one GUID element, then with a buffer that large. Nothing is written to a buffer that is
        // too small.
        if (!address || *size < bytes.size()) {
            *size = static_cast<DWORD>(bytes.size());
            return DPERR_BUFFERTOOSMALL;
        }
        std::memcpy(address, bytes.data(), bytes.size());
        *size = static_cast<DWORD>(bytes.size());
        return DP_OK;
    }

private:
    void* FindInterface(REFIID iid) override {
        return IsEqualGUID(iid, IID_IDirectPlayLobby3A) ? static_cast<IDirectPlayLobby3A*>(this) : nullptr;
    }
    ~Lobby() = default;
};

// The answer tells the host's TCP port but not its address, so ipv4 is taken from the sender of
// the datagram, in network byte order.
struct FoundSession {
    SessionAnswer answer;
    uint32_t ipv4 = 0;
};

// Goes from InitializeConnection through EnumSessions to Open, after which the work passes to a
// Session. Hosting needs the first step and joining needs a session remembered by the second.
// These members have no lock of their own; only the Session locks its state.
class DirectPlay final : public vantor::platform::ComObject<IDirectPlay4A> {
public:
    HRESULT EnumConnections(const GUID*, LPDPENUMCONNECTIONSCALLBACK callback, LPVOID context, DWORD) override {
        if (!callback) return DPERR_INVALIDPARAMS;
        DPCOMPOUNDADDRESSELEMENT element{DPAID_ServiceProvider, sizeof(GUID), const_cast<GUID*>(&DPSPGUID_TCPIP)};
        // The address and the name live on this stack frame, so a callback that wants to keep them
        // must copy them before it returns.
        std::string bytes = EncodeAddress(&element, 1);
        // DPNAME takes a writable char pointer, so the constant name is copied to an array first.
        char name[sizeof kConnectionName];
        std::memcpy(name, kConnectionName, sizeof name);
        DPNAME dpName{sizeof(DPNAME), 0, name, nullptr};
        callback(&DPSPGUID_TCPIP, bytes.data(), static_cast<DWORD>(bytes.size()), &dpName, 0, context);
        return DP_OK;
    }

    HRESULT InitializeConnection(LPVOID connection, DWORD) override {
        if (initialized_) return DPERR_ALREADYINITIALIZED;
        Address a;
        if (!connection || !DecodeAddress(connection, a)) return DPERR_INVALIDPARAMS;
        if (!IsEqualGUID(a.provider, DPSPGUID_TCPIP)) return DPERR_INVALIDPARAMS;
        // initialized_ is set only after this succeeds, so a caller may try again with a different
        // address after a failure.
        if (!ResolveTarget(a.hasInet ? a.inet : std::string(), targetIp_, targetPort_)) return DPERR_INVALIDPARAMS;
        initialized_ = true;
        return DP_OK;
    }

    HRESULT EnumSessions(DPSESSIONDESC2* desc, DWORD timeout, LPDPENUMSESSIONSCALLBACK2 callback, LPVOID context,
                         DWORD) override {
        if (!desc || !callback) return DPERR_INVALIDPARAMS;
        if (!initialized_) return DPERR_UNINITIALIZED;
        int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        if (fd < 0) return DPERR_GENERIC;
        // The system refuses to send to the broadcast address unless the socket has this option.
        int one = 1;
        ::setsockopt(fd, SOL_SOCKET, SO_BROADCAST, &one, sizeof one);
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_addr.s_addr = targetIp_;
        to.sin_port = htons(targetPort_);
        const std::string query = MakeQuery(desc->guidApplication);
        const bool broadcast = targetIp_ == htonl(INADDR_BROADCAST);
        ::sendto(fd, query.data(), query.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
        // The end time is fixed once and the remaining wait is worked out anew in each round, so a
        // stream of datagrams cannot stretch the enumeration.
        const auto until = Clock::now() + std::chrono::milliseconds(timeout ? timeout : kEnumWaitMs);
        std::vector<FoundSession> seen;
        for (;;) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now()).count();
            if (left <= 0) break;
            pollfd p{fd, POLLIN, 0};
            if (::poll(&p, 1, static_cast<int>(left)) <= 0) break;
            // The extra byte makes an oversized datagram arrive longer than kMaxDatagram instead
            // of being cut to a length that looks valid.
            uint8_t buffer[kMaxDatagram + 1];
            sockaddr_in from{};
            socklen_t len = sizeof from;
            ssize_t got = ::recvfrom(fd, buffer, sizeof buffer, 0, reinterpret_cast<sockaddr*>(&from), &len);
            if (got < 0) continue;
            FoundSession found;
            if (!ReadAnswer(buffer, static_cast<std::size_t>(got), found.answer) ||
                !IsEqualGUID(found.answer.application, desc->guidApplication))
                continue;
            found.ipv4 = from.sin_addr.s_addr;
            bool duplicate = false;
            // A host can answer the same broadcast more than once, for example over two network
            // interfaces. The instance GUID identifies the session, and the first answer wins.
            for (const auto& s : seen) duplicate = duplicate || IsEqualGUID(s.answer.instance, found.answer.instance);
            if (duplicate) continue;
            seen.push_back(found);
            if (!broadcast) break;  // one host answers a unicast query
        }
        ::close(fd);
        // Callbacks run after the socket is closed and the answers are in, so a slow callback
        // costs no answers.
        for (const FoundSession& s : seen) {
            // Remembered before the callback, so the session can be opened by its instance GUID
            // even if the callback ends the enumeration here.
            Remember(s);
            DPSESSIONDESC2 d{};
            d.dwSize = sizeof d;
            d.dwFlags = s.answer.flags;
            d.guidInstance = s.answer.instance;
            d.guidApplication = s.answer.application;
            d.dwMaxPlayers = s.answer.maxPlayers;
            d.dwCurrentPlayers = s.answer.currentPlayers;
            // A writable copy of the name that lives for this callback only.
            std::string name = s.answer.name;
            d.lpszSessionNameA = name.data();
            // The callback gets a copy of the timeout, and what it writes there is not used.
            DWORD wait = timeout;
            if (!callback(&d, &wait, 0, context)) return DP_OK;
        }
        // The closing call has a null session and DPESC_TIMEDOUT. It comes even when no session
        // was found, but not when a callback stopped the enumeration early.
        DWORD wait = timeout;
        callback(nullptr, &wait, DPESC_TIMEDOUT, context);
        return DP_OK;
    }

    // Hosting completes in one call. Joining can take several: while the host has not decided,
    // this returns DPERR_CONNECTING and keeps the Session, and the caller repeats the call with
    // DPOPEN_JOIN until it gets another result.
    HRESULT Open(DPSESSIONDESC2* desc, DWORD flags) override {
        if (!desc) return DPERR_INVALIDPARAMS;
        if (session_ && !joining_) return DPERR_ALREADYINITIALIZED;
        if (flags & DPOPEN_CREATE) {
            if (!initialized_) return DPERR_UNINITIALIZED;
            if (desc->dwMaxPlayers < 1 || desc->dwMaxPlayers > 255) return DPERR_INVALIDPARAMS;
            const std::string name = desc->lpszSessionNameA ? desc->lpszSessionNameA : "";
            auto session = std::make_unique<Session>(desc->guidApplication, name, desc->dwFlags, desc->dwMaxPlayers);
            HRESULT hr = session->Host(ConfiguredDiscoveryPort());
            if (FAILED(hr)) return hr;
            // The caller learns the new session's GUID through its own descriptor.
            desc->guidInstance = session->Instance();
            // Stored only after Host has succeeded, so a failed attempt leaves no session behind.
            session_ = std::move(session);
            std::lock_guard<std::mutex> lock(hookMutex);
            openHostPort = session_->DiscoveryPort();
            return DP_OK;
        }
        if (!(flags & DPOPEN_JOIN)) return DPERR_INVALIDPARAMS;
        // Skipped on repeated calls, which go straight to waiting on the connection already made.
        if (!joining_) {
            const FoundSession* target = nullptr;
            for (const auto& s : found_)
                if (IsEqualGUID(s.answer.instance, desc->guidInstance)) target = &s;
            // Only sessions this object has enumerated can be joined, since their address and port
            // come from the answers.
            if (!target) return DPERR_NOSESSIONS;
            auto session = std::make_unique<Session>(target->answer.application, target->answer.name,
                                                     target->answer.flags, target->answer.maxPlayers);
            if (FAILED(session->Connect(target->ipv4, target->answer.tcpPort, target->answer.instance)))
                return DPERR_NOCONNECTION;
            session_ = std::move(session);
            joining_ = true;
        }
        uint32_t reason = 0;
        // Waits at most one slice, so that the caller can keep its own loop running between calls.
        switch (session_->AwaitJoin(kOpenSliceMs, reason)) {
            case JoinState::kWelcomed: joining_ = false; return DP_OK;
            case JoinState::kRefused:
                session_.reset();
                joining_ = false;
                // A full session and a wrong session or version get different codes, because only
                // the first may pass with time.
                return reason == kRefuseFull ? DPERR_CANTCREATEPLAYER : DPERR_NOSESSIONS;
            case JoinState::kFailed:
                session_.reset();
                joining_ = false;
                return DPERR_NOCONNECTION;
            // Still undecided, so session_ and joining_ stay as they are for the next call.
            default: return DPERR_CONNECTING;
        }
    }

    HRESULT Close() override {
        if (session_) {
            // Leave sends the goodbye and stops the worker before the Session is destroyed.
            session_->Leave();
            {
                std::lock_guard<std::mutex> lock(hookMutex);
                // Cleared only while it still holds this session's port, since another object may
                // have opened a host in the meantime.
                if (openHostPort == session_->DiscoveryPort()) openHostPort = 0;
            }
            session_.reset();
        }
        joining_ = false;
        return DP_OK;
    }

    HRESULT CreatePlayer(DPID* player, DPNAME* name, HANDLE, LPVOID, DWORD, DWORD flags) override {
        if (!player) return DPERR_INVALIDPARAMS;
        if (!Ready()) return DPERR_NOCONNECTION;
        const std::string shortName = name && name->lpszShortNameA ? name->lpszShortNameA : "";
        return session_->CreatePlayer(shortName, flags, *player);
    }

    HRESULT DestroyPlayer(DPID player) override {
        if (!Ready()) return DPERR_NOCONNECTION;
        return session_->DestroyPlayer(player);
    }

    HRESULT EnumPlayers(GUID*, LPDPENUMPLAYERSCALLBACK2 callback, LPVOID context, DWORD) override {
        if (!callback) return DPERR_INVALIDPARAMS;
        if (!Ready()) return DPERR_NOCONNECTION;
        // Players returns a copy, so the callback runs without the session's mutex and may itself
        // call methods that take it.
        for (auto& p : session_->Players()) {
            DPNAME name{sizeof(DPNAME), 0, p.name.data(), nullptr};
            // Whether a player is local depends on this process and is worked out here; of the
            // stored flags only the server player bit is passed on.
            const DWORD flags = (p.local ? DPPLAYER_LOCAL : 0) | (p.flags & DPPLAYER_SERVERPLAYER);
            if (!callback(p.id, DPPLAYERTYPE_PLAYER, &name, flags, context)) break;
        }
        return DP_OK;
    }

    HRESULT Send(DPID from, DPID to, DWORD flags, LPVOID data, DWORD size) override {
        if (!Ready()) return DPERR_NOCONNECTION;
        return session_->Send(from, to, flags, data, size);
    }

    HRESULT Receive(DPID* from, DPID* to, DWORD, LPVOID data, DWORD* size) override {
        // Without a joined session a polling caller simply sees an empty queue rather than a
        // connection error.
        if (!Ready()) return DPERR_NOMESSAGES;
        return session_->Receive(from, to, data, size);
    }

private:
    void* FindInterface(REFIID iid) override {
        return IsEqualGUID(iid, IID_IDirectPlay4A) ? static_cast<IDirectPlay4A*>(this) : nullptr;
    }
    // Releasing the object without calling Close still tells the others goodbye.
    ~DirectPlay() { Close(); }
    // A session that is still joining has no player table yet, so the player and message calls
    // treat it as absent.
    bool Ready() const { return session_ && !joining_; }
    // Refreshes a known session in place, so Open uses the latest address and port. Once 256 are
    // held, new ones are left out and Open cannot find them.
    void Remember(const FoundSession& s) {
        for (auto& f : found_)
            if (IsEqualGUID(f.answer.instance, s.answer.instance)) {
                f = s;
                return;
            }
        if (found_.size() < kMaxFoundSessions) found_.push_back(s);
    }

    bool initialized_ = false;
    // In network byte order, unlike targetPort_, which goes through htons when used.
    uint32_t targetIp_ = 0;
    uint16_t targetPort_ = 0;
    std::vector<FoundSession> found_;
    std::unique_ptr<Session> session_;
    // True from a successful Connect until the host's decision arrives or Close is called.
    bool joining_ = false;
};

}  // namespace

uint16_t HostDiscoveryPort() {
    std::lock_guard<std::mutex> lock(hookMutex);
    return openHostPort;
}

}  // namespace vantor::dplay

HRESULT DirectPlayCreateInstance(REFIID iid, void** object) {
    if (!object) return E_POINTER;
    *object = nullptr;
    // The output is already null at this point, so a failed call does not leave an old pointer in
    // it.
    if (!IsEqualGUID(iid, IID_IDirectPlay4A)) return E_NOINTERFACE;
    auto* dp = new (std::nothrow) vantor::dplay::DirectPlay();
    if (!dp) return E_OUTOFMEMORY;
    *object = static_cast<IDirectPlay4A*>(dp);
    return S_OK;
}

HRESULT DirectPlayLobbyCreateA(GUID*, IDirectPlayLobbyA** lobby, IUnknown* outer, LPVOID, DWORD) {
    if (!lobby) return DPERR_INVALIDPARAMS;
    *lobby = nullptr;
    // Aggregation into an outer object is not supported.
    if (outer) return E_NOINTERFACE;
    auto* l = new (std::nothrow) vantor::dplay::Lobby();
    if (!l) return E_OUTOFMEMORY;
    *lobby = l;
    return S_OK;
}
