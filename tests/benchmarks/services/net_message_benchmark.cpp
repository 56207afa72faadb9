// Messages per second from a host to a joiner over loopback: this process hosts, the test
// driver joins as a separate process and answers every batch with its count. Beside it, the
// simplest direct code doing the same work: length-prefixed frames of the same size over one
// loopback TCP connection to a thread that counts them and answers.
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <string>
#include <thread>

#include "platform/dplay/dplay_hooks.h"
#include "runtime/core/core_record.h"
#include "services/multiplayer/multiplayer_commands.h"
#include "services/multiplayer/multiplayer_library.h"
#include "tests/support/child_process.h"
#include "tests/test_paths.h"

namespace {

namespace mp = vantor::multiplayer;
// The closing -1 is not part of the batch: 2000 values go out, then the marker, and the expected
// answer is 2000.
constexpr int kBatch = 2000;
// One integer message on the wire: frame length, type, from, to, flags, then 12 bytes.
constexpr std::size_t kFrameBytes = 4 + 1 + 12 + 12;

int errorWord = 0;

// One hosted game with one joined driver process. When the driver does not start, or has not
// joined within ten seconds, player stays 0 and the benchmark is skipped.
struct Game {
    Game() {
        setenv("VANTOR_DPLAY_PORT", "0", 1);
        setenv("VANTOR_DRIVER_LIMIT_MS", "300000", 1);
        mp::Constructor();
        mp::SetErrorHandler(&errorWord);
        mp::PassCoreData(GetCoreRecord());
        CreateNetGame("Bench", "Host", 2);
        // The port is asked for only after CreateNetGame, so the driver gets the one this host
        // reports instead of a number fixed here.
        const std::string address = "address 127.0.0.1:" + std::to_string(vantor::dplay::HostDiscoveryPort());
        if (!joiner.Start(vantor::testing::NetDriverProgram(), {address, "sessions", "join 1 Echo", "echo"})) return;
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!(player = NetPlayerCreated()) && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // The destructor body runs before joiner itself is destroyed, so the session is closed while
    // the driver process object still exists.
    ~Game() {
        CloseNetGame();
        joiner.Kill();
    }
    vantor::testing::ChildProcess joiner;
    int player = 0;
};

// The count the joiner answers for one batch (-1 when none came).
int AwaitCount() {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < until) {
        // The loop polls without a sleep, because a pause would be counted in the time being
        // measured. Messages of a type other than 1 are passed over.
        GetNetMessage();
        if (NetMessageExists() && NetMessageType() == 1) return NetMessageInteger();
    }
    return -1;
}

void BM_NetMessagesHostToJoiner(benchmark::State& state) {
    // The benchmark library may call this function several times with different iteration counts.
    // The static keeps one game and one joiner for all of those calls and leaves the join outside
    // the timed loop; a failed join is remembered too.
    static Game game;
    if (!game.player) {
        state.SkipWithError("the joiner did not join");
        return;
    }
    for (auto _ : state) {
        // The values run from 0 to 1999, so none can be mistaken for the -1 that ends the batch.
        for (int i = 0; i < kBatch; ++i) SendNetMessageInteger(game.player, i);
        SendNetMessageInteger(game.player, -1);
        // A timeout returns -1, which also differs from 2000, so a missing answer and a short
        // count (1997 after three lost messages) both stop the run here.
        if (AwaitCount() != kBatch) {
            state.SkipWithError("the joiner lost messages");
            return;
        }
    }
    state.SetItemsProcessed(state.iterations() * kBatch);
}
// Real time is reported because part of the work happens in the other process, which this thread's
// CPU time would miss.
BENCHMARK(BM_NetMessagesHostToJoiner)->Unit(benchmark::kMillisecond)->UseRealTime();

// TCP keeps no frame boundaries, so one recv may bring only part of a frame: if 20 of 29 bytes
// arrive, n drops to 9 and the loop reads on. A closed connection (0) or an error (-1) gives
// false.
bool ReadAll(int fd, char* p, std::size_t n) {
    while (n) {
        ssize_t got = ::recv(fd, p, n, 0);
        if (got <= 0) return false;
        p += got;
        n -= static_cast<std::size_t>(got);
    }
    return true;
}

void BM_DirectFramesOverLoopback(benchmark::State& state) {
    int listener = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    // The port stays 0, so the system picks a free one; getsockname then writes it into the same
    // address, which connect uses below.
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    ::bind(listener, reinterpret_cast<sockaddr*>(&a), sizeof a);
    ::listen(listener, 1);
    ::getsockname(listener, reinterpret_cast<sockaddr*>(&a), &len);
    // The socket already listens when the thread starts, so the connect below can succeed even
    // before accept is reached.
    std::thread receiver([listener] {
        int fd = ::accept(listener, nullptr, nullptr);
        char frame[kFrameBytes];
        int count = 0;
        while (ReadAll(fd, frame, sizeof frame)) {
            int32_t value;
            // The value sits at offset 25, which is not aligned for an int32_t, so it is copied
            // out rather than read through a cast pointer.
            std::memcpy(&value, frame + kFrameBytes - 4, 4);
            if (value == -1) {
                ::send(fd, &count, sizeof count, 0);
                count = 0;
            } else {
                ++count;
            }
        }
        ::close(fd);
    });
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    // TCP_NODELAY stops the system from holding back small frames while earlier ones are
    // unacknowledged.
    int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    for (auto _ : state) {
        // The bound is inclusive: the extra pass, at i == 2000, sends the -1 marker.
        for (int i = 0; i <= kBatch; ++i) {
            char frame[kFrameBytes] = {};
            const int32_t value = i == kBatch ? -1 : i;
            std::memcpy(frame + kFrameBytes - 4, &value, 4);
            ::send(fd, frame, sizeof frame, 0);
        }
        int count = 0;
        ReadAll(fd, reinterpret_cast<char*>(&count), sizeof count);
        if (count != kBatch) state.SkipWithError("frames lost");
    }
    state.SetItemsProcessed(state.iterations() * kBatch);
    ::shutdown(fd, SHUT_RDWR);
    ::close(fd);
    // The receiver leaves its loop only when ReadAll fails, so the connection is shut down first;
    // joining before that would wait forever.
    receiver.join();
    ::close(listener);
}
BENCHMARK(BM_DirectFramesOverLoopback)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
