// Effect vertex layouts: a mesh drawn through an effect gains the vertex elements the effect's
// shaders read and it lacks (normal, colour, tangent, binormal; bone indices and weights as
// texture coordinate sets 1 and 2), filled by the tangent mender and the mesh's bones.
//
// What a caller must know: a mesh that already has every element asked for is left as it is
// (not converted, not mended, whatever its size). A mesh with more than 65,535 vertices that
// must gain elements, before or after the mender splits it, keeps its layout (and stores 7029). Gaining bone elements
// sets the mesh's shader-skinning byte (the processor no longer skins it).
#pragma once

#include "objects/model/records.h"
#include "platform/d3dxmesh/d3dx_mesh.h"

namespace vantor::objects::effects {

void ConvertMeshForEffect(model::MeshRecord* mesh, bool wantNormals, bool wantTangents, bool wantBinormals,
                          bool wantColour, bool wantBones);
void ConvertMeshForEffectNoBinormals(model::MeshRecord* mesh, bool wantNormals, bool wantTangents, bool wantColour,
                                     bool wantBones);

// The input passed through the tangent mender into a new mesh of its own declaration (the
// input released), or the input itself when it cannot be. The added flags say which of normal,
// tangent and binormal the input gained empty, so that the mender makes them rather than
// taking the empty ones; fixTangents splits at creases, fixCylindrical repairs texture wraps,
// weightNormals sums face normals unnormalised.
ID3DXMesh* BuildEffectMesh(ID3DXMesh* input, bool normalAdded, bool tangentAdded, bool binormalAdded, bool fixTangents,
                           bool fixCylindrical, bool weightNormals);
ID3DXMesh* BuildEffectMeshDefault(ID3DXMesh* input, bool fixTangents, bool fixCylindrical, bool weightNormals);

}  // namespace vantor::objects::effects
