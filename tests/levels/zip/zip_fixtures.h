// Archive and member fixtures made by the tests: a least-significant-bit-first bit writer,
// small encoders for the shrink, reduce and implode methods (no current tool writes them),
// raw deflate through zlib, and an in-memory ZIP builder.
#pragma once

#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace zipfix {

using Bytes = std::vector<uint8_t>;

inline Bytes ToBytes(const std::string& s) { return Bytes(s.begin(), s.end()); }

// Bits fill each byte from its lowest position up. Put(5, 3) on an empty writer gives 0x05, and a
// following Put(1, 1) makes it 0x0D. A last byte that is not full keeps zeros in its upper bits.
class BitWriter {
public:
    void Put(uint32_t value, int n) {
        for (int i = 0; i < n; ++i) {
            if (count_ == 0) bytes_.push_back(0);
            bytes_.back() |= static_cast<uint8_t>(((value >> i) & 1u) << count_);
            count_ = (count_ + 1) & 7;
        }
    }
    // A code whose first bit is its most significant one.
    void PutCode(uint32_t code, int n) {
        // The bits go out one by one from the top: PutCode(6, 3) writes 1, 1, 0 and gives 0x03,
        // where Put(6, 3) would give 0x06.
        for (int i = n - 1; i >= 0; --i) Put((code >> i) & 1u, 1);
    }
    const Bytes& bytes() const { return bytes_; }

private:
    Bytes bytes_;
    // Bits used in the last byte, 0 to 7. A 0 means that the next bit needs a new byte, both at
    // the start and after a full one.
    int count_ = 0;
};

// Sample data: text with repeats, some 0x90 bytes, and runs.
inline Bytes SampleData(std::size_t size, uint32_t seed = 1) {
    static const char* words[] = {"wall", "floor", "textures/base/", "shader ", "{\n", "}\n", "\x90", "map ", "q3dm1 "};
    Bytes out;
    uint32_t x = seed;
    while (out.size() < size) {
        // Unsigned arithmetic wraps, so a given seed yields the same data on each run and
        // platform. The choices below use bits from 16 up because the low bits of such a generator
        // repeat quickly.
        x = x * 1103515245u + 12345u;
        if ((x >> 16) % 11 == 0) {
            // The run length is 0 to 39. A run of 0 adds nothing and the loop simply draws again.
            out.insert(out.end(), (x >> 8) % 40, static_cast<uint8_t>(x >> 24));
        } else if ((x >> 16) % 7 == 0) {
            out.push_back(static_cast<uint8_t>(x >> 20));
        } else {
            const char* w = words[(x >> 16) % 9];
            out.insert(out.end(), w, w + std::char_traits<char>::length(w));
        }
    }
    // The last word or run may go past the wanted size, so the surplus is cut off.
    out.resize(size);
    return out;
}

inline Bytes RandomData(std::size_t size, uint32_t seed = 7) {
    Bytes out(size);
    for (auto& b : out) {
        // The seed parameter is also the running state. The top byte is taken as the best mixed
        // one, which leaves little for a compressor to find.
        seed = seed * 1664525u + 1013904223u;
        b = static_cast<uint8_t>(seed >> 24);
    }
    return out;
}

inline Bytes DeflateRaw(const Bytes& in, int level = 6, int strategy = Z_DEFAULT_STRATEGY) {
    z_stream z{};
    // The negative window size asks for raw deflate with a 32 KB window and no zlib header or
    // checksum, which is how ZIP members hold their data.
    deflateInit2(&z, level, Z_DEFLATED, -15, 8, strategy);
    // deflateBound gives the worst case for this input and these settings, so one call with
    // Z_FINISH can write the whole stream.
    Bytes out(deflateBound(&z, in.size()) + 16);
    // zlib declares the input pointer without const but does not write through it.
    z.next_in = const_cast<Bytef*>(in.data());
    z.avail_in = static_cast<uInt>(in.size());
    z.next_out = out.data();
    z.avail_out = static_cast<uInt>(out.size());
    deflate(&z, Z_FINISH);
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
}

