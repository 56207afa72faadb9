// Wiring of the sprite library: its entries in the core's slot table, its refresh entry, and
// the sprite services it gives the image and video libraries. The composition root calls Wire
// once, in the set-up order.
#pragma once

namespace vantor::core {
struct LibrarySlotTable;
}

namespace vantor::sprite {

void Wire(vantor::core::LibrarySlotTable& t);

}  // namespace vantor::sprite
