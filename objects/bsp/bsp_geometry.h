// The geometry of the BSP compiler, apart from the engine's mesh records: a 32-byte vertex,
// vectors, a plane with its tests, a box, and the convex polygon family (plain polygons, faces,
// tree faces and portals) gathered in polygon lists. Single precision throughout; every polygon
// is convex, which the split relies on.
//
// Allocation failures never throw out of here: they come back as -1, 1, false or none, and the
// object is left as it was.
#pragma once

#include <cstdint>
#include <memory>
#include <new>
#include <vector>

#include "objects/bsp/bsp_limits.h"

namespace vantor::objects::bsp {

// True unless the test hook asks this allocation to fail.
bool AllocationAllowed();

// The distance within which a point lies on a plane: kPlaneEpsilon, or while a ToleranceScope
// lives on this thread, kPlaneEpsilonRelative of the operands' size, so an operation on
// solids of 2 units and of 200 gives the same result scaled.
float PlaneEpsilon();
class ToleranceScope {
public:
    explicit ToleranceScope(float operandSize);
    ~ToleranceScope();
    ToleranceScope(const ToleranceScope&) = delete;
    ToleranceScope& operator=(const ToleranceScope&) = delete;

private:
    float saved_;
};

// A new T, or none when the allocation fails.
template <class T, class... Args>
std::unique_ptr<T> Allocate(Args&&... args) {
    if (!AllocationAllowed()) return nullptr;
    return std::unique_ptr<T>(new (std::nothrow) T(std::forward<Args>(args)...));
}

struct cVector3 {
    float x = 0, y = 0, z = 0;
    cVector3() = default;
    constexpr cVector3(float x_, float y_, float z_) : x(x_), y(y_), z(z_) {}
    cVector3 operator+(const cVector3& o) const { return {x + o.x, y + o.y, z + o.z}; }
    cVector3 operator-(const cVector3& o) const { return {x - o.x, y - o.y, z - o.z}; }
    cVector3 operator*(float f) const { return {x * f, y * f, z * f}; }
    cVector3 operator/(float f) const { return *this * (1.0f / f); }
    cVector3& operator+=(const cVector3& o) { return *this = *this + o; }
    cVector3& operator-=(const cVector3& o) { return *this = *this - o; }
    cVector3& operator*=(float f) { return *this = *this * f; }
    cVector3 operator-() const { return {-x, -y, -z}; }
    bool operator==(const cVector3& o) const { return x == o.x && y == o.y && z == o.z; }
    bool operator!=(const cVector3& o) const { return !(*this == o); }
    bool IsZero() const { return x == 0 && y == 0 && z == 0; }
    float Length() const;
    float SquaredLength() const { return x * x + y * y + z * z; }
    // Left as it is when shorter than kNormalizeShortest.
    cVector3& Normalize();
};
inline float Dot(const cVector3& a, const cVector3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
inline cVector3 Cross(const cVector3& a, const cVector3& b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
cVector3 Normalized(cVector3 v);
inline cVector3 Multiply(const cVector3& a, const cVector3& b) { return {a.x * b.x, a.y * b.y, a.z * b.z}; }
inline cVector3 Lerp(const cVector3& a, const cVector3& b, float t) { return a + (b - a) * t; }
cVector3 Minimum(const cVector3& a, const cVector3& b);
cVector3 Maximum(const cVector3& a, const cVector3& b);
// The standard blends: a + f (b - a) + g (c - a); Catmull-Rom through b and c; Hermite from a
// with tangent ta to b with tangent tb.
inline cVector3 Barycentric(const cVector3& a, const cVector3& b, const cVector3& c, float f, float g) {
    return a + (b - a) * f + (c - a) * g;
}
cVector3 CatmullRom(const cVector3& a, const cVector3& b, const cVector3& c, const cVector3& d, float s);
cVector3 Hermite(const cVector3& a, const cVector3& ta, const cVector3& b, const cVector3& tb, float s);
// Every component differs by less than the tolerance.
bool NearlyEqual(const cVector3& a, const cVector3& b, float tolerance);

struct cVector4 {
    float x = 0, y = 0, z = 0, w = 0;
    cVector4 operator+(const cVector4& o) const { return {x + o.x, y + o.y, z + o.z, w + o.w}; }
    cVector4 operator-(const cVector4& o) const { return {x - o.x, y - o.y, z - o.z, w - o.w}; }
    cVector4 operator*(float f) const { return {x * f, y * f, z * f, w * f}; }
    cVector4 operator/(float f) const { return *this * (1.0f / f); }
    cVector4 operator-() const { return {-x, -y, -z, -w}; }
    bool operator==(const cVector4& o) const { return x == o.x && y == o.y && z == o.z && w == o.w; }
    bool operator!=(const cVector4& o) const { return !(*this == o); }
    bool IsZero() const { return x == 0 && y == 0 && z == 0 && w == 0; }
    float Dot(const cVector4& o) const { return x * o.x + y * o.y + z * o.z + w * o.w; }
    float Length() const;
    cVector4& Normalize();
};
// The four-dimensional cross product: the vector orthogonal to all three.
cVector4 Cross(const cVector4& a, const cVector4& b, const cVector4& c);
inline cVector4 Lerp(const cVector4& a, const cVector4& b, float t) { return a + (b - a) * t; }

// The layout of engine vertex format 0x112.
struct cVertex {
    cVector3 position;
    cVector3 normal;
    float u = 0, v = 0;
    cVertex() = default;
    explicit cVertex(const cVector3& p) : position(p) {}
};
static_assert(sizeof(cVertex) == 32);

enum PlaneSide : int { kFront = 1, kBack = 2, kOnPlane = 3, kSpanning = 4 };

struct cPlane {
    cVector3 normal;
    float distance = 0;
    // The normal is normalised in both.
    static cPlane FromNormalPoint(const cVector3& normal, const cVector3& point);
    static cPlane FromNormalDistance(const cVector3& normal, float distance);
    float DistanceTo(const cVector3& p) const { return Dot(p, normal) - distance; }
    PlaneSide ClassifyPoint(const cVector3& p, float* distanceOut = nullptr) const;
    // Vertices stride bytes apart, their position first.
    PlaneSide ClassifyPolygon(const void* vertices, int count, int stride) const;
    PlaneSide ClassifyEdge(const cVector3& a, const cVector3& b) const;
    // The crossing of the edge from -> to, t measured from from; false when the edge runs
    // (nearly) parallel to the plane or the crossing lies off the edge.
    bool IntersectEdge(const cVertex& from, const cVertex& to, cVector3& point, float& t) const;
    cVector3 PointOnPlane() const { return normal * distance; }
    // The normals point into the same half-space; the distances are not compared.
    bool SameFacing(const cPlane& other) const;
};

struct cBox {
    cVector3 minimum{kBoxResetMinimum, kBoxResetMinimum, kBoxResetMinimum};
    cVector3 maximum{kBoxResetMaximum, kBoxResetMaximum, kBoxResetMaximum};
    void Reset() { *this = cBox{}; }
    void AddPoint(const cVector3& p);
    // Points stride bytes apart; a missing array changes nothing.
    void AddPoints(const void* points, int count, int stride, bool resetFirst);
    cVector3 Centre() const { return (minimum + maximum) * 0.5f; }
    cVector3 Size() const { return maximum - minimum; }
    // The margin widens both boxes.
    bool OverlapsWithMargin(const cBox& other, const cVector3& margin) const;
    bool Overlaps(const cBox& other) const { return OverlapsWithMargin(other, {0, 0, 0}); }
    bool Contains(const cVector3& p, const cVector3& margin = {0, 0, 0}) const;
    // The entry distance along the ray (from inside, 0); false when the ray misses.
    bool RayHits(const cVector3& origin, const cVector3& direction, float& t) const;
    void Translate(const cVector3& by);
    // The outward plane of side 0..5: -x, +x, -y, +y, -z, +z.
    cPlane SidePlane(int side) const;
    // Corners given the wrong way round are swapped per axis.
    void Order();
};

class cBSPFace;
class cBSPPortal;

class cPolygon {
public:
    virtual ~cPolygon() = default;
    std::vector<cVertex> vertices;
    int VertexCount() const { return int(vertices.size()); }
    // Appends n zeroed vertices; the index of the first, or -1 (nothing changed) when n is not
    // positive or the allocation fails.
    int SetVertexCount(int n);
    // Fills the given empty polygons with the parts in front of and behind the plane: 0, or 1
    // (nothing delivered) when a working array cannot be allocated.
    virtual int Split(const cPlane& plane, cPolygon* front, cPolygon* back) const;
    // Appends a square on the plane that covers the box.
    virtual bool GenerateFromPlane(const cPlane& plane, const cBox& box);
    // Of the edges leaving vertex 0, the pair nearest to perpendicular gives the normal.
    cVector3 ComputeNormal() const;
    // Two consecutive edges more parallel than kParallelEdges somewhere.
    bool HasParallelEdges() const;
    // The turn at every vertex keeps its sign (beyond kConvexSlack) about the computed normal.
    bool IsConvex() const;
    // One zeroed vertex before the index (at the end for the count); false when it cannot.
    bool InsertVertex(int index);
};

class cFace : public cPolygon {
public:
    cVector3 normal;
    int attributeId[2] = {-1, -1};
    int attributeValue[3] = {0, 0, 0};
    bool GenerateFromPlane(const cPlane& plane, const cBox& box) override;
    // The split, then each given half takes the normal and the attribute fields.
    virtual int SplitFace(const cPlane& plane, cFace* front, cFace* back) const;
    // Half the fan's cross products projected on the normal, as an absolute value.
    float Area() const;
    void CopyFaceFields(const cFace& from);
};

class cBSPFace : public cFace {
public:
    std::uint8_t usedAsSplitter = 0;
    int sourceIndex = -1;
    std::uint8_t deleted = 0;
    int frontFragment = -1;
    int backFragment = -1;
    cBSPFace* next = nullptr;
    int planeIndex = -1;
    int spare = 0;
    int convexIndex = -1;  // its place in a convex working set, while the tree is built
    // The face split, then each given half takes the splitter flag, source and plane indexes.
    virtual int SplitBSPFace(const cPlane& plane, cBSPFace* front, cBSPFace* back) const;
};

// A copy of the source (normal, attribute fields and vertices when it is a face), a new empty
// face without one, or none when the allocation fails.
std::unique_ptr<cBSPFace> NewBSPFace(const cPolygon* source = nullptr);

class cBSPPortal : public cPolygon {
public:
    cBSPPortal* nextPortal = nullptr;
    cBSPPortal* previousPortal = nullptr;
    std::uint8_t leafCount = 0;
    int nodeIndex = -1;
    int leafIndex[2] = {2, 2};  // slot 0 the leaf in front of the producing node, 1 behind
    virtual int SplitPortal(const cPlane& plane, cBSPPortal* front, cBSPPortal* back) const;
};
std::unique_ptr<cBSPPortal> NewBSPPortal();

class cBSPTree;

class cMesh {
public:
    virtual ~cMesh() = default;
    std::vector<std::unique_ptr<cPolygon>> polygons;
    cBox bounds;
    int PolygonCount() const { return int(polygons.size()); }
    // Appends n empty faces; the index of the first, or -1 (list unchanged) when n is 0 or an
    // allocation fails.
    int AddFaces(int n);
    // Copies of the tree's live faces of three or more vertices; false without a tree or when
    // an allocation fails.
    bool AddTreeFaces(const cBSPTree* tree, bool clearFirst);
    const cBox& ComputeBounds();
    void Release();
};

// A texture entry of the compiler: kept and freed, never added by this system.
class cTexture {
public:
    cTexture() = default;
    explicit cTexture(int dataSize) { Allocate(dataSize); }
    virtual ~cTexture() = default;
    std::uint8_t identifier = 0;
    std::vector<std::uint8_t> buffer;
    int fieldA = 0, fieldB = 0;
    std::uint16_t dataSize = 0;
    std::vector<std::uint8_t> data;
    bool Allocate(int size);
};

}  // namespace vantor::objects::bsp
