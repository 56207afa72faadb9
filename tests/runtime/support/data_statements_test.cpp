/*
 * Checks reading of typed items from a data block through a shared cursor, and the string
 * functions whose results the caller must free. DataBlock builds the raw bytes and registers their
 * range; the reads then advance the cursor item by item, and the restore calls move it. That
 * cursor and the registered range outlive a single call, so the tests that read data set their own
 * block first. String results mostly go through Take, which copies the text and releases the
 * original.
 */
#include "runtime/support/data_statements.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "runtime/core/core_record.h"
#include "runtime/core/errors.h"
#include "tests/support/huge_text.h"

namespace {

using vantor::support::kDataItemSize;

// Builds a data block as compiled code lays it out.
struct DataBlock {
    // SetDataBlock is given addresses inside this vector, so Use must come after the last item is
    // added: a later insert can reallocate the bytes and leave the registered range dangling.
    std::vector<unsigned char> bytes;
    void Number(double value) {
        // Byte 0 is the kind, byte 1 a nonzero filler, and the value starts at offset 2. That
        // offset need not be aligned for a double or a pointer, hence the memcpy.
        unsigned char item[kDataItemSize] = {vantor::support::kDataNumber, 0xAA};
        std::memcpy(item + 2, &value, sizeof value);
        bytes.insert(bytes.end(), item, item + kDataItemSize);
    }
    void String(const char* text) {
        unsigned char item[kDataItemSize] = {vantor::support::kDataString, 0xAA};
        // The item stores the pointer itself, not the characters, so the text must outlive the
        // block. The tests pass literals or null.
        std::memcpy(item + 2, &text, sizeof text);
        bytes.insert(bytes.end(), item, item + kDataItemSize);
    }
    const unsigned char* Item(size_t k) const { return bytes.data() + k * kDataItemSize; }
    void Use() { SetDataBlock(bytes.data(), bytes.data() + bytes.size()); }
};

std::string Take(char* text) {
    // Null becomes "(null)", so an expectation of "" also proves that the function returned a real
    // empty string.
    std::string copy = text ? text : "(null)";
    if (text) AllocOrFreeString(&text, 0);
    return copy;
}

TEST(DataStatements, ReadInOrderWithRestore) {
    DataBlock block;
    block.Number(3.7);
    block.String("tank");
    block.Number(-2.5);
    block.Number(1e20);
    block.String(nullptr);
    block.Use();

    EXPECT_EQ(ReadDataInteger(), 3);
    // The null argument means there is no previous string to release.
    EXPECT_EQ(Take(ReadDataString(nullptr)), "tank");
    EXPECT_EQ(ReadDataFloat(), -2.5f);
    EXPECT_EQ(ReadDataDouble(), 1e20);
    EXPECT_EQ(Take(ReadDataString(nullptr)), "");
    // Past the end: 0 or the empty string, and the cursor still moves.
    EXPECT_EQ(ReadDataInteger(), 0);
    EXPECT_EQ(Take(ReadDataString(nullptr)), "");
    EXPECT_EQ(ReadDataDouble(), 0.0);

    RestoreData();
    // Reading past the end is not final: after a restore the first item is read again, this time
    // as a double with its fraction kept.
    EXPECT_EQ(ReadDataDouble(), 3.7);
    // Item 2 is the number -2.5, and the integer read cuts it to -2.
    RestoreDataAt(block.Item(2));
    EXPECT_EQ(ReadDataInteger(), -2);
    // A null restore point means the start of the block, so the next read gives 3.7 again.
    RestoreDataAt(nullptr);
    EXPECT_EQ(ReadDataFloat(), 3.7f);
}

TEST(DataStatements, KindMismatchGivesZeroAndMovesOn) {
    DataBlock block;
    block.String("x");
    block.Number(9);
    block.Number(1e300);
    block.Use();
    // The string item is consumed by this read even though it yields 0. The next read therefore
    // meets the number 9, and the last one meets 1e300.
    EXPECT_EQ(ReadDataInteger(), 0);
    EXPECT_EQ(Take(ReadDataString(nullptr)), "");
    // Out of the 64-bit range: the nearest limit, not undefined behaviour.
    EXPECT_EQ(ReadDataInteger(), INT64_MAX);
}

TEST(DataStatements, NoBlockAndPartialItem) {
    SetDataBlock(nullptr, nullptr);
    EXPECT_EQ(ReadDataInteger(), 0);
    EXPECT_EQ(Take(ReadDataString(nullptr)), "");
    DataBlock block;
    block.Number(5);
    // An end inside the item: the item is not whole and is not read.
    SetDataBlock(block.bytes.data(), block.bytes.data() + 6);
    EXPECT_EQ(ReadDataInteger(), 0);
    // A restore point before the block start is outside the block too.
    block.Number(6);
    // The block is registered again because adding the 6 may have moved the bytes. It now starts
    // at the second item, which puts Item(0) just outside it.
    SetDataBlock(block.Item(1), block.bytes.data() + block.bytes.size());
    RestoreDataAt(block.Item(0));
    EXPECT_EQ(ReadDataInteger(), 0);
    // The failed read still advanced by one item, from Item(0) to the block start, so the 6 is
    // found here.
    EXPECT_EQ(ReadDataInteger(), 6);
}

TEST(DataStatements, ReadStringFreesPrevious) {
    DataBlock block;
    block.String("a");
    block.String("b");
    block.Use();
    char* text = ReadDataString(nullptr);
    text = ReadDataString(text);  // the first result is freed (checked by the leak checker)
    EXPECT_EQ(Take(text), "b");
}

// A result longer than a string can be (2^31 - 1 bytes) is refused with 101, whether the sum
// only passes the int range or wraps past 2^32.
TEST(DataStrings, ResultsTooLongForAStringReportNoMemory) {
    int errorWord = 0;
    vantor::core::SetErrorHandler(&errorWord);
    // Doubled, this is 2684354560 bytes, above 2147483647 but still below 2^32. The longer text
    // doubles to 4831838208, which a 32-bit sum would reduce to 536870912, a length that looks
    // acceptable.
    vantor::test::HugeText over31(size_t(5) << 28, 'a');  // 1.25 GiB: twice passes 2^31
    vantor::test::HugeText over32(size_t(9) << 28, 'b');  // 2.25 GiB: twice wraps past 2^32
    ASSERT_TRUE(over31.Ok() && over32.Ok());
    struct Case {
        const char* name;
        // The lambdas capture nothing, so they convert to this plain function pointer. The assign
        // case ignores b, which is why it needs the longer text: 2.25 GiB is too long by itself.
        char* (*command)(const char* a, const char* b);
        const vantor::test::HugeText& text;
    } cases[] = {
        {"concat past 2^31", [](const char* a, const char* b) { return StringConcat(nullptr, a, b); }, over31},
        {"concat past 2^32", [](const char* a, const char* b) { return StringConcat(nullptr, a, b); }, over32},
        {"assign past 2^31", [](const char* a, const char*) { return StringAssign(nullptr, a); }, over32},
    };
    for (const Case& c : cases) {
        // Clearing the word for each case keeps a 101 from the row before from satisfying the
        // check.
        errorWord = 0;
        char* result = c.command(c.text.Text(), c.text.Text());
        EXPECT_EQ(result, nullptr) << c.name;
        EXPECT_EQ(errorWord, 101) << c.name;
        if (result) AllocOrFreeString(&result, 0);
    }
    vantor::core::SetErrorHandler(nullptr);
}

TEST(DataStrings, ConcatAssignAndFree) {
    EXPECT_EQ(Take(StringConcat(nullptr, "ab", "cd")), "abcd");
    EXPECT_EQ(Take(StringConcat(nullptr, nullptr, "cd")), "cd");
    EXPECT_EQ(Take(StringConcat(nullptr, "ab", nullptr)), "ab");
    // Null operands count as empty, yet the result is an allocated empty string and not null.
    EXPECT_EQ(Take(StringConcat(nullptr, nullptr, nullptr)), "");
    // An operand may be the previous string itself: s = s + "y".
    char* s = StringAssign(nullptr, "x");
    // The old string is both the one to release and an operand, so its text must be used before it
    // is freed. The value goes from "x" to "xy" and then, with s as the right operand, to "wxy".
    s = StringConcat(s, s, "y");
    s = StringConcat(s, "w", s);
    EXPECT_EQ(Take(s), "wxy");
    char* copy = StringAssign(nullptr, "tank");
    copy = StringAssign(copy, copy);
    EXPECT_EQ(Take(copy), "tank");
    // Assigning null yields null, unlike concatenating two nulls.
    EXPECT_EQ(StringAssign(StringAssign(nullptr, "gone"), nullptr), nullptr);
    EXPECT_EQ(StringFree(StringAssign(nullptr, "z")), 0);
    EXPECT_EQ(StringFree(nullptr), 0);
}

TEST(DataStrings, Comparisons) {
    using Compare = int (*)(const char*, const char*);
    // This order has to match the expected columns, as op indexes both.
    Compare ops[] = {StringEqual, StringGreater, StringLess, StringNotEqual, StringGreaterOrEqual, StringLessOrEqual};
    // Columns =, >, <, <>, >=, <=.
    struct Row {
        const char* a;
        const char* b;
        // Null compares equal to "", and a prefix is less than the longer string. Characters
        // compare as unsigned bytes with case kept: 0xE9 is 233 and above 'z' (122), where a
        // signed char would make it negative, and 'T' (84) is below 't' (116).
        int expected[6];
    } rows[] = {
        {nullptr, "", {1, 0, 0, 0, 1, 1}},      {"a", nullptr, {0, 1, 0, 1, 1, 0}},
        {nullptr, nullptr, {1, 0, 0, 0, 1, 1}}, {"ab", "abc", {0, 0, 1, 1, 0, 1}},
        {"abd", "abc", {0, 1, 0, 1, 1, 0}},     {"\xE9", "z", {0, 1, 0, 1, 1, 0}},
        {"Tank", "tank", {0, 0, 1, 1, 0, 1}},   {"same", "same", {1, 0, 0, 0, 1, 1}},
    };
    for (const Row& row : rows) {
        for (int op = 0; op < 6; ++op) {
            EXPECT_EQ(ops[op](row.a, row.b), row.expected[op])
                << (row.a ? row.a : "null") << " op " << op << " " << (row.b ? row.b : "null");
        }
    }
}

}  // namespace
