/*
 * Exercises the file services on real files: redirecting names to a media folder, scrambling files
 * in place, whole-file reads and writes, global memory blocks and the registration of the hooks.
 * Every test gets its own temporary folder but shares the core record, whose scrambleKey and
 * mediaFolder steer the hooks; key 0 or an empty folder switches them off. The fixture clears both
 * fields before and after each test so that no setting leaks. Files are prepared and checked
 * through plain streams, so the expected bytes do not depend on the services being tested.
 */
#include "runtime/support/media_files.h"

#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/win32/paths.h"
#include "runtime/core/core_record.h"
#include "runtime/core/library_slots.h"
#include "runtime/core/media_links.h"
#include "runtime/support/support_wiring.h"

namespace {

namespace fs = std::filesystem;

class MediaFileHooks : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = vantor::platform::TemporaryRoot() + "/vantor-media-XXXXXX";
        // mkdtemp replaces the X characters in place, so pattern holds the real folder name only
        // after this call.
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        folder = pattern;
        record = GetCoreRecord();
        record->scrambleKey = 0;
        record->mediaFolder[0] = 0;
    }
    void TearDown() override {
        record->scrambleKey = 0;
        record->mediaFolder[0] = 0;
        fs::remove_all(folder);
    }
    // The strict comparison leaves room for the terminating zero. A failed ASSERT leaves only this
    // helper, so the calling test would go on with the previous folder.
    void SetMediaFolder(const std::string& path) {
        ASSERT_LT(path.size(), sizeof record->mediaFolder);
        std::strcpy(record->mediaFolder, path.c_str());
    }
    static void Write(const std::string& path, const std::vector<unsigned char>& bytes) {
        fs::create_directories(fs::path(path).parent_path());
        std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    }
    static std::vector<unsigned char> Read(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }
    // Bytes run 3, 10, 17 and so on modulo 256. As 7 is odd, any 256 neighbouring bytes all
    // differ, which makes a shifted or misplaced byte visible.
    static std::vector<unsigned char> Pattern(size_t size) {
        std::vector<unsigned char> bytes(size);
        for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<unsigned char>(i * 7 + 3);
        return bytes;
    }
    // Counts direct entries only; the tests use it to see that a rewrite leaves no helper file
    // beside its target.
    size_t EntriesIn(const std::string& path) const {
        return static_cast<size_t>(std::distance(fs::directory_iterator(path), fs::directory_iterator()));
    }
    std::string folder;
    CoreRecord* record = nullptr;
};

TEST_F(MediaFileHooks, LookupFindsTheMediaFolderCopyInAnyCase) {
    SetMediaFolder(folder);
    Write(folder + "/Media/Tank.BMP", {1, 2, 3});
    char name[MAX_PATH] = "tank.bmp";
    FindInMediaFolder(name);
    // The name is built from the folder, "\media\" and the given text, so it keeps the caller's
    // case and not that of Tank.BMP on disk.
    EXPECT_EQ(std::string(name), folder + "\\media\\tank.bmp");
    EXPECT_EQ(CoreFileExists(name), 1);
}

TEST_F(MediaFileHooks, LookupKeepsTheNameWhenNotFoundOrTooLong) {
    SetMediaFolder(folder);
    char missing[MAX_PATH] = "missing.wav";
    FindInMediaFolder(missing);
    EXPECT_STREQ(missing, "missing.wav");
    // Null is accepted; returning at all is the whole check.
    FindInMediaFolder(nullptr);

    // The file exists but its media path would not fit the caller's MAX_PATH buffer.
    std::string deep = folder + "/" + std::string(200, 'd');
    // The redirected name needs well over 260 characters: 200 for the folder's last part, 60 for
    // the file and at least 28 for the rest.
    SetMediaFolder(deep);
    std::string longName(60, 'n');
    Write(deep + "/media/" + longName, {9});
    ASSERT_TRUE(fs::exists(deep + "/media/" + longName));
    char buffer[MAX_PATH + 8];
    // The buffer has 8 bytes more than MAX_PATH, filled with a known value, so a copy that runs
    // through to the end changes the last one.
    std::memset(buffer, 0x5A, sizeof buffer);
    std::strcpy(buffer, longName.c_str());
    FindInMediaFolder(buffer);
    EXPECT_EQ(std::string(buffer), longName);
    EXPECT_EQ(static_cast<unsigned char>(buffer[MAX_PATH + 7]), 0x5A);
}

