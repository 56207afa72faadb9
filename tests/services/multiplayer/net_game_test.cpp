// Sessions and messages between real processes on loopback: every peer is the test driver
// (or a Python peer of the test's own) started here, given a script, and killed at the end.
// Each peer's output lines are matched against patterns where '*' stands for any text.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "services/multiplayer/net_session.h"
#include "tests/support/child_process.h"
#include "tests/test_paths.h"

namespace {

using vantor::testing::ChildProcess;
using Lines = std::vector<std::string>;

// Bounded waits wide enough for a loaded 2-core machine under the sanitizers; a line that
// comes is never decided by them.
constexpr int kLineWaitMs = 90000;

// Only '*' is special: it stands for any run of characters.
bool Match(const std::string& pattern, const std::string& text) {
    std::size_t p = 0, t = 0, star = std::string::npos, mark = 0;
    while (t < text.size()) {
        if (p < pattern.size() && pattern[p] == '*') {
            star = p++;
            mark = t;
        } else if (p < pattern.size() && pattern[p] == text[t]) {
            ++p;
            ++t;
        } else if (star != std::string::npos) {
            p = star + 1;
            t = ++mark;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == '*') ++p;
    return p == pattern.size();
}

class Peer {
public:
    bool Start(const Lines& script) { return process_.Start(vantor::testing::NetDriverProgram(), script); }
    bool StartPython(const Lines& arguments) { return process_.Start("/usr/bin/python3", arguments); }
    std::string Line() {
        std::string line;
        if (!process_.ReadLine(line, kLineWaitMs)) return "<no line>";
        return line;
    }
    // The next lines match the patterns in order.
    void Expect(const Lines& patterns) {
        for (const std::string& pattern : patterns) {
            const std::string line = Line();
            EXPECT_TRUE(Match(pattern, line)) << "wanted " << pattern << ", got " << line;
        }
    }

private:
    ChildProcess process_;
};

class NetGameTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Every host answers discovery on a free port of its own, so tests run side by side.
        setenv("VANTOR_DPLAY_PORT", "0", 1);
        setenv("VANTOR_DRIVER_LIMIT_MS", "180000", 1);
    }
    // Starts a host script whose first command hosts; the address joiners use.
    std::string StartHost(Peer& host, const Lines& script) {
        EXPECT_TRUE(host.Start(script));
        const std::string first = host.Line();
        unsigned port = 0;
        EXPECT_EQ(std::sscanf(first.c_str(), "host 1 port %u", &port), 1) << first;
        return "address 127.0.0.1:" + std::to_string(port);
    }
};

TEST_F(NetGameTest, HostAndJoinerExchangeMessagesInOrder) {
    Peer host, joiner;
    const std::string address = StartHost(
        host, {"host Lobby Ann 2", "wait-created", "players", "recv", "recv", "recv", "send-int 0 5", "send-int 9 1",
               "codes", "destroy 2", "codes", "wait-destroyed"});
    ASSERT_TRUE(joiner.Start({address, "sessions", "join 1 Bob", "players", "send-int 1 7", "send-float 1 2.5",
                              "send-string 1 abc", "recv", "close"}));
    joiner.Expect({"sessions 1 [Lobby (1/2)]", "join 1 soft 0",
                   "players 2 [Ann 1 local 0 server 1] [Bob 2 local 1 server 0]", "msg 1 from 1 to 2 int 5", "closed"});
    host.Expect({"created 1", "players 2 [Ann 2 local 1 server 1] [Bob 1 local 0 server 0]", "msg 1 from 1 to 2 int 7",
                 "msg 2 from 1 to 2 float 2.5", "msg 3 from 1 to 2 text abc again []", "codes soft 8514 error 0",
                 "codes soft 8517 error 0", "destroyed 1"});
}

