// A host in this process under pressure from peer processes (the test driver): one that
// stops reading, one that floods, one that makes and destroys players without end. Every
// wait is for an event, bounded widely; the transport's stall time is widened so that no
// result depends on how fast a loaded machine runs.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "platform/dplay/dplay_hooks.h"
#include "platform/dplay/session.h"
#include "runtime/core/checklist.h"
#include "runtime/core/core_record.h"
#include "runtime/core/errors_hooks.h"
#include "services/memblock/memblock_commands.h"
#include "services/memblock/memblock_library.h"
#include "services/multiplayer/multiplayer_commands.h"
#include "services/multiplayer/multiplayer_errors.h"
#include "services/multiplayer/multiplayer_hooks.h"
#include "services/multiplayer/multiplayer_library.h"
#include "services/multiplayer/net_session.h"
#include "tests/support/child_process.h"
#include "tests/test_paths.h"

namespace {

namespace mp = vantor::multiplayer;
using vantor::testing::ChildProcess;
using Clock = std::chrono::steady_clock;

// Safety limits only: each ends a wait that would otherwise hang; none decides a result.
constexpr int kLineWaitMs = 90000;
constexpr auto kEventWait = std::chrono::seconds(90);

std::vector<int> softCodes;
void ObserveSoft(int code, bool) { softCodes.push_back(code); }

std::string GuidHex() {
    const auto* bytes = reinterpret_cast<const unsigned char*>(&mp::kApplicationGuid);
    std::string hex;
    char digits[3];
    for (std::size_t i = 0; i < sizeof(GUID); ++i) {
        std::snprintf(digits, sizeof digits, "%02x", bytes[i]);
        hex += digits;
    }
    return hex;
}

class NetPressureTest : public ::testing::Test {
protected:
    void SetUp() override {
        setenv("VANTOR_DPLAY_PORT", "0", 1);
        setenv("VANTOR_DRIVER_LIMIT_MS", "180000", 1);
        setenv("VANTOR_DPLAY_STALL_MS", "60000", 1);
        vantor::testing::SetSoftErrorObserver(ObserveSoft);
        vantor::memblock::Constructor(nullptr);
        vantor::memblock::SetErrorHandler(&error_);
        vantor::memblock::PassCoreData(GetCoreRecord());
        mp::Constructor();
        mp::SetErrorHandler(&error_);
        mp::PassCoreData(GetCoreRecord());
        CreateNetGame("Lobby", "Ann", 64);
        ASSERT_EQ(NetGameExists(), 1);
        address_ = "address 127.0.0.1:" + std::to_string(vantor::dplay::HostDiscoveryPort());
    }
    void TearDown() override { CloseNetGame(); }

