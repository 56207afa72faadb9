// The FTP library against a real FTP server on loopback (Debian's pyftpdlib, started and
// killed by each test) and against a silent scripted server of the test's own.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <thread>

#include "platform/testing/clock.h"
#include "platform/wininet/wininet_hooks.h"
#include "runtime/core/core_record.h"
#include "services/ftp/ftp_commands.h"
#include "services/ftp/ftp_library.h"
#include "tests/support/child_process.h"
#include "tests/test_paths.h"

namespace fs = std::filesystem;

namespace {

// Drives the FTP commands through their public functions and checks return codes, failure texts
// and the files left on both sides. The commands take no connection handle, so the connection, the
// running download and the last failure are shared by the whole process, and each fixture
// disconnects when a test ends. One fixture talks to a real server in a child process. The
// remaining tests use scripted servers on a thread inside the test program, which go silent or
// send slowly. Downloads are given relative local names, so each setup first moves the working
// directory into a scratch folder.
constexpr const char* kUser = "player";
constexpr const char* kPassword = "test-only-password";

// Makes content that can be rebuilt from its length and seed. As 131 is odd, each run of 256 bytes
// holds every byte value once, including zeros and line ends. With seed 7 the content starts 7,
// 138, 13, the third being 2 * 131 + 7 = 269 cut to its low eight bits.
std::string Bytes(std::size_t n, unsigned seed) {
    std::string s(n, '\0');
    for (std::size_t i = 0; i < n; ++i) s[i] = static_cast<char>((i * 131u + seed) & 0xFF);
    return s;
}

// The stream is a temporary that closes at the end of its statement, so the bytes are written out
// before the caller goes on to use the file.
void WriteFile(const fs::path& path, const std::string& bytes) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
}

// A file that cannot be opened reads as an empty string, so a missing file shows up as a content
// mismatch.
std::string ReadFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Copies a string handed out by the library and then gives the original back through
// AllocOrFreeString with size 0. A null pointer becomes an empty string. The argument must not be
// used after the call.
std::string TakeString(char* text) {
    std::string s = text ? text : "";
    if (text) AllocOrFreeString(&text, 0);
    return s;
}

class FtpTest : public ::testing::Test {
protected:
    // The server is started last because it serves home_, which must exist by then. The process id
    // in the folder name keeps test programs running side by side apart, and the first remove_all
    // clears what an earlier process with the same id may have left.
    void SetUp() override {
        root_ = fs::temp_directory_path() / ("vantor-ftp-" + std::to_string(::getpid()));
        fs::remove_all(root_);
        home_ = root_ / "home";
        local_ = root_ / "local";
        fs::create_directories(home_ / "empty");
        fs::create_directories(local_);
        WriteFile(home_ / "a.txt", "hello");
        WriteFile(home_ / "b.bin", Bytes(3572, 7));
        WriteFile(home_ / "sub" / "c.txt", "in a folder");
        fs::current_path(local_);
        vantor::ftp::PassCoreData(GetCoreRecord());
        StartServer();
    }
    // The order matters: the connection is closed while the server still runs, the timeouts go
    // back to their defaults for the next test, and the working directory leaves the tree before
    // the tree is deleted.
    void TearDown() override {
        FtpDisconnect();
        vantor::testing::SetFtpTimeouts(vantor::testing::FtpTimeouts{});
        server_.Kill();
        fs::current_path(fs::temp_directory_path());
        fs::remove_all(root_);
    }

    // The server's first output line is the port it listens on, so reading that line also waits
    // until it is up. A failed assertion here counts as a fatal failure in SetUp, and the test
    // body is then skipped.
    void StartServer() {
        ASSERT_TRUE(
            server_.Start("/usr/bin/python3", {std::string(vantor::testing::TestDataFolder()) + "/ftp_server.py",
                                               home_.string(), kUser, kPassword, "60"}));
        std::string port;
        // Wide: a loaded machine can take many seconds to start Python and its FTP module.
        ASSERT_TRUE(server_.ReadLine(port, 60000)) << "the FTP server did not start";
        address_ = "127.0.0.1:" + port;
    }

