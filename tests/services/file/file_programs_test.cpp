// Programs started and stopped, and file maps shared with a second process (a Python
// program reading and writing the shared memory object by its bytes).
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "runtime/core/core_record.h"
#include "runtime/core/errors_hooks.h"
#include "services/file/file_commands.h"
#include "services/file/file_library.h"
#include "tests/support/child_process.h"

namespace fs = std::filesystem;

namespace {

std::string Take(char* text) {
    std::string s = text ? text : "";
    if (text) AllocOrFreeString(&text, 0);
    return s;
}

bool WaitUntilStopped(int id) {
    for (int i = 0; i < 500; ++i) {
        if (!IsExecutableRunning(id)) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

class FileProgramsTest : public ::testing::Test {
protected:
    void SetUp() override {
        root_ = fs::temp_directory_path() / ("vantor-programs-" + std::to_string(::getpid()));
        fs::remove_all(root_);
        fs::create_directories(root_ / "work");
        fs::current_path(root_);
        vantor::file::Constructor();
        vantor::file::PassCoreData(GetCoreRecord());
    }
    void TearDown() override {
        vantor::file::Destructor();
        fs::current_path(fs::temp_directory_path());
        fs::remove_all(root_);
    }
    fs::path root_;
};

TEST_F(FileProgramsTest, ProgramsRunAndEnd) {
    const int id = StartExecutable("/bin/sleep", "0.2", "");
    ASSERT_NE(id, 0);
    EXPECT_EQ(IsExecutableRunning(id), 1);
    EXPECT_TRUE(WaitUntilStopped(id));
    const int stopped = StartExecutable("/bin/sleep", "30", "");
    ASSERT_NE(stopped, 0);
    StopExecutable(stopped);
    EXPECT_TRUE(WaitUntilStopped(stopped));
    StopExecutable(0);
    EXPECT_EQ(IsExecutableRunning(0), 0);
    EXPECT_EQ(StartExecutable("/no/such/program", "", ""), 0);
    // A process this program did not start is never stopped.
    StopExecutable(static_cast<int>(::getppid()));
    EXPECT_EQ(IsExecutableRunning(static_cast<int>(::getppid())), 1);
}

TEST_F(FileProgramsTest, CommandLinesAndWorkingFolders) {
    struct Case {
        const char* arguments;
        std::string folder;
        fs::path output;
        const char* expected;
    };
    const Case cases[] = {
        {"-c \"pwd > out.txt\"", "work", root_ / "work" / "out.txt", nullptr},
        // Quotes group words; a backslash before a quote makes it a plain quote, which sh reads.
        {"-c \"echo 'a b' \\\"q\\\" > out2.txt\"", "", root_ / "out2.txt", "a b q\n"},
        {"-c \"pwd > out3.txt\"", (root_ / "work").string(), root_ / "work" / "out3.txt", nullptr},
    };
    for (const Case& c : cases) {
        const int id = StartExecutable("/bin/sh", c.arguments, c.folder.c_str());
        ASSERT_NE(id, 0) << c.arguments;
        ASSERT_TRUE(WaitUntilStopped(id));
        std::ifstream in(c.output);
        std::string text((std::istreambuf_iterator<char>(in)), {});
        EXPECT_EQ(text, c.expected ? std::string(c.expected) : (root_ / "work").string() + "\n") << c.arguments;
    }
    EXPECT_EQ(StartExecutable("/bin/sh", std::string(600, 'x').c_str(), ""), 0);
}

TEST_F(FileProgramsTest, WaitingReturnsWhenTheProgramEnds) {
    std::ofstream(root_ / "job.sh") << "#!/bin/sh\nsleep 0.2\necho done > waited.txt\n";
    fs::permissions(root_ / "job.sh", fs::perms::owner_all);
    const auto start = std::chrono::steady_clock::now();
    ExecuteFileAndWait("job.sh", "", "", 1);
    EXPECT_TRUE(fs::exists(root_ / "waited.txt"));
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(150));
    fs::remove(root_ / "waited.txt");
    ExecuteFileAndWait("job.sh", "", "", 0);  // returns at once
    EXPECT_FALSE(fs::exists(root_ / "waited.txt"));
    for (int i = 0; i < 300 && !fs::exists(root_ / "waited.txt"); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_TRUE(fs::exists(root_ / "waited.txt"));
    int soft = 0;
    static int* observed = &soft;
    vantor::testing::SetSoftErrorObserver([](int code, bool) { *observed = code; });
    ExecuteFile("missing.sh", "", "");
    EXPECT_EQ(soft, 8103);
}

TEST_F(FileProgramsTest, FileMapsAreSharedWithTheirByteLayout) {
    const std::string name = "vantor test map " + std::to_string(::getpid());
    EXPECT_EQ(ReadFileMapValue(name.c_str()), 0);
    EXPECT_EQ(Take(ReadFileMapString(name.c_str())), "");
    WriteFileMapValue(name.c_str(), -5);
    WriteFileMapString(name.c_str(), "hello there");
    WriteFileMapString(name.c_str(), "bye");  // a shorter text after a longer one
    EXPECT_EQ(ReadFileMapValue(name.c_str()), -5);
    EXPECT_EQ(Take(ReadFileMapString(name.c_str())), "bye");
    WriteFileMapString(name.c_str(), std::string(1001, 'x').c_str());  // too long: unchanged
    EXPECT_EQ(Take(ReadFileMapString(name.c_str())), "bye");
    WriteFileMapString(name.c_str(), std::string(1000, 'y').c_str());
    EXPECT_EQ(Take(ReadFileMapString(name.c_str())), std::string(1000, 'y'));
    WriteFileMapString(name.c_str(), "bye");

    // A second process sees the bytes and writes a text without a terminator.
    std::string object = "/dev/shm/vantor-" + std::to_string(::getuid()) + "-vantor%20test%20map%20" + std::to_string(::getpid());
    const std::string script =
        "import sys\n"
        "p=sys.argv[1]\n"
        "b=open(p,'rb').read()\n"
        "print(len(b), int.from_bytes(b[0:4],'little',signed=True), int.from_bytes(b[4:8],'little'), b[8:12].hex(), flush=True)\n"
        "f=open(p,'r+b'); f.seek(8); f.write(b'z'*1016); f.close()\n";
    vantor::testing::ChildProcess peer;
    ASSERT_TRUE(peer.Start("/usr/bin/python3", {"-c", script, object}));
    std::string line;
    ASSERT_TRUE(peer.ReadLine(line, 10000));
    EXPECT_EQ(line, "1024 -5 3 62796500");
    while (peer.Running()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_EQ(Take(ReadFileMapString(name.c_str())), std::string(1000, 'z'));
}

}  // namespace
