// The package archive reader: members found by their whole names or name endings, archives
// made by zip, 7z and Python decoded byte-exact (or refused when their method is unknown),
// hostile archives refused without reading outside.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "levels/zip/pk3.h"
#include "levels/zip/unzip.h"
#include "levels/zip/zip_limits.h"
#include "tests/levels/zip/zip_fixtures.h"

namespace {

using namespace vantor::levels::zip;
using zipfix::Bytes;
namespace fs = std::filesystem;

// Each test works in a folder of its own, made before the test and removed with its contents
// afterwards, so archives of the same name in two tests cannot meet.
class Pk3 : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp writes the chosen letters over the X's in place, so the pattern has to be a
        // writable array. Assigning the result to dir_ copies the text out before the array goes
        // out of scope.
        char pattern[] = "/tmp/vantor_pk3_XXXXXX";
        dir_ = mkdtemp(pattern);
    }
    void TearDown() override { fs::remove_all(dir_); }
    // Missing parent folders are made first, so a name such as "src/maps/q3dm1.bsp" can be written
    // in one call.
    std::string Write(const std::string& name, const Bytes& bytes) {
        std::string path = dir_ + "/" + name;
        fs::create_directories(fs::path(path).parent_path());
        zipfix::WriteFile(path, bytes);
        return path;
    }
    std::string dir_;
};

std::string Read(const std::string& archive, const std::string& member) {
    std::vector<uint8_t> buffer;
    uint32_t size = 0;
    if (!ReadPk3Member(archive.c_str(), member.c_str(), buffer, size)) return "<none>";
    EXPECT_EQ(buffer.size(), size + 1u);
    EXPECT_EQ(buffer.back(), 0);
    return std::string(buffer.begin(), buffer.begin() + size);
}

TEST_F(Pk3, MembersAreFoundByWholeNamesOrNameEndingsInDirectoryOrder) {
    std::string path = Write("level.pk3", zipfix::BuildZip({
                                              zipfix::Stored("Maps/", {}),
                                              zipfix::Deflated("maps/q3dm1.bsp", zipfix::ToBytes("IBSP level")),
                                              zipfix::Deflated("a/x.tga", zipfix::ToBytes("first x")),
                                              zipfix::Deflated("sub/x.tga", zipfix::ToBytes("sub x")),
                                              zipfix::Stored("b/x.tga", zipfix::ToBytes("second x")),
                                              zipfix::Stored("scripts/base.shader", zipfix::ToBytes("base")),
                                              zipfix::Stored("scripts/base.shader.bak", zipfix::ToBytes("old")),
                                              zipfix::Stored("textures/", {}),
                                              zipfix::Stored("textures/empty.tga", {}),
                                          }));
    // A name ending counts only from the start of a path part: "x.tga" fits "a/x.tga", the first
    // of three candidates, while "dm1.bsp" starts inside "q3dm1.bsp" and fits nothing. Letter case
    // and the kind of slash make no difference.
    const std::pair<const char*, const char*> cases[] = {
        {"q3dm1.bsp", "IBSP level"},
        {"Q3DM1.BSP", "IBSP level"},
        {"maps\\q3dm1.bsp", "IBSP level"},
        {"DM1.BSP", "<none>"},  // a piece of a name is no name
        {"x.tga", "first x"},
        {"b/x.tga", "second x"},  // not sub/x.tga before it
        {"B\\X.TGA", "second x"},
        {"base.shader", "base"},
        {"", "<none>"},           // the first member, a folder of size 0
        {"/", "<none>"},          // a folder matched first fails
        {"empty.tga", "<none>"},  // zero sizes
        {"missing.tga", "<none>"},
    };
    for (auto [wanted, expected] : cases) EXPECT_EQ(Read(path, wanted), expected) << wanted;
    // An archive that is not there fails in the same way as a missing member.
    EXPECT_EQ(Read(dir_ + "/absent.pk3", "x.tga"), "<none>");

    MemberList list;
    // Listing is looser than reading: the text may stand anywhere in the name, so
    // "base.shader.bak" is listed although ".shader" is not its ending.
    ListPk3Members(path.c_str(), ".SHADER", list);
    ASSERT_EQ(list.members.size(), 2u);
    EXPECT_EQ(list.members[0].memberName, "scripts/base.shader");
    EXPECT_EQ(list.members[0].fileName, "base.shader");
    EXPECT_EQ(list.members[0].folder, "scripts/");
    EXPECT_EQ(list.members[1].memberName, "scripts/base.shader.bak");
    EXPECT_EQ(list.archivePath, path);
}