    int Connect() { return FtpConnect(address_.c_str(), kUser, kPassword); }

    // Walks the current remote folder and maps each name to its type and size. Name, type and size
    // all describe the current entry, so they are read before FtpFindNext moves on. The map sorts
    // by name, which makes the server's listing order irrelevant.
    std::map<std::string, std::pair<int, int>> Listing() {
        std::map<std::string, std::pair<int, int>> entries;
        for (int more = FtpFindFirst(); more; more = FtpFindNext()) {
            entries[TakeString(GetFtpFileName())] = {GetFtpFileType(), GetFtpFileSize()};
        }
        return entries;
    }

    // home_ is the server's root folder and local_ is the working directory, where relative
    // download names land and upload names are looked up.
    fs::path root_, home_, local_;
    std::string address_;
    vantor::testing::ChildProcess server_;
};

TEST_F(FtpTest, ConnectsOnceAndKeepsTheFirstConnection) {
    EXPECT_EQ(GetFtpStatus(), 0);
    ASSERT_EQ(Connect(), 1);
    EXPECT_EQ(GetFtpStatus(), 1);
    // A second connect is refused with 0 but must leave the first connection open, which the
    // status and the folder change below confirm.
    EXPECT_EQ(Connect(), 0);
    EXPECT_EQ(GetFtpStatus(), 1);
    EXPECT_EQ(FtpSetDir("sub"), 1);
    EXPECT_EQ(FtpDisconnect(), 1);
    EXPECT_EQ(GetFtpStatus(), 0);
}

TEST_F(FtpTest, WrongPasswordGivesTheServersReplyOnce) {
    EXPECT_EQ(FtpConnect(address_.c_str(), kUser, "wrong"), 0);
    EXPECT_EQ(GetFtpStatus(), 0);
    // The text is fetched before the flag, and fetching it leaves the flag set. GetFtpFailure
    // clears the flag as it reads it, so it gives 1 and then 0.
    EXPECT_EQ(TakeString(GetFtpFailureText()).substr(0, 3), "530");
    EXPECT_EQ(GetFtpFailure(), 1);
    EXPECT_EQ(GetFtpFailure(), 0);
    // The same library connects afterwards.
    EXPECT_EQ(Connect(), 1);
}

TEST_F(FtpTest, MissingFolderFailsAndTheConnectionLives) {
    ASSERT_EQ(Connect(), 1);
    // A command the server refuses sets the failure flag but does not cost the connection, unlike
    // a lost server, after which the status drops to 0.
    EXPECT_EQ(FtpSetDir("nowhere"), 0);
    EXPECT_EQ(GetFtpFailure(), 1);
    EXPECT_EQ(GetFtpStatus(), 1);
    EXPECT_EQ(FtpSetDir("sub"), 1);
}

TEST_F(FtpTest, ListsFilesAndFoldersWithTypesAndSizes) {
    ASSERT_EQ(Connect(), 1);
    auto entries = Listing();
    // Each value is {type, size}: type 0 is a file, type 1 a folder, and folders report size 0.
    std::map<std::string, std::pair<int, int>> expected{
        {"a.txt", {0, 5}}, {"b.bin", {0, 3572}}, {"sub", {1, 0}}, {"empty", {1, 0}}};
    EXPECT_EQ(entries, expected);
    // Once the listing has run out there is no current entry, which the type reports as -1.
    EXPECT_EQ(GetFtpFileType(), -1);

    ASSERT_EQ(FtpSetDir("empty"), 1);
    // An empty folder gives 0 just as a failed listing does. The status of 1 below shows that the
    // connection is still there.
    EXPECT_EQ(FtpFindFirst(), 0);
    EXPECT_EQ(GetFtpFileType(), -1);
    EXPECT_EQ(GetFtpStatus(), 1);
}

