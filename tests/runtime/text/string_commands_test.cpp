// String commands of the text library, by tables of cases.
#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include <sys/resource.h>
#include <unistd.h>

#include "platform/base/sanitizer.h"
#include "runtime/core/core_record.h"
#include "runtime/core/errors.h"
#include "runtime/text/string_commands.h"
#include "runtime/text/text_commands.h"
#include "runtime/text/text_hooks.h"
#include "tests/support/huge_text.h"

namespace {

// Runs the string commands through tables of inputs and expected results without a graphics
// device, since the fixture gives the library a getter that returns null. A result is a block from
// the string service held in the core record, so the tests give it back to that service, mostly
// through Take. Errors arrive in a word the fixture registers. Later tests replace the service
// with none at all, with one that overwrites what it frees or with one that refuses large blocks,
// and pass the record again before they call a command.
IDirect3DDevice9* NoDevice() { return nullptr; }

class StringCommandsTest : public ::testing::Test {
protected:
    void SetUp() override {
        record = GetCoreRecord();
        // Set before PassCoreData, so the record is complete when the library receives it.
        record->stringService = AllocOrFreeString;
        vantor::text::SetDeviceGetter(NoDevice);
        vantor::text::Constructor(nullptr);
        // The library writes its error codes into this member, so a test clears it to 0 before a
        // call it wants to check.
        vantor::text::SetErrorHandler(&errorWord);
        vantor::text::PassCoreData(record);
    }
    void TearDown() override { vantor::text::Destructor(); }

    // Takes a returned string, frees it through the service and gives its text.
    std::string Take(char* s) {
        // A function that returns a value cannot use ASSERT, so a null result is recorded as a
        // failure and turned into a text that no expected value matches.
        EXPECT_NE(s, nullptr);
        std::string text = s ? s : "<null>";
        // Size 0 asks the service to free the block. The text was copied above, so it outlives the
        // block.
        if (s) AllocOrFreeString(&s, 0);
        return text;
    }