inline uint32_t ZlibCrc(const Bytes& b) {
    // An empty vector may pass a null pointer. zlib then returns its starting value 0, which is
    // also the CRC of no bytes.
    return static_cast<uint32_t>(crc32(0, b.data(), static_cast<uInt>(b.size())));
}

// ---- Shrink: greedy LZW over a simulation of the decoder's own table ----------------------

inline Bytes Shrink(const Bytes& in) {
    constexpr int kTable = 8192;
    std::vector<int> prefix(kTable, -1), suffix(kTable);
    std::vector<bool> used(kTable);
    std::map<uint32_t, int> children;  // prefix << 8 | byte -> code
    // Codes 0 to 255 stand for single bytes and 256 is the command code, so new strings go into
    // slots from 257 on.
    for (int i = 0; i < 256; ++i) suffix[i] = i, used[i] = true;
    int freeSlot = 257, codeBits = 9, prev = -1;
    // Walks from the last byte back to the first and then reverses. The size limit ends the walk
    // on an entry that has become its own prefix, which would otherwise never reach a single byte.
    auto stringOf = [&](int code) {
        Bytes s;
        while (code >= 257 && s.size() < kTable) s.push_back(static_cast<uint8_t>(suffix[code])), code = prefix[code];
        s.push_back(static_cast<uint8_t>(code));
        std::reverse(s.begin(), s.end());
        return s;
    };
    // Moves to the lowest unused slot, or to kTable when none is left. The decoder has to pick the
    // same slot, or the codes would mean different strings on the two sides.
    auto nextFree = [&] {
        while (freeSlot < kTable && used[freeSlot]) ++freeSlot;
    };
    BitWriter w;
    // The width is raised before a code that does not fit: 512 at 9 bits is sent as 256 and 1 in 9
    // bits each, then 512 in 10. It never goes down again, not even after a partial clear.
    auto emit = [&](int code) {
        while (code >= (1 << codeBits)) w.Put(256, codeBits), w.Put(1, codeBits), ++codeBits;
        w.Put(static_cast<uint32_t>(code), codeBits);
    };
    std::size_t i = 0;
    while (i < in.size()) {
        int code = in[i];
        std::size_t len = 1;
        for (;;) {
            if (i + len >= in.size()) break;
            // Follows known strings one byte at a time, so code and len describe the longest match
            // found through the table.
            auto it = children.find(static_cast<uint32_t>(code) << 8 | in[i + len]);
            if (it == children.end()) break;
            code = it->second;
            ++len;
        }
        if (prev >= 0 && freeSlot < kTable) {
            // The decoder is about to define the previous string plus its own first byte, and that
            // code may be used at once. For "aaa" the first code is 'a'; the coming entry is "aa",
            // which fits the rest, so 257 is sent before it is defined.
            Bytes s = stringOf(prev);
            s.push_back(s[0]);
            if (s.size() > len && i + s.size() <= in.size() && std::equal(s.begin(), s.end(), in.begin() + i))
                code = freeSlot, len = s.size();
        }
        emit(code);
        if (prev >= 0 && freeSlot < kTable) {
            // When the code just sent is the entry being defined, its slot is not filled yet, so
            // the first byte comes from the previous string, which starts with the same one.
            uint8_t first = code == freeSlot ? stringOf(prev)[0] : stringOf(code)[0];
            int slot = freeSlot;
            prefix[slot] = prev, suffix[slot] = first, used[slot] = true;
            // After a partial clear the free slot can be the previous code itself. Such an entry
            // would have itself as prefix, so it takes up its slot but is kept out of the matches
            // and cannot be found by the search above.
            if (prev != slot) children[static_cast<uint32_t>(prev) << 8 | first] = slot;
            nextFree();
        }
        prev = code;
        i += len;
        if (freeSlot >= kTable && i < in.size()) {
            // Command 2 asks for a partial clear, sent only when the table is full and input
            // remains. The code width stays as it is.
            w.Put(256, codeBits), w.Put(2, codeBits);
            // The prefixes are marked before anything is freed, so one clear removes just the
            // strings that no other entry builds on. Strings that become unused through it stay
            // until the next clear.
            std::vector<bool> isPrefix(kTable);
            for (int c = 257; c < kTable; ++c)
                if (used[c] && prefix[c] >= 0) isPrefix[prefix[c]] = true;
            for (int c = 257; c < kTable; ++c)
                if (!isPrefix[c] && used[c]) {
                    used[c] = false;
                    auto it = children.find(static_cast<uint32_t>(prefix[c]) << 8 | suffix[c]);
                    // The map entry is erased only if it still leads to this slot, since entries
                    // that are their own prefix were never put into it.
                    if (it != children.end() && it->second == c) children.erase(it);
                }
            // The freed slots are filled again from the lowest one up.
            freeSlot = 257;
            nextFree();
        }
    }
    return w.bytes();
}

