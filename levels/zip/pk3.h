// The package archive reader: the table of registered ".pk3" packages that textures and
// shader scripts are searched in, member listings by name pattern, and single member reads
// through an archive cache (archives stay open so repeated reads do not reopen them).
// Every archive record is read through a bounded reader over bytes taken from inside the
// file, so a lying size or offset fails the read instead of reaching outside the archive.
// Archives with an archive comment are not supported (the end record is the last 22 bytes).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "levels/zip/zip_limits.h"

namespace vantor::levels::zip {

// One central-directory entry, in directory order; the name is lower-cased.
struct Pk3Member {
    std::string name;
    uint32_t localOffset = 0;
    uint32_t compressedSize = 0;
    uint32_t uncompressedSize = 0;
    uint32_t crc = 0;  // CRC-32 of the uncompressed bytes, as the directory gives it
};

struct PackageEntry {
    std::string fileName;  // name and extension
    std::string folder;    // drive and directory, with its trailing separator
    std::string path;
};

// Registered packages in registration order; lives for the whole run.
struct PackageTable {
    std::vector<PackageEntry> packages;
};

struct MemberListEntry {
    std::string fileName;
    std::string folder;
    std::string memberName;
};

struct MemberList {
    std::string archivePath;
    std::vector<MemberListEntry> members;
};

// Random-access bytes of one archive; ReadAt fails (false) for any range outside it.
class ArchiveSource {
public:
    virtual ~ArchiveSource() = default;
    virtual uint64_t Size() const = 0;
    virtual bool ReadAt(uint64_t offset, std::size_t size, uint8_t* out) = 0;
};

class MemoryArchive final : public ArchiveSource {
public:
    MemoryArchive(const uint8_t* data, std::size_t size) : data_(data), size_(size) {}
    uint64_t Size() const override { return size_; }
    bool ReadAt(uint64_t offset, std::size_t size, uint8_t* out) override;

private:
    const uint8_t* data_;
    std::size_t size_;
};

// Reads the end record (the zip64 end record when the plain one cannot hold the count or
// offset) and central directory; false (and no members) when any part of them lies outside
// the archive, the entry count passes kMaxMembers, more entries follow than counted, or two
// entries' records overlap (one record listed under many names would be inflated again and
// again).
bool ReadCentralDirectory(ArchiveSource& archive, std::vector<Pk3Member>& members);

// The member whose whole name is the wanted name (any letter case, either separator); else
// the first whose name ends with a separator and the wanted name (wall.tga finds
// textures/base/wall.tga, b/x.tga never finds sub/x.tga); null when none.
const Pk3Member* FindPk3Member(const std::vector<Pk3Member>& members, const char* wanted);

// Reads and decodes one member: 1 with buffer holding size + 1 bytes (the last 0), else 0
// with no buffer. A member claiming more bytes than its method can make of its compressed
// size (stored: the same size; else kMaxCompressionRatio times it) is refused unread. A member written with a data
// descriptor is read by the directory's sizes; the decoded bytes must match the directory's size and CRC-32. crc, when
// given, receives the CRC-32 of the decoded bytes.
int ReadPk3MemberFrom(ArchiveSource& archive, const Pk3Member& member, std::vector<uint8_t>& buffer, uint32_t& size,
                      uint32_t* crc = nullptr);

// 1 when the package is registered (or already was, compared without regard to case);
// 0 when the file cannot be opened.
int RegisterPk3(const char* path);
const PackageTable& RegisteredPackages();

// Every member whose lower-cased name contains the lower-cased pattern, in directory order;
// an archive that cannot be read lists nothing.
void ListPk3Members(const char* archivePath, const char* pattern, MemberList& out);

// Reads the member named (as FindPk3Member finds it) from the archive, through the cache.
// The bytes decoded through it are bounded per load (kMaxInflatedPerLoad): once the budget
// is spent, reads fail until ResetInflateBudget.
int ReadPk3Member(const char* archivePath, const char* memberName, std::vector<uint8_t>& buffer, uint32_t& size);

// A new load: the whole budget again (kMaxInflatedPerLoad unless told).
void ResetInflateBudget(uint64_t budget = kMaxInflatedPerLoad);

}  // namespace vantor::levels::zip