    CoreRecord* record = nullptr;
    int errorWord = 0;
};

TEST_F(StringCommandsTest, CodesAndLengths) {
    // Null counts as the empty string. The code is that of the first byte read as unsigned, so
    // \xff gives 255 and not -1. The literal is split because \xffb would be read as one longer
    // hex escape.
    struct Case {
        const char* text;
        int code, length;
    } cases[] = {{nullptr, 0, 0},
                 {"", 0, 0},
                 {"A", 65, 1},
                 {"\xff"
                  "b",
                  255, 2},
                 {"hello", 104, 5}};
    for (const Case& c : cases) {
        EXPECT_EQ(CharCode(c.text), c.code);
        EXPECT_EQ(StringLength(c.text), c.length);
    }
    EXPECT_EQ(Take(CharString(65)), "A");
    // Code 0 still gives a block to free; its first byte is the terminator, so it reads as empty.
    EXPECT_EQ(Take(CharString(0)), "");
    EXPECT_EQ(Take(CharString(233)), "\xe9");
}

TEST_F(StringCommandsTest, NumbersToText) {
    // Built by appending: GCC 12 warns falsely about "%" + std::string.
    auto bits = [](const std::string& digits) { return std::string("%").append(digits); };
    // There are always 32 digits after the percent sign: 5 is 101, so 29 zeros go in front.
    EXPECT_EQ(Take(BinaryString(5)), bits(std::string(29, '0').append("101")));
    EXPECT_EQ(Take(BinaryString(-1)), bits(std::string(32, '1')));
    EXPECT_EQ(Take(BinaryString(0)), bits(std::string(32, '0')));
    EXPECT_EQ(Take(HexString(255)), "FF");
    EXPECT_EQ(Take(HexString(-1)), "FFFFFFFF");
    EXPECT_EQ(Take(HexString(0)), "0");
    EXPECT_EQ(Take(IntegerString(-42)), "-42");
    // INT_MIN has no positive counterpart in an int, so a conversion that negates first would
    // overflow here.
    EXPECT_EQ(Take(IntegerString(INT_MIN)), "-2147483648");
    // The nearest float to 0.1 is about 0.10000000149, and the digits show it. The double 0.1
    // below prints in its short form.
    EXPECT_EQ(Take(FloatString(0.1f)), "0.10000000149");
    EXPECT_EQ(Take(FloatString(2.5f)), "2.5");
    EXPECT_EQ(Take(DoubleString(0.1)), "0.1");
    EXPECT_EQ(Take(DoubleString(1.0 / 3.0)), "0.3333333333333333");
}

TEST_F(StringCommandsTest, TextToNumbers) {
    // Leading blanks and tabs are skipped and reading stops at the first character that does not
    // fit: "  -1.5e2xyz" is -1.5 times 100, so -150. An exponent mark without digits is dropped,
    // as in "+7e". Words such as inf and nan give 0, and "0x10" stops after its 0, although the C
    // library's strtod would accept all three.
    struct FloatCase {
        const char* text;
        float value;
    } floats[] = {{nullptr, 0}, {"", 0},   {"  -1.5e2xyz", -150}, {"abc", 0}, {"inf", 0},    {"nan", 0},
                  {"0x10", 0},  {"3.", 3}, {".5", 0.5f},          {"+7e", 7}, {"1e+2", 100}, {"\t42", 42}};
    for (const FloatCase& c : floats) EXPECT_FLOAT_EQ(StringToFloat(c.text), c.value) << (c.text ? c.text : "null");
    // The same rules for whole numbers, with both ends of the 64-bit range. The lowest value needs
    // care, as its digits without the sign do not fit in an int64_t.
    struct IntCase {
        const char* text;
        int64_t value;
    } ints[] = {{nullptr, 0},
                {"", 0},
                {"  -123abc", -123},
                {"+5", 5},
                {"x1", 0},
                {"9223372036854775807", INT64_MAX},
                {"-9223372036854775808", INT64_MIN}};
    for (const IntCase& c : ints) EXPECT_EQ(StringToInteger64(c.text), c.value) << (c.text ? c.text : "null");
}

TEST_F(StringCommandsTest, SlicesClampCountsAndPositions) {
    // A count above the length gives the whole text, and a count of 0 or less gives an empty
    // string, not an error.
    struct Case {
        const char* text;
        int n;
        const char* left;
        const char* right;
    } cases[] = {{"abc", 10, "abc", "abc"}, {"abc", 3, "abc", "abc"}, {"abc", 2, "ab", "bc"}, {"abc", 0, "", ""},
                 {"abc", -4, "", ""},       {nullptr, 3, "", ""},     {"", 1, "", ""}};
    for (const Case& c : cases) {
        EXPECT_EQ(Take(LeftString(c.text, c.n)), c.left);
        EXPECT_EQ(Take(RightString(c.text, c.n)), c.right);
    }
    // Positions start at 1. Position 0, one past the end and the largest unsigned value all give
    // an empty string.
    struct MidCase {
        const char* text;
        unsigned position;
        const char* result;
    } mids[] = {
        {"abc", 0, ""},  {"abc", 1, "a"}, {"abc", 3, "c"}, {"abc", 4, ""}, {"abc", static_cast<unsigned>(-1), ""},
        {nullptr, 1, ""}};
    for (const MidCase& c : mids) EXPECT_EQ(Take(MidChar(c.text, c.position)), c.result);
}

TEST_F(StringCommandsTest, WorkBufferGrowsForLongSources) {
    std::string longText(1000, 'x');
    EXPECT_EQ(vantor::text::WorkBufferSize(), 257);
    EXPECT_EQ(Take(LeftString(longText.c_str(), 999)), std::string(999, 'x'));
    // The bound follows the source, not the result: 999 characters are asked for, but the buffer
    // must have room for the 1000 of the source and two bytes more.
    EXPECT_GE(vantor::text::WorkBufferSize(), 1002);
}

TEST_F(StringCommandsTest, CaseSpacesAppendAndReverse) {
    // Only the ASCII letters change case; the byte \xe9 comes back as it was.
    EXPECT_EQ(Take(UpperString("aBc1\xe9z")), "ABC1\xe9Z");
    EXPECT_EQ(Take(LowerString("aBc1\xc9Z")), "abc1\xc9z");
    EXPECT_EQ(Take(UpperString(nullptr)), "");
    EXPECT_EQ(Take(SpaceString(-3)), "");
    EXPECT_EQ(Take(SpaceString(0)), "");
    EXPECT_EQ(Take(SpaceString(3)), "   ");
    // The array has room for "ab" and its terminator only, so the joined text must go to a new
    // block and leave the array alone.
    char destination[] = "ab";
    EXPECT_EQ(Take(AppendString(destination, "cdef")), "abcdef");
    EXPECT_STREQ(destination, "ab");
    EXPECT_EQ(Take(AppendString(nullptr, "x")), "x");
    EXPECT_EQ(Take(AppendString("x", nullptr)), "x");
    char text[] = "abcd";
    // Reversal works in place and returns the caller's own pointer, so nothing is freed here and
    // the text must be a writable array, not a literal.
    EXPECT_EQ(ReverseString(text), text);
    EXPECT_STREQ(text, "dcba");
    // With an odd length the middle character stays where it is.
    char odd[] = "abc";
    EXPECT_STREQ(ReverseString(odd), "cba");
    EXPECT_EQ(ReverseString(nullptr), nullptr);
}

TEST_F(StringCommandsTest, Searching) {
    // Results are positions from 1, with 0 for not found. The two character searches use only the
    // first character of what they are given: "cab" finds the c at 3 and at 6, where a search for
    // any of the three would start at 1. An empty or null search text gives 0 for them, but
    // FindString finds it at 1.
    struct Case {
        const char* text;
        const char* what;
        int first, last, found;
    } cases[] = {{"abcabc", "b", 2, 5, 2},   {"abcabc", "bc", 2, 5, 2}, {"abcabc", "x", 0, 0, 0},
                 {"abcabc", "cab", 3, 6, 3}, {nullptr, "a", 0, 0, 0},   {"abc", nullptr, 0, 0, 1},
                 {"abc", "", 0, 0, 1},       {"", "a", 0, 0, 0}};
    for (const Case& c : cases) {
        EXPECT_EQ(FindFirstChar(c.text, c.what), c.first);
        EXPECT_EQ(FindLastChar(c.text, c.what), c.last);
        EXPECT_EQ(FindString(c.text, c.what), c.found);
    }
    EXPECT_EQ(StringsEqual("abc", "abc"), 1);
    EXPECT_EQ(StringsEqual("abc", "abd"), 0);
    EXPECT_EQ(StringsEqual(nullptr, ""), 1);
    EXPECT_EQ(StringsEqual(nullptr, "a"), 0);
}

TEST_F(StringCommandsTest, TokensSplitACopyTheLibraryOwns) {
    char text[] = "a,b";
    EXPECT_EQ(Take(FirstToken(text, ",")), "a");
    EXPECT_STREQ(text, "a,b");  // the caller's string is not touched
    EXPECT_EQ(Take(NextToken(",")), "b");
    // Once the text is used up, NextToken keeps returning empty strings, each a block of its own
    // to free.
    EXPECT_EQ(Take(NextToken(",")), "");
    EXPECT_EQ(Take(NextToken(",")), "");

    {
        // Each character of the second argument separates by itself, and runs of separators count
        // as one: ",,x;;y," holds just x and y, with no empty tokens at either end.
        std::string temporary = ",,x;;y,";
        EXPECT_EQ(Take(FirstToken(temporary.c_str(), ",;")), "x");
    }  // the source is gone; the library still splits its own copy
    EXPECT_EQ(Take(NextToken(",;")), "y");
    EXPECT_EQ(Take(NextToken(",;")), "");

    EXPECT_EQ(Take(FirstToken("one two", " ")), "one");
    // "two" was still waiting from the text above. It must not come back from the NextToken that
    // follows.
    EXPECT_EQ(Take(FirstToken("new", " ")), "new");  // a new text forgets the old one
    EXPECT_EQ(Take(NextToken(" ")), "");
    EXPECT_EQ(Take(FirstToken(nullptr, ",")), "");
    // Without separators the whole text is one token.
    EXPECT_EQ(Take(FirstToken("abc", nullptr)), "abc");
}

// Sets the library up without the fixture, and calls NextToken with no FirstToken before it. The
// result must be an empty block, not null.
TEST(StringCommandsNoTextTest, NextTokenBeforeAnyFirstTokenIsEmpty) {
    GetCoreRecord()->stringService = AllocOrFreeString;
    vantor::text::SetDeviceGetter(NoDevice);
    vantor::text::Constructor(nullptr);
    vantor::text::PassCoreData(GetCoreRecord());
    char* s = NextToken(",");
    ASSERT_NE(s, nullptr);
    EXPECT_STREQ(s, "");
    AllocOrFreeString(&s, 0);
    vantor::text::Destructor();
}

TEST_F(StringCommandsTest, PreviousResultIsFreedByTheCommand) {
    // Each call frees the one before; the sanitizer build would report a leak otherwise.
    char* s = vantor::text::IntegerString(nullptr, 1);
    // The length runs through 0 to 6. At multiples of 7 the result is empty, and that block has to
    // be freed by the next call as well.
    for (int i = 2; i <= 50; ++i) s = vantor::text::LeftString(s, "abcdef", i % 7);
    s = vantor::text::HexString(s, 255);
    EXPECT_STREQ(s, "FF");
    s = vantor::text::AppendString(s, "a", "b");
    EXPECT_STREQ(s, "ab");
    AllocOrFreeString(&s, 0);
}

TEST_F(StringCommandsTest, MissingStringServiceReportsNoMemory) {
    record->stringService = nullptr;
    vantor::text::PassCoreData(record);
    errorWord = 0;
    EXPECT_EQ(LeftString("abc", 2), nullptr);
    EXPECT_EQ(errorWord, 101);
    // Cleared again, so that the second 101 can only come from CopyToNewString.
    errorWord = 0;
    EXPECT_EQ(vantor::text::CopyToNewString("x"), nullptr);
    EXPECT_EQ(errorWord, 101);
    record->stringService = AllocOrFreeString;
}

}  // namespace