// ---- Reduce: matches found by brute force, follower sets from byte pair counts -------------

inline Bytes Reduce(const Bytes& in, int factor, int maxFollowers = 32) {
    // One byte carries the low length bits and the high distance bits. Factor 1 leaves 7 bits for
    // the length (mask 0x7F) and 1 for the distance; factor 4 splits it 4 and 4.
    const int mask = 0xFF >> factor, shift = 8 - factor;
    const std::size_t maxDistance = std::size_t{256} << factor >> 0;
    const std::size_t window = std::min<std::size_t>(maxDistance, (std::size_t{0xFF} >> shift) * 256 + 256);
    // The longest match is the full mask, one extra byte of up to 255, and the minimum of 3: with
    // factor 4 that is 15 + 255 + 3 = 273.
    const std::size_t maxLength = static_cast<std::size_t>(mask) + 255 + 3;
    Bytes stream;  // the intermediate byte stream
    for (std::size_t i = 0; i < in.size();) {
        std::size_t bestLen = 0, bestDist = 0;
        // Distances are tried from the nearest on, and only a longer match replaces the best, so
        // ties go to the shorter distance. A match may run into the bytes it produces itself, as
        // runs do.
        for (std::size_t d = 1; d <= std::min(i, window); ++d) {
            std::size_t l = 0;
            while (l < maxLength && i + l < in.size() && in[i + l] == in[i + l - d]) ++l;
            if (l > bestLen) bestLen = l, bestDist = d;
        }
        // Length 3 with a distance high part of 0 would read as the escaped 0x90.
        if (bestLen >= 3 && !(bestLen == 3 && bestDist <= 256)) {
            // With factor 2, length 10 and distance 300: L is 7 and hi is 299 >> 8 = 1, so the
            // bytes are 0x90, 7 | 1 << 6 = 0x47, and 299 & 0xFF = 0x2B.
            std::size_t L = bestLen - 3, hi = (bestDist - 1) >> 8;
            stream.push_back(0x90);
            if (L < static_cast<std::size_t>(mask)) {
                stream.push_back(static_cast<uint8_t>(L | hi << shift));
            } else {
                stream.push_back(static_cast<uint8_t>(mask | hi << shift));
                // A length field equal to the mask says that another byte follows, so that byte is
                // written even when it is 0, as for length 18 with factor 4.
                stream.push_back(static_cast<uint8_t>(L - mask));
            }
            stream.push_back(static_cast<uint8_t>((bestDist - 1) & 0xFF));
            i += bestLen;
        } else {
            stream.push_back(in[i]);
            // A 0x90 from the data is followed by 0, which tells the decoder that no match starts
            // here.
            if (in[i] == 0x90) stream.push_back(0);
            ++i;
        }
    }
    // Follower sets: the most frequent successors, up to maxFollowers; set b % 5 == 0 empty.
    std::vector<std::vector<uint8_t>> sets(256);
    {
        std::vector<std::map<int, int>> freq(256);
        int p = 0;
        // Counts pairs in the intermediate stream, not in the plain data. The byte before the
        // first one is taken as 0, as in the writing loop below.
        for (uint8_t b : stream) ++freq[p][b], p = b;
        for (int s = 0; s < 256; ++s) {
            if (s % 5 == 0) continue;
            std::vector<std::pair<int, int>> f;
            // The negated count makes an ascending sort put the most frequent byte first, with
            // ties ordered by byte value, so the output is the same on each run.
            for (auto [b, n] : freq[s]) f.push_back({-n, b});
            std::sort(f.begin(), f.end());
            for (std::size_t k = 0; k < f.size() && static_cast<int>(k) < maxFollowers; ++k)
                sets[s].push_back(static_cast<uint8_t>(f[k].second));
        }
    }
    BitWriter w;
    // The sets are written from 255 down to 0, each as a 6-bit size and its bytes. An empty set is
    // just the size.
    for (int s = 255; s >= 0; --s) {
        w.Put(static_cast<uint32_t>(sets[s].size()), 6);
        for (uint8_t b : sets[s]) w.Put(b, 8);
    }
    // The bits needed for an index into n followers. A set of one still takes 1 bit, 3 followers
    // take 2, and 17 to 32 take 5.
    auto indexBits = [](std::size_t n) { return n <= 2 ? 1 : n <= 4 ? 2 : n <= 8 ? 3 : n <= 16 ? 4 : 5; };
    int p = 0;
    for (uint8_t b : stream) {
        const auto& set = sets[p];
        if (set.empty()) {
            // With an empty set there is no choice to mark, so the byte goes out without a flag
            // bit.
            w.Put(b, 8);
        } else {
            auto it = std::find(set.begin(), set.end(), b);
            if (it == set.end()) {
                // Flag 1 means that the byte is not among the followers and comes in full, 9 bits
                // in all. Flag 0 is followed by its index.
                w.Put(1, 1), w.Put(b, 8);
            } else {
                w.Put(0, 1), w.Put(static_cast<uint32_t>(it - set.begin()), indexBits(set.size()));
            }
        }
        p = b;
    }
    return w.bytes();
}

