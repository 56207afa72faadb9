// The file library on a temporary folder: number checks on their routes, typed reads and
// writes with exact bytes, the line rules, searches and listings, whole-file operations,
// file and directory blocks (also hostile ones) and memory-block transfers.
#include <grp.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>

#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "platform/win32/files.h"
#include "platform/win32/files_hooks.h"
#include "runtime/core/checklist.h"
#include "runtime/core/core_record.h"
#include "runtime/core/errors.h"
#include "runtime/core/errors_hooks.h"
#include "services/file/file_commands.h"
#include "services/file/file_library.h"
#include "services/memblock/memblock_commands.h"
#include "services/memblock/memblock_library.h"

namespace fs = std::filesystem;

namespace {

// Each soft code with its failure flag, in order, filled by the observer that SetUp installs.
std::vector<std::pair<int, bool>> softCodes;
// The word the file library stores its other errors in. A test tells the two routes apart by
// looking at both this and softCodes.
int errorWord = 0;

// The whole file as raw bytes. A file that cannot be opened gives an empty string, so comparing
// with non-empty text also proves that the file exists.
std::string Bytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Makes the folders on the way and replaces any file already there.
void Write(const fs::path& path, const std::string& bytes) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
}

// Copies a string returned by the library and then releases the original, so each result may be
// passed through here once. Null becomes an empty string.
std::string Take(char* text) {
    std::string s = text ? text : "";
    if (text) AllocOrFreeString(&text, 0);
    return s;
}

// Four bytes, lowest first, whatever the host's own order: 77 becomes 4D 00 00 00. The block
// formats below use it for counts and lengths.
std::string Le32(uint32_t v) {
    std::string s(4, '\0');
    for (int i = 0; i < 4; ++i) s[i] = static_cast<char>((v >> (8 * i)) & 0xFF);
    return s;
}

