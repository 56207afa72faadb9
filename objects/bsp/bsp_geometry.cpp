// Vectors, planes, boxes, the convex split and the polygon lists of the BSP compiler.
#include "objects/bsp/bsp_geometry.h"

#include <cmath>
#include <cstring>

#include "objects/bsp/bsp_hooks.h"

namespace vantor::objects::bsp {

namespace {
int failingAllocations = 0;
int allocationsBeforeFailing = 0;
}  // namespace

bool AllocationAllowed() {
    if (failingAllocations <= 0) return true;
    if (allocationsBeforeFailing > 0) {
        --allocationsBeforeFailing;
        return true;
    }
    --failingAllocations;
    return false;
}

float cVector3::Length() const { return std::sqrt(SquaredLength()); }

cVector3& cVector3::Normalize() {
    const float length = Length();
    if (length >= kNormalizeShortest) *this = *this / length;
    return *this;
}

cVector3 Normalized(cVector3 v) { return v.Normalize(); }

bool NearlyEqual(const cVector3& a, const cVector3& b, float tolerance) {
    return std::fabs(a.x - b.x) < tolerance && std::fabs(a.y - b.y) < tolerance && std::fabs(a.z - b.z) < tolerance;
}

float cVector4::Length() const { return std::sqrt(Dot(*this)); }

cVector4& cVector4::Normalize() {
    const float length = Length();
    if (length >= kNormalizeShortest) *this = *this / length;
    return *this;
}

cPlane cPlane::FromNormalPoint(const cVector3& normal, const cVector3& point) {
    cPlane p;
    p.normal = Normalized(normal);
    p.distance = Dot(point, p.normal);
    return p;
}

cPlane cPlane::FromNormalDistance(const cVector3& normal, float distance) {
    cPlane p;
    p.normal = Normalized(normal);
    p.distance = distance;
    return p;
}

PlaneSide cPlane::ClassifyPoint(const cVector3& p, float* distanceOut) const {
    const float d = DistanceTo(p);
    if (distanceOut) *distanceOut = d;
    if (d < -kPlaneEpsilon) return kBack;
    if (d > kPlaneEpsilon) return kFront;
    return kOnPlane;
}

PlaneSide cPlane::ClassifyPolygon(const void* vertices, int count, int stride) const {
    bool anyFront = false, anyBack = false;
    const auto* bytes = static_cast<const std::uint8_t*>(vertices);
    for (int i = 0; i < count; ++i) {
        cVector3 p;
        std::memcpy(&p, bytes + std::size_t(i) * std::size_t(stride), sizeof p);
        const float d = DistanceTo(p);
        anyFront = anyFront || d > kPlaneEpsilon;
        anyBack = anyBack || d < -kPlaneEpsilon;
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

void cBox::AddPoint(const cVector3& p) {
    minimum = {std::fmin(minimum.x, p.x), std::fmin(minimum.y, p.y), std::fmin(minimum.z, p.z)};
    maximum = {std::fmax(maximum.x, p.x), std::fmax(maximum.y, p.y), std::fmax(maximum.z, p.z)};
}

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

bool cBox::OverlapsWithMargin(const cBox& other, const cVector3& m) const {
    return other.maximum.x + m.x >= minimum.x - m.x && other.minimum.x - m.x <= maximum.x + m.x &&
           other.maximum.y + m.y >= minimum.y - m.y && other.minimum.y - m.y <= maximum.y + m.y &&
           other.maximum.z + m.z >= minimum.z - m.z && other.minimum.z - m.z <= maximum.z + m.z;
}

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
    if (!out || collected.empty()) return true;
    const int first = out->SetVertexCount(int(collected.size()));
    if (first < 0) return false;
    std::copy(collected.begin(), collected.end(), out->vertices.begin() + first);
    return true;
}

}  // namespace

int cPolygon::Split(const cPlane& plane, cPolygon* front, cPolygon* back) const {
    if (!front && !back) return 0;
    const int n = VertexCount();
    std::vector<PlaneSide> sides;
    std::vector<cVertex> frontOut, backOut;
    if (!AllocationAllowed()) return 1;
    try {
        sides.resize(std::size_t(n));
        frontOut.reserve(std::size_t(n) + 1);
        backOut.reserve(std::size_t(n) + 1);
    } catch (const std::bad_alloc&) {
        return 1;
    }
    int fronts = 0, backs = 0;
    for (int i = 0; i < n; ++i) {
        sides[std::size_t(i)] = plane.ClassifyPoint(vertices[std::size_t(i)].position);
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
            if (si == kOnPlane) {
                frontOut.push_back(a);
                backOut.push_back(a);
                continue;
            }
            (si == kFront ? frontOut : backOut).push_back(a);
            if (sj == kOnPlane || sj == si) continue;
            cVertex made;
            float t = 0;
            if (!plane.IntersectEdge(a, b, made.position, t)) continue;
            made.u = a.u + (b.u - a.u) * t;
            made.v = a.v + (b.v - a.v) * t;
            made.normal = Normalized(a.normal + (b.normal - a.normal) * t);
            backOut.push_back(made);
            frontOut.push_back(made);
        }
    }
    if (!Deliver(front, frontOut)) return 1;
    if (!Deliver(back, backOut)) {
        if (front) front->vertices.clear();
        return 1;
    }
    return 0;
}

bool cPolygon::GenerateFromPlane(const cPlane& plane, const cBox& box) {
    const cVector3& n = plane.normal;
    const cVector3 c = box.Centre();
    const cVector3 s = c + n * (plane.distance - Dot(c, n));
    const float ax = std::fabs(n.x), ay = std::fabs(n.y), az = std::fabs(n.z);
    cVector3 axis;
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

void cFace::CopyFaceFields(const cFace& from) {
    normal = from.normal;
    std::copy(std::begin(from.attributeId), std::end(from.attributeId), attributeId);
    std::copy(std::begin(from.attributeValue), std::end(from.attributeValue), attributeValue);
}

int cFace::SplitFace(const cPlane& plane, cFace* front, cFace* back) const {
    const int result = Split(plane, front, back);
    if (result < 0) return result;
    if (front) front->CopyFaceFields(*this);
    if (back) back->CopyFaceFields(*this);
    return result;
}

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

std::unique_ptr<cBSPFace> NewBSPFace(const cPolygon* source) {
    std::unique_ptr<cBSPFace> face = Allocate<cBSPFace>();
    if (!face || !source) return face;
    if (const auto* f = dynamic_cast<const cFace*>(source)) face->CopyFaceFields(*f);
    if (source->VertexCount() > 0) {
        if (face->SetVertexCount(source->VertexCount()) < 0) return nullptr;
        face->vertices = source->vertices;
    }
    return face;
}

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

void vantor::testing::FailBspAllocations(int count, int skip) {
    vantor::objects::bsp::failingAllocations = count;
    vantor::objects::bsp::allocationsBeforeFailing = skip;
}
