// The point of a triangle nearest a given point, for the collision sweeps of the objects and
// the levels: one routine over any vector type with +, - and * by a scalar, and its dot product
// passed in (float for the levels' D3DX vectors, double for the objects' sweep).
#pragma once

namespace vantor::d3dxmath {

// By the region of the triangle abc (a corner, an edge or the face) that p falls in.
template <class Vector, class DotProduct>
Vector ClosestPointOnTriangle(const Vector& p, const Vector& a, const Vector& b, const Vector& c, DotProduct dot) {
    const Vector ab = b - a, ac = c - a, ap = p - a;
    const auto d1 = dot(ab, ap), d2 = dot(ac, ap);
    if (d1 <= 0 && d2 <= 0) return a;
    const Vector bp = p - b;
    const auto d3 = dot(ab, bp), d4 = dot(ac, bp);
    if (d3 >= 0 && d4 <= d3) return b;
    const auto vc = d1 * d4 - d3 * d2;
    if (vc <= 0 && d1 >= 0 && d3 <= 0) return a + ab * (d1 / (d1 - d3));
    const Vector cp = p - c;
    const auto d5 = dot(ab, cp), d6 = dot(ac, cp);
    if (d6 >= 0 && d5 <= d6) return c;
    const auto vb = d5 * d2 - d1 * d6;
    if (vb <= 0 && d2 >= 0 && d6 <= 0) return a + ac * (d2 / (d2 - d6));
    const auto va = d3 * d6 - d5 * d4;
    if (va <= 0 && d4 - d3 >= 0 && d5 - d6 >= 0) return b + (c - b) * ((d4 - d3) / ((d4 - d3) + (d5 - d6)));
    const auto scale = 1 / (va + vb + vc);
    return a + ab * (vb * scale) + ac * (vc * scale);
}

}  // namespace vantor::d3dxmath
