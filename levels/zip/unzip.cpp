// The member decompressor. Deflate is table driven over a 64-bit bit buffer refilled eight
// bytes at a time and writes straight into the output, which is sized to the member, so
// the window is simply the output already written (bytes before its start read as zero,
// as from a fresh zeroed window). The older methods share a plain bit reader that reports
// the end of input instead of inventing bits.
#include "levels/zip/unzip.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>

#include "levels/zip/zip_limits.h"
#include "platform/base/byte_reader.h"

namespace vantor::levels::zip {
namespace {

// ---- Output -----------------------------------------------------------------------------

// Output sized to the member; back-references before the start read zeros.
struct Output {
    uint8_t* data;
    // Count of bytes written and also the next write position. Every writer keeps pos <= cap,
    // which the subtraction cap - pos relies on to not wrap around.
    std::size_t pos = 0;
    std::size_t cap;

    bool Full() const { return pos >= cap; }
    // A byte past cap is dropped silently, so a decoder may finish the string it is on and let its
    // loop test Full() afterwards.
    void OutputUnzipByte(uint8_t byte) {
        if (pos < cap) data[pos++] = byte;
    }
    void Copy(std::size_t distance, std::size_t length) {
        // Clipping here makes a match that overruns the member end at its last byte, and it bounds
        // both loops below.
        length = std::min(length, cap - pos);
        // A distance reaching before the output yields zeros until the source enters written data.
        // With pos 2, distance 5 and length 10, three zeros are written, then seven bytes are
        // copied from data[0] on.
        while (length && distance > pos) {
            data[pos++] = 0;
            --length;
        }
        // The copy must run forward one byte at a time, because source and destination may
        // overlap: at distance 2 after "ab", length 5 gives "ababa". memcpy or memmove would not
        // repeat the pattern.
        const uint8_t* src = data + pos - distance;
        uint8_t* dst = data + pos;
        pos += length;
        while (length--) *dst++ = *src++;
    }
};

// ---- Plain bit reader (shrink, reduce, implode) -------------------------------------------

class BitInput {
public:
    BitInput(const uint8_t* data, std::size_t size) : p_(data), end_(data + size) {}

    // The next n bits (n <= 16), least significant first; -1 once the input has ended.
    int ReadUnzipBits(int n) {
        // On failure, bits already pulled in stay buffered, so a later request for fewer bits can
        // still succeed.
        if (!Fill(n)) return -1;
        int v = static_cast<int>(bits_ & ((1u << n) - 1));
        bits_ >>= n;
        count_ -= n;
        return v;
    }
    // Up to n bits without removing them, zero-padded past the end; available() says how
    // many are real.
    uint32_t Peek(int n) {
        // The result of Fill is ignored on purpose: bits_ holds zeros above count_, so a short
        // buffer pads itself. The caller compares the code's length with Available() before it
        // calls Drop.
        Fill(n);
        return static_cast<uint32_t>(bits_ & ((1u << n) - 1));
    }
    int Available() const { return count_; }
    // Needs n <= Available(); a larger n would turn count_ negative.
    void Drop(int n) {
        bits_ >>= n;
        count_ -= n;
    }

private:
    bool Fill(int n) {
        // Whole bytes are appended above the bits still held, so the earliest input bit stays
        // lowest. With n at most 16, count_ never passes 23, far below the width of bits_.
        while (count_ < n) {
            if (p_ == end_) return false;
            bits_ |= static_cast<uint64_t>(*p_++) << count_;
            count_ += 8;
        }
        return true;
    }

