/*
 * Checks how the format and the sample data are located in RIFF WAVE input, held in memory or in
 * an open file. Small builders assemble the input from the inside out: Format makes the body of a
 * format chunk, Chunk adds an id and a size, and Riff wraps the chunks in the outer header. The
 * builders can also produce sizes that contradict the content, which the refusal and truncation
 * cases depend on.
 */
#include "platform/winmm/wave_reader.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

void Put16(Bytes& b, uint16_t v) {
    b.push_back(uint8_t(v));
    b.push_back(uint8_t(v >> 8));
}
void Put32(Bytes& b, uint32_t v) {
    for (int i = 0; i < 4; ++i) b.push_back(uint8_t(v >> (8 * i)));
}
// A negative declared size means the true body size; any other value is written as given, even if
// it is wrong. An odd body gets a pad byte that the size does not count.
Bytes Chunk(const char* id, const Bytes& body, int64_t declared = -1) {
    Bytes b(id, id + 4);
    Put32(b, declared < 0 ? uint32_t(body.size()) : uint32_t(declared));
    b.insert(b.end(), body.begin(), body.end());
    if (body.size() & 1) b.push_back(0);
    return b;
}
// With cbSize at -1 the field is omitted and the body is 16 bytes. The extra bytes are added
// independently of cbSize, so the two can disagree.
Bytes Format(uint16_t tag, uint16_t channels, uint32_t rate, uint16_t align, uint16_t bits, int cbSize = -1,
             size_t extraBytes = 0) {
    Bytes b;
    Put16(b, tag);
    Put16(b, channels);
    Put32(b, rate);
    Put32(b, rate * align);
    Put16(b, align);
    Put16(b, bits);
    if (cbSize >= 0) Put16(b, uint16_t(cbSize));
    b.insert(b.end(), extraBytes, 0xAB);
    return b;
}
Bytes Riff(const std::vector<Bytes>& chunks, const char* form = "WAVE") {
    Bytes body(form, form + 4);
    for (const Bytes& c : chunks) body.insert(body.end(), c.begin(), c.end());
    Bytes b{'R', 'I', 'F', 'F'};
    // The outer size covers the four form letters and the chunks, but not the eight bytes before
    // them.
    Put32(b, uint32_t(body.size()));
    b.insert(b.end(), body.begin(), body.end());
    return b;
}

const Bytes kPcm = Format(1, 2, 22050, 4, 16);
const Bytes kSamples(10, 0x11);