// Runs body in a forked child, as the unprivileged user nobody when this process is root
// (permissions do not bind root); its answer is the child's exit code, -1 when it died.
int InChildAsUser(const std::function<int()>& body) {
    // The child's test failures and soft codes stay in its own memory, so the exit code is the
    // only answer. It leaves by _exit so that it does not run the parent's exit handlers or write
    // out copied output buffers.
    const pid_t child = ::fork();
    if (child == 0) {
        // The groups go first and the user last, because after giving up root the process may no
        // longer change its groups. A failed step exits with 90, which no caller can take for
        // success.
        if (::geteuid() == 0 && (::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0)) {
            ::_exit(90);
        }
        ::_exit(body());
    }
    int status = 0;
    if (child < 0 || ::waitpid(child, &status, 0) != child) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Each test runs in an empty temporary folder that is also the current folder, so the relative
// names given to the commands and the paths under root_ mean the same files.
class FileLibraryTest : public ::testing::Test {
protected:
    void SetUp() override {
        root_ = fs::temp_directory_path() / ("vantor-files-" + std::to_string(::getpid()));
        // Clears what an earlier process with the same id may have left behind.
        fs::remove_all(root_);
        fs::create_directories(root_);
        fs::current_path(root_);
        errorWord = 0;
        softCodes.clear();
        // The observer is in place before the library is constructed, and the list is emptied just
        // before, so the tests start without old codes.
        vantor::testing::SetSoftErrorObserver([](int code, bool failure) { softCodes.emplace_back(code, failure); });
        vantor::file::Constructor();
        vantor::file::SetErrorHandler(&errorWord);
        vantor::file::PassCoreData(GetCoreRecord());
        vantor::memblock::Constructor(nullptr);
    }
    void TearDown() override {
        vantor::file::Destructor();
        vantor::memblock::Destructor();
        // Steps out before the folder is removed; otherwise the process would be left in a current
        // folder that no longer exists.
        fs::current_path(fs::temp_directory_path());
        fs::remove_all(root_);
    }
    // The last soft code, and clears the list.
    int Soft() {
        // Only the last code is returned and the failure flag is dropped. Tests that need the flag
        // or a count read softCodes directly.
        int code = softCodes.empty() ? 0 : softCodes.back().first;
        softCodes.clear();
        return code;
    }
    // Reads and clears in one step, so an error is seen by one check only.
    int Stored() { return std::exchange(errorWord, 0); }
    fs::path root_;
};

// File numbers run from 1 to 64. Opening and the memory-block transfers store their error in
// errorWord, while the other calls in the table report softly. Each row names both results, so an
// error that takes the wrong route fails the test as well.
TEST_F(FileLibraryTest, NumberChecksTakeTheirRoutes) {
    struct Case {
        const char* what;
        std::function<void()> call;
        int stored, soft;
    };
    Write(root_ / "r.txt", "x");
    const std::vector<Case> cases = {
        {"open read 0", [] { OpenFileToRead(0, "r.txt"); }, 8213, 0},
        {"open write 65", [] { OpenFileToWrite(65, "w.txt"); }, 8213, 0},
        {"close 0", [] { CloseFileNumber(0); }, 0, 8213},
        {"close closed", [] { CloseFileNumber(5); }, 0, 8204},
        {"read byte closed", [] { ReadFileByte(5); }, 0, 8204},
        {"write long 65", [] { WriteFileLong(65, 1); }, 0, 8213},
        {"is open 0", [] { EXPECT_EQ(IsFileOpen(0), 0); }, 0, 8213},
        {"open missing", [] { OpenFileToRead(3, "missing.txt"); }, 105, 0},
        {"memblock from file 0", [] { WriteMemoryBlockToFile(0, 1); }, 8213, 0},
        {"memblock from closed", [] { MakeMemoryBlockFromFile(1, 7); }, 8204, 0},
    };
    for (const Case& c : cases) {
        // Both results are drained after every call, which lets the next row start clean.
        c.call();
        EXPECT_EQ(Stored(), c.stored) << c.what;
        EXPECT_EQ(Soft(), c.soft) << c.what;
    }
    OpenFileToRead(64, "r.txt");
    EXPECT_EQ(IsFileOpen(64), 1);
    // Opening a number already in use gives 8203 by either command, but the read stores it and the
    // write reports it softly.
    OpenFileToRead(64, "r.txt");
    EXPECT_EQ(Stored(), 8203);
    OpenFileToWrite(64, "other.txt");
    EXPECT_EQ(Soft(), 8203);
    // The existing file stops the open with 106, and its byte is still there afterwards.
    OpenFileToWrite(2, "r.txt");  // never overwrites
    EXPECT_EQ(Soft(), 106);
    EXPECT_EQ(Bytes(root_ / "r.txt"), "x");
}

TEST_F(FileLibraryTest, TypedWritesAndReadsWithExactBytes) {
    OpenFileToWrite(1, "typed.bin");
    // Values too wide for their type keep their low bits: 0x1FF is written as FF, and 0x12345 as
    // the word 0x2345, so 45 23.
    WriteFileByte(1, 0x1FF);
    WriteFileWord(1, 0x12345);
    WriteFileLong(1, -2);
    WriteFileFloat(1, 1.5f);
    WriteFileString(1, "hi");
    CloseFileNumber(1);
    // 1 + 2 + 4 + 4 bytes and then the text with its line end, 15 in all. The length is spelled
    // out because the zeros inside would otherwise end the string early.
    EXPECT_EQ(Bytes(root_ / "typed.bin"), std::string("\xFF\x45\x23\xFE\xFF\xFF\xFF\x00\x00\xC0\x3F"
                                                      "hi\r\n",
                                                      15));

    OpenFileToRead(1, "typed.bin");
    EXPECT_EQ(ReadFileByte(1), 255);
    EXPECT_EQ(ReadFileWord(1), 0x2345);
    int32_t value = 0;
    ReadFileLongInto(1, &value);
    EXPECT_EQ(value, -2);
    EXPECT_EQ(ReadFileFloat(1), 1.5f);
    EXPECT_EQ(Take(ReadFileString(1)), "hi");
    // Having read the last byte is not yet the end. Only the next read, which finds nothing and
    // gives 0, sets it.
    EXPECT_EQ(IsFileAtEnd(1), 0);
    EXPECT_EQ(ReadFileLong(1), 0);
    EXPECT_EQ(IsFileAtEnd(1), 1);
    EXPECT_EQ(ReadFileLong(1), 0);  // past the end never fails
    EXPECT_EQ(Soft(), 0);
    CloseFileNumber(1);
    // A closed number answers 0, the same as a file with bytes left.
    EXPECT_EQ(IsFileAtEnd(1), 0);
}

TEST_F(FileLibraryTest, LineRules) {
    struct Case {
        std::string bytes;
        std::vector<std::string> lines;
        // What IsFileAtEnd answers after each line is read. A last line without a line end runs
        // into the end of the file, so "cd" already gives 1.
        std::vector<int> ends;
    };
    const std::vector<Case> cases = {
        {"ab\r\ncd", {"ab", "cd"}, {0, 1}},
        {"ab\n\n", {"ab", "", ""}, {0, 0, 1}},
        {std::string("a\tb\0c", 5), {"a\tb", "c"}, {0, 1}},
        {"x\ry", {"x", ""}, {0, 1}},  // a lone 13 swallows the next byte
        {"\xe9t\xe9", {"\xe9t\xe9"}, {1}},
    };
    for (const Case& c : cases) {
        fs::remove(root_ / "lines.txt");
        Write(root_ / "lines.txt", c.bytes);
        OpenFileToRead(2, "lines.txt");
        for (std::size_t i = 0; i < c.lines.size(); ++i) {
            EXPECT_EQ(Take(ReadFileString(2)), c.lines[i]) << i;
            EXPECT_EQ(IsFileAtEnd(2), c.ends[i]) << i;
        }
        CloseFileNumber(2);
    }
    // Lines longer than 1023 characters are cut, not overrun.
    Write(root_ / "long.txt", std::string(3000, 'q') + "\n");
    OpenFileToRead(3, "long.txt");
    // The buffer limit cuts the 3000 characters at 1023.
    EXPECT_EQ(Take(ReadFileString(3)), std::string(1023, 'q'));
    SkipFileBytes(3, 0);
    EXPECT_EQ(IsFileAtEnd(3), 0);
}

TEST_F(FileLibraryTest, SearchesAndChecklistsListDotEntriesFirst) {
    Write(root_ / "b.txt", "12345");
    Write(root_ / "a.txt", "1");
    fs::create_directories(root_ / "sub");
    // Without a search the type is -1 and the name is empty. The same -1 ends the loop below.
    EXPECT_EQ(GetEntryType(), -1);
    EXPECT_EQ(Take(GetEntryName()), "");
    FindFirstEntry();
    std::vector<std::pair<std::string, int>> seen;
    while (GetEntryType() != -1) {
        seen.emplace_back(Take(GetEntryName()), GetEntryType());
        EXPECT_EQ(Take(GetEntryDate()).size(), 24u);
        FindNextEntry();
    }
    // Folders have type 1 and files 0. After the two dot entries the rest come in name order,
    // whatever order the files were made in.
    EXPECT_EQ(seen,
              (std::vector<std::pair<std::string, int>>{{".", 1}, {"..", 1}, {"a.txt", 0}, {"b.txt", 0}, {"sub", 1}}));
    // Stepping on after the last entry is an error, not another quiet -1.
    FindNextEntry();
    EXPECT_EQ(Stored(), 8002);

    ChecklistForFiles();
    CoreRecord* record = GetCoreRecord();
    ASSERT_EQ(record->checklistCount, 5);
    EXPECT_STREQ(record->checklist[0].string, ".");
    EXPECT_STREQ(record->checklist[4].string, "sub");
    // valueA carries the same type as GetEntryType: 1 for the folder "sub", 0 for a file.
    EXPECT_EQ(record->checklist[4].valueA, 1);
    EXPECT_EQ(record->checklist[2].valueA, 0);
    EXPECT_EQ(GetEntryType(), -1);  // the listing used the library's search and left none

    ChecklistForDrives();
    // The drive list replaces the file list, so the count falls from 5 to 2.
    ASSERT_EQ(record->checklistCount, 2);
    EXPECT_STREQ(record->checklist[0].string, "a:\\");
    EXPECT_STREQ(record->checklist[1].string, "c:\\");
    FreeChecklist();
}

TEST_F(FileLibraryTest, WholeFileOperations) {
    Write(root_ / "f.bin", std::string("\x01\xC8\x03", 3));
    // This command reads a signed byte: 0xC8 is 200, and 200 - 256 = -56. ReadFileByte on an open
    // file gives 0 to 255 instead.
    EXPECT_EQ(ReadByteFromFile("f.bin", 1), -56);
    // The three bytes have positions 0 to 2, so position 3 is past the end and gives 0.
    EXPECT_EQ(ReadByteFromFile("f.bin", 3), 0);
    // Only the low byte of 0x1AA is stored, AA.
    WriteByteToFile("f.bin", 2, 0x1AA);
    WriteByteToFile("f.bin", 3, 7);  // position equal to the size: unchanged
    EXPECT_EQ(Bytes(root_ / "f.bin"), std::string("\x01\xC8\xAA", 3));
    EXPECT_EQ(GetFileLength("F.BIN"), 3);  // found whatever its case
    EXPECT_EQ(DoesFileExist("f.bin"), 1);
    EXPECT_EQ(DoesFileExist("none.bin"), 0);
    ReadByteFromFile("none.bin", 0);
    EXPECT_EQ(Soft(), 105);

    Write(root_ / "dest.bin", "keep");
    // Copying onto an existing file is refused with 106 and leaves its bytes alone. Renaming below
    // keeps the same rule, so copy.bin is still there for the move.
    CopyFileTo("f.bin", "dest.bin");
    EXPECT_EQ(Soft(), 106);
    EXPECT_EQ(Bytes(root_ / "dest.bin"), "keep");
    CopyFileTo("f.bin", "copy.bin");
    EXPECT_EQ(Bytes(root_ / "copy.bin"), Bytes(root_ / "f.bin"));
    RenameFile("copy.bin", "dest.bin");
    EXPECT_EQ(Soft(), 106);
    MoveFileTo("copy.bin", "moved.bin");
    EXPECT_TRUE(fs::exists(root_ / "moved.bin"));
    EXPECT_EQ(Soft(), 0);

    // A read-only file must be erased all the same.
    chmod((root_ / "moved.bin").c_str(), 0444);
    EraseFile("moved.bin");
    EXPECT_FALSE(fs::exists(root_ / "moved.bin"));
    EraseFile("moved.bin");
    // This failure carries the flag true, unlike the 8211 and 8212 reports further down. Soft()
    // would drop the flag, so the pair is compared here and the list cleared by hand.
    EXPECT_EQ(softCodes.back(), std::make_pair(8022, true));
    softCodes.clear();

    MakeFile("made.txt");
    EXPECT_TRUE(fs::exists(root_ / "made.txt"));
    MakeDirectory("dir");
    // Making a folder that already exists is reported, not silently accepted.
    MakeDirectory("dir");
    EXPECT_EQ(Soft(), 8101);
    // Folders too are found whatever the case of the name given.
    SetDirectory("DIR");
    EXPECT_EQ(fs::current_path(), root_ / "dir");
    SetDirectory("..");
    // The stored 8003 goes with an unchanged current folder, as GetDirectory shows next.
    SetDirectory("nowhere");
    EXPECT_EQ(Stored(), 8003);
    EXPECT_EQ(Take(GetDirectory()), root_.string());
    EXPECT_EQ(DoesPathExist("dir"), 1);
    EXPECT_NE(Take(GetProgramPath()), "");
    EXPECT_TRUE(fs::is_directory(Take(GetWindowsFolder())));
}

TEST_F(FileLibraryTest, DeleteDirectoryNeverLeavesItsTreeOrFollowsLinks) {
    Write(root_ / "outside" / "keep.txt", "keep");
    Write(root_ / "tree" / "a.txt", "a");
    Write(root_ / "tree" / "deep" / "b.txt", "b");
    // A link inside the tree has to be removed as a link. Following it would delete keep.txt
    // outside.
    fs::create_directory_symlink(root_ / "outside", root_ / "tree" / "link");
    DeleteDirectory("tree");
    EXPECT_FALSE(fs::exists(root_ / "tree"));
    EXPECT_EQ(Bytes(root_ / "outside" / "keep.txt"), "keep");
    // The deletion must leave the current folder where it was.
    EXPECT_EQ(fs::current_path(), root_);

    DeleteDirectory("missing");
    EXPECT_EQ(Soft(), 8102);
    // A folder that cannot be entered is left alone and the current folder is not emptied
    // (tried by an unprivileged user, so it holds when the tests run as root).
    Write(root_ / "locked" / "x.txt", "x");
    // The unprivileged child has to pass through root_ to reach "locked". Without the execute bits
    // it would fail earlier and prove nothing about the locked folder.
    fs::permissions(root_, fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec);
    chmod((root_ / "locked").c_str(), 0);
    EXPECT_EQ(InChildAsUser([this] {
                  softCodes.clear();
                  DeleteDirectory("locked");
                  // Bit 1 stands for a wrong code and bit 2 for a changed current folder, so an
                  // exit code of 3 means both went wrong.
                  return (Soft() == 8102 ? 0 : 1) | (fs::current_path() == root_ ? 0 : 2);
              }),
              0);
    // Access comes back first, so that the checks here and the removal in TearDown can enter the
    // folder.
    chmod((root_ / "locked").c_str(), 0700);
    EXPECT_TRUE(fs::exists(root_ / "locked" / "x.txt"));
    EXPECT_TRUE(fs::exists(root_ / "outside" / "keep.txt"));
    // A file given as the folder cannot be entered either.
    Write(root_ / "plain.txt", "p");
    DeleteDirectory("plain.txt");
    EXPECT_EQ(Soft(), 8102);
    EXPECT_TRUE(fs::exists(root_ / "plain.txt"));
}

TEST_F(FileLibraryTest, DeleteDirectoryOfALinkRemovesNeitherTheLinkNorWhatItPointsTo) {
    Write(root_ / "precious" / "keep.txt", "keep");
    Write(root_ / "precious" / "inner" / "deep.txt", "deep");
    fs::create_directory_symlink(root_ / "precious", root_ / "alias");
    // The trailing separators matter: the system follows a link when its path ends in a slash, so
    // "alias/" would reach the folder behind it unless the deletion looks at the link itself.
    for (const char* name : {"alias", "ALIAS\\", "alias/"}) {
        DeleteDirectory(name);
        EXPECT_EQ(Soft(), 8102) << name;
        EXPECT_TRUE(fs::is_symlink(root_ / "alias")) << name;
        EXPECT_EQ(Bytes(root_ / "precious" / "keep.txt"), "keep") << name;
        EXPECT_EQ(Bytes(root_ / "precious" / "inner" / "deep.txt"), "deep") << name;
    }
    // A link to a file inside the tree goes, the file stays; read-only files inside go too.
    Write(root_ / "file.txt", "f");
    Write(root_ / "tree" / "ro.txt", "r");
    chmod((root_ / "tree" / "ro.txt").c_str(), 0400);
    fs::create_symlink(root_ / "file.txt", root_ / "tree" / "filelink");
    fs::create_directories(root_ / "tree" / "sub");
    fs::create_directory_symlink(root_ / "precious" / "inner", root_ / "tree" / "sub" / "dirlink");
    DeleteDirectory("tree");
    EXPECT_EQ(Soft(), 0);
    // symlink_status looks at the name itself. Plain exists would follow a link and call a
    // dangling one gone.
    EXPECT_FALSE(fs::exists(fs::symlink_status(root_ / "tree")));
    EXPECT_EQ(Bytes(root_ / "file.txt"), "f");
    EXPECT_EQ(Bytes(root_ / "precious" / "inner" / "deep.txt"), "deep");
}

// A folder of the tree replaced by a link to a folder outside while the walk runs, between
// looking at the entry and opening it: the link goes, what it points to and the folder
// moved out of the tree stay.
TEST_F(FileLibraryTest, DeleteDirectoryNeverEntersAFolderSwappedForALinkMidWalk) {
    Write(root_ / "outside" / "keep.txt", "keep");
    Write(root_ / "tree" / "a" / "inner.txt", "inner");
    Write(root_ / "tree" / "b.txt", "b");
    int swaps = 0;
    vantor::testing::SetFolderWalkHook([&](const std::string& name) {
        // Only the first call for "a" swaps the folder, but every call for it is counted. The
        // later check for 1 therefore also shows that the entry was met exactly once.
        if (name != "a" || swaps++) return;
        fs::rename(root_ / "tree" / "a", root_ / "moved");
        fs::create_directory_symlink(root_ / "outside", root_ / "tree" / "a");
    });
    DeleteDirectory("tree");
    // The hook refers to locals of this test, so it must not outlive them.
    vantor::testing::SetFolderWalkHook(nullptr);
    EXPECT_EQ(swaps, 1);
    EXPECT_EQ(Soft(), 0);
    EXPECT_FALSE(fs::exists(fs::symlink_status(root_ / "tree")));
    EXPECT_EQ(Bytes(root_ / "outside" / "keep.txt"), "keep");
    EXPECT_EQ(Bytes(root_ / "moved" / "inner.txt"), "inner");
}

// A folder on an entry's way replaced by a link to a folder outside while the extraction
// runs, at each step of the walk: before the folder is opened the entry is refused (8211);
// once it is held the entry lands in the held folder (now moved); never through the link.
TEST_F(FileLibraryTest, DirectoryBlocksNeverWriteThroughAFolderSwappedForALinkMidWalk) {
    const std::string name = "sub\\a.txt";
    // A directory block is a count and then its entries: name length with the zero, name, zero,
    // data length, data. "sub\a.txt" has 9 characters, so its length is 10. The 77 behind the
    // block is a marker that reads back right only if the entry was consumed exactly.
    const std::string block = Le32(1) + Le32(static_cast<uint32_t>(name.size() + 1)) + name + std::string(1, '\0') +
                              Le32(4) + "evil" + Le32(77);
    Write(root_ / "links.bin", block);
    struct Case {
        // Step 1 comes before "sub" is opened, step 2 once it is held.
        int swapAtStep;
        bool refused;
    };
    for (const Case& c : {Case{1, true}, Case{2, false}}) {
        fs::remove_all(root_ / "dest");
        fs::remove_all(root_ / "outside");
        fs::remove_all(root_ / "moved");
        // Both cases start from a real "sub" and an empty outside folder, since the swap leaves a
        // link and a moved folder behind.
        fs::create_directories(root_ / "dest" / "sub");
        fs::create_directories(root_ / "outside");
        softCodes.clear();
        int steps = 0;
        vantor::testing::SetFolderWalkHook([&](const std::string&) {
            if (++steps != c.swapAtStep) return;
            fs::rename(root_ / "dest" / "sub", root_ / "moved");
            fs::create_directory_symlink(root_ / "outside", root_ / "dest" / "sub");
        });
        OpenFileToRead(1, "links.bin");
        ReadDirectoryBlock(1, "dest");
        EXPECT_EQ(ReadFileLong(1), 77) << c.swapAtStep;  // the entry's bytes were consumed
        CloseFileNumber(1);
        vantor::testing::SetFolderWalkHook(nullptr);
        // Shows that the walk got as far as the swap; otherwise the other checks would pass
        // without testing it.
        EXPECT_GE(steps, c.swapAtStep) << c.swapAtStep;
        EXPECT_TRUE(fs::is_empty(root_ / "outside")) << c.swapAtStep;
        EXPECT_EQ(std::count(softCodes.begin(), softCodes.end(), std::make_pair(8211, false)), c.refused ? 1 : 0)
            << c.swapAtStep;
        if (!c.refused) {
            // Renaming does not change which folder is held, so the file follows it to its new
            // name.
            EXPECT_EQ(Bytes(root_ / "moved" / "a.txt"), "evil") << c.swapAtStep;
        }
    }
}

// A file in the target that is a second name of a file outside is replaced by the entry, so
// the file outside keeps its bytes; a plain file there is replaced with its name's case kept.
TEST_F(FileLibraryTest, DirectoryBlocksReplaceFilesRatherThanWriteThroughThem) {
    const std::string block = Le32(2) + Le32(6) + std::string("h.txt\0", 6) + Le32(3) + "new" + Le32(6) +
                              std::string("p.txt\0", 6) + Le32(4) + "newp";
    Write(root_ / "links.bin", block);
    Write(root_ / "victim.txt", "original");
    fs::create_directories(root_ / "dest");
    // Both names share one file on disk. Opening h.txt and writing into it would change
    // victim.txt, so the old name has to be taken away first.
    fs::create_hard_link(root_ / "victim.txt", root_ / "dest" / "h.txt");
    // The entry is called p.txt and matches this file whatever the case. The last check makes sure
    // that no second file appears beside it.
    Write(root_ / "dest" / "P.TXT", "old");
    OpenFileToRead(1, "links.bin");
    ReadDirectoryBlock(1, "dest");
    CloseFileNumber(1);
    EXPECT_EQ(Bytes(root_ / "victim.txt"), "original");
    EXPECT_EQ(Bytes(root_ / "dest" / "h.txt"), "new");
    EXPECT_EQ(Bytes(root_ / "dest" / "P.TXT"), "newp");
    EXPECT_FALSE(fs::exists(root_ / "dest" / "p.txt"));
}

TEST_F(FileLibraryTest, FileAndDirectoryBlocksWithExactBytes) {
    Write(root_ / "pack" / "a.txt", "AAAA");
    Write(root_ / "pack" / "sub" / "b.txt", "BBBBBBBB");
    fs::create_directories(root_ / "pack" / "emptydir");
    Write(root_ / "empty.dat", "");
    OpenFileToWrite(1, "blocks.bin");
    // A file block is only a length and the data, with no name, so the empty file is four zero
    // bytes.
    WriteFileBlock(1, "empty.dat");
    WriteDirectoryBlock(1, "pack");
    CloseFileNumber(1);
    // The count is 2: "emptydir" holds no file and leaves no trace. Names are relative to the
    // packed folder and use backslashes.
    const std::string expected = Le32(0) + Le32(2) + Le32(6) + std::string("a.txt\0", 6) + Le32(4) + "AAAA" + Le32(10) +
                                 std::string("sub\\b.txt\0", 10) + Le32(8) + "BBBBBBBB";
    EXPECT_EQ(Bytes(root_ / "blocks.bin"), expected);

    OpenFileToRead(1, "blocks.bin");
    // A file block has no name of its own, so the caller gives the path and its missing folders
    // are made.
    ReadFileBlock(1, "out\\x\\y\\e.dat");
    EXPECT_TRUE(fs::exists(root_ / "out" / "x" / "y" / "e.dat"));
    ReadDirectoryBlock(1, "copy");
    EXPECT_EQ(Bytes(root_ / "copy" / "a.txt"), "AAAA");
    EXPECT_EQ(Bytes(root_ / "copy" / "sub" / "b.txt"), "BBBBBBBB");
    EXPECT_EQ(fs::current_path(), root_);
    CloseFileNumber(1);

    // Eight folder levels are made; the file below a ninth is skipped with its bytes.
    OpenFileToWrite(2, "nine.bin");
    WriteFileBlock(2, "pack\\a.txt");
    // The marker behind the block: 77 reads back only if the skipped file's four bytes were passed
    // over.
    WriteFileLong(2, 77);
    CloseFileNumber(2);
    OpenFileToRead(2, "nine.bin");
    ReadFileBlock(2, "l1\\l2\\l3\\l4\\l5\\l6\\l7\\l8\\l9\\f.txt");
    EXPECT_TRUE(fs::is_directory(root_ / "l1/l2/l3/l4/l5/l6/l7/l8"));
    EXPECT_FALSE(fs::exists(root_ / "l1/l2/l3/l4/l5/l6/l7/l8/l9"));
    EXPECT_EQ(ReadFileLong(2), 77);
}

TEST_F(FileLibraryTest, HostileDirectoryBlocksWriteNothingOutsideTheTarget) {
    // Builds one well-formed entry, so that only its name is hostile.
    auto entry = [](const std::string& name, const std::string& data) {
        return Le32(static_cast<uint32_t>(name.size() + 1)) + name + std::string(1, '\0') +
               Le32(static_cast<uint32_t>(data.size())) + data;
    };
    // Seven entries, of which five must be refused: a parent step, a leading backslash, a drive,
    // an empty folder name, and a name without its zero. The good ones come after bad ones, so
    // they land only if each refused entry was skipped by its exact length.
    const std::string block = Le32(7) + entry("..\\escape1.txt", "x") + entry("\\escape2.txt", "x") +
                              entry("c:\\escape3.txt", "x") + entry("a\\\\b.txt", "x") + entry("ok.txt", "fine") +
                              Le32(5) + "abcde" /* no terminator within its length */ + Le32(1) + "z" +
                              entry("ok2.txt", "good");
    Write(root_ / "hostile.bin", block + Le32(0xFFFFFFF0u));  // and a huge count's remains
    OpenFileToRead(1, "hostile.bin");
    ReadDirectoryBlock(1, "target\\inner");
    CloseFileNumber(1);
    std::set<std::string> made;
    // Compares everything under root_, so a file that escaped to "target" or to root_ itself would
    // show up as an extra name.
    for (const auto& e : fs::recursive_directory_iterator(root_)) made.insert(fs::relative(e.path(), root_).string());
    EXPECT_EQ(made, (std::set<std::string>{"hostile.bin", "target", "target/inner", "target/inner/ok.txt",
                                           "target/inner/ok2.txt"}));
    EXPECT_EQ(Bytes(root_ / "target/inner/ok2.txt"), "good");
    EXPECT_GE(std::count(softCodes.begin(), softCodes.end(), std::make_pair(8211, false)), 5);

    // A huge count with nothing behind it ends at the end of the file, as does a truncated block.
    for (const std::string& bytes : {Le32(0x7FFFFFFF), Le32(3) + Le32(100) + "short",
                                     Le32(1) + Le32(6) + std::string("t.txt\0", 6) + Le32(1000) + "xy"}) {
        Write(root_ / "cut.bin", bytes);
        OpenFileToRead(4, "cut.bin");
        ReadDirectoryBlock(4, "cut");
        // The loop has to stop when the file runs out, not go round 0x7FFFFFFF times.
        EXPECT_EQ(IsFileAtEnd(4), 1);
        CloseFileNumber(4);
        fs::remove(root_ / "cut.bin");
    }
}

TEST_F(FileLibraryTest, DirectoryBlocksNeverWriteThroughLinksInTheTarget) {
    auto entry = [](const std::string& name, const std::string& data) {
        return Le32(static_cast<uint32_t>(name.size() + 1)) + name + std::string(1, '\0') +
               Le32(static_cast<uint32_t>(data.size())) + data;
    };
    Write(root_ / "victim.txt", "original");
    fs::create_directories(root_ / "outside");
    fs::create_directories(root_ / "dest" / "real");
    // The target holds a link straight inside it, one below a real folder, one to a file, and one
    // to a file that does not exist. Opening the last for writing would create made.txt outside.
    fs::create_directory_symlink(root_ / "outside", root_ / "dest" / "sub");
    fs::create_directory_symlink(root_ / "outside", root_ / "dest" / "real" / "deeper");
    fs::create_symlink(root_ / "victim.txt", root_ / "dest" / "a.txt");
    fs::create_symlink(root_ / "outside" / "made.txt", root_ / "dest" / "dangling.txt");
    const std::string block = Le32(6) + entry("sub\\x.txt", "evil1") + entry("a.txt", "evil2") +
                              entry("SUB\\y.txt", "evil3") + entry("real\\deeper\\z.txt", "evil4") +
                              entry("dangling.txt", "evil5") + entry("real\\ok.txt", "fine");
    Write(root_ / "links.bin", block + Le32(77));
    OpenFileToRead(1, "links.bin");
    ReadDirectoryBlock(1, "dest");
    EXPECT_EQ(ReadFileLong(1), 77);  // every refused entry's bytes were consumed
    CloseFileNumber(1);
    EXPECT_EQ(Bytes(root_ / "victim.txt"), "original");
    EXPECT_TRUE(fs::is_empty(root_ / "outside"));
    // A refused entry leaves the link itself in place.
    EXPECT_TRUE(fs::is_symlink(root_ / "dest" / "a.txt"));
    EXPECT_EQ(Bytes(root_ / "dest" / "real" / "ok.txt"), "fine");
    EXPECT_EQ(std::count(softCodes.begin(), softCodes.end(), std::make_pair(8211, false)), 5);
}

TEST_F(FileLibraryTest, FilesABlockCannotCarryAreReported) {
    // A FIFO and a (sparse) file past the block's 2 GiB: each packs as an empty file, reported.
    Write(root_ / "pack" / "a.txt", "AAAA");
    // Opening a pipe to read waits until someone writes to it, so the packing must notice what it
    // is before trying.
    ASSERT_EQ(::mkfifo((root_ / "pack" / "pipe").c_str(), 0600), 0);
    { std::ofstream(root_ / "pack" / "zbig.bin"); }
    // 2^31 + 1 bytes, more than a signed 32-bit length can hold. The file is only resized, so it
    // takes up next to no space on disk.
    fs::resize_file(root_ / "pack" / "zbig.bin", (1ull << 31) + 1);
    OpenFileToWrite(1, "blocks.bin");
    WriteDirectoryBlock(1, "pack");
    EXPECT_EQ(std::count(softCodes.begin(), softCodes.end(), std::make_pair(8212, false)), 2);
    softCodes.clear();
    // Alone there is no entry to keep, so not even a length is written, and the bytes below end
    // with the directory block.
    WriteFileBlock(1, "pack\\zbig.bin");  // the file alone writes nothing
    EXPECT_EQ(Soft(), 8212);
    CloseFileNumber(1);
    // Both reported files still count among the 3 entries, with length 0, so the count agrees with
    // what follows it.
    EXPECT_EQ(Bytes(root_ / "blocks.bin"), Le32(3) + Le32(6) + std::string("a.txt\0", 6) + Le32(4) + "AAAA" + Le32(5) +
                                               std::string("pipe\0", 5) + Le32(0) + Le32(9) +
                                               std::string("zbig.bin\0", 9) + Le32(0));
}

TEST_F(FileLibraryTest, NonAsciiNamesKeepTheirNamesThroughBlocksAndListings) {
    // On disk the names are UTF-8; the engine sees them as Windows-1252.
    Write(root_ / "pack" / "caf\xC3\xA9.txt", "coffee");
    Write(root_ / "pack" / "\xC3\xA9t\xC3\xA9" / "\xE2\x82\xAC.txt", "euro");
    OpenFileToWrite(1, "blocks.bin");
    WriteDirectoryBlock(1, "pack");
    CloseFileNumber(1);
    // Lengths count the converted bytes: the accented letter is two bytes on disk but one here, so
    // that name is 8 characters and a zero, 9. The euro sign shrinks from three bytes to the
    // single byte 80.
    EXPECT_EQ(Bytes(root_ / "blocks.bin"), Le32(2) + Le32(9) + std::string("caf\xE9.txt\0", 9) + Le32(6) + "coffee" +
                                               Le32(10) + std::string("\xE9t\xE9\\\x80.txt\0", 10) + Le32(4) + "euro");
    OpenFileToRead(1, "blocks.bin");
    ReadDirectoryBlock(1, "copy");
    CloseFileNumber(1);
    // Unpacking turns the names back into UTF-8, so the copies have the same names as the
    // originals.
    EXPECT_EQ(Bytes(root_ / "copy" / "caf\xC3\xA9.txt"), "coffee");
    EXPECT_EQ(Bytes(root_ / "copy" / "\xC3\xA9t\xC3\xA9" / "\xE2\x82\xAC.txt"), "euro");

    // A listed name opens; a name that is no UTF-8 is handed out as its bytes and opens too.
    Write(root_ / "list" / "na\xC3\xAFve.txt", "n");
    // FF never occurs in UTF-8, so this name cannot be converted.
    Write(root_ / "list" / "raw\xFF.txt", "r");
    SetDirectory("list");
    std::set<std::string> names;
    for (FindFirstEntry(); GetEntryType() != -1; FindNextEntry()) names.insert(Take(GetEntryName()));
    EXPECT_EQ(names, (std::set<std::string>{".", "..", "na\xEFve.txt", "raw\xFF.txt"}));
    for (const std::string& name : {std::string("na\xEFve.txt"), std::string("raw\xFF.txt")}) {
        // A name from the listing must lead back to the same file, whether it was converted or
        // passed on as it is.
        EXPECT_EQ(DoesFileExist(name.c_str()), 1) << name;
        OpenFileToRead(2, name.c_str());
        EXPECT_EQ(Stored(), 0) << name;
        CloseFileNumber(2);
    }
}

TEST_F(FileLibraryTest, MemoryBlockSizesPastTheFileAreRefused) {
    // 14 bytes declaring a block of almost 2 GiB, and one declaring a negative size.
    for (const std::string& bytes :
         {Le32(0x7FFFFFF0u) + "0123456789", Le32(0xFFFFFFF0u) + "0123456789", Le32(11) + "0123456789"}) {
        Write(root_ / "short.bin", bytes);
        // Block 8 already holds 3 bytes, so the length has to be checked before the old block is
        // given up.
        CreateMemoryBlock(8, 3);
        OpenFileToRead(1, "short.bin");
        ReadMemoryBlockFromFile(1, 8);
        EXPECT_EQ(Stored(), 8211);
        EXPECT_EQ(GetMemoryBlockSize(8), 3);  // left as it was
        CloseFileNumber(1);
    }
    // A length equal to the bytes that remain is the largest accepted.
    Write(root_ / "exact.bin", Le32(10) + "0123456789");
    OpenFileToRead(1, "exact.bin");
    ReadMemoryBlockFromFile(1, 8);
    EXPECT_EQ(Stored(), 0);
    EXPECT_EQ(GetMemoryBlockSize(8), 10);
    EXPECT_EQ(ReadMemoryBlockByte(8, 9), '9');
}

TEST_F(FileLibraryTest, MemoryBlockTransfers) {
    CreateMemoryBlock(3, 5);
    WriteMemoryBlockByte(3, 4, 9);
    OpenFileToWrite(1, "mb.bin");
    // This writes the size and then the bytes, while the next command writes the bare bytes: 4 + 5
    // + 5 = 14 in the file.
    WriteMemoryBlockToFile(1, 3);
    MakeFileFromMemoryBlock(1, 3);
    // A legal number without a block gives 5103, and 256 is out of range with 5101. Neither call
    // adds to the file.
    WriteMemoryBlockToFile(1, 9);
    EXPECT_EQ(Stored(), 5103);
    WriteMemoryBlockToFile(1, 256);
    EXPECT_EQ(Stored(), 5101);
    CloseFileNumber(1);
    EXPECT_EQ(Bytes(root_ / "mb.bin"), Le32(5) + std::string("\0\0\0\0\x09\0\0\0\0\x09", 10));

    OpenFileToRead(1, "mb.bin");
    ReadMemoryBlockFromFile(1, 4);
    EXPECT_EQ(GetMemoryBlockSize(4), 5);
    EXPECT_EQ(ReadMemoryBlockByte(4, 4), 9);
    CloseFileNumber(1);
    OpenFileToRead(1, "mb.bin");
    // The block number comes first here and the file number second, the reverse of
    // ReadMemoryBlockFromFile. The command takes all 14 bytes, the stored size included, as data.
    MakeMemoryBlockFromFile(5, 1);
    EXPECT_EQ(GetMemoryBlockSize(5), 14);
    CloseFileNumber(1);

    Write(root_ / "zero.bin", Le32(0));
    OpenFileToRead(2, "zero.bin");
    ReadMemoryBlockFromFile(2, 6);
    // A declared size of 0 makes no block and has a code of its own. An empty file, which has
    // nothing to take, gives 8211 below.
    EXPECT_EQ(Stored(), 5104);
    EXPECT_EQ(MemoryBlockExists(6), 0);
    CloseFileNumber(2);
    Write(root_ / "empty.bin", "");
    OpenFileToRead(2, "empty.bin");
    MakeMemoryBlockFromFile(7, 2);
    EXPECT_EQ(Stored(), 8211);
    EXPECT_EQ(MemoryBlockExists(7), 0);
}

// The calls in the order they came. The hooks capture nothing, so they record into this list.
std::vector<std::string> hookCalls;

// A file opened for reading is unscrambled at the open and rescrambled once at the close;
// the commands that only look a file up run the lookup alone; the byte commands read it once.
TEST_F(FileLibraryTest, MediaHooksRunOnceAroundEachUse) {
    Write(root_ / "h.bin", "abc");
    CoreRecord* record = GetCoreRecord();
    // The core record is shared, so its old hooks go back at the end of the test. The checks in
    // between do not stop the test when they fail, so the restoring line is still reached.
    const CoreRecord saved = *record;
    hookCalls.clear();
    record->mediaLookup = [](char* name) { hookCalls.push_back(std::string("lookup ") + name); };
    record->mediaUnscramble = [](char* name) { hookCalls.push_back(std::string("unscramble ") + name); };
    record->mediaRescramble = [](char* name) { hookCalls.push_back(std::string("rescramble ") + name); };
    OpenFileToRead(1, "h.bin");
    EXPECT_EQ(ReadFileByte(1), 'a');
    // The lookup comes before the unscrambling, and reading a byte adds no further call.
    EXPECT_EQ(hookCalls, (std::vector<std::string>{"lookup h.bin", "unscramble h.bin"}));
    CloseFileNumber(1);
    EXPECT_EQ(hookCalls.back(), "rescramble h.bin");
    EXPECT_EQ(hookCalls.size(), 3u);
    hookCalls.clear();
    EXPECT_EQ(DoesFileExist("h.bin"), 1);
    EXPECT_EQ(GetFileLength("h.bin"), 3);
    EXPECT_EQ(ReadByteFromFile("h.bin", 2), 'c');
    // One lookup for each of the three commands, with nothing unscrambled or rescrambled.
    EXPECT_EQ(hookCalls, (std::vector<std::string>(3, "lookup h.bin")));
    *record = saved;
    EXPECT_EQ(Stored(), 0);
}

}  // namespace