TEST_F(MediaFileHooks, EmptyMediaFolderLeavesNamesAlone) {
    // A name that climbs out with ".." reaches this folder both from the working folder and
    // from the root's "/media", so a redirect from the root would find it and rewrite it.
    Write(folder + "/x.bmp", {1});
    // The climb starts inside "/media", so that folder must exist for the ".." steps to resolve.
    ASSERT_TRUE(fs::is_directory("/media"));
    std::string climb;
    // More steps than the working folder is expected to be deep do no harm, because ".." at the
    // root stays at the root.
    for (int i = 0; i < 32; ++i) climb += "..\\";
    std::string given = climb + folder.substr(1) + "\\x.bmp";
    ASSERT_LT(given.size(), static_cast<size_t>(MAX_PATH));
    // Proves that the redirected name would be found. An unchanged name below therefore means that
    // no redirect was tried, not that the file was missing.
    ASSERT_EQ(CoreFileExists(("\\media\\" + given).c_str()), 1);
    char name[MAX_PATH];
    std::strcpy(name, given.c_str());
    FindInMediaFolder(name);
    EXPECT_EQ(std::string(name), given);
    char missing[MAX_PATH] = "vantor-no-such-file-4711.bmp";
    FindInMediaFolder(missing);
    EXPECT_STREQ(missing, "vantor-no-such-file-4711.bmp");
}

TEST_F(MediaFileHooks, KeyZeroTouchesNothing) {
    std::string path = folder + "/data.bin";
    Write(path, Pattern(4096));
    struct stat before {};
    ::stat(path.c_str(), &before);
    ScrambleFile(path.c_str(), 1);
    UnscrambleMediaFile(path.data());
    RescrambleMediaFile(path.data());
    struct stat after {};
    ::stat(path.c_str(), &after);
    // Equal contents alone would not prove that nothing was written: replacing the file by a
    // renamed copy would change the inode.
    EXPECT_EQ(before.st_ino, after.st_ino);
    EXPECT_EQ(Read(path), Pattern(4096));
}

TEST_F(MediaFileHooks, ScrambleRoundTripsAndChangesEveryStrideByte) {
    record->scrambleKey = 0x12345641;  // low six bits: 1
    std::string path = folder + "/data.bin";
    std::vector<unsigned char> original = Pattern(4096);
    Write(path, original);
    ScrambleFile(path.c_str(), 1);
    std::vector<unsigned char> scrambled = Read(path);
    ASSERT_EQ(scrambled.size(), original.size());
    for (size_t i = 0; i < original.size(); ++i) {
        // At this size only each fourth byte changes. Offset 0 holds 3 and becomes 4, offsets 1 to
        // 3 stay, and offset 4 is next.
        unsigned char expected = i % 4 == 0 ? static_cast<unsigned char>(original[i] + 1) : original[i];
        ASSERT_EQ(scrambled[i], expected) << "offset " << i;
    }
    ScrambleFile(path.c_str(), 0);
    EXPECT_EQ(Read(path), original);
    EXPECT_EQ(EntriesIn(folder), 1u);  // no temporary file left beside it
}

