// Lifecycle of the file library (numbered files 1..64, the folder search, file and
// directory blocks). It has no device objects and no RefreshD3D.
#pragma once

#include "platform/win32/types.h"

struct CoreRecord;
namespace vantor::core {
struct LibrarySlotTable;
}

namespace vantor::file {

void Constructor();
void Destructor();
void SetErrorHandler(int* word);
void PassCoreData(CoreRecord* record);
void Wire(vantor::core::LibrarySlotTable& table);

}  // namespace vantor::file