// A string service that overwrites every block it frees, so a read after the free shows.
void PoisoningService(char** slot, int size) {
    if (!slot) return;
    if (size <= 0) {
        // Writes over the characters but keeps the terminator, so a late reader gets a string of #
        // signs of the same length.
        if (*slot) std::memset(*slot, '#', std::strlen(*slot));
        std::free(*slot);
        return;
    }
    *slot = static_cast<char*>(std::calloc(1, static_cast<size_t>(size)));
}

TEST_F(StringCommandsTest, PreviousResultMayBeTheSource) {
    record->stringService = PoisoningService;
    vantor::text::PassCoreData(record);
    namespace t = vantor::text;
    using Command = char* (*)(char* previous);
    // Each command gets one pointer both as the block to free and as a source. It must finish
    // reading before it frees: LeftString that freed first would find # signs and not "Hel".
    struct Case {
        const char* name;
        Command command;
        const char* result;
    } cases[] = {
        {"left", [](char* p) { return t::LeftString(p, p, 3); }, "Hel"},
        {"right", [](char* p) { return t::RightString(p, p, 3); }, "rld"},
        {"mid", [](char* p) { return t::MidChar(p, p, 2); }, "e"},
        {"upper", [](char* p) { return t::UpperString(p, p); }, "HELLO WORLD"},
        {"lower", [](char* p) { return t::LowerString(p, p); }, "hello world"},
        {"append first", [](char* p) { return t::AppendString(p, p, "!"); }, "Hello World!"},
        {"append second", [](char* p) { return t::AppendString(p, ">", p); }, ">Hello World"},
    };
    for (const Case& c : cases) {
        // Allocated after PassCoreData, so the block comes from the poisoning service and can be
        // freed by it.
        char* previous = t::CopyToNewString("Hello World");
        char* result = c.command(previous);
        ASSERT_NE(result, nullptr) << c.name;
        EXPECT_STREQ(result, c.result) << c.name;
        PoisoningService(&result, 0);
    }
    record->stringService = AllocOrFreeString;
}

