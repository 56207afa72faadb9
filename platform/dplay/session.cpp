/*
 * Runs one session, either as the host, which keeps the player table and routes data, or as a
 * peer, which talks only to its host. Once started, a worker thread does the reading and writing:
 * Serve polls the sockets, passes frames to HandleAsHost or HandleAsPeer and sends what waits in
 * each connection's out buffer. API calls share the state under mutex_, append frames to those
 * buffers and wake the worker through a pipe. Calls that need an answer wait on changed_, which
 * the worker signals at the end of a round. If the host is lost in a migrating session, the lowest
 * remaining peer takes over.
 */
#include "platform/dplay/session.h"

#include "platform/dplay/dplay_hooks.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <random>

namespace vantor::dplay {
namespace {

// Bytes waiting in the receive queues of this process's sessions (the test hook's figure).
std::atomic<std::size_t> receiveQueueBytes{0};

// The peer id of a connection that was refused: it is closed once the refusal has left.
constexpr uint32_t kRefusedPeer = 0xFFFFFFFF;

// Adds the flag to those already set instead of replacing them.
void NonBlocking(int fd) { ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK); }

GUID RandomGuid() {
    std::random_device device;
    GUID g{};
    g.Data1 = device();
    g.Data2 = static_cast<uint16_t>(device());
    // Puts the version number 4 of a random GUID into the top four bits: 0xABCD becomes 0x4BCD.
    g.Data3 = static_cast<uint16_t>((device() & 0x0FFF) | 0x4000);
    for (auto& b : g.Data4) b = static_cast<uint8_t>(device());
    return g;
}

// Port 0 lets the system pick a free port, and getsockname reads back which one. The caller passes
// that port on to others, so the socket is already listening when they learn it.
int TcpListener(uint16_t& port) {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    int one = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_ANY);
    a.sin_port = 0;
    socklen_t len = sizeof a;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(fd, 16) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) != 0) {
        ::close(fd);
        return -1;
    }
    NonBlocking(fd);
    port = ntohs(a.sin_port);
    return fd;
}

}  // namespace

Session::Session(const GUID& application, const std::string& name, uint32_t flags, uint32_t maxPlayers)
    : application_(application), name_(name.substr(0, kMaxNameBytes)), flags_(flags), maxPlayers_(maxPlayers) {}

// The worker must have ended before the descriptors are closed, because it polls and reads them
// without further checks.
Session::~Session() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stop_ = true;
    }
    Wake();
    if (worker_.joinable()) worker_.join();
    for (auto& c : connections_)
        if (c->fd >= 0) ::close(c->fd);
    // Messages that were never received leave the process-wide figure together with this session.
    receiveQueueBytes -= queuedBytes_;
    for (int fd : {listen_, udp_, wake_[0], wake_[1]})
        if (fd >= 0) ::close(fd);
}

// On failure, descriptors opened so far stay in their members and are closed by the destructor.
HRESULT Session::Host(uint16_t discoveryPort) {
    // Both ends are non-blocking: Wake must not hang on a full pipe, and the worker reads until
    // the pipe is empty.
    if (::pipe2(wake_, O_CLOEXEC | O_NONBLOCK) != 0) return DPERR_GENERIC;
    listen_ = TcpListener(listenPort_);
    if (listen_ < 0) return DPERR_GENERIC;
    udp_ = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (udp_ < 0) return DPERR_GENERIC;
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_ANY);
    a.sin_port = htons(discoveryPort);
    socklen_t len = sizeof a;
    if (::bind(udp_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
        ::getsockname(udp_, reinterpret_cast<sockaddr*>(&a), &len) != 0)
        return DPERR_GENERIC;
    NonBlocking(udp_);
    // Read back from the socket because discoveryPort may be 0, in which case the system has
    // chosen one.
    discoveryPort_ = ntohs(a.sin_port);
    instance_ = RandomGuid();
    host_ = true;
    myPeer_ = hostPeer_ = 1;
    // The host lists itself as peer 1. Peers do not dial this address: they already have a
    // connection to the host, and they erase the entry when it is lost.
    peers_[1] = PeerEntry{1, htonl(INADDR_LOOPBACK), listenPort_};
    // Started last, since the fields above are set without the mutex.
    worker_ = std::thread([this] { Run(); });
    return DP_OK;
}

HRESULT Session::Connect(uint32_t ipv4, uint16_t port, const GUID& instance) {
    if (::pipe2(wake_, O_CLOEXEC | O_NONBLOCK) != 0) return DPERR_GENERIC;
    instance_ = instance;
    // Only a migrating session needs peers to be reachable: the next host is one of them.
    if (flags_ & DPSESSION_MIGRATEHOST) {
        // Opened now so that the port can go into the hello, but Serve does not accept on it until
        // this process is the host. Peers that reconnect early wait in the listen backlog.
        listen_ = TcpListener(listenPort_);
        if (listen_ < 0) return DPERR_GENERIC;
    }
    if (!ConnectTo(ipv4, port, true)) return DPERR_NOCONNECTION;
    Connection& c = *connections_.back();
    // Only placed in the buffer here; the worker's first round finds it pending and sends it.
    PutHello(c.out, application_, instance_, listenPort_);
    join_ = JoinState::kWaiting;
    worker_ = std::thread([this] { Run(); });
    return DP_OK;
}

