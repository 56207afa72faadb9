// How far one triangle surface lies from another, by sampling: points spread over the first
// surface by area (a seeded generator, the same points every run) and, for each, the nearest
// point of the second surface found by brute force over its triangles, in double. Both ways,
// relative to the diagonal of the first surface's bounds.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

namespace vantor::testing {

struct Surface {
    std::vector<float> positions;  // three per vertex
    std::vector<uint32_t> indices;
};

struct SurfaceDistance {
    double largest = 0, mean = 0;  // shares of the diagonal
};

// Plain double maths for reference answers: points, the closest point of a triangle.
namespace reference {

struct P {
    double x, y, z;
};
inline P Sub(P a, P b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
inline P operator-(P a, P b) { return Sub(a, b); }
inline P Add(P a, P b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
inline P operator+(P a, P b) { return Add(a, b); }
inline P Mul(P a, double s) { return {a.x * s, a.y * s, a.z * s}; }
inline P operator*(P a, double s) { return Mul(a, s); }
inline double Dot(P a, P b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
inline P At(const Surface& s, uint32_t v) {
    return {s.positions[std::size_t(v) * 3], s.positions[std::size_t(v) * 3 + 1], s.positions[std::size_t(v) * 3 + 2]};
}

// The closest point of triangle abc to p, by the region p falls in.
inline P Closest(P p, P a, P b, P c) {
    const P ab = Sub(b, a), ac = Sub(c, a), ap = Sub(p, a);
    const double d1 = Dot(ab, ap), d2 = Dot(ac, ap);
    if (d1 <= 0 && d2 <= 0) return a;
    const P bp = Sub(p, b);
    const double d3 = Dot(ab, bp), d4 = Dot(ac, bp);
    if (d3 >= 0 && d4 <= d3) return b;
    const double vc = d1 * d4 - d3 * d2;
    if (vc <= 0 && d1 >= 0 && d3 <= 0) return Add(a, Mul(ab, d1 / (d1 - d3)));
    const P cp = Sub(p, c);
    const double d5 = Dot(ab, cp), d6 = Dot(ac, cp);
    if (d6 >= 0 && d5 <= d6) return c;
    const double vb = d5 * d2 - d1 * d6;
    if (vb <= 0 && d2 >= 0 && d6 <= 0) return Add(a, Mul(ac, d2 / (d2 - d6)));
    const double va = d3 * d6 - d5 * d4;
    if (va <= 0 && d4 - d3 >= 0 && d5 - d6 >= 0) return Add(b, Mul(Sub(c, b), (d4 - d3) / ((d4 - d3) + (d5 - d6))));
    const double scale = 1.0 / (va + vb + vc);
    return Add(a, Add(Mul(ab, vb * scale), Mul(ac, vc * scale)));
}

inline double Area(P a, P b, P c) {
    const P u = Sub(b, a), v = Sub(c, a);
    const P n{u.y * v.z - u.z * v.y, u.z * v.x - u.x * v.z, u.x * v.y - u.y * v.x};
    return 0.5 * std::sqrt(Dot(n, n));
}

// From samples of a to b.
inline void OneWay(const Surface& a, const Surface& b, int samples, double diagonal, SurfaceDistance& out) {
    std::vector<double> cumulative;
    double total = 0;
    for (std::size_t t = 0; t + 2 < a.indices.size(); t += 3) {
        total += Area(At(a, a.indices[t]), At(a, a.indices[t + 1]), At(a, a.indices[t + 2]));
        cumulative.push_back(total);
    }
    if (!(total > 0) || b.indices.size() < 3) return;
    uint64_t state = 0x5eed5eedULL;
    auto unit = [&] {
        state = state * 6364136223846793005ULL + 1442695040888963407ULL;
        return double(state >> 11) / double(1ULL << 53);
    };
    double sum = 0;
    for (int s = 0; s < samples; ++s) {
        const std::size_t t = std::size_t(std::lower_bound(cumulative.begin(), cumulative.end(), unit() * total) -
                                          cumulative.begin());
        const std::size_t k = std::min(t, cumulative.size() - 1) * 3;
        double u = unit(), v = unit();
        if (u + v > 1) u = 1 - u, v = 1 - v;
        const P p0 = At(a, a.indices[k]);
        const P p = Add(p0, Add(Mul(Sub(At(a, a.indices[k + 1]), p0), u), Mul(Sub(At(a, a.indices[k + 2]), p0), v)));
        double least = 1e300;
        for (std::size_t j = 0; j + 2 < b.indices.size(); j += 3) {
            const P q = Closest(p, At(b, b.indices[j]), At(b, b.indices[j + 1]), At(b, b.indices[j + 2]));
            least = std::min(least, Dot(Sub(p, q), Sub(p, q)));
        }
        const double d = std::sqrt(least) / diagonal;
        out.largest = std::max(out.largest, d);
        sum += d;
    }
    out.mean = std::max(out.mean, sum / samples);
}

}  // namespace reference

inline SurfaceDistance DistanceBetween(const Surface& original, const Surface& simplified, int samples) {
    double low[3] = {1e300, 1e300, 1e300}, high[3] = {-1e300, -1e300, -1e300};
    for (std::size_t i = 0; i < original.positions.size(); ++i) {
        low[i % 3] = std::min(low[i % 3], double(original.positions[i]));
        high[i % 3] = std::max(high[i % 3], double(original.positions[i]));
    }
    const double diagonal = std::sqrt((high[0] - low[0]) * (high[0] - low[0]) +
                                      (high[1] - low[1]) * (high[1] - low[1]) +
                                      (high[2] - low[2]) * (high[2] - low[2]));
    SurfaceDistance d;
    if (!(diagonal > 0)) return d;
    reference::OneWay(original, simplified, samples, diagonal, d);
    reference::OneWay(simplified, original, samples, diagonal, d);
    return d;
}

}  // namespace vantor::testing