TEST_F(Pk3, RegisteringIsOncePerPathInAnyCase) {
    std::string path = Write("Pak0.pk3", zipfix::BuildZip({zipfix::Stored("a", zipfix::ToBytes("a"))}));
    std::string upper = path;
    // The cast to unsigned char is needed because toupper is undefined for negative values, which
    // a plain char may hold.
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    EXPECT_EQ(RegisterPk3(path.c_str()), 1);
    // On a file system that tells case apart no file has this upper-case path, so the 1 has to
    // come from the entry already in the table.
    EXPECT_EQ(RegisterPk3(upper.c_str()), 1);
    EXPECT_EQ(RegisterPk3((dir_ + "/none.pk3").c_str()), 0);
    // The table outlives a single call, so a count of 1 also means that the absent archive added
    // nothing and that no package was left there from before.
    ASSERT_EQ(RegisteredPackages().packages.size(), 1u);
    EXPECT_EQ(RegisteredPackages().packages[0].fileName, "Pak0.pk3");
    EXPECT_EQ(RegisteredPackages().packages[0].folder, dir_ + "/");
    // The entry keeps the spelling it was first registered with; the later upper-case path does
    // not replace it.
    EXPECT_EQ(RegisteredPackages().packages[0].path, path);
}

TEST_F(Pk3, LongNamesKeepTheirFirst255BytesAndTheNextEntryIsRead) {
    // The name is 304 bytes long. The reader keeps 255 of them but has to step over the other 49
    // as well, or it would look for the next directory header inside the name.
    std::string longName = std::string(300, 'n') + ".txt";
    std::string path = Write("long.pk3", zipfix::BuildZip({zipfix::Stored(longName, zipfix::ToBytes("long")),
                                                           zipfix::Stored("next.txt", zipfix::ToBytes("next"))}));
    Bytes bytes = zipfix::ReadFile(path);
    MemoryArchive archive(bytes.data(), bytes.size());
    std::vector<Pk3Member> members;
    ASSERT_TRUE(ReadCentralDirectory(archive, members));
    ASSERT_EQ(members.size(), 2u);
    // The cut takes the ".txt" away too, so the member can now be found only without its
    // extension.
    EXPECT_EQ(members[0].name, std::string(255, 'n'));
    EXPECT_EQ(members[1].name, "next.txt");
    EXPECT_EQ(Read(path, "next.txt"), "next");
    EXPECT_EQ(Read(path, std::string(255, 'n')), "long");
    // 200 letters are an ending of the kept name, but no slash stands before them, so they do not
    // count as a name.
    EXPECT_EQ(Read(path, std::string(200, 'n')), "<none>");
}

