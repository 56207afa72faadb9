// The 3D maths library: 2D, 3D and 4D vectors and 4x4 matrices under any number the program
// chooses, one number space for every kind. Values live for the whole run (a device refresh
// keeps them). Other libraries read and write them through the services below.
#pragma once

#include "platform/d3dx/d3dx_math.h"
#include "platform/win32/types.h"
#include "runtime/core/core_record.h"

namespace vantor::core {
struct LibrarySlotTable;
}

namespace vantor::maths {

enum Kind : int { kVector2 = 1, kVector3 = 2, kVector4 = 3, kMatrix = 4 };

void Constructor(HMODULE displayModule);
void Destructor();
void SetErrorHandler(int* errorWord);
void PassCoreData(CoreRecord* record);
void RefreshD3D(int mode);
void Wire(vantor::core::LibrarySlotTable& table);

// Camera 0's view and projection, for GetViewMatrix and GetProjectionMatrix: the camera
// library's published link (runtime/core/camera_links.h). Unpublished, those commands do nothing.
using CameraMatricesService = bool (*)(int camera, D3DMATRIX* view, D3DMATRIX* projection);

// True when the number passes the kind check for kind (holds nothing, or that kind).
bool CheckMathsKind(int number, int kind);
// Everything the store holds goes (tests; the program's exit).
void ClearStore();

}  // namespace vantor::maths
