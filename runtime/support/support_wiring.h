// Wiring of the support library: it publishes the media file hooks as the core's media file
// links (runtime/core/media_links.h). The composition root calls Wire once, after the slot table is filled.
#pragma once

namespace vantor::core {
struct LibrarySlotTable;
}

namespace vantor::support {

void Wire(vantor::core::LibrarySlotTable& t);

}  // namespace vantor::support
