// Vectors, planes, boxes, the convex split and the polygon lists of the BSP compiler.
#include "objects/bsp/bsp_geometry.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "objects/bsp/bsp_hooks.h"

namespace vantor::objects::bsp {

namespace {
// Set together by FailBspAllocations: how many allocations to refuse, and how many to let through
// before that.
int failingAllocations = 0;
int allocationsBeforeFailing = 0;
}  // namespace

// Asked before allocations so that their failure can be provoked; a refusal is handled like
// std::bad_alloc. With a count of 2 and a skip of 3, calls one to three pass, four and five are
// refused, and from the sixth on all pass again.
bool AllocationAllowed() {
    if (failingAllocations <= 0) return true;
    if (allocationsBeforeFailing > 0) {
        --allocationsBeforeFailing;
        return true;
    }
    --failingAllocations;
    return false;
}

namespace {
// One value for each thread, so an operation that adapts the tolerance to its operands does not
// change the one another thread is using.
thread_local float planeEpsilon = kPlaneEpsilon;
}  // namespace

float PlaneEpsilon() { return planeEpsilon; }

// The old tolerance is saved even when the size is of no use: zero, negative, infinite or NaN
// sizes leave the current value in force. Very small operands get kLeastPlaneEpsilon instead of a
// tolerance near zero.
ToleranceScope::ToleranceScope(float operandSize) : saved_(planeEpsilon) {
    const float relative = kPlaneEpsilonRelative * operandSize;
    if (std::isfinite(relative) && relative > 0) planeEpsilon = std::max(relative, kLeastPlaneEpsilon);
}

// Restores the value found at construction, so nested scopes unwind correctly as long as they end
// in reverse order.
ToleranceScope::~ToleranceScope() { planeEpsilon = saved_; }

float cVector3::Length() const { return std::sqrt(SquaredLength()); }

// A vector shorter than kNormalizeShortest is left as it is, so a zero vector stays zero instead
// of becoming NaN. Callers cannot count on a unit result for such input.
cVector3& cVector3::Normalize() {
    const float length = Length();
    if (length >= kNormalizeShortest) *this = *this / length;
    return *this;
}

cVector3 Normalized(cVector3 v) { return v.Normalize(); }

// Compares each axis by itself, so the accepted region is a cube, not a sphere. The comparison is
// strict: with a tolerance of 0 even identical points are not nearly equal.
bool NearlyEqual(const cVector3& a, const cVector3& b, float tolerance) {
    return std::fabs(a.x - b.x) < tolerance && std::fabs(a.y - b.y) < tolerance && std::fabs(a.z - b.z) < tolerance;
}

cVector3 Minimum(const cVector3& a, const cVector3& b) {
    return {std::fmin(a.x, b.x), std::fmin(a.y, b.y), std::fmin(a.z, b.z)};
}
cVector3 Maximum(const cVector3& a, const cVector3& b) {
    return {std::fmax(a.x, b.x), std::fmax(a.y, b.y), std::fmax(a.z, b.z)};
}

// The curve runs from b at s = 0 to c at s = 1; a and d only shape it. The weights add up to 2,
// hence the final half. At s = 0.5 they come to -0.0625, 0.5625, 0.5625 and -0.0625.
cVector3 CatmullRom(const cVector3& a, const cVector3& b, const cVector3& c, const cVector3& d, float s) {
    const float s2 = s * s, s3 = s2 * s;
    return (a * (-s3 + 2 * s2 - s) + b * (3 * s3 - 5 * s2 + 2) + c * (-3 * s3 + 4 * s2 + s) + d * (s3 - s2)) * 0.5f;
}

// Runs from a at s = 0 to b at s = 1, where the tangents have no weight. At s = 0.5 the points
// count 0.5 each and the tangents 0.125 and -0.125.
cVector3 Hermite(const cVector3& a, const cVector3& ta, const cVector3& b, const cVector3& tb, float s) {
    const float s2 = s * s, s3 = s2 * s;
    return a * (2 * s3 - 3 * s2 + 1) + ta * (s3 - 2 * s2 + s) + b * (-2 * s3 + 3 * s2) + tb * (s3 - s2);
}

float cVector4::Length() const { return std::sqrt(Dot(*this)); }

// The result is perpendicular to all three inputs and is zero when they are linearly dependent.
// Swapping two inputs turns its sign. The unit x, y and z axes, in that order, give (0, 0, 0, -1).
cVector4 Cross(const cVector4& a, const cVector4& b, const cVector4& c) {
    // Cofactors of the 4 x 4 matrix whose rows are the unknown axis, a, b and c.
    const float xy = b.x * c.y - b.y * c.x, xz = b.x * c.z - b.z * c.x, xw = b.x * c.w - b.w * c.x;
    // These six minors of b and c are shared by all four components, each of which combines three
    // of them with a.
    const float yz = b.y * c.z - b.z * c.y, yw = b.y * c.w - b.w * c.y, zw = b.z * c.w - b.w * c.z;
    return {a.y * zw - a.z * yw + a.w * yz, -(a.x * zw - a.z * xw + a.w * xz), a.x * yw - a.y * xw + a.w * xy,
            -(a.x * yz - a.y * xz + a.z * xy)};
}

cVector4& cVector4::Normalize() {
    const float length = Length();
    if (length >= kNormalizeShortest) *this = *this / length;
    return *this;
}

// The normal is brought to unit length first, so that the distance derived from it is a true
// length.
cPlane cPlane::FromNormalPoint(const cVector3& normal, const cVector3& point) {
    cPlane p;
    p.normal = Normalized(normal);
    p.distance = Dot(point, p.normal);
    return p;
}

// The distance is taken as belonging to the unit normal and is not rescaled: normal (0, 0, 2) with
// distance 6 is the plane z = 6, not z = 3.
cPlane cPlane::FromNormalDistance(const cVector3& normal, float distance) {
    cPlane p;
    p.normal = Normalized(normal);
    p.distance = distance;
    return p;
}

// A distance of exactly the tolerance still counts as on the plane. The signed distance is handed
// out for every outcome; Split computes its cuts from it.
PlaneSide cPlane::ClassifyPoint(const cVector3& p, float* distanceOut) const {
    const float d = DistanceTo(p), epsilon = PlaneEpsilon();
    if (distanceOut) *distanceOut = d;
    if (d < -epsilon) return kBack;
    if (d > epsilon) return kFront;
    return kOnPlane;
}

// The position must be the first member of each vertex, whatever the stride. Points within the
// tolerance do not vote, so a polygon with one corner on the plane and the rest in front is in
// front. No points at all count as on the plane.
PlaneSide cPlane::ClassifyPolygon(const void* vertices, int count, int stride) const {
    bool anyFront = false, anyBack = false;
    const float epsilon = PlaneEpsilon();
    const auto* bytes = static_cast<const std::uint8_t*>(vertices);
    for (int i = 0; i < count; ++i) {
        cVector3 p;
        std::memcpy(&p, bytes + std::size_t(i) * std::size_t(stride), sizeof p);
        const float d = DistanceTo(p);
        anyFront = anyFront || d > epsilon;
        anyBack = anyBack || d < -epsilon;
        if (anyFront && anyBack) return kSpanning;
    }
    if (!anyFront && !anyBack) return kOnPlane;
    if (!anyFront) return kBack;
    if (!anyBack) return kFront;
    return kSpanning;
}

PlaneSide cPlane::ClassifyEdge(const cVector3& a, const cVector3& b) const {
    const cVector3 points[2] = {a, b};
    return ClassifyPolygon(points, 2, sizeof(cVector3));
}

// Finds where the line through both points meets the plane and accepts it only between them. From
// z = 0 to z = 8 against the plane z = 2, t is 2 / 8 = 0.25. On failure the point is not written,
// though t may hold a value outside 0 to 1. The edge is not normalized, so a very short one can
// count as parallel too.
bool cPlane::IntersectEdge(const cVertex& from, const cVertex& to, cVector3& point, float& t) const {
    const cVector3 direction = to.position - from.position;
    const float denominator = Dot(direction, normal);
    if (std::fabs(denominator) < kEdgeParallel) return false;
    t = Dot(normal * distance - from.position, normal) / denominator;
    if (t < 0.0f || t > 1.0f) return false;
    point = from.position + direction * t;
    return true;
}

// Summing the component differences counted perpendicular and some opposite normals as the
// same; the sign of the dot product says which half-space each normal points into.
bool cPlane::SameFacing(const cPlane& other) const { return Dot(normal, other.normal) > 0.0f; }

namespace {
// std::fmin and std::fmax (a NaN gives way to the other value), written out so they inline:
// node boxes are grown over every face of every list.
float Least(float a, float b) { return b < a || a != a ? b : a; }
float Most(float a, float b) { return b > a || a != a ? b : a; }
}  // namespace

void cBox::AddPoint(const cVector3& p) {
    minimum = {Least(minimum.x, p.x), Least(minimum.y, p.y), Least(minimum.z, p.z)};
    maximum = {Most(maximum.x, p.x), Most(maximum.y, p.y), Most(maximum.z, p.z)};
}

// Without the reset the points extend the box as it stands, which is how ComputeBounds joins many
// polygons. Null points return before the reset and leave the box alone.
void cBox::AddPoints(const void* points, int count, int stride, bool resetFirst) {
    if (!points) return;
    if (resetFirst) Reset();
    const auto* bytes = static_cast<const std::uint8_t*>(points);
    for (int i = 0; i < count; ++i) {
        cVector3 p;
        std::memcpy(&p, bytes + std::size_t(i) * std::size_t(stride), sizeof p);
        AddPoint(p);
    }
}

// The margin widens both boxes, so a gap of up to twice the margin still overlaps: with margin 1,
// a box ending at 0 and one starting at 2 just meet.
bool cBox::OverlapsWithMargin(const cBox& other, const cVector3& m) const {
    return other.maximum.x + m.x >= minimum.x - m.x && other.minimum.x - m.x <= maximum.x + m.x &&
           other.maximum.y + m.y >= minimum.y - m.y && other.minimum.y - m.y <= maximum.y + m.y &&
           other.maximum.z + m.z >= minimum.z - m.z && other.minimum.z - m.z <= maximum.z + m.z;
}

bool cBox::Contains(const cVector3& p, const cVector3& m) const {
    return p.x >= minimum.x - m.x && p.y >= minimum.y - m.y && p.z >= minimum.z - m.z && p.x <= maximum.x + m.x &&
           p.y <= maximum.y + m.y && p.z <= maximum.z + m.z;
}

// Narrows the stretch of the ray that lies between each pair of opposite sides, and misses once it
// is empty. The entry t is measured in lengths of the direction: a box from 2 to 4 on x is entered
// at 2 with direction 1 and at 1 with direction 2. From inside the box t is 0.
bool cBox::RayHits(const cVector3& origin, const cVector3& direction, float& t) const {
    float near = 0.0f, far = 3.4e38f;
    const float o[3] = {origin.x, origin.y, origin.z}, d[3] = {direction.x, direction.y, direction.z};
    const float lo[3] = {minimum.x, minimum.y, minimum.z}, hi[3] = {maximum.x, maximum.y, maximum.z};
    for (int axis = 0; axis < 3; ++axis) {
        // A ray parallel to these sides never crosses them, so only its origin decides; dividing
        // could give 0 / 0.
        if (d[axis] == 0.0f) {
            if (o[axis] < lo[axis] || o[axis] > hi[axis]) return false;
            continue;
        }
        float a = (lo[axis] - o[axis]) / d[axis], b = (hi[axis] - o[axis]) / d[axis];
        // A negative direction reaches the upper side first, so the two crossings are put in
        // order.
        if (a > b) std::swap(a, b);
        near = std::fmax(near, a);
        far = std::fmin(far, b);
        if (near > far) return false;
    }
    t = near;
    return true;
}

void cBox::Translate(const cVector3& by) {
    minimum += by;
    maximum += by;
}

// Even sides pass through the minimum corner and odd ones through the maximum, with normals
// pointing outwards. Side 3 is the upper y side. A number outside 0 to 5 is taken as side 0.
cPlane cBox::SidePlane(int side) const {
    static const cVector3 kNormals[6] = {{-1, 0, 0}, {1, 0, 0}, {0, -1, 0}, {0, 1, 0}, {0, 0, -1}, {0, 0, 1}};
    const int s = side < 0 || side > 5 ? 0 : side;
    return cPlane::FromNormalPoint(kNormals[s], s % 2 ? maximum : minimum);
}

// Both corners are computed before either is stored, since overwriting the minimum first would
// lose values the maximum needs.
void cBox::Order() {
    const cVector3 lo = Minimum(minimum, maximum), hi = Maximum(minimum, maximum);
    minimum = lo;
    maximum = hi;
}

// Tries every pair of edges from the first corner and keeps the cross product of the pair closest
// to a right angle, where rounding matters least. The starting value 2 lies above any possible
// cosine, so the first pair is accepted. With fewer than three corners the default vector comes
// back.
cVector3 cPolygon::ComputeNormal() const {
    const int n = VertexCount();
    cVector3 best;
    float bestDot = 2.0f;
    for (int i = 1; i < n; ++i) {
        for (int j = i + 1; j < n; ++j) {
            const cVector3 a = vertices[std::size_t(i)].position - vertices[0].position;
            const cVector3 b = vertices[std::size_t(j)].position - vertices[0].position;
            const float d = std::fabs(Dot(Normalized(a), Normalized(b)));
            if (d < bestDot) {
                bestDot = d;
                best = Normalized(Cross(a, b));
            }
        }
    }
    return best;
}

// Compares each edge with the one after it, wrapping at the end. The absolute value catches edges
// that run straight on as well as those that fold back.
bool cPolygon::HasParallelEdges() const {
    const int n = VertexCount();
    for (int i = 0; i < n; ++i) {
        const cVector3& p = vertices[std::size_t(i)].position;
        const cVector3 a = Normalized(vertices[std::size_t((i + 1) % n)].position - p);
        const cVector3 b = Normalized(vertices[std::size_t((i + 2) % n)].position -
                                      vertices[std::size_t((i + 1) % n)].position);
        if (std::fabs(Dot(a, b)) > kParallelEdges) return true;
    }
    return false;
}

// Every corner must turn the same way as seen along the normal. Turns within kConvexSlack are
// skipped, so extra corners on a straight edge do not matter. The turn is not normalized and grows
// with the lengths of both edges.
bool cPolygon::IsConvex() const {
    const int n = VertexCount();
    const cVector3 normal = ComputeNormal();
    int sign = 0;
    for (int i = 0; i < n; ++i) {
        const cVector3& p = vertices[std::size_t(i)].position;
        const cVector3& q = vertices[std::size_t((i + 1) % n)].position;
        const cVector3& r = vertices[std::size_t((i + 2) % n)].position;
        const float turn = Dot(Cross(q - p, r - q), normal);
        if (std::fabs(turn) <= kConvexSlack) continue;
        const int s = turn > 0 ? 1 : -1;
        if (sign != 0 && s != sign) return false;
        sign = s;
    }
    return true;
}

// Opens a default vertex for the caller to fill; an index equal to the count appends. On failure
// the polygon is unchanged.
bool cPolygon::InsertVertex(int index) {
    if (index < 0 || index > VertexCount() || !AllocationAllowed()) return false;
    try {
        vertices.insert(vertices.begin() + index, cVertex());
    } catch (const std::bad_alloc&) {
        return false;
    }
    return true;
}

// Adds the cross products of a fan around the first corner and projects the sum on the normal,
// which must have unit length. A unit square gives 1 + 1, halved to 1. Parts of a concave outline
// that the fan counts twice cancel by their sign.
float cFace::Area() const {
    cVector3 sum;
    for (int k = 1; k + 1 < VertexCount(); ++k) {
        sum += Cross(vertices[std::size_t(k)].position - vertices[0].position,
                     vertices[std::size_t(k + 1)].position - vertices[0].position);
    }
    return std::fabs(Dot(sum, normal)) * 0.5f;
}

// Adds n vertices to those present and returns the index of the first new one: a triangle given 4
// ends with 7 and returns 3. Failure, or a count below 1, gives -1 and leaves the polygon alone.
int cPolygon::SetVertexCount(int n) {
    if (n <= 0 || !AllocationAllowed()) return -1;
    const int first = VertexCount();
    try {
        vertices.resize(vertices.size() + std::size_t(n));
    } catch (const std::bad_alloc&) {
        return -1;
    }
    return first;
}

namespace {

// Hands the collected vertices to an output polygon; false when it cannot take them.
bool Deliver(cPolygon* out, const std::vector<cVertex>& collected) {
    // No output polygon, or nothing to hand over, is a success. Vertices are appended, so an
    // output polygon should be empty beforehand if it is to hold only its half.
    if (!out || collected.empty()) return true;
    const int first = out->SetVertexCount(int(collected.size()));
    if (first < 0) return false;
    std::copy(collected.begin(), collected.end(), out->vertices.begin() + first);
    return true;
}

}  // namespace

// Classifies each corner once, collects both halves in local lists and only then hands them over.
// Returns 0, or 1 when memory fails; this polygon itself never changes. Either output may be null
// when only the other half is wanted.
int cPolygon::Split(const cPlane& plane, cPolygon* front, cPolygon* back) const {
    if (!front && !back) return 0;
    const int n = VertexCount();
    std::vector<PlaneSide> sides;
    std::vector<cVertex> frontOut, backOut;
    if (!AllocationAllowed()) return 1;
    try {
        sides.resize(std::size_t(n));
        // A plane across a convex polygon leaves at most n + 1 corners on a side: cutting one
        // corner off a quad gives 3 and 5.
        frontOut.reserve(std::size_t(n) + 1);
        backOut.reserve(std::size_t(n) + 1);
    } catch (const std::bad_alloc&) {
        return 1;
    }
    std::vector<float> distances;
    try {
        distances.resize(std::size_t(n));
    } catch (const std::bad_alloc&) {
        return 1;
    }
    int fronts = 0, backs = 0;
    for (int i = 0; i < n; ++i) {
        sides[std::size_t(i)] = plane.ClassifyPoint(vertices[std::size_t(i)].position, &distances[std::size_t(i)]);
        fronts += sides[std::size_t(i)] == kFront;
        backs += sides[std::size_t(i)] == kBack;
    }
    if (fronts == 0 || backs == 0) {
        // Wholly on one side; a polygon on the plane goes to both.
        if (fronts == 0) backOut = vertices;
        if (backs == 0) frontOut = vertices;
    } else {
        for (int i = 0; i < n; ++i) {
            const int j = (i + 1) % n;
            const cVertex& a = vertices[std::size_t(i)];
            const cVertex& b = vertices[std::size_t(j)];
            const PlaneSide si = sides[std::size_t(i)], sj = sides[std::size_t(j)];
            // A corner on the plane belongs to both halves and already forms their shared border,
            // so no crossing is made next to it.
            if (si == kOnPlane) {
                frontOut.push_back(a);
                backOut.push_back(a);
                continue;
            }
            (si == kFront ? frontOut : backOut).push_back(a);
            if (sj == kOnPlane || sj == si) continue;
            // The crossing from the two distances, which lie on either side beyond the tolerance:
            // however short or slanted the edge, it is cut (a skipped cut would open a crack).
            const float da = distances[std::size_t(i)], db = distances[std::size_t(j)];
            // With distances 3 and -1, t is 3 / 4 = 0.75. The distances have opposite signs and
            // each exceeds the tolerance, so the divisor cannot be 0.
            const float t = da / (da - db);
            cVertex made;
            made.position = a.position + (b.position - a.position) * t;
            made.u = a.u + (b.u - a.u) * t;
            made.v = a.v + (b.v - a.v) * t;
            made.normal = Normalized(a.normal + (b.normal - a.normal) * t);
            // Both halves receive the same computed vertex, so they meet exactly along the cut.
            backOut.push_back(made);
            frontOut.push_back(made);
        }
    }
    if (!Deliver(front, frontOut)) return 1;
    if (!Deliver(back, backOut)) {
        // The front half was already delivered; it is emptied so that a failed split does not
        // leave half a polygon behind.
        if (front) front->vertices.clear();
        return 1;
    }
    return 0;
}

// Makes a square on the plane, centred where the box's centre projects onto it. Its half side is
// the box's half diagonal, so it covers every cut of the plane through the box: half extents 1, 2
// and 2 give 3, a square of 6 by 6.
bool cPolygon::GenerateFromPlane(const cPlane& plane, const cBox& box) {
    const cVector3& n = plane.normal;
    const cVector3 c = box.Centre();
    const cVector3 s = c + n * (plane.distance - Dot(c, n));
    const float ax = std::fabs(n.x), ay = std::fabs(n.y), az = std::fabs(n.z);
    cVector3 axis;
    // Picks the axis along the normal's smallest component. The cross product with an axis nearly
    // parallel to the normal would be close to zero and give no usable direction. For the normal
    // (0, 0, 1) the choice is y.
    if (az < ay) {
        axis = ax <= az ? cVector3(1, 0, 0) : cVector3(0, 0, 1);
    } else {
        axis = ax < ay ? cVector3(1, 0, 0) : cVector3(0, 1, 0);
    }
    const float h = (box.maximum - c).Length();
    const cVector3 u = Normalized(Cross(axis, n)) * h;
    const cVector3 v = Normalized(Cross(Normalized(Cross(axis, n)), n)) * h;
    const int first = SetVertexCount(4);
    if (first < 0) return false;
    const cVector3 corners[4] = {s + u - v, s + u + v, s - u + v, s - u - v};
    for (int k = 0; k < 4; ++k) {
        cVertex& out = vertices[std::size_t(first + k)];
        out.position = corners[k];
        out.normal = n;
    }
    return true;
}

bool cFace::GenerateFromPlane(const cPlane& plane, const cBox& box) {
    if (!cPolygon::GenerateFromPlane(plane, box)) return false;
    normal = plane.normal;
    return true;
}

// Copies everything that describes the face except its vertices, which the callers fill
// themselves.
void cFace::CopyFaceFields(const cFace& from) {
    normal = from.normal;
    std::copy(std::begin(from.attributeId), std::end(from.attributeId), attributeId);
    std::copy(std::begin(from.attributeValue), std::end(from.attributeValue), attributeValue);
}

// The halves take over this face's normal instead of computing one, so even a thin sliver keeps
// the exact direction of the face it came from.
int cFace::SplitFace(const cPlane& plane, cFace* front, cFace* back) const {
    const int result = Split(plane, front, back);
    if (result < 0) return result;
    if (front) front->CopyFaceFields(*this);
    if (back) back->CopyFaceFields(*this);
    return result;
}

// Adds the tree's own fields to what SplitFace copies. Both halves still lie on the same plane, so
// the plane index and the splitter mark stay valid for them.
int cBSPFace::SplitBSPFace(const cPlane& plane, cBSPFace* front, cBSPFace* back) const {
    const int result = SplitFace(plane, front, back);
    if (result < 0) return result;
    for (cBSPFace* half : {front, back}) {
        if (!half) continue;
        half->usedAsSplitter = usedAsSplitter;
        half->sourceIndex = sourceIndex;
        half->planeIndex = planeIndex;
    }
    return result;
}

// Without a source the face comes back empty. A source that is a plain polygon and not a cFace has
// no normal or attributes to give, so the defaults stay. Null means memory failed.
std::unique_ptr<cBSPFace> NewBSPFace(const cPolygon* source) {
    std::unique_ptr<cBSPFace> face = Allocate<cBSPFace>();
    if (!face || !source) return face;
    if (const auto* f = dynamic_cast<const cFace*>(source)) face->CopyFaceFields(*f);
    if (source->VertexCount() > 0) {
        // Making the room first puts the allocation under SetVertexCount's failure handling; the
        // assignment below then fits into it.
        if (face->SetVertexCount(source->VertexCount()) < 0) return nullptr;
        face->vertices = source->vertices;
    }
    return face;
}

// Each half keeps the node and both leaf indexes of the whole portal; a caller that moves a half
// to another leaf has to update them.
int cBSPPortal::SplitPortal(const cPlane& plane, cBSPPortal* front, cBSPPortal* back) const {
    const int result = Split(plane, front, back);
    if (result < 0) return result;
    for (cBSPPortal* half : {front, back}) {
        if (!half) continue;
        half->leafCount = leafCount;
        half->nodeIndex = nodeIndex;
        half->leafIndex[0] = leafIndex[0];
        half->leafIndex[1] = leafIndex[1];
    }
    return result;
}

std::unique_ptr<cBSPPortal> NewBSPPortal() { return Allocate<cBSPPortal>(); }

// Makes all new faces in a local list, with room in the mesh reserved beforehand, so a failure
// partway adds none of them. Returns the index of the first new face, or -1. The faces have no
// vertices yet.
int cMesh::AddFaces(int n) {
    if (n <= 0) return -1;
    std::vector<std::unique_ptr<cPolygon>> made;
    try {
        made.reserve(std::size_t(n));
        polygons.reserve(polygons.size() + std::size_t(n));
    } catch (const std::bad_alloc&) {
        return -1;
    }
    for (int k = 0; k < n; ++k) {
        std::unique_ptr<cFace> face = Allocate<cFace>();
        if (!face) return -1;
        made.push_back(std::move(face));
    }
    const int first = PolygonCount();
    for (auto& p : made) polygons.push_back(std::move(p));
    return first;
}

// Every polygon extends the same box, which is reset once at the start; a reset for each polygon
// would keep only the last one's extent.
const cBox& cMesh::ComputeBounds() {
    bounds.Reset();
    for (const auto& p : polygons) {
        if (p) bounds.AddPoints(p->vertices.data(), p->VertexCount(), sizeof(cVertex), false);
    }
    return bounds;
}

void cMesh::Release() {
    polygons.clear();
    polygons.shrink_to_fit();
}

bool cTexture::Allocate(int size) {
    // dataSize has 16 bits, so 65,536 would be stored as 0. A size of 0 is accepted and gives an
    // empty block.
    if (size < 0 || size > 0xFFFF || !AllocationAllowed()) return false;
    try {
        data.assign(std::size_t(size), 0);
    } catch (const std::bad_alloc&) {
        return false;
    }
    dataSize = std::uint16_t(size);
    return true;
}

}  // namespace vantor::objects::bsp

// Arms the counters behind AllocationAllowed; a count of 0 turns the refusals off, whatever the
// skip.
void vantor::testing::FailBspAllocations(int count, int skip) {
    vantor::objects::bsp::failingAllocations = count;
    vantor::objects::bsp::allocationsBeforeFailing = skip;
}