TEST_F(Pk3, ArchivesMadeByZipAndPythonDecodeExactly) {
    // The sizes and contents differ on purpose: text with repeats, random bytes that hardly
    // compress, a larger member, and one of a single byte.
    std::map<std::string, Bytes> files = {
        {"scripts/base.shader", zipfix::SampleData(20000, 2)},
        {"textures/wall.tga", zipfix::RandomData(30000)},
        {"maps/q3dm1.bsp", zipfix::SampleData(200000, 4)},
        {"levelshots/tiny.txt", zipfix::ToBytes("x")},
    };
    for (auto& [name, data] : files) Write("src/" + name, data);
    // Both tools run inside src, so the member names are relative to it and equal the keys of the
    // map. The line breaks inside the Python program are needed, since a compound statement such
    // as "for" cannot follow a semicolon.
    const std::string makers[] = {
        "cd " + dir_ + "/src && zip -q -r ../zip_deflated.pk3 . && zip -q -r -0 ../zip_stored.pk3 .",
        "cd " + dir_ +
            "/src && python3 -c \"import zipfile, os\nfor name, kind in (('py_deflated', zipfile.ZIP_DEFLATED), "
            "('py_stored', zipfile.ZIP_STORED)):\n"
            "  with zipfile.ZipFile('../' + name + '.pk3', 'w', kind) as z:\n"
            "    for root, _, fs in os.walk('.'):\n"
            "      for f in fs: z.write(os.path.join(root, f))\"",
    };
    // A tool that is missing or fails stops the test here, before its absent archives could be
    // taken for reader errors.
    for (const std::string& make : makers) ASSERT_EQ(std::system(make.c_str()), 0) << make;
    for (const char* archive : {"zip_deflated.pk3", "zip_stored.pk3", "py_deflated.pk3", "py_stored.pk3"}) {
        std::string path = dir_ + "/" + archive;
        for (auto& [name, data] : files)
            EXPECT_EQ(Read(path, name), std::string(data.begin(), data.end())) << archive << " " << name;
    }
}

// The archive's bytes with one 16- or 32-bit field changed.
Bytes Patch(Bytes b, std::size_t at, uint32_t value, int width) {
    // ZIP fields are stored low byte first: 0x7FFF with width 2 writes FF 7F. The array came in by
    // value, so the caller's archive stays whole and calls can be nested to change several fields.
    for (int i = 0; i < width; ++i) b[at + i] = static_cast<uint8_t>(value >> (8 * i));
    return b;
}

TEST(Pk3Hostile, DamagedArchivesAreRefusedWithoutReadingOutside) {
    const Bytes plain = zipfix::SampleData(5000);
    const Bytes good = zipfix::BuildZip({zipfix::Deflated("a.txt", plain), zipfix::Stored("b.txt", plain)});
    // The archive has no comment, so the end record is its last kEndRecordSize bytes. Offsets 8
    // and 10 from here are the two entry counts, and 16 is the directory's offset.
    const std::size_t end = good.size() - kEndRecordSize;
    // The directory lies just before the end record: two headers, each followed by a 5-byte name
    // and neither extra data nor a comment. A change to either name's length must be made here
    // too.
    const std::size_t dir = good.size() - kEndRecordSize - 2 * (kCentralHeaderSize + 5);
    const std::size_t dir2 = dir + kCentralHeaderSize + 5;
    struct Case {
        const char* what;
        Bytes bytes;
        bool directoryReads;  // the directory still reads (a member read then fails)
        // No row sets this, so in each archive whose directory still reads, the read of the first
        // member has to fail.
        int read = 0;
    };
    // Offsets from dir and dir2 are fields of the directory entries, and small plain offsets are
    // fields of a.txt's local record at the start of the file: 6 flags, 18 compressed size, 22
    // uncompressed size. Its data begins at 30 + 5, behind the fixed header and the name.
    const Case cases[] = {
        {"empty file", {}, false},
        {"shorter than an end record", Bytes(good.begin(), good.begin() + 10), false},
        {"truncated in the directory", Bytes(good.begin() + 100, good.end()), false},
        {"directory offset past the end", Patch(good, end + 16, 0xFFFFFF00u, 4), false},
        {"huge entry count", Patch(good, end + 8, 0xFFFF, 2), false},
        {"name length past the end", Patch(good, dir2 + 28, 0xFFFF, 2), false},
        {"extra length past the end", Patch(good, dir2 + 30, 0x7FFF, 2), false},
        {"archive comment", zipfix::BuildZip({zipfix::Stored("a.txt", plain)}, "comment"), false},
        // Records past the directory (and here on one another) are refused with the directory.
        {"local offset past the end", Patch(Patch(good, dir + 42, 0xFFFFFFF0u, 4), dir2 + 42, 0xFFFFFFF0u, 4), false},
        {"compressed sizes past the end", Patch(Patch(good, 18, 0x7FFFFFFF, 4), dir2 + 20, 0xFFFFFFFF, 4), false},
        {"local sizes lie", Patch(Patch(good, 22, 10, 4), good.size() / 2, 0, 1), true},
        {"uncompressed size too large", Patch(Patch(good, 22, 0xFFFFFFF0u, 4), dir + 24, 0xFFFFFFF0u, 4), true},
        {"bad deflate tables", Patch(good, 30 + 5, 0xFFFFFFFF, 4), true},  // zeros fail the CRC
        {"count short of the entries", Patch(Patch(good, end + 8, 1, 2), end + 10, 1, 2), false},
        {"encrypted", Patch(good, 6, kFlagEncrypted, 2), true},
    };
    for (const Case& c : cases) {
        // A heap copy of exactly the archive's size, so the sanitizer sees any read past it.
        std::unique_ptr<uint8_t[]> copy(new uint8_t[c.bytes.size() + 1]);
        std::copy(c.bytes.begin(), c.bytes.end(), copy.get());
        MemoryArchive archive(copy.get(), c.bytes.size());
        std::vector<Pk3Member> members;
        ASSERT_EQ(ReadCentralDirectory(archive, members), c.directoryReads) << c.what;
        if (!c.directoryReads) {
            // A refusal hands back no members at all, even where the first entry was sound and
            // only the second was damaged.
            EXPECT_TRUE(members.empty()) << c.what;
            continue;
        }
        std::vector<uint8_t> buffer;
        // The 7 is there to be overwritten: a failed read has to set the size to 0, not leave the
        // caller's old value.
        uint32_t size = 7;
        ASSERT_EQ(ReadPk3MemberFrom(archive, members[0], buffer, size), c.read) << c.what;
        EXPECT_EQ(buffer.empty(), c.read == 0) << c.what;
        EXPECT_EQ(size, c.read ? plain.size() : 0u) << c.what;
    }
}

