// The 3D object library: its lifecycle entries (the core's start-up chain and the display's
// refresh round call them), its per-frame passes, and the operations that make, finish and
// delete objects over the records and tables of objects/model.
//
// What a caller must know: objects do not survive a device refresh (RefreshD3D(0) deletes
// every object; the table length survives). The library makes the static world at set-up and
// renders it in every object pass; deleting an object untracks it there. The render passes
// are empty until the render library fills them.
#pragma once

#include <memory>

#include "objects/model/records.h"
#include "objects/world/static_world.h"
#include "platform/d3d9/d3d9.h"
#include "runtime/core/core_record.h"
#include "runtime/core/image_links.h"
#include "runtime/core/object_links.h"

namespace vantor::objects::object {

using vantor::objects::model::MeshRecord;
using vantor::objects::model::ObjectRecord;

// Lifecycle.
void Constructor(HMODULE first, HMODULE second, HMODULE third, HMODULE fourth);
void Destructor();
void SetErrorHandler(int* errorWord);
void PassCoreData(CoreRecord* record);
void RefreshD3D(int mode);

// Per-frame passes.
void StencilPassStart();
void DrawAllObjects();
void DrawObjectPass3();
void StencilPassEnd();
void DrawObjectPass4();
void CollisionFrameStart();
void CollisionFrameEnd();

// Objects.
// Completes an object whose frames and meshes are filled: lists, bones, animation, backups,
// bounds, transform, camera placement. On failure (7018 when no frame list can be had) the
// object is gone from its number: no half-made object stays.
bool FinishNewObject(int object, float radius);
// Deletes an object (its instances with it); false when the number holds none.
bool DeleteObjectRecord(int object);
// Every object, the static world and (unless the window is being activated) every mesh.
void DestroyAllObjects();

// Services other libraries keep.
ObjectRecord* GetObjectPointer(int object);
void GetMeshData(int mesh, DWORD* fvf, DWORD* stride, DWORD* vertexCount, BYTE** data, DWORD* size, int mode);
void MakeMeshFromData(int mesh, DWORD fvf, DWORD stride, const BYTE* data, DWORD vertexCount);
void ScaleChangedHook(void* item);
void SetInstanceAccept(BYTE accept);
// A copy of the library text, through the core's string service (previous text freed).
char* GetLibraryText(char* previous);
// The orientation cameras align with.
bool GetObjectOrientation(int object, vantor::core::ObjectOrientation* out);

// Device answers.
bool CanUseStencil();
bool HasUserClipPlane();
bool HasBumpEnvMap();
bool HasBlendDiffuseAlpha();
bool HasDotProduct3();
int FormatBitsPerPixel(int format);
DWORD VectorToColour(const D3DXVECTOR3& v, float alpha);

// The library's own state other object libraries read.
vantor::objects::world::StaticWorld* GetStaticWorld();
// The world deleted (its objects untracked first) and, when asked, a new empty one made
// without a root area; false when none was made.
bool ReplaceStaticWorld(bool makeNew);
IDirect3DDevice9* GetDevice();
CoreRecord* GetObjectLibraryCore();
// The device's capabilities as copied at set-up (all zero without a device).
const D3DCAPS9& DeviceCaps();
const vantor::core::ImageLinks& ImageServices();

}  // namespace vantor::objects::object