// On success the new connection is the last element of connections_, where both callers pick it
// up.
bool Session::ConnectTo(uint32_t ipv4, uint16_t port, bool blocking) {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    // Non-blocking even for a blocking call, so that poll can limit the wait to kConnectWaitMs
    // instead of the system's own connect timeout.
    NonBlocking(fd);
    int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = ipv4;
    a.sin_port = htons(port);
    int r = ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    // EINPROGRESS is the normal result for a non-blocking connect, not a failure.
    if (r != 0 && errno != EINPROGRESS) {
        ::close(fd);
        return false;
    }
    auto c = std::make_unique<Connection>();
    c->fd = fd;
    c->ipv4 = ipv4;
    // The stall timer measures from here until the first bytes have left.
    c->lastDrain = Clock::now();
    if (r != 0) {
        if (blocking) {
            pollfd p{fd, POLLOUT, 0};
            int error = 0;
            socklen_t len = sizeof error;
            // The socket also turns writable when the connect has failed, so SO_ERROR has to
            // decide.
            if (::poll(&p, 1, kConnectWaitMs) != 1 || ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &len) != 0 ||
                error != 0) {
                ::close(fd);
                return false;
            }
        } else {
            // The worker uses this path after losing a host and must not wait. Serve completes the
            // connect, and CheckTimers gives up on it at the deadline.
            c->connecting = true;
            c->deadline = Clock::now() + std::chrono::milliseconds(kConnectWaitMs);
        }
    }
    connections_.push_back(std::move(c));
    return true;
}

// Returns early only on a final state. A time-out with kWaiting or kConnectingAnswer means the
// host has not decided, and the caller may wait again.
JoinState Session::AwaitJoin(int ms, uint32_t& reason) {
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait_for(lock, std::chrono::milliseconds(ms), [&] {
        return join_ == JoinState::kWelcomed || join_ == JoinState::kRefused || join_ == JoinState::kFailed;
    });
    reason = refuseReason_;
    return join_;
}

void Session::Leave() {
    std::unique_lock<std::mutex> lock(mutex_);
    // A second call, such as one made after the session was already left, has nothing to do.
    if (stop_) return;
    for (auto& c : connections_)
        if (c->joined && !c->drop) PutEmpty(c->out, FrameType::kBye);
    Wake();
    const auto until = Clock::now() + std::chrono::milliseconds(kCloseFlushMs);
    // Gives the goodbyes a limited time to leave. The worker signals at the end of its rounds,
    // which makes this test run again; a receiver that reads nothing delays the exit by
    // kCloseFlushMs at most.
    changed_.wait_until(lock, until, [&] {
        for (auto& c : connections_)
            if (c->joined && !c->drop && c->Pending()) return false;
        return true;
    });
    stop_ = true;
    // The worker needs the mutex to see stop_, so joining it with the lock held would deadlock.
    lock.unlock();
    Wake();
    if (worker_.joinable()) worker_.join();
}

void Session::Wake() {
    if (wake_[1] >= 0) {
        const char b = 1;
        // The result can be ignored: a write fails with a full pipe only when unread bytes are
        // there to end the poll anyway.
        [[maybe_unused]] ssize_t n = ::write(wake_[1], &b, 1);
    }
}

// True once the host has a player of its own. Until then Greet keeps new peers waiting.
bool Session::HostReady() const {
    for (const auto& [id, p] : players_)
        if (p.owner == myPeer_) return true;
    return false;
}

// Players plus greeted peers that have no player yet: a new peer is refused when these
// fill the session.
uint32_t Session::ReservedSlots() const {
    uint32_t n = static_cast<uint32_t>(players_.size());
    for (const auto& c : connections_) {
        if (!c->joined || c->drop) continue;
        // With 3 players and two joined peers, one of which owns no player, the result is 4: that
        // peer's first player has its place kept.
        bool owns = false;
        for (const auto& [id, p] : players_) owns = owns || p.owner == c->peer;
        if (!owns) ++n;
    }
    return n;
}

// Null on the host itself, and on a peer whose host connection is gone.
Connection* Session::HostConnection() { return host_ ? nullptr : PeerConnection(hostPeer_); }

Connection* Session::PeerConnection(uint32_t peer) {
    for (auto& c : connections_)
        if (c->peer == peer && !c->drop && (c->joined || !host_)) return c.get();
    return nullptr;
}

// The player count is read from the table as it is now, so callers change the table first.
void Session::SystemMessage(DWORD type, DPID id, DWORD playerFlags) {
    QueuedMessage m;
    m.from = DPID_SYSMSG;
    m.to = 0;
    if (type == DPSYS_CREATEPLAYERORGROUP) {
        DPMSG_CREATEPLAYERORGROUP s{type, DPPLAYERTYPE_PLAYER, id, static_cast<DWORD>(players_.size()), playerFlags};
        m.bytes.assign(reinterpret_cast<const char*>(&s), sizeof s);
    } else if (type == DPSYS_DESTROYPLAYERORGROUP) {
        DPMSG_DESTROYPLAYERORGROUP s{type, DPPLAYERTYPE_PLAYER, id, playerFlags};
        m.bytes.assign(reinterpret_cast<const char*>(&s), sizeof s);
    } else {
        DPMSG_GENERIC s{type};
        m.bytes.assign(reinterpret_cast<const char*>(&s), sizeof s);
    }
    Enqueue(std::move(m));
}

// Raises three counters that Receive lowers again: the source connection's share, the session's
// total and the process-wide figure. Messages without a source count only towards the last two.
void Session::Enqueue(QueuedMessage m) {
    if (m.source) m.source->queued += m.bytes.size();
    queuedBytes_ += m.bytes.size();
    receiveQueueBytes += m.bytes.size();
    queue_.push_back(std::move(m));
}

bool Session::QueueHasRoom(const Connection& c) const {
    // Both limits are tested before reading, not per message, so what is read in one step may go
    // somewhat past them.
    return c.queued < kQueueCapPerSource && queuedBytes_ < kQueueCapTotal;
}