    const uint8_t* p_;
    const uint8_t* end_;
    // Unread bits, next one lowest; everything from bit count_ up is zero.
    uint64_t bits_ = 0;
    int count_ = 0;
};

// ---- Stored ------------------------------------------------------------------------------

void Unstore(const uint8_t* data, std::size_t size, Output& out) {
    // Stops at whichever ends first, the input or the output; input beyond the member's size is
    // left unread.
    while (size && !out.Full()) {
        std::size_t chunk = std::min({size, kStoredChunk, out.cap - out.pos});
        std::memcpy(out.data + out.pos, data, chunk);
        out.pos += chunk;
        data += chunk;
        size -= chunk;
    }
}

// ---- Shrink ------------------------------------------------------------------------------

void Unshrink(BitInput& in, Output& out) {
    // Code 256 introduces a control code and never names a string, so table entries start at 257.
    constexpr uint16_t kControl = 256;
    constexpr uint16_t kFirstFree = 257;
    auto prefix = std::make_unique<uint16_t[]>(kShrinkTableSize);
    auto suffix = std::make_unique<uint8_t[]>(kShrinkTableSize);
    auto used = std::make_unique<bool[]>(kShrinkTableSize);
    auto stack = std::make_unique<uint8_t[]>(kShrinkStackSize);
    // The 256 single bytes are permanent entries; both clearing loops start at kFirstFree and
    // leave them alone.
    for (int i = 0; i < 256; ++i) {
        suffix[i] = static_cast<uint8_t>(i);
        used[i] = true;
    }
    // The lowest unused entry, or kShrinkTableSize when the table is full. nextFree only moves
    // upward, so a partial clear has to rewind it first.
    std::size_t freeSlot = kFirstFree;
    auto nextFree = [&] {
        while (freeSlot < kShrinkTableSize && used[freeSlot]) ++freeSlot;
    };
    // Pushes the string of code; false when its chain does not end within the stack.
    auto expand = [&](int code, std::size_t& depth) {
        // Walks the prefix chain from the last byte to the first, so the stack ends with the
        // string's first byte on top and popping gives reading order. The depth limit also stops
        // chains that loop: after a partial clear the freed slot reused next can be prev itself,
        // giving an entry whose prefix is its own code.
        depth = 0;
        while (code >= kFirstFree) {
            if (depth == kShrinkStackSize) return false;
            stack[depth++] = suffix[code];
            code = prefix[code];
        }
        // The loop leaves code at 256 or below, so this refuses a chain ending in the control
        // code, and also one that has no stack room left for its final byte.
        if (code >= 256 || depth == kShrinkStackSize) return false;
        stack[depth++] = static_cast<uint8_t>(code);
        return true;
    };

    int codeBits = kShrinkFirstCodeBits;
    // The first code has no predecessor to extend, so it must be a plain byte and defines no table
    // entry.
    int prev = in.ReadUnzipBits(codeBits);
    if (prev < 0 || prev >= 256) return;
    out.OutputUnzipByte(static_cast<uint8_t>(prev));
    while (!out.Full()) {
        int code = in.ReadUnzipBits(codeBits);
        if (code < 0) return;
        if (code == kControl) {
            int control = in.ReadUnzipBits(codeBits);
            if (control == 1) {
                // 13-bit codes fill the table; a wider code would index past it.
                if (codeBits == kShrinkMaxCodeBits) return;
                ++codeBits;
            } else if (control == 2) {
                // Partial clear: free every entry no other entry extends.
                std::vector<bool> isPrefix(kShrinkTableSize);
                // Marking has to finish before anything is freed. If 301 extends 300 and nothing
                // extends 301, then 301 goes and 300 stays for this round, even though its one
                // extension has just been freed.
                for (std::size_t i = kFirstFree; i < kShrinkTableSize; ++i)
                    if (used[i]) isPrefix[prefix[i]] = true;
                for (std::size_t i = kFirstFree; i < kShrinkTableSize; ++i)
                    if (!isPrefix[i]) used[i] = false;
                // Freed slots may lie anywhere, so the search restarts from the bottom and reuse
                // goes in ascending order.
                freeSlot = kFirstFree;
                nextFree();
            } else {
                return;
            }
            // prev is kept across control codes: the next string still defines an entry extending
            // the one before the control.
            continue;
        }
        std::size_t depth = 0;
        if (used[code]) {
            if (!expand(code, depth)) return;
            // The top of the stack is the string's first byte, which completes the entry left open
            // by the previous code: the previous string plus this byte.
            uint8_t first = stack[depth - 1];
            // With a full table no entry is added, but decoding continues with the existing ones
            // until a partial clear frees slots.
            if (freeSlot < kShrinkTableSize) {
                prefix[freeSlot] = static_cast<uint16_t>(prev);
                suffix[freeSlot] = first;
                used[freeSlot] = true;
                nextFree();
            }
        } else if (static_cast<std::size_t>(code) == freeSlot) {
            // The entry this very code defines: the previous string plus its own first byte.
            if (!expand(prev, depth)) return;
            // If the previous string was "AB" and this code is the slot about to be filled, the
            // string is "ABA". The entry must be stored before the second expand, which reads it
            // back through prefix and suffix.
            uint8_t first = stack[depth - 1];
            prefix[freeSlot] = static_cast<uint16_t>(prev);
            suffix[freeSlot] = first;
            used[freeSlot] = true;
            nextFree();
            if (!expand(code, depth)) return;
        } else {
            return;  // not a defined entry
        }
        while (depth) out.OutputUnzipByte(stack[--depth]);
        // Set only after the new entry has taken the old prev as its prefix.
        prev = code;
    }
}

// ---- Reduce ------------------------------------------------------------------------------

void Unreduce(BitInput& in, Output& out, int factor) {
    uint8_t followers[256][kReduceMaxFollowers] = {};
    uint8_t counts[256] = {};
    // The follower sets are stored from byte 255 down to byte 0, each as a 6-bit count and that
    // many 8-bit followers, ahead of the compressed data.
    for (int set = 255; set >= 0; --set) {
        int n = in.ReadUnzipBits(6);
        if (n < 0 || n > kReduceMaxFollowers) return;
        counts[set] = static_cast<uint8_t>(n);
        for (int j = 0; j < n; ++j) {
            int v = in.ReadUnzipBits(8);
            if (v < 0) return;
            followers[set][j] = static_cast<uint8_t>(v);
        }
    }
    static constexpr int kIndexBits[kReduceMaxFollowers + 1] = {0, 1, 1, 2, 2, 3, 3, 3, 3, 4, 4, 4, 4, 4, 4, 4, 4,
                                                                5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5};
    // One byte carries both the low part of the length (mask) and the high part of the distance
    // (shift). Factor 2 gives mask 0x3F and shift 6: six bits of length, two of distance.
    const int mask = 0xFF >> factor;
    const int shift = 8 - factor;
    int prev = 0;
    int state = 0, v = 0, length = 0;
    while (!out.Full()) {
        int byte;
        // The byte before selects the follower set. An empty set has no flag bit: the next byte
        // follows directly as eight bits.
        if (counts[prev] == 0) {
            byte = in.ReadUnzipBits(8);
        } else {
            int literal = in.ReadUnzipBits(1);
            if (literal < 0) return;
            if (literal) {
                byte = in.ReadUnzipBits(8);
            } else {
                // The index width depends on the set's size, so five followers take 3 bits. An
                // index past the count still falls inside the row and finds the zero it was
                // initialised with.
                int index = in.ReadUnzipBits(kIndexBits[counts[prev]]);
                if (index < 0) return;
                byte = followers[prev][index];
            }
        }
        if (byte < 0) return;
        // The context is the previous byte of this intermediate stream, including markers, lengths
        // and distances, not the previous byte of output.
        prev = byte;
        // Second stage: 0x90 opens a match, or stands for itself when a zero byte follows. State 1
        // reads the length and distance byte, state 2 an extra length byte, and state 3 the low
        // distance byte before copying.
        switch (state) {
            case 0:
                if (byte == 0x90) state = 1;
                else out.OutputUnzipByte(static_cast<uint8_t>(byte));
                break;
            case 1:
                if (byte == 0) {
                    out.OutputUnzipByte(0x90);
                    state = 0;
                } else {
                    v = byte;
                    length = v & mask;
                    // A length field with all its bits set means that another byte is added. With
                    // factor 2, 0x3F followed by 10 gives 73, copied as 76 bytes.
                    state = length == mask ? 2 : 3;
                }
                break;
            case 2:
                length += byte;
                state = 3;
                break;
            default:
                // With factor 2, v = 0x85 holds length 5 and high distance 2. A following byte
                // 0x10 gives distance 512 + 16 + 1 = 529 and length 8.
                out.Copy(static_cast<std::size_t>(((v >> shift) << 8) + byte + 1),
                         static_cast<std::size_t>(length + 3));
                state = 0;
                break;
        }
    }
}

// ---- Implode -----------------------------------------------------------------------------

// A Shannon-Fano tree as a lookup over its longest code: entry = symbol | bits << 16.
struct ShannonFanoTree {
    std::vector<uint32_t> table;
    // Number of bits Decode peeks, and the base-2 logarithm of the table's size.
    int maxBits = 0;

