// Deflated megabytes per second of the member decompressor beside zlib's inflate on the
// same streams in the same run: a text-like member, a nearly incompressible one, and real
// package members when the OpenArena data is installed. Bytes per second count output.
#include <benchmark/benchmark.h>
#include <zlib.h>

#include <cstdio>
#include <string>
#include <vector>

#include "levels/zip/pk3.h"
#include "levels/zip/unzip.h"
#include "levels/zip/zip_limits.h"

namespace {

using Bytes = std::vector<uint8_t>;
using namespace vantor::levels::zip;

// One compressed input with its expected result: packed is a raw deflate stream with no zlib or
// gzip wrapper, and size is the length it inflates to, which the benchmarks use both as output
// capacity and as the check on success.
struct Member {
    Bytes packed;
    std::size_t size = 0;
};

Bytes Deflate(const Bytes& in) {
    z_stream z{};
    // Negative window bits select raw deflate with a 32 KB window, the form zip members use; the
    // inflateInit2 calls below must pass the same -15.
    deflateInit2(&z, 9, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
    // The bound is asked for after the init, so it reflects these settings, and a buffer of that
    // size lets the single Z_FINISH call complete the stream.
    Bytes out(deflateBound(&z, in.size()));
    z.next_in = const_cast<Bytef*>(in.data());
    z.avail_in = static_cast<uInt>(in.size());
    z.next_out = out.data();
    z.avail_out = static_cast<uInt>(out.size());
    deflate(&z, Z_FINISH);
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
}

// Builds the input from a handful of repeated phrases, so most of the output comes from
// back-references. The fixed seed gives the same stream in every run.
Member TextMember() {
    static const char* words[] = {"textures/base/wall ", "{\n\tmap $lightmap\n", "}\n", "blendFunc GL_ONE ", "q3dm1 "};
    Bytes plain;
    uint32_t x = 1;
    // The length is tested before appending, so the text ends slightly past 8 MiB; callers must
    // take the size from the result.
    while (plain.size() < (8u << 20)) {
        x = x * 1103515245u + 12345u;
        // The same draw picks the phrase, so a stray byte appears only in front of words[0]; it
        // breaks up otherwise endless matches.
        if ((x >> 16) % 5 == 0) plain.push_back(static_cast<uint8_t>(x >> 24));
        const char* w = words[(x >> 16) % 5];
        plain.insert(plain.end(), w, w + std::char_traits<char>::length(w));
    }
    return {Deflate(plain), plain.size()};
}

// With 64 equally likely byte values, coding can save about a quarter at best: 4 MiB shrinks to
// roughly 3 MiB, and useful matches are rare.
Member NoisyMember() {
    Bytes plain(4u << 20);
    uint32_t x = 7;
    for (std::size_t i = 0; i < plain.size(); ++i) {
        x = x * 1664525u + 1013904223u;
        plain[i] = static_cast<uint8_t>((x >> 24) & 0x3F);  // 6 bits of noise: Huffman only
    }
    return {Deflate(plain), plain.size()};
}

// The deflated members of one OpenArena package, concatenated as one workload.
std::vector<Member> PackageMembers() {
    std::vector<Member> members;
    const char* path = "/usr/share/games/openarena/baseoa/pak0.pk3";
    std::FILE* f = std::fopen(path, "rb");
    // A missing package gives an empty list, which the benchmarks report as skipped.
    if (!f) return members;
    Bytes zip;
    uint8_t chunk[65536];
    std::size_t n;
    while ((n = std::fread(chunk, 1, sizeof chunk, f)) > 0) zip.insert(zip.end(), chunk, chunk + n);
    std::fclose(f);
    MemoryArchive archive(zip.data(), zip.size());
    std::vector<Pk3Member> table;
    if (!ReadCentralDirectory(archive, table)) return members;
    for (const Pk3Member& m : table) {
        const uint8_t* local = zip.data() + m.localOffset;
        // Stored members have nothing to inflate, and empty ones would add no output to measure.
        if (local[8] != kMethodDeflated || m.uncompressedSize == 0) continue;
        // The data starts after the local header's own name and extra field, whose lengths can
        // differ from the central directory's. They are little-endian: bytes 0C 00 at offset 26
        // mean a 12-byte name.
        std::size_t data = m.localOffset + kLocalHeaderSize + (local[26] | local[27] << 8) +
                           (local[28] | local[29] << 8);
        members.push_back({Bytes(zip.begin() + data, zip.begin() + data + m.compressedSize), m.uncompressedSize});
    }
    return members;
}

// The first call builds all three workloads, whichever is asked for, and later calls reuse them,
// so this must run before the timed loop.
const std::vector<Member>& Workload(int which) {
    static const std::vector<Member> text = {TextMember()};
    static const std::vector<Member> noisy = {NoisyMember()};
    static const std::vector<Member> package = PackageMembers();
    return which == 0 ? text : which == 1 ? noisy : package;
}

std::size_t TotalSize(const std::vector<Member>& members) {
    std::size_t total = 0;
    for (const Member& m : members) total += m.size;
    return total;
}

void OurInflate(benchmark::State& state) {
    const auto& members = Workload(static_cast<int>(state.range(0)));
    if (members.empty()) return state.SkipWithError("no OpenArena data");
    std::size_t largest = 0;
    for (const Member& m : members) largest = std::max(largest, m.size);
    // One buffer fits the largest member and is reused, which keeps allocation out of the timing.
    Bytes out(largest);
    for (auto _ : state) {
        for (const Member& m : members) {
            std::size_t n = UnzipByMethod(kMethodDeflated, 0, m.packed.data(), m.packed.size(), out.data(), m.size);
            if (n != m.size) return state.SkipWithError("short member");
            benchmark::DoNotOptimize(out.data());
        }
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * TotalSize(members)));
}

void ZlibInflate(benchmark::State& state) {
    const auto& members = Workload(static_cast<int>(state.range(0)));
    if (members.empty()) return state.SkipWithError("no OpenArena data");
    std::size_t largest = 0;
    for (const Member& m : members) largest = std::max(largest, m.size);
    Bytes out(largest);
    z_stream z{};
    inflateInit2(&z, -15);
    for (auto _ : state) {
        for (const Member& m : members) {
            // Resetting reuses the state allocated once above and zeroes total_out, so the check
            // below sees this member alone.
            inflateReset(&z);
            z.next_in = const_cast<Bytef*>(m.packed.data());
            z.avail_in = static_cast<uInt>(m.packed.size());
            z.next_out = out.data();
            z.avail_out = static_cast<uInt>(m.size);
            inflate(&z, Z_FINISH);
            if (z.total_out != m.size) return state.SkipWithError("short member");
            benchmark::DoNotOptimize(out.data());
        }
    }
    inflateEnd(&z);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * TotalSize(members)));
}