// ---- the worker ----

void Session::Run() {
    std::unique_lock<std::mutex> lock(mutex_);
    while (!stop_) Serve(lock);
}

// Expects the mutex held and returns with it held; it is released only around poll. fds and owners
// run in parallel, with null owners for the pipe and the listening sockets.
void Session::Serve(std::unique_lock<std::mutex>& lock) {
    std::vector<pollfd> fds;
    std::vector<Connection*> owners;
    fds.push_back({wake_[0], POLLIN, 0});
    owners.push_back(nullptr);
    if (listen_ >= 0 && host_) {
        fds.push_back({listen_, POLLIN, 0});
        owners.push_back(nullptr);
    }
    if (udp_ >= 0) {
        fds.push_back({udp_, POLLIN, 0});
        owners.push_back(nullptr);
    }
    // Everyone is read while a receiver lags: what is routed to it is bounded by
    // kRouteBacklogCap, past which it is dropped, so one reader cannot stall the session.
    CountStalled();
    for (auto& c : connections_) {
        if (c->drop) continue;
        short events = 0;
        // Asking for POLLOUT with nothing to send would end each poll at once, since an idle
        // socket is nearly always writable.
        if (c->connecting || c->Pending()) events |= POLLOUT;
        // While the queue is full the connection is not read, so TCP itself slows the sender down.
        // Receive wakes the worker when there is room again.
        if (!c->connecting && QueueHasRoom(*c)) events |= POLLIN;
        fds.push_back({c->fd, events, 0});
        owners.push_back(c.get());
    }
    // The pointers in owners stay valid while the mutex is free: other threads do not erase
    // connections, and each object stays put even if the vector grows.
    lock.unlock();
    ::poll(fds.data(), fds.size(), 20);
    lock.lock();
    if (stop_) return;
    std::size_t i = 0;
    if (fds[i++].revents & POLLIN) {
        char sink[64];
        // Takes all bytes at once, so several wakes cost one round.
        while (::read(wake_[0], sink, sizeof sink) > 0) {
        }
    }
    // The descriptor is compared before i moves on, which keeps i in step with the order in which
    // fds was built.
    if (listen_ >= 0 && host_ && i < fds.size() && fds[i].fd == listen_) {
        // Connections added here are not in fds and get their first poll in the next round.
        if (fds[i].revents & POLLIN) Accept();
        ++i;
    }
    if (udp_ >= 0 && i < fds.size() && fds[i].fd == udp_) {
        if (fds[i].revents & POLLIN) AnswerQueries();
        ++i;
    }
    for (; i < fds.size(); ++i) {
        Connection* c = owners[i];
        if (!c || c->drop) continue;
        const short got = fds[i].revents;
        if (c->connecting) {
            if (got & (POLLOUT | POLLERR | POLLHUP)) {
                int error = 0;
                socklen_t len = sizeof error;
                ::getsockopt(c->fd, SOL_SOCKET, SO_ERROR, &error, &len);
                if (error) {
                    DropConnection(*c);
                    continue;
                }
                // Falls through, so the same POLLOUT already sends what was queued during the
                // connect.
                c->connecting = false;
            } else {
                continue;
            }
        }
        if (got & POLLOUT) Flush(*c);
        // A hang-up is handled by reading too: bytes that arrived before it are still taken, and
        // recv then reports the end.
        if (!c->drop && (got & (POLLIN | POLLHUP | POLLERR))) ReadFrom(*c);
    }
    CheckTimers();
    // Handlers only mark connections as dropped; they are freed here, when no pointer from this
    // round is used any more.
    std::erase_if(connections_, [&](const std::unique_ptr<Connection>& c) {
        if (!c->drop) return false;
        // Messages already queued outlive their connection, so their pointer to it is cleared and
        // Receive will not touch a freed object.
        for (auto& m : queue_)
            if (m.source == c.get()) m.source = nullptr;
        ::close(c->fd);
        return true;
    });
    // Wakes AwaitJoin, Leave, CreatePlayer and WaitForRoom, each of which tests its own condition
    // again.
    changed_.notify_all();
}

void Session::Accept() {
    // A limit per round, so a burst of new connections does not keep the worker from the existing
    // ones.
    for (int n = 0; n < 16; ++n) {
        sockaddr_in a{};
        socklen_t len = sizeof a;
        int fd = ::accept4(listen_, reinterpret_cast<sockaddr*>(&a), &len, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (fd < 0) return;
        // Accepted and then closed, which takes it out of the backlog; left there, it would make
        // the listener ready again at once.
        if (static_cast<int>(connections_.size()) >= kMaxConnections) {
            ::close(fd);
            continue;
        }
        int one = 1;
        ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        auto c = std::make_unique<Connection>();
        c->fd = fd;
        c->ipv4 = a.sin_addr.s_addr;
        // A connection that sends no hello in this time is dropped by CheckTimers.
        c->deadline = Clock::now() + std::chrono::milliseconds(kHelloWaitMs);
        c->lastDrain = Clock::now();
        connections_.push_back(std::move(c));
    }
}

void Session::AnswerQueries() {
    for (int n = 0; n < 64; ++n) {
        uint8_t buffer[kMaxDatagram];
        sockaddr_in from{};
        socklen_t len = sizeof from;
        ssize_t got = ::recvfrom(udp_, buffer, sizeof buffer, 0, reinterpret_cast<sockaddr*>(&from), &len);
        if (got < 0) return;
        GUID application{};
        // Queries for other applications get no reply, so several programs can share the discovery
        // port number across a network.
        if (!host_ || !ReadQuery(buffer, static_cast<std::size_t>(got), application) ||
            !IsEqualGUID(application, application_))
            continue;
        SessionAnswer answer;
        answer.application = application_;
        answer.instance = instance_;
        answer.flags = flags_;
        answer.maxPlayers = maxPlayers_;
        answer.currentPlayers = static_cast<uint32_t>(players_.size());
        answer.tcpPort = listenPort_;
        answer.name = name_;
        const std::string reply = MakeAnswer(answer);
        ::sendto(udp_, reply.data(), reply.size(), MSG_DONTWAIT, reinterpret_cast<sockaddr*>(&from), len);
    }
}

void Session::Flush(Connection& c) {
    while (c.Pending()) {
        ssize_t sent = ::send(c.fd, c.out.data() + c.outStart, c.Pending(), MSG_NOSIGNAL | MSG_DONTWAIT);
        if (sent < 0) {
            if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) break;
            DropConnection(c);
            return;
        }
        // send may take only a part: with 1000 bytes pending and 400 sent, the next attempt starts
        // 400 further on.
        c.outStart += static_cast<std::size_t>(sent);
        // Any progress resets the stall timer, so a slow reader that keeps reading is not cut off
        // for slowness alone.
        c.lastDrain = Clock::now();
    }
    if (c.outStart == c.out.size()) {
        c.out.clear();
        c.outStart = 0;
    } else if (c.outStart > (1u << 20)) {
        c.out.erase(0, c.outStart);
        c.outStart = 0;
    }
}

