// One open session of the transport: the sockets, the worker thread that serves them, the
// player and peer tables and the receive queue. The host routes every data frame; peers
// talk only to the host. Everything the API thread and the worker share is under one mutex.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/dplay/dplay.h"
#include "platform/dplay/session_protocol.h"

namespace vantor::dplay {

using Clock = std::chrono::steady_clock;

// Limits of one session (named once; session_protocol.md gives the reasons).
inline constexpr int kMaxConnections = 64;            // open TCP connections a host keeps
inline constexpr int kHelloWaitMs = 2000;             // a new connection must greet by then
inline constexpr int kRejoinWaitMs = 2000;            // peers must reach a new host by then
inline constexpr int kConnectWaitMs = 1000;           // TCP connect to a host
inline constexpr int kOpenSliceMs = 100;              // one Open(JOIN) call waits this long
inline constexpr int kCreateWaitMs = 3000;            // a peer's player creation
inline constexpr int kCloseFlushMs = 300;             // bye frames get this long to leave
inline constexpr std::size_t kSendWindow = 4u << 20;  // queued bytes per connection before Send waits
inline constexpr int kSendStallMs = 5000;             // Send gives up when nothing drains that long
// Bytes routed to one connection before its reader counts as stalled and is dropped: the
// host keeps reading everyone, so one peer that stops reading cannot hold up the others.
inline constexpr std::size_t kRouteBacklogCap = 4 * kSendWindow;
inline constexpr int kMaxPlayersPerPeer = 16;                // players one peer may hold at the host
inline constexpr std::size_t kQueueCapPerSource = 8u << 20;  // receive-queue bytes per source
// Receive-queue bytes of the whole session: what departed connections queued stays until it
// is taken, so a peer that leaves and joins again cannot queue a new share each time. While
// the queue is this full no connection is read.
inline constexpr std::size_t kQueueCapTotal = 4 * kQueueCapPerSource;
inline constexpr std::size_t kReadBudget = 256u << 10;  // bytes read per connection per round
inline constexpr int kEnumWaitMs = 300;                 // default EnumSessions wait

struct Connection {
    int fd = -1;
    FrameReader reader;
    std::string out;
    std::size_t outStart = 0;
    uint32_t peer = 0;  // 0 until greeted
    uint32_t ipv4 = 0;
    uint16_t listenPort = 0;
    bool joined = false;
    bool waitingForHost = false;  // greeted while the host had no player yet
    bool connecting = false;      // non-blocking connect under way
    bool drop = false;
    bool stalled = false;  // stopped reading: dropped by the worker's next round
    Clock::time_point deadline{};
    Clock::time_point lastDrain{};
    std::size_t queued = 0;  // bytes of the receive queue that came through this connection
    std::size_t Pending() const { return out.size() - outStart; }
};

struct QueuedMessage {
    DPID from = 0;
    DPID to = 0;
    std::string bytes;
    Connection* source = nullptr;
};

struct Player {
    uint32_t owner = 0;
    uint32_t flags = 0;
    std::string name;
};

enum class JoinState { kNone, kWaiting, kConnectingAnswer, kWelcomed, kRefused, kFailed };

class Session {
public:
    Session(const GUID& application, const std::string& name, uint32_t flags, uint32_t maxPlayers);
    ~Session();

    // Host: opens the listening and discovery sockets and starts serving.
    HRESULT Host(uint16_t discoveryPort);
    // Peer: connects to the host and greets it; the answer arrives through the worker.
    HRESULT Connect(uint32_t ipv4, uint16_t port, const GUID& instance);
    // Waits up to ms for the host's answer to the greeting.
    JoinState AwaitJoin(int ms, uint32_t& refuseReason);
    void Leave();

    HRESULT CreatePlayer(const std::string& name, uint32_t flags, DPID& id);
    HRESULT DestroyPlayer(DPID id);
    struct ListedPlayer {
        DPID id;
        uint32_t flags;
        bool local;
        std::string name;
    };
    std::vector<ListedPlayer> Players();
    HRESULT Send(DPID from, DPID to, DWORD flags, const void* data, std::size_t size);
    HRESULT Receive(DPID* from, DPID* to, void* data, DWORD* size);

    const GUID& Instance() const { return instance_; }
    uint16_t DiscoveryPort() const { return discoveryPort_; }

private:
    void Run();
    void Wake();
    void Serve(std::unique_lock<std::mutex>& lock);
    void Accept();
    void AnswerQueries();
    void ReadFrom(Connection& c);
    void Flush(Connection& c);
    void HandleAsHost(Connection& c, const Frame& f);
    void HandleAsPeer(Connection& c, const Frame& f);
    void Greet(Connection& c, const Frame& f);
    void Welcome(Connection& c);
    void Route(uint32_t from, uint32_t to, uint32_t flags, const uint8_t* payload, std::size_t size,
               Connection* source);
    void Deliver(uint32_t from, uint32_t to, const uint8_t* payload, std::size_t size, Connection* source);
    void Broadcast(const std::string& frame, const Connection* except);
    void AddPlayer(uint32_t id, const Player& player, Connection* requester, uint32_t request);
    void RemovePlayer(uint32_t id);
    void DropConnection(Connection& c);
    void PeerGone(uint32_t peer);
    void HostLost();
    void BecomeHost();
    bool ConnectTo(uint32_t ipv4, uint16_t port, bool blocking);
    void CheckTimers();
    void SystemMessage(DWORD type, DPID id, DWORD playerFlags);
    Connection* HostConnection();
    Connection* PeerConnection(uint32_t peer);
    bool HostReady() const;
    uint32_t ReservedSlots() const;
    bool WaitForRoom(std::unique_lock<std::mutex>& lock, DPID from, DPID to);
    std::vector<Connection*> SendTargets(DPID from, DPID to);
    void CountStalled();
    void Enqueue(QueuedMessage m);
    bool QueueHasRoom(const Connection& c) const;

    std::mutex mutex_;
    std::condition_variable changed_;
    std::thread worker_;
    bool stop_ = false;
    int wake_[2] = {-1, -1};
    int listen_ = -1;
    int udp_ = -1;
    uint16_t discoveryPort_ = 0;
    uint16_t listenPort_ = 0;

    GUID application_{};
    GUID instance_{};
    std::string name_;
    uint32_t flags_ = 0;
    uint32_t maxPlayers_ = 0;
    bool host_ = false;
    bool lost_ = false;
    uint32_t myPeer_ = 0;
    uint32_t hostPeer_ = 0;
    uint32_t nextPeer_ = 2;
    uint32_t nextPlayer_ = 2;
    uint32_t nextRequest_ = 1;
    JoinState join_ = JoinState::kNone;
    uint32_t refuseReason_ = 0;
    bool rejoinOpen_ = false;
    bool wakeNeeded_ = false;
    Clock::time_point rejoinDeadline_{};

    std::map<uint32_t, Player> players_;
    std::map<uint32_t, PeerEntry> peers_;
    std::vector<std::unique_ptr<Connection>> connections_;
    std::deque<QueuedMessage> queue_;
    std::size_t queuedBytes_ = 0;  // bytes of every message in queue_, whatever its source
    // Answers to this peer's player creations: request -> player id (0 refused).
    std::map<uint32_t, uint32_t> created_;
};

}  // namespace vantor::dplay
