// Which lights the device takes: SetLight refuses any other, and the light library checks a
// changed light against the same rule so that it keeps the last light the device took.
#pragma once

#include <cmath>
#include <limits>

#include "platform/d3d9/d3d9.h"

namespace vantor::d3d9 {

// A usable distance for a point or spot light: its square must stay finite.
inline bool LightRangeIsUsable(float range) {
    return range >= 0.f && range <= std::sqrt(std::numeric_limits<float>::max());
}

inline bool LightIsUsable(const D3DLIGHT9& light) {
    if (light.Type < D3DLIGHT_POINT || light.Type > D3DLIGHT_DIRECTIONAL) return false;
    const D3DVECTOR& d = light.Direction;
    const bool aimed = light.Type != D3DLIGHT_POINT;
    if (aimed &&
        !(std::isfinite(d.x) && std::isfinite(d.y) && std::isfinite(d.z) && (d.x != 0.f || d.y != 0.f || d.z != 0.f)))
        return false;
    if (light.Type == D3DLIGHT_DIRECTIONAL) return true;
    // Attenuation divides the light: no term may be negative or NaN, and one must be above 0.
    const float a0 = light.Attenuation0, a1 = light.Attenuation1, a2 = light.Attenuation2;
    const float most = std::numeric_limits<float>::max();
    if (!(a0 >= 0.f && a1 >= 0.f && a2 >= 0.f && a0 <= most && a1 <= most && a2 <= most) ||
        (a0 == 0.f && a1 == 0.f && a2 == 0.f) || !LightRangeIsUsable(light.Range))
        return false;
    if (light.Type == D3DLIGHT_SPOT) {
        const float pi = 3.14159265358979f;
        if (!(light.Theta >= 0.f && light.Theta <= light.Phi && light.Phi <= pi) || !std::isfinite(light.Falloff))
            return false;
    }
    return true;
}

}  // namespace vantor::d3d9