TEST_F(FtpTest, NonAsciiNamesAreListedInWindows1252AndOpenAsListed) {
    WriteFile(home_ / "caf\xC3\xA9.txt", "coffee");  // UTF-8 on the server
    ASSERT_EQ(Connect(), 1);
    auto entries = Listing();
    // The two UTF-8 bytes C3 A9 arrive as the single byte E9. The download then passes that listed
    // name back, so it has to be turned into the server's form again for the file to be found.
    ASSERT_TRUE(entries.count("caf\xE9.txt"));
    EXPECT_EQ(FtpDownload("caf\xE9.txt", "got.txt"), 1);
    EXPECT_EQ(ReadFile(local_ / "got.txt"), "coffee");
}

TEST_F(FtpTest, WholeDownloadIsByteEqual) {
    ASSERT_EQ(Connect(), 1);
    EXPECT_EQ(FtpDownload("b.bin", "copy.bin"), 1);
    EXPECT_EQ(ReadFile(local_ / "copy.bin"), ReadFile(home_ / "b.bin"));
    EXPECT_EQ(FtpDownload("missing.bin", "none.bin"), 0);
    // A refused download must not leave an empty local file behind.
    EXPECT_FALSE(fs::exists(local_ / "none.bin"));
    EXPECT_EQ(GetFtpStatus(), 1);
}

TEST_F(FtpTest, ProgressiveDownloadStepsByThreeBlocks) {
    ASSERT_EQ(Connect(), 1);
    // The listed size (3,572) replaces the given one and drives the percentage.
    ASSERT_EQ(FtpDownloadProgressive("b.bin", "step.bin", 1), 1);
    EXPECT_EQ(GetFtpProgress(), 0);
    FtpProceedDownload();
    // One step takes three blocks of 1,024 bytes, 3,072 in all. 100 / 3572 * 3072 is just over 86,
    // and the cast cuts it to 86.
    EXPECT_EQ(GetFtpProgress(), static_cast<int>(100.0 / 3572 * 3072));
    FtpProceedDownload();  // the 500-byte rest: one short read
    EXPECT_EQ(GetFtpProgress(), 100);
    // Progress of 100 does not yet mean finished: it takes one more step to meet the end of the
    // data and close the download, after which progress is -1.
    FtpProceedDownload();  // the end
    EXPECT_EQ(GetFtpProgress(), -1);
    EXPECT_EQ(ReadFile(local_ / "step.bin"), ReadFile(home_ / "b.bin"));
    EXPECT_EQ(GetFtpFailure(), 0);
    // The connection serves the next command.
    EXPECT_EQ(FtpSetDir("sub"), 1);
}

// The minimum rate counts only the time spent waiting on the server: a program that stops
// stepping for longer than a window keeps its download.
TEST_F(FtpTest, AProgressiveDownloadSurvivesAPauseLongerThanTheRateWindow) {
    auto timeouts = vantor::testing::GetFtpTimeouts();
    timeouts.transferMs = 2000;
    vantor::testing::SetFtpTimeouts(timeouts);
    ASSERT_EQ(Connect(), 1);
    ASSERT_EQ(FtpDownloadProgressive("b.bin", "paused.bin", 1), 1);
    FtpProceedDownload();
    std::this_thread::sleep_for(std::chrono::milliseconds(2500));  // the program is busy elsewhere
    // After the first step 500 of the 3,572 bytes are left, so a few steps suffice. The cap of 100
    // turns a download that never ends into a failed check instead of a hang.
    for (int i = 0; i < 100 && GetFtpProgress() != -1; ++i) FtpProceedDownload();
    EXPECT_EQ(GetFtpProgress(), -1);
    EXPECT_EQ(GetFtpFailure(), 0);
    EXPECT_EQ(ReadFile(local_ / "paused.bin"), ReadFile(home_ / "b.bin"));
}

