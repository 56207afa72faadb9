// Wiring of the support library (the media file hooks): the core's media services. The
// composition root calls Wire once, after the slot table is filled.
#pragma once

namespace vantor::core {
struct LibrarySlotTable;
}

namespace vantor::support {

void Wire(vantor::core::LibrarySlotTable& t);

}  // namespace vantor::support
