/*
 * Holds the one slot table as a function-local static, built with null entries at first use.
 */
#include "runtime/core/library_slots.h"

namespace vantor::core {

LibrarySlotTable& Slots() {
    static LibrarySlotTable table;
    return table;
}

}  // namespace vantor::core