// Refuses blocks over a megabyte, as a machine short of memory would.
void ScarceService(char** slot, int size) {
    // A refusal is a null slot. Exactly 1048576 bytes still pass, and so do frees, whose size is
    // 0.
    if (slot && size > (1 << 20)) {
        *slot = nullptr;
        return;
    }
    AllocOrFreeString(slot, size);
}

TEST_F(StringCommandsTest, HugeResultsReportNoMemory) {
#if !VANTOR_ADDRESS_SANITIZER
    // Outside the sanitizer (which reserves its own address space), cap the process so a
    // result built anywhere but through the service ends it.
    rlimit limit{};
    long pages = 0;
    if (FILE* f = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(f, "%ld", &pages) != 1) pages = 0;
        std::fclose(f);
    }
    ASSERT_GT(pages, 0);
    // The cap is the address space in use now plus 512 MB, well under the 2 GB that
    // SpaceString(INT_MAX) would need.
    limit.rlim_cur = limit.rlim_max = static_cast<rlim_t>(pages) * sysconf(_SC_PAGESIZE) + (512u << 20);
    ASSERT_EQ(setrlimit(RLIMIT_AS, &limit), 0);
#endif
    record->stringService = ScarceService;
    vantor::text::PassCoreData(record);
    std::string big(1 << 20, 'x');
    // With a terminator, INT_MAX characters need one byte more than an int can count, while
    // INT_MAX - 1 just fits and has to be refused by the service. The append joins two texts of
    // 1048576 characters, twice what the service grants.
    struct Case {
        const char* name;
        char* (*command)(const char* big);
    } cases[] = {
        {"space", [](const char*) { return SpaceString(INT_MAX); }},
        {"space below the int limit", [](const char*) { return SpaceString(INT_MAX - 1); }},
        {"append", [](const char* b) { return AppendString(b, b); }},
    };
    for (const Case& c : cases) {
        errorWord = 0;
        EXPECT_EQ(c.command(big.c_str()), nullptr) << c.name;
        EXPECT_EQ(errorWord, 101) << c.name;
    }
    record->stringService = AllocOrFreeString;
}

