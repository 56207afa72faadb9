// Lifecycle of the memory block library. It reaches bitmaps and sounds through their
// commands and images through the published image links (runtime/core/image_links.h).
#pragma once

#include "platform/win32/types.h"

struct CoreRecord;
namespace vantor::core {
struct LibrarySlotTable;
}

namespace vantor::memblock {

void Constructor(HMODULE module);
void Destructor();
void SetErrorHandler(int* word);
void PassCoreData(CoreRecord* record);
void RefreshD3D(int mode);
void Wire(vantor::core::LibrarySlotTable& table);

}  // namespace vantor::memblock
