/*
 * Keeps a fixed table of function pointers that is filled slot by slot and handed out as a whole
 * array, beside one process-wide flag that is stored and returned without further effect here.
 */
#include "runtime/core/refresh_entries.h"

#include <algorithm>
#include <iterator>

namespace vantor::core {
namespace {

RefreshEntry registeredEntries[kRefreshSlotCount] = {};
bool librariesReleased = false;

}  // namespace

void RegisterRefreshEntry(RefreshSlot slot, RefreshEntry entry) {
    if (slot < 0 || slot >= kRefreshSlotCount) return;
    registeredEntries[slot] = entry;
}

void ClearRefreshEntries() { std::fill(std::begin(registeredEntries), std::end(registeredEntries), nullptr); }

const RefreshEntry* RegisteredRefreshEntries() { return registeredEntries; }

void SetLibrariesReleased(bool released) { librariesReleased = released; }
bool LibrariesReleased() { return librariesReleased; }

}  // namespace vantor::core