// The token commands keep their own copy of the text: one larger than the memory there is
// reports 101 and leaves the text being split as it was.
TEST_F(StringCommandsTest, FirstTokenOfATextLargerThanMemoryReportsNoMemory) {
#if VANTOR_ADDRESS_SANITIZER
    GTEST_SKIP() << "the address-space cap this needs cannot be set under the sanitizer";
#else
    // Made before the address space is measured, so the cap below leaves 512 MB on top of it, too
    // little for a copy of 3 GB.
    vantor::test::HugeText huge(size_t(3) << 30, 'x');
    ASSERT_TRUE(huge.Ok());
    long pages = 0;
    if (FILE* f = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(f, "%ld", &pages) != 1) pages = 0;
        std::fclose(f);
    }
    ASSERT_GT(pages, 0);
    rlimit saved{};
    ASSERT_EQ(getrlimit(RLIMIT_AS, &saved), 0);
    rlimit capped = saved;
    // Only the soft limit is lowered, so the saved one can be put back.
    capped.rlim_cur = static_cast<rlim_t>(pages) * sysconf(_SC_PAGESIZE) + (512u << 20);
    ASSERT_EQ(setrlimit(RLIMIT_AS, &capped), 0);
    // Leaves "b" waiting, which shows at the end whether the failed call disturbed the text being
    // split.
    EXPECT_EQ(Take(FirstToken("a b", " ")), "a");
    errorWord = 0;
    char* token = FirstToken(huge.Text(), " ");
    // The outcome is kept in locals and checked after the limit is back, because reporting a
    // failure needs memory too.
    const int error = errorWord;
    setrlimit(RLIMIT_AS, &saved);
    EXPECT_EQ(token, nullptr);
    EXPECT_EQ(error, 101);
    EXPECT_EQ(Take(NextToken(" ")), "b");
    if (token) Take(token);
#endif
}
