// Union, difference and intersection (A minus what B leaves of A) over seeded random chains of
// boxes and spheres at scales 1, 10 and 100: every result closed and edge-manifold (each
// directed edge once, its reverse once) and its volume within 1 % of a quasi-Monte Carlo
// estimate of the same expression over the convex inputs.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <random>
#include <string>

#include "objects/bsp/bsp_compiler.h"
#include "objects/model/mesh_data.h"
#include "objects/model/records.h"
#include "tests/objects/bsp/bsp_test_support.h"

namespace bsp_test {
namespace {

using vantor::objects::model::MeshRecord;
namespace model = vantor::objects::model;
using Faces = std::vector<std::unique_ptr<bsp::cFace>>;

// A convex solid: its faces as a mesh and its planes for the membership test.
struct Solid {
    Faces faces;
    cVector3 lo{1e30f, 1e30f, 1e30f}, hi{-1e30f, -1e30f, -1e30f};
    std::vector<std::array<double, 4>> planes;  // n . p <= d inside
    bool Holds(const std::array<double, 3>& p) const {
        if (p[0] < lo.x || p[1] < lo.y || p[2] < lo.z || p[0] > hi.x || p[1] > hi.y || p[2] > hi.z) return false;
        for (const auto& q : planes)
            if (q[0] * p[0] + q[1] * p[1] + q[2] * p[2] > q[3]) return false;
        return true;
    }
};

void AddPlanes(Solid& s) {
    for (const auto& f : s.faces) {
        for (const auto& v : f->vertices) {
            s.lo = bsp::Minimum(s.lo, v.position);
            s.hi = bsp::Maximum(s.hi, v.position);
        }
        const cVector3 n = f->normal, a = f->vertices[0].position;
        s.planes.push_back({n.x, n.y, n.z, double(n.x) * a.x + double(n.y) * a.y + double(n.z) * a.z});
    }
}

void FillMesh(MeshRecord& mesh, const Faces& faces) {
    const int n = int(faces.size()) * 3;
    ASSERT_TRUE(model::SetupMesh(&mesh, 0x112, n, n));
    auto* v = reinterpret_cast<bsp::cVertex*>(mesh.vertexData.data());
    for (std::size_t f = 0; f < faces.size(); ++f)
        for (int c = 0; c < 3; ++c) {
            bsp::cVertex& out = v[f * 3 + std::size_t(c)];
            out = faces[f]->vertices[std::size_t(c)];
            out.normal = faces[f]->normal;
            mesh.indexData[f * 3 + std::size_t(c)] = std::uint32_t(f * 3 + std::size_t(c));
        }
    model::ComputeMeshBounds(&mesh);
}

using Corner = std::array<float, 3>;
using Triangle = std::array<Corner, 3>;

std::vector<Triangle> Triangles(const MeshRecord& m) {
    std::vector<Triangle> out;
    const auto* v = reinterpret_cast<const bsp::cVertex*>(m.vertexData.data());
    for (int t = 0; t + 2 < m.indexCount; t += 3) {
        Triangle tri;
        for (int c = 0; c < 3; ++c) {
            const cVector3 p = v[m.indexData[std::size_t(t + c)]].position;
            tri[std::size_t(c)] = {p.x + 0.0f, p.y + 0.0f, p.z + 0.0f};  // -0 as 0
        }
        out.push_back(tri);
    }
    return out;
}

double Volume(const std::vector<Triangle>& triangles) {
    double v = 0;
    for (const Triangle& t : triangles) {
        const auto& a = t[0];
        const auto& b = t[1];
        const auto& c = t[2];
        v += (double(a[0]) * (double(b[1]) * c[2] - double(b[2]) * c[1]) +
              double(a[1]) * (double(b[2]) * c[0] - double(b[0]) * c[2]) +
              double(a[2]) * (double(b[0]) * c[1] - double(b[1]) * c[0])) /
             6.0;
    }
    return v;
}

using EdgeCounts = std::map<std::pair<Corner, Corner>, int>;

// Directed edges by exact corner positions, each with how often it appears.
EdgeCounts DirectedEdges(const std::vector<Triangle>& triangles) {
    EdgeCounts edges;
    for (const Triangle& t : triangles)
        for (int k = 0; k < 3; ++k) ++edges[{t[std::size_t(k)], t[std::size_t((k + 1) % 3)]}];
    return edges;
}

// How many directed edges appear other than as often as their reverse (the surface is not
// closed there).
int OpenEdges(const std::vector<Triangle>& triangles) {
    const EdgeCounts edges = DirectedEdges(triangles);
    int bad = 0;
    for (const auto& [edge, count] : edges) {
        const auto reverse = edges.find({edge.second, edge.first});
        bad += reverse == edges.end() || reverse->second != count;
    }
    return bad;
}

// How many directed edges have no reverse or appear twice, other than where two solids touch
// along an edge: the edge used twice each way, and going round it the triangles' ways
// alternate, so each use pairs with the reverse use beside it and the two wedges between are
// closed apart (a shadow volume's edge quads and an exporter's edge pairs find a neighbour
// either way, and every pairing of the two ways gives the same closed volume).
int NonManifoldEdges(const std::vector<Triangle>& triangles) {
    std::map<std::pair<Corner, Corner>, std::vector<Corner>> thirds;
    for (const Triangle& t : triangles)
        for (int k = 0; k < 3; ++k)
            thirds[{t[std::size_t(k)], t[std::size_t((k + 1) % 3)]}].push_back(t[std::size_t((k + 2) % 3)]);
    auto vec = [](const Corner& c) { return std::array<double, 3>{c[0], c[1], c[2]}; };
    int bad = 0;
    for (const auto& [edge, by] : thirds) {
        const auto reverse = thirds.find({edge.second, edge.first});
        const std::size_t back = reverse == thirds.end() ? 0 : reverse->second.size();
        if (by.size() == 1 && back == 1) continue;
        if (by.size() != 2 || back != 2) {
            ++bad;
            continue;
        }
        // The angle of each third corner about the edge, with its way.
        const auto a = vec(edge.first), b = vec(edge.second);
        std::array<double, 3> u = {b[0] - a[0], b[1] - a[1], b[2] - a[2]};
        const double length = std::sqrt(u[0] * u[0] + u[1] * u[1] + u[2] * u[2]);
        for (double& x : u) x /= length;
        std::vector<std::pair<double, int>> around;
        std::array<double, 3> reference{};
        for (int way = 0; way < 2; ++way)
            for (const Corner& t : way == 0 ? by : reverse->second) {
                const auto p = vec(t);
                std::array<double, 3> w = {p[0] - a[0], p[1] - a[1], p[2] - a[2]};
                const double along = w[0] * u[0] + w[1] * u[1] + w[2] * u[2];
                for (int i = 0; i < 3; ++i) w[std::size_t(i)] -= along * u[std::size_t(i)];
                if (around.empty()) reference = w;
                const std::array<double, 3> c = {reference[1] * w[2] - reference[2] * w[1],
                                                 reference[2] * w[0] - reference[0] * w[2],
                                                 reference[0] * w[1] - reference[1] * w[0]};
                around.push_back({std::atan2(c[0] * u[0] + c[1] * u[1] + c[2] * u[2],
                                             reference[0] * w[0] + reference[1] * w[1] + reference[2] * w[2]),
                                  way});
            }
        std::sort(around.begin(), around.end());
        for (std::size_t i = 0; i < around.size(); ++i)
            bad += around[i].second == around[(i + 1) % around.size()].second;
    }
    return bad;
}

// The Halton point of index i in base b.
double Halton(int i, int b) {
    double f = 1, r = 0;
    for (; i > 0; i /= b) {
        f /= b;
        r += f * (i % b);
    }
    return r;
}

struct Chain {
    std::vector<Solid> solids;
    std::vector<int> operations;  // per solid after the first: 0 union, 1 difference, 2 intersection
    bool Holds(const std::array<double, 3>& p) const {
        bool in = solids[0].Holds(p);
        for (std::size_t k = 1; k < solids.size(); ++k) {
            const bool other = solids[k].Holds(p);
            const int op = operations[k - 1];
            in = op == 0 ? in || other : op == 1 ? in && !other : in && other;
        }
        return in;
    }
};

double EstimateVolume(const Chain& chain, const cVector3& lo, const cVector3& hi) {
    constexpr int kPoints = 200000;
    if (!(lo.x < hi.x && lo.y < hi.y && lo.z < hi.z)) return 0;
    int inside = 0;
    for (int i = 1; i <= kPoints; ++i) {
        const std::array<double, 3> p = {lo.x + (hi.x - lo.x) * Halton(i, 2), lo.y + (hi.y - lo.y) * Halton(i, 3),
                                         lo.z + (hi.z - lo.z) * Halton(i, 5)};
        inside += chain.Holds(p);
    }
    return double(inside) / kPoints * double(hi.x - lo.x) * double(hi.y - lo.y) * double(hi.z - lo.z);
}

// A UV sphere whose corners are shared exactly, poles included (a closed, manifold input).
void AddClosedSphere(Faces& out, const cVector3& c, float r, int rings, int segments) {
    const double pi = 3.14159265358979;
    auto at = [&](int ring, int seg) {
        if (ring == 0) return c + cVector3(0, r, 0);
        if (ring == rings) return c + cVector3(0, -r, 0);
        const double theta = pi * ring / rings, phi = 2 * pi * (seg % segments) / segments;
        return c + cVector3(float(r * std::sin(theta) * std::cos(phi)), float(r * std::cos(theta)),
                            float(r * std::sin(theta) * std::sin(phi)));
    };
    for (int i = 0; i < rings; ++i)
        for (int j = 0; j < segments; ++j) {
            const cVector3 a = at(i, j), b = at(i, j + 1), d = at(i + 1, j), e = at(i + 1, j + 1);
            if (i != 0) out.push_back(bsp_test::Triangle(a, b, e));
            if (i != rings - 1) out.push_back(bsp_test::Triangle(a, e, d));
        }
}

Solid RandomSolid(std::mt19937& random, float scale, bool spheres) {
    std::uniform_real_distribution<float> at(-0.4f, 0.4f), size(0.35f, 0.8f);
    Solid s;
    // One draw a statement: the order of a call's arguments is the compiler's, and both builds
    // must see the same solids.
    auto draw = [&](std::uniform_real_distribution<float>& d) {
        const float x = d(random) * scale, y = d(random) * scale, z = d(random) * scale;
        return cVector3(x, y, z);
    };
    const cVector3 c = draw(at);
    if (!spheres || random() % 2) {
        const cVector3 h = draw(size);
        AddBox(s.faces, c - h * 0.5f, c + h * 0.5f);
    } else {
        AddClosedSphere(s.faces, c, size(random) * scale * 0.6f, 10, 16);
    }
    AddPlanes(s);
    return s;
}

// mesh = mesh (op) solid, through the operations on engine meshes.
bool Apply(MeshRecord& mesh, const Solid& solid, int op) {
    const D3DXMATRIX id = model::IdentityMatrix();
    MeshRecord b;
    FillMesh(b, solid.faces);
    if (op == 0) return bsp::CsgUnion(&mesh, id, &b, id);
    if (op == 1) return bsp::CsgDifference(&mesh, id, &b, id);
    // A and B: A minus (A minus B).
    MeshRecord rest;
    if (!model::CloneMeshGeometry(&rest, &mesh)) return false;
    rest.fvf = mesh.fvf;
    return bsp::CsgDifference(&rest, id, &b, id) && (rest.indexCount == 0 || bsp::CsgDifference(&mesh, id, &rest, id));
}

void Diagnose(const std::vector<Triangle>& triangles) {
    std::map<std::pair<Corner, Corner>, int> edges;
    for (const Triangle& t : triangles)
        for (int k = 0; k < 3; ++k) ++edges[{t[std::size_t(k)], t[std::size_t((k + 1) % 3)]}];
    int shown = 0;
    for (const auto& [edge, count] : edges) {
        const auto reverse = edges.find({edge.second, edge.first});
        const int back = reverse == edges.end() ? 0 : reverse->second;
        if ((count != 1 || back != 1) && shown++ < 40) {
            std::printf("edge %g %g %g -> %g %g %g: %d, back %d\n", edge.first[0], edge.first[1], edge.first[2],
                        edge.second[0], edge.second[1], edge.second[2], count, back);
            for (const Triangle& t : triangles)
                for (int k = 0; k < 3; ++k) {
                    const bool forward = t[std::size_t(k)] == edge.first && t[std::size_t((k + 1) % 3)] == edge.second;
                    const bool backward = t[std::size_t(k)] == edge.second && t[std::size_t((k + 1) % 3)] == edge.first;
                    if (forward || backward) {
                        const Corner& o = t[std::size_t((k + 2) % 3)];
                        std::printf("  %s third %g %g %g\n", forward ? "fwd" : "back", o[0], o[1], o[2]);
                    }
                }
        }
    }
}

TEST(CsgProperties, InputsAreManifold) {
    std::mt19937 random(67);
    for (int i = 0; i < 10; ++i) {
        Solid s = RandomSolid(random, 1, true);
        MeshRecord m;
        FillMesh(m, s.faces);
        EXPECT_EQ(NonManifoldEdges(Triangles(m)), 0) << i;
        if (NonManifoldEdges(Triangles(m))) Diagnose(Triangles(m));
    }
}

// Two boxes touching along an edge are two closed shells; one box's corner on the other's
// edge, a third box on the same edge, or one triangle turned over is not.
TEST(CsgProperties, TheManifoldCheckAcceptsOnlyClosedShellsTouchingAlongAnEdge) {
    struct Case {
        const char* what;
        std::vector<std::pair<cVector3, cVector3>> boxes;
        bool turnOne;
        bool manifold;
    };
    const Case cases[] = {
        {"one box", {{{0, 0, 0}, {1, 1, 1}}}, false, true},
        {"two along an edge", {{{0, 0, 0}, {1, 1, 1}}, {{1, 1, 0}, {2, 2, 1}}}, false, true},
        {"three along an edge", {{{0, 0, 0}, {1, 1, 1}}, {{1, 1, 0}, {2, 2, 1}}, {{1, 0, 0}, {2, 1, 1}}}, false, false},
        {"two along an edge, one turned", {{{0, 0, 0}, {1, 1, 1}}, {{1, 1, 0}, {2, 2, 1}}}, true, false},
    };
    for (const Case& c : cases) {
        Faces faces;
        for (const auto& [lo, hi] : c.boxes) AddBox(faces, lo, hi);
        std::vector<Triangle> triangles;
        for (const auto& f : faces) {
            Triangle t;
            for (int k = 0; k < 3; ++k) {
                const cVector3 p = f->vertices[std::size_t(k)].position;
                t[std::size_t(k)] = {p.x, p.y, p.z};
            }
            triangles.push_back(t);
        }
        if (c.turnOne) std::swap(triangles[0][1], triangles[0][2]);
        EXPECT_EQ(NonManifoldEdges(triangles) == 0, c.manifold) << c.what;
    }
}

// Every scale draws the same chains, scaled.
void CheckRandomChains(bool spheres, int runs, float scale) {
    const char* names[] = {"union", "difference", "intersection"};
    int checked = 0, checkedRuns = 0;
    {
        std::mt19937 random(67);
        for (int run = 0; run < runs; ++run) {
            ++checkedRuns;
            Chain chain;
            chain.solids.push_back(RandomSolid(random, scale, spheres));
            // The box the expression's solid lies in, from the inputs' boxes alone.
            cVector3 lo = chain.solids[0].lo, hi = chain.solids[0].hi;
            MeshRecord mesh;
            FillMesh(mesh, chain.solids[0].faces);
            std::string what = "scale " + std::to_string(int(scale)) + " run " + std::to_string(run) + ":";
            for (int step = 0; step < 3; ++step) {
                chain.solids.push_back(RandomSolid(random, scale, spheres));
                chain.operations.push_back(int(random() % 3));
                what += std::string(" ") + names[chain.operations.back()];
                const Solid& added = chain.solids.back();
                if (chain.operations.back() == 0) {
                    lo = bsp::Minimum(lo, added.lo);
                    hi = bsp::Maximum(hi, added.hi);
                } else if (chain.operations.back() == 2) {
                    lo = bsp::Maximum(lo, added.lo);
                    hi = bsp::Minimum(hi, added.hi);
                }
                ASSERT_TRUE(Apply(mesh, chain.solids.back(), chain.operations.back())) << what;
                const std::vector<Triangle> triangles = Triangles(mesh);
                if (triangles.empty()) break;
                EXPECT_EQ(OpenEdges(triangles), 0) << what;
                EXPECT_EQ(NonManifoldEdges(triangles), 0) << what;
                if (NonManifoldEdges(triangles) && std::getenv("CSG_DIAGNOSE")) {
                    std::printf("%zu triangles, volume %g expected %g\n", triangles.size(), Volume(triangles),
                                EstimateVolume(chain, lo, hi));
                    for (std::size_t k = 0; k < chain.solids.size(); ++k)
                        std::printf("solid %zu: %zu faces, first corner %g %g %g\n", k, chain.solids[k].faces.size(),
                                    chain.solids[k].faces[0]->vertices[0].position.x,
                                    chain.solids[k].faces[0]->vertices[0].position.y,
                                    chain.solids[k].faces[0]->vertices[0].position.z);
                    Diagnose(triangles);
                }
                const double expected = EstimateVolume(chain, lo, hi), got = Volume(triangles);
                EXPECT_NEAR(got, expected, 0.01 * expected + 1e-6 * scale * scale * scale) << what;
                ++checked;
            }
        }
    }
    EXPECT_GT(checked, checkedRuns);
}

TEST(CsgProperties, RandomChainsOfBoxesAreClosedManifoldAndOfTheRightVolume) {
    for (float scale : {1.0f, 10.0f, 100.0f}) CheckRandomChains(false, 8, scale);
}
// One test a scale, each short enough for the sanitizer build.
TEST(CsgProperties, RandomChainsWithSpheresAtScale1AreClosedManifoldAndOfTheRightVolume) {
    CheckRandomChains(true, 20, 1);
}
TEST(CsgProperties, RandomChainsWithSpheresAtScale10AreClosedManifoldAndOfTheRightVolume) {
    CheckRandomChains(true, 20, 10);
}
TEST(CsgProperties, RandomChainsWithSpheresAtScale100AreClosedManifoldAndOfTheRightVolume) {
    CheckRandomChains(true, 20, 100);
}
// Union or difference of two overlapping finely cut spheres at scales 0.01, 1, 10 and 100: the volume within 1 % of the
// estimate at every scale (the tolerances follow the size; short edges are cut however slanted).
TEST(CsgProperties, OneOperationHasTheRightVolumeAtEveryScale) {
    const char* names[] = {"union", "difference", "intersection"};
    for (float scale : {0.01f, 1.0f, 10.0f, 100.0f})
        for (int op = 0; op < 2; ++op) {
            Chain chain;
            chain.solids.emplace_back();
            AddClosedSphere(chain.solids[0].faces, {0, 0, 0}, 0.5f * scale, 24, 36);
            AddPlanes(chain.solids[0]);
            chain.solids.emplace_back();
            const cVector3 c(0.3f * scale, 0.2f * scale, 0.1f * scale);
            AddClosedSphere(chain.solids[1].faces, c, 0.45f * scale, 24, 36);
            AddPlanes(chain.solids[1]);
            chain.operations.push_back(op);
            MeshRecord mesh;
            FillMesh(mesh, chain.solids[0].faces);
            const std::string what = std::string(names[op]) + " at scale " + std::to_string(scale);
            ASSERT_TRUE(Apply(mesh, chain.solids[1], op)) << what;
            const double expected = EstimateVolume(chain, {-scale, -scale, -scale}, {scale, scale, scale});
            EXPECT_NEAR(Volume(Triangles(mesh)), expected, 0.01 * expected) << what;
        }
}

}  // namespace
}  // namespace bsp_test
