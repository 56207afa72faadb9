// File and directory blocks inside numbered files. A block carries no signature, so a
// reader must never lose step with its stream: every byte an entry claims is consumed, and
// a name that would leave the target folder (absolute, a drive, empty or ".." pieces) is
// refused with its bytes skipped.
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "platform/base/regular_file.h"
#include "platform/win32/files.h"
#include "platform/win32/files_hooks.h"
#include "platform/win32/kernel.h"
#include "platform/win32/paths.h"
#include "runtime/core/errors.h"
#include "services/file/file_commands.h"
#include "services/file/file_errors.h"
#include "services/file/file_internal.h"

using namespace vantor::file;

namespace {

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

// Makes the folders named in path up to its last separator, at most eight levels, each
// relative to the one before; the current folder is the same afterwards.
void MakeFolderPath(const std::string& path) {
    std::string copy = path.substr(0, kMaxName);
    std::vector<std::string> levels;
    std::string piece;
    for (char c : copy) {
        if (IsSeparator(c)) {
            if (!piece.empty()) levels.push_back(piece);
            piece.clear();
        } else {
            piece.push_back(c);
        }
    }
    if (levels.size() > static_cast<std::size_t>(kMaxFolderLevels)) levels.resize(kMaxFolderLevels);
    const std::string back = CurrentFolder();
    for (const std::string& level : levels) {
        if (!SetCurrentDirectoryA(level.c_str())) {
            CreateDirectoryA(level.c_str(), nullptr);
            if (!SetCurrentDirectoryA(level.c_str())) break;
        }
    }
    if (!back.empty()) SetCurrentDirectoryA(back.c_str());
}

// A relative name taken from a block is safe to extract when it stays below the target.
bool SafeRelativeName(const std::string& name) {
    if (name.empty() || IsSeparator(name[0])) return false;
    std::string piece;
    for (std::size_t i = 0; i <= name.size(); ++i) {
        if (i == name.size() || IsSeparator(name[i])) {
            if (piece.empty() || piece == "." || piece == ".." || piece.find(':') != std::string::npos) return false;
            piece.clear();
        } else {
            piece.push_back(name[i]);
        }
    }
    return true;
}

// Skips n bytes of the stream; false when the file ends first (the end flag is then set).
bool SkipBytes(FileSlot& slot, uint64_t n) {
    if (n == 0) return true;
    DWORD high = 0;
    const DWORD low = GetFileSize(slot.handle, &high);
    LONG atHigh = 0;
    const DWORD atLow = SetFilePointer(slot.handle, 0, &atHigh, FILE_CURRENT);
    const uint64_t size = (static_cast<uint64_t>(high) << 32) | low;
    const uint64_t at = (static_cast<uint64_t>(static_cast<DWORD>(atHigh)) << 32) | atLow;
    uint64_t target = at + n;
    if (target > size) {
        target = size;
        slot.atEnd = 1;
    }
    LONG targetHigh = static_cast<LONG>(target >> 32);
    SetFilePointer(slot.handle, static_cast<LONG>(target & 0xFFFFFFFF), &targetHigh, FILE_BEGIN);
    return target == at + n;
}

// Reads one file block into the file open() makes once the block's size is read
// (INVALID_HANDLE_VALUE when it cannot be made); its bytes are consumed whether or not the
// file was made. False when the stream ended inside the block.
template <typename Open>
bool ExtractFileBlock(FileSlot& slot, Open&& open) {
    uint32_t size = 0;
    const int got = ReadExact(slot, &size, 4);
    if (got < 4) return false;
    HANDLE file = open();
    if (size == 0) {
        // An empty file still reads once, which sets the end flag at the end of the stream.
        unsigned char probe;
        LONG high = 0;
        const DWORD at = SetFilePointer(slot.handle, 0, &high, FILE_CURRENT);
        if (ReadExact(slot, &probe, 1) == 1) {
            SetFilePointer(slot.handle, static_cast<LONG>(at), &high, FILE_BEGIN);
            slot.atEnd = 0;
        }
    }
    // Copied in pieces: a block's size comes from the stream, and a hostile one must not
    // decide how much memory is taken; the bytes are consumed whether or not the file was made.
    std::vector<unsigned char> piece(size < kBlockPiece ? size : kBlockPiece);
    uint64_t left = size;
    while (left > 0) {
        const DWORD step = static_cast<DWORD>(left < piece.size() ? left : piece.size());
        const int n = ReadExact(slot, piece.data(), step);
        if (n <= 0) break;
        if (file != INVALID_HANDLE_VALUE) {
            DWORD put = 0;
            WriteFile(file, piece.data(), static_cast<DWORD>(n), &put, nullptr);
        }
        left -= static_cast<uint64_t>(n);
        if (static_cast<DWORD>(n) < step) break;
    }
    if (file != INVALID_HANDLE_VALUE) CloseHandle(file);
    return left == 0;
}

// Appends the file block of path. A file that cannot be read (a FIFO or device, one too
// large for a block, a failed read) packs as an empty block so the stream stays in step,
// and is reported (8212): the block does not carry it. False when the size could not be written.
bool PackFileBlock(FileSlot& slot, const char* path) {
    std::vector<uint8_t> bytes;
    bool read = false;
    try {
        read = vantor::platform::ReadWholeFile(vantor::platform::ResolvePath(path), kMaxPackedFileBytes, bytes);
    } catch (const std::bad_alloc&) {
    }
    if (!read) {
        bytes.clear();
        ReportSoftError(kErrorWrite);
    }
    const uint32_t size = static_cast<uint32_t>(bytes.size());
    if (!WriteExact(slot, &size, 4)) return false;
    if (size) WriteExact(slot, bytes.data(), size);
    return true;
}

struct PackedFile {
    std::string relative;  // with backslashes, as the block stores it
    std::string path;      // where it is read from
};

// Collects the files below folder depth first in search order, never through a link.
void Walk(const std::string& folder, const std::string& prefix, std::vector<PackedFile>& files) {
    const std::string back = CurrentFolder();
    if (back.empty() || !SetCurrentDirectoryA(folder.c_str())) return;
    const std::string here = CurrentFolder();
    WIN32_FIND_DATAA entry;
    std::vector<std::pair<std::string, bool>> entries;
    HANDLE find = FindFirstFileA("*.*", &entry);
    if (find != INVALID_HANDLE_VALUE) {
        do {
            const std::string name = entry.cFileName;
            if (name == "." || name == ".." || (entry.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT)) continue;
            entries.emplace_back(name, (entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0);
        } while (FindNextFileA(find, &entry));
        FindClose(find);
    }
    SetCurrentDirectoryA(back.c_str());
    for (const auto& [name, isFolder] : entries) {
        if (isFolder) {
            Walk(here + "/" + name, prefix + name + "\\", files);
        } else if (prefix.size() + name.size() <= static_cast<std::size_t>(kMaxBlockName)) {
            files.push_back({prefix + name, here + "/" + name});
        }
    }
}

}  // namespace

void WriteFileBlock(int number, const char* path) {
    FileSlot* slot = OpenSlot(number, false);
    if (!slot || !NameFits(path)) return;
    HANDLE file = CreateFileA(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) return;  // nothing written, nothing reported
    CloseHandle(file);
    // A file the block cannot carry writes nothing rather than an empty file's block.
    std::vector<uint8_t> bytes;
    bool read = false;
    try {
        read = vantor::platform::ReadWholeFile(vantor::platform::ResolvePath(path), kMaxPackedFileBytes, bytes);
    } catch (const std::bad_alloc&) {
    }
    if (!read) return ReportSoftError(kErrorWrite);
    const uint32_t size = static_cast<uint32_t>(bytes.size());
    if (WriteExact(*slot, &size, 4) && size) WriteExact(*slot, bytes.data(), size);
}

void ReadFileBlock(int number, const char* path) {
    FileSlot* slot = OpenSlot(number, false);
    if (!slot || !path) return;
    const std::string target(path, strnlen(path, kMaxName));
    const std::string back = CurrentFolder();
    const std::size_t cut = target.find_last_of("\\/");
    if (cut != std::string::npos) MakeFolderPath(target.substr(0, cut + 1));
    ExtractFileBlock(*slot, [&] {
        return CreateFileA(target.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    });
    if (!back.empty()) SetCurrentDirectoryA(back.c_str());
}

void WriteDirectoryBlock(int number, const char* folder) {
    FileSlot* slot = OpenSlot(number, false);
    if (!slot || !NameFits(folder)) return;
    // One walk gives both the count and the entries, so they cannot disagree.
    std::vector<PackedFile> files;
    Walk(folder, "", files);
    const uint32_t count = static_cast<uint32_t>(files.size());
    if (!WriteExact(*slot, &count, 4)) return ReportSoftError(kErrorWrite);
    for (const PackedFile& file : files) {
        const uint32_t length = static_cast<uint32_t>(file.relative.size() + 1);
        if (!WriteExact(*slot, &length, 4) || !WriteExact(*slot, file.relative.c_str(), length)) {
            return ReportSoftError(kErrorWrite);
        }
        PackFileBlock(*slot, file.path.c_str());
    }
}

void ReadDirectoryBlock(int number, const char* folder) {
    FileSlot* slot = OpenSlot(number, false);
    if (!slot || !NameFits(folder)) return;
    const std::string back = CurrentFolder();
    std::string target = folder;
    if (target.empty() || !IsSeparator(target.back())) target += '\\';
    MakeFolderPath(target);
    if (!SetCurrentDirectoryA(target.c_str())) {
        // Only an absolute target can be missing after MakeFolderPath made its levels.
        CreateDirectoryA(target.c_str(), nullptr);
        if (!SetCurrentDirectoryA(target.c_str())) return;
    }
    uint32_t count = 0;
    if (ReadExact(*slot, &count, 4) == 4) {
        for (uint32_t i = 0; i < count; ++i) {
            int32_t length = 0;
            if (ReadExact(*slot, &length, 4) < 4) break;  // the stream ended: a hostile count stops here
            if (length <= 0) continue;
            std::string name;
            bool safe = false;
            if (length <= kMaxBlockName + 1) {
                std::vector<char> bytes(static_cast<std::size_t>(length));
                if (ReadExact(*slot, bytes.data(), static_cast<DWORD>(length)) < length) break;
                const void* end = std::memchr(bytes.data(), 0, bytes.size());
                if (end) {
                    name.assign(bytes.data(), static_cast<std::size_t>(static_cast<const char*>(end) - bytes.data()));
                    safe = SafeRelativeName(name);
                }
            } else if (!SkipBytes(*slot, static_cast<uint32_t>(length))) {
                break;
            }
            if (!safe) {
                ReportSoftError(kErrorRead);
                uint32_t size = 0;
                if (ReadExact(*slot, &size, 4) < 4 || !SkipBytes(*slot, size)) break;
                continue;
            }
            // The folders on the way are walked from the target without following links, so a
            // name reaching through a link already there (or swapped in meanwhile) would write
            // outside it or over a link's target: refused like an unsafe name, its bytes consumed.
            const bool whole = ExtractFileBlock(*slot, [&] {
                HANDLE file = vantor::platform::CreateFileBelow(".", name.c_str(), kMaxFolderLevels);
                if (file == INVALID_HANDLE_VALUE && GetLastError() == ERROR_CANT_RESOLVE_FILENAME) {
                    ReportSoftError(kErrorRead);
                }
                return file;
            });
            if (!whole) break;
        }
    }
    if (!back.empty()) SetCurrentDirectoryA(back.c_str());
}
