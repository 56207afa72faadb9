// The main of every test program. Run plainly it is GoogleTest's own main. Given
// --vantor_suite=NAME it runs that suite's tests (or part K of N of them, --vantor_part=K/N),
// each in a child forked from this process: a test keeps its own process, as the libraries'
// module-level state needs, without paying for a program start (loading, relocation, static
// set-up) per test. The sanitizers' leak check runs at each child's exit.
//   --vantor_timeout=S   a test running longer than S seconds is stopped and fails
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "tests/support/graphics_libraries.h"

namespace {

// A child's exit status: passed or skipped, and whether its test loaded the GL libraries; any
// other status fails.
constexpr int kPassedStatus = 0;
constexpr int kSkippedStatus = 200;
constexpr int kPassedDrawingStatus = 201;
constexpr int kSkippedDrawingStatus = 202;

struct Options {
    std::string suite;
    int part = 0;
    int parts = 1;
    unsigned timeout = 0;
};

bool ReadOptions(int argc, char** argv, Options& options) {
    for (int i = 1; i < argc; ++i) {
        const char* arg = argv[i];
        if (std::strncmp(arg, "--vantor_suite=", 15) == 0) {
            options.suite = arg + 15;
        } else if (std::strncmp(arg, "--vantor_part=", 14) == 0) {
            if (std::sscanf(arg + 14, "%d/%d", &options.part, &options.parts) != 2 || options.parts < 1 ||
                options.part < 0 || options.part >= options.parts) {
                std::fprintf(stderr, "bad %s\n", arg);
                return false;
            }
        } else if (std::strncmp(arg, "--vantor_timeout=", 17) == 0) {
            options.timeout = static_cast<unsigned>(std::strtoul(arg + 17, nullptr, 10));
        }
    }
    return true;
}

bool Disabled(const char* name) { return std::strncmp(name, "DISABLED_", 9) == 0; }

// The suite's tests in registration order; part K of N is the K-th of N even runs of them.
std::vector<std::string> TestsOfPart(const Options& options) {
    std::vector<std::string> all;
    const testing::UnitTest& unit = *testing::UnitTest::GetInstance();
    for (int s = 0; s < unit.total_test_suite_count(); ++s) {
        const testing::TestSuite& suite = *unit.GetTestSuite(s);
        if (options.suite != suite.name() || Disabled(suite.name())) continue;
        for (int t = 0; t < suite.total_test_count(); ++t) {
            const testing::TestInfo& info = *suite.GetTestInfo(t);
            if (!Disabled(info.name())) all.push_back(std::string(suite.name()) + "." + info.name());
        }
    }
    const size_t size = (all.size() + options.parts - 1) / options.parts;
    const size_t first = std::min(all.size(), size * options.part);
    const size_t last = std::min(all.size(), first + size);
    return {all.begin() + first, all.begin() + last};
}

[[noreturn]] void RunInChild(const std::string& name, unsigned timeout) {
    GTEST_FLAG_SET(filter, name);
    if (timeout) alarm(timeout);
    const int result = RUN_ALL_TESTS();
    if (result != 0) std::exit(result);
    const bool skipped = testing::UnitTest::GetInstance()->skipped_test_count() > 0;
    const bool drew = dlopen("libEGL_mesa.so.0", RTLD_LAZY | RTLD_NOLOAD) != nullptr;
    // exit, not _exit: the leak check and the libraries' own clean-up run at exit.
    std::exit(drew ? (skipped ? kSkippedDrawingStatus : kPassedDrawingStatus)
                   : (skipped ? kSkippedStatus : kPassedStatus));
}

int RunForked(const Options& options) {
    const std::vector<std::string> tests = TestsOfPart(options);
    if (tests.empty()) {
        std::fprintf(stderr, "no test in suite %s part %d/%d\n", options.suite.c_str(), options.part, options.parts);
        return 1;
    }
    int passed = 0;
    int skipped = 0;
    bool loaded = false;
    std::vector<std::string> failed;
    for (const std::string& name : tests) {
        std::fflush(nullptr);  // buffered output would be written again by the child
        const auto started = std::chrono::steady_clock::now();
        const pid_t child = fork();
        if (child < 0) {
            std::perror("fork");
            return 1;
        }
        if (child == 0) RunInChild(name, options.timeout);
        int status = 0;
        while (waitpid(child, &status, 0) < 0) {
            if (errno != EINTR) {
                std::perror("waitpid");
                return 1;
            }
        }
        const long ms = static_cast<long>(
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started).count());
        std::string why;
        const int code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        if (code == kPassedDrawingStatus || code == kSkippedDrawingStatus) {
            if (!loaded) vantor::testing::LoadGraphicsLibraries();
            loaded = true;
        }
        if (code == kPassedStatus || code == kPassedDrawingStatus) {
            ++passed;
            continue;
        }
        if (code == kSkippedStatus || code == kSkippedDrawingStatus) {
            ++skipped;
            continue;
        }
        if (WIFSIGNALED(status) && WTERMSIG(status) == SIGALRM) {
            why = "timed out after " + std::to_string(options.timeout) + " s";
        } else if (WIFSIGNALED(status)) {
            why = std::string("killed by signal ") + strsignal(WTERMSIG(status));
        } else {
            why = "exit status " + std::to_string(WEXITSTATUS(status));
        }
        // The child's own report ends where it died; this line says how.
        failed.push_back(name + ": " + why);
        std::printf("[ PROCESS  ] %s: %s after %ld ms\n", name.c_str(), why.c_str(), ms);
    }
    std::printf("[==========] %zu tests, each in its own process: %d passed, %d skipped, %zu failed\n", tests.size(),
                passed, skipped, failed.size());
    for (const std::string& name : failed) std::printf("[ PROCESS  ] failed: %s\n", name.c_str());
    return failed.empty() ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    // The software rasteriser draws in the calling thread: CTest runs a test process per core
    // already, and a test's frames are too small for the driver's own threads to pay for their
    // start, their scenes and their hand-offs. Pixels are the same either way.
    setenv("LP_NUM_THREADS", "0", 0);
    testing::InitGoogleTest(&argc, argv);
    Options options;
    if (!ReadOptions(argc, argv, options)) return 1;
    // Death tests start this program again with their own flag: those runs are plain ones.
    if (options.suite.empty() || !GTEST_FLAG_GET(internal_run_death_test).empty() || GTEST_FLAG_GET(list_tests)) {
        return RUN_ALL_TESTS();
    }
    return RunForked(options);
}
