/*
 * Decodes A-law, mu-law, Microsoft ADPCM and IMA ADPCM sound to 16-bit PCM behind the Windows ACM
 * stream calls, keeping the channel count and sample rate. Opening a stream checks the source
 * format and stores what decoding needs in the handle, which the later calls only read. The size
 * query and the conversion count frames with the same function, so their results agree. A header
 * must be prepared before it is converted. Every ADPCM block carries its own starting state, so
 * nothing is remembered from one block or call to the next.
 */
#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstring>
#include <new>
#include <vector>

#include "platform/acm/msacm.h"
#include "platform/base/byte_reader.h"

// The state behind a stream handle, made by acmStreamOpen and freed by acmStreamClose. The samples
// per block stay 0 for A-law and mu-law, which have no block header.
struct HACMSTREAM__ {
    WAVEFORMATEX source{};
    WAVEFORMATEX destination{};
    WORD samplesPerBlock = 0;
    std::vector<int16_t> coefficients;  // MS ADPCM: pairs
};

namespace {

using vantor::platform::ByteReader;

// What the decoders accept.
constexpr WORD kMaxChannels = 2;
// Also keeps the byte rate small: 384000 frames of 4 bytes are 1,536,000 bytes a second, well
// inside a DWORD.
constexpr DWORD kMaxRate = 384000;
// A block names its coefficient pair with one byte, so it could not reach more than 256.
constexpr uint64_t kMaxMsCoefficients = 256;
// Each step may triple the MS ADPCM delta; past this a crafted block would overflow it.
constexpr int64_t kMaxMsDelta = INT_MAX / 768;
// The floor keeps the delta alive: in whole numbers 230 * 1 / 256 is 0, and a delta of 0 would
// never grow again.
constexpr int kMinMsDelta = 16;
// The last index of the step table below.
constexpr int kMaxImaIndex = 88;

constexpr int kImaSteps[89] = {7,     8,     9,     10,    11,    12,    13,    14,    16,    17,    19,   21,    23,
                               25,    28,    31,    34,    37,    41,    45,    50,    55,    60,    66,   73,    80,
                               88,    97,    107,   118,   130,   143,   157,   173,   190,   209,   230,  253,   279,
                               307,   337,   371,   408,   449,   494,   544,   598,   658,   724,   796,  876,   963,
                               1060,  1166,  1282,  1411,  1552,  1707,  1878,  2066,  2272,  2499,  2749, 3024,  3327,
                               3660,  4026,  4428,  4871,  5358,  5894,  6484,  7132,  7845,  8630,  9493, 10442, 11487,
                               12635, 13899, 15289, 16818, 18500, 20350, 22385, 24623, 27086, 29794, 32767};
// Indexed by the low three bits of a nibble: small differences move one step down the table, large
// ones move up by 2 to 8.
constexpr int kImaIndexChange[8] = {-1, -1, -1, -1, 2, 4, 6, 8};
// Factors in 256ths, indexed by the nibble as an unsigned number: 230 shrinks the delta to about
// nine tenths, 768 triples it.
constexpr int kMsAdaptation[16] = {230, 230, 230, 230, 307, 409, 512, 614, 768, 614, 512, 409, 307, 230, 230, 230};

// Takes 64 bits so that a sum is limited before it is narrowed: 40000 becomes 32767 and does not
// wrap to a negative sample.
int16_t Clamp16(int64_t value) { return static_cast<int16_t>(std::clamp<int64_t>(value, INT16_MIN, INT16_MAX)); }

// Writes the low byte first and moves the caller's pointer on: -2 is stored as FE FF. It does not
// check for room, so callers must have done so.
void PutS16(BYTE*& out, int16_t value) {
    *out++ = static_cast<BYTE>(value & 0xFF);
    *out++ = static_cast<BYTE>((static_cast<uint16_t>(value) >> 8) & 0xFF);
}

// The bits are stored inverted, and the bias of 0x84 added before the shift is taken off again at
// the end. Byte 0xFF gives 0; byte 0x00 gives 252 << 7 = 32256, less the bias and negated, -32124.
int16_t DecodeMuLaw(BYTE byte) {
    int u = ~byte & 0xFF;
    int magnitude = (((u & 0x0F) << 3) + 0x84) << ((u >> 4) & 7);
    return static_cast<int16_t>((u & 0x80) ? 0x84 - magnitude : magnitude - 0x84);
}

// Every other bit is stored flipped, which the XOR undoes. Here a set top bit means positive, the
// reverse of mu-law. Byte 0xD5 becomes 0x80 and gives 8; byte 0x2A becomes 0x7F and gives -(504 <<
// 6) = -32256.
int16_t DecodeALaw(BYTE byte) {
    int a = byte ^ 0x55;
    int exponent = (a >> 4) & 7;
    int mantissa = a & 0x0F;
    int magnitude = exponent == 0 ? (mantissa << 4) + 8 : ((mantissa << 4) + 0x108) << (exponent - 1);
    return static_cast<int16_t>((a & 0x80) ? magnitude : -magnitude);
}

// Extra bytes of a format follow its 18-byte record; cbSize says how many.
ByteReader Extra(const WAVEFORMATEX* format) {
    // The reader is bounded by cbSize, so the caller's record must really be followed by that many
    // bytes.
    return ByteReader(reinterpret_cast<const BYTE*>(format) + sizeof(WAVEFORMATEX), format->cbSize);
}

// Seven header bytes per channel hold two samples, and every further byte holds two more: a mono
// block of 256 bytes gives 249 * 2 + 2 = 500.
WORD MsSamplesInBlock(WORD blockAlign, WORD channels) {
    return static_cast<WORD>((blockAlign - 7 * channels) * 2 / channels + 2);
}
// Four header bytes per channel hold one sample, and each further four bytes hold eight: a mono
// block of 256 bytes gives 63 * 8 + 1 = 505.
WORD ImaSamplesInBlock(WORD blockAlign, WORD channels) {
    return static_cast<WORD>((blockAlign - 4 * channels) / (4 * channels) * 8 + 1);
}

// Checks a compressed format this layer decodes and fills the stream's decoding state.
MMRESULT CheckSource(const WAVEFORMATEX* source, HACMSTREAM__* state) {
    // The state may be null, in which case the format is only checked.
    if (!source) return MMSYSERR_INVALPARAM;
    WORD ch = source->nChannels;
    if (ch < 1 || ch > kMaxChannels || source->nSamplesPerSec == 0 || source->nSamplesPerSec > kMaxRate)
        return ACMERR_NOTPOSSIBLE;
    switch (source->wFormatTag) {
        case WAVE_FORMAT_ALAW:
        case WAVE_FORMAT_MULAW:
            // One byte per sample, so a block is exactly one frame.
            if (source->wBitsPerSample != 8 || source->nBlockAlign != ch) return ACMERR_NOTPOSSIBLE;
            return MMSYSERR_NOERROR;
        case WAVE_FORMAT_ADPCM: {
            if (source->wBitsPerSample != 4 || source->nBlockAlign < 7 * ch) return ACMERR_NOTPOSSIBLE;
            ByteReader extra = Extra(source);
            // The extra bytes hold the samples per block, the number of pairs, then the pairs at 4
            // bytes each. Seven pairs therefore need 4 + 28 = 32 extra bytes.
            WORD perBlock = extra.U16();
            WORD count = extra.U16();
            if (!extra.Ok() || count < 1 || !extra.CheckCount(count, kMaxMsCoefficients, 4)) return ACMERR_NOTPOSSIBLE;
            // The header alone yields two samples, which sets the lower limit. A count below what
            // the block could hold is accepted, and the bytes left over are not decoded.
            if (perBlock < 2 || perBlock > MsSamplesInBlock(source->nBlockAlign, ch)) return ACMERR_NOTPOSSIBLE;
            if (state) {
                state->samplesPerBlock = perBlock;
                state->coefficients.resize(count * 2u);
                for (int16_t& coefficient : state->coefficients) coefficient = extra.I16();
            }
            return MMSYSERR_NOERROR;
        }
        case WAVE_FORMAT_IMA_ADPCM: {
            // Room for the header and at least one group of eight samples per channel; the next
            // test refuses a block ending in a partial group.
            if (source->wBitsPerSample != 4 || source->nBlockAlign < 4 * ch + 4 * ch) return ACMERR_NOTPOSSIBLE;
            if ((source->nBlockAlign - 4 * ch) % (4 * ch) != 0) return ACMERR_NOTPOSSIBLE;
            WORD perBlock = ImaSamplesInBlock(source->nBlockAlign, ch);
            // A sample count in the extra bytes is optional. It may shorten the block but not
            // claim more than its size allows.
            if (source->cbSize >= 2) {
                WORD given = Extra(source).U16();
                if (given < 1 || given > perBlock) return ACMERR_NOTPOSSIBLE;
                perBlock = given;
            }
            if (state) state->samplesPerBlock = perBlock;
            return MMSYSERR_NOERROR;
        }
        default: return ACMERR_NOTPOSSIBLE;
    }
}

// Fills the one PCM format a source can be decoded to: stereo at 44100 gives 4 bytes a frame and
// 176400 bytes a second. The extra size is not set here, so callers pass a zeroed record.
void SuggestPcm(const WAVEFORMATEX* source, WAVEFORMATEX* pcm) {
    pcm->wFormatTag = WAVE_FORMAT_PCM;
    pcm->nChannels = source->nChannels;
    pcm->nSamplesPerSec = source->nSamplesPerSec;
    pcm->wBitsPerSample = 16;
    pcm->nBlockAlign = static_cast<WORD>(2 * source->nChannels);
    pcm->nAvgBytesPerSec = pcm->nSamplesPerSec * pcm->nBlockAlign;
}

// Frames a block (or the leading part of one) of this many bytes decodes to.
size_t FramesInBlock(const HACMSTREAM__* s, size_t bytes) {
    WORD ch = s->source.nChannels;
    switch (s->source.wFormatTag) {
        case WAVE_FORMAT_ADPCM:
            // A piece shorter than the header decodes to nothing; the test also keeps the unsigned
            // subtraction below from wrapping.
            if (bytes < 7u * ch) return 0;
            return std::min<size_t>(s->samplesPerBlock, (bytes - 7u * ch) * 2 / ch + 2);
        case WAVE_FORMAT_IMA_ADPCM:
            if (bytes < 4u * ch) return 0;
            return std::min<size_t>(s->samplesPerBlock, (bytes - 4u * ch) / (4u * ch) * 8 + 1);
        default: return bytes / ch;
    }
}

// Whole blocks plus a shorter last one. For mono IMA blocks of 256 bytes, 600 bytes are two blocks
// of 505 frames and 88 bytes giving 169, so 1179 frames or 2358 bytes.
size_t DecodedBytes(const HACMSTREAM__* s, size_t sourceBytes) {
    size_t align = s->source.nBlockAlign;
    size_t frames = sourceBytes / align * FramesInBlock(s, align) + FramesInBlock(s, sourceBytes % align);
    return frames * s->source.nChannels * 2;
}

// One block: per channel the predictor index, the delta and two history samples, then the
// nibbles. The prediction and the step are computed in 64 bits and clamped, so a crafted
// block saturates instead of overflowing.
bool DecodeMsBlock(const HACMSTREAM__* s, const BYTE* in, size_t bytes, size_t frames, BYTE*& out) {
    const int ch = s->source.nChannels;
    ByteReader block(in, bytes);
    // Two entries are enough because CheckSource refuses more than two channels.
    int predictor[2], sample1[2], sample2[2];
    int64_t delta[2];
    const size_t coefficientCount = s->coefficients.size() / 2;
    for (int c = 0; c < ch; ++c) {
        predictor[c] = block.U8();
        // The index comes from the data and would otherwise read past the stored pairs.
        if (static_cast<size_t>(predictor[c]) >= coefficientCount) return false;
    }
    // The header is grouped by field, not by channel: all the deltas, then all the newer samples,
    // then all the older ones.
    for (int c = 0; c < ch; ++c) delta[c] = block.I16();
    for (int c = 0; c < ch; ++c) sample1[c] = block.I16();
    for (int c = 0; c < ch; ++c) sample2[c] = block.I16();
    // The first two frames come from the header. The size is checked, rounded up to whole bytes,
    // before the data is read through a bare pointer: 5 nibbles need 3 bytes.
    const size_t nibbles = (frames > 2 ? frames - 2 : 0) * ch;
    if (!block.Ok() || (nibbles + 1) / 2 > block.Remaining()) return false;
    // The second history sample is the older one, so it is played first.
    for (int c = 0; c < ch; ++c) PutS16(out, static_cast<int16_t>(sample2[c]));
    if (frames > 1)
        for (int c = 0; c < ch; ++c) PutS16(out, static_cast<int16_t>(sample1[c]));
    const BYTE* data = block.Here();
    for (size_t i = 0; i < nibbles; ++i) {
        // Channels take turns nibble by nibble, high half first, so a stereo byte holds one sample
        // of each channel.
        int c = static_cast<int>(i % ch);
        int nibble = (i & 1) ? data[i / 2] & 0x0F : data[i / 2] >> 4;
        int64_t coef1 = s->coefficients[2 * predictor[c]];
        int64_t coef2 = s->coefficients[2 * predictor[c] + 1];
        // Rounded towards minus infinity, as the encoders predict.
        int64_t predicted = (sample1[c] * coef1 + sample2[c] * coef2) >> 8;
        int signedNibble = nibble >= 8 ? nibble - 16 : nibble;
        // With a prediction of 100 and a delta of 16, nibble 14 counts as -2 and gives 68.
        int value = Clamp16(predicted + signedNibble * delta[c]);
        PutS16(out, static_cast<int16_t>(value));
        // The history and the delta change only after the sample is made, since the next nibble of
        // this channel builds on them. In that example 230 * 16 / 256 is 14, which is raised to
        // the floor of 16.
        sample2[c] = sample1[c];
        sample1[c] = value;
        delta[c] = std::clamp<int64_t>(kMsAdaptation[nibble] * delta[c] / 256, kMinMsDelta, kMaxMsDelta);
    }
    return true;
}

// One block: per channel a 4-byte header (sample, step index, reserved), then 4-byte words
// of 8 samples per channel in turn, low nibble first.
bool DecodeImaBlock(const HACMSTREAM__* s, const BYTE* in, size_t bytes, size_t frames, BYTE*& out) {
    const int ch = s->source.nChannels;
    ByteReader block(in, bytes);
    int16_t first[2];
    int predicted[2], index[2];
    for (int c = 0; c < ch; ++c) {
        first[c] = block.I16();
        // A byte can hold up to 255, so the index is limited before it is used on the step table.
        index[c] = std::clamp<int>(block.U8(), 0, kMaxImaIndex);
        block.Skip(1);
        predicted[c] = first[c];
    }
    if (!block.Ok()) return false;
    if (frames == 0) return true;
    // The words hold eight samples of one channel at a time while the output alternates channels
    // frame by frame, so the samples are sorted here first.
    std::vector<int16_t> decoded((frames - 1) * ch);
    // Rounded up to whole groups: 10 frames leave 9 after the header sample, which need 2 groups.
    const size_t groups = (frames - 1 + 7) / 8;
    if (!block.CheckCount(groups, SIZE_MAX, 4u * ch)) return false;
    const BYTE* data = block.Here();
    for (size_t g = 0; g < groups; ++g) {
        for (int c = 0; c < ch; ++c) {
            const BYTE* word = data + (g * ch + c) * 4;
            for (int k = 0; k < 8; ++k) {
                size_t frame = g * 8 + k;
                // The last group can hold more samples than the block's frame count asks for; the
                // surplus is skipped.
                if (frame >= frames - 1) break;
                int nibble = (k & 1) ? word[k / 2] >> 4 : word[k / 2] & 0x0F;
                int step = kImaSteps[index[c]];
                // Adds an eighth of the step and then the parts the nibble's bits select, each
                // shift cutting off separately. With a step of 16, nibble 5 adds 2 + 4 + 16 = 22,
                // and nibble 13, with the sign bit set, subtracts 22.
                int diff = step >> 3;
                if (nibble & 1) diff += step >> 2;
                if (nibble & 2) diff += step >> 1;
                if (nibble & 4) diff += step;
                predicted[c] = Clamp16((nibble & 8) ? predicted[c] - diff : predicted[c] + diff);
                index[c] = std::clamp(index[c] + kImaIndexChange[nibble & 7], 0, kMaxImaIndex);
                decoded[frame * ch + c] = static_cast<int16_t>(predicted[c]);
            }
        }
    }
    for (int c = 0; c < ch; ++c) PutS16(out, first[c]);
    for (int16_t v : decoded) PutS16(out, v);
    return true;
}

}  // namespace