    // Starts a driver that joins as name and then runs script.
    void Join(ChildProcess& peer, const std::string& name, std::vector<std::string> script) {
        script.insert(script.begin(), {address_, "sessions", "join 1 " + name});
        ASSERT_TRUE(peer.Start(vantor::testing::NetDriverProgram(), script));
        EXPECT_EQ(Line(peer).rfind("sessions 1 [Lobby (", 0), 0u);
        EXPECT_EQ(Line(peer), "join 1 soft 0");
    }
    static std::string Line(ChildProcess& peer) {
        std::string line;
        return peer.ReadLine(line, kLineWaitMs) ? line : "<no line>";
    }
    // The number of the next player this host hears of.
    static int NextCreated() {
        for (const auto until = Clock::now() + kEventWait; Clock::now() < until;) {
            if (const int n = NetPlayerCreated()) return n;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return 0;
    }
    int error_ = 0;
    std::string address_;
};

// A peer that stops reading fills its connection; sends to another peer still go at once,
// and what that peer sends is read meanwhile.
TEST_F(NetPressureTest, APeerThatStopsReadingHoldsUpNoOtherPeer) {
    ChildProcess stalled, good;
    const std::string port = std::to_string(vantor::dplay::HostDiscoveryPort());
    ASSERT_TRUE(stalled.Start("/usr/bin/python3", {std::string(vantor::testing::TestDataFolder()) + "/hostile_peer.py",
                                                   "silent", port, GuidHex()}));
    EXPECT_EQ(Line(stalled).rfind("silent ", 0), 0u);
    const int sid = NextCreated();
    Join(good, "Gus", {"recv", "send-int 1 42", "wait-lost"});
    const int gus = NextCreated();
    ASSERT_GT(sid, 0);
    ASSERT_GT(gus, 0);

    // One message of 12 MiB: the connection's kernel buffers take at most a few MiB of it,
    // so what waits to go out stays past the 4 MiB window for as long as the peer is silent.
    CreateMemoryBlock(5, 12 << 20);
    SendNetMessageMemblock(sid, 5, 1);
    ASSERT_EQ(vantor::dplay::BackedUpConnections(), 1) << "the silent peer never fell behind";

    softCodes.clear();
    SendNetMessageInteger(gus, 7);
    EXPECT_TRUE(softCodes.empty()) << "the send waited for the silent peer and failed";
    const std::string heard = Line(good);
    EXPECT_EQ(heard.rfind("msg 1 from 1 to ", 0), 0u) << heard;
    EXPECT_EQ(heard.substr(heard.size() - 6), " int 7") << heard;
    int from = 0, value = 0;
    for (const auto until = Clock::now() + kEventWait; Clock::now() < until && !from;) {
        GetNetMessage();
        if (NetMessageExists() && NetMessageType() == 1) {
            from = NetMessagePlayerFrom();
            value = NetMessageInteger();
        }
    }
    EXPECT_EQ(from, gus);
    EXPECT_EQ(value, 42);
    EXPECT_EQ(vantor::dplay::BackedUpConnections(), 1) << "the reply came only after the silent peer went";
}

// A peer sending far more than the host reads: the library's queue stays under its cap
// (the rest waits in the transport, which slows the sender) and every message arrives.
TEST_F(NetPressureTest, AFloodingPeerCannotGrowTheHostsQueuePastItsCap) {
    ChildProcess flooder;
    constexpr int kMessages = 48;
    Join(flooder, "Flo", {"players", "flood 1 48 1048576", "wait-lost"});
    EXPECT_EQ(Line(flooder).rfind("players 2 ", 0), 0u);
    ASSERT_GT(NextCreated(), 0);
    std::size_t most = 0;
    int received = 0;
    for (const auto until = Clock::now() + kEventWait; Clock::now() < until && received < kMessages;) {
        // The program polls its events far more often than it takes messages.
        for (int i = 0; i < 20; ++i) {
            NetGameLost();
            most = std::max(most, mp::QueuedMessageBytes());
        }
        GetNetMessage();
        if (NetMessageExists() && NetMessageType() == 4) ++received;
    }
    EXPECT_EQ(received, kMessages);
    EXPECT_LE(most, mp::kMaxQueuedMessageBytes + (1u << 20) + 8);
    EXPECT_EQ(Line(flooder), "flooded 48 failed 0");
}

// A flooding peer that leaves and joins again: what its departed connections queued still
// counts, so the transport's queue stays under its cap however often it comes back, and what
// was queued is all there to take.
TEST_F(NetPressureTest, AFloodingPeerThatKeepsRejoiningCannotGrowTheTransportsQueue) {
    ChildProcess flooder;
    constexpr int kRounds = 7;
    const std::string port = std::to_string(vantor::dplay::HostDiscoveryPort());
    // Each round offers 12 MiB, past one connection's share; the program takes nothing meanwhile.
    ASSERT_TRUE(flooder.Start("/usr/bin/python3", {std::string(vantor::testing::TestDataFolder()) + "/hostile_peer.py",
                                                   "reflood", port, GuidHex(), std::to_string(kRounds), "12"}));
    const std::string done = Line(flooder);
    ASSERT_EQ(done.rfind("reflooded 7 joined ", 0), 0u) << done;
    const std::size_t held = vantor::dplay::ReceiveQueueBytes();
    EXPECT_GE(held, vantor::dplay::kQueueCapPerSource) << done;
    // Past the cap by at most the one frame a last read completes (a 1 MiB message) and that read.
    EXPECT_LE(held, vantor::dplay::kQueueCapTotal + (1u << 20) + 65536 + 4096) << done;
    int flood = 0;
    for (const auto until = Clock::now() + kEventWait; Clock::now() < until && vantor::dplay::ReceiveQueueBytes();) {
        GetNetMessage();
        if (NetMessageExists() && NetMessageType() == 4) ++flood;
    }
    EXPECT_EQ(vantor::dplay::ReceiveQueueBytes(), 0u);
    EXPECT_GE(flood, int(vantor::dplay::kQueueCapPerSource >> 20));
}

// A peer making and destroying 300 players does not use the 255 numbers up, and one peer
// cannot hold more than its share of players.
TEST_F(NetPressureTest, PlayersComingAndGoingNeverUseTheNumbersUp) {
    ChildProcess churner, good;
    Join(churner, "Cho", {"churn 300", "create-players 20", "wait-lost"});
    const int cho = NextCreated();
    ASSERT_GT(cho, 0);
    int destroyed = 0;
    for (const auto until = Clock::now() + kEventWait; Clock::now() < until && destroyed < 300;) {
        NetPlayerCreated();
        if (NetPlayerDestroyed() > 0) ++destroyed;
    }
    EXPECT_EQ(destroyed, 300);
    EXPECT_EQ(Line(churner), "churned 300");
    EXPECT_EQ(Line(churner), "players made 15");  // with its first player, 16 at most per peer
    // A good peer joining now gets a number and hears the host.
    Join(good, "Gus", {"recv", "wait-lost"});
    int gus = 0;
    for (const auto until = Clock::now() + kEventWait; Clock::now() < until && !gus;) {
        NetPlayerCreated();
        ChecklistForNetPlayers();
        const CoreRecord* record = GetCoreRecord();
        for (int i = 0; i < record->checklistCount; ++i)
            if (std::string(record->checklist[i].string) == "Gus") gus = record->checklist[i].valueA;
    }
    EXPECT_GE(gus, 1);
    EXPECT_LE(gus, mp::kMaxPlayerNumber);
    softCodes.clear();
    SendNetMessageInteger(gus, 5);
    EXPECT_TRUE(softCodes.empty());
    EXPECT_EQ(Line(good).rfind("msg 1 from 1 to ", 0), 0u);
}

}  // namespace
