// The light library: Direct3D lights by number (the device's light indices; light 0 is the
// white directional light every scene starts with) and the device's ambient light, vertex
// fog, specular and normal renormalisation. Every command goes straight to the device and
// keeps a copy of what it set. A device refresh removes every light but light 0 and puts
// ambient light and fog back to their defaults (fog off).
#pragma once

#include "platform/d3d9/d3d9.h"
#include "platform/win32/types.h"
#include "runtime/core/core_record.h"

namespace vantor::core {
struct LibrarySlotTable;
}

namespace vantor::light {

enum LightKind : int { kDirectional = 1, kPoint = 2, kSpot = 3 };

struct LightRecord {
    D3DLIGHT9 light{};
    int kind = kDirectional;
    BYTE visible = 0;
    float range = 0;
};

void Constructor(HMODULE displayModule);
void Destructor();
void SetErrorHandler(int* errorWord);
void PassCoreData(CoreRecord* record);
void RefreshD3D(int mode);
void Wire(vantor::core::LibrarySlotTable& table);

// The kept copy of a light (null when there is none); for tests and diagnostics.
const LightRecord* FindLight(int light);

}  // namespace vantor::light
