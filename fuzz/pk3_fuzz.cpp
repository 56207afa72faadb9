// Package archive reader over arbitrary bytes: the central directory, then every member
// (up to a few) read and decoded as the package reader does it.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "levels/zip/pk3.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    using namespace vantor::levels::zip;
    MemoryArchive archive(data, size);
    std::vector<Pk3Member> members;
    if (!ReadCentralDirectory(archive, members)) return 0;
    FindPk3Member(members, "x.tga");
    int read = 0;
    for (const Pk3Member& member : members) {
        // Declared sizes are allocated up front; keep the fuzzer's memory small.
        if (member.uncompressedSize > (4u << 20)) continue;
        std::vector<uint8_t> buffer;
        uint32_t out = 0;
        ReadPk3MemberFrom(archive, member, buffer, out);
        if (++read == 16) break;
    }
    return 0;
}
