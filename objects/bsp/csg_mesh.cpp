// Mesh transforms, the weld and the box removal shared by the solid-geometry operations.
#include "objects/bsp/csg_mesh.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <unordered_map>

#include "objects/bsp/bsp_limits.h"
#include "objects/collision/box_tests.h"
#include "objects/geometry/voxel.h"
#include "objects/model/mesh_data.h"

namespace vantor::objects::bsp {

namespace model = vantor::objects::model;

namespace {

// The offset of a vector element in every vertex, or -1 when the mesh cannot be walked.
int ElementOffset(const MeshRecord& mesh, int entry, bool present) {
    model::FvfLayout layout;
    if (!model::GetMeshVertexLayout(mesh, layout) || !present) return -1;
    if (mesh.stride < 12 || mesh.vertexCount <= 0 ||
        mesh.vertexData.size() < std::size_t(mesh.vertexCount) * std::size_t(mesh.stride)) {
        return -1;
    }
    const int offset = layout.entry[entry] * 4;
    return offset + 12 <= mesh.stride ? offset : -1;
}

template <class Apply>
void ForEachVector(MeshRecord* mesh, int offset, Apply apply) {
    for (int v = 0; v < mesh->vertexCount; ++v) {
        std::uint8_t* at = mesh->vertexData.data() + std::size_t(v) * std::size_t(mesh->stride) + offset;
        D3DXVECTOR3 p;
        std::memcpy(&p, at, 12);
        apply(p);
        std::memcpy(at, &p, 12);
    }
}

// All eight corners of a box through the matrix, sorted per axis.
void TransformBox(const D3DXVECTOR3& lo, const D3DXVECTOR3& hi, const D3DXMATRIX& m, D3DXVECTOR3& outLo,
                  D3DXVECTOR3& outHi) {
    for (int k = 0; k < 8; ++k) {
        const D3DXVECTOR3 corner(k & 1 ? hi.x : lo.x, k & 2 ? hi.y : lo.y, k & 4 ? hi.z : lo.z);
        D3DXVECTOR3 p;
        D3DXVec3TransformCoord(&p, &corner, &m);
        if (k == 0) {
            outLo = outHi = p;
        } else {
            D3DXVec3Minimize(&outLo, &outLo, &p);
            D3DXVec3Maximize(&outHi, &outHi, &p);
        }
    }
}

// The weld's key: the eight floats, negative zero as zero (it compares equal).
struct VertexKey {
    float f[8];
    bool operator==(const VertexKey& o) const { return std::memcmp(f, o.f, sizeof f) == 0; }
};
struct VertexKeyHash {
    std::size_t operator()(const VertexKey& k) const {
        std::uint32_t words[8];
        std::memcpy(words, k.f, sizeof words);
        std::size_t h = 1469598103934665603ull;
        for (std::uint32_t w : words) h = (h ^ w) * 1099511628211ull;
        return h;
    }
};
VertexKey KeyOf(const cVertex& v) {
    VertexKey k;
    std::memcpy(k.f, &v, sizeof k.f);
    for (float& x : k.f) {
        if (x == 0.0f) x = 0.0f;
    }
    return k;
}

// Integer cell of a point on a grid of the given cell size.
struct CellKey {
    std::int64_t x, y, z;
    bool operator==(const CellKey& o) const { return x == o.x && y == o.y && z == o.z; }
};
struct CellKeyHash {
    std::size_t operator()(const CellKey& k) const {
        return std::size_t(k.x * 73856093) ^ std::size_t(k.y * 19349663) ^ std::size_t(k.z * 83492791);
    }
};
CellKey CellOf(const cVector3& p, double size) {
    return {std::int64_t(std::floor(p.x / size)), std::int64_t(std::floor(p.y / size)),
            std::int64_t(std::floor(p.z / size))};
}

struct Corner {
    int point;
    cVertex vertex;
};
struct SurfaceTriangle {
    Corner c[3];
    bool Collapsed() const { return c[0].point == c[1].point || c[1].point == c[2].point || c[0].point == c[2].point; }
};

// The corner a fraction t of the way from a to b, standing on point p.
Corner Between(const Corner& a, const Corner& b, float t, int p, const cVector3& at) {
    Corner out{p, a.vertex};
    out.vertex.position = at;
    out.vertex.normal = Normalized(a.vertex.normal + (b.vertex.normal - a.vertex.normal) * t);
    out.vertex.u = a.vertex.u + (b.vertex.u - a.vertex.u) * t;
    out.vertex.v = a.vertex.v + (b.vertex.v - a.vertex.v) * t;
    return out;
}

// Whether q lies within the tolerance of the segment from a to b and farther than it from both
// ends; t is then its fraction of the way.
bool LiesInside(const cVector3& a, const cVector3& b, const cVector3& q, double tol, double& t) {
    const double dx = double(b.x) - a.x, dy = double(b.y) - a.y, dz = double(b.z) - a.z;
    const double length2 = dx * dx + dy * dy + dz * dz;
    if (length2 <= tol * tol) return false;
    const double ends = tol / std::sqrt(length2);
    const double qx = double(q.x) - a.x, qy = double(q.y) - a.y, qz = double(q.z) - a.z;
    t = (qx * dx + qy * dy + qz * dz) / length2;
    if (t <= ends || t >= 1 - ends) return false;
    const double ox = qx - t * dx, oy = qy - t * dy, oz = qz - t * dz;
    return ox * ox + oy * oy + oz * oz <= tol * tol;
}

// A needle: a corner of the triangle lies on its opposite edge.
bool OnOwnEdge(const SurfaceTriangle& tri, const std::vector<cVector3>& points, double tol) {
    double t = 0;
    for (int k = 0; k < 3; ++k) {
        if (LiesInside(points[std::size_t(tri.c[k].point)], points[std::size_t(tri.c[(k + 1) % 3].point)],
                       points[std::size_t(tri.c[(k + 2) % 3].point)], tol, t)) {
            return true;
        }
    }
    return false;
}

struct EdgeHash {
    std::size_t operator()(const std::pair<int, int>& e) const {
        return std::size_t(e.first) * 73856093u ^ std::size_t(e.second) * 19349663u;
    }
};

}  // namespace

bool CloseSurface(std::vector<cVertex>& sequence, float tolerance, bool solid,
                  const std::vector<cVector3>* fixedCorners) {
    const std::size_t count = sequence.size() / 3 * 3;
    if (count == 0) return true;
    const double tol = std::max(double(tolerance), 1e-12);
    try {
        // Corners nearer than twice the tolerance become the first of them: an edge left is
        // longer than that, so a point within the tolerance of an edge is clearly inside it or
        // off it, the same for both triangles of the edge.
        const double weldTol = kWeldEdgeTolerances * tol;
        std::vector<cVector3> points;
        std::vector<std::uint8_t> pointFixed;
        std::unordered_map<CellKey, std::vector<int>, CellKeyHash> weld;
        // The operands' own corners stay where they are and apart: only the corners the cuts
        // made move onto them (or onto each other). A face an operand and the result share then
        // keeps its plane exactly, so a later operation on both still finds them one plane.
        std::unordered_map<VertexKey, int, VertexKeyHash> fixedPoint;
        auto positionKey = [](const cVector3& p) {
            cVertex v(p);
            v.normal = {0, 0, 0};
            v.u = v.v = 0;
            return KeyOf(v);
        };
        if (fixedCorners) {
            std::unordered_map<VertexKey, bool, VertexKeyHash> isFixed;
            for (const cVector3& p : *fixedCorners) isFixed.emplace(positionKey(p), true);
            for (std::size_t c = 0; c < count; ++c) {
                const cVector3& p = sequence[c].position;
                const VertexKey key = positionKey(p);
                if (!isFixed.count(key) || fixedPoint.count(key)) continue;
                fixedPoint.emplace(key, int(points.size()));
                weld[CellOf(p, weldTol)].push_back(int(points.size()));
                points.push_back(p);
                pointFixed.push_back(1);
            }
        }
        std::vector<SurfaceTriangle> work;
        work.reserve(count / 3);
        for (std::size_t t = 0; t < count; t += 3) {
            SurfaceTriangle tri;
            for (int k = 0; k < 3; ++k) {
                const cVertex& v = sequence[t + std::size_t(k)];
                int found = -1;
                if (!fixedPoint.empty()) {
                    const auto at = fixedPoint.find(positionKey(v.position));
                    if (at != fixedPoint.end()) found = at->second;
                }
                const CellKey cell = CellOf(v.position, weldTol);
                // A fixed corner near is taken before any other.
                for (std::int64_t dx = -1; dx <= 1 && (found < 0 || !pointFixed[std::size_t(found)]); ++dx)
                    for (std::int64_t dy = -1; dy <= 1; ++dy)
                        for (std::int64_t dz = -1; dz <= 1; ++dz) {
                            const auto it = weld.find({cell.x + dx, cell.y + dy, cell.z + dz});
                            if (it == weld.end()) continue;
                            for (int p : it->second) {
                                if (found >= 0 && (pointFixed[std::size_t(found)] || !pointFixed[std::size_t(p)]))
                                    continue;
                                if (NearlyEqual(points[std::size_t(p)], v.position, float(weldTol)) ||
                                    points[std::size_t(p)] == v.position)
                                    found = p;
                            }
                        }
                if (found < 0) {
                    found = int(points.size());
                    points.push_back(v.position);
                    pointFixed.push_back(0);
                    weld[cell].push_back(found);
                }
                tri.c[k] = {found, v};
                tri.c[k].vertex.position = points[std::size_t(found)];
            }
            if (!tri.Collapsed()) work.push_back(tri);
        }
        // The points on a coarser grid, for finding those that lie on an edge.
        cBox box;
        for (const cVector3& p : points) box.AddPoint(p);
        const double diagonal = double((box.maximum - box.minimum).Length());
        // About one point a cell over a surface.
        const double cell = std::max(tol * 4, diagonal / std::max(1.0, std::sqrt(double(points.size()))));
        std::unordered_map<CellKey, std::vector<int>, CellKeyHash> grid;
        for (std::size_t p = 0; p < points.size(); ++p) grid[CellOf(points[p], cell)].push_back(int(p));
        std::vector<SurfaceTriangle> done;
        // The points lying on each edge, found once for the edge whichever triangle asks, so the
        // two triangles of an edge split it alike.
        std::unordered_map<std::pair<int, int>, std::vector<std::pair<double, int>>, EdgeHash> along;
        auto pointsOn = [&](int from, int to) -> const std::vector<std::pair<double, int>>& {
            const auto [it, added] = along.try_emplace({from, to});
            if (!added) return it->second;
            std::vector<std::pair<double, int>>& onEdge = it->second;
            const cVector3 pa = points[std::size_t(from)], pb = points[std::size_t(to)];
            if ((pb - pa).SquaredLength() <= float(tol * tol)) return onEdge;
            const cVector3 margin{float(tol), float(tol), float(tol)};
            const CellKey lo = CellOf(Minimum(pa, pb) - margin, cell), hi = CellOf(Maximum(pa, pb) + margin, cell);
            double t = 0;
            for (std::int64_t x = lo.x; x <= hi.x; ++x)
                for (std::int64_t y = lo.y; y <= hi.y; ++y)
                    for (std::int64_t z = lo.z; z <= hi.z; ++z) {
                        const auto found = grid.find({x, y, z});
                        if (found == grid.end()) continue;
                        for (int p : found->second)
                            if (p != from && p != to && LiesInside(pa, pb, points[std::size_t(p)], tol, t))
                                onEdge.emplace_back(t, p);
                    }
            std::sort(onEdge.begin(), onEdge.end());
            return onEdge;
        };
        auto area = [&](const Corner& a, const Corner& b, const Corner& c, const cVector3& normal) {
            const cVector3 pa = points[std::size_t(a.point)];
            return double(Dot(Cross(points[std::size_t(b.point)] - pa, points[std::size_t(c.point)] - pa), normal));
        };
        // Each triangle becomes the polygon of its corners and the points on its edges, cut into
        // triangles ear by ear, the best-shaped ear first; a needle (a corner on its opposite edge)
        // goes, its neighbours meeting across it.
        std::vector<Corner> polygon;
        std::vector<std::uint8_t> sides;  // per polygon corner, the triangle's edges it lies on
        auto splitAtPoints = [&] {
            done.clear();
            done.reserve(work.size());
            for (const SurfaceTriangle& tri : work) {
                if (OnOwnEdge(tri, points, tol)) continue;
                polygon.clear();
                sides.clear();
                for (int k = 0; k < 3; ++k) {
                    const Corner &a = tri.c[k], &b = tri.c[(k + 1) % 3];
                    polygon.push_back(a);
                    sides.push_back(std::uint8_t(1u << k | 1u << (k + 2) % 3));
                    const bool forward = a.point < b.point;
                    const auto& on = forward ? pointsOn(a.point, b.point) : pointsOn(b.point, a.point);
                    for (std::size_t i = 0; i < on.size(); ++i) {
                        const auto& [t, p] = on[forward ? i : on.size() - 1 - i];
                        polygon.push_back(Between(a, b, float(forward ? t : 1 - t), p, points[std::size_t(p)]));
                        sides.push_back(std::uint8_t(1u << k));
                    }
                }
                const cVector3 pa = points[std::size_t(tri.c[0].point)];
                const cVector3 normal = Cross(points[std::size_t(tri.c[1].point)] - pa,
                                              points[std::size_t(tri.c[2].point)] - pa);
                while (polygon.size() > 3) {
                    std::size_t best = 0, flattest = 0;
                    double bestShape = -1, flattestArea = -1e300;
                    const std::size_t n = polygon.size();
                    for (std::size_t i = 0; i < n; ++i) {
                        const Corner &u = polygon[(i + n - 1) % n], &v = polygon[i], &w = polygon[(i + 1) % n];
                        const double twice = area(u, v, w, normal);
                        if (twice > flattestArea) {
                            flattestArea = twice;
                            flattest = i;
                        }
                        // An ear whose far side runs along an edge of the triangle would pass
                        // the points on that edge.
                        if (sides[(i + n - 1) % n] & sides[(i + 1) % n]) continue;
                        if (twice <= 0) continue;
                        const cVector3 pu = points[std::size_t(u.point)], pv = points[std::size_t(v.point)],
                                       pw = points[std::size_t(w.point)];
                        const double longest = std::max(
                            {(pv - pu).SquaredLength(), (pw - pv).SquaredLength(), (pu - pw).SquaredLength()});
                        const double shape = twice / std::max(longest, 1e-300);
                        if (shape > bestShape) {
                            bestShape = shape;
                            best = i;
                        }
                    }
                    // No ear of area left (corners in a line): the flattest still goes as a
                    // triangle, so every edge of the piece stays, and a needle it makes is
                    // dropped in a later round with its neighbour split across it.
                    if (bestShape < 0) best = flattest;
                    const SurfaceTriangle ear{{polygon[(best + n - 1) % n], polygon[best], polygon[(best + 1) % n]}};
                    if (!ear.Collapsed()) done.push_back(ear);
                    polygon.erase(polygon.begin() + std::ptrdiff_t(best));
                    sides.erase(sides.begin() + std::ptrdiff_t(best));
                }
                if (polygon.size() == 3) {
                    const SurfaceTriangle last{{polygon[0], polygon[1], polygon[2]}};
                    if (!last.Collapsed()) done.push_back(last);
                }
            }
            work.clear();
        };
        splitAtPoints();
        // Triangles on the same three points: those facing one way cancel those facing the
        // other, and of what is left one stays.
        auto rotated = [](const SurfaceTriangle& t) {
            int first = 0;
            for (int k = 1; k < 3; ++k)
                if (t.c[k].point < t.c[first].point) first = k;
            return std::array<int, 3>{t.c[first].point, t.c[(first + 1) % 3].point, t.c[(first + 2) % 3].point};
        };
        struct KeyHash {
            std::size_t operator()(const std::array<int, 3>& k) const {
                return std::size_t(k[0]) * 73856093u ^ std::size_t(k[1]) * 19349663u ^ std::size_t(k[2]) * 83492791u;
            }
        };
        auto cancel = [&](const std::vector<SurfaceTriangle>& from, std::vector<SurfaceTriangle>& to) {
            std::unordered_map<std::array<int, 3>, int, KeyHash> facing;
            for (const SurfaceTriangle& t : from) ++facing[rotated(t)];
            std::unordered_map<std::array<int, 3>, bool, KeyHash> kept;
            to.clear();
            for (const SurfaceTriangle& t : from) {
                const std::array<int, 3> key = rotated(t);
                const auto other = facing.find({key[0], key[2], key[1]});
                const int net = facing[key] - (other == facing.end() ? 0 : other->second);
                if (net > 0 && kept.emplace(key, true).second) to.push_back(t);
            }
        };
        std::vector<SurfaceTriangle> surface;
        cancel(done, surface);
        // An ear cut from a thin piece can itself be a needle: it goes and what it touched is
        // split again, a few rounds at most.
        for (int round = 0; round < kNeedleRounds; ++round) {
            bool any = false;
            for (const SurfaceTriangle& t : surface) any = any || OnOwnEdge(t, points, tol);
            if (!any) break;
            work.swap(surface);
            splitAtPoints();
            cancel(done, surface);
        }
        // Two sheets on one plane facing apart are a wall of no thickness, however each is cut
        // into triangles: a triangle whose middle lies on a triangle facing the other way goes.
        if (solid) {
            auto at = [&](const SurfaceTriangle& t, int k) { return points[std::size_t(t.c[k].point)]; };
            std::vector<cVector3> normals(surface.size());
            std::unordered_map<CellKey, std::vector<int>, CellKeyHash> cells;
            for (std::size_t i = 0; i < surface.size(); ++i) {
                // A needle has no plane to speak of: it neither is nor meets a sheet (its edges
                // are its neighbours' and its corners lie in a line).
                if (OnOwnEdge(surface[i], points, tol)) continue;
                normals[i] = Normalized(
                    Cross(at(surface[i], 1) - at(surface[i], 0), at(surface[i], 2) - at(surface[i], 0)));
                const CellKey lo = CellOf(Minimum(Minimum(at(surface[i], 0), at(surface[i], 1)), at(surface[i], 2)),
                                          cell);
                const CellKey hi = CellOf(Maximum(Maximum(at(surface[i], 0), at(surface[i], 1)), at(surface[i], 2)),
                                          cell);
                for (std::int64_t x = lo.x; x <= hi.x; ++x)
                    for (std::int64_t y = lo.y; y <= hi.y; ++y)
                        for (std::int64_t z = lo.z; z <= hi.z; ++z) cells[{x, y, z}].push_back(int(i));
            }
            std::vector<std::uint8_t> wall(surface.size(), 0);
            for (std::size_t i = 0; i < surface.size(); ++i) {
                if (normals[i].SquaredLength() == 0) continue;
                const cVector3 middle = (at(surface[i], 0) + at(surface[i], 1) + at(surface[i], 2)) * (1.0f / 3.0f);
                const auto found = cells.find(CellOf(middle, cell));
                if (found == cells.end()) continue;
                for (int j : found->second) {
                    if (Dot(normals[i], normals[std::size_t(j)]) > -kOppositeSheets) continue;
                    const SurfaceTriangle& o = surface[std::size_t(j)];
                    const cVector3 n = normals[std::size_t(j)];
                    if (std::fabs(Dot(middle - at(o, 0), n)) > float(tol)) continue;
                    bool inside = true;
                    for (int k = 0; k < 3 && inside; ++k) {
                        const cVector3 edge = at(o, (k + 1) % 3) - at(o, k);
                        inside = Dot(Cross(edge, middle - at(o, k)), n) >= -float(tol) * edge.Length();
                    }
                    if (inside) {
                        wall[i] = 1;
                        break;
                    }
                }
            }
            std::size_t kept = 0;
            for (std::size_t i = 0; i < surface.size(); ++i)
                if (!wall[i]) surface[kept++] = surface[i];
            surface.resize(kept);
        }
        // What the tree's float cuts still leave open (a fragment kept or dropped against its
        // neighbours) is small: each loop of edges without their reverse is closed by a fan.
        std::unordered_map<std::pair<int, int>, int, EdgeHash> edges;
        std::unordered_map<int, Corner> cornerAt;
        for (const SurfaceTriangle& t : surface)
            for (int k = 0; k < 3; ++k) {
                ++edges[{t.c[k].point, t.c[(k + 1) % 3].point}];
                cornerAt.emplace(t.c[k].point, t.c[k]);
            }
        std::unordered_map<int, std::vector<int>> open;  // the missing reverse edges, from -> to
        for (const auto& [edge, n] : edges) {
            const auto back = edges.find({edge.second, edge.first});
            for (int k = n - (back == edges.end() ? 0 : back->second); k > 0; --k)
                open[edge.second].push_back(edge.first);
        }
        bool filled = false;
        if (!solid) open.clear();
        // A long rim is no crack of the cuts: a fan over it would be a surface of its own.
        // The rim is cut ear by ear, the best-shaped ear (about the rim's mean plane) first, so a
        // rim with corners in a line gets no needle across them (which the split after would drop).
        auto fill = [&](std::vector<int> loop) {
            if (loop.size() > kLongestFilledRim) return;
            auto p = [&](int k) { return points[std::size_t(k)]; };
            cVector3 normal{0, 0, 0};
            for (std::size_t k = 0; k < loop.size(); ++k)
                normal = normal + Cross(p(loop[k]), p(loop[(k + 1) % loop.size()]));
            while (loop.size() >= 3) {
                const std::size_t n = loop.size();
                std::size_t best = 0;
                double bestShape = -1e300;
                for (std::size_t i = 0; i < n && n > 3; ++i) {
                    const cVector3 pu = p(loop[(i + n - 1) % n]), pv = p(loop[i]), pw = p(loop[(i + 1) % n]);
                    const double longest = std::max(
                        {(pv - pu).SquaredLength(), (pw - pv).SquaredLength(), (pu - pw).SquaredLength()});
                    const double shape = double(Dot(Cross(pv - pu, pw - pu), normal)) / std::max(longest, 1e-300);
                    if (shape > bestShape) {
                        bestShape = shape;
                        best = i;
                    }
                }
                SurfaceTriangle ear{{cornerAt.at(loop[(best + n - 1) % n]), cornerAt.at(loop[best]),
                                     cornerAt.at(loop[(best + 1) % n])}};
                if (!ear.Collapsed()) {
                    surface.push_back(ear);
                    filled = true;
                }
                loop.erase(loop.begin() + std::ptrdiff_t(best));
            }
        };
        // Each rim is walked edge by edge; where the walk comes back to a corner it passed, the
        // loop since then is a rim of its own (two rims meeting at a corner are two fans, not
        // one over both), and a walk that ends without closing is left open.
        std::vector<int> path;
        for (auto& [start, ends] : open)
            while (!ends.empty()) {
                path.assign(1, start);
                int at = start;
                while (path.size() <= points.size()) {
                    auto found = open.find(at);
                    if (found == open.end() || found->second.empty()) break;
                    const int next = found->second.back();
                    found->second.pop_back();
                    at = next;
                    const auto again = std::find(path.begin(), path.end(), next);
                    if (again == path.end()) {
                        path.push_back(next);
                        continue;
                    }
                    fill(std::vector<int>(again, path.end()));
                    path.erase(again + 1, path.end());
                }
            }
        if (filled) {
            // The fill is cut from the rim's own corners, each rim edge taken once the other
            // way round: it is not split again (its edges may pass near corners of the thin
            // rim, and splitting there would lay a second sheet over the rim's edges); a fill
            // that repeats a triangle of the other way round cancels with it.
            work.swap(surface);
            cancel(work, surface);
        }
        std::vector<cVertex> out;
        out.reserve(surface.size() * 3);
        for (const SurfaceTriangle& t : surface)
            for (const Corner& c : t.c) out.push_back(c.vertex);
        sequence.swap(out);
    } catch (const std::bad_alloc&) {
        return false;
    }
    return true;
}

void TransformMeshPositions(MeshRecord* mesh, const D3DXMATRIX& matrix) {
    if (!mesh) return;
    model::FvfLayout layout;
    if (!model::GetMeshVertexLayout(*mesh, layout)) return;
    const int offset = ElementOffset(*mesh, model::kLayoutX, layout.HasPosition());
    if (offset < 0) return;
    ForEachVector(mesh, offset, [&](D3DXVECTOR3& p) { D3DXVec3TransformCoord(&p, &p, &matrix); });
    model::MarkVerticesChanged(*mesh);
}

void TransformMeshNormals(MeshRecord* mesh, const D3DXMATRIX& inverseTranspose) {
    if (!mesh) return;
    model::FvfLayout layout;
    if (!model::GetMeshVertexLayout(*mesh, layout)) return;
    const int offset = ElementOffset(*mesh, model::kLayoutNormalX, layout.HasNormal());
    if (offset < 0) return;
    ForEachVector(mesh, offset, [&](D3DXVECTOR3& n) {
        D3DXVec3TransformNormal(&n, &n, &inverseTranspose);
        const float length = D3DXVec3Length(&n);
        if (length > 0.0f) n /= length;
    });
}

bool VerticesEqual(const cVertex& a, const cVertex& b) {
    return a.position == b.position && a.normal == b.normal && a.u == b.u && a.v == b.v;
}

bool RebuildMeshFromTriangles(MeshRecord* mesh, const std::vector<cVertex>& sequence) {
    if (!mesh || mesh->fvf != kCompilerFvf || mesh->stride != int(sizeof(cVertex))) return false;
    // Checked before anything of the mesh is let go.
    if (sequence.size() > std::size_t(model::kMaxIndices16)) return false;
    std::vector<cVertex> distinct;
    std::vector<std::uint32_t> indexes;
    try {
        std::unordered_map<VertexKey, std::uint32_t, VertexKeyHash> first;
        indexes.reserve(sequence.size());
        for (const cVertex& v : sequence) {
            const auto [it, added] = first.emplace(KeyOf(v), std::uint32_t(distinct.size()));
            if (added) distinct.push_back(v);
            indexes.push_back(it->second);
        }
    } catch (const std::bad_alloc&) {
        return false;
    }
    MeshRecord rebuilt;
    if (!model::SetupMesh(&rebuilt, mesh->fvf, int(distinct.size()), int(sequence.size()))) return false;
    if (!distinct.empty()) std::memcpy(rebuilt.vertexData.data(), distinct.data(), distinct.size() * sizeof(cVertex));
    std::copy(indexes.begin(), indexes.end(), rebuilt.indexData.begin());
    mesh->vertexData.swap(rebuilt.vertexData);
    mesh->indexData.swap(rebuilt.indexData);
    mesh->vertexBackup.clear();
    mesh->vertexCount = int(distinct.size());
    mesh->indexCount = int(sequence.size());
    mesh->drawVertexCount = mesh->vertexCount;
    mesh->drawPrimitiveCount = int(sequence.size() / 3);
    mesh->primitiveType = D3DPT_TRIANGLELIST;
    model::MarkVerticesChanged(*mesh);
    mesh->needsRebatch = 1;
    return true;
}

bool CsgRemoveInside(MeshRecord* a, const D3DXMATRIX& worldA, MeshRecord* b, const D3DXMATRIX& worldB) {
    if (!a || !b) return false;
    if (b->indexCount > kCoverageSkipIndices &&
        geometry::TestMeshCoverage(b, kCoverageGrid, kCoverageGrid, kCoverageGrid) != kCoverageSolid) {
        return false;
    }
    D3DXMATRIX inverseA;
    if (!D3DXMatrixInverse(&inverseA, nullptr, &worldA)) return false;
    D3DXVECTOR3 aLo, aHi, bLo, bHi;
    TransformBox(a->bounds.minimum, a->bounds.maximum, worldA, aLo, aHi);
    TransformBox(b->bounds.minimum, b->bounds.maximum, worldB, bLo, bHi);
    if (aLo == bLo && aHi == bHi) return true;
    const D3DXVECTOR3 margin(kRemoveInsideMargin, kRemoveInsideMargin, kRemoveInsideMargin);
    bLo -= margin;
    bHi += margin;
    if (bLo.x > aHi.x || bLo.y > aHi.y || bLo.z > aHi.z || bHi.x < aLo.x || bHi.y < aLo.y || bHi.z < aLo.z) {
        return true;
    }
    D3DXVECTOR3 lo, hi;
    TransformBox(bLo, bHi, inverseA, lo, hi);
    collision::RemoveTrianglesInsideBox(*a, lo, hi);
    return true;
}

}  // namespace vantor::objects::bsp
