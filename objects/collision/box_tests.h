// The box geometry under object collision: the separating-axis test of two oriented boxes,
// the two box tests between objects (axis-aligned with a push vector, oriented with a
// sliding response), the limb box test, an object's own collision box, the global list of
// static boxes a moving box is pushed out of and a segment is walked against, and removing
// the triangles of a mesh that lie inside a box. Maths on the records only: no device.
//
// An object's box is its bounds minimum and maximum in object space, scaled and turned by
// its transform. An instance has no bounds of its own: its source's bounds and collision
// shape are used, with its own transform.
#pragma once

#include "objects/collision/collision_limits.h"
#include "objects/model/records.h"

namespace vantor::objects::collision {

using vantor::objects::model::BoundsBlock;
using vantor::objects::model::MeshRecord;
using vantor::objects::model::ObjectRecord;

// Where an object's box and collision shape are kept: its own bounds, or its source's.
inline const BoundsBlock& CollisionShape(const ObjectRecord& object) {
    return !object.root && object.instanceSource ? object.instanceSource->bounds : object.bounds;
}

// The argument form of the separating-axis test: a world centre, half extents and a matrix
// whose turned unit axes (scale removed) are the box's axes.
struct SatBox {
    D3DXVECTOR3 centre;
    D3DXVECTOR3 half;
    D3DXMATRIX axes;
};
void ObbAxes(const D3DXMATRIX& matrix, D3DXVECTOR3 out[3]);
// 1 overlap, 0 separated; touching counts as overlap.
int ObbSeparatingAxisTest(const SatBox& a, const SatBox& b);

// A's box placed at the position against B's box at B's world position.
int ObjectObbOverlap(const D3DXVECTOR3& position, const ObjectRecord& a, const ObjectRecord& b);

// The displacement that moves the tested object out of its last hit, and whether it is set.
struct BoxResponse {
    D3DXVECTOR3 push{0, 0, 0};
    bool valid = false;
};
inline BoxResponse& Response() {
    static BoxResponse response;
    return response;
}
inline D3DXVECTOR3& PushVector() { return Response().push; }
inline bool& ResponseValid() { return Response().valid; }

// The push-vector component that moves A back out through the face of B it entered by, from
// where both were before.
void PushOutThroughEntryFace(const ObjectRecord& a, const ObjectRecord& b);
// Axis-aligned boxes; on overlap, when B asks for it, sets the one push-vector component that
// moves A back out through the face it entered by. Inline with the next, as the pair tests of
// every collision command start here.
inline int ObjectBoxCollision(const ObjectRecord& a, const ObjectRecord& b) {
    const BoundsBlock& sa = CollisionShape(a);
    const BoundsBlock& sb = CollisionShape(b);
    const D3DXVECTOR3& pa = a.transform.position;
    const D3DXVECTOR3& ka = a.transform.scale;
    const D3DXVECTOR3& pb = b.transform.position;
    const D3DXVECTOR3& kb = b.transform.scale;
    const bool overlap = pb.x + sb.maximum.x * kb.x > pa.x + sa.minimum.x * ka.x &&
                         pb.z + sb.maximum.z * kb.z > pa.z + sa.minimum.z * ka.z &&
                         pb.x + sb.minimum.x * kb.x < pa.x + sa.maximum.x * ka.x &&
                         pb.z + sb.minimum.z * kb.z < pa.z + sa.maximum.z * ka.z &&
                         pb.y + sb.maximum.y * kb.y > pa.y + sa.minimum.y * ka.y &&
                         pb.y + sb.minimum.y * kb.y < pa.y + sa.maximum.y * ka.y;
    if (!overlap) return 0;
    if (sb.automaticByte == 1) PushOutThroughEntryFace(a, b);
    return 1;
}
// The oriented test with its sliding response.
int OrientedBoxCollisionWithResponse(const ObjectRecord& a, const ObjectRecord& b);
// Clears the push vector, then the axis-aligned test (both axis-aligned, or A a sphere) or
// the oriented test with its sliding response.
inline int BoxCollisionWithResponse(const ObjectRecord& a, const ObjectRecord& b) {
    PushVector() = {0, 0, 0};
    const BoundsBlock& sa = CollisionShape(a);
    const BoundsBlock& sb = CollisionShape(b);
    if ((sa.sphereCollision && sb.sphereCollision) || sa.collisionType == kCollisionSpheres) {
        return ObjectBoxCollision(a, b);
    }
    return OrientedBoxCollisionWithResponse(a, b);
}
// Two limbs' mesh boxes placed by their frames' world matrices.
int LimbBoxOverlap(const D3DXVECTOR3& positionA, const D3DXMATRIX& worldA, const BoundsBlock& boundsA,
                   const D3DXVECTOR3& positionB, const D3DXMATRIX& worldB, const BoundsBlock& boundsB);

// An object's own collision box.
void SetCollisionBox(ObjectRecord& object, const D3DXVECTOR3& minimum, const D3DXVECTOR3& maximum, int flag);
void SetCollisionBoxExtent(ObjectRecord& object, const D3DXVECTOR3& minimum, const D3DXVECTOR3& maximum, int flag);
void ClearCollisionBox(ObjectRecord& object);

// The static box list: corners kept in the order given, the first tested as the minimum.
int AddStaticCollisionBox(const D3DXVECTOR3& first, const D3DXVECTOR3& second);
void ClearStaticCollisionBoxes();
int CollisionBoxCount();
// A box moving from old to new against every list box; the push vector of the last node
// that set each component.
bool CollideBoxWithBoxList(const D3DXVECTOR3& oldMinimum, const D3DXVECTOR3& oldMaximum, const D3DXVECTOR3& newMinimum,
                           const D3DXVECTOR3& newMaximum);
// Steps of one unit along the longer horizontal extent; the point before the earliest step
// that enters a list box grown by the margin.
bool WalkSegmentThroughBoxList(const D3DXVECTOR3& start, const D3DXVECTOR3& end, float margin, int divisor);
const D3DXVECTOR3& BoxListPushVector();
const D3DXVECTOR3& BoxListWalkPoint();

// Drops every triangle of an indexed mesh whose three corners lie inside the box (inclusive);
// the kept triangle count.
int RemoveTrianglesInsideBox(MeshRecord& mesh, const D3DXVECTOR3& minimum, const D3DXVECTOR3& maximum);

}  // namespace vantor::objects::collision