TEST_F(FtpTest, TerminatingDeletesThePartialFile) {
    ASSERT_EQ(Connect(), 1);
    ASSERT_EQ(FtpDownloadProgressive("b.bin", "part.bin", 1), 1);
    FtpProceedDownload();
    EXPECT_TRUE(fs::exists(local_ / "part.bin"));
    FtpTerminateDownload();
    EXPECT_EQ(GetFtpProgress(), -1);
    EXPECT_FALSE(fs::exists(local_ / "part.bin"));
    // The connection must still work after the break-off: replies belonging to the ended transfer
    // must not be taken for the answer to this command.
    EXPECT_EQ(FtpSetDir("sub"), 1);
    EXPECT_EQ(GetFtpStatus(), 1);
}

TEST_F(FtpTest, UploadsAndDeletes) {
    ASSERT_EQ(Connect(), 1);
    // 70,000 bytes is more than 65,536, so a length cut to 16 bits would show as a difference in
    // the uploaded file.
    WriteFile(local_ / "up.dat", Bytes(70000, 3));
    EXPECT_EQ(FtpUpload("up.dat"), 1);
    EXPECT_EQ(ReadFile(home_ / "up.dat"), Bytes(70000, 3));
    EXPECT_EQ(FtpDelete("up.dat"), 1);
    EXPECT_FALSE(fs::exists(home_ / "up.dat"));
    // The file is already gone, so the server refuses the second delete. Neither this nor the
    // missing local file in the next upload ends the connection.
    EXPECT_EQ(FtpDelete("up.dat"), 0);
    EXPECT_EQ(FtpUpload("not-here.dat"), 0);
    EXPECT_EQ(GetFtpStatus(), 1);
}

TEST_F(FtpTest, DeadServerFailsTheNextCommandAndDisconnects) {
    ASSERT_EQ(Connect(), 1);
    server_.Kill();
    EXPECT_EQ(FtpSetDir("sub"), 0);
    // A lost connection is noticed by the command that fails on it, and that command also resets
    // the status. Later commands, such as the listing below, then fail for want of a connection.
    EXPECT_EQ(GetFtpStatus(), 0);
    EXPECT_EQ(GetFtpFailure(), 1);
    EXPECT_EQ(FtpFindFirst(), 0);
}

TEST_F(FtpTest, ADownloadCutOffMidwayKeepsNoPartialFile) {
    // Large enough that the server is still sending when it dies.
    WriteFile(home_ / "large.bin", Bytes(32 << 20, 1));
    ASSERT_EQ(Connect(), 1);
    ASSERT_EQ(FtpDownloadProgressive("large.bin", "cut.bin", 1), 1);
    FtpProceedDownload();
    ASSERT_TRUE(fs::exists(local_ / "cut.bin"));
    server_.Kill();
    // Bytes the system had already received can still be read after the server dies, so the
    // failure may take many steps to appear. At 3,072 bytes a step, 20,000 steps cover about 61
    // million bytes, more than the whole file of 33,554,432.
    for (int i = 0; i < 20000 && GetFtpProgress() != -1; ++i) FtpProceedDownload();
    EXPECT_EQ(GetFtpProgress(), -1);
    EXPECT_FALSE(fs::exists(local_ / "cut.bin"));
    EXPECT_EQ(GetFtpFailure(), 1);
    EXPECT_EQ(GetFtpStatus(), 0);
}

TEST_F(FtpTest, OverlongArgumentsAreRefusedWithAReason) {
    const std::string longName(300, 'x');
    EXPECT_EQ(FtpConnect(longName.c_str(), kUser, kPassword), 0);
    // The failure text names the limit of 255, which the 300-character name exceeds.
    EXPECT_NE(TakeString(GetFtpFailureText()).find("255"), std::string::npos);
    // Reading the flag clears it before the real connection is made.
    EXPECT_EQ(GetFtpFailure(), 1);
    ASSERT_EQ(Connect(), 1);
    EXPECT_EQ(FtpSetDir(longName.c_str()), 0);
    EXPECT_EQ(FtpDownload(longName.c_str(), "x"), 0);
    EXPECT_EQ(FtpUpload(std::string(400, 'y').c_str()), 0);
    EXPECT_EQ(GetFtpStatus(), 1);
    // A name with a line break cannot smuggle a second command.
    EXPECT_EQ(FtpDelete("a.txt\r\nDELE b.bin"), 0);
    EXPECT_TRUE(fs::exists(home_ / "b.bin"));
}

