// The bounded reader on its own: sizes and counts at the edge of 64 bits, ranges whose end
// would wrap, strings and lines at their limits, and a failure that stays, with its first
// reason, through slices and seeks. Also the RIFF walker's pad after odd-sized chunks.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <ostream>
#include <string>
#include <vector>

#include "platform/base/byte_reader.h"
#include "platform/base/riff.h"

namespace vantor::platform {
// Reasons by name in failure messages.
void PrintTo(ReadFailure failure, std::ostream* out) { *out << ReadFailureText(failure); }
}  // namespace vantor::platform

namespace {

using vantor::platform::ByteReader;
using vantor::platform::CheckedProduct;
using vantor::platform::ReadFailure;
using vantor::platform::ReadFailureText;
using vantor::platform::RiffChunk;
using vantor::platform::RiffWalker;

constexpr uint64_t kMax64 = std::numeric_limits<uint64_t>::max();
constexpr std::size_t kMaxSize = std::numeric_limits<std::size_t>::max();

TEST(ByteReaderTest, ProductsRefuseWhatPasses64BitsOrTheLimit) {
    struct Case {
        uint64_t a, b, limit;
        bool ok;
        uint64_t product;
    };
    const Case cases[] = {
        {0, kMax64, kMax64, true, 0},
        {kMax64, 0, kMax64, true, 0},
        {1, kMax64, kMax64, true, kMax64},
        {kMax64, 1, kMax64, true, kMax64},
        {uint64_t{1} << 32, (uint64_t{1} << 32) - 1, kMax64, true, (uint64_t{1} << 32) * ((uint64_t{1} << 32) - 1)},
        {uint64_t{1} << 32, uint64_t{1} << 32, kMax64, false, 0},  // exactly 2^64: wraps to 0
        {uint64_t{1} << 63, 2, kMax64, false, 0},
        {kMax64, kMax64, kMax64, false, 0},
        {3, 5, 15, true, 15},
        {3, 5, 14, false, 0},
    };
    for (const Case& c : cases) {
        uint64_t product = 12345;
        EXPECT_EQ(CheckedProduct(c.a, c.b, c.limit, product), c.ok) << c.a << " x " << c.b;
        EXPECT_EQ(product, c.ok ? c.product : 12345u) << c.a << " x " << c.b << ": no product on failure";
    }
}

TEST(ByteReaderTest, CountsAreCheckedAgainstTheLimitAndTheBytesLeft) {
    const std::vector<uint8_t> bytes(16, 0);
    struct Case {
        uint64_t count, limit, elementSize;
        ReadFailure failure;
    };
    const Case cases[] = {
        {16, 16, 1, ReadFailure::kNone},
        {4, 100, 4, ReadFailure::kNone},
        {17, 16, 0, ReadFailure::kCountOverLimit},
        {5, 100, 4, ReadFailure::kCountPastEnd},
        // count x size is 2^64 (0 when wrapped): still far more than 16 bytes.
        {uint64_t{1} << 32, kMax64, uint64_t{1} << 32, ReadFailure::kCountPastEnd},
        {uint64_t{1} << 63, kMax64, 2, ReadFailure::kCountPastEnd},
        {kMax64, kMax64, kMax64, ReadFailure::kCountPastEnd},
        {kMax64, kMax64, 0, ReadFailure::kNone},  // no size: the limit alone decides
    };
    for (const Case& c : cases) {
        ByteReader r(bytes.data(), bytes.size());
        EXPECT_EQ(r.CheckCount(c.count, c.limit, c.elementSize), c.failure == ReadFailure::kNone) << c.count;
        EXPECT_EQ(r.Failure(), c.failure) << c.count << " x " << c.elementSize;
    }
}

TEST(ByteReaderTest, RangesWhoseEndWouldWrapAreRefused) {
    const std::vector<uint8_t> bytes(8, 7);
    struct Case {
        std::size_t offset, length;
        bool ok;
    };
    const Case cases[] = {
        {0, 8, true},
        {8, 0, true},
        {3, 5, true},
        {3, 6, false},
        {9, 0, false},
        {1, kMaxSize, false},  // offset + length wraps to 0
        {kMaxSize, 1, false},  // wraps to 0 the other way
        {kMaxSize, kMaxSize, false},
    };
    for (const Case& c : cases) {
        ByteReader whole(bytes.data(), bytes.size());
        ByteReader part = whole.At(c.offset, c.length);
        EXPECT_EQ(part.Ok(), c.ok) << c.offset << " + " << c.length;
        EXPECT_EQ(part.Failure(), c.ok ? ReadFailure::kNone : ReadFailure::kRangeOutside);
        if (c.ok) {
            EXPECT_EQ(part.Size(), c.length);
        }
        EXPECT_TRUE(whole.Ok()) << "At() leaves the whole reader as it was";
    }
    ByteReader r(bytes.data(), bytes.size());
    r.U8();
    EXPECT_FALSE(r.Need(kMaxSize));
    EXPECT_EQ(r.Offset(), 1u);
    ByteReader sliced(bytes.data(), bytes.size());
    sliced.U8();
    EXPECT_FALSE(sliced.Slice(kMaxSize).Ok());
    EXPECT_EQ(sliced.Failure(), ReadFailure::kPastEnd);
}

TEST(ByteReaderTest, StringsAtTheirLimit) {
    const std::string text = std::string("abcd") + '\0' + "efgh";
    struct Case {
        std::size_t limit;
        std::size_t skip;
        std::string value;
        ReadFailure failure;
    };
    const Case cases[] = {
        {4, 0, "abcd", ReadFailure::kNone},  // exactly the limit
        {5, 0, "abcd", ReadFailure::kNone},
        {3, 0, "", ReadFailure::kStringOverLimit},
        {0, 4, "", ReadFailure::kNone},                // the empty string before the NUL
        {4, 5, "", ReadFailure::kStringUnterminated},  // "efgh" runs to the end
        {100, 5, "", ReadFailure::kStringUnterminated},
        {3, 5, "", ReadFailure::kStringOverLimit},
    };
    for (const Case& c : cases) {
        ByteReader r(text);
        r.Skip(c.skip);
        EXPECT_EQ(r.CString(c.limit), c.value) << c.skip << "/" << c.limit;
        EXPECT_EQ(r.Failure(), c.failure) << c.skip << "/" << c.limit;
        if (c.failure == ReadFailure::kNone) {
            EXPECT_EQ(r.Offset(), c.skip + c.value.size() + 1) << "past the NUL";
        }
    }

    ByteReader fixed(text);
    EXPECT_EQ(fixed.FixedText(6), "abcd");
    EXPECT_EQ(fixed.Offset(), 6u) << "a fixed field is read whole";
    EXPECT_EQ(fixed.Text(3), "fgh");
    EXPECT_TRUE(fixed.AtEnd());
    EXPECT_EQ(fixed.Text(1), "");
    EXPECT_EQ(fixed.Failure(), ReadFailure::kPastEnd);
}

TEST(ByteReaderTest, LinesEndWithLfOrCrLfAndHoldTheLimitEitherWay) {
    struct Case {
        std::string input;
        std::size_t limit;
        std::vector<std::string> lines;
        ReadFailure failure;
    };
    const Case cases[] = {
        {"abc\ndef\n", 3, {"abc", "def"}, ReadFailure::kNone},
        {"abc\r\ndef\r\n", 3, {"abc", "def"}, ReadFailure::kNone},  // the CR is not counted
        {"abc\r\ndef", 3, {"abc", "def"}, ReadFailure::kNone},      // last line without an end
        {"abc\r", 3, {"abc"}, ReadFailure::kNone},
        {"\r\n\n", 0, {"", ""}, ReadFailure::kNone},
        {"a\rb\r\n", 3, {"a\rb"}, ReadFailure::kNone},  // a CR inside a line is kept
        {"abcd\n", 3, {}, ReadFailure::kLineOverLimit},
        {"abcd\r\n", 3, {}, ReadFailure::kLineOverLimit},
        {"ab\r\r\n", 3, {"ab\r"}, ReadFailure::kNone},
        {"ab\r\r\r\n", 3, {}, ReadFailure::kLineOverLimit},
    };
    for (const Case& c : cases) {
        ByteReader r(c.input);
        std::vector<std::string> lines;
        std::string line;
        while (r.Line(line, c.limit)) lines.push_back(line);
        EXPECT_EQ(lines, c.lines) << c.input.size() << " bytes, limit " << c.limit;
        EXPECT_EQ(r.Failure(), c.failure) << c.input.size() << " bytes, limit " << c.limit;
    }
}

TEST(ByteReaderTest, TheFirstFailureStaysThroughSlicesAndSeeks) {
    const std::vector<uint8_t> bytes = {1, 2, 3, 4, 5, 6, 7, 8};
    ByteReader r(bytes.data(), bytes.size());
    EXPECT_EQ(r.Failure(), ReadFailure::kNone);
    EXPECT_EQ(r.U32(), 0x04030201u);
    EXPECT_EQ(r.U64(), 0u) << "a read past the end gives zeros";
    EXPECT_EQ(r.Failure(), ReadFailure::kPastEnd);

    // Nothing brings it back, and nothing replaces the first reason.
    EXPECT_FALSE(r.Seek(0));
    EXPECT_FALSE(r.Seek(100));
    EXPECT_FALSE(r.Ok());
    EXPECT_EQ(r.U8(), 0u);
    EXPECT_FALSE(r.CheckCount(1000, 10));
    r.Fail();
    EXPECT_EQ(r.Failure(), ReadFailure::kPastEnd);
    EXPECT_EQ(r.Remaining(), 0u);
    EXPECT_EQ(r.Here(), nullptr);

    // Readers cut from a failed one fail for its reason.
    ByteReader slice = r.Slice(0);
    EXPECT_FALSE(slice.Ok());
    EXPECT_EQ(slice.Failure(), ReadFailure::kPastEnd);
    ByteReader part = r.At(0, 1);
    EXPECT_FALSE(part.Ok());
    EXPECT_EQ(part.Failure(), ReadFailure::kPastEnd);

    // A seek past the end fails with its own reason, kept through a later short read.
    ByteReader seeking(bytes.data(), bytes.size());
    EXPECT_TRUE(seeking.Seek(8));
    EXPECT_FALSE(seeking.Seek(9));
    seeking.U8();
    EXPECT_EQ(seeking.Failure(), ReadFailure::kSeekPastEnd);

    // A slice fails on its own: the reader it came from goes on.
    ByteReader outer(bytes.data(), bytes.size());
    ByteReader inner = outer.Slice(2);
    inner.U32();
    EXPECT_EQ(inner.Failure(), ReadFailure::kPastEnd);
    EXPECT_TRUE(outer.Ok());
    EXPECT_EQ(outer.U8(), 3u);

    // A refusal by the parser is a reason of its own.
    ByteReader refused(bytes.data(), bytes.size());
    refused.U8();
    refused.Fail();
    refused.Seek(100);
    EXPECT_EQ(refused.Failure(), ReadFailure::kRefused);
    EXPECT_STREQ(ReadFailureText(refused.Failure()), "value refused");
}

// "RIFF" size "TEST", then the chunks given as (id, bytes) with a pad byte after odd ones.
std::string Riff(const std::vector<std::pair<std::string, std::string>>& chunks, bool padLast = true) {
    std::string body = "TEST";
    for (std::size_t i = 0; i < chunks.size(); ++i) {
        const std::string& data = chunks[i].second;
        const uint32_t size = static_cast<uint32_t>(data.size());
        body += chunks[i].first;
        body.append(reinterpret_cast<const char*>(&size), 4);
        body += data;
        if ((size & 1) && (padLast || i + 1 < chunks.size())) body += '\0';
    }
    const uint32_t size = static_cast<uint32_t>(body.size());
    return "RIFF" + std::string(reinterpret_cast<const char*>(&size), 4) + body;
}

TEST(ByteReaderTest, RiffChunksOfOddSizeArePaddedAndALastPadMayBeMissing) {
    for (bool padLast : {true, false}) {
        const std::string file = Riff({{"odd1", "abc"}, {"even", "wxyz"}, {"odd2", "q"}}, padLast);
        RiffWalker walker(ByteReader(file), "TEST");
        std::vector<std::string> seen;
        RiffChunk chunk;
        while (walker.Next(chunk)) {
            seen.push_back(std::string(chunk.id, 4) + ":" + chunk.data.Text(chunk.data.Size()));
        }
        EXPECT_TRUE(walker.Ok()) << (padLast ? "padded" : "last pad missing");
        EXPECT_EQ(seen, (std::vector<std::string>{"odd1:abc", "even:wxyz", "odd2:q"}));
    }
    // A pad is one byte, never more: the next chunk starts right after it.
    const std::string file = Riff({{"odd1", "a"}, {"next", "bb"}});
    RiffWalker walker{ByteReader(file)};
    RiffChunk chunk;
    ASSERT_TRUE(walker.Next(chunk));
    ASSERT_TRUE(walker.Next(chunk));
    EXPECT_TRUE(chunk.Is("next"));
    EXPECT_FALSE(walker.Next(chunk));
    EXPECT_TRUE(walker.Ok());
}

}  // namespace
