// The FTP protocol readers: replies cut from arbitrary pieces, passive answers, and folder
// listings in the LIST (Unix, DOS) and MLSD forms, including hostile input.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/wininet/ftp_protocol.h"

using namespace vantor::platform::ftp;

namespace {

// Feeds the bytes in pieces of the given size and drains the reader after each one, because a
// single piece can complete several replies. The last piece may be shorter. The piece size must
// not be zero, or the loop would not advance.
std::vector<Reply> Cut(const std::string& bytes, std::size_t piece) {
    ReplyReader reader;
    std::vector<Reply> replies;
    for (std::size_t i = 0; i < bytes.size(); i += piece) {
        reader.Feed(bytes.data() + i, std::min(piece, bytes.size() - i));
        Reply r;
        while (reader.Take(r)) replies.push_back(r);
    }
    return replies;
}

TEST(FtpReplyTest, SingleAndMultiLineRepliesWhateverThePieces) {
    // The line " 211 not the end" starts with a blank, so it must not close the multi-line reply;
    // only "211 End" does. The last reply ends in a bare line feed, which must be accepted as
    // well.
    const std::string bytes =
        "220 ready\r\n"
        "211-Features:\r\n MLST type*;size*;\r\n 211 not the end\r\n211 End\r\n"
        "530 Login incorrect.\n";
    // Size 1 splits even the carriage return from its line feed, while 1000 is more than the whole
    // input and delivers all three replies in one feed.
    for (std::size_t piece : {1u, 3u, 7u, 1000u}) {
        auto replies = Cut(bytes, piece);
        ASSERT_EQ(replies.size(), 3u) << piece;
        EXPECT_EQ(replies[0].code, 220);
        EXPECT_EQ(replies[0].text, "220 ready");
        EXPECT_EQ(replies[1].code, 211);
        // The text keeps the inner line breaks but drops the final one.
        EXPECT_EQ(replies[1].text, "211-Features:\r\n MLST type*;size*;\r\n 211 not the end\r\n211 End");
        EXPECT_TRUE(FeaturesOfferMlsd(replies[1].text));
        EXPECT_EQ(replies[2].code, 530);
    }
    EXPECT_FALSE(FeaturesOfferMlsd("211-Features:\r\n SIZE\r\n211 End"));
}

TEST(FtpReplyTest, MalformedAndOversizedRepliesFailTheReader) {
    // The zero byte case needs its explicit length of 9, as a plain literal would end at the zero.
    // The last two have no line end at all, so the reader has to give up on length alone.
    const std::vector<std::string> bad = {
        "hello\r\n",
        "22 short\r\n",
        "999 code\r\n",
        "220x ready\r\n",
        std::string("220 a\0b\r\n", 9),
        "220 " + std::string(5000, 'a'),
        "220-" + std::string(70000, 'b'),
    };
    for (const std::string& bytes : bad) {
        ReplyReader reader;
        reader.Feed(bytes.data(), bytes.size());
        Reply r;
        EXPECT_FALSE(reader.Take(r));
        EXPECT_TRUE(reader.Failed()) << bytes.substr(0, 12);
    }
    // A multi-line reply that never ends is cut off by the line limit.
    ReplyReader reader;
    reader.Feed("150-start\r\n", 11);
    // The bound of 600 lets a reader without a limit fail the check below instead of looping
    // forever.
    for (int i = 0; i < 600 && !reader.Failed(); ++i) reader.Feed(" x\r\n", 4);
    EXPECT_TRUE(reader.Failed());
}

TEST(FtpReplyTest, PassivePorts) {
    // The last two numbers are the high and low byte of the port: 195 * 256 + 80 = 50000. A result
    // of 0 means no usable port, as with five numbers instead of six or a number above 255.
    EXPECT_EQ(ParsePassivePort("227 Entering Passive Mode (127,0,0,1,195,80)."), 195 * 256 + 80);
    EXPECT_EQ(ParsePassivePort("227 =10,0,0,5,4,1"), 4 * 256 + 1);
    EXPECT_EQ(ParsePassivePort("227 (1,2,3,4,5)"), 0);
    EXPECT_EQ(ParsePassivePort("227 (1,2,3,4,5,256)"), 0);
    EXPECT_EQ(ParsePassivePort("227 (1,2,3,4,5,6666)"), 0);
    EXPECT_EQ(ParseExtendedPassivePort("229 Entering Extended Passive Mode (|||6446|)"), 6446);
    // 99999 does not fit a 16-bit port; the next answer has one delimiter too few before the
    // number.
    EXPECT_EQ(ParseExtendedPassivePort("229 (|||99999|)"), 0);
    EXPECT_EQ(ParseExtendedPassivePort("229 (||6446|)"), 0);
}

// machine selects the MLSD parser instead of the LIST one. The fields after accepted count only
// for accepted lines, and size is 0 for folders even where the line states 4096.
struct ListCase {
    const char* line;
    bool machine;
    bool accepted;
    const char* name;
    bool directory;
    uint64_t size;
};

TEST(FtpListingTest, LinesOfEveryForm) {
    // A link loses its "-> target" part, a missing group column is tolerated, and names keep inner
    // blanks. Refused are the entries for the folder itself and its parent, a size too large for
    // 64 bits, and MLSD lines with no type, no name or a path separator in the name.
    const ListCase cases[] = {
        {"-rw-r--r--    1 ftp      ftp          3572 Jan 01 12:00 b.bin", false, true, "b.bin", false, 3572},
        {"drwxr-xr-x    2 ftp      ftp          4096 Mar 3  2024 sub", false, true, "sub", true, 0},
        {"-rw-r--r--    1 ftp      ftp             5 Jan 01 12:00 two words.txt", false, true, "two words.txt", false,
         5},
        {"lrwxrwxrwx    1 ftp      ftp             9 Jan 01 12:00 link -> target", false, true, "link", false, 9},
        {"-rw-r--r--    1 ftp             12 Jan 01 12:00 nogroup.txt", false, true, "nogroup.txt", false, 12},
        {"total 12", false, false, "", false, 0},
        {"drwxr-xr-x    2 ftp      ftp          4096 Mar 3  2024 ..", false, false, "", false, 0},
        {"-rw-r--r--    1 ftp      ftp   99999999999999999999999 Jan 01 12:00 huge", false, false, "", false, 0},
        {"01-02-24  10:15AM       <DIR>          Folder", false, true, "Folder", true, 0},
        {"01-02-24  10:15AM               1234 file name.txt", false, true, "file name.txt", false, 1234},
        {"", false, false, "", false, 0},
        {"type=file;size=3572;modify=20260101120000; b.bin", true, true, "b.bin", false, 3572},
        {"type=dir;modify=20260101120000; sub", true, true, "sub", true, 0},
        {"Type=File;Size=5; a b", true, true, "a b", false, 5},
        {"type=cdir; .", true, false, "", false, 0},
        {"type=pdir; ..", true, false, "", false, 0},
        {"size=5; untyped", true, false, "", false, 0},
        {"type=file;size=5;", true, false, "", false, 0},
        {"type=file;size=1; ../escape", true, false, "", false, 0},
    };
    for (const ListCase& c : cases) {
        ListEntry entry;
        bool accepted = c.machine ? ParseMlsdLine(c.line, entry) : ParseListLine(c.line, entry);
        EXPECT_EQ(accepted, c.accepted) << c.line;
        // The fields are compared only when parser and table both accept, so a wrong verdict is
        // reported once.
        if (!accepted || !c.accepted) continue;
        EXPECT_EQ(entry.name, c.name) << c.line;
        EXPECT_EQ(entry.directory, c.directory) << c.line;
        EXPECT_EQ(entry.size, c.size) << c.line;
    }
    // Names longer than 255 bytes are skipped.
    ListEntry entry;
    EXPECT_FALSE(ParseMlsdLine("type=file;size=1; " + std::string(256, 'n'), entry));
}

TEST(FtpListingTest, WholeListingsAndArguments) {
    std::vector<std::string> names;
    // Refused lines in the middle or at the end are skipped without stopping the walk, so only a
    // and b reach the callback.
    ForEachListing("type=cdir; .\r\ntype=file;size=1; a\r\ntype=dir; b\nbroken\r\n", true,
                   [&](const ListEntry& e) { names.push_back(e.name); });
    EXPECT_EQ(names, (std::vector<std::string>{"a", "b"}));
    EXPECT_TRUE(SafeArgument("sub folder"));
    // A line break would end the FTP command and turn the rest into a second one.
    EXPECT_FALSE(SafeArgument("a\r\nDELE b"));
    EXPECT_FALSE(SafeArgument(std::string("a\0b", 3)));
    EXPECT_FALSE(SafeArgument(std::string(2000, 'a')));
}

}  // namespace
