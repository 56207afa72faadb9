// Position and rotation commands.
#include "objects/object/object_position_commands.h"

#include "objects/collision/object_collision.h"
#include "objects/model/angles.h"
#include "objects/model/transform.h"
#include "objects/object/object_command_path.h"

namespace model = vantor::objects::model;
using vantor::objects::object::ObjectForRecord;
using vantor::objects::object::QueryObject;

namespace {

// What every setter ends with: marked moved for the automatic collision, matrices rebuilt.
void Moved(model::ObjectRecord* r) {
    // The mark is set before the refresh, and callers must have finished changing the position
    // block by then, since the matrix is rebuilt from it here.
    r->bounds.transformChanged = 1;
    model::RefreshObjectMatrix(r);
}

// A rotation change also invalidates the collision centre and turns the direction vectors.
void Turned(model::ObjectRecord* r) {
    model::ResetObjectDirections(r);
    r->bounds.collisionCentreValid = 0;
    Moved(r);
}

// Leaves free rotation first, so that the stored angles decide the orientation again. The other
// two angles keep their values. Axis 0 is x, 1 is y and anything else z.
void SetOneAngle(int object, int axis, float degrees) {
    model::ObjectRecord* r = ObjectForRecord(object);
    if (!r) return;
    model::SetFreeRotation(r, 0);
    (axis == 0 ? r->transform.angles.x : axis == 1 ? r->transform.angles.y : r->transform.angles.z) = degrees;
    Turned(r);
}

// A turn about the object's own axis: free = R x free.
void FreeTurn(int object, int axis, float degrees) {
    model::ObjectRecord* r = ObjectForRecord(object);
    if (!r) return;
    model::SetFreeRotation(r, 1);
    D3DXMATRIX turn;
    // D3DX takes radians: 90 degrees become about 1.5708.
    const float radians = degrees * model::kDegreesToRadians;
    if (axis == 0) D3DXMatrixRotationX(&turn, radians);
    else if (axis == 1) D3DXMatrixRotationY(&turn, radians);
    else D3DXMatrixRotationZ(&turn, radians);
    // D3DX multiplies row vectors from the left, so the new turn acts before the rotation already
    // there and goes about the object's own axis. With the factors swapped it would go about the
    // fixed outer axes.
    r->transform.freeRotationMatrix = turn * r->transform.freeRotationMatrix;
    r->transform.freeRotationRemembered = 0;
    Turned(r);
}

// The pointer to member selects look, up or right from the block, and a negative distance gives
// the opposite direction, so one body serves the five move commands.
void MoveAlong(int object, const D3DXVECTOR3 model::PositionBlock::*axis, float distance, bool keepPrevious) {
    model::ObjectRecord* r = ObjectForRecord(object);
    if (!r) return;
    model::PositionBlock& b = r->transform;
    // Only MoveObject asks for this. The sideways and vertical moves leave the earlier
    // previousPosition standing.
    if (keepPrevious) b.previousPosition = b.position;
    b.position += b.*axis * distance;
    Moved(r);
}

float Position(int object, int axis) {
    return QueryObject<float>(object, true, [axis](model::ObjectRecord& r) {
        // An attached object's position field does not say where it is held, so the matrix is
        // refreshed and the translation row of the world matrix, _41 to _43, is read instead.
        if (r.transform.attached) {
            model::RefreshObjectMatrix(&r);
            const D3DXMATRIX& w = r.transform.world;
            return axis == 0 ? w._41 : axis == 1 ? w._42 : w._43;
        }
        const D3DXVECTOR3& p = r.transform.position;
        return axis == 0 ? p.x : axis == 1 ? p.y : p.z;
    });
}

float Angle(int object, int axis) {
    // Reads the stored Euler angles. FreeTurn changes only the matrix, so its turns do not show
    // here.
    return QueryObject<float>(object, true, [axis](model::ObjectRecord& r) {
        const D3DXVECTOR3& a = r.transform.angles;
        return axis == 0 ? a.x : axis == 1 ? a.y : a.z;
    });
}

// The collision centre's offset from the position, as the collision tests see it.
D3DXVECTOR3 CentreOffset(model::ObjectRecord& r) { return vantor::objects::collision::UpdateCollisionCentre(r); }

float Centre(int object, int axis) {
    return QueryObject<float>(object, true, [axis](model::ObjectRecord& r) {
        // Uses the stored position even for an attached object, unlike Position, which reads the
        // world matrix in that case.
        const D3DXVECTOR3 c = r.transform.position + CentreOffset(r);
        return axis == 0 ? c.x : axis == 1 ? c.y : c.z;
    });
}

}  // namespace

void PositionObject(int object, float x, float y, float z) {
    if (model::ObjectRecord* r = ObjectForRecord(object)) model::SetObjectPosition(r, x, y, z);
}

