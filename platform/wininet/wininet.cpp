// The Internet calls over our FTP client: non-blocking sockets with bounded waits, replies
// cut by the protocol reader, data connections in passive mode to the control connection's
// own peer (an address in the server's answer is never followed).
#include "platform/wininet/wininet.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <strings.h>
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "platform/testing/clock.h"
#include "platform/win32/codepage.h"
#include "platform/win32/kernel.h"
#include "platform/win32/paths.h"
#include "platform/wininet/ftp_protocol.h"
#include "platform/wininet/wininet_hooks.h"

namespace {

using namespace vantor::platform::ftp;

// Looked up at each wait rather than copied at connect, so SetFtpTimeouts also affects connections
// that are already open.
vantor::testing::FtpTimeouts timeouts;
// What InternetGetLastResponseInfoA gives out: the latest server reply or a reason set here, one
// text for all connections. Each reply read overwrites it, which is why Login and FtpGetFileA save
// it and put it back.
std::string lastResponse;

using Clock = std::chrono::steady_clock;

// Milliseconds left until deadline (0 when it has passed).
uint32_t MsLeft(Clock::time_point deadline) {
    // Rounds down, so less than a millisecond left counts as passed.
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return left > 0 ? static_cast<uint32_t>(left) : 0;
}

// A transfer's minimum rate: each window of timeouts.transferMs spent waiting on the server
// must bring at least timeouts.minTransferBytes, so a server trickling a byte now and then
// cannot hold a transfer open for ever by restarting every wait. Only the time spent in the
// transfer's reads counts: a program that stops stepping a progressive download is not the
// server's fault.
class TransferPace {
public:
    // Counts bytes and the time the read took; false once a window closed short of the minimum.
    bool Add(std::size_t bytes, Clock::duration spent) {
        // Counted before the window is tested, so the read that closes a window still helps it.
        // With a window of 10000 ms and a minimum of 1000 bytes, 600 bytes in 6000 ms and then 500
        // in 5000 ms pass with 1100; 300 in the second read would fail with 900.
        got_ += bytes;
        waited_ += spent;
        if (waited_ < Window()) return true;
        if (got_ < timeouts.minTransferBytes) return false;
        // Each window starts from zero: surplus bytes from a fast one do not make up for a slow
        // one later.
        got_ = 0;
        waited_ = Clock::duration::zero();
        return true;
    }
    uint32_t MsLeftInWindow() const {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(Window() - waited_).count();
        return left > 0 ? static_cast<uint32_t>(left) : 0;
    }

private:
    static Clock::duration Window() { return std::chrono::milliseconds(timeouts.transferMs); }
    Clock::duration waited_{};
    std::size_t got_ = 0;
};

// Wipes a text that held a secret before it is freed.
void Wipe(std::string& text) {
    // Writes through a volatile pointer must be carried out, while plain writes to memory about to
    // be freed may be optimised away. clear() alone would leave the characters in the buffer.
    volatile char* p = text.data();
    for (std::size_t i = 0; i < text.size(); ++i) p[i] = 0;
    text.clear();
}

// Owns one non-blocking descriptor, -1 when closed. It cannot be copied, since two owners would
// close the same descriptor number twice.
class Socket {
public:
    Socket() = default;
    Socket(const Socket&) = delete;
    Socket& operator=(const Socket&) = delete;
    ~Socket() { Close(); }

    bool IsOpen() const { return fd_ >= 0; }

