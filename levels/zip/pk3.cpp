// Package table, archive cache and member reads.
#include "levels/zip/pk3.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <memory>
#include <unordered_map>

#include <sys/stat.h>

#include "levels/zip/unzip.h"
#include "levels/zip/zip_limits.h"
#include "platform/base/byte_reader.h"
#include "platform/win32/paths.h"

namespace vantor::levels::zip {
namespace {

std::string Lower(std::string s) {
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// Used for package paths, so that the same path in another letter case is not registered twice.
bool EqualNoCase(const std::string& a, const std::string& b) { return Lower(a) == Lower(b); }

struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
};
using FilePtr = std::unique_ptr<std::FILE, FileCloser>;

// Owns the open file and reads from it at absolute offsets. The size is taken once, when the
// object is made, and bounds each later read.
class FileArchive final : public ArchiveSource {
public:
    explicit FileArchive(FilePtr file) : file_(std::move(file)) {
        struct stat st;
        // For anything but a regular file the size stays 0, so a folder or pipe that could be
        // opened fails the first size test.
        if (::fstat(fileno(file_.get()), &st) == 0 && S_ISREG(st.st_mode)) size_ = static_cast<uint64_t>(st.st_size);
    }
    uint64_t Size() const override { return size_; }
    bool ReadAt(uint64_t offset, std::size_t size, uint8_t* out) override {
        // Compared by subtraction, since offset + size could wrap. With a size of 100 and an
        // offset of 90, a read of 20 is refused because just 10 bytes are left.
        if (offset > size_ || size > size_ - offset) return false;
        if (std::fseek(file_.get(), static_cast<long>(offset), SEEK_SET) != 0) return false;
        return std::fread(out, 1, size, file_.get()) == size;
    }

private:
    FilePtr file_;
    uint64_t size_ = 0;
};

std::string Slashes(std::string s) {
    std::replace(s.begin(), s.end(), '\\', '/');
    return s;
}

// The members by whole name and by last name part, so a lookup reads no other entry.
struct MemberIndex {
    std::unordered_map<std::string, std::size_t> whole;              // first of each name
    std::unordered_map<std::string, std::vector<std::size_t>> last;  // by the part after the last '/'

