// Solids made by the tests: boxes and spheres as convex faces with outward normals, and the
// divergence-theorem volume of a closed face set.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <memory>
#include <tuple>
#include <vector>

#include "objects/bsp/bsp_geometry.h"
#include "objects/bsp/bsp_tree.h"

namespace bsp_test {

namespace bsp = vantor::objects::bsp;
using bsp::cVector3;

inline std::unique_ptr<bsp::cFace> Triangle(const cVector3& a, const cVector3& b, const cVector3& c) {
    auto f = std::make_unique<bsp::cFace>();
    f->SetVertexCount(3);
    f->vertices[0].position = a;
    f->vertices[1].position = b;
    f->vertices[2].position = c;
    f->normal = bsp::Normalized(bsp::Cross(b - a, c - a));
    for (auto& v : f->vertices) v.normal = f->normal;
    return f;
}

// Twelve outward triangles, two per side, sides in the order -x, +x, -y, +y, -z, +z.
inline void AddBox(std::vector<std::unique_ptr<bsp::cFace>>& out, const cVector3& lo, const cVector3& hi) {
    auto p = [&](int i) { return cVector3(i & 1 ? hi.x : lo.x, i & 2 ? hi.y : lo.y, i & 4 ? hi.z : lo.z); };
    // Corner quads, counter-clockwise seen from outside.
    const int quads[6][4] = {{0, 4, 6, 2}, {1, 3, 7, 5}, {0, 1, 5, 4}, {2, 6, 7, 3}, {0, 2, 3, 1}, {4, 5, 7, 6}};
    for (const auto& q : quads) {
        out.push_back(Triangle(p(q[0]), p(q[1]), p(q[2])));
        out.push_back(Triangle(p(q[0]), p(q[2]), p(q[3])));
    }
}

// A UV sphere of rings x segments quads (triangles at the poles), outward.
inline void AddSphere(std::vector<std::unique_ptr<bsp::cFace>>& out, const cVector3& c, float r, int rings,
                      int segments) {
    const float pi = 3.14159265f;
    auto at = [&](int ring, int seg) {
        const float theta = pi * float(ring) / float(rings), phi = 2 * pi * float(seg % segments) / float(segments);
        return c +
               cVector3(r * std::sin(theta) * std::cos(phi), r * std::cos(theta), r * std::sin(theta) * std::sin(phi));
    };
    for (int i = 0; i < rings; ++i) {
        for (int j = 0; j < segments; ++j) {
            const cVector3 a = at(i, j), b = at(i, j + 1), d = at(i + 1, j), e = at(i + 1, j + 1);
            if (i != 0) out.push_back(Triangle(a, b, e));
            if (i != rings - 1) out.push_back(Triangle(a, e, d));
        }
    }
}

// A torus about the y axis (ring radius R, tube radius r) of around x tube quads, outward: a
// closed surface that is not convex.
inline void AddTorus(std::vector<std::unique_ptr<bsp::cFace>>& out, const cVector3& c, float R, float r, int around,
                     int tube) {
    const float pi = 3.14159265f;
    auto at = [&](int i, int j) {
        const float u = 2 * pi * float(i % around) / float(around), w = 2 * pi * float(j % tube) / float(tube);
        return c + cVector3((R + r * std::cos(w)) * std::cos(u), r * std::sin(w), (R + r * std::cos(w)) * std::sin(u));
    };
    for (int i = 0; i < around; ++i)
        for (int j = 0; j < tube; ++j) {
            out.push_back(Triangle(at(i, j), at(i, j + 1), at(i + 1, j + 1)));
            out.push_back(Triangle(at(i, j), at(i + 1, j + 1), at(i + 1, j)));
        }
}

inline std::vector<const bsp::cPolygon*> Pointers(const std::vector<std::unique_ptr<bsp::cFace>>& faces) {
    std::vector<const bsp::cPolygon*> out;
    for (const auto& f : faces) out.push_back(f.get());
    return out;
}

// Sum over fan triangles of p0 . (p1 x p2) / 6.
template <class Polygons>
double Volume(const Polygons& polygons) {
    double v = 0;
    for (const auto& p : polygons) {
        for (int k = 1; k + 1 < p->VertexCount(); ++k) {
            const cVector3 a = p->vertices[0].position, b = p->vertices[std::size_t(k)].position,
                           c = p->vertices[std::size_t(k + 1)].position;
            v += (double(a.x) * (double(b.y) * c.z - double(b.z) * c.y) +
                  double(a.y) * (double(b.z) * c.x - double(b.x) * c.z) +
                  double(a.z) * (double(b.x) * c.y - double(b.y) * c.x)) /
                 6.0;
        }
    }
    return v;
}

}  // namespace bsp_test