// Memory blocks and sounds travel as memory-block layouts and are rebuilt equal; a block
// message is taken once, a media message as often as asked (through block 257).
TEST_F(NetGameTest, MemoryBlocksAndSoundsArriveEqualAndInOrder) {
    Peer host, joiner;
    const std::string address = StartHost(host,
                                          {"host Lobby Ann 2", "engine", "wait-created", "recv 5", "recv", "recv 6"});
    ASSERT_TRUE(
        joiner.Start({"engine", "make-media memblock 3", "make-media sound 4", address, "sessions", "join 1 Bob",
                      "players", "send-media 1 memblock 3", "send-int 1 8", "send-media 1 sound 4", "wait-lost"}));
    const std::string engine = joiner.Line();
    const std::string block = joiner.Line();
    const std::string sound = joiner.Line();
    EXPECT_EQ(engine, "engine 0");
    ASSERT_EQ(block.rfind("made memblock 3 sum ", 0), 0u) << block;
    ASSERT_EQ(sound.rfind("made sound 4 sum ", 0), 0u) << sound;
    const std::string blockSum = block.substr(block.rfind(' ') + 1);
    const std::string soundSum = sound.substr(sound.rfind(' ') + 1);
    host.Expect({"engine 0", "created 1", "msg 4 from 1 to 2 memblock sum " + blockSum + " again error 5104",
                 "msg 1 from 1 to 2 int 8", "msg 7 from 1 to 2 sound sum " + soundSum + " scratch 1", "done"});
}

// An image travels host to joiner behind a memory block and is rebuilt with equal pixels
// (both sides read them back from the image library); it can be rebuilt again.
TEST_F(NetGameTest, AMemoryBlockAndAnImageReachTheJoinerInOrderWithEqualPixels) {
    Peer host, joiner;
    const std::string address = StartHost(
        host, {"host Lobby Ann 2", "codes", "engine", "make-media memblock 3", "make-media image 6", "wait-created",
               "send-media 1 memblock 3", "send-media 1 image 6", "send-int 1 9", "codes", "wait-destroyed"});
    host.Expect({"codes *", "engine 0"});
    const std::string block = host.Line();
    const std::string image = host.Line();
    ASSERT_EQ(block.rfind("made memblock 3 sum ", 0), 0u) << block;
    ASSERT_EQ(image.rfind("made image 6 sum ", 0), 0u) << image;
    const std::string blockSum = block.substr(block.rfind(' ') + 1);
    const std::string imageSum = image.substr(image.rfind(' ') + 1);
    ASSERT_NE(imageSum, "0") << "the host made no image";
    ASSERT_TRUE(
        joiner.Start({"engine", address, "sessions", "join 1 Bob", "recv 5", "codes", "recv 8", "recv", "codes"}));
    joiner.Expect({"engine 0", "sessions 1 [Lobby (1/2)]", "join 1 soft 0",
                   "msg 4 from 1 to 2 memblock sum " + blockSum + " again error 5104", "codes soft 0 error 5104",
                   "msg 5 from 1 to 2 image sum " + imageSum + " again " + imageSum, "msg 1 from 1 to 2 int 9",
                   "codes soft 0 error 0", "done"});
    host.Expect({"created 1", "codes soft 0 error 0"});
}

// A mesh travels host to joiner as its memory-block layout and is rebuilt with equal vertices.
TEST_F(NetGameTest, AMeshReachesTheJoinerWithEqualVertices) {
    Peer host, joiner;
    const std::string address = StartHost(
        host, {"host Lobby Ann 2", "engine", "make-media mesh 3", "wait-created", "send-media 1 mesh 3",
               "send-media 1 mesh 9", "codes", "wait-destroyed"});
    host.Expect({"engine 0"});
    const std::string mesh = host.Line();
    ASSERT_EQ(mesh.rfind("made mesh 3 sum ", 0), 0u) << mesh;
    const std::string meshSum = mesh.substr(mesh.rfind(' ') + 1);
    ASSERT_NE(meshSum, "0") << "the host made no mesh";
    ASSERT_TRUE(joiner.Start({"engine", address, "sessions", "join 1 Bob", "recv 4", "codes"}));
    joiner.Expect({"engine 0", "sessions 1 [Lobby (1/2)]", "join 1 soft 0", "msg 8 from 1 to 2 mesh sum " + meshSum,
                   "codes soft 0 error 0"});
    host.Expect({"created 1", "codes soft * error 7003"});
}

