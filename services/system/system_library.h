// Lifecycle of the system library.
#pragma once

#include "platform/win32/types.h"

// Declares the system library's lifecycle entry points as free functions; core types are only
// forward-declared, since pointers and references suffice.
struct CoreRecord;
namespace vantor::core {
struct LibrarySlotTable;
}

namespace vantor::system {

void Constructor();
void Destructor();
void SetErrorHandler(int* word);
void PassCoreData(CoreRecord* record);
void RefreshD3D(int mode);
void Wire(vantor::core::LibrarySlotTable& table);

}  // namespace vantor::system