// Offers the PCM format the source decodes to. When the caller fixes the format tag it has to be
// PCM, and a source that could not be opened is refused here with the same check.
MMRESULT acmFormatSuggest(HACMDRIVER, const WAVEFORMATEX* source, WAVEFORMATEX* destination, DWORD destinationSize,
                          DWORD flags) {
    if (!source || !destination) return MMSYSERR_INVALPARAM;
    if (flags & ~ACM_FORMATSUGGESTF_TYPEMASK) return MMSYSERR_INVALFLAG;
    // 16 bytes is the record without its extra-size field. The copy below is cut to the caller's
    // size, so such a buffer receives everything but that field.
    if (destinationSize < 16) return MMSYSERR_INVALPARAM;
    if ((flags & ACM_FORMATSUGGESTF_WFORMATTAG) && destination->wFormatTag != WAVE_FORMAT_PCM)
        return ACMERR_NOTPOSSIBLE;
    MMRESULT result = CheckSource(source, nullptr);
    if (result != MMSYSERR_NOERROR) return result;
    WAVEFORMATEX pcm{};
    SuggestPcm(source, &pcm);
    std::memcpy(destination, &pcm, std::min<DWORD>(destinationSize, sizeof(WAVEFORMATEX)));
    return MMSYSERR_NOERROR;
}

