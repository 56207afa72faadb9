// The array file reader: the first byte picks the element size, the rest is the file.
#include <cstddef>
#include <cstdint>

#include "runtime/support/array_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    const uint32_t elementSize = data[0];
    vantor::platform::ByteReader file(data + 1, size - 1);
    std::vector<vantor::support::ArrayFileRecord> records;
    if (vantor::support::ReadArrayFile(file, 1, 16, elementSize, records) == vantor::support::ArrayFileResult::Records) {
        for (const auto& record : records) {
            if (record.index >= 16 || record.bytes < data + 1 || record.bytes + elementSize > data + size) __builtin_trap();
        }
    }
    for (std::string_view line : vantor::support::ReadArrayFileLines(file, 64)) {
        if (line.data() < reinterpret_cast<const char*>(data) || line.data() + line.size() > reinterpret_cast<const char*>(data + size))
            __builtin_trap();
    }
    return 0;
}