// The whole member read as the package reader does it: allocation, zeroing, decoding, CRC.
void OurUnzipMember(benchmark::State& state) {
    const Member& m = Workload(0)[0];
    // A zeroed header leaves the name and extra lengths at 0, so the packed data follows it
    // directly.
    Bytes record(kLocalHeaderSize, 0);
    record[8] = kMethodDeflated;
    for (int i = 0; i < 4; ++i) {
        // Sizes are written low byte first, compressed at offset 18 and uncompressed at 22:
        // 0x00800005 becomes 05 00 80 00.
        record[18 + i] = static_cast<uint8_t>(m.packed.size() >> (8 * i));
        record[22 + i] = static_cast<uint8_t>(m.size >> (8 * i));
    }
    record.insert(record.end(), m.packed.begin(), m.packed.end());
    std::vector<uint8_t> out;
    for (auto _ : state) {
        uint32_t size = 0, crc = 0;
        UnzipMember(record.data(), record.size(), out, size, &crc);
        benchmark::DoNotOptimize(crc);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * m.size));
}

// zlib's inflate followed by its CRC, the same work as the reader's member read.
void ZlibInflateWithCrc(benchmark::State& state) {
    const Member& m = Workload(0)[0];
    z_stream z{};
    inflateInit2(&z, -15);
    for (auto _ : state) {
        // Allocated inside the loop on purpose, so that allocation and zeroing are timed here too;
        // inflate and the CRC use only the first m.size bytes.
        Bytes out(m.size + 1);
        inflateReset(&z);
        z.next_in = const_cast<Bytef*>(m.packed.data());
        z.avail_in = static_cast<uInt>(m.packed.size());
        z.next_out = out.data();
        z.avail_out = static_cast<uInt>(m.size);
        inflate(&z, Z_FINISH);
        benchmark::DoNotOptimize(crc32(0, out.data(), static_cast<uInt>(m.size)));
    }
    inflateEnd(&z);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * m.size));
}

// 0: text-like, 1: noisy, 2: the members of pak0.pk3.
BENCHMARK(OurInflate)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);
BENCHMARK(ZlibInflate)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);
BENCHMARK(OurUnzipMember)->Unit(benchmark::kMillisecond);
BENCHMARK(ZlibInflateWithCrc)->Unit(benchmark::kMillisecond);

}  // namespace
