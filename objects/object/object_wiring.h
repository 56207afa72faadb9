// Wires the 3D object library into the core: its lifecycle entries and per-frame passes in the
// slot table, its refresh entry, and the object links libraries below it keep.
#pragma once

namespace vantor::core {
struct LibrarySlotTable;
}

namespace vantor::objects::object {

void Wire(vantor::core::LibrarySlotTable& table);

}  // namespace vantor::objects::object
