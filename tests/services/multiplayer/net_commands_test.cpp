// The commands' argument checks and player numbering, in one process hosting alone.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <functional>

#include "runtime/core/core_record.h"
#include "runtime/core/errors_hooks.h"
#include "services/multiplayer/multiplayer_commands.h"
#include "services/multiplayer/multiplayer_library.h"

namespace {

namespace mp = vantor::multiplayer;

// ObserveSoft has no way to reach the fixture, so the code it hears is kept here at file scope. It
// outlives a single test, and a test that checks it sets it to 0 first.
int lastSoft = 0;
void ObserveSoft(int code, bool) { lastSoft = code; }

class NetCommandsTest : public ::testing::Test {
protected:
    // The port variable is set before any multiplayer call. The error handler is given the address
    // of this fixture's own error_, and gtest builds a new fixture for each test, so the handler
    // has to be set again every time.
    void SetUp() override {
        setenv("VANTOR_DPLAY_PORT", "0", 1);
        vantor::testing::SetSoftErrorObserver(ObserveSoft);
        mp::Constructor();
        mp::SetErrorHandler(&error_);
        mp::PassCoreData(GetCoreRecord());
        // The session object is made (and finds no sessions) before the cases run.
        ChecklistForNetSessions();
    }
    // Runs even when an ASSERT ends a test early, so the next test starts outside a game. It may
    // also run with the game already closed, as after the hosting test.
    void TearDown() override { CloseNetGame(); }
    int error_ = 0;
};

// Each row names the one channel its refusal takes: error through the handler or soft through the
// observer, with the other left at 0. The number rows sit just outside their ranges: sessions 0
// and 257 give 8511, while session 1 passes that check and fails later with 8503. Blocks and media
// are checked before the game is, so block 0 gives 5101 here and not 8513.
TEST_F(NetCommandsTest, ArgumentsAreCheckedWithTheirCodes) {
    struct Case {
        const char* what;
        std::function<void()> command;
        int error;
        int soft;
    };
    const Case cases[] = {
        {"empty session name", [] { CreateNetGame("", "Ann", 2); }, 8509, 0},
        {"empty player name", [] { CreateNetGame("Lobby", "", 2); }, 8508, 0},
        {"one player", [] { CreateNetGame("Lobby", "Ann", 1); }, 8507, 0},
        {"256 players", [] { CreateNetGame("Lobby", "Ann", 256); }, 8507, 0},
        {"null session name", [] { CreateNetGame(nullptr, "Ann", 2); }, 0, 8504},
        {"connection 0", [] { SetNetConnection(0); }, 8510, 0},
        {"connection 65", [] { SetNetConnectionAddress(65, "x"); }, 8510, 0},
        {"session 0", [] { JoinNetGame(0, "Ann"); }, 8511, 0},
        {"session 257", [] { JoinNetGame(257, "Ann"); }, 8511, 0},
        {"null joiner", [] { JoinNetGame(1, nullptr); }, 8508, 0},
        {"no session to join", [] { JoinNetGame(1, "Ann"); }, 0, 8503},
        {"player 0", [] { DestroyNetPlayer(0); }, 8512, 0},
        {"player 256", [] { DestroyNetPlayer(256); }, 8512, 0},
        {"destroy outside a game", [] { DestroyNetPlayer(1); }, 0, 8513},
        {"player outside a game", [] { CreateNetPlayer("Bob"); }, 0, 8513},
        {"message outside a game", [] { GetNetMessage(); }, 0, 8513},
        {"send outside a game", [] { SendNetMessageInteger(0, 1); }, 0, 8513},
        {"block 0", [] { SendNetMessageMemblock(0, 0); }, 5101, 0},
        {"block 256", [] { SendNetMessageMemblock(0, 256); }, 5101, 0},
        {"image 0", [] { SendNetMessageImage(0, 0, 1); }, 501, 0},
        {"bitmap -1", [] { SendNetMessageBitmap(0, -1, 1); }, 1001, 0},
        {"sound 22000000", [] { SendNetMessageSound(0, 22000000, 1); }, 3001, 0},
        {"mesh 0", [] { SendNetMessageMesh(0, 0, 1); }, 7001, 0},
    };
    for (const Case& c : cases) {
        // Both codes are cleared for every row; otherwise a row expecting 0 could read what an
        // earlier row left behind.
        error_ = 0;
        lastSoft = 0;
        c.command();
        EXPECT_EQ(error_, c.error) << c.what;
        EXPECT_EQ(lastSoft, c.soft) << c.what;
        // A refused command must not leave a game open, and the later rows that expect 8513 depend
        // on that.
        EXPECT_EQ(NetGameExists(), 0) << c.what;
    }
}

TEST_F(NetCommandsTest, NumbersAreHandedOutLowestFirstAndReused) {
    CreateNetGame("Lobby", "Ann", 255);
    ASSERT_EQ(NetGameExists(), 1);
    // Ann, the hosting player, has not taken number 1 at this point, so Bob gets it.
    EXPECT_EQ(CreateNetPlayerNumber("Bob"), 1);
    EXPECT_EQ(CreateNetPlayerNumber("Cy"), 2);
    EXPECT_EQ(CreateNetPlayerNumber("Di"), 3);
    // Leaves 1 and 3 in use, so Ed must get the gap at 2 and not 4.
    DestroyNetPlayer(2);
    EXPECT_EQ(CreateNetPlayerNumber("Ed"), 2);
    lastSoft = 0;
    // Hosting while a game runs is refused with a soft code, and the running game stays open.
    CreateNetGame("Other", "Ann", 2);
    EXPECT_EQ(lastSoft, 8515);
    EXPECT_EQ(NetGameExists(), 1);
    // A message from one local player to another arrives like any other.
    SendNetMessageInteger(3, 7);
    // Takes the next queued message and makes it the current one, which the NetMessage calls below
    // then read.
    GetNetMessage();
    EXPECT_EQ(NetMessageExists(), 1);
    EXPECT_EQ(NetMessageInteger(), 7);
    EXPECT_EQ(NetMessagePlayerTo(), 3);
    // An integer message read as another kind gives 0 or an empty string, not its bytes
    // reinterpreted.
    EXPECT_EQ(NetMessageFloat(), 0.0f);
    char* text = NetMessageString(nullptr);
    EXPECT_STREQ(text, "");
    AllocOrFreeString(&text, 0);
}

TEST_F(NetCommandsTest, JoinOrCreateHostsWhenNoSessionAnswers) {
    EXPECT_EQ(JoinOrCreateNetGame("Lobby", "Ann", 4, 1), 1);
    EXPECT_EQ(NetGameExists(), 1);
    ChecklistForNetPlayers();
    CoreRecord* r = GetCoreRecord();
    // Stops the test here if the list is empty, because the lines below read entry 0.
    ASSERT_EQ(r->checklistCount, 1);
    EXPECT_STREQ(r->checklist[0].string, "Ann");
    EXPECT_EQ(r->checklist[0].valueA, 1);
    EXPECT_EQ(r->checklist[0].valueC, 1);
    EXPECT_EQ(r->checklist[0].valueD, 1);
}

TEST_F(NetCommandsTest, HostingWithTwoAndWith255PlayersWorks) {
    // The smallest and largest accepted counts; 1 and 256 are refused in the table above. The
    // second round also shows that hosting works again after a close.
    for (int players : {2, 255}) {
        error_ = 0;
        CreateNetGame("Lobby", "Ann", players);
        EXPECT_EQ(NetGameExists(), 1) << players;
        EXPECT_EQ(error_, 0);
        CloseNetGame();
        EXPECT_EQ(NetGameExists(), 0);
    }
}

}  // namespace