    bool Connect(const sockaddr* address, socklen_t length, uint32_t timeoutMs) {
        // Lets one Socket be used for several attempts in a row, as OpenControl does with each
        // address of a server.
        Close();
        fd_ = ::socket(address->sa_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        if (fd_ < 0) return false;
        int one = 1;
        ::setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        if (::connect(fd_, address, length) == 0) return true;
        // EINPROGRESS is the normal answer of a non-blocking connect. The descriptor becomes
        // writable when the attempt ends, whether it succeeded or not.
        if (errno != EINPROGRESS) return Fail();
        pollfd p{fd_, POLLOUT, 0};
        if (::poll(&p, 1, static_cast<int>(timeoutMs)) != 1) return Fail();
        // Being writable does not prove a connection; SO_ERROR holds the result of the attempt.
        int error = 0;
        socklen_t size = sizeof error;
        if (::getsockopt(fd_, SOL_SOCKET, SO_ERROR, &error, &size) != 0 || error != 0) return Fail();
        return true;
    }

    // Bytes received (> 0), 0 at the end of the stream, -1 on an error, -2 on a time-out.
    long Receive(void* buffer, std::size_t size, uint32_t timeoutMs) {
        if (fd_ < 0) return -1;
        for (;;) {
            // Reads before it waits, so a time-out of 0 picks up what has already arrived;
            // ReadPending relies on that. Callers must ask for at least one byte, because a read
            // of size 0 would look like the end of the stream.
            ssize_t got = ::recv(fd_, buffer, size, 0);
            if (got >= 0) return static_cast<long>(got);
            if (errno == EINTR) continue;
            if (errno != EAGAIN && errno != EWOULDBLOCK) return -1;
            pollfd p{fd_, POLLIN, 0};
            int ready = ::poll(&p, 1, static_cast<int>(timeoutMs));
            if (ready == 0) return -2;
            if (ready < 0 && errno != EINTR) return -1;
        }
    }

    // The time-out applies to each wait for room in the send buffer, not to the whole call, so a
    // long upload may run on while the server keeps taking bytes.
    bool SendAll(const void* data, std::size_t size, uint32_t timeoutMs) {
        const char* at = static_cast<const char*>(data);
        while (size > 0) {
            if (fd_ < 0) return false;
            // MSG_NOSIGNAL makes writing to a closed connection return an error; the default
            // action of SIGPIPE would end the process.
            ssize_t sent = ::send(fd_, at, size, MSG_NOSIGNAL);
            if (sent > 0) {
                at += sent;
                size -= static_cast<std::size_t>(sent);
                continue;
            }
            if (sent < 0 && errno == EINTR) continue;
            if (sent < 0 && errno != EAGAIN && errno != EWOULDBLOCK) return false;
            pollfd p{fd_, POLLOUT, 0};
            if (::poll(&p, 1, static_cast<int>(timeoutMs)) != 1) return false;
        }
        return true;
    }

    void ShutdownWrite() {
        if (fd_ >= 0) ::shutdown(fd_, SHUT_WR);
    }

    void Close() {
        if (fd_ >= 0) ::close(fd_);
        // Makes a second Close harmless, such as the destructor's after an explicit one.
        fd_ = -1;
    }

    bool Peer(sockaddr_storage& address, socklen_t& length) const {
        length = sizeof address;
        return fd_ >= 0 && ::getpeername(fd_, reinterpret_cast<sockaddr*>(&address), &length) == 0;
    }

private:
    bool Fail() {
        Close();
        return false;
    }
    int fd_ = -1;
};

enum class Kind { Session, Connection, Find, File };

struct Handle {
    explicit Handle(Kind k) : kind(k) {}
    // Virtual because InternetCloseHandle and the owning handles delete through Handle pointers.
    virtual ~Handle() = default;
    Kind kind;
};

// The handles a program may use at this moment. Being in this set is what makes a handle valid,
// and entries leave it before the object is deleted.
std::set<Handle*>& LiveHandles() {
    static auto* handles = new std::set<Handle*>;  // outlives static destruction on purpose
    return *handles;
}

template <typename T>
T* As(HINTERNET handle, Kind kind) {
    auto* h = static_cast<Handle*>(handle);
    // The order of the tests matters: kind is read only once the pointer is known to be live,
    // since a closed handle points to freed memory.
    if (!h || !LiveHandles().count(h) || h->kind != kind) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    return static_cast<T*>(h);
}

struct FileHandle;
struct FindHandle;

struct ConnectionHandle final : Handle {
    ConnectionHandle() : Handle(Kind::Connection) {}
    Socket control;
    ReplyReader replies;
    bool machineListing = false;
    // Names listings handed out as the server's own bytes (no UTF-8, or a character the code
    // page lacks): sent back as they are.
    std::set<std::string> rawNames;
    // Set when replies can no longer be matched to commands or the socket is lost. Nothing clears
    // it, so later commands fail and the program has to connect again.
    bool dead = false;
    // The download opened by FtpOpenFileA, if one is running. While it is set Command refuses,
    // because the transfer's final reply is still to come on the control connection.
    FileHandle* transfer = nullptr;
    // Open find and file handles of this connection; they are deleted with it.
    std::set<Handle*> children;
    Handle* session = nullptr;

    // Returns false in every case so that callers can return its result directly. A null reason
    // leaves lastResponse as it is, for callers that have already set a better one.
    bool MarkDead(const char* why) {
        dead = true;
        control.Close();
        if (why) lastResponse = why;
        SetLastError(ERROR_INTERNET_CONNECTION_ABORTED);
        return false;
    }

    // Reads one reply, which must be whole within timeoutMs: the deadline does not restart
    // with each piece, so a server trickling its reply cannot hold the caller.
    bool ReadReply(Reply& reply, uint32_t timeoutMs) {
        if (dead) return MarkDead(nullptr);
        const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
        char buffer[2048];
        while (!replies.Take(reply)) {
            // The result of Feed below is not looked at; a refusal shows here, since Take gives
            // nothing once the reader has failed.
            if (replies.Failed()) return MarkDead(("malformed server reply: " + replies.Error()).c_str());
            const uint32_t left = MsLeft(deadline);
            long got = left ? control.Receive(buffer, sizeof buffer, left) : -2;
            if (got == -2) {
                SetLastError(ERROR_INTERNET_TIMEOUT);
                // The reply may still be on its way and would then be taken for the answer to the
                // next command, so the connection is given up.
                return MarkDead("the server did not answer in time");
            }
            if (got <= 0) return MarkDead("the server closed the connection");
            replies.Feed(buffer, static_cast<std::size_t>(got));
        }
        lastResponse = reply.text;
        return true;
    }