void ScaleObject(int object, float x, float y, float z) {
    if (model::ObjectRecord* r = ObjectForRecord(object)) model::SetObjectScale(r, x, y, z);
}

void RotateObject(int object, float x, float y, float z) {
    if (model::ObjectRecord* r = ObjectForRecord(object)) model::SetObjectAngles(r, x, y, z);
}

void XRotateObject(int object, float degrees) { SetOneAngle(object, 0, degrees); }
void YRotateObject(int object, float degrees) { SetOneAngle(object, 1, degrees); }
void ZRotateObject(int object, float degrees) { SetOneAngle(object, 2, degrees); }

void PointObject(int object, float x, float y, float z) {
    model::ObjectRecord* r = ObjectForRecord(object);
    if (!r) return;
    model::SetFreeRotation(r, 0);
    const D3DXVECTOR3& p = r->transform.position;
    // The three angles are passed by reference and written in place. Free rotation was left above,
    // so these angles take effect when Turned rebuilds the matrices.
    model::AnglesToPoint(p.x, p.y, p.z, x, y, z, r->transform.angles.x, r->transform.angles.y, r->transform.angles.z);
    Turned(r);
}

void MoveObject(int object, float distance) { MoveAlong(object, &model::PositionBlock::look, distance, true); }
void MoveObjectUp(int object, float distance) { MoveAlong(object, &model::PositionBlock::up, distance, false); }
void MoveObjectDown(int object, float distance) { MoveAlong(object, &model::PositionBlock::up, -distance, false); }
void MoveObjectLeft(int object, float distance) { MoveAlong(object, &model::PositionBlock::right, -distance, false); }
void MoveObjectRight(int object, float distance) { MoveAlong(object, &model::PositionBlock::right, distance, false); }

// A positive turn about y carries the look axis +z toward +x, which is right, so left is the
// negative turn.
void TurnObjectLeft(int object, float degrees) { FreeTurn(object, 1, -degrees); }
void TurnObjectRight(int object, float degrees) { FreeTurn(object, 1, degrees); }
// A positive turn about x carries +z toward -y, so pitching up needs the negative angle.
void PitchObjectUp(int object, float degrees) { FreeTurn(object, 0, -degrees); }
void PitchObjectDown(int object, float degrees) { FreeTurn(object, 0, degrees); }
// A positive turn about z tips the up axis toward -x, the left side, so here left keeps the sign
// and right changes it.
void RollObjectLeft(int object, float degrees) { FreeTurn(object, 2, degrees); }
void RollObjectRight(int object, float degrees) { FreeTurn(object, 2, -degrees); }

float ObjectPositionX(int object) { return Position(object, 0); }
float ObjectPositionY(int object) { return Position(object, 1); }
float ObjectPositionZ(int object) { return Position(object, 2); }
float ObjectAngleX(int object) { return Angle(object, 0); }
float ObjectAngleY(int object) { return Angle(object, 1); }
float ObjectAngleZ(int object) { return Angle(object, 2); }

void FixObjectPivot(int object) {
    model::ObjectRecord* r = ObjectForRecord(object);
    if (!r) return;
    model::PositionBlock& b = r->transform;
    // Settles the rotation matrix before it is read below, for an object that is turned by its
    // angles.
    model::SelectRotationMatrix(b);
    // Held as a copy, because b.rotation is set to the identity further down. The matrix taken is
    // the one in force, free or Euler.
    const D3DXMATRIX rotation = b.freeRotation ? b.freeRotationMatrix : b.rotation;
    // The pivot turns a point first: the orientation seen now is the old pivot, then R.
    if (b.pivotOn) {
        // A point p was seen as p x pivot x R. Storing pivot x R as the new pivot and the identity
        // as R gives the same result, so the object does not appear to turn.
        b.pivot = b.pivot * rotation;
    } else {
        b.pivot = rotation;
        b.pivotOn = 1;
    }
    // The rotation now lives in the pivot, so both ways of turning are put back to nothing;
    // otherwise it would be applied twice.
    b.freeRotation = 0;
    b.angles = {0, 0, 0};
    b.rotation = model::IdentityMatrix();
    b.builtRotationOrder = -1;
    model::ResetObjectDirections(r);
    Turned(r);
}

void SetObjectCentre(int object, float x, float y, float z) {
    model::ObjectRecord* r = ObjectForRecord(object);
    if (!r) return;
    // The offset runs from the position to the centre, so it is taken away. To put a centre with
    // offset (0, 5, 0) at (10, 20, 0), the position becomes (10, 15, 0).
    r->transform.position = D3DXVECTOR3(x, y, z) - CentreOffset(*r);
    // Moved is enough and Turned is not needed: the orientation is the same, so the collision
    // centre's offset still holds.
    Moved(r);
}

float GetObjectCentreX(int object) { return Centre(object, 0); }
float GetObjectCentreY(int object) { return Centre(object, 1); }
float GetObjectCentreZ(int object) { return Centre(object, 2); }
