// Box tests between objects and limbs, own collision boxes and the static box list.
#include "objects/collision/box_tests.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "objects/collision/collision_limits.h"
#include "objects/model/mesh_data.h"
#include "objects/model/model_limits.h"

namespace vantor::objects::collision {

namespace model = vantor::objects::model;

namespace {

// Finds overlaps between object, limb and static boxes and works out how much of a move to take
// back. Object boxes, built from bounds, scale and rotation, share one separating axis test with
// limb boxes, which use their world matrices. The two object responses write PushVector(), while
// queries on the static list leave a push or walk point in one shared state that the getters
// return by reference. Read such a result after its query and before the next one overwrites it.
// The last routine cuts triangles lying wholly in an axis-aligned box out of a mesh.
struct BoxNode {
    D3DXVECTOR3 minimum, maximum;
};

// listPush belongs to CollideBoxWithBoxList and walkPoint to WalkSegmentThroughBoxList; neither
// query touches the other's result.
struct BoxState {
    std::vector<BoxNode> list;  // in the order added
    D3DXVECTOR3 listPush{0, 0, 0};
    D3DXVECTOR3 walkPoint{0, 0, 0};
};

// One instance for the whole process, built on first call, so every caller works on the same box
// list.
BoxState& State() {
    static BoxState state;
    return state;
}

float& Component(D3DXVECTOR3& v, int axis) { return axis == 0 ? v.x : axis == 1 ? v.y : v.z; }
float Get(const D3DXVECTOR3& v, int axis) { return axis == 0 ? v.x : axis == 1 ? v.y : v.z; }

// The rotation the box tests turn an object's box by: the free rotation, else X then Y then Z
// from the angles, whatever order the object itself is drawn with.
D3DXMATRIX BoxRotation(const ObjectRecord& object) {
    const model::PositionBlock& b = object.transform;
    if (b.freeRotation) return b.freeRotationMatrix;
    D3DXMATRIX x, y, z;
    D3DXMatrixRotationX(&x, b.angles.x * model::kDegreesToRadians);
    D3DXMatrixRotationY(&y, b.angles.y * model::kDegreesToRadians);
    D3DXMatrixRotationZ(&z, b.angles.z * model::kDegreesToRadians);
    // D3DX matrices act on row vectors, so the leftmost factor applies first: X, then Y, then Z.
    // Reordering the product gives a different box whenever two or more angles are non-zero.
    return x * y * z;
}

// TransformNormal ignores the matrix's translation row, so offsets and directions are turned but
// not moved.
D3DXVECTOR3 Turned(const D3DXVECTOR3& v, const D3DXMATRIX& m) {
    D3DXVECTOR3 out;
    D3DXVec3TransformNormal(&out, &v, &m);
    return out;
}

D3DXVECTOR3 Scaled(const D3DXVECTOR3& v, const D3DXVECTOR3& s) { return {v.x * s.x, v.y * s.y, v.z * s.z}; }

D3DXVECTOR3 WorldTranslation(const ObjectRecord& o) {
    return {o.transform.world._41, o.transform.world._42, o.transform.world._43};
}

// An object's oriented box: scaled half extents and the scaled local centre.
struct PlacedBox {
    D3DXVECTOR3 half, localCentre;
    D3DXMATRIX rotation;
};

PlacedBox PlaceBox(const ObjectRecord& o) {
    const BoundsBlock& s = CollisionShape(o);
    PlacedBox p;
    const D3DXVECTOR3 half = (s.maximum - s.minimum) * 0.5f;
    // The centre is scaled before it is turned, as the half extents are. Bounds -1 to 3 on x with
    // scale 2 give half 2 and centre 1, placed as half 4 and centre 2.
    p.localCentre = Scaled(s.minimum + half, o.transform.scale);
    p.half = Scaled(half, o.transform.scale);
    p.rotation = BoxRotation(o);
    return p;
}

// The face a box entered another through, from where both were before: 0 +x, 1 -x, 2 +y,
// 3 -y, 4 +z, 5 -z of the box entered (A's maximum against its minimum first).
int EntryFace(const D3DXVECTOR3& aMin, const D3DXVECTOR3& aMax, const D3DXVECTOR3& bMin, const D3DXVECTOR3& bMax) {
    // Each value is the gap between the two faces that would meet, so the smallest marks the
    // likeliest entry. With A at 0 to 1 and B at 1.2 to 3 on x, dxp is 0.2 and dxn is 3. The
    // comparisons below are strict, so a tie keeps the earlier face.
    const float dxp = std::fabs(aMax.x - bMin.x), dxn = std::fabs(bMax.x - aMin.x);
    const float dyp = std::fabs(aMax.y - bMin.y), dyn = std::fabs(bMax.y - aMin.y);
    const float dzp = std::fabs(aMax.z - bMin.z), dzn = std::fabs(bMax.z - aMin.z);
    int k = 0;
    float m = dxp;
    if (dxp > dxn) k = 1, m = dxn;
    if (dyp < m) k = 2, m = dyp;
    if (m > dyn) k = 3, m = dyn;
    if (m > dzp) k = 4, m = dzp;
    if (dzn < m) k = 5;
    return k;
}

// The push component for the face, from the boxes where they are now.
void SetFacePush(int face, const D3DXVECTOR3& aMin, const D3DXVECTOR3& aMax, const D3DXVECTOR3& bMin,
                 const D3DXVECTOR3& bMax, D3DXVECTOR3& push) {
    // Faces pair up by axis, with the even one of each pair positive: face 3 gives axis 1,
    // negative.
    const int axis = face / 2;
    const bool positive = face % 2 == 0;
    // The signed depth, to be subtracted from A's position: A's maximum 1.3 against B's minimum
    // 1.2 gives about +0.1. The other two components of push are left as they were.
    Component(push, axis) = positive ? Get(aMax, axis) - Get(bMin, axis) : Get(aMin, axis) - Get(bMax, axis);
}

}  // namespace

void ObbAxes(const D3DXMATRIX& matrix, D3DXVECTOR3 out[3]) {
    const D3DXVECTOR3 origin(0, 0, 0);
    const D3DXVECTOR3 units[3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    D3DXVECTOR3 base;
    D3DXVec3TransformCoord(&base, &origin, &matrix);
    for (int i = 0; i < 3; ++i) {
        D3DXVECTOR3 image;
        D3DXVec3TransformCoord(&image, &units[i], &matrix);
        // Taking off the image of the origin removes the translation, and normalising then removes
        // scale, so a full world matrix serves as well as a bare rotation.
        image -= base;
        D3DXVec3Normalize(&out[i], &image);
    }
}

// Two boxes are apart exactly when some axis separates their projections. Trying three face
// directions of each box and the nine cross products of their edges is enough, and the first
// separating axis ends the test with 0.
int ObbSeparatingAxisTest(const SatBox& a, const SatBox& b) {
    D3DXVECTOR3 axesA[3], axesB[3];
    ObbAxes(a.axes, axesA);
    ObbAxes(b.axes, axesB);
    const D3DXVECTOR3 t = b.centre - a.centre;
    const float halfA[3] = {a.half.x, a.half.y, a.half.z};
    const float halfB[3] = {b.half.x, b.half.y, b.half.z};
    auto separates = [&](const D3DXVECTOR3& l) {
        float ra = 0, rb = 0;
        for (int i = 0; i < 3; ++i) {
            ra += halfA[i] * std::fabs(D3DXVec3Dot(&axesA[i], &l));
            rb += halfB[i] * std::fabs(D3DXVec3Dot(&axesB[i], &l));
        }
        // The comparison is strict, so boxes that just touch count as overlapping. The axis need
        // not be unit length, because both sides grow with it. Parallel edges give a zero cross
        // product, which compares 0 > 0 and separates nothing.
        return std::fabs(D3DXVec3Dot(&t, &l)) > ra + rb;
    };
    for (const D3DXVECTOR3& l : axesA) {
        if (separates(l)) return 0;
    }
    for (const D3DXVECTOR3& l : axesB) {
        if (separates(l)) return 0;
    }
    for (const D3DXVECTOR3& u : axesA) {
        for (const D3DXVECTOR3& w : axesB) {
            D3DXVECTOR3 l;
            D3DXVec3Cross(&l, &u, &w);
            if (separates(l)) return 0;
        }
    }
    return 1;
}

// A's place comes from the caller, so a position A does not hold yet can be tried; its scale and
// rotation still come from the record. B stands where its world matrix puts it.
int ObjectObbOverlap(const D3DXVECTOR3& position, const ObjectRecord& a, const ObjectRecord& b) {
    const PlacedBox pa = PlaceBox(a), pb = PlaceBox(b);
    const SatBox boxA{position + Turned(pa.localCentre, pa.rotation), pa.half, pa.rotation};
    const SatBox boxB{WorldTranslation(b) + Turned(pb.localCentre, pb.rotation), pb.half, pb.rotation};
    return ObbSeparatingAxisTest(boxA, boxB);
}

void PushOutThroughEntryFace(const ObjectRecord& a, const ObjectRecord& b) {
    const BoundsBlock& sa = CollisionShape(a);
    const BoundsBlock& sb = CollisionShape(b);
    const D3DXVECTOR3 aLow = Scaled(sa.minimum, a.transform.scale), aHigh = Scaled(sa.maximum, a.transform.scale);
    const D3DXVECTOR3 bLow = Scaled(sb.minimum, b.transform.scale), bHigh = Scaled(sb.maximum, b.transform.scale);
    const D3DXVECTOR3& pa = a.transform.previousPosition;
    const D3DXVECTOR3& pb = b.transform.previousPosition;
    // The face is chosen from the previous positions, since the current boxes already overlap and
    // may be nearer to another face. The depth is then measured at the current positions. Rotation
    // plays no part here.
    const int face = EntryFace(pa + aLow, pa + aHigh, pb + bLow, pb + bHigh);
    SetFacePush(face, a.transform.position + aLow, a.transform.position + aHigh, b.transform.position + bLow,
                b.transform.position + bHigh, PushVector());
}

int OrientedBoxCollisionWithResponse(const ObjectRecord& a, const ObjectRecord& b) {
    const BoundsBlock& sa = CollisionShape(a);
    const D3DXVECTOR3 worldA = WorldTranslation(a);
    const int e = ObjectObbOverlap(worldA, a, b);
    // Without an overlap PushVector() is not written and still holds its earlier value.
    if (!e) return e;
    const PlacedBox pa = PlaceBox(a), pb = PlaceBox(b);
    const D3DXVECTOR3 unscaledCentreA = sa.minimum + (sa.maximum - sa.minimum) * 0.5f;
    const D3DXVECTOR3 p = a.transform.previousPosition + Turned(unscaledCentreA, pa.rotation);
    const D3DXVECTOR3 q = WorldTranslation(b) + Turned(pb.localCentre, pb.rotation);
    D3DXMATRIX inverseB;
    // D3DXMatrixInverse returns null for a singular matrix; for a pure rotation the transpose is
    // the inverse.
    if (!D3DXMatrixInverse(&inverseB, nullptr, &pb.rotation)) D3DXMatrixTranspose(&inverseB, &pb.rotation);
    const D3DXVECTOR3 motion = a.transform.position - a.transform.previousPosition;
    // The corner of A's box (at its previous place) nearest to B: the one that went in first.
    const float signs[4][2] = {{-1, -1}, {-1, 1}, {1, -1}, {1, 1}};
    float best = std::numeric_limits<float>::infinity();
    D3DXVECTOR3 nearest = p;
    for (const auto& sign : signs) {
        // The corners are taken at the box's mid height, and nearness is measured in x and z
        // alone, so height has no say in the choice.
        const D3DXVECTOR3 corner = p + Turned(D3DXVECTOR3(sign[0] * pa.half.x, 0, sign[1] * pa.half.z), pa.rotation);
        const float dx = corner.x - b.transform.position.x, dz = corner.z - b.transform.position.z;
        const float distance = std::sqrt(dx * dx + dz * dz);
        if (distance < best) {
            best = distance;
            nearest = corner;
        }
    }
    const D3DXVECTOR3 v = Turned(nearest - q, inverseB);
    // B's side face the corner lies outside of, the nearest one; -x when none.
    const float values[4] = {-pb.half.x - v.x, v.x - pb.half.x, -pb.half.z - v.z, v.z - pb.half.z};
    int face = 0;
    float faceDistance = kFaceSearchStart;
    for (int i = 0; i < 4; ++i) {
        if (values[i] >= 0 && std::fabs(values[i]) < faceDistance) {
            faceDistance = std::fabs(values[i]);
            face = i;
        }
    }
    D3DXVECTOR3 along = Turned(motion, inverseB);
    // Clearing the component across the face leaves the motion that slides along it. For an
    // unturned B and face 0, motion (1, 0, 0.5) splits into slide (0, 0, 0.5) and into (1, 0, 0).
    Component(along, face < 2 ? 0 : 2) = 0;
    const D3DXVECTOR3 slide = Turned(along, pb.rotation);
    const D3DXVECTOR3 into = motion - slide;
    // Taking back the inward part keeps the slide. If A would still overlap B there, the whole
    // motion is taken back instead.
    PushVector() = ObjectObbOverlap(worldA - into, a, b) ? motion : into;
    return e;
}

int LimbBoxOverlap(const D3DXVECTOR3&, const D3DXMATRIX& worldA, const BoundsBlock& boundsA, const D3DXVECTOR3&,
                   const D3DXMATRIX& worldB, const BoundsBlock& boundsB) {
    auto box = [](const D3DXMATRIX& world, const BoundsBlock& bounds) {
        SatBox out;
        out.half = (bounds.maximum - bounds.minimum) * 0.5f;
        const D3DXVECTOR3 centre = bounds.minimum + out.half;
        D3DXVec3TransformCoord(&out.centre, &centre, &world);
        // The whole world matrix can stand in for the axes because ObbAxes drops its translation
        // and length.
        out.axes = world;
        return out;
    };
    return ObbSeparatingAxisTest(box(worldA, boundsA), box(worldB, boundsB));
}

void SetCollisionBox(ObjectRecord& object, const D3DXVECTOR3& minimum, const D3DXVECTOR3& maximum, int flag) {
    object.bounds.customBox = 1;
    SetCollisionBoxExtent(object, minimum, maximum, flag);
}

// Leaves customBox as it is, unlike SetCollisionBox. A flag of 1 clears both bytes, and any other
// value sets them.
void SetCollisionBoxExtent(ObjectRecord& object, const D3DXVECTOR3& minimum, const D3DXVECTOR3& maximum, int flag) {
    BoundsBlock& b = object.bounds;
    b.minimum = minimum;
    b.maximum = maximum;
    b.sphereCollision = flag == 1 ? 0 : 1;
    b.automaticByte = flag == 1 ? 0 : 1;
    b.collisionCentreValid = 0;
}

// The extents and the other flags stay as last set.
void ClearCollisionBox(ObjectRecord& object) { object.bounds.customBox = 0; }

// The corners are stored unsorted and later compared as minimum and maximum, so first must be the
// lower one on each axis.
int AddStaticCollisionBox(const D3DXVECTOR3& first, const D3DXVECTOR3& second) {
    State().list.push_back({first, second});
    return 1;
}

void ClearStaticCollisionBoxes() { State().list.clear(); }
int CollisionBoxCount() { return int(State().list.size()); }

bool CollideBoxWithBoxList(const D3DXVECTOR3& oldMinimum, const D3DXVECTOR3& oldMaximum, const D3DXVECTOR3& newMinimum,
                           const D3DXVECTOR3& newMaximum) {
    BoxState& s = State();
    s.listPush = {0, 0, 0};
    bool hit = false;
    for (const BoxNode& n : s.list) {
        const bool overlap = n.maximum.x >= newMinimum.x && n.maximum.z >= newMinimum.z &&
                             n.minimum.x <= newMaximum.x && n.minimum.z <= newMaximum.z &&
                             n.maximum.y >= newMinimum.y && n.minimum.y <= newMaximum.y;
        if (!overlap) continue;
        const int face = EntryFace(oldMinimum, oldMaximum, n.minimum, n.maximum);
        // Hits on different axes add up in listPush, while a later box hit on the same axis
        // replaces the earlier depth.
        SetFacePush(face, newMinimum, newMaximum, n.minimum, n.maximum, s.listPush);
        hit = true;
    }
    return hit;
}

bool WalkSegmentThroughBoxList(const D3DXVECTOR3& start, const D3DXVECTOR3& end, float margin, int divisor) {
    BoxState& s = State();
    const D3DXVECTOR3 d = end - start;
    const float longer = std::max(std::fabs(d.x), std::fabs(d.z));
    const int h = divisor <= 0 ? 1 : divisor;
    // Each step moves one unit along the longer horizontal axis, so the divisor shortens the walk,
    // not the stride: a difference of (10, 0, 5) with divisor 2 gives five steps of (1, 0, 0.5). A
    // purely vertical segment gets no steps.
    const int steps = longer > 0 ? int(longer) / h : 0;
    const D3DXVECTOR3 step = longer > 0 ? d / longer : D3DXVECTOR3(0, 0, 0);
    bool enteredAtFirst = false, found = false;
    int mostRemaining = -1;
    D3DXVECTOR3 point = start;
    for (const BoxNode& n : s.list) {
        D3DXVECTOR3 p = start;
        for (int k = 1; k <= steps; ++k) {
            const D3DXVECTOR3 before = p;
            p += step;
            const bool inside = p.x - margin <= n.maximum.x && p.y - margin <= n.maximum.y &&
                                p.z - margin <= n.maximum.z && p.x + margin >= n.minimum.x &&
                                p.y + margin >= n.minimum.y && p.z + margin >= n.minimum.z;
            if (!inside) continue;
            if (k == 1) {
                enteredAtFirst = true;
            } else if (steps - k > mostRemaining) {
                mostRemaining = steps - k;
                point = before;
                found = true;
            }
            break;
        }
    }
    // Entering some box on the very first step leaves no room to advance, so the start is kept
    // whatever the other boxes gave.
    s.walkPoint = found && !enteredAtFirst ? point : start;
    return found;
}

const D3DXVECTOR3& BoxListPushVector() { return State().listPush; }
const D3DXVECTOR3& BoxListWalkPoint() { return State().walkPoint; }

int RemoveTrianglesInsideBox(MeshRecord& mesh, const D3DXVECTOR3& minimum, const D3DXVECTOR3& maximum) {
    const int triangles = int(mesh.indexData.size() / 3);
    // A position takes three 4-byte floats, so a smaller stride cannot hold one; the mesh is then
    // left unchanged.
    if (mesh.indexData.empty() || mesh.stride < 12) return triangles;
    auto inside = [&](std::uint32_t index) {
        if (index >= std::uint32_t(mesh.vertexCount) ||
            std::size_t(index) * std::size_t(mesh.stride) + 12 > mesh.vertexData.size()) {
            // An index without a readable vertex counts as outside, which keeps its triangle.
            return false;
        }
        const D3DXVECTOR3 p = model::VertexPosition(mesh, int(index));
        return p.x >= minimum.x && p.y >= minimum.y && p.z >= minimum.z && p.x <= maximum.x && p.y <= maximum.y &&
               p.z <= maximum.z;
    };
    std::size_t kept = 0;
    for (int t = 0; t < triangles; ++t) {
        const std::uint32_t* tri = &mesh.indexData[std::size_t(t) * 3];
        if (inside(tri[0]) && inside(tri[1]) && inside(tri[2])) continue;
        // Compacts in place: kept never exceeds t, so no triangle is overwritten before it is
        // read. The vertices stay, even those no longer used.
        for (int c = 0; c < 3; ++c) mesh.indexData[kept * 3 + std::size_t(c)] = tri[c];
        ++kept;
    }
    mesh.indexData.resize(kept * 3);
    mesh.indexCount = int(kept * 3);
    mesh.drawPrimitiveCount = int(kept);
    return int(kept);
}

}  // namespace vantor::objects::collision