    // Takes replies that arrived late (after an abort) so the next command reads its own.
    void DrainLate() {
        Reply reply;
        while (!dead && ReadPending(reply)) {
        }
    }
    bool ReadPending(Reply& reply) {
        if (replies.Take(reply)) return true;
        char buffer[2048];
        // Waits for nothing. A time-out (-2) only means that no late reply is there and leaves the
        // connection alive.
        long got = control.Receive(buffer, sizeof buffer, 0);
        if (got > 0) {
            replies.Feed(buffer, static_cast<std::size_t>(got));
            return replies.Take(reply);
        }
        if (got == 0 || got == -1) MarkDead("the server closed the connection");
        return false;
    }

    bool Send(const std::string& line) {
        if (dead || !control.IsOpen()) return MarkDead(nullptr);
        if (!control.SendAll(line.data(), line.size(), timeouts.replyMs)) return MarkDead("the connection was lost");
        return true;
    }

    // Sends a command line and reads its final reply (preliminary 1xx replies are skipped).
    bool Command(const std::string& command, const std::string& argument, Reply& reply) {
        if (transfer) {
            SetLastError(ERROR_FTP_TRANSFER_IN_PROGRESS);
            return false;
        }
        if (!SafeArgument(argument)) {
            lastResponse = "argument refused: too long or holding a line break";
            SetLastError(ERROR_INVALID_PARAMETER);
            return false;
        }
        DrainLate();
        // An empty argument drops the blank as well, giving "PWD\r\n".
        std::string line = argument.empty() ? command + "\r\n" : command + " " + argument + "\r\n";
        bool sent = Send(line);
        // Comes before the test of sent, so the line with the password is wiped after a failed
        // send too.
        if (command == "PASS") Wipe(line);
        if (!sent) return false;
        do {
            if (!ReadReply(reply, timeouts.replyMs)) return false;
        } while (reply.code < 200);
        return true;
    }

    bool Positive(const std::string& command, const std::string& argument) {
        Reply reply;
        if (!Command(command, argument, reply)) return false;
        // A 3xx reply counts as failure here: the commands sent this way have no second step. The
        // server's own words stay in lastResponse, which is where ERROR_INTERNET_EXTENDED_ERROR
        // points the program.
        if (reply.code >= 200 && reply.code < 300) return true;
        SetLastError(ERROR_INTERNET_EXTENDED_ERROR);
        return false;
    }

    // Opens a passive data connection to this connection's own peer.
    bool OpenData(Socket& data) {
        sockaddr_storage peer{};
        socklen_t length = 0;
        if (!control.Peer(peer, length)) return MarkDead("the connection was lost");
        // The answer to PASV has room only for a four-byte address, so an IPv6 connection needs
        // EPSV.
        bool v6 = peer.ss_family == AF_INET6;
        Reply reply;
        if (!Command(v6 ? "EPSV" : "PASV", "", reply)) return false;
        uint16_t port = 0;
        if (reply.code == (v6 ? 229 : 227))
            port = v6 ? ParseExtendedPassivePort(reply.text) : ParsePassivePort(reply.text);
        // Stays 0 for a reply with another code as well as for one whose text cannot be read.
        if (port == 0) {
            SetLastError(ERROR_INTERNET_EXTENDED_ERROR);
            return false;
        }
        if (v6) {
            reinterpret_cast<sockaddr_in6*>(&peer)->sin6_port = htons(port);
        } else {
            reinterpret_cast<sockaddr_in*>(&peer)->sin_port = htons(port);
        }
        if (!data.Connect(reinterpret_cast<sockaddr*>(&peer), length, timeouts.connectMs)) {
            lastResponse = "the data connection could not be opened";
            SetLastError(ERROR_INTERNET_CANNOT_CONNECT);
            return false;
        }
        return true;
    }

    // Starts a transfer command on an open data connection: true on a 1xx reply.
    bool StartTransfer(const std::string& command, const std::string& argument) {
        Reply reply;
        if (!SafeArgument(argument)) {
            lastResponse = "argument refused: too long or holding a line break";
            SetLastError(ERROR_INVALID_PARAMETER);
            return false;
        }
        DrainLate();
        if (!Send(argument.empty() ? command + "\r\n" : command + " " + argument + "\r\n")) return false;
        // Command cannot be used here because it skips 1xx replies, and the 1xx is the sign that
        // data may flow. The final reply stays unread until FinishTransfer or an abort takes it.
        if (!ReadReply(reply, timeouts.replyMs)) return false;
        if (reply.code >= 100 && reply.code < 200) return true;
        SetLastError(ERROR_INTERNET_EXTENDED_ERROR);
        return false;
    }

    // Reads the final reply of a finished transfer.
    bool FinishTransfer() {
        // To be called after the data connection has ended, once for each started transfer that
        // was neither aborted nor lost; a final reply left unread could be taken for the answer to
        // a later command.
        Reply reply;
        if (!ReadReply(reply, timeouts.replyMs)) return false;
        if (reply.code >= 200 && reply.code < 300) return true;
        SetLastError(ERROR_INTERNET_EXTENDED_ERROR);
        return false;
    }