// A server of the test's own: logs in, lists one file, then sends a few bytes of it and
// falls silent with the data connection open.
class SilentServer {
public:
    // Both sockets are listening before the thread starts, so the address is valid once the
    // constructor returns. A client that connects before the thread reaches accept simply waits in
    // the queue.
    SilentServer() {
        control_ = Listen(controlPort_);
        data_ = Listen(dataPort_);
        thread_ = std::thread([this] { Serve(); });
    }
    // Shutting down the listening sockets wakes a thread blocked in accept, and joining before the
    // closes keeps the descriptors valid while the thread uses them. A thread waiting in Hear on
    // the client's connection is not woken by this, so a test must call FtpDisconnect before the
    // server goes out of scope.
    ~SilentServer() {
        stop_ = true;
        ::shutdown(control_, SHUT_RDWR);
        ::shutdown(data_, SHUT_RDWR);
        thread_.join();
        ::close(control_);
        ::close(data_);
    }
    std::string Address() const { return "127.0.0.1:" + std::to_string(controlPort_); }

private:
    // The zeroed address asks for port 0, so the system picks a free one. getsockname then reads
    // the chosen port back, which lets several servers run without agreeing on numbers.
    static int Listen(int& port) {
        int s = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
        ::listen(s, 4);
        socklen_t n = sizeof a;
        ::getsockname(s, reinterpret_cast<sockaddr*>(&a), &n);
        port = ntohs(a.sin_port);
        return s;
    }
    // Without MSG_NOSIGNAL, sending to a client that has already closed would raise SIGPIPE and
    // end the whole test program.
    static void Say(int s, const std::string& line) { ::send(s, line.data(), line.size(), MSG_NOSIGNAL); }
    // Reads one line a byte at a time, so nothing of the following command is consumed. Carriage
    // returns are dropped. When the connection ends before any byte comes, the result is empty,
    // and Serve takes that as its sign to stop.
    static std::string Hear(int s) {
        std::string line;
        char c;
        while (::recv(s, &c, 1, 0) == 1) {
            if (c == '\n') break;
            if (c != '\r') line += c;
        }
        return line;
    }
    // Serves a single client for the server's whole life. Commands are told apart by their first
    // four characters, so the three-letter CWD is compared with its trailing space.
    void Serve() {
        int c = ::accept(control_, nullptr, nullptr);
        if (c < 0) return;
        Say(c, "220 silent\r\n");
        std::vector<int> open;
        while (!stop_) {
            std::string command = Hear(c);
            if (command.empty()) break;
            std::string verb = command.substr(0, 4);
            if (verb == "USER") Say(c, "331 password\r\n");
            else if (verb == "PASS") Say(c, "230 in\r\n");
            else if (verb == "FEAT") Say(c, "211 none\r\n");
            else if (verb == "TYPE" || verb == "CWD ") Say(c, "250 ok\r\n");
            else if (verb == "ABOR") Say(c, "226 aborted\r\n");
            else if (verb == "PASV") {
                // The passive reply carries the port as two bytes, high then low: port 50000 goes
                // out as 195,80, since 195 * 256 + 80 = 50000. It must be sent before the accept
                // below, because the client learns from it where to connect.
                Say(c, "227 Entering Passive Mode (127,0,0,1," + std::to_string(dataPort_ / 256) + "," +
                           std::to_string(dataPort_ % 256) + ")\r\n");
                open.push_back(::accept(data_, nullptr, nullptr));
            } else if (verb == "LIST") {
                Say(c, "150 here\r\n");
                // The fifth column is the size the client sees for the file, 100,000 bytes.
                // Closing the data connection afterwards is what marks the end of the listing.
                Say(open.back(), "-rw-r--r-- 1 u g 100000 Jan 01 2026 big.bin\r\n");
                ::close(open.back());
                open.pop_back();
                Say(c, "226 done\r\n");
            } else if (verb == "RETR") {
                Say(c, "150 sending\r\n");
                // Only 16 bytes follow, with neither a close nor a final reply, so the client
                // cannot tell a pause from the end. The loop goes back to Hear and can still
                // answer ABOR.
                Say(open.back(), "just a few bytes");
            } else {
                Say(c, "502 no\r\n");
            }
        }
        for (int s : open) ::close(s);
        ::close(c);
    }