// Counts the reads made of an archive in memory.
class CountingArchive final : public ArchiveSource {
public:
    CountingArchive(const uint8_t* data, std::size_t size) : memory_(data, size) {}
    uint64_t Size() const override { return memory_.Size(); }
    bool ReadAt(uint64_t offset, std::size_t size, uint8_t* out) override {
        // The count goes up before the call is passed on, so a read that fails is counted as well.
        ++reads;
        return memory_.ReadAt(offset, size, out);
    }
    int reads = 0;

private:
    MemoryArchive memory_;
};

// Entries that share a record, or that claim more than their method can make of their data,
// are refused before anything is inflated.
TEST(Pk3Hostile, SharedRecordsAndAbsurdRatiosAreRefused) {
    const Bytes plain = zipfix::SampleData(5000);
    const Bytes good = zipfix::BuildZip({zipfix::Deflated("a.txt", plain), zipfix::Stored("b.txt", plain)});
    const std::size_t dir = good.size() - kEndRecordSize - 2 * (kCentralHeaderSize + 5);
    const std::size_t dir2 = dir + kCentralHeaderSize + 5;
    std::vector<Pk3Member> members;
    {
        // The sound archive is read first to leave two members in the vector. The refusal below
        // then has something to clear, which is what the check for an empty vector proves.
        MemoryArchive archive(good.data(), good.size());
        ASSERT_TRUE(ReadCentralDirectory(archive, members));
        ASSERT_EQ(members.size(), 2u);
    }
    const Bytes shared = Patch(good, dir2 + 42, 0, 4);  // b.txt listed at a.txt's record
    MemoryArchive sharedArchive(shared.data(), shared.size());
    EXPECT_FALSE(ReadCentralDirectory(sharedArchive, members));
    EXPECT_TRUE(members.empty());

    // The refusal emptied the list, so the sound directory is read again to get entries that can
    // be altered one field at a time.
    MemoryArchive archive(good.data(), good.size());
    ASSERT_TRUE(ReadCentralDirectory(archive, members));
    const Pk3Member deflated = members[0], stored = members[1];
    struct Case {
        const char* what;
        Pk3Member member;
        int read;
    } cases[] = {
        {"deflated as it is", deflated, 1},
        {"stored as it is", stored, 1},
        {"deflated, over 1032 bytes a byte", deflated, 0},
        {"stored, larger than its data", stored, 0},
    };
    // Deflate's best case is a 258-byte match coded in 2 bits, one for the length and one for the
    // distance: 258 * 8 / 2 = 1032 bytes from each byte. A claim of 1033 is the first whole ratio
    // that no stream can reach.
    cases[2].member.uncompressedSize = deflated.compressedSize * 1033;
    // A stored member is a plain copy, so a single byte more than its data is already impossible.
    cases[3].member.uncompressedSize = stored.compressedSize + 1;
    for (const Case& c : cases) {
        CountingArchive counting(good.data(), good.size());
        std::vector<uint8_t> buffer;
        uint32_t size = 0;
        EXPECT_EQ(ReadPk3MemberFrom(counting, c.member, buffer, size), c.read) << c.what;
        // This holds for the altered deflated row alone. The stored row claims 5001 bytes of 5000,
        // far below the ratio, so its reads are not checked.
        if (c.read == 0 && c.member.uncompressedSize > c.member.compressedSize * 1032u)
            EXPECT_EQ(counting.reads, 0) << c.what << ": refused unread";
    }
}

