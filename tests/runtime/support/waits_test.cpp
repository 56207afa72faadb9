#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "platform/testing/clock.h"
#include "platform/win32/time.h"
#include "runtime/core/core_record.h"
#include "runtime/core/library_slots.h"
#include "runtime/core/window.h"
#include "runtime/support/maths_commands.h"

namespace {

// Every message service runs the music library's per-frame entry: a stand-in there counts
// the passes and plays the user's part (keys, buttons, closing the window).
int passes = 0;
void (*onPass)(int pass) = nullptr;
void CountPass() {
    ++passes;
    if (onPass) onPass(passes);
}

class MathsWaits : public ::testing::Test {
protected:
    void SetUp() override {
        passes = 0;
        onPass = nullptr;
        vantor::core::Slots().music.update = CountPass;
        vantor::core::Window().lastKey = 0;
        vantor::core::Window().quitMessageSeen = 0;
        GetCoreRecord()->mouseButtons = 0;
    }
    void TearDown() override {
        vantor::core::Slots().music.update = nullptr;
        vantor::core::Window().quitMessageSeen = 0;
        vantor::testing::UseRealClock();
    }
};

TEST_F(MathsWaits, WaitMillisecondsOnTheManualClock) {
    struct Case {
        uint64_t start;
        unsigned int wait;
    } cases[] = {
        {1000, 0},
        {1000, 10},
        // Across the 32-bit wrap of timeGetTime: the wait still lasts its full time.
        {(1ull << 32) - 5, 10},
        {(1ull << 32) - 1, 1},
        {(1ull << 32) - 300, 1000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.start);
        vantor::testing::UseManualClock(c.start, 1);
        passes = 0;
        WaitMilliseconds(c.wait);
        // One millisecond per pass; the wait ends once more than its time has gone by.
        EXPECT_EQ(passes, int(c.wait) + 1);
        EXPECT_EQ(static_cast<DWORD>(timeGetTime() - static_cast<DWORD>(c.start)), c.wait + 1);
    }
}

TEST_F(MathsWaits, WaitMillisecondsEndsOnQuit) {
    vantor::testing::UseManualClock(0, 1);
    onPass = [](int pass) {
        if (pass == 3) vantor::core::Window().quitMessageSeen = 1;
    };
    WaitMilliseconds(100000);
    EXPECT_EQ(passes, 4);
}

TEST_F(MathsWaits, WaitForKeyWaitsForReleaseThenPress) {
    vantor::testing::UseManualClock(0, 1);
    vantor::core::Window().lastKey = 65;  // held when the wait starts
    onPass = [](int pass) {
        if (pass == 3) vantor::core::Window().lastKey = 0;
        if (pass == 6) vantor::core::Window().lastKey = 66;
    };
    WaitForKey();
    EXPECT_EQ(passes, 6);
}

TEST_F(MathsWaits, WaitForMouseWaitsForReleaseThenPress) {
    vantor::testing::UseManualClock(0, 1);
    GetCoreRecord()->mouseButtons = 1;
    onPass = [](int pass) {
        if (pass == 2) GetCoreRecord()->mouseButtons = 0;
        if (pass == 5) GetCoreRecord()->mouseButtons = 2;
    };
    WaitForMouse();
    EXPECT_EQ(passes, 5);
    GetCoreRecord()->mouseButtons = 0;
}

TEST_F(MathsWaits, KeyAndMouseWaitsEndOnQuit) {
    vantor::testing::UseManualClock(0, 1);
    onPass = [](int pass) {
        if (pass == 4) vantor::core::Window().quitMessageSeen = 1;
    };
    WaitForKey();
    EXPECT_EQ(passes, 5);
    passes = 0;
    WaitForMouse();  // the quit stays seen: returns after one pass
    EXPECT_EQ(passes, 1);
}

TEST_F(MathsWaits, InputCharacterIsTheLastTypedCharacter) {
    auto take = [](char* text) {
        std::string copy = text;
        AllocOrFreeString(&text, 0);
        return copy;
    };
    vantor::core::Window().lastCharacter = 'q';
    EXPECT_EQ(take(InputCharacter()), "q");
    char* previous = InputCharacter();
    vantor::core::Window().lastCharacter = 0;
    EXPECT_EQ(take(InputCharacter(previous)), "");
}

}  // namespace