    int control_ = -1, data_ = -1;
    int controlPort_ = 0, dataPort_ = 0;
    // Atomic because the destructor sets it on the test's thread while Serve reads it on its own.
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

// A server of the test's own that sends a byte at a time with a pause between them: its
// greeting (trickleBanner) or the file it is asked for (trickleData, the other replies
// whole). It cannot be faster than its pauses, whatever the machine's load.
class TricklingServer {
public:
    TricklingServer(bool trickleBanner, bool trickleData, std::string file, int pauseMs)
        : trickleBanner_(trickleBanner), trickleData_(trickleData), file_(std::move(file)), pauseMs_(pauseMs) {
        control_ = Listen(controlPort_);
        data_ = Listen(dataPort_);
        thread_ = std::thread([this] { Serve(); });
    }
    ~TricklingServer() {
        stop_ = true;
        ::shutdown(control_, SHUT_RDWR);
        ::shutdown(data_, SHUT_RDWR);
        thread_.join();
        ::close(control_);
        ::close(data_);
    }
    std::string Address() const { return "127.0.0.1:" + std::to_string(controlPort_); }

private:
    static int Listen(int& port) {
        int s = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
        ::listen(s, 4);
        socklen_t n = sizeof a;
        ::getsockname(s, reinterpret_cast<sockaddr*>(&a), &n);
        port = ntohs(a.sin_port);
        return s;
    }
    // Gives false when the text did not go out whole, for example because the client has closed
    // the connection. Trickle uses this to stop early.
    static bool Say(int s, const std::string& text) {
        return ::send(s, text.data(), text.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(text.size());
    }
    // Sending the whole text takes about its length times the pause. The stop flag is checked
    // before each byte, so the destructor waits for little more than one pause.
    bool Trickle(int s, const std::string& text) {
        for (char c : text) {
            if (stop_ || !Say(s, std::string(1, c))) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(pauseMs_));
        }
        return true;
    }
    static std::string Hear(int s) {
        std::string line;
        char c;
        while (::recv(s, &c, 1, 0) == 1) {
            if (c == '\n') break;
            if (c != '\r') line += c;
        }
        return line;
    }
    void Serve() {
        int c = ::accept(control_, nullptr, nullptr);
        if (c < 0) return;
        const std::string banner = "220 a server that takes its time over every byte\r\n";
        // A client that gives up during the greeting makes Trickle return false, and the thread
        // then ends without waiting for commands.
        if (trickleBanner_ ? !Trickle(c, banner) : !Say(c, banner)) {
            ::close(c);
            return;
        }
        int open = -1;
        while (!stop_) {
            std::string command = Hear(c);
            if (command.empty()) break;
            std::string verb = command.substr(0, 4);
            if (verb == "USER") Say(c, "331 password\r\n");
            else if (verb == "PASS") Say(c, "230 in\r\n");
            else if (verb == "FEAT") Say(c, "211 none\r\n");
            else if (verb == "TYPE" || verb == "CWD ") Say(c, "250 ok\r\n");
            else if (verb == "ABOR") Say(c, "226 aborted\r\n");
            else if (verb == "PASV") {
                Say(c, "227 Entering Passive Mode (127,0,0,1," + std::to_string(dataPort_ / 256) + "," +
                           std::to_string(dataPort_ % 256) + ")\r\n");
                open = ::accept(data_, nullptr, nullptr);
            } else if (verb == "LIST") {
                Say(c, "150 here\r\n");
                Say(open, "-rw-r--r-- 1 u g " + std::to_string(file_.size()) + " Jan 01 2026 slow.bin\r\n");
                ::close(open);
                open = -1;
                Say(c, "226 done\r\n");
            } else if (verb == "RETR") {
                Say(c, "150 sending\r\n");
                // No commands are read while the file is going out, so an ABOR is answered only
                // after sending ends. The final reply is sent only for a complete file; if the
                // client closes the data connection early, the loop just returns to reading
                // commands.
                if (trickleData_ ? Trickle(open, file_) : Say(open, file_)) {
                    ::close(open);
                    open = -1;
                    Say(c, "226 done\r\n");
                }
            } else {
                Say(c, "502 no\r\n");
            }
        }
        if (open >= 0) ::close(open);
        ::close(c);
    }

