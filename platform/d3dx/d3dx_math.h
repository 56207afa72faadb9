// D3DX's maths as part of D3DX: the maths themselves live below the Direct3D device (in
// platform/d3dxmath), so that the device can use them too; D3DX callers include this.
#pragma once

#include "platform/d3dxmath/d3dx_math.h"