// ---- Implode: fixed Shannon-Fano trees of mixed code lengths -------------------------------

struct ShannonFano {
    std::vector<int> lengths;
    std::vector<uint32_t> codes;  // most significant bit first
    // The lengths have to be declared before the codes, since members are set up in that order and
    // the codes take their size from the moved-in lengths.
    explicit ShannonFano(std::vector<int> l) : lengths(std::move(l)), codes(lengths.size()) {
        std::vector<int> order(lengths.size());
        for (std::size_t i = 0; i < order.size(); ++i) order[i] = static_cast<int>(i);
        std::stable_sort(order.begin(), order.end(), [&](int a, int b) { return lengths[a] < lengths[b]; });
        uint32_t code = 0, inc = 0;
        int last = 0;
        // Codes are given out from the longest to the shortest, kept left-aligned in 16 bits. The
        // step added is that of the code before. Lengths 1, 2, 2 give 00 to symbol 2, 01 to symbol
        // 1 and 1 to symbol 0.
        for (int i = static_cast<int>(order.size()) - 1; i >= 0; --i) {
            code += inc;
            int s = order[i];
            if (lengths[s] != last) last = lengths[s], inc = 1u << (16 - last);
            codes[s] = code >> (16 - lengths[s]);
        }
    }
    void Write(BitWriter& w) const {  // run-length coded lengths
        std::vector<uint8_t> bytes;
        for (std::size_t i = 0; i < lengths.size();) {
            std::size_t run = 1;
            while (i + run < lengths.size() && lengths[i + run] == lengths[i] && run < 16) ++run;
            // The high half is the run less one and the low half the bit length less one, so both
            // go up to 16. The 44 codes of 9 bits in Lengths64 become 0xF8, 0xF8, 0xB8.
            bytes.push_back(static_cast<uint8_t>((run - 1) << 4 | (lengths[i] - 1)));
            i += run;
        }
        // The count is stored less one in 8 bits, so a tree may take 1 to 256 bytes.
        w.Put(static_cast<uint32_t>(bytes.size() - 1), 8);
        for (uint8_t b : bytes) w.Put(b, 8);
    }
    void Code(BitWriter& w, int sym) const { w.PutCode(codes[sym], lengths[sym]); }
};

