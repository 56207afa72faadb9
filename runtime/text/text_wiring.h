// Wiring of the text library: its entries in the core's slot table, and its refresh
// entry and services where it has them. The composition root calls Wire once, in the
// set-up order.
#pragma once

namespace vantor::core {
struct LibrarySlotTable;
}

namespace vantor::text {

void Wire(vantor::core::LibrarySlotTable& t);

}  // namespace vantor::text