TEST(WaveReader, LayoutsTable) {
    struct Case {
        const char* what;
        Bytes file;
        bool ok;
        uint64_t dataOffset;
        uint64_t dataSize;
    };
    Bytes cut = Riff({Chunk("fmt ", kPcm), Chunk("data", kSamples, 1000)});
    // Offsets count from the file start. Plain PCM: 12 for the outer header, 8 + 16 for the format
    // chunk and 8 for the data header give 44. With LIST first: 12 + 8 + 3 + 1 pad + 8 = 32. With
    // two format chunks: 12 + 24 + 24 + 8 = 68. The cut file declares 1000 bytes but holds 10, so
    // 10 is expected.
    const Case cases[] = {
        {"plain PCM", Riff({Chunk("fmt ", kPcm), Chunk("data", kSamples)}), true, 44, 10},
        {"data before format, odd chunk between",
         Riff({Chunk("LIST", Bytes(3, 1)), Chunk("data", kSamples), Chunk("fmt ", kPcm)}), true, 32, 10},
        {"first format and data count",
         Riff({Chunk("fmt ", kPcm), Chunk("fmt ", Format(1, 0, 0, 0, 0)), Chunk("data", kSamples),
               Chunk("data", Bytes(2, 0))}),
         true, 68, 10},
        {"data cut short plays what is there", cut, true, 44, 10},
        {"no data", Riff({Chunk("fmt ", kPcm)}), false, 0, 0},
        {"no format", Riff({Chunk("data", kSamples)}), false, 0, 0},
        {"format too short", Riff({Chunk("fmt ", Bytes(14, 1)), Chunk("data", kSamples)}), false, 0, 0},
        {"no channels", Riff({Chunk("fmt ", Format(1, 0, 22050, 4, 16)), Chunk("data", kSamples)}), false, 0, 0},
        {"no rate", Riff({Chunk("fmt ", Format(1, 2, 0, 4, 16)), Chunk("data", kSamples)}), false, 0, 0},
        {"no block size", Riff({Chunk("fmt ", Format(1, 2, 22050, 0, 16)), Chunk("data", kSamples)}), false, 0, 0},
        {"extra past the format chunk",
         Riff({Chunk("fmt ", Format(2, 1, 22050, 256, 4, 32, 4)), Chunk("data", kSamples)}), false, 0, 0},
        {"format cut short", Riff({Chunk("fmt ", kPcm, 400)}), false, 0, 0},
        {"not a WAVE form", Riff({Chunk("fmt ", kPcm), Chunk("data", kSamples)}, "AVI "), false, 0, 0},
        {"not RIFF", Bytes(64, 0), false, 0, 0},
        {"empty", Bytes{}, false, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        vantor::platform::WaveInfo info;
        EXPECT_EQ(vantor::platform::ReadWaveInfo(vantor::platform::ByteReader(c.file.data(), c.file.size()), info),
                  c.ok);
        if (!c.ok) continue;
        EXPECT_EQ(info.dataOffset, c.dataOffset);
        EXPECT_EQ(info.dataSize, c.dataSize);
        // The duplicate format chunk has zero channels, so finding 2 here shows that the first one
        // was used.
        EXPECT_EQ(info.format.nChannels, 2);
        // The 16-byte PCM format has no cbSize field, which must read as 0.
        EXPECT_EQ(info.format.cbSize, 0);
    }
}

TEST(WaveReader, CompressedFormatsCarryTheirExtraBytes) {
    Bytes file = Riff({Chunk("fmt ", Format(2, 1, 22050, 256, 4, 32, 32)), Chunk("data", kSamples)});
    vantor::platform::WaveInfo info;
    ASSERT_TRUE(vantor::platform::ReadWaveInfo(vantor::platform::ByteReader(file.data(), file.size()), info));
    EXPECT_TRUE(info.hasExtraSize);
    EXPECT_EQ(info.format.cbSize, 32);
    // The 0xAB filler shows that the bytes were taken from directly behind cbSize.
    EXPECT_EQ(info.extra, Bytes(32, 0xAB));
    // A compressed format whose chunk stops before cbSize is read without extra bytes.
    file = Riff({Chunk("fmt ", Format(7, 1, 8000, 1, 8)), Chunk("data", kSamples)});
    ASSERT_TRUE(vantor::platform::ReadWaveInfo(vantor::platform::ByteReader(file.data(), file.size()), info));
    EXPECT_FALSE(info.hasExtraSize);
    EXPECT_TRUE(info.extra.empty());
}

TEST(WaveReader, ReadsAnOpenFileAndRefusesSpecialOnes) {
    Bytes bytes = Riff({Chunk("fmt ", kPcm), Chunk("data", kSamples)});
    FILE* file = std::tmpfile();
    ASSERT_NE(file, nullptr);
    std::fwrite(bytes.data(), 1, bytes.size(), file);
    vantor::platform::WaveInfo info;
    // Writing left the stream position at the end, so success shows that the reader does not start
    // from the current position.
    EXPECT_TRUE(vantor::platform::ReadWaveInfo(file, info));
    EXPECT_EQ(info.dataOffset, 44u);
    std::fclose(file);
    FILE* null = std::fopen("/dev/null", "rb");
    ASSERT_NE(null, nullptr);
    // The device opens like a file but has no content to read, so it must be refused.
    EXPECT_FALSE(vantor::platform::ReadWaveInfo(null, info));
    std::fclose(null);
}

}  // namespace