// The bytes inflated through the package table are bounded per load.
TEST_F(Pk3, TheBytesInflatedPerLoadAreBounded) {
    const Bytes plain = zipfix::SampleData(6000);
    const std::string path = Write("budget.pk3", zipfix::BuildZip({zipfix::Deflated("a.txt", plain)}));
    std::vector<uint8_t> buffer;
    uint32_t size = 0;
    // The first read uses 6000 of the 10000 bytes. The 4000 left are too few for the same member
    // again, so the second read is refused although nothing in the archive changed.
    ResetInflateBudget(10000);
    EXPECT_EQ(ReadPk3Member(path.c_str(), "a.txt", buffer, size), 1);
    EXPECT_EQ(ReadPk3Member(path.c_str(), "a.txt", buffer, size), 0) << "past the budget";
    // The buffer still held the first read's bytes when the second call began, so a refusal has to
    // clear it.
    EXPECT_TRUE(buffer.empty());
    // The budget is kept between calls, outside the test. Without this reset the read below would
    // fail, and later tests in the same process would start with what was left.
    ResetInflateBudget();
    EXPECT_EQ(ReadPk3Member(path.c_str(), "a.txt", buffer, size), 1);
    EXPECT_EQ(size, plain.size());
}

// A shell command run in the test's folder; its exit code.
int Shell(const std::string& dir, const std::string& command) {
    // The callers compare the result with 0 alone, which means success. Because of the "&&", a
    // folder that cannot be entered keeps the command from running elsewhere.
    return std::system(("cd " + dir + " && " + command).c_str());
}

TEST_F(Pk3, MethodsItCannotDecodeAreRefusedNotReadAsZeros) {
    const Bytes data = zipfix::SampleData(30000, 3);
    Write("src/wall.tga", data);
    // The last archive is the control: the same tool packs the same file with plain deflate, so a
    // refusal of its Deflate64 sibling can be put down to the method.
    const std::string makers[] = {
        "python3 -c \"import zipfile\nfor n, k in (('bzip2', zipfile.ZIP_BZIP2), ('lzma', zipfile.ZIP_LZMA)):\n"
        "  zipfile.ZipFile(n + '.pk3', 'w', k).write('src/wall.tga', 'wall.tga')\"",
        "cd src && 7z a -bd -tzip -mm=Deflate64 ../deflate64.pk3 wall.tga > /dev/null && 7z a -bd -tzip -mm=Deflate "
        "../deflate.pk3 wall.tga > /dev/null",
    };
    for (const std::string& make : makers) ASSERT_EQ(Shell(dir_, make), 0) << make;
    // Comparing inside EXPECT_TRUE keeps 30000 bytes of binary data out of the failure message.
    for (const char* archive : {"bzip2.pk3", "lzma.pk3", "deflate64.pk3"})
        EXPECT_TRUE(Read(dir_ + "/" + archive, "wall.tga") == "<none>") << archive;
    EXPECT_TRUE(Read(dir_ + "/deflate.pk3", "wall.tga") == std::string(data.begin(), data.end()));
}