    // The index keeps positions, not pointers, so it must be used with the same member list, in
    // the same order, that it was built from.
    explicit MemberIndex(const std::vector<Pk3Member>& members) {
        for (std::size_t i = 0; i < members.size(); ++i) {
            const std::string name = Slashes(members[i].name);
            // emplace leaves an existing entry alone, so of two members with the same name the
            // earlier in the directory is found.
            whole.emplace(name, i);
            const std::size_t slash = name.find_last_of('/');
            // "textures/base/wall.tga" is filed under "wall.tga". Positions are added in directory
            // order, which keeps the first match the same as in a search through the whole list.
            last[slash == std::string::npos ? name : name.substr(slash + 1)].push_back(i);
        }
    }
    // As FindPk3Member finds it.
    const Pk3Member* Find(const std::vector<Pk3Member>& members, const char* wanted) const {
        const std::string name = Slashes(Lower(wanted ? wanted : ""));
        const std::size_t slash = name.find_last_of('/');
        // A name that is empty or ends in a separator has no last part to look up, so the slow
        // search answers it. With no slash, npos + 1 wraps to 0, which equals the size just for an
        // empty name.
        if (name.empty() || slash + 1 == name.size()) return FindPk3Member(members, wanted);
        if (auto it = whole.find(name); it != whole.end()) return &members[it->second];
        auto it = last.find(slash == std::string::npos ? name : name.substr(slash + 1));
        if (it == last.end()) return nullptr;
        // These members share the last part; the folders asked for must match too, from a
        // separator on. "base/wall.tga" fits "textures/base/wall.tga" but not
        // "textures/database/wall.tga".
        for (std::size_t i : it->second) {
            const std::string full = Slashes(members[i].name);
            if (full.size() > name.size() && full.compare(full.size() - name.size(), name.size(), name) == 0 &&
                (name[0] == '/' || full[full.size() - name.size() - 1] == '/'))
                return &members[i];
        }
        return nullptr;
    }
};

// An archive kept open between reads, with its directory already parsed, so a further member costs
// one lookup and the reading of its record.
struct Pk3Archive {
    std::string path;
    std::unique_ptr<FileArchive> file;
    uint8_t endRecord[kEndRecordSize] = {};
    std::vector<Pk3Member> members;
    std::unique_ptr<MemberIndex> index;
};

PackageTable& Packages() {
    static PackageTable table;
    return table;
}

// One allowance of unpacked bytes shared by all archives. ReadPk3Member draws on it and
// ResetInflateBudget sets it anew.
uint64_t& InflateBudget() {
    static uint64_t budget = kMaxInflatedPerLoad;
    return budget;
}

// The entries are held through pointers, so an archive stays at its address when the vector grows.
std::vector<std::unique_ptr<Pk3Archive>>& Cache() {
    static std::vector<std::unique_ptr<Pk3Archive>> cache;
    return cache;
}

std::unique_ptr<FileArchive> OpenArchive(const char* path) {
    FilePtr file(platform::OpenFile(path, "rb"));
    if (!file) return nullptr;
    return std::make_unique<FileArchive>(std::move(file));
}

// The record is taken from the last kEndRecordSize bytes. The size is tested first because the
// subtraction would wrap for a shorter file.
bool ReadEndRecord(ArchiveSource& archive, uint8_t (&record)[kEndRecordSize]) {
    return archive.Size() >= kEndRecordSize && archive.ReadAt(archive.Size() - kEndRecordSize, kEndRecordSize, record);
}

}  // namespace

bool MemoryArchive::ReadAt(uint64_t offset, std::size_t size, uint8_t* out) {
    if (offset > size_ || size > size_ - offset) return false;
    // A read of no bytes succeeds without touching either pointer.
    if (size) std::memcpy(out, data_ + offset, size);
    return true;
}

// The count and offset of the zip64 end record, found through the locator before the end
// record; false when there is none.
bool ReadZip64End(ArchiveSource& archive, uint64_t& count, uint64_t& directoryOffset) {
    // The locator lies directly before the end record, so the file must have room for both.
    if (archive.Size() < kEndRecordSize + kZip64LocatorSize) return false;
    uint8_t locator[kZip64LocatorSize];
    if (!archive.ReadAt(archive.Size() - kEndRecordSize - kZip64LocatorSize, sizeof locator, locator)) return false;
    platform::ByteReader locatorReader(locator, sizeof locator);
    if (locatorReader.U32() != kZip64LocatorSignature) return false;
    locatorReader.Skip(4);
    const uint64_t endOffset = locatorReader.U64();
    uint8_t end[kZip64EndRecordSize];
    // The offset comes from the file itself; ReadAt refuses one that points outside the archive.
    if (!locatorReader.Ok() || !archive.ReadAt(endOffset, sizeof end, end)) return false;
    platform::ByteReader endReader(end, sizeof end);
    if (endReader.U32() != kZip64EndSignature) return false;
    endReader.Skip(28);
    count = endReader.U64();
    endReader.Skip(8);
    directoryOffset = endReader.U64();
    // Both outputs are already written when this is tested, so they mean something just when the
    // result is true. ReadCentralDirectory passes temporaries for that reason.
    return endReader.Ok();
}

// The entries are built in a local table and handed over after the last check, so on failure the
// caller's list is empty, not half filled.
bool ReadCentralDirectory(ArchiveSource& archive, std::vector<Pk3Member>& members) {
    members.clear();
    uint8_t end[kEndRecordSize];
    if (!ReadEndRecord(archive, end)) return false;
    platform::ByteReader endReader(end, sizeof end);
    endReader.Skip(8);
    uint64_t count = endReader.U16();
    endReader.Skip(6);
    uint64_t directoryOffset = endReader.U32();
    // Fields at their largest say the zip64 end record holds the real values.
    if (count == kMaxPlainMembers || directoryOffset == 0xFFFFFFFFu) {
        uint64_t count64 = 0, offset64 = 0;
        // Without a zip64 record the plain values stand, as an archive may really have that many
        // members.
        if (ReadZip64End(archive, count64, offset64)) {
            count = count64;
            directoryOffset = offset64;
        }
    }
    // The directory is read entry after entry from its offset; it cannot run past the file.
    if (directoryOffset > archive.Size() || count > kMaxMembers) return false;
    std::vector<uint8_t> directory(static_cast<std::size_t>(archive.Size() - directoryOffset));
    if (!archive.ReadAt(directoryOffset, directory.size(), directory.data())) return false;
    platform::ByteReader reader(directory.data(), directory.size());
    // The count is checked against the bytes at hand before the table is allocated, so a false
    // count cannot ask for a huge table.
    if (!reader.CheckCount(count, kMaxMembers, kCentralHeaderSize)) return false;
    std::vector<Pk3Member> table(count);
    for (Pk3Member& member : table) {
        // The fixed part is read through its own slice, while the main reader moves on to the
        // name, extra field and comment that follow it.
        platform::ByteReader header = reader.Slice(kCentralHeaderSize);
        header.Skip(16);
        member.crc = header.U32();
        member.compressedSize = header.U32();
        member.uncompressedSize = header.U32();
        uint16_t nameLength = header.U16();
        uint16_t extraLength = header.U16();
        uint16_t commentLength = header.U16();
        header.Skip(8);
        member.localOffset = header.U32();
        // Names keep their first 255 bytes; the rest is skipped with the extra field.
        std::size_t kept = std::min<std::size_t>(nameLength, kMaxMemberName);
        // Names are stored in lower case, and the searches lower just the wanted name before
        // comparing.
        member.name = Lower(reader.FixedText(kept));
        // The part of the name not kept must be skipped as well, or the next header would be read
        // from the wrong place. A name of 300 bytes with 20 extra and 5 comment bytes keeps 255
        // and skips 45 + 20 + 5 = 70.
        reader.Skip(nameLength - kept + std::size_t{extraLength} + commentLength);
        if (!header.Ok() || !reader.Ok()) return false;
    }
    // Another entry behind the counted ones: a count cut to 16 bits would lose members
    // silently, so such an archive is refused.
    if (reader.Remaining() >= 4) {
        platform::ByteReader next = reader.Slice(4);
        if (next.U32() == kCentralHeaderSignature) return false;
    }
    // Each record (header and data at least) ends before the next begins and before the directory.
    std::vector<const Pk3Member*> byOffset;
    byOffset.reserve(table.size());
    // Pointers are sorted instead of the table, because the table must keep directory order:
    // lookups take the first of equal names.
    for (const Pk3Member& member : table) byOffset.push_back(&member);
    std::sort(byOffset.begin(), byOffset.end(),
              [](const Pk3Member* a, const Pk3Member* b) { return a->localOffset < b->localOffset; });
    for (std::size_t i = 0; i < byOffset.size(); ++i) {
        // Summed in 64 bits, as an offset near 4 GB plus the sizes would wrap in 32. A record at 0
        // with a 30-byte header and 100 bytes of data ends at 130, so a next record at 120 refuses
        // the archive. Two entries sharing one offset are refused the same way.
        const uint64_t end = uint64_t{byOffset[i]->localOffset} + kLocalHeaderSize + byOffset[i]->compressedSize;
        const uint64_t next = i + 1 < byOffset.size() ? byOffset[i + 1]->localOffset : directoryOffset;
        if (end > next) return false;
    }
    members = std::move(table);
    return true;
}

// Two passes, so that a whole match anywhere in the list beats a match by ending that comes
// earlier. "wall.tga" finds "textures/wall.tga" but not "textures/brickwall.tga". The result
// points into the given list and lasts as long as its elements stay in place.
const Pk3Member* FindPk3Member(const std::vector<Pk3Member>& members, const char* wanted) {
    auto slashes = [](std::string s) {
        std::replace(s.begin(), s.end(), '\\', '/');
        return s;
    };
    const std::string name = slashes(Lower(wanted ? wanted : ""));
    for (const Pk3Member& member : members) {
        if (slashes(member.name) == name) return &member;
    }
    // The ending counts only from a separator: a name is matched whole, never a piece of one.
    for (const Pk3Member& member : members) {
        const std::string full = slashes(member.name);
        if (full.size() > name.size() && full.compare(full.size() - name.size(), name.size(), name) == 0 &&
            (name.empty() || name[0] == '/' || full[full.size() - name.size() - 1] == '/'))
            return &member;
    }
    return nullptr;
}

// Returns 1 with the unpacked bytes, or 0 with the buffer empty and the size 0. The sizes and
// checksum of the directory are the measure; the local header adds the flags, the method and the
// length of the record.
int ReadPk3MemberFrom(ArchiveSource& archive, const Pk3Member& member, std::vector<uint8_t>& buffer, uint32_t& size,
                      uint32_t* crc) {
    buffer.clear();
    size = 0;
    if (member.compressedSize == 0 || member.uncompressedSize == 0) return 0;
    // Tested before anything is allocated, and multiplied in 64 bits so that a large compressed
    // size cannot wrap.
    if (member.uncompressedSize > uint64_t{member.compressedSize} * kMaxCompressionRatio) return 0;
    uint8_t local[kLocalHeaderSize];
    if (!archive.ReadAt(member.localOffset, sizeof local, local)) return 0;
    platform::ByteReader header(local, sizeof local);
    header.Skip(6);
    const uint16_t flags = header.U16();
    const uint16_t method = header.U16();
    header.Skip(8);
    // With a data descriptor the local sizes are zero, and a zip64 local header (as zip
    // writes when it reads a pipe) has them in its extra field: the directory's are the member's.
    const uint32_t localCompressed = header.U32();
    const bool descriptor = (flags & kFlagDataDescriptor) != 0 || localCompressed == 0xFFFFFFFFu;
    uint64_t recordSize = kLocalHeaderSize + uint64_t{descriptor ? member.compressedSize : localCompressed};
    header.Skip(4);
    // The name and the extra field lie between the header and the data, so their lengths belong to
    // the record.
    recordSize += header.U16();
    recordSize += header.U16();
    // The header was read at localOffset, so the offset lies inside the archive and the
    // subtraction cannot wrap.
    if (!header.Ok() || recordSize > archive.Size() - member.localOffset) return 0;
    // Stored data is a plain copy, so two different sizes contradict each other.
    if (method == kMethodStored && member.uncompressedSize != member.compressedSize) return 0;
    std::vector<uint8_t> record(static_cast<std::size_t>(recordSize));
    if (!archive.ReadAt(member.localOffset, record.size(), record.data())) return 0;
    // UnzipMember is given the record alone, so the directory's sizes are written into its local
    // header, compressed at byte 18 and uncompressed at 22, lowest byte first: 0x00012345 becomes
    // 45 23 01 00.
    if (descriptor) {
        for (int i = 0; i < 4; ++i) {
            record[18 + i] = static_cast<uint8_t>(member.compressedSize >> (8 * i));
            record[22 + i] = static_cast<uint8_t>(member.uncompressedSize >> (8 * i));
        }
    }
    std::vector<uint8_t> out;
    uint32_t produced = 0;
    if (!UnzipMember(record.data(), record.size(), out, produced, crc) || produced != member.uncompressedSize) return 0;
    // Bytes a damaged member did not produce are zeros, not the member: the directory's
    // CRC-32 decides.
    if (Crc32(out.data(), produced) != member.crc) return 0;
    buffer = std::move(out);
    size = produced;
    return 1;
}

// Returns 1 when the package is in the table, newly or from before, and 0 for a null path or a
// file that does not open. The order of registration matters, since the texture search goes
// through the table from its end.
int RegisterPk3(const char* path) {
    if (!path) return 0;
    PackageTable& table = Packages();
    for (const PackageEntry& entry : table.packages)
        if (EqualNoCase(entry.path, path)) return 1;
    // Opened just to see that it can be, and closed again at once; the directory is first read
    // when a member is listed or asked for.
    if (!OpenArchive(path)) return 0;
    std::string full = path;
    std::size_t slash = full.find_last_of("/\\");
    // Without a slash, a drive prefix still counts as the folder: "C:pak0.pk3" splits into
    // "pak0.pk3" and "C:".
    std::size_t split = slash == std::string::npos ? (full.size() > 1 && full[1] == ':' ? 2 : 0) : slash + 1;
    if (table.packages.size() == table.packages.capacity())
        table.packages.reserve(table.packages.size() + kPackageTableGrowth);
    table.packages.push_back({full.substr(split), full.substr(0, split), full});
    return 1;
}

// This is the live table, not a copy: a later RegisterPk3 can move its entries, so pointers and
// iterators into it must not be kept across one.
const PackageTable& RegisteredPackages() { return Packages(); }

// Opens the archive anew, past the cache and without drawing on the inflate budget, as nothing is
// unpacked. If it cannot be read, the list stays empty with just its path set.
void ListPk3Members(const char* archivePath, const char* pattern, MemberList& out) {
    out.archivePath = archivePath ? archivePath : "";
    out.members.clear();
    if (!archivePath) return;
    std::unique_ptr<FileArchive> file = OpenArchive(archivePath);
    std::vector<Pk3Member> members;
    if (!file || !ReadCentralDirectory(*file, members)) return;
    std::string wanted = Lower(pattern ? pattern : "");
    for (const Pk3Member& member : members) {
        // The pattern may stand anywhere in the path, folders included, and an empty or null
        // pattern takes every member.
        if (member.name.find(wanted) == std::string::npos) continue;
        std::size_t slash = member.name.find_last_of("/\\");
        std::size_t split = slash == std::string::npos ? 0 : slash + 1;
        out.members.push_back({member.name.substr(split), member.name.substr(0, split), member.name});
    }
}

int ReadPk3Member(const char* archivePath, const char* memberName, std::vector<uint8_t>& buffer, uint32_t& size) {
    buffer.clear();
    size = 0;
    if (!archivePath) return 0;
    auto& cache = Cache();
    Pk3Archive* archive = nullptr;
    // The path is compared exactly, so the same file under another spelling gets an entry of its
    // own.
    for (auto& entry : cache)
        if (entry->path == archivePath) archive = entry.get();
    if (!archive) {
        // Built apart from the cache, so an archive that fails to open or parse leaves no entry
        // and is tried again on the next call.
        auto fresh = std::make_unique<Pk3Archive>();
        fresh->path = archivePath;
        fresh->file = OpenArchive(archivePath);
        if (!fresh->file || !ReadEndRecord(*fresh->file, fresh->endRecord) ||
            !ReadCentralDirectory(*fresh->file, fresh->members))
            return 0;
        fresh->index = std::make_unique<MemberIndex>(fresh->members);
        // Taken before the move: moving the unique_ptr hands over ownership but leaves the archive
        // at its address. When the cache is full, the newest entry gives way and the older ones
        // stay open.
        archive = fresh.get();
        if (cache.size() < kMaxCachedArchives) cache.push_back(std::move(fresh));
        else cache.back() = std::move(fresh);
    }
    const Pk3Member* member = archive->index->Find(archive->members, memberName);
    // Testing before subtracting keeps the unsigned budget from wrapping. With 100 left, a member
    // of 60 leaves 40, and a following one of 50 is refused.
    if (!member || member->uncompressedSize > InflateBudget()) return 0;
    // Charged by the directory's size before the read and not given back when the read fails, so
    // damaged members use up the allowance too.
    InflateBudget() -= member->uncompressedSize;
    return ReadPk3MemberFrom(*archive->file, *member, buffer, size);
}

void ResetInflateBudget(uint64_t budget) { InflateBudget() = budget; }

}  // namespace vantor::levels::zip
