// The swept unit sphere against triangles, the recursive slide and the static query's result.
#include "objects/collision/sliding.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <utility>
#include <vector>

#include "objects/collision/box_tests.h"
#include "objects/collision/collision_limits.h"
#include "platform/d3dxmath/closest_point.h"

namespace vantor::objects::collision {

namespace {

D3DXVECTOR3 Times(const D3DXVECTOR3& a, const D3DXVECTOR3& b) { return {a.x * b.x, a.y * b.y, a.z * b.z}; }
D3DXVECTOR3 Over(const D3DXVECTOR3& a, const D3DXVECTOR3& b) { return {a.x / b.x, a.y / b.y, a.z / b.z}; }
float Dot(const D3DXVECTOR3& a, const D3DXVECTOR3& b) { return D3DXVec3Dot(&a, &b); }

// Sphere space in double: a long motion squared overflows a float, and grazing contacts need
// the precision to keep a body out of what it slides along.
struct Vec {
    double x = 0, y = 0, z = 0;
};
Vec operator+(const Vec& a, const Vec& b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
Vec operator-(const Vec& a, const Vec& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
Vec operator*(const Vec& a, double s) { return {a.x * s, a.y * s, a.z * s}; }
double Dot(const Vec& a, const Vec& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
Vec Cross(const Vec& a, const Vec& b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }
double Length(const Vec& v) { return std::sqrt(Dot(v, v)); }
Vec Divided(const D3DXVECTOR3& a, const D3DXVECTOR3& b) {
    return {double(a.x) / b.x, double(a.y) / b.y, double(a.z) / b.z};
}
Vec Multiplied(const Vec& a, const D3DXVECTOR3& b) { return {a.x * b.x, a.y * b.y, a.z * b.z}; }
D3DXVECTOR3 ToFloat(const Vec& v) { return {float(v.x), float(v.y), float(v.z)}; }

// A triangle divided into sphere space, with its unit normal (none for a flat one).
struct SphereTriangle {
    Vec a, b, c, normal;
    bool flat = true;
    int index = -1;
};

bool InsideTriangle(const Vec& point, const SphereTriangle& tri) {
    const Vec e1 = tri.b - tri.a, e2 = tri.c - tri.a, p = point - tri.a;
    const double a = Dot(e1, e1), b = Dot(e1, e2), c = Dot(e2, e2), d = Dot(p, e1), e = Dot(p, e2);
    const double denominator = a * c - b * b;
    const double u = d * c - e * b, w = e * a - d * b;
    return u >= 0 && w >= 0 && u + w <= denominator;
}

// One collide-and-slide's state: the last contact (sphere space, published as the contact
// point) and the step of the recursion.
struct SlideState {
    bool contact = false;
    D3DXVECTOR3 intersection{0, 0, 0};
    int triangle = -1;
    bool floor = false;
    int depth = 0;
};

struct SlideLibrary {
    SlideSettings settings;
    SlideState state;
    SlideOutcome outcome;
    SlideCollisionResult result;
    D3DXVECTOR3 contactPoint{0, 0, 0};
    std::span<const int> values;
    std::vector<SphereTriangle> sphereTriangles;  // the settings' triangles, for one query
};

SlideLibrary& Library() {
    static SlideLibrary library;
    return library;
}

// The settings' triangles divided by the ellipsoid, once per query.
void GatherSphereTriangles() {
    SlideLibrary& library = Library();
    const SlideSettings& settings = library.settings;
    const std::span<const float> floats = settings.triangles;
    const long long offset = settings.offset;
    library.sphereTriangles.clear();
    for (int t = 0; t < settings.triangleCount; ++t) {
        const long long start = 9LL * t;
        const long long corners[3] = {start, start + 3 + offset, start + 6 + 2 * offset};
        bool inside = true;
        for (long long c : corners) inside = inside && c >= 0 && c + 3 <= (long long)floats.size();
        if (!inside) continue;
        Vec p[3];
        for (int k = 0; k < 3; ++k) {
            const float* f = &floats[std::size_t(corners[k])];
            p[k] = Divided(D3DXVECTOR3(f[0], f[1], f[2]), settings.ellipsoid);
        }
        SphereTriangle tri{p[0], p[1], p[2], {}, true, t};
        const Vec n = Cross(p[1] - p[0], p[2] - p[0]);
        const double length = Length(n);
        if (length > 0 && std::isfinite(length)) {
            tri.normal = n * (1 / length);
            tri.flat = false;
        }
        library.sphereTriangles.push_back(tri);
    }
}

// The first time in [0, limit) at which a x^2 + b x + c (the squared distance to a feature
// less the radius squared, scaled) reaches 0 on the way in. Already touching counts at 0
// only while moving closer; the exit root is never taken.
bool EntryTime(double a, double b, double c, double limit, double& t) {
    if (c <= 0) {
        if (!(b < 0)) return false;
        t = 0;
        return true;
    }
    if (!(a > 0)) return false;
    const double determinant = b * b - 4 * a * c;
    if (determinant < 0) return false;
    const double root = (-b - std::sqrt(determinant)) / (2 * a);
    if (!(root >= 0 && root < limit)) return false;
    t = root;
    return true;
}

struct Contact {
    double t = 0;
    Vec point;
};

// The unit sphere at base moving by v against one triangle: the face first (its contact is
// the earliest when it lies inside), then the corners and the edges.
bool SweepSphere(const SphereTriangle& tri, const Vec& base, const Vec& v, double limit, Contact& out) {
    if (!tri.flat) {
        const double signedDistance = Dot(tri.normal, base - tri.a);
        const double towards = Dot(tri.normal, v);
        const double side = signedDistance > 0 || (signedDistance == 0 && towards <= 0) ? 1.0 : -1.0;
        const double approach = -side * towards;
        const double height = std::fabs(signedDistance);
        if (approach > 0) {
            const double t = height > 1 ? (height - 1) / approach : 0.0;
            if (t < limit) {
                const Vec centre = base + v * t;
                const Vec q = centre - tri.normal * Dot(tri.normal, centre - tri.a);
                if (InsideTriangle(q, tri)) {
                    out = {t, q};
                    return true;
                }
            }
        }
    }
    bool found = false;
    double t = 0;
    const double vv = Dot(v, v);
    for (const Vec* p : {&tri.a, &tri.b, &tri.c}) {
        const Vec w = base - *p;
        if (EntryTime(vv, 2 * Dot(v, w), Dot(w, w) - 1, limit, t)) {
            limit = t;
            out = {t, *p};
            found = true;
        }
    }
    const std::pair<const Vec*, const Vec*> edges[3] = {{&tri.a, &tri.b}, {&tri.b, &tri.c}, {&tri.c, &tri.a}};
    for (const auto& [from, to] : edges) {
        const Vec e = *to - *from, w = base - *from;
        const double ee = Dot(e, e);
        if (!(ee > 0)) continue;
        const double ev = Dot(e, v), ew = Dot(e, w);
        // The squared distance to the edge's line less 1, times the edge's squared length.
        const double a = ee * vv - ev * ev, b = 2 * (ee * Dot(w, v) - ew * ev), c = ee * (Dot(w, w) - 1) - ew * ew;
        if (!EntryTime(a, b, c, limit, t)) continue;
        const double f = (ew + ev * t) / ee;
        if (f < 0 || f > 1) continue;
        limit = t;
        out = {t, *from + e * f};
        found = true;
    }
    return found;
}

bool Culled(const SphereTriangle& tri, const Vec& v) {
    return Library().settings.cullBackFaces && Dot(tri.normal, v) > 0;
}

// A step's contact: the triangle, its floor flag and the point touched (sphere space).
struct StepContact {
    int triangle = -1;
    bool floor = false;
    Vec point;
};

// A start inside triangles is taken as a contact at t = 0: pushed out along the contact
// normal of the deepest to the standing-off distance, a few rounds for corners.
bool PushOut(Vec& base, const Vec& v, double close, StepContact& contact) {
    const std::vector<SphereTriangle>& triangles = Library().sphereTriangles;
    bool pushed = false;
    for (int round = 0; round < kSlidePushOutRounds; ++round) {
        int deepest = -1;
        double least = 1;
        Vec nearest;
        for (std::size_t i = 0; i < triangles.size(); ++i) {
            const SphereTriangle& tri = triangles[i];
            if (Culled(tri, v)) continue;
            const Vec q = vantor::d3dxmath::ClosestPointOnTriangle(
                base, tri.a, tri.b, tri.c, [](const Vec& x, const Vec& y) { return Dot(x, y); });
            const double d = Length(base - q);
            if (d < least) {
                least = d;
                deepest = int(i);
                nearest = q;
            }
        }
        if (deepest < 0) break;
        const SphereTriangle& tri = triangles[std::size_t(deepest)];
        Vec normal = least > 0 ? (base - nearest) * (1 / least) : tri.normal * (Dot(tri.normal, v) > 0 ? -1.0 : 1.0);
        if (!(Dot(normal, normal) > 0)) normal = {0, 1, 0};
        base = nearest + normal * (1 + close);
        contact = {tri.index, tri.normal.y > kSlideFloorNormalY, nearest};
        pushed = true;
    }
    return pushed;
}

Vec SlideCollideStep(const Vec& start, const Vec& v) {
    SlideLibrary& library = Library();
    SlideState& s = library.state;
    const double close = library.settings.distanceScale / 100.0 * 0.005;
    if (s.depth > kSlideDeepestStep) return start;
    Vec p = start;
    StepContact contact;
    const bool pushed = PushOut(p, v, close, contact);
    bool found = false;
    Contact best;
    double limit = 1;
    for (const SphereTriangle& tri : library.sphereTriangles) {
        if (Culled(tri, v)) continue;
        Contact c;
        if (!SweepSphere(tri, p, v, limit, c)) continue;
        best = c;
        limit = c.t;
        found = true;
        if (!pushed) contact = {tri.index, tri.normal.y > kSlideFloorNormalY, c.point};
    }
    if (!pushed && !found) return p + v;
    s.contact = true;
    s.intersection = ToFloat(contact.point);
    s.triangle = contact.triangle;
    s.floor = contact.floor;
    Vec base = p;
    const double speed = Length(v);
    if (found && best.t * speed >= close) base = p + v * ((best.t * speed - close) / speed);
    if (s.depth == 0) {
        SlideOutcome& o = library.outcome;
        o.contact = true;
        o.firstDistance = pushed ? 0.0f : float(Length(base - start));
        o.firstPosition = ToFloat(base);
        o.triangle = s.triangle;
        o.floor = s.floor;
    }
    if (!library.settings.sliding) return base;
    if (!found) return p + v;
    // The rest of the motion along the plane touching the sphere at the contact.
    Vec normal = p + v * best.t - best.point;
    const double length = Length(normal);
    if (!(length > 0)) return base;
    normal = normal * (1 / length);
    const Vec rest = p + v - base;
    const Vec slide = rest - normal * Dot(normal, rest);
    if (Length(slide) < close) return base;
    ++s.depth;
    return SlideCollideStep(base, slide);
}

}  // namespace

SlideSettings& Settings() { return Library().settings; }

bool GetLowestRoot(float a, float b, float c, float maxR, float& root) {
    const float determinant = b * b - 4.0f * a * c;
    if (determinant < 0.0f) return false;
    const float s = std::sqrt(determinant);
    const float r1 = (-b - s) / (2 * a), r2 = (-b + s) / (2 * a);
    // Only the entry root: when the lower one is not ahead the body is already inside, and
    // the other is where it would come out.
    const float entry = std::min(r1, r2);
    if (!(entry > 0 && entry < maxR)) return false;
    root = entry;
    return true;
}

bool CheckPointInTriangle(const D3DXVECTOR3& point, const D3DXVECTOR3& pa, const D3DXVECTOR3& pb,
                          const D3DXVECTOR3& pc) {
    const D3DXVECTOR3 e10 = pb - pa, e20 = pc - pa;
    const float a = Dot(e10, e10), b = Dot(e10, e20), c = Dot(e20, e20);
    const float acbb = a * c - b * b;
    const D3DXVECTOR3 vp = point - pa;
    const float d = Dot(vp, e10), e = Dot(vp, e20);
    const float x = d * c - e * b, y = e * a - d * b, z = x + y - acbb;
    // On the sign bits, so a negative zero counts as negative.
    return std::signbit(z) && !std::signbit(x) && !std::signbit(y);
}

SlideOutcome SlideCollideAndRespond(const D3DXVECTOR3& position, const D3DXVECTOR3& motion) {
    SlideLibrary& library = Library();
    const SlideSettings& settings = library.settings;
    SlideState& s = library.state;
    library.outcome = SlideOutcome{};
    GatherSphereTriangles();
    s.depth = 0;
    Vec p = SlideCollideStep(Divided(position, settings.ellipsoid), Divided(motion, settings.ellipsoid));
    if (settings.secondPass) {
        s.depth = 0;
        p = SlideCollideStep(p, Divided(settings.extra, settings.ellipsoid));
    }
    s.intersection = Times(s.intersection, settings.ellipsoid);
    library.outcome.finalPosition = ToFloat(Multiplied(p, settings.ellipsoid));
    library.sphereTriangles.clear();
    return library.outcome;
}

SlideCollisionResult& SlideResult() { return Library().result; }
const D3DXVECTOR3& SlideContactPoint() { return Library().contactPoint; }

void SetupStaticSlideCollision(std::span<const float> floats, std::span<const int> values) {
    SlideLibrary& library = Library();
    SlideSettings& s = library.settings;
    s.secondPass = false;
    s.cullBackFaces = false;
    s.sliding = true;
    s.distanceScale = 200.0f;
    s.extra = {0, 0, 0};
    s.triangles = floats;
    s.triangleCount = int(floats.size() / 9);
    s.offset = 0;
    library.values = values;
}

int StaticSlideCollision(const D3DXVECTOR3& start, const D3DXVECTOR3& end, const D3DXVECTOR3& radii, float h) {
    SlideLibrary& library = Library();
    const D3DXVECTOR3 s = Over(start, radii), e = Over(end, radii);
    library.settings.ellipsoid = {1, h, 1};
    library.state.intersection = {0, 0, 0};
    const SlideOutcome outcome = SlideCollideAndRespond(s, e - s);
    if (!outcome.contact) return 0;
    const D3DXVECTOR3 final = Times(outcome.finalPosition, radii);
    SlideCollisionResult& r = library.result;
    r.finalPosition = final;
    r.movement = final - start;
    r.gatheredFloats = int(library.settings.triangles.size());
    if (outcome.triangle >= 0 && std::size_t(outcome.triangle) < library.values.size()) {
        r.hitValue = library.values[std::size_t(outcome.triangle)];
    }
    r.floor = outcome.floor;
    library.contactPoint = Times(library.state.intersection, radii);
    return 1;
}

int SlideEllipsoidAgainst(const D3DXVECTOR3& start, const D3DXVECTOR3& end, const D3DXVECTOR3& radii, float h,
                          std::span<const float> floats, std::span<const int> values) {
    SlideCollisionResult& r = SlideResult();
    if (floats.size() < 9) {
        r = SlideCollisionResult{};
        r.staticWorld = true;
        return 0;
    }
    SetupStaticSlideCollision(floats, values);
    const int hit = StaticSlideCollision(start, end, radii, h);
    r.staticWorld = true;
    // The gathered buffers are the world's: nothing keeps pointing into them.
    Settings().triangles = {};
    Settings().triangleCount = 0;
    Library().values = {};
    return hit;
}

D3DXVECTOR3 StaticCollisionMovement() {
    const SlideCollisionResult& r = SlideResult();
    return r.staticWorld ? r.movement : BoxListPushVector();
}

int StaticCollisionFloor() { return SlideResult().floor ? 1 : 0; }

}  // namespace vantor::objects::collision
