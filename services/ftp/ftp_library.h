// Lifecycle entries of the FTP library (it has no device objects, so no RefreshD3D).
#pragma once

#include "platform/win32/types.h"

struct CoreRecord;

namespace vantor::core {
struct LibrarySlotTable;
}

namespace vantor::ftp {

void Constructor(HMODULE module);
void Destructor();
void SetErrorHandler(int* word);
void PassCoreData(CoreRecord* record);
void Wire(vantor::core::LibrarySlotTable& table);

}  // namespace vantor::ftp
