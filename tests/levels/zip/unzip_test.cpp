// The member decompressor: every method decodes byte-exact, damaged members end with what
// they produced, and nothing is read or written outside the member.
#include <gtest/gtest.h>

#include "levels/zip/unzip.h"
#include "levels/zip/zip_limits.h"
#include "tests/levels/zip/zip_fixtures.h"

namespace {

using namespace vantor::levels::zip;
using zipfix::Bytes;

// This calls the decoder directly, without a header or CRC check. The output starts as zeros, so
// what the decoder does not write stays 0, and the optional count tells produced zeros from
// untouched ones.
Bytes Decode(uint16_t method, uint16_t flags, const Bytes& data, std::size_t size, std::size_t* produced = nullptr) {
    Bytes out(size, 0);
    std::size_t n = UnzipByMethod(method, flags, data.data(), data.size(), out.data(), out.size());
    if (produced) *produced = n;
    return out;
}

TEST(Unzip, DeflateStreamsOfEveryKindDecodeExactly) {
    struct Case {
        const char* what;
        Bytes plain;
        int level, strategy;
    };
    // Level and strategy steer zlib to different block kinds: level 0 stores, and 70000 bytes need
    // more than one block since a stored length has 16 bits; Z_FIXED rules out dynamic tables;
    // Z_RLE allows matches at distance 1 only; Z_HUFFMAN_ONLY allows none. The long run makes
    // matches that overlap their own output.
    const Case cases[] = {
        {"one byte", {'x'}, 6, Z_DEFAULT_STRATEGY},
        {"text, stored blocks", zipfix::SampleData(70000), 0, Z_DEFAULT_STRATEGY},
        {"text, fast", zipfix::SampleData(100000), 1, Z_DEFAULT_STRATEGY},
        {"text, best", zipfix::SampleData(300000, 3), 9, Z_DEFAULT_STRATEGY},
        {"text, fixed codes", zipfix::SampleData(50000), 6, Z_FIXED},
        {"text, runs only", zipfix::SampleData(50000), 6, Z_RLE},
        {"text, no matches", zipfix::SampleData(50000), 6, Z_HUFFMAN_ONLY},
        {"random", zipfix::RandomData(80000), 9, Z_DEFAULT_STRATEGY},
        {"one long run", Bytes(200000, 'a'), 9, Z_DEFAULT_STRATEGY},
    };
    for (const Case& c : cases) {
        Bytes packed = zipfix::DeflateRaw(c.plain, c.level, c.strategy);
        std::size_t produced = 0;
        EXPECT_EQ(Decode(kMethodDeflated, 0, packed, c.plain.size(), &produced), c.plain) << c.what;
        // The count is checked apart from the bytes, because a decoder that stopped early before
        // trailing zeros would still give equal contents.
        EXPECT_EQ(produced, c.plain.size()) << c.what;
    }
}

TEST(Unzip, OlderMethodsDecodeFromTheirEncoders) {
    const Bytes text = zipfix::SampleData(6000, 5);
    const Bytes big = zipfix::SampleData(120000, 9);  // fills the shrink table: partial clears
    struct Case {
        const char* what;
        uint16_t method, flags;
        Bytes plain, packed;
    };
    // A reduce method's number is its factor plus 1, so factor 4 is method 5. The implode flags
    // have to agree with the encoder's arguments, as they decide whether a literal tree is read
    // and how many low distance bits follow. Runs of 0x90 are used since that byte is the reduce
    // format's escape.
    const Case cases[] = {
        {"shrunk short", kMethodShrunk, 0, zipfix::ToBytes("abababababa"),
         zipfix::Shrink(zipfix::ToBytes("abababababa"))},
        {"shrunk run (code defined by itself)", kMethodShrunk, 0, Bytes(5000, 'z'), zipfix::Shrink(Bytes(5000, 'z'))},
        {"shrunk text", kMethodShrunk, 0, text, zipfix::Shrink(text)},
        {"shrunk, table cleared", kMethodShrunk, 0, big, zipfix::Shrink(big)},
        {"reduced 1", 2, 0, text, zipfix::Reduce(text, 1)},
        {"reduced 2", 3, 0, text, zipfix::Reduce(text, 2)},
        {"reduced 3", 4, 0, text, zipfix::Reduce(text, 3)},
        {"reduced 4", 5, 0, text, zipfix::Reduce(text, 4)},
        {"reduced 4, long runs", 5, 0, Bytes(3000, 0x90), zipfix::Reduce(Bytes(3000, 0x90), 4)},
        {"reduced, small sets", 3, 0, text, zipfix::Reduce(text, 2, 3)},
        {"imploded 4K, 2 trees", kMethodImploded, 0, text, zipfix::Implode(text, false, false)},
        {"imploded 8K, 2 trees", kMethodImploded, kFlagImplodeLargeWindow, text, zipfix::Implode(text, false, true)},
        {"imploded 4K, 3 trees", kMethodImploded, kFlagImplodeLiteralTree, text, zipfix::Implode(text, true, false)},
        {"imploded 8K, 3 trees", kMethodImploded, kFlagImplodeLiteralTree | kFlagImplodeLargeWindow, text,
         zipfix::Implode(text, true, true)},
        {"imploded long matches", kMethodImploded, kFlagImplodeLiteralTree, Bytes(4000, 'q'),
         zipfix::Implode(Bytes(4000, 'q'), true, false)},
    };
    for (const Case& c : cases) EXPECT_EQ(Decode(c.method, c.flags, c.packed, c.plain.size()), c.plain) << c.what;
}

TEST(Unzip, MemberRecordGivesSizedZeroTerminatedBufferAndCrc) {
    const Bytes plain = zipfix::SampleData(40000);
    struct Case {
        const char* what;
        zipfix::Entry entry;
        bool ok;
        Bytes expected;
    };
    zipfix::Entry encrypted = zipfix::Deflated("a", plain);
    // The data is sound deflate, so the flag by itself has to cause the refusal.
    encrypted.flags = kFlagEncrypted;
    zipfix::Entry unknown = zipfix::Stored("a", plain);
    // The data is stored as it is, yet a method number the decoder does not know is refused, not
    // copied.
    unknown.method = 9;
    zipfix::Entry huge = zipfix::Stored("a", plain);
    // The record still holds 40000 bytes, so the declared size alone is over the limit. The cast
    // needs a limit whose successor fits in 32 bits.
    huge.size = static_cast<uint32_t>(kMaxUncompressedSize + 1);
    zipfix::Entry shortDeclared = zipfix::Deflated("a", plain);
    // The record keeps the CRC of the full 40000 bytes while 1000 are asked for. Success here
    // shows that UnzipMember reports the CRC of what it produced and does not refuse a member over
    // the recorded one.
    shortDeclared.size = 1000;
    const Case cases[] = {
        {"deflated", zipfix::Deflated("a", plain), true, plain},
        {"stored", zipfix::Stored("a", plain), true, plain},
        {"unknown method", unknown, false, {}},
        {"declared smaller: cut", shortDeclared, true, Bytes(plain.begin(), plain.begin() + 1000)},
        {"encrypted", encrypted, false, {}},
        {"size over the limit", huge, false, {}},
    };
    for (const Case& c : cases) {
        Bytes record = zipfix::LocalRecord(c.entry);
        std::vector<uint8_t> out;
        uint32_t size = 0, crc = 0;
        ASSERT_EQ(UnzipMember(record.data(), record.size(), out, size, &crc), c.ok) << c.what;
        if (!c.ok) {
            EXPECT_TRUE(out.empty()) << c.what;
            continue;
        }
        ASSERT_EQ(size, c.expected.size()) << c.what;
        // One zero byte follows the data and is not counted in size, so 40000 bytes give a buffer
        // of 40001.
        ASSERT_EQ(out.size(), size + 1u) << c.what;
        EXPECT_EQ(out.back(), 0) << c.what;
        EXPECT_TRUE(std::equal(c.expected.begin(), c.expected.end(), out.begin())) << c.what;
        if (c.entry.method != 9) {
            EXPECT_EQ(crc, zipfix::ZlibCrc(c.expected)) << c.what;
        }
    }
    // A record cut inside its header is refused.
    Bytes record = zipfix::LocalRecord(zipfix::Stored("a", plain));
    std::vector<uint8_t> out;
    uint32_t size = 0;
    // The fixed part of a local header takes 30 bytes, so 20 end in the middle of its size fields.
    EXPECT_FALSE(UnzipMember(record.data(), 20, out, size));
}

// A stored deflate block (final, length 5) followed by an optional tail.
Bytes StoredBlock(uint16_t length, uint16_t complement, const std::string& payload) {
    // The first byte sets the final bit with block type 0, and its other bits pad to the byte
    // boundary. Length and complement follow, low byte first. The length need not match the
    // payload, which the tests use to claim more data than there is.
    Bytes b = {0x01, static_cast<uint8_t>(length), static_cast<uint8_t>(length >> 8), static_cast<uint8_t>(complement),
               static_cast<uint8_t>(complement >> 8)};
    for (char c : payload) b.push_back(static_cast<uint8_t>(c));
    return b;
}

TEST(Unzip, DamagedDeflateKeepsWhatWasProduced) {
    const Bytes plain = zipfix::SampleData(50000);
    const Bytes packed = zipfix::DeflateRaw(plain, 9);
    struct Case {
        const char* what;
        Bytes data;
        std::size_t size;
        std::size_t minGood, maxGood;  // a prefix of the plain data, then zeros
    };
    Bytes truncated(packed.begin(), packed.begin() + packed.size() / 2);
    Bytes badTable = packed;
    badTable[1] = 0xFF;  // code-length counts now over-full or unusable
    // The byte 0x07 sets the final bit and type 3, which is reserved. In 0xFD the type bits give
    // 2, a dynamic block, and the next five bits are all ones: 257 + 31 = 288 length codes where
    // deflate allows 286. The truncated row has to yield at least 1000 bytes but miss at least
    // 1000.
    const Case cases[] = {
        {"truncated", truncated, plain.size(), 1000, plain.size() - 1000},
        {"empty input", {}, 100, 0, 0},
        {"reserved block type", {0x07}, 100, 0, 0},
        {"too many length codes", {0xFD, 0xFF, 0xFF}, 100, 0, 0},
    };
    for (const Case& c : cases) {
        std::size_t produced = 0;
        Bytes out = Decode(kMethodDeflated, 0, c.data, c.size, &produced);
        EXPECT_GE(produced, c.minGood) << c.what;
        EXPECT_LE(produced, c.maxGood) << c.what;
        // Only the truncated row comes from the plain data, so the comparison is skipped for rows
        // of another size.
        EXPECT_TRUE(std::equal(out.begin(), out.begin() + produced, plain.begin()) || c.size != plain.size()) << c.what;
        // Zeros behind the reported count show that the decoder wrote nothing past what it claims
        // to have produced.
        EXPECT_TRUE(std::all_of(out.begin() + produced, out.end(), [](uint8_t b) { return b == 0; })) << c.what;
    }
    // Bad Huffman tables anywhere in the stream never read or write outside the member.
    for (std::size_t at = 0; at < 40; ++at) {
        // A changed byte may still decode to something, so the result is ignored. A bad access
        // would show as a crash or a sanitizer report.
        Bytes broken = packed;
        broken[at] ^= 0x5A;
        Decode(kMethodDeflated, 0, broken, plain.size());
    }
    // A stored block's complement is not checked; a block longer than the input ends it.
    EXPECT_EQ(Decode(kMethodDeflated, 0, StoredBlock(5, 0x1234, "hello"), 5), zipfix::ToBytes("hello"));
    // The block claims 9 bytes and has 5, so these are kept and the other four stay zero. The
    // expected string is given its length because it contains zero bytes.
    EXPECT_EQ(Decode(kMethodDeflated, 0, StoredBlock(9, 0, "hello"), 9),
              zipfix::ToBytes(std::string("hello\0\0\0\0", 9)));
}

// Hand-built shrink streams of 9-bit codes.
Bytes ShrinkCodes(std::initializer_list<std::pair<uint32_t, int>> codes) {
    zipfix::BitWriter w;
    // Each pair is a code and its width. The width is given by hand since the helper does not
    // follow the size raises that a stream may contain.
    for (auto [code, bits] : codes) w.Put(code, bits);
    return w.bytes();
}

TEST(Unzip, ShrinkEndsAtCodeSizesPastThirteenAndUndefinedCodes) {
    // Five size raises would make 14-bit codes, which index past the 8192-entry table.
    zipfix::BitWriter w;
    w.Put('a', 9);
    int bits = 9;
    // Code 256 announces a command, and the 1 after it makes later codes one bit wider. Five
    // rounds go from 9 to 14 bits, one more than the 13 that 8192 entries need.
    for (int i = 0; i < 5; ++i) w.Put(256, bits), w.Put(1, bits), ++bits;
    w.Put('b', 14), w.Put(16000, 14);
    std::size_t produced = 0;
    EXPECT_EQ(Decode(kMethodShrunk, 0, w.bytes(), 10, &produced),
              zipfix::ToBytes(std::string("a\0\0\0\0\0\0\0\0\0", 10)));
    // The "a" written before the raises is kept, and the "b" after them is never reached.
    EXPECT_EQ(produced, 1u);

    // Code 300 is neither defined nor the next entry (257 is).
    EXPECT_EQ(Decode(kMethodShrunk, 0, ShrinkCodes({{'a', 9}, {'b', 9}, {300, 9}, {'c', 9}}), 3, &produced),
              zipfix::ToBytes(std::string("ab\0", 3)));
    // The "c" would be a valid code, but the member ends at the undefined one and does not skip
    // over it.
    EXPECT_EQ(produced, 2u);
    // After a partial clear frees 257 (the previous code), the next entry lands in 257 with
    // itself as prefix: expanding it never ends, so the bounded stack ends the member.
    EXPECT_EQ(Decode(kMethodShrunk, 0,
                     ShrinkCodes({{'a', 9}, {'b', 9}, {257, 9}, {256, 9}, {2, 9}, {'x', 9}, {257, 9}, {'y', 9}}), 8,
                     &produced),
              zipfix::ToBytes(std::string("abab"
                                          "x\0\0\0",
                                          8)));
    // "a" and "b" give 2 bytes, 257 = "ab" gives 2 more and "x" the fifth. The second 257 ends the
    // member, so "y" is not written.
    EXPECT_EQ(produced, 5u);
    // The entry being defined by this very code (257 = "a" + "a").
    EXPECT_EQ(Decode(kMethodShrunk, 0, ShrinkCodes({{'a', 9}, {257, 9}}), 3), zipfix::ToBytes("aaa"));
}

TEST(Unzip, ReduceRefusesFollowerSetsOverThirtyTwo) {
    zipfix::BitWriter w;
    // The count field has 6 bits and could say up to 63, while an index into a set has at most 5
    // bits and reaches 32 followers.
    w.Put(40, 6);  // set 255 claims 40 followers
    // The 40 followers are really there and the other sets are empty, so the stream stays in step.
    // A decoder that let the count pass would go on to write the 20 x's, which makes 0 produced
    // bytes a real refusal.
    for (int i = 0; i < 40; ++i) w.Put(i, 8);
    for (int s = 254; s >= 0; --s) w.Put(0, 6);
    for (int i = 0; i < 20; ++i) w.Put('x', 8);
    std::size_t produced = 0;
    EXPECT_EQ(Decode(3, 0, w.bytes(), 20, &produced), Bytes(20, 0));
    EXPECT_EQ(produced, 0u);
}

TEST(Unzip, ImplodeRefusesTreesOverTheirCodeCounts) {
    // A length tree of 5 runs of 16 seven-bit codes (80) where the tree has 64.
    zipfix::BitWriter w;
    // The first byte is the number of tree bytes less one, so 4 means 5. In 0xF6 the high half
    // gives a run of 15 + 1 codes and the low half a length of 6 + 1 bits.
    w.Put(4, 8);
    for (int i = 0; i < 5; ++i) w.Put(0xF6, 8);
    // The distance tree is a valid one, so the length tree is the one thing wrong. Without the
    // literal flag these two trees are all that comes before the data.
    zipfix::ShannonFano(zipfix::Lengths64()).Write(w);
    // A set first bit marks a literal, so these bytes would decode to output if the bad tree were
    // accepted.
    for (int i = 0; i < 50; ++i) w.Put(0xFF, 8);
    std::size_t produced = 0;
    Decode(kMethodImploded, 0, w.bytes(), 20, &produced);
    EXPECT_EQ(produced, 0u);
}

TEST(Unzip, TruncatedOlderMethodsKeepTheirPrefix) {
    const Bytes text = zipfix::SampleData(6000, 5);
    const std::pair<uint16_t, Bytes> cases[] = {
        {kMethodShrunk, zipfix::Shrink(text)},
        {4, zipfix::Reduce(text, 3)},
        {kMethodImploded, zipfix::Implode(text, true, true)},
    };
    for (const auto& [method, packed] : cases) {
        // The flags repeat the two true arguments given to Implode. The other methods take none
        // here.
        uint16_t flags = method == kMethodImploded ? (kFlagImplodeLiteralTree | kFlagImplodeLargeWindow) : 0;
        // The cuts leave nothing, three bytes, half, and all but the last byte. For reduce and
        // implode, three bytes end inside the tables, before any data.
        for (std::size_t cut : {std::size_t{0}, std::size_t{3}, packed.size() / 2, packed.size() - 1}) {
            Bytes part(packed.begin(), packed.begin() + cut);
            std::size_t produced = 0;
            Bytes out = Decode(method, flags, part, text.size(), &produced);
            // Even one missing byte has to cost output, so a full count would mean that the
            // decoder made up data past the end of its input.
            EXPECT_LT(produced, text.size()) << method << " cut " << cut;
            EXPECT_TRUE(std::equal(out.begin(), out.begin() + produced, text.begin())) << method << " cut " << cut;
        }
    }
}

}  // namespace
