// The readers of outside bytes: the message layout the library queues, and the transport's
// frames and discovery datagrams.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/dplay/session_protocol.h"
#include "platform/win32/com.h"
#include "services/multiplayer/net_message.h"

namespace {

using namespace vantor::multiplayer;
using namespace vantor::dplay;

// Lays out a message as a 4-byte type, a 4-byte size and the payload. The size is passed
// separately from the payload so that a case can declare a false one: Message(1, 400, Ints({7}))
// claims 400 bytes but carries 4.
std::vector<uint8_t> Message(int32_t type, int32_t size, const std::string& payload) {
    std::vector<uint8_t> m(8 + payload.size());
    std::memcpy(m.data(), &type, 4);
    std::memcpy(m.data() + 4, &size, 4);
    std::memcpy(m.data() + 8, payload.data(), payload.size());
    return m;
}

// Packs the values as 4-byte integers and adds extra zero bytes, which stand for pixels, samples
// or vertices. Ints({2, 1, 32}, 8) gives a 12-byte header and 8 bytes of data, 20 in all.
std::string Ints(std::initializer_list<int32_t> values, std::size_t extra = 0) {
    std::string s(values.size() * 4 + extra, '\0');
    std::size_t at = 0;
    for (int32_t v : values) {
        std::memcpy(&s[at], &v, 4);
        at += 4;
    }
    return s;
}

TEST(NetMessageReader, AcceptsWellFormedAndRefusesTheRest) {
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
        MessageVerdict verdict;
    };
    // The declared size must equal the bytes after the 8-byte header, neither more nor less. Media
    // must also agree with their own header: a 2 by 1 image at depth 32 needs 2 * 1 * 4 = 8 bytes,
    // and 3 mesh vertices of stride 2, or 2 of stride 3, need 6. The too-wide image and the stride
    // 4097 mesh carry all the data they announce, so only the limit itself can refuse them. The
    // huge mesh count times 32 does not fit in 32 bits.
    const Case cases[] = {
        {"integer", Message(1, 4, Ints({7})), MessageVerdict::kAccepted},
        {"text", Message(3, 4, std::string("abc", 4)), MessageVerdict::kAccepted},
        {"empty block", Message(4, 0, ""), MessageVerdict::kAccepted},
        {"image", Message(5, 12 + 8, Ints({2, 1, 32}, 8)), MessageVerdict::kAccepted},
        {"sound", Message(7, 28 + 2, Ints({1, 1, 8000, 16000, 2, 16, 0}, 2)), MessageVerdict::kAccepted},
        {"mesh", Message(8, 12 + 6, Ints({0x112, 3, 2}, 6)), MessageVerdict::kAccepted},
        {"short", {1, 0, 0}, MessageVerdict::kTooShort},
        {"size past the bytes", Message(1, 400, Ints({7})), MessageVerdict::kBadSize},
        {"negative size", Message(1, -1, Ints({7})), MessageVerdict::kBadSize},
        {"size short of the bytes", Message(4, 2, "abcd"), MessageVerdict::kBadSize},
        {"type 0", Message(0, 4, Ints({7})), MessageVerdict::kBadType},
        {"type 9", Message(9, 4, Ints({7})), MessageVerdict::kBadType},
        {"integer of 8 bytes", Message(1, 8, Ints({7, 7})), MessageVerdict::kBadValueSize},
        {"float of 2 bytes", Message(2, 2, "ab"), MessageVerdict::kBadValueSize},
        {"text without zero", Message(3, 3, "abc"), MessageVerdict::kNoTerminator},
        {"empty text", Message(3, 0, ""), MessageVerdict::kNoTerminator},
        {"image larger than its bytes", Message(5, 16, Ints({100, 100, 32}, 4)), MessageVerdict::kBadMediaHeader},
        {"image of depth 7", Message(6, 13, Ints({1, 1, 7}, 1)), MessageVerdict::kBadMediaHeader},
        {"image header cut", Message(5, 8, Ints({1, 1})), MessageVerdict::kBadMediaHeader},
        {"sound header cut", Message(7, 12, Ints({1, 1, 8000})), MessageVerdict::kBadMediaHeader},
        {"image wider than 16384", Message(5, 12 + 4 * 16385, Ints({16385, 1, 32}, 4 * 16385)),
         MessageVerdict::kBadMediaHeader},
        {"mesh of stride 4097", Message(8, 12 + 4097, Ints({0, 4097, 1}, 4097)), MessageVerdict::kBadMediaHeader},
        {"mesh of huge count", Message(8, 12, Ints({0, 32, 0x7FFFFFFF})), MessageVerdict::kBadMediaHeader},
    };
    for (const Case& c : cases) {
        ReadMessage read;
        EXPECT_EQ(ReadNetMessage(c.bytes.data(), c.bytes.size(), read), c.verdict) << c.what;
    }
}

TEST(NetMessageReader, TextIsCutAtItsTerminatorAnd255Characters) {
    ReadMessage read;
    // The length 6 is given explicitly because a string built from the literal alone would stop at
    // the first zero. The last byte is zero, so the text is accepted, then cut to "ab" at the
    // first one.
    auto m = Message(3, 6, std::string("ab\0cd\0", 6));
    ASSERT_EQ(ReadNetMessage(m.data(), m.size(), read), MessageVerdict::kAccepted);
    EXPECT_EQ(read.text, "ab");
    // 300 letters and a zero make 301 bytes. Text that is too long is shortened to 255 characters,
    // not refused, and it replaces the "ab" still held in read.
    const std::string longText = std::string(300, 'x') + '\0';
    m = Message(3, static_cast<int32_t>(longText.size()), longText);
    ASSERT_EQ(ReadNetMessage(m.data(), m.size(), read), MessageVerdict::kAccepted);
    EXPECT_EQ(read.text, std::string(255, 'x'));
}