    bool trickleBanner_, trickleData_;
    std::string file_;
    int pauseMs_;
    int control_ = -1, data_ = -1;
    int controlPort_ = 0, dataPort_ = 0;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

// Each test here creates its own server as a local variable. That server is destroyed before
// TearDown runs, so the tests disconnect themselves and the call in TearDown comes too late to
// release it.
class FtpTrickleTest : public ::testing::Test {
protected:
    void SetUp() override {
        folder_ = fs::temp_directory_path() / ("vantor-ftp-trickle-" + std::to_string(::getpid()));
        fs::create_directories(folder_);
        fs::current_path(folder_);
        vantor::ftp::PassCoreData(GetCoreRecord());
    }
    void TearDown() override {
        FtpDisconnect();
        vantor::testing::SetFtpTimeouts(vantor::testing::FtpTimeouts{});
        fs::current_path(fs::temp_directory_path());
        fs::remove_all(folder_);
    }
    fs::path folder_;
};

// The greeting needs over 5 s (a byte every 100 ms); the reply deadline is 1 s in all, not
// 1 s after each byte.
TEST_F(FtpTrickleTest, AGreetingThatTricklesFailsTheConnectAtTheReplyDeadline) {
    // Starting from the current timeouts and changing one field leaves the other limits as they
    // were.
    auto timeouts = vantor::testing::GetFtpTimeouts();
    timeouts.replyMs = 1000;
    vantor::testing::SetFtpTimeouts(timeouts);
    TricklingServer server(true, false, "", 100);
    // By the one-second deadline only about 10 of the greeting's 50 bytes have come. The gaps are
    // 100 ms each, so a deadline restarted at every byte would not run out.
    EXPECT_EQ(FtpConnect(server.Address().c_str(), "u", "p"), 0);
    EXPECT_EQ(GetFtpStatus(), 0);
    EXPECT_EQ(TakeString(GetFtpFailureText()), "the server did not answer in time");
    FtpDisconnect();
}

// A file sent a byte every 50 ms brings far less than the minimum in a 400 ms window: the
// download fails with its own reason (not the abort's reply) and leaves no file.
TEST_F(FtpTrickleTest, AWholeDownloadThatTricklesFailsAndKeepsItsReason) {
    auto timeouts = vantor::testing::GetFtpTimeouts();
    timeouts.transferMs = 400;
    vantor::testing::SetFtpTimeouts(timeouts);
    // A 400 ms window brings about 8 bytes at this pace, and the whole file of 100 bytes would
    // take about 5 s.
    TricklingServer server(false, true, std::string(100, 'x'), 50);
    ASSERT_EQ(FtpConnect(server.Address().c_str(), "u", "p"), 1);
    EXPECT_EQ(FtpDownload("slow.bin", "slow.bin"), 0);
    EXPECT_EQ(TakeString(GetFtpFailureText()), "the transfer stalled");
    EXPECT_FALSE(fs::exists(folder_ / "slow.bin"));
    FtpDisconnect();  // before the server goes: it serves until the connection ends
}

// A progressive download of a file sent a byte every 50 ms: each step brings a byte, so the
// no-progress rule never fires, but every 400 ms of waiting brings far less than the minimum,
// so the download fails with that reason and leaves no file (before, it ran to the end).
TEST_F(FtpTrickleTest, AProgressiveDownloadThatTricklesFailsAtTheMinimumRate) {
    auto timeouts = vantor::testing::GetFtpTimeouts();
    timeouts.transferMs = 400;
    timeouts.readWaitMs = 20;
    vantor::testing::SetFtpTimeouts(timeouts);
    TricklingServer server(false, true, std::string(200, 'x'), 50);
    ASSERT_EQ(FtpConnect(server.Address().c_str(), "u", "p"), 1);
    ASSERT_EQ(FtpDownloadProgressive("slow.bin", "slow.bin", 1), 1);
    // Starting the download reports no failure, so the 1 read after the loop belongs to the stall.
    EXPECT_EQ(GetFtpFailure(), 0);
    for (int i = 0; i < 100000 && GetFtpProgress() != -1; ++i) FtpProceedDownload();
    EXPECT_EQ(GetFtpProgress(), -1);
    // The progressive form puts "download failed: " before the same reason that a whole download
    // gives bare.
    EXPECT_EQ(TakeString(GetFtpFailureText()), "download failed: the transfer stalled");
    EXPECT_EQ(GetFtpFailure(), 1);
    EXPECT_FALSE(fs::exists(folder_ / "slow.bin"));
    FtpDisconnect();
}

// A server that falls silent mid-file: the failure text says so, not "226 aborted".
TEST_F(FtpTrickleTest, AStalledWholeDownloadKeepsItsFailureText) {
    auto timeouts = vantor::testing::GetFtpTimeouts();
    timeouts.transferMs = 300;
    vantor::testing::SetFtpTimeouts(timeouts);
    SilentServer server;
    ASSERT_EQ(FtpConnect(server.Address().c_str(), "u", "p"), 1);
    EXPECT_EQ(FtpDownload("big.bin", "big.bin"), 0);
    EXPECT_EQ(TakeString(GetFtpFailureText()), "the transfer stalled");
    EXPECT_FALSE(fs::exists(folder_ / "big.bin"));
    FtpDisconnect();
}

TEST(FtpStallTest, TenSilentSecondsAbortTheDownload) {
    const fs::path folder = fs::temp_directory_path() / ("vantor-ftp-stall-" + std::to_string(::getpid()));
    fs::create_directories(folder);
    fs::current_path(folder);
    // The silence is measured on a clock the test moves by hand, so ten seconds pass without real
    // waiting. The short readWaitMs keeps each empty step brief in real time.
    vantor::testing::UseManualClock(1000);
    auto timeouts = vantor::testing::GetFtpTimeouts();
    timeouts.readWaitMs = 20;
    vantor::testing::SetFtpTimeouts(timeouts);
    vantor::ftp::PassCoreData(GetCoreRecord());
    {
        SilentServer server;
        ASSERT_EQ(FtpConnect(server.Address().c_str(), "u", "p"), 1);
        ASSERT_EQ(FtpDownloadProgressive("big.bin", "big.bin", 1), 1);
        FtpProceedDownload();  // the few bytes, then silence
        // 16 of 100,000 bytes is 0.016 percent, which shows as 0. That differs from -1, which
        // means no download is running.
        EXPECT_EQ(GetFtpProgress(), 0);
        EXPECT_TRUE(fs::exists(folder / "big.bin"));
        vantor::testing::AdvanceClock(9000);
        FtpProceedDownload();  // silent for 9 s: still waiting
        EXPECT_EQ(GetFtpFailure(), 0);
        EXPECT_TRUE(fs::exists(folder / "big.bin"));
        // Together with the 9,000 ms before, this makes 10,001 ms of silence, just beyond the
        // limit.
        vantor::testing::AdvanceClock(1001);
        FtpProceedDownload();  // past 10 s: abandoned
        EXPECT_EQ(GetFtpProgress(), -1);
        EXPECT_FALSE(fs::exists(folder / "big.bin"));
        EXPECT_EQ(GetFtpFailure(), 1);  // told apart from a finished download
        // This has to come before the closing brace, where the server's destructor waits for a
        // thread that serves until the client hangs up.
        FtpDisconnect();
    }
    fs::current_path(fs::temp_directory_path());
    fs::remove_all(folder);
}

}  // namespace
