// Small services on meshes and objects that the loaders, the static world and the commands
// share: re-batch marks, track binding, ghost and filter settings, texture slots and effect
// sharing.
#pragma once

#include "objects/model/records.h"

namespace vantor::objects::model {

// The first mesh asking for a re-batch has its byte cleared; the object is marked instead.
void MarkObjectForRebatch(ObjectRecord* object);
// Total and end frame from the poses and the animation sets; false without tracks.
bool RebindTracksAndLength(ObjectRecord* object);

void SetMeshGhost(MeshRecord* mesh, BYTE on, int ghostMode);  // mode -1 keeps the mode
void SetMeshTextureFilter(MeshRecord* mesh, int filter, int mipFilter);
// Grows the slots to hold stage n (old slots kept at the front); false, nothing grown, for a
// stage past the device's (kTextureStages).
bool GrowTextureSlots(MeshRecord* mesh, int n);
// The source's slots into the destination (names, images, texture handles, settings shared);
// each copied extra texture gains a reference, released with the destination's slot.
void CopyMeshTextures(MeshRecord* destination, const MeshRecord* source);
// The destination shares the source's effect, not owning it; Share also disowns the source's.
void CopyMeshEffect(MeshRecord* destination, const MeshRecord* source);
void ShareMeshEffect(MeshRecord* destination, MeshRecord* source);

// Every vertex's normal from the faces around it, weighted by their angle there, smoothed with
// the vertices at its position within the crease angle, never zero (platform/d3dxmath/
// d3dx_normals.h); only for triangle lists, strips and fans whose layout has a position and a
// normal. Marks the vertices changed.
void GenerateMeshNormals(MeshRecord* mesh);

}  // namespace vantor::objects::model
