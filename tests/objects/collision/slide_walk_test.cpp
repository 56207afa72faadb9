// Seeded random walks of spheres and ellipsoids through a closed room with boxes in it: after
// every slide the body is checked against every triangle by brute force (the closest point of
// each triangle, in double), so no end point may lie inside a wall, a box or the room's shell.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "objects/collision/sliding.h"
#include "tests/support/surface_distance.h"

namespace {

namespace collision = vantor::objects::collision;

using vantor::testing::reference::Closest;
using vantor::testing::reference::Dot;
using vantor::testing::reference::P;

// A small deterministic generator (the same numbers on every library).
struct Random {
    uint64_t state;
    double Unit() {
        state = state * 6364136223846793005ULL + 1442695040888963407ULL;
        return double(state >> 11) / double(1ULL << 53);
    }
    double Range(double lo, double hi) { return lo + (hi - lo) * Unit(); }
};

struct Box {
    P lo, hi;
};

// The room's inside faces and the boxes' outside faces, in world units.
struct Room {
    Box shell{{-40, 0, -40}, {40, 30, 40}};
    std::vector<Box> boxes{{{-20, 0, -20}, {-8, 12, -5}},
                           {{5, 0, 5}, {18, 6, 25}},
                           {{-5, 8, 10}, {3, 14, 16}},
                           {{10, 0, -30}, {14, 30, -26}}};
    std::vector<std::array<P, 3>> triangles;

