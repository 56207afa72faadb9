/*
 * Splits an array file held in memory into records or lines without copying them, so the results
 * point into the file image and are valid only as long as it is.
 */
#include "runtime/support/array_file.h"

#include <cstring>

#include "runtime/support/array_limits.h"

namespace vantor::support {

ArrayFileResult ReadArrayFile(vantor::platform::ByteReader file, uint32_t type, uint32_t count, uint32_t elementSize,
                              std::vector<ArrayFileRecord>& records) {
    records.clear();
    const uint32_t fileType = file.U32();
    const uint32_t fileCount = file.U32();
    if (!file.Ok()) return ArrayFileResult::Damaged;
    if (fileType != type || fileCount != count) return ArrayFileResult::OtherArray;
    while (file.Remaining() > 0) {
        const uint32_t index = file.U32();
        if (!file.Ok()) return ArrayFileResult::Damaged;
        if (index == kArrayFileEndMarker) break;
        // With count 10 the last valid index is 9. Earlier records are already in the vector when
        // this fails, so callers may use it only after a result of Records.
        if (index >= count || !file.Need(elementSize)) return ArrayFileResult::Damaged;
        records.push_back(ArrayFileRecord{index, file.Here()});
        file.Skip(elementSize);
    }
    return ArrayFileResult::Records;
}

std::vector<std::string_view> ReadArrayFileLines(vantor::platform::ByteReader file, uint32_t maxLines) {
    std::vector<std::string_view> lines;
    while (file.Remaining() > 0 && lines.size() < maxLines) {
        const char* start = reinterpret_cast<const char*>(file.Here());
        const size_t left = file.Remaining();
        size_t length = 0;
        // A CR without an LF after it stays part of the line.
        while (length < left && start[length] != 0 &&
               !(start[length] == '\r' && length + 1 < left && start[length + 1] == '\n'))
            ++length;
        lines.emplace_back(start, length);
        file.Skip(length);
        // The scan stopped at a zero byte or at CR LF, hence 1 or 2 bytes.
        if (file.Remaining() > 0) file.Skip(*file.Here() == 0 ? 1 : 2);
    }
    return lines;
}

}  // namespace vantor::support