    // Reads the stored tree of n codes; false when it is damaged or the input ends.
    bool Read(BitInput& in, int n) {
        // The count is stored less one, so the loop below runs to bytes inclusive and reads at
        // least one run.
        int bytes = in.ReadUnzipBits(8);
        if (bytes < 0) return false;
        uint8_t lengths[kImplodeLiteralCodes] = {};
        int total = 0;
        for (int i = 0; i <= bytes; ++i) {
            int b = in.ReadUnzipBits(8);
            if (b < 0) return false;
            // Each byte is a run: the high four bits are the number of codes less one, the low
            // four their length less one. 0x23 means three codes of 4 bits.
            int count = (b >> 4) + 1, bits = (b & 15) + 1;
            // Runs past the tree's code count would write past its lengths.
            if (count > n - total) return false;
            for (int k = 0; k < count; ++k) lengths[total++] = static_cast<uint8_t>(bits);
        }
        // Codes from the last entry to the first, in order of bit length then value.
        int order[kImplodeLiteralCodes];
        for (int i = 0; i < total; ++i) order[i] = i;
        // The sort must be stable so that codes of equal length stay in symbol order; the
        // assignment below depends on it.
        std::stable_sort(order, order + total, [&](int a, int b) { return lengths[a] < lengths[b]; });
        maxBits = total ? lengths[order[total - 1]] : 0;
        // Slots that no code fills stay zero, and Decode takes a length of zero as an undefined
        // code.
        table.assign(std::size_t{1} << maxBits, 0);
        uint32_t code = 0, increment = 0;
        int lastBits = 0;
        // Codes count up from zero, starting with the longest, and are kept left-aligned in 16
        // bits. Lengths 1, 2, 2 for symbols 0, 1, 2 give symbol 2 the code 00, symbol 1 the code
        // 01 and symbol 0 the code 1.
        for (int i = total - 1; i >= 0; --i) {
            // The step still belongs to the code placed before this one; it changes only after
            // this addition when the length changes.
            code += increment;
            if (code > 0xFFFF) return false;  // over-full tree
            int sym = order[i], bits = lengths[sym];
            if (bits != lastBits) {
                lastBits = bits;
                increment = 1u << (kImplodeMaxCodeBits - bits);
            }
            uint32_t value = code >> (kImplodeMaxCodeBits - bits), reversed = 0;
            // Input arrives lowest bit first while codes are built highest bit first, so the
            // lookup index is the mirrored code. Code 01 lands in slot 2 of a four-slot table.
            for (int b = 0; b < bits; ++b) reversed |= ((value >> b) & 1u) << (bits - 1 - b);
            // A code shorter than maxBits is repeated for each value of the bits above it, so one
            // lookup decodes it whatever follows.
            for (uint32_t j = reversed; j < table.size(); j += 1u << bits)
                table[j] = static_cast<uint32_t>(sym) | static_cast<uint32_t>(bits) << 16;
        }
        return total > 0;
    }
    // The next symbol; -1 at the end of input or on a code the tree does not define.
    int Decode(BitInput& in) const {
        uint32_t entry = table[in.Peek(maxBits)];
        int bits = static_cast<int>(entry >> 16);
        // Near the end Peek pads with zeros, which can look like a real code; comparing with
        // Available() rejects a code that is partly padding.
        if (bits == 0 || bits > in.Available()) return -1;
        in.Drop(bits);
        return static_cast<int>(entry & 0xFFFF);
    }
};

void Explode(BitInput& in, Output& out, uint16_t flags) {
    const bool literalTree = flags & kFlagImplodeLiteralTree;
    // Number of distance bits stored plainly; the distance tree supplies the bits above them.
    const int lowBits = (flags & kFlagImplodeLargeWindow) ? 7 : 6;
    // The shortest match is 3 bytes when literals have their own tree and 2 otherwise; stored
    // lengths count from it.
    const int minimum = literalTree ? 3 : 2;
    ShannonFanoTree literals, lengths, distances;
    // The trees come in the order literals (when present), lengths, distances, and the compressed
    // data starts right after the last one.
    if (literalTree && !literals.Read(in, kImplodeLiteralCodes)) return;
    if (!lengths.Read(in, kImplodeLengthCodes)) return;
    if (!distances.Read(in, kImplodeDistanceCodes)) return;
    while (!out.Full()) {
        int flag = in.ReadUnzipBits(1);
        if (flag < 0) return;
        if (flag) {
            int literal = literalTree ? literals.Decode(in) : in.ReadUnzipBits(8);
            if (literal < 0) return;
            out.OutputUnzipByte(static_cast<uint8_t>(literal));
            continue;
        }
        // The order of reads is fixed by the format: low distance bits, high distance symbol, then
        // length.
        int low = in.ReadUnzipBits(lowBits);
        if (low < 0) return;
        int high = distances.Decode(in);
        if (high < 0) return;
        int length = lengths.Decode(in);
        if (length < 0) return;
        // 63 is the escape for long matches: with a following byte of 10 and a minimum of 2, the
        // copy is 75 bytes.
        if (length == 63) {
            int more = in.ReadUnzipBits(8);
            if (more < 0) return;
            length += more;
        }
        // Distances are stored less one. With 6 low bits, high 2 and low 5 give (128 | 5) + 1 =
        // 134.
        out.Copy(static_cast<std::size_t>((high << lowBits | low) + 1), static_cast<std::size_t>(length + minimum));
    }
}

// ---- Deflate -----------------------------------------------------------------------------

// Table entry: bits 0-7 bits to drop, 8-12 extra bits (or subtable index bits),
// 13-15 kind, 16-31 value (byte, base, or subtable start).
enum Kind : uint32_t { kLiteral = 0, kLength = 1, kEnd = 2, kSub = 3, kInvalid = 4 };
// The info functions leave bits at 0, so BuildTable can OR in the code length once it knows in
// which table the entry lands.
constexpr uint32_t MakeEntry(Kind kind, uint32_t extra, uint32_t value, uint32_t bits = 0) {
    return bits | extra << 8 | static_cast<uint32_t>(kind) << 13 | value << 16;
}
inline uint32_t EntryBits(uint32_t e) { return e & 0xFF; }
inline uint32_t EntryExtra(uint32_t e) { return (e >> 8) & 0x1F; }
inline uint32_t EntryKind(uint32_t e) { return (e >> 13) & 7; }
inline uint32_t EntryValue(uint32_t e) { return e >> 16; }

constexpr int kLitBits = 10;
constexpr int kDistBits = 8;
constexpr int kCodeLenBits = 7;
// Room for the worst case, in which each of the 288 symbols needs its own subtable of 5 index
// bits: 1024 + 288 * 32 = 10240 entries. Subtable starts must also fit the 16-bit value field,
// which limits how far these sizes can grow.
constexpr std::size_t kLitTableSize = (1u << kLitBits) + 288 * (1u << (15 - kLitBits));
constexpr std::size_t kDistTableSize = (1u << kDistBits) + 32 * (1u << (15 - kDistBits));
// Code-length codes have 3-bit lengths, so at most 7 bits, and this table needs no subtables.
constexpr std::size_t kCodeLenTableSize = 1u << kCodeLenBits;

// Indexed by symbol - 257 together with kLengthExtra. Symbol 266 is index 9: base 13 and one extra
// bit, so length 13 or 14.
constexpr uint16_t kLengthBase[29] = {3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23, 27,
                                      31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258};
constexpr uint8_t kLengthExtra[29] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                      2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
// Indexed by distance symbol together with kDistExtra. Symbol 10 has base 33 and four extra bits,
// so it covers distances 33 to 48.
constexpr uint16_t kDistBase[30] = {1,    2,    3,    4,    5,    7,    9,    13,    17,    25,
                                    33,   49,   65,   97,   129,  193,  257,  385,   513,   769,
                                    1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577};
constexpr uint8_t kDistExtra[30] = {0, 0, 0, 0, 1, 1, 2, 2,  3,  3,  4,  4,  5,  5,  6,
                                    6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};
// The code-length lengths are stored in this order so that the rarely used ones at the end can be
// left out; those left out stay zero.
constexpr uint8_t kCodeLenOrder[19] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};

uint32_t LitLenInfo(int sym) {
    if (sym < 256) return MakeEntry(kLiteral, 0, static_cast<uint32_t>(sym));
    if (sym == 256) return MakeEntry(kEnd, 0, 0);
    if (sym < 286) return MakeEntry(kLength, kLengthExtra[sym - 257], kLengthBase[sym - 257]);
    // Symbols 286 and 287 have codes in the fixed table but no meaning; meeting one ends the
    // member.
    return MakeEntry(kInvalid, 0, 0);
}
uint32_t DistInfo(int sym) {
    if (sym < 30) return MakeEntry(kLength, kDistExtra[sym], kDistBase[sym]);
    return MakeEntry(kInvalid, 0, 0);
}
// Kind kLiteral here just means a valid entry; Dynamic tells lengths and repeats apart by the
// symbol's value.
uint32_t CodeLenInfo(int sym) { return MakeEntry(kLiteral, 0, static_cast<uint32_t>(sym)); }

// Builds a lookup of primaryBits with subtables for longer codes. Unused slots stay invalid
// (an incomplete code decodes until one is hit); an over-full code is refused.
bool BuildTable(const uint8_t* lengths, int n, int primaryBits, uint32_t (*info)(int), uint32_t* table,
                std::size_t capacity) {
    int count[kDeflateMaxCodeBits + 1] = {};
    for (int i = 0; i < n; ++i) ++count[lengths[i]];
    // Length 0 means that the symbol is unused; counting those would shift every code assigned
    // below.
    count[0] = 0;
    int left = 1;
    for (int len = 1; len <= kDeflateMaxCodeBits; ++len) {
        // left is the number of codes of this length still free. Each extra bit doubles it, and a
        // negative value means that more codes are claimed than exist.
        left = (left << 1) - count[len];
        if (left < 0) return false;
    }
    uint32_t next[kDeflateMaxCodeBits + 2] = {};
    for (int len = 1, code = 0; len <= kDeflateMaxCodeBits; ++len) {
        // Canonical numbering: each length starts where the shorter codes stop, with a bit
        // appended. Lengths 2, 1, 3, 3 give the first codes 0, 2 and 6, so the symbols get 10, 0,
        // 110 and 111.
        code = (code + count[len - 1]) << 1;
        next[len] = static_cast<uint32_t>(code);
    }
    const uint32_t primarySize = 1u << primaryBits;
    const uint32_t invalid = MakeEntry(kInvalid, 0, 0);
    std::fill(table, table + primarySize, invalid);

    // First pass: the longest code behind each primary slot sizes its subtable.
    uint8_t subBits[1u << kLitBits] = {};
    uint32_t codes[288];
    for (int i = 0; i < n; ++i) {
        int len = lengths[i];
        if (!len) continue;
        uint32_t code = next[len]++, reversed = 0;
        // Mirrored because deflate packs codes starting from their top bit while the bit buffer is
        // indexed from its low end.
        for (int b = 0; b < len; ++b) reversed |= ((code >> b) & 1u) << (len - 1 - b);
        codes[i] = reversed;
        if (len > primaryBits) {
            uint32_t slot = reversed & (primarySize - 1);
            // Codes sharing their first primaryBits share one subtable, which must be as wide as
            // the longest of them.
            subBits[slot] = static_cast<uint8_t>(std::max<int>(subBits[slot], len - primaryBits));
        }
    }
    std::size_t used = primarySize;
    for (uint32_t slot = 0; slot < primarySize; ++slot) {
        if (!subBits[slot]) continue;
        std::size_t size = std::size_t{1} << subBits[slot];
        if (used + size > capacity) return false;
        // Here the extra field holds the subtable's index width and the value its start within
        // this same table; the drop count is the primary bits.
        table[slot] = MakeEntry(kSub, subBits[slot], static_cast<uint32_t>(used), static_cast<uint32_t>(primaryBits));
        std::fill(table + used, table + used + size, invalid);
        used += size;
    }
    for (int i = 0; i < n; ++i) {
        int len = lengths[i];
        if (!len) continue;
        uint32_t entry = info(i);
        if (len <= primaryBits) {
            // The bits above a short code belong to whatever comes next, so the entry is repeated
            // at a stride of 1 << len over the primary slots.
            for (uint32_t j = codes[i]; j < primarySize; j += 1u << len) table[j] = entry | static_cast<uint32_t>(len);
        } else {
            uint32_t pointer = table[codes[i] & (primarySize - 1)];
            uint32_t* sub = table + EntryValue(pointer);
            uint32_t subSize = 1u << EntryExtra(pointer);
            // A subtable entry drops just the bits beyond the primary ones, since the reader has
            // already dropped those. A 12-bit code behind 10 primary bits drops 2, and in a 3-bit
            // subtable it fills two slots.
            int rest = len - primaryBits;
            for (uint32_t j = codes[i] >> primaryBits; j < subSize; j += 1u << rest)
                sub[j] = entry | static_cast<uint32_t>(rest);
        }
    }
    return true;
}

struct FixedTables {
    uint32_t lit[kLitTableSize];
    uint32_t dist[kDistTableSize];
    // The code lengths that deflate prescribes for type 1 blocks. All 288 and 32 symbols take
    // part, including the meaningless ones, because the numbering of the others depends on them.
    FixedTables() {
        uint8_t lengths[288];
        for (int i = 0; i < 144; ++i) lengths[i] = 8;
        for (int i = 144; i < 256; ++i) lengths[i] = 9;
        for (int i = 256; i < 280; ++i) lengths[i] = 7;
        for (int i = 280; i < 288; ++i) lengths[i] = 8;
        BuildTable(lengths, 288, kLitBits, LitLenInfo, lit, kLitTableSize);
        uint8_t distLengths[32];
        std::fill(distLengths, distLengths + 32, 5);
        BuildTable(distLengths, 32, kDistBits, DistInfo, dist, kDistTableSize);
    }
};

const FixedTables& Fixed() {
    // Built at the first fixed block and shared read-only afterwards; C++ makes this
    // initialisation happen once even across threads.
    static const FixedTables tables;
    return tables;
}

class Inflater {
public:
    Inflater(const uint8_t* data, std::size_t size, Output& out) : in_(data), end_(data + size), out_(out) {}

