// Files are opened only when they are regular files: a FIFO, a device or a folder given as
// a file name is refused at once, by every opener of the platform layer.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "platform/base/regular_file.h"
#include "platform/base/regular_file_hooks.h"
#include "platform/dshow/audio_source.h"
#include "platform/win32/input_script_hooks.h"
#include "platform/win32/paths.h"
#include "platform/win32/registry.h"
#include "platform/winmm/mmsystem.h"
#include "tests/support/test_folder.h"

namespace {

namespace fs = std::filesystem;

// Gives each test a fresh folder holding one FIFO, one subfolder and one regular file of five
// bytes.
class RegularFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        // An opener that blocks on a FIFO would hang the test: end it instead.
        ::alarm(10);
        std::string pattern = vantor::platform::TemporaryRoot() + "/vantor-regular-XXXXXX";
        // mkdtemp writes the chosen name over the X characters in place, so the folder name is
        // taken from pattern only after the call.
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        folder = pattern;
        ASSERT_EQ(::mkfifo((folder + "/fifo").c_str(), 0600), 0);
        fs::create_directory(folder + "/folder");
        std::ofstream(folder + "/plain") << "plain";
    }
    void TearDown() override {
        ::alarm(0);
        fs::remove_all(folder);
    }
    std::string folder;
};

// Opening a FIFO for reading normally waits for a writer, so an opener has to find out the file's
// kind without blocking.
TEST_F(RegularFileTest, EveryOpenerRefusesWhatIsNotARegularFile) {
    using Opener = std::function<bool(const std::string& path)>;
    // Reduces a FILE* to whether the open worked, and closes it so that no handle is left behind.
    auto closes = [](FILE* f) {
        if (f) std::fclose(f);
        return f != nullptr;
    };
    struct Case {
        const char* name;
        Opener opens;
    } openers[] = {
        {"read", [&](const std::string& p) { return closes(vantor::platform::OpenRegularFile(p, "rb")); }},
        {"write", [&](const std::string& p) { return closes(vantor::platform::OpenRegularFile(p, "wb")); }},
        {"append", [&](const std::string& p) { return closes(vantor::platform::OpenRegularFile(p, "a+")); }},
        {"windows name", [&](const std::string& p) { return closes(vantor::platform::OpenFile(p.c_str(), "rb")); }},
        {"windows name written",
         [&](const std::string& p) { return closes(vantor::platform::OpenFile(p.c_str(), "wb")); }},
        {"whole file",
         [](const std::string& p) {
             std::vector<uint8_t> bytes;
             // The limit is far above the five bytes of the plain file, so size cannot be the
             // reason for a refusal.
             return vantor::platform::ReadWholeFile(p, 1 << 20, bytes);
         }},
        {"mmio",
         [](const std::string& p) {
             HMMIO h = mmioOpen(const_cast<char*>(p.c_str()), nullptr, MMIO_READ);
             if (h) mmioClose(h, 0);
             return h != nullptr;
         }},
        {"music", [](const std::string& p) { return vantor::dshow::OpenAudioSource(p, nullptr) != nullptr; }},
        {"input script", [](const std::string& p) { return vantor::testing::LoadInputScriptFile(p.c_str()); }},
    };
    for (const Case& opener : openers) {
        for (const char* special : {"fifo", "folder"}) {
            EXPECT_FALSE(opener.opens(folder + "/" + special)) << opener.name << " opened " << special;
        }
        EXPECT_FALSE(opener.opens("/dev/null")) << opener.name << " opened /dev/null";
    }
    // Shows that the refusals above do not come from openers that refuse everything. The indexes
    // pick "read", "whole file" and "append" by position, so a new row belongs after them; "a+"
    // also has to create a file that is missing.
    EXPECT_TRUE(openers[0].opens(folder + "/plain"));
    EXPECT_TRUE(openers[5].opens(folder + "/plain"));
    EXPECT_TRUE(openers[2].opens(folder + "/new"));
}

TEST_F(RegularFileTest, WritingARegularFileStillTruncates) {
    FILE* f = vantor::platform::OpenRegularFile(folder + "/plain", "wb");
    ASSERT_NE(f, nullptr);
    std::fputs("ab", f);
    std::fclose(f);
    // The file held five bytes. Without truncation the two new ones would overwrite its start and
    // the size would stay 5.
    EXPECT_EQ(fs::file_size(folder + "/plain"), 2u);
}