// Counted in 512ths of the code space the groups take 256 + 128 + 64 + 20 + 44 = 512, so the codes
// neither overlap nor leave a gap. Changed lengths have to keep this sum.
inline std::vector<int> Lengths64() {  // 2 x 2, 4 x 4, 4 x 5, 10 x 8, 44 x 9 bits: complete
    std::vector<int> l;
    for (int i = 0; i < 64; ++i) l.push_back(i < 2 ? 2 : i < 6 ? 4 : i < 10 ? 5 : i < 20 ? 8 : 9);
    return l;
}
// In 512ths of the code space this is 256 + 128 + 128 = 512, again with nothing left over.
inline std::vector<int> Lengths256() {  // 64 x 7, 64 x 8, 128 x 9 bits: complete
    std::vector<int> l;
    for (int i = 0; i < 256; ++i) l.push_back(i < 64 ? 7 : i < 128 ? 8 : 9);
    return l;
}

inline Bytes Implode(const Bytes& in, bool literalTree, bool largeWindow) {
    const int lowBits = largeWindow ? 7 : 6, minimum = literalTree ? 3 : 2;
    // The distance tree has 64 symbols for the upper bits, which with 6 or 7 low bits makes a
    // window of 4096 or 8192 bytes.
    const std::size_t window = std::size_t{64} << lowBits;
    const std::size_t maxLength = static_cast<std::size_t>(minimum) + 63 + 255;
    ShannonFano literals(Lengths256()), lengths(Lengths64()), distances(Lengths64());
    BitWriter w;
    // The order is fixed: the optional literal tree, then lengths, then distances.
    if (literalTree) literals.Write(w);
    lengths.Write(w);
    distances.Write(w);
    for (std::size_t i = 0; i < in.size();) {
        std::size_t bestLen = 0, bestDist = 0;
        // Distances up to 64 are all tried, then every 37th, to keep the search short. Some
        // matches are missed, which costs size but not correctness.
        for (std::size_t d = 1; d <= std::min(i, window); d += (d < 64 ? 1 : 37)) {
            std::size_t l = 0;
            while (l < maxLength && i + l < in.size() && in[i + l] == in[i + l - d]) ++l;
            if (l > bestLen) bestLen = l, bestDist = d;
        }
        if (bestLen >= static_cast<std::size_t>(minimum)) {
            std::size_t dist = bestDist - 1, code = bestLen - minimum;
            w.Put(0, 1);
            // The low bits go out as they are and the upper part through the tree. For distance
            // 300 in the small window, 299 is split into 43 in 6 bits and symbol 4.
            w.Put(static_cast<uint32_t>(dist & ((1u << lowBits) - 1)), lowBits);
            distances.Code(w, static_cast<int>(dist >> lowBits));
            // Symbol 63 says that 8 more bits follow, so a code of exactly 63 still writes an
            // extra 0.
            if (code >= 63) {
                lengths.Code(w, 63);
                w.Put(static_cast<uint32_t>(code - 63), 8);
            } else {
                lengths.Code(w, static_cast<int>(code));
            }
            i += bestLen;
        } else {
            w.Put(1, 1);
            if (literalTree) literals.Code(w, in[i]);
            else w.Put(in[i], 8);
            ++i;
        }
    }
    return w.bytes();
}

// ---- ZIP archives ---------------------------------------------------------------------------

struct Entry {
    // Size, CRC, flags and method are held apart from the data, so a test can make a record that
    // lies about its contents.
    std::string name;
    uint16_t method = 8;
    uint16_t flags = 0;
    Bytes data;         // as stored
    uint32_t size = 0;  // uncompressed
    uint32_t crc = 0;
};