    void Run() {
        bool last = false;
        while (!last && !ended_ && !out_.Full()) {
            // One refill covers the 3 header bits and what the block readers take before their own
            // first refill. For a stored block that is 3 + 7 + 32 = 42 bits at most.
            Refill();
            if (ended_) break;
            last = Take(1);
            uint32_t type = Take(2);
            if (type == 0) {
                Stored();
            } else if (type == 1) {
                Codes(Fixed().lit, Fixed().dist);
            } else if (type == 2) {
                // A damaged table description ends the member; output from earlier blocks is kept.
                if (!Dynamic()) break;
                Codes(lit_, dist_);
            }
            // Type 3 produces nothing; the next header follows.
        }
    }

private:
    // At least 56 bits in the buffer; past the end of input it is padded with zeros, and
    // once padding has been consumed the member ends.
    inline void Refill() {
        // The fast path loads a whole word but advances by just the bytes that fit. With 13 bits
        // held, (63 - 13) >> 3 = 6 bytes are taken and the count becomes 61, which is 13 | 56.
        // Bits above the count belong to the next byte and are ORed in again with the same value
        // later. The load assumes a little-endian machine.
        if (end_ - in_ >= 8) {
            uint64_t word;
            std::memcpy(&word, in_, 8);
            bits_ |= word << count_;
            in_ += (63 - count_) >> 3;
            count_ |= 56;
            return;
        }
        while (count_ <= 56) {
            if (in_ < end_) {
                bits_ |= static_cast<uint64_t>(*in_++) << count_;
            } else {
                // Zero bits need no write, only counting. They lie above all real bits, so count_
                // < padding_ means that some padding has been consumed.
                padding_ += 8;
            }
            count_ += 8;
        }
        if (count_ < padding_) ended_ = true;
    }
    // Does not check that n bits are present; the caller must have refilled. n = 0 gives 0, as
    // entries without extra bits need.
    inline uint32_t Take(unsigned n) {
        uint32_t v = static_cast<uint32_t>(bits_ & ((uint64_t{1} << n) - 1));
        bits_ >>= n;
        count_ -= n;
        return v;
    }

