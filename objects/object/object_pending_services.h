// Services of object libraries, in the form their callers rely on: the effect library's
// re-attachment of a mesh's named effect, and the CSG operations of the BSP library still to
// come, which answer false (or 0) and change nothing until it lands. PerformObjectCsg is the
// object library's own loop over the two objects' meshes.
#pragma once

#include "objects/model/records.h"

namespace vantor::objects::object {

using vantor::objects::model::MeshRecord;

// Re-attaches the effect named in the mesh's effect file name; false: none attached.
bool AttachMeshEffect(MeshRecord* mesh, int loadTextures);

// The result replaces mesh a's geometry; b is not changed. False: nothing done.
bool CsgUnion(MeshRecord* a, const D3DXMATRIX& worldA, MeshRecord* b, const D3DXMATRIX& worldB);
bool CsgDifference(MeshRecord* a, const D3DXMATRIX& worldA, MeshRecord* b, const D3DXMATRIX& worldB);
bool CsgClip(MeshRecord* a, const D3DXMATRIX& worldA, MeshRecord* b, const D3DXMATRIX& worldB);
// Triangles of a inside b's transformed bounds removed when b is solid; the count removed.
int RemoveTrianglesInsideMesh(MeshRecord* a, const D3DXMATRIX& worldA, MeshRecord* b, const D3DXMATRIX& worldB);

enum class CsgOperation { kUnion = 1, kDifference = 2, kClip = 3, kRemoveInside = 4 };
// Both objects checked (instances refused); every mesh of a against every visible mesh of b,
// each in its own frame's world; a changed mesh drops its vertex backup and a is re-batched.
// False when a check failed.
bool PerformObjectCsg(int a, int b, CsgOperation operation);

}  // namespace vantor::objects::object
