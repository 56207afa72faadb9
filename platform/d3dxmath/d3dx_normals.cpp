// Angle-weighted vertex normals, smoothed across positions within the crease angle.
#include "platform/d3dxmath/d3dx_normals.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <unordered_map>
#include <vector>

namespace vantor::d3dx {

namespace {

struct Sum {
    double x = 0, y = 0, z = 0;
    void Add(const Sum& s, double w) { x += s.x * w, y += s.y * w, z += s.z * w; }
    double Length() const { return std::sqrt(x * x + y * y + z * z); }
};

Sum Minus(const D3DXVECTOR3& a, const D3DXVECTOR3& b) {
    return {double(a.x) - b.x, double(a.y) - b.y, double(a.z) - b.z};
}
double Dot(const Sum& a, const Sum& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }

// The angle between two edges leaving a corner.
double CornerAngle(const Sum& a, const Sum& b) {
    const double la = a.Length(), lb = b.Length();
    if (!(la > 0) || !(lb > 0)) return 0;
    return std::acos(std::clamp(Dot(a, b) / (la * lb), -1.0, 1.0));
}

bool SetUnit(const Sum& s, D3DXVECTOR3& out) {
    const double length = s.Length();
    if (!(length > 0) || !std::isfinite(length)) return false;
    out = D3DXVECTOR3(float(s.x / length), float(s.y / length), float(s.z / length));
    return true;
}

using Key = std::array<std::uint32_t, 3>;
struct KeyHash {
    std::size_t operator()(const Key& k) const {
        return std::size_t(k[0]) * 73856093u ^ std::size_t(k[1]) * 19349663u ^ std::size_t(k[2]) * 83492791u;
    }
};
// Positions equal as floats compare equal (-0 is 0).
Key PositionKey(const D3DXVECTOR3& p) {
    float f[3] = {p.x == 0 ? 0.0f : p.x, p.y == 0 ? 0.0f : p.y, p.z == 0 ? 0.0f : p.z};
    Key k;
    std::memcpy(k.data(), f, 12);
    return k;
}

}  // namespace

void ComputeVertexNormals(const D3DXVECTOR3* positions, std::size_t count, const std::uint32_t* corners,
                          std::size_t triangleCount, D3DXVECTOR3* normals) {
    if (!positions || !normals || count == 0) return;
    std::vector<Sum> own(count);
    for (std::size_t t = 0; corners && t < triangleCount; ++t) {
        const std::uint32_t c[3] = {corners[t * 3], corners[t * 3 + 1], corners[t * 3 + 2]};
        if (c[0] >= count || c[1] >= count || c[2] >= count) continue;
        const Sum e1 = Minus(positions[c[1]], positions[c[0]]), e2 = Minus(positions[c[2]], positions[c[0]]);
        Sum n{e1.y * e2.z - e1.z * e2.y, e1.z * e2.x - e1.x * e2.z, e1.x * e2.y - e1.y * e2.x};
        const double length = n.Length();
        if (!(length > 0) || !std::isfinite(length)) continue;
        n = {n.x / length, n.y / length, n.z / length};
        for (int k = 0; k < 3; ++k) {
            const D3DXVECTOR3& at = positions[c[k]];
            const double angle = CornerAngle(Minus(positions[c[(k + 1) % 3]], at),
                                             Minus(positions[c[(k + 2) % 3]], at));
            own[c[k]].Add(n, angle);
        }
    }
    // The vertices at each position, then every vertex smoothed with those near its normal.
    std::unordered_map<Key, std::vector<std::uint32_t>, KeyHash> places;
    places.reserve(count);
    for (std::size_t v = 0; v < count; ++v) places[PositionKey(positions[v])].push_back(std::uint32_t(v));
    Sum middle;
    for (std::size_t v = 0; v < count; ++v)
        middle.Add({positions[v].x, positions[v].y, positions[v].z}, 1.0 / double(count));
    for (std::size_t v = 0; v < count; ++v) {
        const std::vector<std::uint32_t>& shared = places[PositionKey(positions[v])];
        const double length = own[v].Length();
        Sum smoothed = own[v], any;
        for (std::uint32_t w : shared) {
            any.Add(own[w], 1);
            if (w == v || !(length > 0)) continue;
            const double other = own[w].Length();
            if (other > 0 && Dot(own[v], own[w]) >= double(kNormalCreaseCosine) * length * other)
                smoothed.Add(own[w], 1);
        }
        if (SetUnit(smoothed, normals[v]) || SetUnit(any, normals[v])) continue;
        const D3DXVECTOR3 kept = normals[v];
        if (std::isfinite(kept.x) && std::isfinite(kept.y) && std::isfinite(kept.z) &&
            (kept.x != 0 || kept.y != 0 || kept.z != 0)) {
            SetUnit({kept.x, kept.y, kept.z}, normals[v]);
            continue;
        }
        if (!SetUnit(Minus(positions[v], D3DXVECTOR3(float(middle.x), float(middle.y), float(middle.z))), normals[v]))
            normals[v] = D3DXVECTOR3(0, 1, 0);
    }
}

}  // namespace vantor::d3dx