    void Stored() {
        // Input enters in whole bytes, so count_ & 7 is what remains of the byte in progress; a
        // stored block starts at the next byte.
        Take(count_ & 7);
        uint32_t length = Take(16);
        Take(16);  // the complement is not checked
        if (count_ < padding_) {
            ended_ = true;
            return;
        }
        // Hand back the whole bytes still buffered and copy straight from the input.
        in_ -= (count_ - padding_) >> 3;
        // The buffer must be emptied completely: the fast refill may have left bits above the
        // count, and they would mix with the bytes read after the block.
        bits_ = 0;
        count_ = 0;
        padding_ = 0;
        std::size_t available = static_cast<std::size_t>(end_ - in_);
        std::size_t n = std::min<std::size_t>({length, available, out_.cap - out_.pos});
        std::memcpy(out_.data + out_.pos, in_, n);
        out_.pos += n;
        in_ += n;
        // A block cut short by the end of input still delivers the bytes it had, then ends the
        // member.
        if (length > available) ended_ = true;
    }

    bool Dynamic() {
        uint32_t litCount = Take(5) + 257;
        uint32_t distCount = Take(5) + 1;
        uint32_t codeLenCount = Take(4) + 4;
        if (litCount > kDeflateMaxLitLenCodes || distCount > kDeflateMaxDistanceCodes) return false;
        uint8_t codeLengths[19] = {};
        for (uint32_t i = 0; i < codeLenCount; ++i) {
            // Sixteen 3-bit reads use 48 of the at least 56 bits a refill guarantees, so the up to
            // 19 lengths need a second refill at i = 16.
            if (i % 16 == 0) Refill();
            codeLengths[kCodeLenOrder[i]] = static_cast<uint8_t>(Take(3));
        }
        if (ended_) return false;
        uint32_t codeLenTable[kCodeLenTableSize];
        if (!BuildTable(codeLengths, 19, kCodeLenBits, CodeLenInfo, codeLenTable, kCodeLenTableSize)) return false;
        uint8_t lengths[kDeflateMaxLitLenCodes + kDeflateMaxDistanceCodes] = {};
        // Both sets of lengths are read as one sequence, so a repeat may start among the literal
        // lengths and run on into the distance lengths.
        uint32_t total = litCount + distCount;
        for (uint32_t i = 0; i < total;) {
            Refill();
            if (ended_) return false;
            uint32_t e = codeLenTable[bits_ & (kCodeLenTableSize - 1)];
            if (EntryKind(e) == kInvalid) return false;
            Take(EntryBits(e));
            uint32_t sym = EntryValue(e);
            uint32_t repeat;
            uint8_t value = 0;
            if (sym < 16) {
                lengths[i++] = static_cast<uint8_t>(sym);
                continue;
            } else if (sym == 16) {
                // Symbol 16 repeats the previous length, and there is none at the very start.
                if (i == 0) return false;
                value = lengths[i - 1];
                repeat = 3 + Take(2);
            } else if (sym == 17) {
                repeat = 3 + Take(3);
            } else {
                repeat = 11 + Take(7);
            }
            // Repeats reach 138, so the check keeps the memset inside the announced total; i <
            // total holds here, so the subtraction cannot wrap.
            if (repeat > total - i) return false;
            std::memset(lengths + i, value, repeat);
            i += repeat;
        }
        // The distance lengths begin right after the litCount actually read, not at a fixed
        // offset. A false result here may leave lit_ already rebuilt, but Run then stops and uses
        // neither table.
        return BuildTable(lengths, static_cast<int>(litCount), kLitBits, LitLenInfo, lit_, kLitTableSize) &&
               BuildTable(lengths + litCount, static_cast<int>(distCount), kDistBits, DistInfo, dist_, kDistTableSize);
    }

