// Programs started and stopped, and file maps shared with a second process (a Python
// program reading and writing the shared memory object by its bytes).
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cstring>
#include <functional>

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

// The shared memory object behind a file map of this name (characters outside [A-Za-z0-9._-]
// as %XX, after the user's id).
std::string MapObject(const std::string& name) {
    std::string object = "/vantor-" + std::to_string(::getuid()) + "-";
    for (unsigned char c : name) {
        if (std::isalnum(c) || c == '.' || c == '_' || c == '-') {
            object += static_cast<char>(c);
        } else {
            char hex[4];
            std::snprintf(hex, sizeof hex, "%%%02X", c);
            object += hex;
        }
    }
    return object;
}

// Makes the object of a map as someone else could: of 1024 bytes, value at 0, with mode.
bool PlantMap(const std::string& object, int value, mode_t mode) {
    const int fd = ::shm_open(object.c_str(), O_RDWR | O_CREAT | O_EXCL, 0600);
    if (fd < 0) return false;
    const bool ok = ::ftruncate(fd, 1024) == 0 && ::pwrite(fd, &value, 4, 0) == 4 && ::fchmod(fd, mode) == 0;
    ::close(fd);
    return ok;
}

int ValueIn(const std::string& object) {
    int value = -1;
    const int fd = ::shm_open(object.c_str(), O_RDONLY, 0);
    if (fd >= 0) {
        if (::pread(fd, &value, 4, 0) != 4) value = -2;
        ::close(fd);
    }
    return value;
}

// The exit code of body run in a forked child that ends through exit (its exit handlers
// run); -1 when it died.
int InChild(const std::function<int()>& body) {
    const pid_t child = ::fork();
    if (child == 0) std::exit(body());
    int status = 0;
    if (child < 0 || ::waitpid(child, &status, 0) != child) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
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
    for (int i = 0; i < 300 && !fs::exists(root_ / "waited.txt"); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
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
    std::string object = "/dev/shm/vantor-" + std::to_string(::getuid()) + "-vantor%20test%20map%20" +
                         std::to_string(::getpid());
    const std::string script =
        "import sys\n"
        "p=sys.argv[1]\n"
        "b=open(p,'rb').read()\n"
        "print(len(b), int.from_bytes(b[0:4],'little',signed=True), int.from_bytes(b[4:8],'little'), b[8:12].hex(), "
        "flush=True)\n"
        "f=open(p,'r+b'); f.seek(8); f.write(b'z'*1016); f.close()\n";
    vantor::testing::ChildProcess peer;
    ASSERT_TRUE(peer.Start("/usr/bin/python3", {"-c", script, object}));
    std::string line;
    ASSERT_TRUE(peer.ReadLine(line, 10000));
    EXPECT_EQ(line, "1024 -5 3 62796500");
    while (peer.Running()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_EQ(Take(ReadFileMapString(name.c_str())), std::string(1000, 'z'));
}

TEST_F(FileProgramsTest, AMapShrunkByAnotherProcessIsRefusedNotFatal) {
    const std::string name = "shrunk map " + std::to_string(::getpid());
    WriteFileMapValue(name.c_str(), 5);
    WriteFileMapString(name.c_str(), "text");
    ASSERT_EQ(ReadFileMapValue(name.c_str()), 5);
    vantor::testing::ChildProcess shrinker;
    ASSERT_TRUE(shrinker.Start("/usr/bin/python3",
                               {"-c", "import os,sys\nos.truncate(sys.argv[1], 0)\nprint('done', flush=True)\n",
                                "/dev/shm" + MapObject(name)}));
    std::string line;
    ASSERT_TRUE(shrinker.ReadLine(line, 20000));
    ASSERT_EQ(line, "done");
    // A view of the missing bytes would fault; the map under its 1,024 bytes is not used.
    EXPECT_EQ(ReadFileMapValue(name.c_str()), 0);
    EXPECT_EQ(Take(ReadFileMapString(name.c_str())), "");
    WriteFileMapValue(name.c_str(), 6);
    WriteFileMapString(name.c_str(), "more");
    struct stat st;
    ASSERT_EQ(::stat(("/dev/shm" + MapObject(name)).c_str(), &st), 0);
    EXPECT_EQ(st.st_size, 0);
}

TEST_F(FileProgramsTest, MapsOthersCanReachAreNotUsed) {
    // Made first with read and write open to group and others: neither read nor written.
    const std::string open = "open map " + std::to_string(::getpid());
    ASSERT_TRUE(PlantMap(MapObject(open), 42, 0666));
    EXPECT_EQ(ReadFileMapValue(open.c_str()), 0);
    WriteFileMapValue(open.c_str(), 9);
    WriteFileMapString(open.c_str(), "secret");
    EXPECT_EQ(ValueIn(MapObject(open)), 42);
    ::shm_unlink(MapObject(open).c_str());

    // Made first by another user (possible only for root to arrange here).
    if (::geteuid() == 0) {
        const std::string theirs = "their map " + std::to_string(::getpid());
        const std::string object = MapObject(theirs);
        ASSERT_EQ(InChild([&] {
                      if (::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0) return 2;
                      return PlantMap(object, 7, 0600) ? 0 : 3;
                  }),
                  0);
        EXPECT_EQ(ReadFileMapValue(theirs.c_str()), 0);
        WriteFileMapString(theirs.c_str(), "secret");
        WriteFileMapValue(theirs.c_str(), 9);
        EXPECT_EQ(ValueIn(object), 7);
        ::shm_unlink(object.c_str());
    }
}

TEST_F(FileProgramsTest, MapNamesGoWhenTheirProgramEnds) {
    const std::string name = "ending map " + std::to_string(::getpid());
    const std::string object = MapObject(name);
    ASSERT_EQ(InChild([&] {
                  WriteFileMapValue(name.c_str(), 3);
                  return ValueIn(object) == 3 ? 0 : 1;
              }),
              0);
    EXPECT_EQ(ValueIn(object), -1) << "left in /dev/shm";
    ::shm_unlink(object.c_str());
    // A name another process made and this one only opened stays for its maker.
    ASSERT_TRUE(PlantMap(object, 11, 0600));
    ASSERT_EQ(InChild([&] { return ReadFileMapValue(name.c_str()) == 11 ? 0 : 1; }), 0);
    EXPECT_EQ(ValueIn(object), 11);
    ::shm_unlink(object.c_str());
}

}  // namespace