inline Entry Deflated(const std::string& name, const Bytes& plain) {
    return {name, 8, 0, DeflateRaw(plain), static_cast<uint32_t>(plain.size()), ZlibCrc(plain)};
}
inline Entry Stored(const std::string& name, const Bytes& plain) {
    return {name, 0, 0, plain, static_cast<uint32_t>(plain.size()), ZlibCrc(plain)};
}

inline void Put16(Bytes& b, uint32_t v) { b.push_back(v & 0xFF), b.push_back((v >> 8) & 0xFF); }
inline void Put32(Bytes& b, uint32_t v) { Put16(b, v & 0xFFFF), Put16(b, v >> 16); }

// The fixed header comes to 30 bytes with no extra field, so the data begins at 30 plus the name's
// length. Tests that patch archive bytes count on this layout.
inline Bytes LocalRecord(const Entry& e) {
    Bytes b;
    Put32(b, 0x04034b50), Put16(b, 20), Put16(b, e.flags), Put16(b, e.method), Put32(b, 0);
    Put32(b, e.crc), Put32(b, static_cast<uint32_t>(e.data.size())), Put32(b, e.size);
    Put16(b, static_cast<uint32_t>(e.name.size())), Put16(b, 0);
    b.insert(b.end(), e.name.begin(), e.name.end());
    b.insert(b.end(), e.data.begin(), e.data.end());
    return b;
}

inline Bytes BuildZip(const std::vector<Entry>& entries, const std::string& comment = "") {
    Bytes zip, dir;
    for (const Entry& e : entries) {
        // The offset is taken before the record is added, and goes into the directory entry, which
        // is collected in a second buffer and appended once the records are done.
        uint32_t offset = static_cast<uint32_t>(zip.size());
        Bytes local = LocalRecord(e);
        zip.insert(zip.end(), local.begin(), local.end());
        Put32(dir, 0x02014b50), Put16(dir, 20), Put16(dir, 20), Put16(dir, e.flags), Put16(dir, e.method);
        Put32(dir, 0), Put32(dir, e.crc), Put32(dir, static_cast<uint32_t>(e.data.size())), Put32(dir, e.size);
        Put16(dir, static_cast<uint32_t>(e.name.size())), Put16(dir, 0), Put16(dir, 0), Put16(dir, 0), Put16(dir, 0);
        Put32(dir, 0), Put32(dir, offset);
        dir.insert(dir.end(), e.name.begin(), e.name.end());
    }
    uint32_t dirOffset = static_cast<uint32_t>(zip.size());
    zip.insert(zip.end(), dir.begin(), dir.end());
    Put32(zip, 0x06054b50), Put16(zip, 0), Put16(zip, 0);
    // Both counts have 16 bits, so this builder is limited to 65535 entries; a larger archive has
    // to come from another tool.
    Put16(zip, static_cast<uint32_t>(entries.size())), Put16(zip, static_cast<uint32_t>(entries.size()));
    Put32(zip, static_cast<uint32_t>(dir.size())), Put32(zip, dirOffset);
    Put16(zip, static_cast<uint32_t>(comment.size()));
    zip.insert(zip.end(), comment.begin(), comment.end());
    return zip;
}

inline Bytes ReadFile(const std::string& path) {
    Bytes b;
    // A file that cannot be opened gives empty bytes, the same as an empty file.
    if (std::FILE* f = std::fopen(path.c_str(), "rb")) {
        uint8_t chunk[65536];
        std::size_t n;
        while ((n = std::fread(chunk, 1, sizeof chunk, f)) > 0) b.insert(b.end(), chunk, chunk + n);
        std::fclose(f);
    }
    return b;
}

inline void WriteFile(const std::string& path, const Bytes& b) {
    // The folder has to exist already, which is why Pk3::Write makes it first. An existing file is
    // replaced.
    std::FILE* f = std::fopen(path.c_str(), "wb");
    std::fwrite(b.data(), 1, b.size(), f);
    std::fclose(f);
}

}  // namespace zipfix