    // The hot loop keeps the bit state in locals: output bytes may alias anything, so
    // members would be reloaded after every write.
    void Codes(const uint32_t* lit, const uint32_t* dist) {
        uint8_t* const data = out_.data;
        const std::size_t cap = out_.cap;
        std::size_t pos = out_.pos;
        const uint8_t* in = in_;
        const uint8_t* const end = end_;
        uint64_t bits = bits_;
        unsigned count = count_;
        constexpr uint32_t litMask = (1u << kLitBits) - 1, distMask = (1u << kDistBits) - 1;
        auto take = [&](unsigned n) {
            uint32_t v = static_cast<uint32_t>(bits & ((uint64_t{1} << n) - 1));
            bits >>= n;
            count -= n;
            return v;
        };
        // The locals and members are two copies of the same state. Any call to Refill must stand
        // between save and load, or input would be lost or read twice.
        auto save = [&] {
            in_ = in;
            bits_ = bits;
            count_ = count;
        };
        auto load = [&] {
            in = in_;
            bits = bits_;
            count = count_;
        };
        for (;;) {
            // The same steps as the fast path of Refill, on the locals; the last bytes of input go
            // through Refill itself, which does the padding.
            if (end - in >= 8) {
                uint64_t word;
                std::memcpy(&word, in, 8);
                bits |= word << count;
                in += (63 - count) >> 3;
                count |= 56;
            } else {
                save();
                Refill();
                load();
                if (ended_) break;
            }
            uint32_t e = lit[bits & litMask];
            // The shortcut is closed once padding exists, since it does not check whether a code
            // ran into it; literals then take the slower route below.
            if (EntryKind(e) == kLiteral && padding_ == 0) {
                // A refill leaves at least 56 bits: room for three literals of 15 bits.
                take(EntryBits(e));
                if (pos >= cap) break;
                data[pos++] = static_cast<uint8_t>(EntryValue(e));
                e = lit[bits & litMask];
                // The entry has been looked up but its bits not yet dropped, so the code at other
                // can continue exactly as if it had just found it.
                if (EntryKind(e) != kLiteral) goto other;
                take(EntryBits(e));
                if (pos >= cap) break;
                data[pos++] = static_cast<uint8_t>(EntryValue(e));
                e = lit[bits & litMask];
                if (EntryKind(e) != kLiteral) goto other;
                take(EntryBits(e));
                if (pos >= cap) break;
                data[pos++] = static_cast<uint8_t>(EntryValue(e));
                continue;
            }
        other:
            if (EntryKind(e) == kSub) {
                // Drops the primary bits first, so that the subtable is indexed by the bits that
                // follow them.
                take(kLitBits);
                e = lit[EntryValue(e) + (bits & ((1u << EntryExtra(e)) - 1))];
            }
            take(EntryBits(e));
            if (padding_ && count < padding_) {
                ended_ = true;  // the code ran into the padding past the end
                break;
            }
            uint32_t kind = EntryKind(e);
            if (kind == kLiteral) {
                if (pos >= cap) break;
                data[pos++] = static_cast<uint8_t>(EntryValue(e));
                continue;
            }
            // An end-of-block symbol just leaves the loop, and Run goes on with the next block; an
            // invalid code also sets ended_, which stops Run.
            if (kind != kLength) {
                if (kind == kInvalid) ended_ = true;
                break;
            }
            // Length, distance and their extra bits: at most 48 bits, all in the buffer.
            if (count < 48) {
                save();
                Refill();
                load();
            }
            std::size_t length = EntryValue(e) + take(EntryExtra(e));
            uint32_t d = dist[bits & distMask];
            if (EntryKind(d) == kSub) {
                take(kDistBits);
                d = dist[EntryValue(d) + (bits & ((1u << EntryExtra(d)) - 1))];
            }
            // Unused slots and the distance symbols 30 and 31 are both of kind kInvalid and end
            // the member.
            if (EntryKind(d) != kLength) {
                ended_ = true;
                break;
            }
            take(EntryBits(d));
            std::size_t distance = EntryValue(d) + take(EntryExtra(d));
            if (padding_ && count < padding_) {
                ended_ = true;
                break;
            }
            // The copy writes full words, so it may pass its end by up to 7 bytes: a length of 10
            // writes 16. The 8 spare bytes demanded here keep that inside the output, and later
            // output overwrites it.
            if (distance <= pos && distance >= 8 && cap - pos >= length + 8) {
                // Whole words: each read lies at least 8 bytes behind its write.
                const uint8_t* src = data + pos - distance;
                uint8_t* dst = data + pos;
                uint8_t* stop = dst + length;
                do {
                    std::memcpy(dst, src, 8);
                    dst += 8;
                    src += 8;
                } while (dst < stop);
                pos += length;
            } else if (distance == 1 && pos > 0 && cap - pos >= length) {
                // Distance 1 repeats the last byte, a common run that a fill does faster than a
                // byte loop.
                std::memset(data + pos, data[pos - 1], length);
                pos += length;
            } else {
                // What is left are distances 2 to 7, sources before the start and matches near the
                // end of the output. Copy works on out_.pos, so the local position goes out and
                // comes back around it.
                out_.pos = pos;
                out_.Copy(distance, length);
                pos = out_.pos;
                if (pos >= cap) break;
            }
        }
        save();
        // Word copies may have run a few bytes past the end of what was produced.
        std::size_t slack = std::min<std::size_t>(8, cap - pos);
        // Clears that overrun, so a member that ends early is followed by zeros and not by pieces
        // of a copied match.
        std::memset(data + pos, 0, slack);
        out_.pos = pos;
        if (pos >= cap) ended_ = true;
    }