MMRESULT acmStreamOpen(LPHACMSTREAM stream, HACMDRIVER, const WAVEFORMATEX* source, const WAVEFORMATEX* destination,
                       WAVEFILTER* filter, DWORD_PTR, DWORD_PTR, DWORD flags) {
    // Cleared first, so every failure after this leaves the caller with a null handle.
    if (stream) *stream = nullptr;
    if (!source || !destination || filter) return MMSYSERR_INVALPARAM;
    if (flags & ~(ACM_STREAMOPENF_QUERY | ACM_STREAMOPENF_ASYNC | ACM_STREAMOPENF_NONREALTIME))
        return MMSYSERR_INVALFLAG;
    if (!stream && !(flags & ACM_STREAMOPENF_QUERY)) return MMSYSERR_INVALPARAM;
    // A query builds the state as well, so it passes the same checks as a real open, and frees it
    // before returning.
    auto* state = new (std::nothrow) HACMSTREAM__;
    if (!state) return MMSYSERR_NOMEM;
    MMRESULT result = CheckSource(source, state);
    WAVEFORMATEX expected{};
    SuggestPcm(source, &expected);
    // No resampling or channel mixing is done, so the destination must match the suggested format.
    // Its average byte rate is not compared.
    if (result == MMSYSERR_NOERROR &&
        (destination->wFormatTag != WAVE_FORMAT_PCM || destination->nChannels != expected.nChannels ||
         destination->nSamplesPerSec != expected.nSamplesPerSec || destination->wBitsPerSample != 16 ||
         destination->nBlockAlign != expected.nBlockAlign))
        result = ACMERR_NOTPOSSIBLE;
    if (result != MMSYSERR_NOERROR || (flags & ACM_STREAMOPENF_QUERY)) {
        delete state;
        return result;
    }
    // Copies the fixed record only. The extra bytes do not follow it, which is why CheckSource has
    // already moved the coefficients into the state.
    state->source = *source;
    state->destination = expected;
    *stream = state;
    return MMSYSERR_NOERROR;
}