// The one whole-file reader: every byte up to the limit, nothing past it, and a refusal
// leaves the caller's bytes as they were.
TEST_F(RegularFileTest, TheWholeFileReaderReadsUpToItsLimit) {
    struct Case {
        size_t fileBytes, limit;
        bool read;
    };
    // The pairs sit on the limit and one byte past it, for small and larger files. With SIZE_MAX,
    // a reader that computed limit + 1 would wrap to 0.
    for (const Case& c : {Case{0, 0, true}, Case{5, 5, true}, Case{6, 5, false}, Case{70000, 70000, true},
                          Case{70001, 70000, false}, Case{200000, SIZE_MAX, true}}) {
        SCOPED_TRACE(std::to_string(c.fileBytes) + " of " + std::to_string(c.limit));
        std::vector<uint8_t> written(c.fileBytes);
        // 7 is odd, so the pattern repeats only after 256 bytes and a smaller shift or gap in the
        // data shows.
        for (size_t i = 0; i < written.size(); ++i) written[i] = uint8_t(i * 7);
        // The temporary stream is destroyed at the end of this statement, which flushes and closes
        // the file before it is read.
        std::ofstream(folder + "/sized", std::ios::binary)
            .write(reinterpret_cast<const char*>(written.data()), std::streamsize(written.size()));
        std::vector<uint8_t> bytes = {1, 2, 3};
        // The counter runs on across cases, so the test compares the difference: one open for each
        // read, refused or not.
        const long before = vantor::testing::RegularFileOpenCount();
        EXPECT_EQ(vantor::platform::ReadWholeFile(folder + "/sized", c.limit, bytes), c.read);
        EXPECT_EQ(vantor::testing::RegularFileOpenCount() - before, 1);
        EXPECT_EQ(bytes, c.read ? written : std::vector<uint8_t>({1, 2, 3}));
    }
    std::vector<uint8_t> bytes;
    EXPECT_FALSE(vantor::platform::ReadWholeFile(folder + "/none", 10, bytes));
}

TEST_F(RegularFileTest, RegistryHiveThatIsAFifoReadsAsEmpty) {
    std::string hives = folder + "/registry";
    fs::create_directory(hives);
    fs::permissions(hives, fs::perms::owner_all, fs::perm_options::replace);
    // The hive is a file named after its root key, inside the folder that VANTOR_REGISTRY names. A
    // blocking open would end in the fixture's alarm.
    ASSERT_EQ(::mkfifo((hives + "/HKEY_CURRENT_USER").c_str(), 0600), 0);
    ::setenv("VANTOR_REGISTRY", hives.c_str(), 1);
    HKEY key = nullptr;
    EXPECT_NE(RegOpenKeyExA(HKEY_CURRENT_USER, "Software\\Vantor", 0, KEY_READ, &key), ERROR_SUCCESS);
    ::unsetenv("VANTOR_REGISTRY");
}

}  // namespace

// The tests' own folders: a temporary root that cannot hold one gives no folder and no file
// names, never names at the file-system root.
TEST(TestFolder, RefusedRootNamesNothing) {
    vantor::testing::TestFolder good("folder-test");
    ASSERT_TRUE(good.ok());
    // rfind with position 0 matches only at the start, so this is a prefix check.
    EXPECT_EQ(good.File("x").rfind(vantor::platform::TemporaryRoot() + "/vantor-folder-test-", 0), 0u);
    const char* saved = std::getenv("TMPDIR");
    // A copy, because setenv may invalidate the pointer that getenv returned.
    std::string keep = saved ? saved : "";
    // Three kinds of bad root: one that does not exist, one that is not absolute, and one that is
    // a file, created inside the loop.
    for (std::string root : {good.File("missing"), std::string("relative"), good.File("plain")}) {
        if (root == good.File("plain")) std::ofstream(root) << "a file, not a folder";
        ::setenv("TMPDIR", root.c_str(), 1);
        vantor::testing::TestFolder refused("folder-test");
        EXPECT_FALSE(refused.ok()) << root;
        EXPECT_EQ(refused.File("x"), "") << root;
    }
    // A variable that was not set before is removed again, not left as an empty string.
    if (saved) ::setenv("TMPDIR", keep.c_str(), 1);
    else ::unsetenv("TMPDIR");
}
