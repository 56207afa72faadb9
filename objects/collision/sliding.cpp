// The swept unit sphere against triangles, the recursive slide and the static query's result.
#include "objects/collision/sliding.h"

#include <cmath>
#include <cstddef>
#include <utility>

#include "objects/collision/box_tests.h"
#include "objects/collision/collision_limits.h"

namespace vantor::objects::collision {

namespace {

D3DXVECTOR3 Times(const D3DXVECTOR3& a, const D3DXVECTOR3& b) { return {a.x * b.x, a.y * b.y, a.z * b.z}; }
D3DXVECTOR3 Over(const D3DXVECTOR3& a, const D3DXVECTOR3& b) { return {a.x / b.x, a.y / b.y, a.z / b.z}; }
float Dot(const D3DXVECTOR3& a, const D3DXVECTOR3& b) { return D3DXVec3Dot(&a, &b); }
float Length(const D3DXVECTOR3& v) { return D3DXVec3Length(&v); }
float SquaredLength(const D3DXVECTOR3& v) { return D3DXVec3LengthSq(&v); }
D3DXVECTOR3 Normalized(const D3DXVECTOR3& v) {
    D3DXVECTOR3 out;
    D3DXVec3Normalize(&out, &v);
    return out;
}
D3DXVECTOR3 WithLength(const D3DXVECTOR3& v, float length) { return Normalized(v) * length; }

struct SlidePlane {
    D3DXVECTOR3 origin, normal;
    float d = 0;
    static SlidePlane FromNormal(const D3DXVECTOR3& origin, const D3DXVECTOR3& normal) {
        return {origin, normal, -Dot(normal, origin)};
    }
    static SlidePlane FromPoints(const D3DXVECTOR3& p1, const D3DXVECTOR3& p2, const D3DXVECTOR3& p3) {
        D3DXVECTOR3 cross;
        const D3DXVECTOR3 e1 = p2 - p1, e2 = p3 - p1;
        D3DXVec3Cross(&cross, &e1, &e2);
        return FromNormal(p1, Normalized(cross));
    }
    bool FrontFacingTo(const D3DXVECTOR3& direction) const { return Dot(normal, direction) <= 0; }
    double SignedDistance(const D3DXVECTOR3& point) const { return double(Dot(normal, point)) + d; }
};

// One step of the recursion (sphere space), rebuilt at every step but the contact point,
// which the step after a contact slides on.
struct SlideState {
    D3DXVECTOR3 position, motion;  // as given, before the division
    D3DXVECTOR3 velocity, direction;
    float speed = 0;
    D3DXVECTOR3 base;
    bool contact = false;
    float nearest = 0;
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
};

SlideLibrary& Library() {
    static SlideLibrary library;
    return library;
}

void SweptSphereTriangle(SlideState& s, const D3DXVECTOR3& p1, const D3DXVECTOR3& p2, const D3DXVECTOR3& p3) {
    const SlidePlane plane = SlidePlane::FromPoints(p1, p2, p3);
    if (!plane.FrontFacingTo(s.direction) && Library().settings.cullBackFaces) return;
    const D3DXVECTOR3& base = s.base;
    const D3DXVECTOR3& velocity = s.velocity;
    const double distance = plane.SignedDistance(base);
    const double normalDotVelocity = Dot(plane.normal, velocity);
    bool embedded = false;
    double t0;
    if (normalDotVelocity == 0.0) {
        if (std::fabs(distance) >= 1.0) return;
        embedded = true;
        t0 = 0.0;
    } else {
        t0 = (-1.0 - distance) / normalDotVelocity;
        double t1 = (1.0 - distance) / normalDotVelocity;
        if (t0 > t1) std::swap(t0, t1);
        if (t0 > 1.0 || t1 < 0.0) return;
        if (t0 < 0.0) t0 = 0.0;
        if (t0 > 1.0) t0 = 1.0;
    }
    float t = 1.0f;
    bool found = false;
    D3DXVECTOR3 contact(0, 0, 0);
    if (!embedded) {
        const D3DXVECTOR3 q = base - plane.normal + velocity * float(t0);
        if (CheckPointInTriangle(q, p1, p2, p3)) {
            found = true;
            t = float(t0);
            contact = q;
        }
    }
    if (!found) {
        const float a = SquaredLength(velocity);
        float root = 0;
        for (const D3DXVECTOR3* p : {&p1, &p2, &p3}) {
            const float b = 2.0f * Dot(velocity, base - *p);
            const float c = SquaredLength(*p - base) - 1.0f;
            if (GetLowestRoot(a, b, c, t, root)) {
                t = root;
                found = true;
                contact = *p;
            }
        }
        const std::pair<const D3DXVECTOR3*, const D3DXVECTOR3*> edges[3] = {{&p1, &p2}, {&p2, &p3}, {&p3, &p1}};
        for (const auto& [from, to] : edges) {
            const D3DXVECTOR3 edge = *to - *from;
            const D3DXVECTOR3 toCorner = *from - base;
            const float edgeSquared = SquaredLength(edge);
            const float edgeDotVelocity = Dot(edge, velocity);
            const float edgeDotCorner = Dot(edge, toCorner);
            const float ea = edgeSquared * -a + edgeDotVelocity * edgeDotVelocity;
            const float eb = edgeSquared * (2.0f * Dot(velocity, toCorner)) - 2.0f * edgeDotVelocity * edgeDotCorner;
            const float ec = edgeSquared * (1.0f - SquaredLength(toCorner)) + edgeDotCorner * edgeDotCorner;
            if (!GetLowestRoot(ea, eb, ec, t, root)) continue;
            const float f = (edgeDotVelocity * root - edgeDotCorner) / edgeSquared;
            if (f >= 0.0f && f <= 1.0f) {
                t = root;
                found = true;
                contact = *from + edge * f;
            }
        }
    }
    if (!found) return;
    const float distanceToContact = t * s.speed;
    if (!(distanceToContact < s.nearest)) return;
    s.nearest = distanceToContact;
    s.intersection = contact;
    s.contact = true;
    s.triangle = -2;
}

void CheckSlideTriangles(SlideState& s) {
    const SlideSettings& settings = Library().settings;
    const std::span<const float> floats = settings.triangles;
    const long long offset = settings.offset;
    for (int t = 0; t < settings.triangleCount; ++t) {
        const long long start = 9LL * t;
        const long long corners[3] = {start, start + 3 + offset, start + 6 + 2 * offset};
        bool inside = true;
        for (long long c : corners) inside = inside && c >= 0 && c + 3 <= (long long)floats.size();
        if (!inside) continue;
        D3DXVECTOR3 p[3];
        for (int k = 0; k < 3; ++k) {
            const float* f = &floats[std::size_t(corners[k])];
            p[k] = Over(D3DXVECTOR3(f[0], f[1], f[2]), settings.ellipsoid);
        }
        SweptSphereTriangle(s, p[0], p[1], p[2]);
        if (s.triangle != -2) continue;
        // The nearest contact names its triangle even after a floor contact, so the value
        // published is always the one of the triangle the body stopped at.
        s.triangle = t;
        if (SlidePlane::FromPoints(p[0], p[1], p[2]).normal.y > kSlideFloorNormalY) s.floor = true;
    }
}

D3DXVECTOR3 SlideCollideStep(const D3DXVECTOR3& p, const D3DXVECTOR3& v) {
    SlideLibrary& library = Library();
    SlideState& s = library.state;
    const float close = library.settings.distanceScale / 100.0f * 0.005f;
    if (s.depth > kSlideDeepestStep) return p;
    s.velocity = v;
    s.direction = Normalized(v);
    s.speed = Length(v);
    s.base = p;
    s.nearest = kSlideNoContactYet;
    s.triangle = -1;
    s.contact = false;
    s.floor = false;
    CheckSlideTriangles(s);
    if (!s.contact) return p + v;
    const D3DXVECTOR3 destination = p + v;
    D3DXVECTOR3 base = p;
    if (s.nearest >= close) {
        D3DXVECTOR3 w = WithLength(v, s.nearest - close);
        if (Length(w) != 0.0f) {
            base = p + w;
            w = Normalized(w);
            // The contact moves with the body, so the sliding plane stays where it was.
            s.intersection -= w * close;
        }
    }
    if (s.depth == 0) {
        SlideOutcome& o = library.outcome;
        o.contact = true;
        o.firstDistance = Length(base - p);
        o.firstPosition = base;
        o.triangle = s.triangle;
        o.floor = s.floor;
    }
    if (!library.settings.sliding) return base;
    const SlidePlane plane = SlidePlane::FromNormal(s.intersection, Normalized(base - s.intersection));
    const D3DXVECTOR3 slid = destination - plane.normal * float(plane.SignedDistance(destination));
    const D3DXVECTOR3 motion = slid - s.intersection;
    if (Length(motion) < close) return base;
    ++s.depth;
    return SlideCollideStep(base, motion);
}

}  // namespace

SlideSettings& Settings() { return Library().settings; }

bool GetLowestRoot(float a, float b, float c, float maxR, float& root) {
    const float determinant = b * b - 4.0f * a * c;
    if (determinant < 0.0f) return false;
    const float s = std::sqrt(determinant);
    float r1 = (-b - s) / (2 * a), r2 = (-b + s) / (2 * a);
    if (r1 > r2) std::swap(r1, r2);
    if (r1 > 0 && r1 < maxR) {
        root = r1;
        return true;
    }
    if (r2 > 0 && r2 < maxR) {
        root = r2;
        return true;
    }
    return false;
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
    s.position = position;
    s.motion = motion;
    D3DXVECTOR3 p = Over(position, settings.ellipsoid);
    const D3DXVECTOR3 v = Over(motion, settings.ellipsoid);
    s.depth = 0;
    p = SlideCollideStep(p, v);
    if (settings.secondPass) {
        s.position = Times(p, settings.ellipsoid);
        s.motion = settings.extra;
        s.depth = 0;
        p = SlideCollideStep(p, Over(settings.extra, settings.ellipsoid));
    }
    p = Times(p, settings.ellipsoid);
    s.intersection = Times(s.intersection, settings.ellipsoid);
    library.outcome.finalPosition = p;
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