    const uint8_t* in_;
    const uint8_t* end_;
    uint64_t bits_ = 0;
    unsigned count_ = 0;
    // Zero bits added past the end of input. It is not reduced as they are consumed; comparing it
    // with count_ is what reveals the consumption.
    unsigned padding_ = 0;
    // Set by damage, by the end of input and by a full output alike; once set, Run starts no
    // further block.
    bool ended_ = false;
    Output& out_;
    // Filled by Dynamic before Codes reads them and rebuilt for each dynamic block; fixed blocks
    // use the shared tables instead.
    uint32_t lit_[kLitTableSize];
    uint32_t dist_[kDistTableSize];
};

// ---- CRC ---------------------------------------------------------------------------------

struct CrcTables {
    uint32_t t[8][256];
    CrcTables() {
        for (uint32_t i = 0; i < 256; ++i) {
            uint32_t c = i;
            for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            t[0][i] = c;
        }
        // t[s][i] is the effect of byte i followed by s zero bytes, derived from the table before
        // it by feeding in one more zero byte. This lets Crc32 process eight bytes with eight
        // independent lookups.
        for (int s = 1; s < 8; ++s)
            for (uint32_t i = 0; i < 256; ++i) t[s][i] = (t[s - 1][i] >> 8) ^ t[0][t[s - 1][i] & 0xFF];
    }
};

}  // namespace