TEST_F(MediaFileHooks, ShortFilesAdvanceByOneAndWrapBytes) {
    record->scrambleKey = 63;
    std::string path = folder + "/short.bin";
    std::vector<unsigned char> original = {0, 1, 200, 255, 10};
    Write(path, original);
    ScrambleFile(path.c_str(), 1);
    // Every byte gets the key added modulo 256: 200 + 63 = 263 becomes 7, and 255 + 63 = 318
    // becomes 62.
    EXPECT_EQ(Read(path), (std::vector<unsigned char>{63, 64, 7, 62, 73}));
    ScrambleFile(path.c_str(), 0);
    EXPECT_EQ(Read(path), original);

    unsigned char data[3] = {5, 6, 7};
    CEncryptor encryptor(2);
    // A last argument of 0 subtracts the key and 1 adds it, so 5 becomes 3 and 7 becomes 5.
    EXPECT_TRUE(encryptor.Process(data, 3, 0));
    EXPECT_EQ(data[0], 3);
    EXPECT_EQ(data[2], 5);
    // An empty buffer may be null and still counts as success. Key 0 succeeds too and leaves the
    // data alone, so data[0] is still 3 below.
    EXPECT_TRUE(encryptor.Process(nullptr, 0, 1));
    EXPECT_TRUE(CEncryptor(0).Process(data, 3, 1));
    EXPECT_EQ(data[0], 3);
}

TEST_F(MediaFileHooks, HooksOnlyTouchFilesInTheMediaFolder) {
    record->scrambleKey = 1;
    std::string media = folder + "/game";
    SetMediaFolder(media);
    std::string inside = media + "/media/a.bin";
    std::string outside = folder + "/elsewhere/a.bin";
    Write(inside, {10, 20});
    Write(outside, {10, 20});
    std::string insideName = inside, outsideName = outside;
    // Both files start with the same bytes, so the path alone decides: inside the media folder 10
    // becomes 11, elsewhere it stays 10.
    RescrambleMediaFile(insideName.data());
    RescrambleMediaFile(outsideName.data());
    EXPECT_EQ(Read(inside), (std::vector<unsigned char>{11, 21}));
    EXPECT_EQ(Read(outside), (std::vector<unsigned char>{10, 20}));
    UnscrambleMediaFile(insideName.data());
    EXPECT_EQ(Read(inside), (std::vector<unsigned char>{10, 20}));
    UnscrambleMediaFile(nullptr);
}

TEST_F(MediaFileHooks, MediaPrefixComparisonIgnoresCase) {
    record->scrambleKey = 1;
    // A prefix that cannot match comes first and leaves the byte at 1. The later 2 is then due to
    // the upper-case prefix alone.
    SetMediaFolder("/VANTOR-NO-SUCH-PREFIX");
    std::string path = folder + "/b.bin";
    Write(path, {1});
    std::string name = path;
    RescrambleMediaFile(name.data());
    EXPECT_EQ(Read(path), (std::vector<unsigned char>{1}));
    std::string upper = folder;
    for (char& c : upper) c = static_cast<char>(std::toupper(c));
    // The upper-case folder need not exist on disk, as only the text of the prefix is compared.
    // The file lies directly in that folder, so no "media" part is required either.
    SetMediaFolder(upper);
    RescrambleMediaFile(name.data());
    EXPECT_EQ(Read(path), (std::vector<unsigned char>{2}));
}

TEST_F(MediaFileHooks, ReadWriteAndExists) {
    std::string path = folder + "/Sub/File.dat";
    Write(path, {1, 2, 3, 4});
    // Backslashes and different case must still reach Sub/File.dat.
    EXPECT_EQ(CoreFileExists((folder + "\\sub\\file.DAT").c_str()), 1);
    EXPECT_EQ(CoreFileExists(folder.c_str()), 0);  // a folder is not a file
    EXPECT_EQ(CoreFileExists(nullptr), 0);
    int size = -1;
    void* data = CoreReadFile(path.c_str(), &size);
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(size, 4);
    EXPECT_EQ(static_cast<unsigned char*>(data)[3], 4);
    // The buffer returned by CoreReadFile belongs to the caller and is released with FreeMemory.
    FreeMemory(data);
    size = 77;
    EXPECT_EQ(CoreReadFile((folder + "/none").c_str(), &size), nullptr);
    // A failed read returns null and leaves the caller's size as it was.
    EXPECT_EQ(size, 77);

    const unsigned char fresh[] = {9, 8, 7};
    chmod(path.c_str(), 0640);
    EXPECT_TRUE(CoreWriteFile(path.c_str(), fresh, 3));
    EXPECT_EQ(Read(path), (std::vector<unsigned char>{9, 8, 7}));
    struct stat st {};
    ::stat(path.c_str(), &st);
    // Overwriting must keep the permission bits of the existing file, here 0640.
    EXPECT_EQ(st.st_mode & 0777, 0640u);
    // Size 0 is a valid write and creates an empty file. A missing parent folder, null data with a
    // size, or a negative size must all return false.
    EXPECT_TRUE(CoreWriteFile((folder + "/new.dat").c_str(), fresh, 0));
    EXPECT_TRUE(fs::exists(folder + "/new.dat"));
    EXPECT_FALSE(CoreWriteFile((folder + "/no/such/folder/x").c_str(), fresh, 3));
    EXPECT_FALSE(CoreWriteFile(path.c_str(), nullptr, 3));
    EXPECT_FALSE(CoreWriteFile(path.c_str(), fresh, -1));
}