TEST_F(NetGameTest, FullSessionRefusesAThirdPlayer) {
    Peer host, first, third;
    const std::string address = StartHost(host, {"host Lobby Ann 2", "wait-created", "sleep 8000"});
    ASSERT_TRUE(first.Start({address, "sessions", "join 1 Bob", "sleep 8000"}));
    first.Expect({"sessions 1 [Lobby (1/2)]", "join 1 soft 0"});
    ASSERT_TRUE(third.Start({address, "sessions", "join 1 Cy", "exists"}));
    third.Expect({"sessions 1 [Lobby (2/2)]", "join 0 soft 8518", "exists 0"});
}

TEST_F(NetGameTest, JoinerHearsOfTheLostSessionOnce) {
    Peer host, joiner;
    const std::string address = StartHost(host, {"host-type Lobby Ann 4 0", "wait-created", "close"});
    ASSERT_TRUE(joiner.Start({address, "sessions", "join 1 Bob", "wait-lost", "send-int 0 1", "codes"}));
    joiner.Expect({"sessions 1 [Lobby (1/4)]", "join 1 soft 0", "lost 1 then 0 exists 0", "codes soft 8513 error 0"});
    host.Expect({"created 1", "closed"});
}

TEST_F(NetGameTest, AMigratingSessionGetsANewHostWhenTheHostLeaves) {
    Peer host, second, third;
    const std::string address = StartHost(host, {"host Lobby Ann 4", "wait-created", "wait-created", "close"});
    ASSERT_TRUE(second.Start({address, "sessions", "join 1 Bob", "wait-host", "recv", "players"}));
    second.Expect({"sessions 1 [Lobby (1/4)]", "join 1 soft 0"});
    ASSERT_TRUE(third.Start(
        {address, "sessions", "join 1 Cy", "wait-destroyed", "sleep 300", "send-int 0 3", "exists", "sleep 5000"}));
    third.Expect({"sessions 1 [Lobby (2/4)]", "join 1 soft 0", "destroyed *", "exists 1"});
    second.Expect(
        {"now-host 1", "msg 1 from * to * int 3", "players 2 [Bob * local 1 server 0] [Cy * local 0 server 0]"});
    host.Expect({"created 1", "created 2", "closed"});
}

// The mend: a host that keeps answering "connecting" no longer holds the joiner forever.
TEST_F(NetGameTest, JoinGivesUpOnAHostThatKeepsConnecting) {
    Peer fakeHost, joiner;
    ASSERT_TRUE(
        fakeHost.StartPython({std::string(vantor::testing::TestDataFolder()) + "/hostile_peer.py", "connecting"}));
    const std::string port = fakeHost.Line();
    ASSERT_TRUE(joiner.Start({"address 127.0.0.1:" + port, "sessions", "join 1 Bob", "exists"}));
    joiner.Expect({"sessions 1 [Stall (1/4)]", "join 0 soft 8505", "exists 0"});
}

std::string GuidHex() {
    const auto* bytes = reinterpret_cast<const unsigned char*>(&vantor::multiplayer::kApplicationGuid);
    std::string hex;
    char digits[3];
    for (std::size_t i = 0; i < sizeof(GUID); ++i) {
        std::snprintf(digits, sizeof digits, "%02x", bytes[i]);
        hex += digits;
    }
    return hex;
}

// Malformed frames and messages from a hostile peer are refused one by one while the host
// keeps serving a good peer.
TEST_F(NetGameTest, HostRefusesAHostilePeerAndKeepsServingTheGoodOne) {
    Peer host, hostile, good;
    const std::string address = StartHost(host, {"host Lobby Ann 8", "count-until fine 2:5000", "refused", "players"});
    const std::string port = address.substr(address.rfind(':') + 1);
    ASSERT_TRUE(good.Start({address, "sessions", "join 1 Bob", "players", "send-int 1 42", "sleep 1200",
                            "send-int 1 43", "send-string 1 fine", "exists", "sleep 8000"}));
    ASSERT_TRUE(hostile.StartPython(
        {std::string(vantor::testing::TestDataFolder()) + "/hostile_peer.py", "attack", port, GuidHex()}));
    hostile.Expect({"oversized closed", "wrong-guid refused", "truncated closed", "unknown-type closed",
                    "foreign-sender closed", "messages sent", "flood sent"});
    good.Expect({"sessions 1 [Lobby (*/8)]", "join 1 soft 0", "players *", "exists 1"});
    host.Expect({"count 1:2 2:5000 3:1", "refused 8", "players 3 [Ann * local 1 server 1] *"});
}

}  // namespace