// Start with crc 0; passing an earlier result continues it over the next piece, because the
// complement at the end is undone by the one at the start. Zero bytes of data give crc back
// unchanged.
uint32_t Crc32(const uint8_t* data, std::size_t size, uint32_t crc) {
    static const CrcTables tables;
    const auto& t = tables.t;
    crc = ~crc;
    while (size >= 8) {
        uint32_t a, b;
        std::memcpy(&a, data, 4);
        std::memcpy(&b, data + 4, 4);
        // The running value affects just the first four bytes of each group. The first byte has
        // seven more after it and so uses t[7], the last uses t[0]. The loads assume little-endian
        // order.
        a ^= crc;
        crc = t[7][a & 0xFF] ^ t[6][(a >> 8) & 0xFF] ^ t[5][(a >> 16) & 0xFF] ^ t[4][a >> 24] ^ t[3][b & 0xFF] ^
              t[2][(b >> 8) & 0xFF] ^ t[1][(b >> 16) & 0xFF] ^ t[0][b >> 24];
        data += 8;
        size -= 8;
    }
    while (size--) crc = t[0][(crc ^ *data++) & 0xFF] ^ (crc >> 8);
    return ~crc;
}

// Must name the same methods that UnzipByMethod handles, as that function produces nothing for a
// method it does not know.
bool IsKnownMethod(uint16_t method) {
    return method == kMethodStored || method == kMethodShrunk ||
           (method >= kMethodReducedFirst && method <= kMethodReducedLast) || method == kMethodImploded ||
           method == kMethodDeflated;
}

// Returns the number of bytes produced, which is less than outSize when the data is damaged or
// ends early; no other error is reported.
std::size_t UnzipByMethod(uint16_t method, uint16_t flags, const uint8_t* data, std::size_t dataSize, uint8_t* out,
                          std::size_t outSize) {
    Output output{out, 0, outSize};
    if (!data) dataSize = 0;
    if (method == kMethodStored) {
        Unstore(data, dataSize, output);
    } else if (method == kMethodDeflated) {
        // The tables are large; keep them off the stack.
        auto inflater = std::make_unique<Inflater>(data, dataSize, output);
        inflater->Run();
    } else if (method == kMethodShrunk || (method >= kMethodReducedFirst && method <= kMethodReducedLast) ||
               method == kMethodImploded) {
        BitInput bits(data, dataSize);
        // Reduce takes its factor from the method number: method 3 runs with factor 2.
        if (method == kMethodShrunk) Unshrink(bits, output);
        else if (method == kMethodImploded) Explode(bits, output, flags);
        else Unreduce(bits, output, method - 1);
    }
    return output.pos;
}

bool UnzipMember(const uint8_t* record, std::size_t recordSize, std::vector<uint8_t>& out, uint32_t& size,
                 uint32_t* crc) {
    // Cleared first, so that a refused record leaves an empty buffer and size 0 whatever the
    // caller passed in.
    out.clear();
    size = 0;
    platform::ByteReader header(record, recordSize);
    header.Skip(6);
    uint16_t flags = header.U16();
    uint16_t method = header.U16();
    header.Skip(8);
    uint32_t compressedSize = header.U32();
    uint32_t uncompressedSize = header.U32();
    uint16_t nameLength = header.U16();
    uint16_t extraLength = header.U16();
    // The name and extra field have variable lengths, and the compressed data begins right after
    // them, where header.Here() then points.
    header.Skip(std::size_t{nameLength} + extraLength);
    // A method it cannot decode would answer zeros as the member: refused instead.
    if (!header.Ok() || (flags & kFlagEncrypted) || !IsKnownMethod(method) || uncompressedSize > kMaxUncompressedSize)
        return false;
    // Data the record does not hold reads as the end of the member.
    std::size_t dataSize = std::min<std::size_t>(compressedSize, header.Remaining());
    // The extra byte leaves a terminating zero after the contents and a non-empty buffer even for
    // an empty member. Filling with zeros also defines the bytes that a short decode does not
    // reach.
    out.assign(std::size_t{uncompressedSize} + 1, 0);
    std::size_t produced = UnzipByMethod(method, flags, header.Here(), dataSize, out.data(), uncompressedSize);
    size = uncompressedSize;
    // Covers just the bytes produced, while size is the full size from the header. A short decode
    // still returns true, so the caller must compare the CRC to notice it.
    if (crc) *crc = Crc32(out.data(), produced);
    return true;
}

}  // namespace vantor::levels::zip
