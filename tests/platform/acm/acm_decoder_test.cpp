/*
 * Runs compressed audio formats through the ACM calls and checks the 16-bit PCM that comes out.
 * Format records are built by hand, with their codec data in the bytes after the header, then
 * passed to one shared routine that suggests a PCM format, opens a stream, sizes the output,
 * converts and closes. Tests that need a single step, such as a refused format or a computed size,
 * call the ACM functions directly. The MS ADPCM blocks are put together byte by byte, so their
 * header layout and nibble order must agree with the format record sent along.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "platform/acm/msacm.h"

namespace {

// A compressed format record with room for extra bytes after it.
struct Format {
    WAVEFORMATEX head{};
    // Callers pass only a pointer to head, so these bytes have to follow it directly. The largest
    // table written here takes 4 + 4 * 7 = 32 of them.
    BYTE extra[64]{};
};

// Leaves cbSize at 0; a format with codec data sets it afterwards, as MsAdpcm does.
Format Compressed(WORD tag, WORD channels, WORD blockAlign, WORD bits) {
    Format f;
    f.head.wFormatTag = tag;
    f.head.nChannels = channels;
    f.head.nSamplesPerSec = 8000;
    f.head.nBlockAlign = blockAlign;
    f.head.wBitsPerSample = bits;
    f.head.nAvgBytesPerSec = 8000 * blockAlign;
    return f;
}

// The codec data is two WORDs, samples per block and pair count, then 4 bytes for each coefficient
// pair: seven pairs give a cbSize of 32.
Format MsAdpcm(WORD channels, WORD blockAlign, WORD samplesPerBlock, WORD coefficients) {
    Format f = Compressed(WAVE_FORMAT_ADPCM, channels, blockAlign, 4);
    f.head.cbSize = static_cast<WORD>(4 + 4 * coefficients);
    std::memcpy(f.extra, &samplesPerBlock, 2);
    std::memcpy(f.extra + 2, &coefficients, 2);
    const int16_t pairs[7][2] = {{256, 0}, {512, -256}, {0, 0}, {192, 64}, {240, 0}, {460, -208}, {392, -232}};
    // The count in the record may be larger than the table, but no more than the seven known pairs
    // are copied.
    for (WORD i = 0; i < coefficients && i < 7; ++i) std::memcpy(f.extra + 4 + 4 * i, pairs[i], 4);
    return f;
}

// Goes through the whole stream life in the order ACM needs: prepare before convert, unprepare
// before close. The conversion result is handed to failure and is not checked here, so a test that
// expects an error can still use this; the steps before it must succeed.
std::vector<int16_t> Convert(const Format& format, const std::vector<BYTE>& data, MMRESULT* failure = nullptr) {
    WAVEFORMATEX pcm{};
    pcm.wFormatTag = WAVE_FORMAT_PCM;
    // Only the tag is filled in beforehand; the flag makes it a condition, and the suggestion
    // supplies the other fields.
    EXPECT_EQ(acmFormatSuggest(nullptr, &format.head, &pcm, sizeof(pcm), ACM_FORMATSUGGESTF_WFORMATTAG), 0u);
    HACMSTREAM stream = nullptr;
    EXPECT_EQ(acmStreamOpen(&stream, nullptr, &format.head, &pcm, nullptr, 0, 0, ACM_STREAMOPENF_NONREALTIME), 0u);
    DWORD size = 0;
    EXPECT_EQ(acmStreamSize(stream, static_cast<DWORD>(data.size()), &size, ACM_STREAMSIZEF_SOURCE), 0u);
    std::vector<BYTE> out(size);
    ACMSTREAMHEADER header{};
    header.cbStruct = sizeof(header);
    header.pbSrc = const_cast<BYTE*>(data.data());
    header.cbSrcLength = static_cast<DWORD>(data.size());
    header.pbDst = out.data();
    header.cbDstLength = size;
    EXPECT_EQ(acmStreamPrepareHeader(stream, &header, 0), 0u);
    MMRESULT result = acmStreamConvert(stream, &header, 0);
    if (failure) *failure = result;
    acmStreamUnprepareHeader(stream, &header, 0);
    acmStreamClose(stream, 0);
    std::vector<int16_t> samples(header.cbDstLengthUsed / 2);
    // An empty vector may give a null data pointer, which memcpy must not receive even for zero
    // bytes.
    if (!samples.empty()) std::memcpy(samples.data(), out.data(), samples.size() * 2);
    return samples;
}

TEST(AcmTest, G711DecodesToSixteenBits) {
    auto mu = Convert(Compressed(WAVE_FORMAT_MULAW, 1, 1, 8), {0xFF, 0x00, 0x80, 0x7F});
    // Mu-law bytes are stored inverted: 0x00 becomes 0xFF, negative with segment 7 and mantissa
    // 15, so -(((15 * 8 + 132) << 7) - 132) = -32124. 0x7F is the negative zero.
    EXPECT_EQ(mu, (std::vector<int16_t>{0, -32124, 32124, 0}));
    auto a = Convert(Compressed(WAVE_FORMAT_ALAW, 1, 1, 8), {0xD5, 0x55, 0xAA, 0x2A});
    // A-law has no zero: 0xD5 ^ 0x55 leaves only the sign bit, which means positive, and the
    // smallest step decodes to 8.
    EXPECT_EQ(a, (std::vector<int16_t>{8, -8, 32256, -32256}));
}

TEST(AcmTest, SuggestedFormatIsSixteenBitPcmOfTheSameShape) {
    Format ima = Compressed(WAVE_FORMAT_IMA_ADPCM, 2, 512, 4);
    WAVEFORMATEX pcm{};
    pcm.wFormatTag = WAVE_FORMAT_PCM;
    ASSERT_EQ(acmFormatSuggest(nullptr, &ima.head, &pcm, sizeof(pcm), ACM_FORMATSUGGESTF_WFORMATTAG), 0u);
    EXPECT_EQ(pcm.nChannels, 2);
    EXPECT_EQ(pcm.nSamplesPerSec, 8000u);
    EXPECT_EQ(pcm.wBitsPerSample, 16);
    EXPECT_EQ(pcm.nBlockAlign, 4);
    EXPECT_EQ(pcm.nAvgBytesPerSec, 32000u);
    HACMSTREAM stream = nullptr;
    ASSERT_EQ(acmStreamOpen(&stream, nullptr, &ima.head, &pcm, nullptr, 0, 0, 0), 0u);
    DWORD size = 0;
    // Two blocks of 505 frames each, and the frames that fit the 20 bytes of a third.
    ASSERT_EQ(acmStreamSize(stream, 1044, &size, ACM_STREAMSIZEF_SOURCE), 0u);
    // A stereo block has 8 header bytes holding one frame; the other 504 bytes hold 504 more. Of
    // the last 20 bytes, 12 follow the header, but only one whole 8-byte group fits, giving 8 + 1
    // frames. Each frame is 4 bytes of PCM.
    EXPECT_EQ(size, (505u * 2 + 9) * 4);
    acmStreamClose(stream, 0);
}

// The limits are tight: a mono MS ADPCM block of 256 bytes has 7 header bytes, so it holds 2 + 249
// * 2 = 500 samples and 501 is one too many. A mono IMA block of 4 bytes is all header.
TEST(AcmTest, FormatsThatCannotBeDecodedAreRefused) {
    struct Case {
        const char* name;
        Format format;
        MMRESULT expected;
    } cases[] = {
        {"unknown tag", Compressed(0x55, 1, 1, 0), ACMERR_NOTPOSSIBLE},
        {"no channels", Compressed(WAVE_FORMAT_MULAW, 0, 1, 8), ACMERR_NOTPOSSIBLE},
        {"wrong mu-law block", Compressed(WAVE_FORMAT_MULAW, 1, 2, 8), ACMERR_NOTPOSSIBLE},
        {"IMA block too short", Compressed(WAVE_FORMAT_IMA_ADPCM, 1, 4, 4), ACMERR_NOTPOSSIBLE},
        {"IMA block not whole words", Compressed(WAVE_FORMAT_IMA_ADPCM, 1, 10, 4), ACMERR_NOTPOSSIBLE},
        {"MS ADPCM without coefficients", MsAdpcm(1, 256, 500, 0), ACMERR_NOTPOSSIBLE},
        {"MS ADPCM too many samples a block", MsAdpcm(1, 256, 501, 7), ACMERR_NOTPOSSIBLE},
        {"MS ADPCM extra shorter than its table",
         [] {
             Format f = MsAdpcm(1, 256, 500, 7);
             // Room for the two WORDs and one pair, while the record still announces seven.
             f.head.cbSize = 8;
             return f;
         }(),
         ACMERR_NOTPOSSIBLE},
    };
    for (const Case& c : cases) {
        WAVEFORMATEX pcm{};
        pcm.wFormatTag = WAVE_FORMAT_PCM;
        EXPECT_EQ(acmFormatSuggest(nullptr, &c.format.head, &pcm, sizeof(pcm), ACM_FORMATSUGGESTF_WFORMATTAG),
                  c.expected)
            << c.name;
        HACMSTREAM stream = nullptr;
        // The suggestion gave no usable target, so a valid mono one is written by hand; the open
        // is then refused for its source format.
        pcm = WAVEFORMATEX{WAVE_FORMAT_PCM, 1, 8000, 16000, 2, 16, 0};
        EXPECT_EQ(acmStreamOpen(&stream, nullptr, &c.format.head, &pcm, nullptr, 0, 0, 0), c.expected) << c.name;
        EXPECT_EQ(stream, nullptr) << c.name;
    }
}

TEST(AcmTest, MsAdpcmBlockWithABadPredictorFailsToConvert) {
    // 7 header bytes and 9 bytes of nibbles: 2 + 18 = 20 samples.
    Format f = MsAdpcm(1, 16, 20, 7);
    std::vector<BYTE> block(16, 0);
    block[0] = 2;  // a good block: predictor 2 (0, 0), delta 16, samples 100 and 50
    block[1] = 16;
    block[3] = 100;
    block[5] = 50;
    MMRESULT result = 1;
    auto samples = Convert(f, block, &result);
    EXPECT_EQ(result, 0u);
    ASSERT_EQ(samples.size(), 20u);
    // The second stored sample is the older one, so it comes out first.
    EXPECT_EQ(samples[0], 50);
    EXPECT_EQ(samples[1], 100);
    EXPECT_EQ(samples[2], 0);  // predictor (0, 0) and nibble 0
    // Seven pairs make 6 the last valid index. The format itself is still good, so the error shows
    // only when the block is converted.
    block[0] = 7;
    Convert(f, block, &result);
    EXPECT_EQ(result, UINT(ACMERR_NOTPOSSIBLE));
}

}  // namespace

namespace {

// One mono MS ADPCM block: predictor 0, the delta and both history samples, then nibbles.
std::vector<BYTE> MsBlock(int16_t delta, int16_t sample1, int16_t sample2, const std::vector<BYTE>& nibbles) {
    std::vector<BYTE> block{0};
    for (int16_t v : {delta, sample1, sample2}) {
        // Little-endian, through uint16_t so that a negative value shifts in zeros: -32768 is
        // written as 00 80.
        block.push_back(BYTE(uint16_t(v) & 0xFF));
        block.push_back(BYTE(uint16_t(v) >> 8));
    }
    block.insert(block.end(), nibbles.begin(), nibbles.end());
    return block;
}

// Crafted blocks whose prediction or step would overflow 32 bits decode as saturated
// 16-bit samples, as the prediction computed without overflow gives.
TEST(AcmTest, MsAdpcmCraftedBlocksSaturateInsteadOfOverflowing) {
    // Both history samples at -32768 and both coefficients -32768: the prediction is 2^23.
    Format loud = MsAdpcm(1, 7 + 8, 2 + 16, 1);
    // Replaces pair 0, the one that MsBlock's predictor byte selects.
    const int16_t extreme[2] = {-32768, -32768};
    std::memcpy(loud.extra + 4, extreme, 4);
    auto samples = Convert(loud, MsBlock(16, -32768, -32768, std::vector<BYTE>(8, 0x00)));
    ASSERT_EQ(samples.size(), 18u);
    // Each product is 2^30, so their sum of 2^31 already passes a signed 32-bit integer before the
    // division by 256.
    EXPECT_EQ(samples[2], 32767);

    // Steps of +7 triple the delta each time until it is clamped; a step of -8 then
    // swings the sample to the floor instead of wrapping the delta round to 16.
    Format growing = MsAdpcm(1, 7 + 16, 2 + 32, 1);
    std::vector<BYTE> nibbles(15, 0x77);
    // The high nibble is decoded first, so this byte is one more +7 and then the -8, which lands
    // in the last sample, index 33.
    nibbles.push_back(0x78);
    samples = Convert(growing, MsBlock(32767, 0, 0, nibbles));
    ASSERT_EQ(samples.size(), 34u);
    EXPECT_EQ(samples[32], 32767);
    EXPECT_EQ(samples[33], -32768);
}

}  // namespace