TEST_F(Pk3, MembersWithDataDescriptorsReadByTheDirectorysSizes) {
    const Bytes data = zipfix::SampleData(50000, 5);
    Write("src/a.bin", data);
    // zip reading its input from a pipe writes zip64 local headers; Python writing to a
    // stream it cannot seek puts the sizes and CRC behind the data.
    ASSERT_EQ(Shell(dir_, "cat src/a.bin | zip -q piped.pk3 - && cat src/a.bin | zip -q -0 piped_stored.pk3 -"), 0);
    ASSERT_EQ(Shell(dir_,
                    "python3 -c \"import zipfile, sys\nwith zipfile.ZipFile(sys.stdout.buffer, 'w', "
                    "zipfile.ZIP_DEFLATED) as z:\n"
                    "  z.write('src/a.bin', 'a.bin')\" | cat > streamed.pk3"),
              0);
    // zip names a member "-" when its data comes from standard input. The first element spells out
    // std::pair so that the type of the list can be deduced from it.
    for (const auto& [archive, member] :
         {std::pair{"piped.pk3", "-"}, {"piped_stored.pk3", "-"}, {"streamed.pk3", "a.bin"}}) {
        const Bytes bytes = zipfix::ReadFile(dir_ + "/" + archive);
        // A pipeline's status is that of its last command, here cat, so an archive that python3
        // failed to write would first show up here as too short.
        ASSERT_GT(bytes.size(), 8u);
        // The local header does not give the sizes: a descriptor follows, or they are zip64's.
        EXPECT_TRUE((bytes[6] & kFlagDataDescriptor) || (bytes[18] == 0xFF && bytes[21] == 0xFF)) << archive;
        EXPECT_TRUE(Read(dir_ + "/" + archive, member) == std::string(data.begin(), data.end())) << archive;
    }
}

TEST_F(Pk3, AMemberThatDoesNotMatchItsCrcFailsTheRead) {
    const Bytes data = zipfix::SampleData(4000, 1);
    Write("src/s.txt", data);
    // Storing without compression leaves the layout and the sizes intact when a data bit is
    // flipped, so the CRC alone can tell the two archives apart.
    ASSERT_EQ(Shell(dir_ + "/src", "zip -q -0 ../stored.pk3 s.txt"), 0);
    Bytes bytes = zipfix::ReadFile(dir_ + "/stored.pk3");
    EXPECT_TRUE(Read(dir_ + "/stored.pk3", "s.txt") == std::string(data.begin(), data.end()));
    // The fixed header takes 30 bytes and the name 5, so with no extra field this is data byte
    // 100. A short extra field only moves the hit to a slightly earlier data byte.
    bytes[30 + 5 + 100] ^= 0x01;  // one bit of the stored data
    Write("flipped.pk3", bytes);
    EXPECT_EQ(Read(dir_ + "/flipped.pk3", "s.txt"), "<none>");
}

TEST_F(Pk3, ArchivesOfMoreThan65535MembersReadThroughTheZip64EndRecord) {
    // The plain end record has 16 bits for the entry count, which ends at 65535. Cut to 16 bits,
    // 65600 would become 64.
    ASSERT_EQ(Shell(dir_,
                    "python3 -c \"import zipfile\nwith zipfile.ZipFile('many.pk3', 'w') as z:\n"
                    "  for i in range(65600): z.writestr('m/%d.txt' % i, 'member %d' % i)\""),
              0);
    EXPECT_EQ(Read(dir_ + "/many.pk3", "m/0.txt"), "member 0");
    // Number 65535 and the last member lie beyond what a 16-bit count can reach, while member 0
    // would be found even by a reader that stopped early.
    EXPECT_EQ(Read(dir_ + "/many.pk3", "m/65535.txt"), "member 65535");
    EXPECT_EQ(Read(dir_ + "/many.pk3", "m/65599.txt"), "member 65599");
    MemberList list;
    ListPk3Members((dir_ + "/many.pk3").c_str(), "m/", list);
    EXPECT_EQ(list.members.size(), 65600u);
}