    void Quad(P a, P b, P c, P d) {
        triangles.push_back({a, b, c});
        triangles.push_back({a, c, d});
    }
    // Six faces of a box; inward for the shell. Facing only matters to culling, which is off.
    void AddBox(const Box& b) {
        const P l = b.lo, h = b.hi;
        Quad({l.x, l.y, l.z}, {h.x, l.y, l.z}, {h.x, l.y, h.z}, {l.x, l.y, h.z});
        Quad({l.x, h.y, l.z}, {l.x, h.y, h.z}, {h.x, h.y, h.z}, {h.x, h.y, l.z});
        Quad({l.x, l.y, l.z}, {l.x, h.y, l.z}, {h.x, h.y, l.z}, {h.x, l.y, l.z});
        Quad({l.x, l.y, h.z}, {h.x, l.y, h.z}, {h.x, h.y, h.z}, {l.x, h.y, h.z});
        Quad({l.x, l.y, l.z}, {l.x, l.y, h.z}, {l.x, h.y, h.z}, {l.x, h.y, l.z});
        Quad({h.x, l.y, l.z}, {h.x, h.y, l.z}, {h.x, h.y, h.z}, {h.x, l.y, h.z});
    }
    Room() {
        AddBox(shell);
        for (const Box& b : boxes) AddBox(b);
        // A ramp leaning on the first box, so not every face is square to the axes.
        Quad({-30, 0, -20}, {-30, 0, -5}, {-20, 12, -5}, {-20, 12, -20});
    }
};

struct Body {
    std::string name;
    D3DXVECTOR3 radii;
    float h;
};

// The body as a unit sphere: every point divided by the radii and by (1, h, 1).
P ToSphere(P p, const Body& b) { return {p.x / b.radii.x, p.y / (b.radii.y * b.h), p.z / b.radii.z}; }

// The least distance (sphere space) from the body's centre to any triangle.
double Clearance(const Room& room, P centre, const Body& body) {
    const P c = ToSphere(centre, body);
    double least = 1e300;
    for (const auto& t : room.triangles) {
        const P q = Closest(c, ToSphere(t[0], body), ToSphere(t[1], body), ToSphere(t[2], body));
        least = std::min(least, std::sqrt(Dot(c - q, c - q)));
    }
    return least;
}

bool InsideShell(const Room& room, P c) {
    const Box& s = room.shell;
    return c.x > s.lo.x && c.x < s.hi.x && c.y > s.lo.y && c.y < s.hi.y && c.z > s.lo.z && c.z < s.hi.z;
}

bool InsideABox(const Room& room, P c) {
    for (const Box& b : room.boxes) {
        if (c.x > b.lo.x && c.x < b.hi.x && c.y > b.lo.y && c.y < b.hi.y && c.z > b.lo.z && c.z < b.hi.z) return true;
    }
    return false;
}

// A free start: inside the shell, outside the boxes, clear of every triangle.
P FreeStart(const Room& room, const Body& body, Random& random) {
    for (;;) {
        const P c{random.Range(-39, 39), random.Range(1, 29), random.Range(-39, 39)};
        if (InsideShell(room, c) && !InsideABox(room, c) && Clearance(room, c, body) > 1.05) return c;
    }
}

TEST(SlideWalk, NoEndPointInsideTheGeometry) {
    const Room room;
    const Body bodies[] = {
        {"small sphere", {1, 1, 1}, 1},
        {"large sphere", {3, 3, 3}, 1},
        {"tall ellipsoid", {1, 2.5f, 1}, 1},
        {"flat ellipsoid", {3, 0.8f, 2}, 1},
        {"height scaled", {1.5f, 1.5f, 1.5f}, 1.8f},
    };
    constexpr int kSteps = 2000;
    for (const Body& body : bodies) {
        SCOPED_TRACE(body.name);
        // The static world's layout: corners divided by the radii (the height scale is the
        // query's own).
        std::vector<float> floats;
        for (const auto& t : room.triangles) {
            for (const P& p : t) {
                floats.push_back(float(p.x / body.radii.x));
                floats.push_back(float(p.y / body.radii.y));
                floats.push_back(float(p.z / body.radii.z));
            }
        }
        const std::vector<int> values(room.triangles.size(), 1);
        Random random{0x5eed0000ULL + uint64_t(body.radii.x * 100 + body.radii.y * 10 + body.h)};
        P at = FreeStart(room, body, random);
        int inside = 0, escaped = 0, stuck = 0, moves = 0;
        double deepest = 0;
        for (int step = 0; step < kSteps; ++step) {
            // Now and then a start that already touches or sinks into a wall (as a program that
            // moves a body by hand leaves it): the slide has to bring it out.
            if (random.Unit() < 0.04) {
                const int axis = int(random.Unit() * 3) % 3;
                const double r[3] = {body.radii.x, body.radii.y * body.h, body.radii.z};
                const double depth = r[axis] * random.Range(0.02, 0.9);
                P c = FreeStart(room, body, random);
                double* coordinate = axis == 0 ? &c.x : axis == 1 ? &c.y : &c.z;
                const double lo[3] = {room.shell.lo.x, room.shell.lo.y, room.shell.lo.z};
                const double hi[3] = {room.shell.hi.x, room.shell.hi.y, room.shell.hi.z};
                *coordinate = random.Unit() < 0.5 ? lo[axis] + depth : hi[axis] - depth;
                if (!InsideABox(room, c)) at = c;
            }
            // Short steps mostly, some long enough to cross the room, some aimed straight down.
            const double reach = random.Unit() < 0.8 ? random.Range(0.05, 2.0) : random.Range(2.0, 60.0);
            P dir{random.Range(-1, 1), random.Range(-1, 1), random.Range(-1, 1)};
            if (random.Unit() < 0.15) dir = {random.Range(-0.1, 0.1), -1, random.Range(-0.1, 0.1)};
            const double len = std::sqrt(Dot(dir, dir));
            const P end = at + dir * (reach / len);
            const D3DXVECTOR3 s(float(at.x), float(at.y), float(at.z)), e(float(end.x), float(end.y), float(end.z));
            const int hit = collision::SlideEllipsoidAgainst(s, e, body.radii, body.h, floats, values);
            const D3DXVECTOR3 f = hit ? collision::SlideResult().finalPosition : e;
            const P next{f.x, f.y, f.z};
            const double clearance = Clearance(room, next, body);
            if (clearance < 1.0 - 1e-3) {
                ++inside;
                deepest = std::max(deepest, 1.0 - clearance);
            }
            if (!InsideShell(room, next) || InsideABox(room, next)) ++escaped;
            if (Dot(next - at, next - at) > 1e-8) ++moves;
            else if (reach > 0.5) ++stuck;
            at = next;
        }
        EXPECT_EQ(inside, 0) << "deepest " << deepest << " of the radius";
        EXPECT_EQ(escaped, 0);
        // Bodies keep moving: a step that could go somewhere rarely goes nowhere.
        EXPECT_GT(moves, kSteps * 9 / 10) << stuck << " stuck";
    }
}

// A body already inside a wall at the start is brought out along the wall's normal and keeps
// its motion along it; one exactly touching a corner does not pass into it.
TEST(SlideWalk, EmbeddedAndTouchingStarts) {
    std::vector<float> floats;
    const P wall[2][3] = {{{0, -10, -10}, {0, 10, 10}, {0, -10, 10}}, {{0, -10, -10}, {0, 10, -10}, {0, 10, 10}}};
    for (const auto& t : wall) {
        for (const P& p : t) {
            for (double v : {p.x, p.y, p.z}) floats.push_back(float(v));
        }
    }
    const std::vector<int> values{7, 8};
    // Half a radius into the wall, moving along it.
    ASSERT_EQ(collision::SlideEllipsoidAgainst({-0.5f, 0, 0}, {-0.5f, 0, 2}, {1, 1, 1}, 1, floats, values), 1);
    D3DXVECTOR3 f = collision::SlideResult().finalPosition;
    EXPECT_LE(f.x, -1.0f);
    EXPECT_GT(f.x, -1.05f);
    EXPECT_NEAR(f.z, 2, 0.05);
    // Touching a corner of the wall from beyond its edge and pushed at it: held outside.
    ASSERT_EQ(collision::SlideEllipsoidAgainst({-0.6f, 0, 10.8f}, {0.5f, 0, 9.0f}, {1, 1, 1}, 1, floats, values), 1);
    f = collision::SlideResult().finalPosition;
    const P q = Closest({f.x, f.y, f.z}, wall[0][0], wall[0][1], wall[0][2]);
    const P d = P{f.x, f.y, f.z} - q;
    EXPECT_GE(std::sqrt(Dot(d, d)), 1.0 - 1e-3);
}

// A very long slide is solved without overflow: it lands on the floor, not beyond it.
TEST(SlideWalk, AHugeMotionStopsAtTheFloor) {
    std::vector<float> floats;
    for (float v : {-10.f, 0.f, -10.f, 10.f, 0.f, 10.f, 10.f, 0.f, -10.f}) floats.push_back(v);
    const std::vector<int> values{1};
    for (float length : {1e3f, 1e15f, 1e30f}) {
        SCOPED_TRACE(length);
        ASSERT_EQ(collision::SlideEllipsoidAgainst({1, 3, -1}, {1, 3 - length, -1}, {1, 1, 1}, 1, floats, values), 1);
        D3DXVECTOR3 f = collision::SlideResult().finalPosition;
        EXPECT_NEAR(f.y, 1.01f, 1e-3);
        EXPECT_NEAR(f.x, 1, 1e-3);
        // Slanted: it slides along the floor as far as the floor reaches, never below it.
        ASSERT_EQ(collision::SlideEllipsoidAgainst({1, 3, -1}, {1 + length * 1e-30f, 3 - length, -1 + length * 1e-30f},
                                                   {2, 3, 2}, 1, floats, values),
                  1);
        f = collision::SlideResult().finalPosition;
        EXPECT_GE(f.y, 3 * 1.0f - 1e-3f);
    }
}

}  // namespace