// Converts a length in either direction: source bytes to the PCM bytes they decode to, or an
// output size to the source bytes that fill it.
MMRESULT acmStreamSize(HACMSTREAM stream, DWORD inputBytes, DWORD* outputBytes, DWORD flags) {
    if (!stream) return MMSYSERR_INVALHANDLE;
    if (!outputBytes) return MMSYSERR_INVALPARAM;
    if (flags == ACM_STREAMSIZEF_SOURCE) {
        size_t bytes = DecodedBytes(stream, inputBytes);
        if (bytes == 0 || bytes > 0xFFFFFFFFu) return ACMERR_NOTPOSSIBLE;
        *outputBytes = static_cast<DWORD>(bytes);
        return MMSYSERR_NOERROR;
    }
    if (flags == ACM_STREAMSIZEF_DESTINATION) {
        size_t align = stream->source.nBlockAlign;
        // Never 0, because an accepted format yields at least one frame per block, so the division
        // below is defined.
        size_t perBlock = FramesInBlock(stream, align) * stream->source.nChannels * 2;
        // Only whole blocks count. For mono IMA blocks of 256 bytes, each 1010 bytes of PCM, a
        // 5000-byte output takes 4 blocks, or 1024 source bytes.
        size_t blocks = inputBytes / perBlock;
        if (blocks == 0) return ACMERR_NOTPOSSIBLE;
        *outputBytes = static_cast<DWORD>(std::min<size_t>(blocks * align, 0xFFFFFFFFu));
        return MMSYSERR_NOERROR;
    }
    return MMSYSERR_INVALFLAG;
}

