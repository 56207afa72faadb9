// The slab test: the ray's entry and exit parameters over the three pairs of box planes.
#include "platform/d3dxmath/d3dx_bounds.h"

#include <algorithm>

BOOL D3DXBoxBoundProbe(const D3DXVECTOR3* min, const D3DXVECTOR3* max, const D3DXVECTOR3* rayPosition,
                       const D3DXVECTOR3* rayDirection) {
    if (!min || !max || !rayPosition || !rayDirection) return FALSE;
    const float lo[3] = {min->x, min->y, min->z};
    const float hi[3] = {max->x, max->y, max->z};
    const float p[3] = {rayPosition->x, rayPosition->y, rayPosition->z};
    const float d[3] = {rayDirection->x, rayDirection->y, rayDirection->z};
    float enter = 0.0f;
    float leave = 3.402823466e+38f;
    for (int i = 0; i < 3; ++i) {
        if (d[i] == 0.0f) {
            if (p[i] < lo[i] || p[i] > hi[i]) return FALSE;  // parallel to the slab and outside it
            continue;
        }
        float t0 = (lo[i] - p[i]) / d[i];
        float t1 = (hi[i] - p[i]) / d[i];
        if (t0 > t1) std::swap(t0, t1);
        enter = std::max(enter, t0);
        leave = std::min(leave, t1);
        if (!(enter <= leave)) return FALSE;  // NaN refuses too
    }
    return TRUE;
}
