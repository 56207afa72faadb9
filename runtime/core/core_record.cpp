/*
 * Holds the single zeroed core record and the calloc-based string service that works through a
 * caller's slot.
 */
#include "runtime/core/core_record.h"

#include <cstdlib>

namespace {
CoreRecord coreRecord{};
}

CoreRecord* GetCoreRecord() { return &coreRecord; }

void AllocOrFreeString(char** slot, int size) {
    if (!slot) return;
    // The slot keeps the freed address, so the caller must replace it before further use.
    if (size <= 0) {
        std::free(*slot);
        return;
    }
    *slot = static_cast<char*>(std::calloc(1, static_cast<size_t>(size)));
}