// Preparing checks the header and marks it. No memory is pinned or allocated, so unpreparing only
// has to clear the mark.
MMRESULT acmStreamPrepareHeader(HACMSTREAM stream, ACMSTREAMHEADER* header, DWORD) {
    if (!stream) return MMSYSERR_INVALHANDLE;
    if (!header || header->cbStruct < sizeof(ACMSTREAMHEADER) || !header->pbSrc || !header->pbDst)
        return MMSYSERR_INVALPARAM;
    header->fdwStatus |= ACMSTREAMHEADER_STATUSF_PREPARED;
    return MMSYSERR_NOERROR;
}

MMRESULT acmStreamUnprepareHeader(HACMSTREAM stream, ACMSTREAMHEADER* header, DWORD) {
    if (!stream) return MMSYSERR_INVALHANDLE;
    if (!header || header->cbStruct < sizeof(ACMSTREAMHEADER)) return MMSYSERR_INVALPARAM;
    if (!(header->fdwStatus & ACMSTREAMHEADER_STATUSF_PREPARED)) return ACMERR_UNPREPARED;
    header->fdwStatus &= ~ACMSTREAMHEADER_STATUSF_PREPARED;
    return MMSYSERR_NOERROR;
}

MMRESULT acmStreamConvert(HACMSTREAM stream, ACMSTREAMHEADER* header, DWORD) {
    if (!stream) return MMSYSERR_INVALHANDLE;
    if (!header || header->cbStruct < sizeof(ACMSTREAMHEADER)) return MMSYSERR_INVALPARAM;
    if (!(header->fdwStatus & ACMSTREAMHEADER_STATUSF_PREPARED)) return ACMERR_UNPREPARED;
    // Set to 0 before any work, so a block that fails to decode reports nothing used or written,
    // even if earlier blocks have already reached the output.
    header->cbSrcLengthUsed = 0;
    header->cbDstLengthUsed = 0;
    const BYTE* in = header->pbSrc;
    BYTE* out = header->pbDst;
    BYTE* outEnd = header->pbDst + header->cbDstLength;
    size_t align = stream->source.nBlockAlign;
    size_t sourceLength = header->cbSrcLength;
    size_t used = 0;
    WORD tag = stream->source.wFormatTag;
    if (tag == WAVE_FORMAT_ALAW || tag == WAVE_FORMAT_MULAW) {
        // Limited by the input and by the room for two bytes a sample, then cut to whole frames: 7
        // bytes of output fit 3 samples, of which stereo uses 2.
        size_t count = std::min(sourceLength, static_cast<size_t>(outEnd - out) / 2);
        count -= count % stream->source.nChannels;
        for (size_t i = 0; i < count; ++i)
            PutS16(out, tag == WAVE_FORMAT_ALAW ? DecodeALaw(in[i]) : DecodeMuLaw(in[i]));
        used = count;
    } else {
        while (used < sourceLength) {
            size_t bytes = std::min(align, sourceLength - used);
            size_t frames = FramesInBlock(stream, bytes);
            // A remainder shorter than a block header is left over, and the used length tells the
            // caller so.
            if (frames == 0) break;
            size_t need = frames * stream->source.nChannels * 2;
            // A block is never split. When the next one does not fit, the call still succeeds, and
            // the caller can go on from the used length.
            if (need > static_cast<size_t>(outEnd - out)) break;
            bool ok = tag == WAVE_FORMAT_ADPCM ? DecodeMsBlock(stream, in + used, bytes, frames, out)
                                               : DecodeImaBlock(stream, in + used, bytes, frames, out);
            if (!ok) return ACMERR_NOTPOSSIBLE;
            used += bytes;
        }
    }
    header->cbSrcLengthUsed = static_cast<DWORD>(used);
    header->cbDstLengthUsed = static_cast<DWORD>(out - header->pbDst);
    header->fdwStatus |= ACMSTREAMHEADER_STATUSF_DONE;
    return MMSYSERR_NOERROR;
}

// Frees the state, so the handle must not be used again.
MMRESULT acmStreamClose(HACMSTREAM stream, DWORD) {
    if (!stream) return MMSYSERR_INVALHANDLE;
    delete stream;
    return MMSYSERR_NOERROR;
}