// ---- Real packages ------------------------------------------------------------------------

const char* const kOpenArena = "/usr/share/games/openarena/baseoa";

std::vector<std::string> OpenArenaPackages() {
    std::vector<std::string> paths;
    std::error_code error;
    // With the error code passed in, a folder that does not exist gives an empty loop, not an
    // exception, and the test then reports the empty list itself.
    for (const auto& entry : fs::directory_iterator(kOpenArena, error))
        if (entry.path().extension() == ".pk3") paths.push_back(entry.path().string());
    // The order of a directory listing is unspecified. Sorting ties each test parameter to the
    // same package from run to run.
    std::sort(paths.begin(), paths.end());
    return paths;
}

// CRCs straight from the central directory, parsed here on purpose (not by the reader).
std::map<std::string, uint32_t> DirectoryCrcs(const Bytes& zip) {
    std::map<std::string, uint32_t> crcs;
    auto u16 = [&](std::size_t at) { return static_cast<uint32_t>(zip[at] | zip[at + 1] << 8); };
    auto u32 = [&](std::size_t at) { return u16(at) | u16(at + 2) << 16; };
    // This expects an end record of 22 bytes with no comment behind it, so that it can be found
    // from the file's end without a search.
    std::size_t end = zip.size() - 22, at = u32(end + 16);
    for (uint32_t i = 0, n = u16(end + 10); i < n; ++i) {
        std::string name(zip.begin() + at + 46, zip.begin() + at + 46 + u16(at + 28));
        // The names become lower-case keys because the test looks them up by the reader's
        // member.name. A key that is missing there would give a CRC of 0 and so a mismatch.
        for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        crcs[name] = u32(at + 16);
        // The next entry follows the 46-byte header and three variable parts: name, extra data and
        // comment.
        at += 46 + u16(at + 28) + u16(at + 30) + u16(at + 32);
    }
    return crcs;
}

// The parameter is an index into the sorted package list, so each package passes or fails as a
// test of its own.
class OpenArenaPackage : public ::testing::TestWithParam<int> {};

TEST_P(OpenArenaPackage, EveryMemberDecodesWithItsDirectoryCrc) {
    std::vector<std::string> packages = OpenArenaPackages();
    ASSERT_FALSE(packages.empty()) << "openarena-data is installed by scripts/setup";
    if (static_cast<std::size_t>(GetParam()) >= packages.size()) return;  // fewer packages than slots
    Bytes zip = zipfix::ReadFile(packages[GetParam()]);
    MemoryArchive archive(zip.data(), zip.size());
    std::vector<Pk3Member> members;
    ASSERT_TRUE(ReadCentralDirectory(archive, members));
    std::map<std::string, uint32_t> crcs = DirectoryCrcs(zip);
    std::size_t files = 0;
    for (const Pk3Member& member : members) {
        // Folders and empty files have no bytes to decode, and the reader fails on zero sizes, so
        // they are left out.
        if (member.uncompressedSize == 0) continue;
        std::vector<uint8_t> buffer;
        uint32_t size = 0, crc = 0;
        ASSERT_EQ(ReadPk3MemberFrom(archive, member, buffer, size, &crc), 1) << member.name;
        EXPECT_EQ(crc, crcs[member.name]) << member.name;
        // The CRC that was handed out is checked twice: against the directory's value above, and
        // here against the bytes in the buffer without their closing zero.
        EXPECT_EQ(Crc32(buffer.data(), size), crc) << member.name;
        ++files;
    }
    // A package whose members were skipped one and all would otherwise pass without a single
    // decode.
    EXPECT_GT(files, 0u);
}

// Range leaves out its end, so the slots are 0 to 7.
INSTANTIATE_TEST_SUITE_P(Packages, OpenArenaPackage, ::testing::Range(0, 8));

}  // namespace
