// The VANTOR_INPUT script: reading it, and its events reaching the input devices on time.
#include "platform/testing/clock.h"
#include "platform/win32/input_script_hooks.h"
#include "tests/runtime/input/input_fixture.h"

namespace {

class InputScript : public vantor::testing::InputLibraryTest {
protected:
    // The manual clock has to be in place before the library is set up; from then on the tests
    // move script time through RunAt.
    void BeforeSetup() override { vantor::testing::UseManualClock(5000, 1); }
    // The script is cleared while the library still exists, so no pending event is left over for
    // the next test.
    void TearDown() override {
        vantor::testing::ClearInputScript();
        InputLibraryTest::TearDown();
    }
    // The advance counts from the clock's present time, not from the script's start, so the calls
    // in a test add up: RunAt(9) and then RunAt(1) reach script time 10.
    static void RunAt(uint64_t advance) {
        vantor::testing::AdvanceClock(advance);
        vantor::testing::RunInputScript();
    }
};

TEST_F(InputScript, EventsArriveAtTheirTimes) {
    ASSERT_TRUE(
        vantor::testing::LoadInputScript("# keys by scan code\n"
                                         "10 keydown 0x1E\n"
                                         "+10 keyup 30   # relative time\n"
                                         "30 moveby 7 -2\n"
                                         "30 buttondown left\n"
                                         "40 buttonup 0\n"
                                         "40 wheel -1\n"));
    vantor::testing::RunInputScript();  // the script's time starts here
    EXPECT_EQ(IsKeyDown(0x1E), 0);
    RunAt(9);
    EXPECT_EQ(IsKeyDown(0x1E), 0);
    // 9 + 1 reaches the time of the first line exactly, so an event is due at its time and not
    // only after it.
    RunAt(1);
    EXPECT_EQ(IsKeyDown(0x1E), 1);
    // "+10" counts from the line before it, so the key goes up at 10 + 10 = 20. The script's
    // decimal 30 is the same key as 0x1E.
    RunAt(10);
    EXPECT_EQ(IsKeyDown(0x1E), 0);
    // Two lines share time 30, and a single pass has to play both.
    RunAt(10);
    EXPECT_EQ(GetMouseMoveX(), 7);
    EXPECT_EQ(GetMouseMoveY(), -2);
    EXPECT_EQ(GetMouseClick(), 1);
    EXPECT_FALSE(vantor::testing::InputScriptFinished());
    // Button 0 is the one pressed as "left", and one wheel step back counts -120.
    RunAt(10);
    EXPECT_EQ(GetMouseClick(), 0);
    EXPECT_EQ(GetMouseZ(), -120);
    EXPECT_TRUE(vantor::testing::InputScriptFinished());
}

TEST_F(InputScript, TypedTextPressesOneKeyPerPass) {
    ASSERT_TRUE(vantor::testing::LoadInputScript("0 text Ab\n"));
    vantor::testing::RunInputScript();
    EXPECT_EQ(IsKeyDown(0x2A), 1);  // shift held for the capital
    EXPECT_EQ(IsKeyDown(0x1E), 1);
    vantor::testing::RunInputScript();  // the same pass: nothing more yet
    EXPECT_EQ(IsKeyDown(0x1E), 1);
    // A release takes a pass of its own: A and shift go up at 1, b goes down at 2 and up at 3.
    RunAt(1);
    EXPECT_EQ(IsKeyDown(0x1E), 0);
    EXPECT_EQ(IsKeyDown(0x2A), 0);
    RunAt(1);
    EXPECT_EQ(IsKeyDown(0x30), 1);
    EXPECT_EQ(IsKeyDown(0x2A), 0);
    RunAt(1);
    EXPECT_EQ(IsKeyDown(0x30), 0);
    EXPECT_TRUE(vantor::testing::InputScriptFinished());
}

TEST_F(InputScript, BadLinesAreReportedAndSkipped) {
    std::string errors;
    EXPECT_FALSE(
        vantor::testing::LoadInputScript("soon keydown 30\n"
                                         "5 fly away\n"
                                         "6 keydown 999\n"
                                         "7 move 1\n"
                                         "8 buttondown thumb\n"
                                         "9 text caf\xe9\n"
                                         "3 keydown 30\n"
                                         "2 keydown 31\n"
                                         "10 keydown 32\n"
                                         "11 keyup 30\n"
                                         "11 keyup 32\n",
                                         &errors));
    for (int line : {1, 2, 3, 4, 5, 6, 8})
        EXPECT_NE(errors.find("line " + std::to_string(line) + ":"), std::string::npos) << errors;
    for (int line : {7, 9, 10, 11})
        EXPECT_EQ(errors.find("line " + std::to_string(line) + ":"), std::string::npos) << errors;
    vantor::testing::RunInputScript();
    RunAt(10);
    // The good lines still play.
    EXPECT_EQ(IsKeyDown(30), 1);
    // Key 31 stays up because its only line, the eighth, was rejected.
    EXPECT_EQ(IsKeyDown(31), 0);
    EXPECT_EQ(IsKeyDown(32), 1);
    RunAt(1);
    EXPECT_EQ(IsKeyDown(30), 0);
    EXPECT_TRUE(vantor::testing::InputScriptFinished());
    EXPECT_FALSE(vantor::testing::LoadInputScriptFile("/nonexistent/script", &errors));
    EXPECT_TRUE(vantor::testing::InputScriptFinished());
}

}  // namespace
