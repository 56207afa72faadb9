// The video library's lifecycle entries.
#pragma once

#include "platform/win32/types.h"
#include "runtime/core/core_record.h"

struct IDirect3DTexture9;

namespace vantor::animation {

void Constructor(HMODULE module);
void Destructor();
void SetErrorHandler(int* word);
void PassCoreData(CoreRecord* record);
void RefreshD3D(int mode);
void Update();

// The image and sprite libraries are reached through their published links
// (runtime/core/image_links.h, sprite_links.h), taken again by every PassCoreData and
// RefreshD3D(1); a null link makes the command needing it report its error.

// A slot's graph position and stop position (100 ns units; 0 without a seeking interface).
LONGLONG GetAnimationSlotPosition(int slot);
LONGLONG GetAnimationSlotStopPosition(int slot);

}  // namespace vantor::animation
