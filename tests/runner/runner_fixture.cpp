// Tests the forking main runs in its own test (check_runner): each outcome it must tell apart.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>

namespace {

int touched = 0;

TEST(Mixed, Passes) {
    EXPECT_EQ(touched, 0);
    touched = 1;
}

TEST(Mixed, SeesNothingTheTestBeforeChanged) {
    EXPECT_EQ(touched, 0);
    touched = 1;
}

TEST(Mixed, Fails) { EXPECT_EQ(touched, 2); }

TEST(Mixed, Skips) { GTEST_SKIP() << "skipped on purpose"; }

TEST(Mixed, Aborts) { std::abort(); }

// What the child's timer does when a test runs too long.
TEST(Mixed, RunsOutOfTime) { std::raise(SIGALRM); }

TEST(Mixed, DISABLED_NeverRuns) { FAIL(); }

int* kept = nullptr;

TEST(Leaks, LosesMemory) {
    kept = new int[4];
    kept = nullptr;
}

}  // namespace
