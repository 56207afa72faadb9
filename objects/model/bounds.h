// Object bounds in object space: every frame's mesh placed by the frame's combined matrix,
// the cull radii the renderer tests, and the bounds an animation keeps per frame. Posing an
// animated object for its sampled frames goes through the poser the animation library
// installs (frames.h); without it the frames are sampled as they stand.
#pragma once

#include "objects/model/records.h"

namespace vantor::objects::model {

void AccumulateBoundsPoint(int mode, const D3DXVECTOR3& point, BoundsBlock& bounds, float& radiusSquared);
bool AccumulateMeshBounds(int mode, const MeshRecord* mesh, const D3DXMATRIX& matrix, BoundsBlock& bounds,
                          float& radiusSquared);
bool ComputeObjectBounds(ObjectRecord* object);

}  // namespace vantor::objects::model
