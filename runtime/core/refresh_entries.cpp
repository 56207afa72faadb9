#include "runtime/core/refresh_entries.h"

#include <algorithm>
#include <iterator>

namespace vantor::core {
namespace {

RefreshEntry registeredEntries[kRefreshSlotCount] = {};

}  // namespace

void RegisterRefreshEntry(RefreshSlot slot, RefreshEntry entry) {
    if (slot < 0 || slot >= kRefreshSlotCount) return;
    registeredEntries[slot] = entry;
}

void ClearRefreshEntries() { std::fill(std::begin(registeredEntries), std::end(registeredEntries), nullptr); }

const RefreshEntry* RegisteredRefreshEntries() { return registeredEntries; }

}  // namespace vantor::core