    ~ConnectionHandle() override;
};

struct FindHandle final : Handle {
    FindHandle() : Handle(Kind::Find) {}
    std::vector<ListEntry> entries;
    std::size_t next = 0;
    ConnectionHandle* connection = nullptr;
    ~FindHandle() override {
        if (connection) connection->children.erase(this);
    }
};

struct FileHandle final : Handle {
    FileHandle() : Handle(Kind::File) {}
    Socket data;
    ConnectionHandle* connection = nullptr;
    TransferPace pace;       // the minimum rate a whole download keeps, for steps too
    bool ended = false;      // the data stream and its final reply are done
    bool endFailed = false;  // the final reply said the transfer failed
    ~FileHandle() override {
        // Null when the transfer did not start or when the connection itself is being destroyed;
        // there is nothing to abort or unlink then.
        if (!connection) return;
        if (!ended && !connection->dead) {
            // Abort the transfer and drain its replies (426 and/or 226), so the control
            // connection stays in step.
            data.Close();
            connection->transfer = nullptr;
            if (connection->Send("ABOR\r\n")) {
                Reply reply;
                // A 426 for the broken transfer lets the loop go on to the 225 or 226 that answers
                // the abort; a 5xx ends it too. Each wait is capped at 3 seconds, so closing a
                // handle is not held up by a long reply time-out.
                for (int i = 0; i < 3; ++i) {
                    if (!connection->ReadReply(reply, timeouts.replyMs < 3000 ? timeouts.replyMs : 3000)) break;
                    if (reply.code == 225 || reply.code == 226 || reply.code >= 500) break;
                }
            }
        }
        connection->transfer = nullptr;
        connection->children.erase(this);
    }
};

ConnectionHandle::~ConnectionHandle() {
    // Each child loses its link to the connection before it is deleted, so its destructor neither
    // changes the set nor sends ABOR. It also leaves the live set, so that the program closing it
    // later does not delete it a second time.
    for (Handle* child : std::set<Handle*>(children)) {
        LiveHandles().erase(child);
        if (child->kind == Kind::File) static_cast<FileHandle*>(child)->connection = nullptr;
        if (child->kind == Kind::Find) static_cast<FindHandle*>(child)->connection = nullptr;
        delete child;
    }
    transfer = nullptr;
    if (!dead && control.IsOpen()) {
        Reply reply;
        // The answer to QUIT is awaited for 2 seconds at most, and its content does not matter.
        if (Send("QUIT\r\n")) ReadReply(reply, timeouts.replyMs < 2000 ? timeouts.replyMs : 2000);
    }
}

struct SessionHandle final : Handle {
    SessionHandle() : Handle(Kind::Session) {}
    std::set<Handle*> connections;
    ~SessionHandle() override {
        // Closing a session closes its connections, and through them their finds and files.
        // Programs may therefore close handles in any order.
        for (Handle* c : std::set<Handle*>(connections)) {
            LiveHandles().erase(c);
            delete c;
        }
    }
};

template <typename T>
T* Register(T* handle) {
    // Called once a handle is fully set up. One that fails earlier is deleted without ever having
    // been live.
    LiveHandles().insert(handle);
    return handle;
}

// "host", "host:port", "[v6]" or "[v6]:port".
bool SplitServer(const std::string& server, INTERNET_PORT defaultPort, std::string& host, std::string& port) {
    host = server;
    // A default port of 0 means the standard FTP port.
    port = std::to_string(defaultPort ? defaultPort : INTERNET_DEFAULT_FTP_PORT);
    if (!server.empty() && server[0] == '[') {
        std::size_t close = server.find(']');
        if (close == std::string::npos) return false;
        host = server.substr(1, close - 1);
        if (close + 1 < server.size()) {
            if (server[close + 1] != ':') return false;
            port = server.substr(close + 2);
        }
    } else {
        std::size_t colon = server.find(':');
        // Exactly one colon splits off a port. Two or more mean an IPv6 address without brackets,
        // which is kept whole and gets the default port.
        if (colon != std::string::npos && server.find(':', colon + 1) == std::string::npos) {
            host = server.substr(0, colon);
            port = server.substr(colon + 1);
        }
    }
    // Five digits at most, so strtol cannot overflow; "70000" gets past this test and is refused
    // by the range check below. "host:" fails here on its empty port.
    if (host.empty() || port.empty() || port.size() > 5) return false;
    for (char c : port) {
        if (c < '0' || c > '9') return false;
    }
    long value = std::strtol(port.c_str(), nullptr, 10);
    return value > 0 && value <= 65535;
}

bool OpenControl(ConnectionHandle& c, const std::string& host, const std::string& port) {
    // The address family is left open, so IPv4 and IPv6 addresses may both come back. They are
    // tried in the resolver's order, each with the full connectMs, so the longest wait grows with
    // their number.
    addrinfo hints{};
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_NUMERICSERV;
    addrinfo* found = nullptr;
    if (::getaddrinfo(host.c_str(), port.c_str(), &hints, &found) != 0 || !found) {
        lastResponse = "the server name could not be resolved";
        SetLastError(ERROR_INTERNET_NAME_NOT_RESOLVED);
        return false;
    }
    bool connected = false;
    for (addrinfo* a = found; a && !connected; a = a->ai_next) {
        connected = c.control.Connect(a->ai_addr, a->ai_addrlen, timeouts.connectMs);
    }
    ::freeaddrinfo(found);
    if (!connected) {
        lastResponse = "the server could not be reached";
        SetLastError(ERROR_INTERNET_CANNOT_CONNECT);
    }
    return connected;
}

bool Login(ConnectionHandle& c, const char* user, const char* password) {
    Reply reply;
    // A server that is not ready yet may send a 120 before its 220 greeting.
    do {
        if (!c.ReadReply(reply, timeouts.replyMs)) return false;
    } while (reply.code < 200);
    if (reply.code != 220) {
        SetLastError(ERROR_INTERNET_EXTENDED_ERROR);
        return false;
    }
    if (!c.Command("USER", user && *user ? user : "anonymous", reply)) return false;
    // Some servers accept the user name alone with 230; no password is sent to those.
    if (reply.code == 331) {
        std::string secret = password ? password : "";
        bool sent = c.Command("PASS", secret, reply);
        Wipe(secret);
        if (!sent) return false;
    }
    if (reply.code != 230 && reply.code != 202) {
        SetLastError(ERROR_INTERNET_EXTENDED_ERROR);
        return false;
    }
    // FEAT and TYPE below overwrite lastResponse. The server's answer to the login is kept here
    // and put back at the end, so that the program can still read it.
    std::string loggedIn = lastResponse;
    Reply features;
    // A refused FEAT does not fail the login; listings then use LIST instead of MLSD.
    if (c.Command("FEAT", "", features) && features.code == 211) c.machineListing = FeaturesOfferMlsd(features.text);
    // Binary transfers: in the default ASCII type line ends may be converted on the way, which
    // would damage files that are not text.
    if (!c.Positive("TYPE", "I")) return false;
    lastResponse = loggedIn;
    return true;
}

bool IsWholeListing(const char* search) {
    return !search || !*search || std::strcmp(search, "*") == 0 || std::strcmp(search, "*.*") == 0;
}

// A remote name the program gives (Windows-1252) in the server's form, UTF-8, so that a
// name a listing handed out opens the entry it came from.
std::string ServerName(const ConnectionHandle& c, const char* name) {
    // These names were handed out unconverted, so converting them now would name something the
    // server does not have.
    if (c.rawNames.count(name)) return name;
    return vantor::platform::Utf8OfWindows1252(name);
}

// A listed name as the narrow calls hand names out: Windows-1252, else its bytes.
std::string ProgramName(ConnectionHandle& c, const std::string& serverName) {
    std::string name = vantor::platform::Windows1252NameOfUtf8(serverName);
    // An unchanged name with a byte above 127 is one that was not converted. Pure ASCII names come
    // back unchanged as well, but they are the same in both forms and need no record.
    if (name == serverName && std::any_of(name.begin(), name.end(), [](char ch) { return ch & 0x80; }))
        c.rawNames.insert(name);
    return name;
}

void FillFindData(const ListEntry& entry, WIN32_FIND_DATAA* found) {
    std::memset(found, 0, sizeof *found);
    found->dwFileAttributes = entry.directory ? FILE_ATTRIBUTE_DIRECTORY : FILE_ATTRIBUTE_NORMAL;
    // The 64-bit size is split in two halves: 5368709120 bytes (5 GiB) give 1 here and 1073741824
    // in the low part.
    found->nFileSizeHigh = static_cast<DWORD>(entry.size >> 32);
    found->nFileSizeLow = static_cast<DWORD>(entry.size & 0xFFFFFFFFu);
    // A name longer than the field is cut but still terminated.
    std::snprintf(found->cFileName, sizeof found->cFileName, "%s", entry.name.c_str());
}

// Reads a whole data stream, giving each piece to sink; false on an error, on a window of
// the transfer time-out that brought less than the minimum (a stall or a trickle), or when
// sink refuses.
template <typename Sink>
bool ReadStream(Socket& data, Sink&& sink) {
    char buffer[64 * 1024];
    TransferPace pace;
    for (;;) {
        const uint32_t left = pace.MsLeftInWindow();
        const Clock::time_point start = Clock::now();
        // A rest below one millisecond rounds to 0, which would poll without waiting and spin
        // until the window closes; 1 prevents that.
        long got = data.Receive(buffer, sizeof buffer, left ? left : 1);
        const Clock::duration spent = Clock::now() - start;
        // Tested before the pace, so a small file or a short last window need not reach the
        // minimum.
        if (got == 0) return true;
        if (got == -1) {
            lastResponse = "the data connection was lost";
            SetLastError(ERROR_INTERNET_CONNECTION_ABORTED);
            return false;
        }
        // A time-out counts as 0 bytes over the time waited; whether it ends the transfer depends
        // on what the same window brought before it.
        if (!pace.Add(got > 0 ? static_cast<std::size_t>(got) : 0, spent)) {
            lastResponse = "the transfer stalled";
            SetLastError(ERROR_INTERNET_TIMEOUT);
            return false;
        }
        // A sink that refuses sets lastResponse itself, as no reason is added here.
        if (got > 0 && !sink(buffer, static_cast<std::size_t>(got))) return false;
    }
}

}  // namespace

namespace vantor::testing {
void SetFtpTimeouts(const FtpTimeouts& t) { timeouts = t; }
FtpTimeouts GetFtpTimeouts() { return timeouts; }
}  // namespace vantor::testing

// The arguments are not used: a session here only owns its connections.
HINTERNET InternetOpenA(LPCSTR, DWORD, LPCSTR, LPCSTR, DWORD) { return Register(new SessionHandle); }

HINTERNET InternetConnectA(HINTERNET internet, LPCSTR server, INTERNET_PORT port, LPCSTR user, LPCSTR password,
                           DWORD service, DWORD, DWORD_PTR) {
    auto* session = As<SessionHandle>(internet, Kind::Session);
    if (!session) return nullptr;
    if (service != INTERNET_SERVICE_FTP || !server) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    std::string host, portText;
    if (!SplitServer(server, port, host, portText)) {
        lastResponse = "the server name is not valid";
        SetLastError(ERROR_INTERNET_NAME_NOT_RESOLVED);
        return nullptr;
    }
    auto* c = new ConnectionHandle;
    if (!OpenControl(*c, host, portText) || !Login(*c, user, password)) {
        // The destructor then sends nothing and reads no reply, so lastResponse still tells why
        // the login failed.
        c->dead = true;  // no QUIT on a failed login
        delete c;
        return nullptr;
    }
    c->session = session;
    session->connections.insert(c);
    return Register(c);
}

BOOL InternetCloseHandle(HINTERNET handle) {
    auto* h = static_cast<Handle*>(handle);
    if (!h || !LiveHandles().count(h)) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    LiveHandles().erase(h);
    if (h->kind == Kind::Connection) {
        auto* c = static_cast<ConnectionHandle*>(h);
        // The session must forget the connection, or closing the session later would delete it
        // again.
        if (c->session && LiveHandles().count(c->session))
            static_cast<SessionHandle*>(c->session)->connections.erase(c);
    }
    delete h;
    return TRUE;
}

BOOL InternetGetConnectedState(LPDWORD flags, DWORD) {
    // Nothing is tested: a LAN connection is reported in every case.
    if (flags) *flags = INTERNET_CONNECTION_LAN;
    return TRUE;
}
// There is no dialling here, so this call and the two below succeed without doing anything.
DWORD InternetAttemptConnect(DWORD) { return ERROR_SUCCESS; }
BOOL InternetAutodial(DWORD, HWND) { return TRUE; }
BOOL InternetAutodialHangup(DWORD) { return TRUE; }

BOOL InternetGetLastResponseInfoA(LPDWORD error, LPSTR buffer, LPDWORD length) {
    if (error) *error = 0;
    if (!length) return FALSE;
    if (buffer && *length > 0) {
        // On entry *length is the buffer's size, on return the characters copied without the
        // terminator: a 10-character text in an 8-byte buffer gives 7. With no buffer it becomes
        // the size needed, 11 in this example.
        std::size_t n = lastResponse.size() < *length - 1 ? lastResponse.size() : *length - 1;
        std::memcpy(buffer, lastResponse.data(), n);
        buffer[n] = 0;
        *length = static_cast<DWORD>(n);
    } else {
        *length = static_cast<DWORD>(lastResponse.size() + 1);
    }
    return TRUE;
}

BOOL FtpSetCurrentDirectoryA(HINTERNET connection, LPCSTR folder) {
    auto* c = As<ConnectionHandle>(connection, Kind::Connection);
    if (!c || !folder) return FALSE;
    return c->Positive("CWD", ServerName(*c, folder)) ? TRUE : FALSE;
}

BOOL FtpGetCurrentDirectoryA(HINTERNET connection, LPSTR folder, LPDWORD length) {
    auto* c = As<ConnectionHandle>(connection, Kind::Connection);
    Reply reply;
    // The tests run from left to right, so PWD is sent only when the handle and both pointers are
    // usable.
    if (!c || !folder || !length || !c->Command("PWD", "", reply) || reply.code != 257) return FALSE;
    // The path is what stands between the first two quote marks, as in: 257 "/pub" is the current
    // directory.
    std::size_t open = reply.text.find('"');
    std::size_t close = open == std::string::npos ? open : reply.text.find('"', open + 1);
    if (close == std::string::npos) return FALSE;
    std::string path = reply.text.substr(open + 1, close - open - 1);
    // "/pub" needs 5 bytes with its terminator, and 5 is what a caller with a smaller buffer is
    // told; on success the length is 4.
    if (path.size() + 1 > *length) {
        *length = static_cast<DWORD>(path.size() + 1);
        return FALSE;
    }
    std::memcpy(folder, path.c_str(), path.size() + 1);
    *length = static_cast<DWORD>(path.size());
    return TRUE;
}

HINTERNET FtpFindFirstFileA(HINTERNET connection, LPCSTR search, WIN32_FIND_DATAA* found, DWORD, DWORD_PTR) {
    auto* c = As<ConnectionHandle>(connection, Kind::Connection);
    if (!c || !found) return nullptr;
    Socket data;
    if (!c->OpenData(data)) return nullptr;
    // No path is sent, so the server lists its current folder; search is applied to the result
    // further down.
    if (!c->StartTransfer(c->machineListing ? "MLSD" : "LIST", "")) return nullptr;
    std::string listing;
    bool read = ReadStream(data, [&](const char* bytes, std::size_t n) {
        if (listing.size() + n > kMaxListingBytes) {
            lastResponse = "the folder listing is too long";
            return false;
        }
        listing.append(bytes, n);
        return true;
    });
    data.Close();
    if (!read) {
        // The final reply of the broken listing is still outstanding, so later replies could not
        // be matched to their commands. The reason set by ReadStream or the sink stays in
        // lastResponse.
        c->MarkDead(nullptr);
        return nullptr;
    }
    if (!c->FinishTransfer()) return nullptr;
    auto* find = new FindHandle;
    bool whole = IsWholeListing(search);
    // Names are converted before comparing, because search is in the program's form. Apart from
    // the patterns for a whole listing it is compared as a plain name, in any case.
    ForEachListing(listing, c->machineListing, [&](ListEntry entry) {
        entry.name = ProgramName(*c, entry.name);
        if (whole || strcasecmp(entry.name.c_str(), search) == 0) find->entries.push_back(entry);
    });
    if (find->entries.empty()) {
        delete find;
        SetLastError(ERROR_NO_MORE_FILES);
        return nullptr;
    }
    FillFindData(find->entries[0], found);
    // Entry 0 has just been given out. The link to the connection is made only now, so the delete
    // of an empty find above had nothing to unlink.
    find->next = 1;
    find->connection = c;
    c->children.insert(find);
    return Register(find);
}

BOOL InternetFindNextFileA(HINTERNET handle, LPVOID found) {
    auto* find = As<FindHandle>(handle, Kind::Find);
    if (!find || !found) return FALSE;
    // Served from the stored entries without asking the server, so a search can go on while a file
    // is being transferred.
    if (find->next >= find->entries.size()) {
        SetLastError(ERROR_NO_MORE_FILES);
        return FALSE;
    }
    FillFindData(find->entries[find->next++], static_cast<WIN32_FIND_DATAA*>(found));
    return TRUE;
}

BOOL FtpPutFileA(HINTERNET connection, LPCSTR localFile, LPCSTR remoteFile, DWORD, DWORD_PTR) {
    auto* c = As<ConnectionHandle>(connection, Kind::Connection);
    if (!c || !localFile || !remoteFile) return FALSE;
    // Opened before anything is sent, so a missing local file leaves the server undisturbed.
    FILE* in = vantor::platform::OpenFile(localFile, "rb");
    if (!in) {
        lastResponse = "the local file could not be opened";
        SetLastError(ERROR_FILE_NOT_FOUND);
        return FALSE;
    }
    std::string remote = ServerName(*c, remoteFile);
    Socket data;
    bool ok = c->OpenData(data) && c->StartTransfer("STOR", remote);
    if (ok) {
        char buffer[64 * 1024];
        std::size_t n;
        while (ok && (n = std::fread(buffer, 1, sizeof buffer, in)) > 0)
            ok = data.SendAll(buffer, n, timeouts.transferMs);
        // fread returns 0 at the end of the file and on an error alike; without this test a file
        // read only in part would pass for a complete upload.
        if (ok && std::ferror(in)) ok = false;
        // The end of the data connection is what marks the end of the file, so it has to close
        // before the server can send its final reply.
        data.ShutdownWrite();
        data.Close();
        if (!ok) {
            lastResponse = "the upload was cut off";
            // The final reply was not read, so the control connection is out of step and is given
            // up.
            c->MarkDead(nullptr);
        } else {
            ok = c->FinishTransfer();
        }
    }
    std::fclose(in);
    return ok ? TRUE : FALSE;
}

BOOL FtpDeleteFileA(HINTERNET connection, LPCSTR remoteFile) {
    auto* c = As<ConnectionHandle>(connection, Kind::Connection);
    if (!c || !remoteFile) return FALSE;
    return c->Positive("DELE", ServerName(*c, remoteFile)) ? TRUE : FALSE;
}

BOOL FtpGetFileA(HINTERNET connection, LPCSTR remoteFile, LPCSTR localFile, BOOL failIfExists, DWORD, DWORD,
                 DWORD_PTR) {
    auto* c = As<ConnectionHandle>(connection, Kind::Connection);
    if (!c || !remoteFile || !localFile) return FALSE;
    if (failIfExists && vantor::platform::FileExists(localFile)) {
        SetLastError(ERROR_ALREADY_EXISTS);
        return FALSE;
    }
    Socket data;
    if (!c->OpenData(data) || !c->StartTransfer("RETR", ServerName(*c, remoteFile))) return FALSE;
    // Created only after the server has accepted RETR, because "wb" empties an existing file: a
    // refused download leaves that file as it was.
    FILE* out = vantor::platform::OpenFile(localFile, "wb");
    bool ok = out != nullptr;
    if (!ok) lastResponse = "the local file could not be created";
    ok = ok && ReadStream(data, [&](const char* bytes, std::size_t n) {
             if (std::fwrite(bytes, 1, n, out) == n) return true;
             lastResponse = "the local file could not be written";
             return false;
         });
    // fclose writes out what is still buffered, so a full disk may show only here.
    if (out && std::fclose(out) != 0) ok = false;
    if (!ok) {
        // Abandon the transfer; the control stream is resynchronised by the abort, whose
        // replies must not take the place of the reason the transfer failed.
        const std::string failure = lastResponse;
        const DWORD error = GetLastError();
        data.Close();
        if (c->Send("ABOR\r\n")) {
            Reply reply;
            for (int i = 0; i < 3 && c->ReadReply(reply, 2000); ++i) {
                // The same end codes as in FileHandle's destructor; this download has no
                // FileHandle that would do it.
                if (reply.code == 225 || reply.code == 226 || reply.code >= 500) break;
            }
        }
        lastResponse = failure;
        SetLastError(error);
    } else {
        data.Close();
        // All bytes have arrived, yet the server may still report that the transfer failed; the
        // file is then removed below like any other incomplete one.
        ok = c->FinishTransfer();
    }
    // Leaves no partial file behind. When the file could not be created, out is null and nothing
    // is removed.
    if (!ok && out) std::remove(vantor::platform::ResolvePath(localFile).c_str());
    return ok ? TRUE : FALSE;
}

HINTERNET FtpOpenFileA(HINTERNET connection, LPCSTR remoteFile, DWORD access, DWORD, DWORD_PTR) {
    auto* c = As<ConnectionHandle>(connection, Kind::Connection);
    if (!c || !remoteFile) return nullptr;
    if (access != GENERIC_READ) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    if (c->transfer) {
        SetLastError(ERROR_FTP_TRANSFER_IN_PROGRESS);
        return nullptr;
    }
    auto* file = new FileHandle;
    if (!c->OpenData(file->data) || !c->StartTransfer("RETR", ServerName(*c, remoteFile))) {
        // The file has no connection yet, so its destructor sends no ABOR for a transfer that did
        // not start.
        delete file;
        return nullptr;
    }
    file->connection = c;
    // Set only after the transfer has started: with it set, Command would have refused the PASV or
    // EPSV that OpenData sends.
    c->transfer = file;
    c->children.insert(file);
    return Register(file);
}

BOOL InternetReadFile(HINTERNET handle, LPVOID buffer, DWORD size, LPDWORD read) {
    auto* file = As<FileHandle>(handle, Kind::File);
    if (!file || !read || (!buffer && size)) return FALSE;
    *read = 0;
    // Calls after the end give TRUE with 0 bytes, the usual sign of the end of a file, unless the
    // final reply reported a failure.
    if (file->ended) {
        if (file->endFailed) {
            SetLastError(ERROR_INTERNET_EXTENDED_ERROR);
            return FALSE;
        }
        return TRUE;
    }
    char* out = static_cast<char*>(buffer);
    DWORD got = 0;
    const Clock::time_point start = Clock::now();
    // A window of waiting that brought less than the minimum ends the transfer as a whole
    // download's would; the caller sees a lost transfer whose reason is the stall.
    auto keepsPace = [&] {
        if (file->pace.Add(got, Clock::now() - start)) return true;
        file->data.Close();
        lastResponse = "the transfer stalled";
        SetLastError(ERROR_INTERNET_CONNECTION_ABORTED);
        return false;
    };
    while (got < size) {
        // readWaitMs bounds each single wait, so a program that steps a download gets control back
        // between pieces, while the pace is judged over many calls.
        long n = file->data.Receive(out + got, size - got, timeouts.readWaitMs);
        if (n == -2) {
            if (!keepsPace()) return FALSE;
            if (got > 0) break;  // a short read; the rest comes with the next call
            SetLastError(ERROR_INTERNET_TIMEOUT);
            return FALSE;
        }
        if (n < 0) {
            lastResponse = "the data connection was lost";
            SetLastError(ERROR_INTERNET_CONNECTION_ABORTED);
            return FALSE;
        }
        if (n == 0) {
            file->data.Close();
            file->ended = true;
            ConnectionHandle* c = file->connection;
            if (c) {
                // Cleared before the final reply is read, so the connection is free for other
                // commands even when that reply reports a failure.
                c->transfer = nullptr;
                file->endFailed = !c->FinishTransfer();
            }
            // Bytes already gathered are handed out first; the failure is then reported by the
            // next call through ended and endFailed.
            if (file->endFailed && got == 0) {
                SetLastError(ERROR_INTERNET_EXTENDED_ERROR);
                return FALSE;
            }
            break;
        }
        got += static_cast<DWORD>(n);
    }
    // Charges a read that filled the buffer. A short read was already charged in the loop when its
    // wait ran out, and charging it again would count its bytes twice; a finished stream is not
    // measured.
    if (!file->ended && got == size && !keepsPace()) return FALSE;
    *read = got;
    return TRUE;
}
