// D3DX bound probes: whether a ray meets an axis-aligned box. Kept beside the maths so the
// collision libraries need no device.
#pragma once

#include "platform/d3dxmath/d3dx_math.h"

// TRUE when the ray from position along direction (both ways of the line are not taken: only
// points at or after the position) meets the box from min to max; a position inside counts.
BOOL D3DXBoxBoundProbe(const D3DXVECTOR3* min, const D3DXVECTOR3* max, const D3DXVECTOR3* rayPosition,
                       const D3DXVECTOR3* rayDirection);