TEST(NetMessageReader, ThreeLettersTravelInTwelveBytes) {
    // The length 4 counts the closing zero, without which the reader would refuse the text. With
    // the 8-byte header that makes 12 bytes.
    const std::vector<uint8_t> m = BuildNetMessage(kTypeText, "abc", 4);
    EXPECT_EQ(m.size(), 12u);
    EXPECT_EQ(m, Message(3, 4, std::string("abc", 4)));
}

TEST(SessionFrames, FramesReadBackWithEveryField) {
    std::string bytes;
    // Both frames go into one string back to back, so the reader has to find where the first ends
    // by its length. The values differ from each other, so swapped fields would show up in the
    // checks below.
    PutAddPlayer(bytes, PlayerEntry{5, 2, 0, "Eve"}, 9);
    PutData(bytes, 5, 0, 1, "xyz", 3);
    FrameReader reader;
    // Fed one byte at a time, the frames still come out whole.
    for (char b : bytes) reader.Feed(&b, 1);
    const uint8_t* body = nullptr;
    std::size_t size = 0;
    Frame f;
    ASSERT_EQ(reader.Next(body, size), FrameReader::kFrameReady);
    ASSERT_TRUE(ReadFrame(body, size, f));
    EXPECT_EQ(f.type, FrameType::kAddPlayer);
    EXPECT_EQ(f.a, 5u);
    EXPECT_EQ(f.b, 2u);
    EXPECT_EQ(f.d, 9u);
    EXPECT_EQ(f.name, "Eve");
    ASSERT_EQ(reader.Next(body, size), FrameReader::kFrameReady);
    ASSERT_TRUE(ReadFrame(body, size, f));
    EXPECT_EQ(f.type, FrameType::kData);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(f.payload), f.payloadSize), "xyz");
    // Running out of bytes between frames is the normal waiting state and must not be reported as
    // kBad.
    EXPECT_EQ(reader.Next(body, size), FrameReader::kNeedMore);
}

TEST(SessionFrames, BadLengthsAndBodiesAreRefused) {
    // Only the four length bytes are fed, so the reader has to refuse from the length alone,
    // without waiting for a body. The values are an empty body, one byte past the limit and the
    // largest 32-bit number. Each gets a new reader, so no bytes carry over.
    for (uint32_t length : {0u, uint32_t(kMaxFrameBody + 1), 0xFFFFFFFFu}) {
        FrameReader reader;
        reader.Feed(&length, 4);
        const uint8_t* body = nullptr;
        std::size_t size = 0;
        EXPECT_EQ(reader.Next(body, size), FrameReader::kBad) << length;
    }
    struct Case {
        const char* what;
        std::string body;
    };
    // Valid frames are built first and then damaged, so that each case has a single fault.
    // ReadFrame takes a body without its 4-byte length, hence the substr(4) in the cases.
    std::string hello;
    PutHello(hello, GUID{}, GUID{}, 0);
    std::string named;
    PutCreatePlayer(named, 1, 0, "Ann");
    // In the hello cut short, size - 5 drops the 4 length bytes and the last body byte. In the
    // name with a zero byte, size - 7 drops the length and the three letters of "Ann"; the
    // replacement is also three bytes long, so the name's length still fits and only the zero is
    // wrong.
    const Case cases[] = {
        {"unknown type", std::string("\x63", 1)},
        {"hello cut short", hello.substr(4, hello.size() - 5)},
        {"hello with a byte more", hello.substr(4) + 'x'},
        {"hello with a bad magic", std::string("\x01", 1) + std::string(40, '\0')},
        {"word frame cut", std::string("\x09\x01\x00", 3)},
        {"name longer than its frame", std::string("\x05", 1) + std::string(8, '\0') + "\x09" + "Ann"},
        {"name with a zero byte", named.substr(4, named.size() - 7) + std::string("A\0n", 3)},
        {"welcome counting more peers than it holds",
         std::string("\x02", 1) + std::string(20, '\0') + std::string("\x00\xFF\x00", 3)},
    };
    for (const Case& c : cases) {
        Frame f;
        EXPECT_FALSE(ReadFrame(reinterpret_cast<const uint8_t*>(c.body.data()), c.body.size(), f)) << c.what;
    }
}

TEST(SessionDiscovery, QueriesAndAnswersAreCheckedWhole) {
    // Every field and byte of the GUID is different, so a swapped order would fail the comparison.
    const GUID app{1, 2, 3, {4, 5, 6, 7, 8, 9, 10, 11}};
    const std::string query = MakeQuery(app);
    GUID read{};
    ASSERT_TRUE(ReadQuery(reinterpret_cast<const uint8_t*>(query.data()), query.size(), read));
    EXPECT_TRUE(IsEqualGUID(read, app));
    // One byte short is enough for a refusal. This comes after the comparison because it passes
    // the same read variable again.
    EXPECT_FALSE(ReadQuery(reinterpret_cast<const uint8_t*>(query.data()), query.size() - 1, read));
    // The session holds 2 players and has 1, so this answer is valid until the count is raised to
    // 3 below.
    SessionAnswer answer{app, app, 4, 2, 1, 5000, "Lobby"};
    std::string bytes = MakeAnswer(answer);
    SessionAnswer back;
    ASSERT_TRUE(ReadAnswer(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), back));
    EXPECT_EQ(back.name, "Lobby");
    EXPECT_EQ(back.tcpPort, 5000);
    answer.currentPlayers = 3;  // more players than the session holds
    bytes = MakeAnswer(answer);
    // The bytes are laid out as before, so it is the player count that must make the reader refuse
    // them.
    EXPECT_FALSE(ReadAnswer(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), back));
}

}  // namespace