TEST_F(MediaFileHooks, FailedRewriteKeepsTheOldFile) {
    std::string path = folder + "/keep.bin";
    std::vector<unsigned char> original = Pattern(64);
    Write(path, original);
    // Writes beyond 32 bytes fail: the rewrite must leave the file as it was.
    std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit limit {};
    ::getrlimit(RLIMIT_FSIZE, &limit);
    struct rlimit small = limit;
    // Only the soft limit drops, so the saved one can be restored. With SIGXFSZ ignored, a write
    // past the limit returns an error instead of ending the process.
    small.rlim_cur = 32;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    std::vector<unsigned char> bigger = Pattern(100);
    // The result is kept until the limit is back, so that the checks and their output do not run
    // under it.
    bool written = CoreWriteFile(path.c_str(), bigger.data(), static_cast<int>(bigger.size()));
    ::setrlimit(RLIMIT_FSIZE, &limit);
    EXPECT_FALSE(written);
    EXPECT_EQ(Read(path), original);
    EXPECT_EQ(EntriesIn(folder), 1u);
}

TEST_F(MediaFileHooks, GlobalBlocks) {
    void* first = AllocGlobalBlock(16);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(record->lastGlobalBlock, first);
    void* second = AllocSecondGlobalBlock(8);
    ASSERT_NE(second, nullptr);
    // lastGlobalBlock follows the first block only; allocating the second leaves it alone.
    EXPECT_EQ(record->lastGlobalBlock, first);
    FreeGlobalBlock();
    EXPECT_EQ(record->lastGlobalBlock, nullptr);
    // Freeing again is allowed for either block. The first free clears the record's pointer, so
    // the repeat has nothing left to release.
    FreeGlobalBlock();
    FreeSecondGlobalBlock();
    FreeSecondGlobalBlock();
    EXPECT_EQ(AllocGlobalBlock(-1), nullptr);
    FreeMemory(nullptr);
}

TEST_F(MediaFileHooks, WiringPublishesTheThreeHooksAsTheMediaFileLinks) {
    vantor::core::LibrarySlotTable table;
    vantor::support::Wire(table);
    // The links are read from the process-wide object, not from the local table passed to Wire.
    const vantor::core::MediaFileLinks& links = vantor::core::GetMediaFileLinks();
    EXPECT_EQ(links.lookup, &FindInMediaFolder);
    EXPECT_EQ(links.unscramble, &UnscrambleMediaFile);
    EXPECT_EQ(links.rescramble, &RescrambleMediaFile);
}

TEST_F(MediaFileHooks, InstallPutsTheThreeServicesInTheRecord) {
    CoreRecord local{};
    vantor::support::InstallMediaServices(&local);
    EXPECT_EQ(local.mediaLookup, &FindInMediaFolder);
    EXPECT_EQ(local.mediaUnscramble, &UnscrambleMediaFile);
    EXPECT_EQ(local.mediaRescramble, &RescrambleMediaFile);
    // A null record must be ignored.
    vantor::support::InstallMediaServices(nullptr);
}

}  // namespace