#include "media2d/bitmap/bitmap_commands.h"
#include "objects/object/object_library.h"
#include "tests/support/engine_fixture.h"

namespace {

// In the started engine the exists tests of bitmaps, objects and meshes are bound: a bitmap
// or mesh that exists passes the check (the send then stops only for want of a game).
TEST(NetEngineServicesTest, BitmapObjectAndMeshExistsAreBound) {
    ASSERT_EQ(vantor::testing::StartHeadlessEngine(), 0);
    const vantor::multiplayer::MultiplayerServices& s = vantor::multiplayer::Services();
    // The pointers are called below, so a missing one has to end the test rather than crash it.
    ASSERT_NE(s.bitmapExists, nullptr);
    ASSERT_NE(s.objectExists, nullptr);
    ASSERT_NE(s.meshExists, nullptr);
    CreateBitmap(4, 16, 16);
    EXPECT_EQ(s.bitmapExists(4), 1);
    EXPECT_EQ(s.bitmapExists(5), 0);
    const float triangle[3 * 8] = {};
    // Three vertices of 32 bytes each, which is 8 floats per vertex and matches the array of 3 *
    // 8.
    vantor::objects::object::MakeMeshFromData(7, 0x112, 32, reinterpret_cast<const BYTE*>(triangle), 3);
    EXPECT_EQ(s.meshExists(7), 1);
    EXPECT_EQ(s.meshExists(8), 0);
    // Mesh 7 must not count as object 7; this would catch the object test being bound to the mesh
    // one.
    EXPECT_EQ(s.objectExists(7), 0);
}

}  // namespace