void Session::ReadFrom(Connection& c) {
    // Limits one connection's turn, so that a busy sender leaves time for the others in the same
    // round.
    std::size_t budget = kReadBudget;
    char buffer[65536];
    // The room is asked again before every read: several connections ready in one round would
    // otherwise each add a round's bytes past the cap.
    while (budget && !c.drop && QueueHasRoom(c)) {
        ssize_t got = ::recv(c.fd, buffer, sizeof buffer, MSG_DONTWAIT);
        if (got == 0 || (got < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) {
            DropConnection(c);
            return;
        }
        if (got < 0) break;
        // Stops at zero instead of wrapping: with 1000 left and 65536 read, the budget becomes 0
        // and the loop ends.
        budget -= std::min<std::size_t>(budget, static_cast<std::size_t>(got));
        c.reader.Feed(buffer, static_cast<std::size_t>(got));
        for (;;) {
            const uint8_t* body = nullptr;
            std::size_t size = 0;
            FrameReader::Result r = c.reader.Next(body, size);
            if (r == FrameReader::kNeedMore) break;
            Frame f;
            // After a malformed frame the start of the next one cannot be relied on, so the whole
            // connection goes.
            if (r == FrameReader::kBad || !ReadFrame(body, size, f)) {
                DropConnection(c);
                return;
            }
            if (host_) HandleAsHost(c, f);
            else HandleAsPeer(c, f);
            // The handler may have dropped this connection, and frames still in its reader must
            // then not be acted on.
            if (c.drop || stop_) return;
        }
    }
}

// ---- host side ----

void Session::HandleAsHost(Connection& c, const Frame& f) {
    if (!c.joined) {
        if (c.waitingForHost) {
            DropConnection(c);  // nothing may come before the welcome
        } else if (f.type == FrameType::kHello) {
            Greet(c, f);
        } else if (f.type == FrameType::kRejoin && rejoinOpen_ && f.version == kProtocolVersion &&
                   IsEqualGUID(f.instance, instance_) && f.a != myPeer_ && peers_.count(f.a) && !PeerConnection(f.a)) {
            c.peer = f.a;
            c.joined = true;
            c.listenPort = peers_[f.a].port;
        } else {
            DropConnection(c);
        }
        return;
    }
    switch (f.type) {
        case FrameType::kCreatePlayer: {
            std::size_t owned = 0;
            for (const auto& [id, p] : players_) owned += p.owner == c.peer ? 1 : 0;
            // nextPlayer_ becomes 0 only by wrapping past the largest id, and 0 is not a valid
            // player, so creation stops there. The refusal returns the request number in f.a,
            // which the waiting peer looks for.
            if (f.b & DPPLAYER_SERVERPLAYER || players_.size() >= maxPlayers_ || nextPlayer_ == 0 ||
                owned >= static_cast<std::size_t>(kMaxPlayersPerPeer)) {
                PutWord(c.out, FrameType::kPlayerRefused, f.a);
                return;
            }
            AddPlayer(nextPlayer_++, Player{c.peer, f.b, f.name}, &c, f.a);
            return;
        }
        case FrameType::kDestroyPlayer: {
            auto it = players_.find(f.a);
            // A request for someone else's player, or for one already gone, is ignored without
            // dropping the peer, since it can cross a removal on its way.
            if (it != players_.end() && it->second.owner == c.peer && f.a != DPID_SERVERPLAYER) {
                RemovePlayer(f.a);
                SystemMessage(DPSYS_DESTROYPLAYERORGROUP, f.a, 0);
            }
            return;
        }
        case FrameType::kData: {
            auto it = players_.find(f.a);
            if (it == players_.end() || it->second.owner != c.peer) {
                DropConnection(c);  // a peer speaks only for its own players
                return;
            }
            Route(f.a, f.b, f.c, f.payload, f.payloadSize, &c);
            return;
        }
        case FrameType::kBye: DropConnection(c); return;
        default: DropConnection(c); return;
    }
}

void Session::Greet(Connection& c, const Frame& f) {
    // Clears the hello deadline, so a peer waiting for the host's first player is not timed out.
    c.deadline = {};
    if (f.version != kProtocolVersion) {
        PutRefuse(c.out, kRefuseVersion);
        // The refusal is only in the buffer yet. The connection stays open this long to send it,
        // and then CheckTimers closes it.
        c.deadline = Clock::now() + std::chrono::milliseconds(kCloseFlushMs);
        c.waitingForHost = true;  // refused: closed when the deadline passes
        c.peer = kRefusedPeer;
        return;
    }
    if (!IsEqualGUID(f.application, application_) || !IsEqualGUID(f.instance, instance_)) {
        PutRefuse(c.out, kRefuseWrongSession);
        c.deadline = Clock::now() + std::chrono::milliseconds(kCloseFlushMs);
        c.waitingForHost = true;
        c.peer = kRefusedPeer;
        return;
    }
    // Kept for the peer table, so that others can reach this peer should it become the host.
    c.listenPort = f.port;
    c.waitingForHost = true;
    if (!HostReady()) {
        // Tells the peer it is being held; CreatePlayer sends the welcome later.
        PutEmpty(c.out, FrameType::kConnecting);
        return;
    }
    Welcome(c);
}

// Called from Greet, or from CreatePlayer for peers that were held until the host had a player.
void Session::Welcome(Connection& c) {
    c.waitingForHost = false;
    // This connection is not joined yet and so is not counted. With a limit of 4, three players
    // and one joined peer without a player, it is refused.
    if (ReservedSlots() >= maxPlayers_ || nextPeer_ == 0) {
        PutRefuse(c.out, kRefuseFull);
        c.waitingForHost = true;
        c.peer = kRefusedPeer;
        c.deadline = Clock::now() + std::chrono::milliseconds(kCloseFlushMs);
        return;
    }
    c.peer = nextPeer_++;
    c.joined = true;
    PeerEntry entry{c.peer, c.ipv4, c.listenPort};
    std::vector<PeerEntry> peers;
    for (const auto& [id, p] : peers_) peers.push_back(p);
    // The newcomer appears in its own list too, which HostLost relies on when it compares the
    // lowest id with its own.
    peers.push_back(entry);
    std::vector<PlayerEntry> players;
    for (const auto& [id, p] : players_) players.push_back(PlayerEntry{id, p.owner, p.flags, p.name});
    PutWelcome(c.out, c.peer, myPeer_, flags_, maxPlayers_, nextPlayer_, name_, peers, players);
    std::string added;
    PutPeerAdded(added, entry);
    // The new connection is left out because its welcome already names it.
    Broadcast(added, &c);
    peers_[c.peer] = entry;
}

// Only appends to the buffers; the worker does the sending.
void Session::Broadcast(const std::string& frame, const Connection* except) {
    for (auto& c : connections_)
        if (c->joined && !c->drop && c.get() != except) c->out += frame;
}

void Session::AddPlayer(uint32_t id, const Player& player, Connection* requester, uint32_t request) {
    players_[id] = player;
    const PlayerEntry entry{id, player.owner, player.flags, player.name};
    for (auto& c : connections_) {
        if (!c->joined || c->drop) continue;
        // Only the requester sees its request number, which ends its wait in CreatePlayer. The
        // others get 0, which stands for no request.
        PutAddPlayer(c->out, entry, c.get() == requester ? request : 0);
    }
    // The local application made its own player and needs no message about it.
    if (player.owner != myPeer_) SystemMessage(DPSYS_CREATEPLAYERORGROUP, id, player.flags);
}

// Does not tell the local application; callers queue the system message themselves where it is
// wanted.
void Session::RemovePlayer(uint32_t id) {
    players_.erase(id);
    std::string frame;
    PutWord(frame, FrameType::kRemovePlayer, id);
    Broadcast(frame, nullptr);
}

void Session::Route(uint32_t from, uint32_t to, uint32_t flags, const uint8_t* payload, std::size_t size,
                    Connection* source) {
    (void)flags;
    if (to == DPID_ALLPLAYERS) {
        // Only the sending player is skipped, so other players of the same owner still get the
        // message. An unknown target is ignored, as it may have left while the data was under way.
        for (const auto& [id, p] : players_)
            if (id != from) Deliver(from, id, payload, size, source);
    } else if (players_.count(to)) {
        Deliver(from, to, payload, size, source);
    }
}

void Session::Deliver(uint32_t from, uint32_t to, const uint8_t* payload, std::size_t size, Connection* source) {
    // The target must be in the table, since operator[] would otherwise add an empty player. Route
    // and Send check this first.
    const Player& p = players_[to];
    if (p.owner == myPeer_) {
        // Copies the payload, because the message stays queued after the caller's buffer is gone.
        Enqueue({from, to, std::string(reinterpret_cast<const char*>(payload), size), source});
        return;
    }
    if (Connection* c = PeerConnection(p.owner)) {
        if (c->stalled) return;
        // The worker polls for writing only where bytes wait; a first byte needs a wake.
        if (!c->Pending()) wakeNeeded_ = true;
        PutData(c->out, from, to, 0, payload, size);
        if (c->Pending() > kRouteBacklogCap) {
            c->stalled = true;  // dropped by the worker, not here: Route is walking the players
            wakeNeeded_ = true;
        }
    }
}

// Marks the connection and handles what its loss means; Serve closes and frees it later. The check
// at the top makes repeated calls harmless.
void Session::DropConnection(Connection& c) {
    if (c.drop) return;
    c.drop = true;
    if (!c.joined) {
        // Losing the connection before the welcome means the join has failed, which ends the wait
        // in AwaitJoin.
        if (!host_ && c.peer == 0 && join_ == JoinState::kWaiting) join_ = JoinState::kFailed;
        if (!host_ && join_ == JoinState::kConnectingAnswer) join_ = JoinState::kFailed;
        return;
    }
    if (host_) PeerGone(c.peer);
    else if (c.peer == hostPeer_) HostLost();
}

// A peer left or was cut off: its players go, and everyone hears of it.
void Session::PeerGone(uint32_t peer) {
    // Ids are collected first because RemovePlayer erases from the map being walked.
    std::vector<uint32_t> gone;
    for (const auto& [id, p] : players_)
        if (p.owner == peer) gone.push_back(id);
    for (uint32_t id : gone) {
        RemovePlayer(id);
        SystemMessage(DPSYS_DESTROYPLAYERORGROUP, id, 0);
    }
    peers_.erase(peer);
    std::string frame;
    PutWord(frame, FrameType::kPeerRemoved, peer);
    Broadcast(frame, nullptr);
}

// ---- peer side ----

void Session::HandleAsPeer(Connection& c, const Frame& f) {
    if (!c.joined) {
        // Refuses a table that could not work: a zero id, the host's own id, or a player limit
        // outside 1 to 255.
        if (f.type == FrameType::kWelcome && f.a != 0 && f.a != f.b && f.d >= 1 && f.d <= 255) {
            myPeer_ = f.a;
            hostPeer_ = f.b;
            flags_ = f.c;
            maxPlayers_ = f.d;
            // Peers follow the host's numbering, so whichever takes over goes on with unused ids.
            nextPlayer_ = f.e;
            name_ = f.name;
            for (const PeerEntry& p : f.peers) peers_[p.id] = p;
            for (const PlayerEntry& p : f.players) players_[p.id] = Player{p.owner, p.flags, p.name};
            c.peer = hostPeer_;
            c.joined = true;
            join_ = JoinState::kWelcomed;
        } else if (f.type == FrameType::kRefuse) {
            refuseReason_ = f.a;
            join_ = JoinState::kRefused;
            c.drop = true;
        } else if (f.type == FrameType::kConnecting) {
            join_ = JoinState::kConnectingAnswer;
        } else {
            DropConnection(c);
        }
        return;
    }
    switch (f.type) {
        case FrameType::kAddPlayer: {
            if (players_.count(f.a) || f.a == DPID_SYSMSG) return;
            if (players_.size() >= kMaxTablePlayers) {
                DropConnection(c);  // no host of ours keeps that many
                return;
            }
            players_[f.a] = Player{f.b, f.c, f.name};
            // If nextPlayer_ is 7 and player 9 is announced, the next free id becomes 10.
            if (f.a >= nextPlayer_) nextPlayer_ = f.a + 1;
            if (f.b == myPeer_) {
                // Records the id under the request number, where the waiting CreatePlayer call
                // finds it.
                if (f.d) created_[f.d] = f.a;
            } else {
                SystemMessage(DPSYS_CREATEPLAYERORGROUP, f.a, f.c);
            }
            return;
        }
        // Id 0 marks a refusal, which CreatePlayer turns into DPERR_CANTCREATEPLAYER.
        case FrameType::kPlayerRefused: created_[f.a] = 0; return;
        case FrameType::kRemovePlayer: {
            auto it = players_.find(f.a);
            // Normal after a local DestroyPlayer, which erases the player before the host's notice
            // arrives.
            if (it == players_.end()) return;
            const bool mine = it->second.owner == myPeer_;
            players_.erase(it);
            if (!mine) SystemMessage(DPSYS_DESTROYPLAYERORGROUP, f.a, 0);
            return;
        }
        case FrameType::kData: {
            auto to = players_.find(f.b);
            // Data is queued only for a player of this process and from a sender still in the
            // table.
            if (!players_.count(f.a) || to == players_.end() || to->second.owner != myPeer_) return;
            Enqueue({f.a, f.b, std::string(reinterpret_cast<const char*>(f.payload), f.payloadSize), &c});
            return;
        }
        case FrameType::kPeerAdded:
            if (peers_.size() >= kMaxTablePeers && !peers_.count(f.a)) {
                DropConnection(c);
                return;
            }
            // A zero address is replaced with that of the host's connection, placing the new peer
            // on the host's machine.
            if (f.a != myPeer_) peers_[f.a] = PeerEntry{f.a, f.b ? f.b : c.ipv4, f.port};
            return;
        case FrameType::kPeerRemoved:
            if (f.a != myPeer_ && f.a != hostPeer_) peers_.erase(f.a);
            return;
        case FrameType::kBye:
        default: DropConnection(c); return;
    }
}

void Session::HostLost() {
    if (stop_ || lost_) return;
    const uint32_t old = hostPeer_;
    std::vector<uint32_t> gone;
    // The host's players go with it. Each peer does this by itself, since no host is left to
    // announce it.
    for (const auto& [id, p] : players_)
        if (p.owner == old) gone.push_back(id);
    for (uint32_t id : gone) {
        players_.erase(id);
        SystemMessage(DPSYS_DESTROYPLAYERORGROUP, id, 0);
    }
    peers_.erase(old);
    if (!(flags_ & DPSESSION_MIGRATEHOST) || peers_.empty()) {
        lost_ = true;
        SystemMessage(DPSYS_SESSIONLOST, 0, 0);
        return;
    }
    // The lowest remaining peer id becomes the host; the others reconnect to it.
    const uint32_t next = peers_.begin()->first;
    // Peers share the host's table, so they reach the same choice without talking. When host 1 is
    // lost and 2 and 3 remain, 2 becomes the host and 3 connects to it.
    if (next == myPeer_) {
        BecomeHost();
        return;
    }
    hostPeer_ = next;
    const PeerEntry& target = peers_[next];
    if (!target.port || !ConnectTo(target.ipv4, target.port, false)) {
        // The chosen host cannot be reached, so it is treated as lost as well. Each call erases
        // one more peer, which ends the recursion at this process or at an empty table.
        HostLost();
        return;
    }
    Connection& c = *connections_.back();
    c.peer = next;
    // Counts as joined before the connect completes, so sends can already queue behind the rejoin.
    // If the connect fails, DropConnection leads back to HostLost and the next candidate.
    c.joined = true;
    PutRejoin(c.out, instance_, myPeer_);
}

// Setting host_ makes the next Serve round accept on the listener opened in Connect. The other
// peers have until rejoinDeadline_ to return.
void Session::BecomeHost() {
    host_ = true;
    hostPeer_ = myPeer_;
    rejoinOpen_ = true;
    rejoinDeadline_ = Clock::now() + std::chrono::milliseconds(kRejoinWaitMs);
    // Set directly rather than through DropConnection, which would now take the old host for a
    // departing peer.
    for (auto& c : connections_) c->drop = true;  // the old host's connection
    SystemMessage(DPSYS_HOST, 0, 0);
}

namespace {
std::atomic<int> backedUpConnections{0};
}  // namespace

void Session::CountStalled() {
    int count = 0;
    for (const auto& c : connections_)
        if (!c->drop && c->joined && c->Pending() > kSendWindow) ++count;
    backedUpConnections = count;
}

int BackedUpConnections() { return backedUpConnections; }

std::size_t ReceiveQueueBytes() { return receiveQueueBytes; }

int SendStallMs() {
    // The variable is read once per process, so a later change has no effect. Text that is not a
    // number, zero and negative values give kSendStallMs.
    static const int ms = [] {
        const char* text = std::getenv("VANTOR_DPLAY_STALL_MS");
        const int value = text ? std::atoi(text) : 0;
        return value > 0 ? value : kSendStallMs;
    }();
    return ms;
}

void Session::CheckTimers() {
    const auto now = Clock::now();
    // Dropping may open a connection (to a new host), so collect first.
    std::vector<Connection*> expired;
    for (auto& c : connections_) {
        if (c->drop) continue;
        const bool refused = c->peer == kRefusedPeer;
        // The deadline binds connections not yet joined or still connecting. Peers held until the
        // host is ready are exempt, but refused ones, which carry the same waiting mark, are not.
        if (c->deadline != Clock::time_point{} && now >= c->deadline && (!c->joined || c->connecting) &&
            (!c->waitingForHost || refused)) {
            expired.push_back(c.get());
        } else if (c->stalled ||
                   (c->Pending() > kSendWindow && now - c->lastDrain > std::chrono::milliseconds(SendStallMs()))) {
            expired.push_back(c.get());  // a receiver that stopped reading
        }
    }
    for (Connection* c : expired) DropConnection(*c);
    if (rejoinOpen_ && now >= rejoinDeadline_) {
        // The time to rejoin is over. Peers that did not return are removed with their players,
        // and collected first because PeerGone erases from peers_.
        rejoinOpen_ = false;
        std::vector<uint32_t> missing;
        for (const auto& [id, p] : peers_)
            if (id != myPeer_ && !PeerConnection(id)) missing.push_back(id);
        for (uint32_t id : missing) PeerGone(id);
    }
}

// ---- API side ----

HRESULT Session::CreatePlayer(const std::string& name, uint32_t flags, DPID& id) {
    std::unique_lock<std::mutex> lock(mutex_);
    if (lost_) return DPERR_SESSIONLOST;
    if (host_) {
        if (players_.size() >= maxPlayers_) return DPERR_CANTCREATEPLAYER;
        const bool server = (flags & DPPLAYER_SERVERPLAYER) && !players_.count(DPID_SERVERPLAYER);
        // The server id is given once; while it is taken, the player gets the next ordinary id.
        id = server ? DPID_SERVERPLAYER : nextPlayer_++;
        AddPlayer(id, Player{myPeer_, flags & DPPLAYER_SERVERPLAYER, name.substr(0, kMaxNameBytes)}, nullptr, 0);
        // Lets in the peers that were held. The player is already in the table, so their welcome
        // lists it; peer 0 leaves out the refused ones.
        for (auto& c : connections_)
            if (!c->joined && c->waitingForHost && c->peer == 0 && !c->drop) Welcome(*c);
        Wake();
        return DP_OK;
    }
    Connection* c = HostConnection();
    if (!c) return DPERR_NOCONNECTION;
    const uint32_t request = nextRequest_++;
    // A peer may not ask for the server player; the host would refuse a request with that flag.
    PutCreatePlayer(c->out, request, flags & ~DPPLAYER_SERVERPLAYER, name.substr(0, kMaxNameBytes));
    Wake();
    // The mutex is free during the wait, which lets the worker send the request and record the
    // answer.
    const bool answered = changed_.wait_for(lock, std::chrono::milliseconds(kCreateWaitMs),
                                            [&] { return created_.count(request) || lost_; });
    if (!answered || !created_.count(request)) return DPERR_TIMEOUT;
    id = created_[request];
    created_.erase(request);
    return id ? DP_OK : DPERR_CANTCREATEPLAYER;
}

HRESULT Session::DestroyPlayer(DPID id) {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = players_.find(id);
    if (it == players_.end() || it->second.owner != myPeer_) return DPERR_INVALIDPLAYER;
    if (id == DPID_SERVERPLAYER) return DPERR_ACCESSDENIED;
    if (host_) {
        RemovePlayer(id);
    } else {
        // Removed here at once, without waiting for the host. Its later notice finds no such
        // player and does nothing.
        players_.erase(it);
        if (Connection* c = HostConnection()) PutWord(c->out, FrameType::kDestroyPlayer, id);
    }
    Wake();
    return DP_OK;
}

std::vector<Session::ListedPlayer> Session::Players() {
    std::lock_guard<std::mutex> lock(mutex_);
    std::vector<ListedPlayer> list;
    for (const auto& [id, p] : players_) list.push_back(ListedPlayer{id, p.flags, p.owner == myPeer_, p.name});
    return list;
}

// Waits only for the connections this send goes through: another receiver that lags does
// not hold it up. A target that drains nothing for the stall time is dropped. The targets
// are looked up again after every wait, since the worker frees dropped connections.
bool Session::WaitForRoom(std::unique_lock<std::mutex>& lock, DPID from, DPID to) {
    // Tests against the current table each time, so a target that was dropped or left during the
    // wait no longer blocks.
    auto full = [&] {
        for (Connection* c : SendTargets(from, to))
            if (!c->drop && !c->stalled && c->joined && c->Pending() > kSendWindow) return true;
        return false;
    };
    while (full()) {
        Wake();
        if (changed_.wait_for(lock, std::chrono::milliseconds(SendStallMs())) == std::cv_status::timeout && full()) {
            // Only marked here, since freeing connections is the worker's job; CheckTimers drops
            // them in its next round.
            for (Connection* c : SendTargets(from, to))
                if (!c->drop && c->joined && c->Pending() > kSendWindow) c->stalled = true;
            Wake();
            return false;
        }
        if (stop_ || lost_) return false;
    }
    return true;
}

// The connections a send from this process travels through.
std::vector<Connection*> Session::SendTargets(DPID from, DPID to) {
    std::vector<Connection*> targets;
    if (!host_) {
        // A peer's traffic goes to the host alone. A message between its own players needs no
        // connection, so there is nothing to wait for.
        if (to == DPID_ALLPLAYERS || !players_.count(to) || players_[to].owner != myPeer_)
            if (Connection* c = HostConnection()) targets.push_back(c);
        return targets;
    }
    for (const auto& [id, p] : players_) {
        if (id == from || (to != DPID_ALLPLAYERS && id != to) || p.owner == myPeer_) continue;
        Connection* c = PeerConnection(p.owner);
        // An owner with several players is listed once, because they share one connection.
        if (c && std::find(targets.begin(), targets.end(), c) == targets.end()) targets.push_back(c);
    }
    return targets;
}

HRESULT Session::Send(DPID from, DPID to, DWORD flags, const void* data, std::size_t size) {
    if (size > kMaxPayload || (size && !data)) return DPERR_INVALIDPARAMS;
    std::unique_lock<std::mutex> lock(mutex_);
    if (lost_) return DPERR_SESSIONLOST;
    auto me = players_.find(from);
    if (me == players_.end() || me->second.owner != myPeer_) return DPERR_INVALIDPLAYER;
    if (to != DPID_ALLPLAYERS && !players_.count(to)) return DPERR_INVALIDPLAYER;
    if (!WaitForRoom(lock, from, to)) return DPERR_TIMEOUT;
    // Waiting releases the mutex, so the sender may have been removed meanwhile; the iterator from
    // before is not used again.
    if (!players_.count(from)) return DPERR_INVALIDPLAYER;
    const auto* bytes = static_cast<const uint8_t*>(data);
    // Reset for this call; Deliver sets it when a connection's first bytes are queued.
    wakeNeeded_ = false;
    if (host_) {
        Route(from, to, flags, bytes, size, nullptr);
    } else if (to != DPID_ALLPLAYERS && players_.count(to) && players_[to].owner == myPeer_) {
        // Stays in this process. A send to everyone goes to the host instead, which returns it to
        // this peer's other players.
        Deliver(from, to, bytes, size, nullptr);
    } else {
        Connection* c = HostConnection();
        if (!c) return DPERR_NOCONNECTION;
        // If bytes were already waiting, the worker is polling for writing and needs no wake.
        if (!c->Pending()) wakeNeeded_ = true;
        PutData(c->out, from, to, flags, bytes, size);
    }
    CountStalled();
    if (wakeNeeded_) Wake();
    return DP_OK;
}

HRESULT Session::Receive(DPID* from, DPID* to, void* data, DWORD* size) {
    if (!size) return DPERR_INVALIDPARAMS;
    std::lock_guard<std::mutex> lock(mutex_);
    if (queue_.empty()) return DPERR_NOMESSAGES;
    QueuedMessage& m = queue_.front();
    // The message stays at the front. With 300 bytes queued and *size 100, the caller gets
    // DPERR_BUFFERTOOSMALL and *size 300, and can try again with more room.
    if ((!data && !m.bytes.empty()) || *size < m.bytes.size()) {
        *size = static_cast<DWORD>(m.bytes.size());
        return DPERR_BUFFERTOOSMALL;
    }
    if (!m.bytes.empty()) std::memcpy(data, m.bytes.data(), m.bytes.size());
    *size = static_cast<DWORD>(m.bytes.size());
    if (from) *from = m.from;
    if (to) *to = m.to;
    const bool wasFull = queuedBytes_ >= kQueueCapTotal;
    queuedBytes_ -= m.bytes.size();
    receiveQueueBytes -= m.bytes.size();
    if (m.source) {
        // Subtracts no more than is counted, so the unsigned counter cannot wrap.
        m.source->queued -= std::min(m.source->queued, m.bytes.size());
        // Connections without room are not polled for reading; the wake lets the worker resume at
        // once instead of after its poll times out.
        if (QueueHasRoom(*m.source)) Wake();
    }
    if (wasFull && queuedBytes_ < kQueueCapTotal) Wake();
    // Removed last, because m refers to the front element until here.
    queue_.pop_front();
    return DP_OK;
}

}  // namespace vantor::dplay
