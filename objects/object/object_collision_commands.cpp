// Object collision commands and the frame's collision slots.
#include "objects/object/object_collision_commands.h"

#include "objects/collision/box_tests.h"
#include "objects/collision/object_collision.h"
#include "objects/collision/sliding.h"
#include "objects/model/model_limits.h"
#include "objects/object/object_command_path.h"
#include "objects/object/object_library.h"
#include "runtime/core/errors.h"
#include "scene/camera/camera_library.h"
#include "scene/camera/camera_limits.h"

namespace collision = vantor::objects::collision;
using vantor::objects::object::NarrowFlag;
using vantor::objects::object::ObjectForMeshes;
using vantor::objects::object::ObjectForRecord;
using vantor::objects::object::ObjectRecord;

namespace {

// Checks object and camera numbers, then hands records, boxes and segments to the collision code,
// which does the geometry. Commands that change an object's collision settings share this helper,
// which runs the edit only on a checked record and refuses instances. Pair tests let 0 stand for
// every other object. The static getters keep nothing themselves: they read what the last test,
// slide or walk left in the collision code, so they should be read before another one runs. The
// frame calls run the automatic collisions at the start and remember positions at the end.
template <typename Edit>
void Change(int object, Edit&& change) {
    if (ObjectRecord* r = ObjectForMeshes(object)) change(*r);
}

// Handed to the collision code through BindCameraLinks, which is how it reads a camera's position.
// When the camera is missing it answers false and leaves out untouched.
bool CameraPosition(int camera, D3DXVECTOR3* out) {
    vantor::camera::CameraRecord* r = vantor::camera::GetCameraPointer(camera);
    if (!r) return false;
    *out = r->position;
    return true;
}

// The counterpart of CameraPosition, by which the collision code moves a camera; a missing camera
// is passed over. The view is rebuilt after the position is stored, as a rebuild before it would
// still use the old place.
void PlaceCamera(int camera, const D3DXVECTOR3& position) {
    vantor::camera::CameraRecord* r = vantor::camera::GetCameraPointer(camera);
    if (!r) return;
    r->position = position;
    vantor::camera::RebuildCameraView();
}

// The other object of a pair test: 0 stands for every object; null when a check failed.
bool OtherObject(int other, ObjectRecord*& out, bool allowInstance) {
    out = nullptr;
    // True with a null record means every object, while false means the check failed. Callers must
    // therefore test the answer and not the pointer.
    if (other == 0) return true;
    out = vantor::objects::model::GetObjectChecked(other, allowInstance);
    return out != nullptr;
}

}  // namespace

namespace vantor::objects::object {

void CollisionFrameStart() { collision::RunAutomaticCollisions(); }
void CollisionFrameEnd() { collision::RememberCollisionPositions(); }

}  // namespace vantor::objects::object

void SetObjectCollisionOn(int object) { Change(object, collision::SetCollisionOn); }
void SetObjectCollisionOff(int object) { Change(object, collision::SetCollisionOff); }

void MakeObjectCollisionBox(int object, float x1, float y1, float z1, float x2, float y2, float z2, int flag) {
    Change(object, [&](ObjectRecord& r) {
        // The flag counts by its low byte, so 257 acts as 1. The corners are passed on in the
        // order given, without being sorted here.
        collision::SetCollisionBox(r, {x1, y1, z1}, {x2, y2, z2}, NarrowFlag(flag));
    });
}

void DeleteObjectCollisionBox(int object) { Change(object, collision::ClearCollisionBox); }
void SetObjectCollisionToSpheres(int object) { Change(object, collision::SetCollisionToSpheres); }
void SetObjectCollisionToBoxes(int object) { Change(object, collision::SetCollisionToBoxes); }
void SetObjectCollisionToPolygons(int object) { Change(object, collision::SetCollisionToPolygons); }
void SetGlobalCollisionOn() { collision::EnableCollisions(); }
void SetGlobalCollisionOff() { collision::DisableCollisions(); }

void SetObjectRadius(int object, float radius) {
    Change(object, [&](ObjectRecord& r) { collision::SetCollisionRadius(r, radius); });
}

void SetAutomaticObjectCollision(int object, float radius, int response) {
    // The response counts whole here, unlike the flag of MakeObjectCollisionBox.
    Change(object, [&](ObjectRecord& r) { collision::SetAutomaticCollision(r, radius, response); });
}

void SetAutomaticCameraCollision(int camera, float radius, int response) {
    // The range is tested before the lookup so that an illegal number and a missing camera store
    // different errors. Number 0 passes this test.
    if (camera < 0 || camera > vantor::camera::kMaxCamera) {
        ReportRuntimeError(vantor::camera::kErrorCameraNumberIllegal);
        return;
    }
    if (!vantor::camera::GetCameraPointer(camera)) {
        ReportRuntimeError(vantor::camera::kErrorCameraMissing);
        return;
    }
    // Bound on first use and only after both checks, so a failed command binds nothing. Later
    // calls find the links in place and skip this.
    if (!collision::CameraLinksBound()) collision::BindCameraLinks({CameraPosition, PlaceCamera});
    collision::SetAutomaticCameraCollision(camera, radius, response, 0);
}

int ObjectCollision(int object, int other) {
    ObjectRecord* a = ObjectForRecord(object);
    ObjectRecord* b;
    // When the first check fails, OtherObject is not called, so b is never read unset and the
    // second number is not checked. Instances are accepted on both sides.
    if (!a || !OtherObject(other, b, true)) return 0;
    return collision::CheckObjectCollision(*a, b);
}

// Unlike ObjectCollision, this refuses instances on both sides.
int ObjectHit(int object, int other) {
    ObjectRecord* a = ObjectForMeshes(object);
    ObjectRecord* b;
    if (!a || !OtherObject(other, b, false)) return 0;
    // The number goes along with the record, because for 0 the record is null.
    return collision::CheckObjectHit(*a, other, b);
}

int LimbCollision(int object, int limb, int other, int otherLimb) {
    ObjectRecord* a = ObjectForRecord(object);
    // The other number is looked up only when the first holds, so one call reports at most one bad
    // object.
    ObjectRecord* b = a ? ObjectForRecord(other) : nullptr;
    // A failed check answers -1, the same as no hit, so that it cannot be taken for limb 0.
    if (!a || !b) return -1;
    return collision::CheckLimbCollision(*a, limb, *b, otherLimb);
}

int LimbHit(int object, int limb, int other, int otherLimb) {
    // The first object must not be an instance, though the other may be.
    ObjectRecord* a = ObjectForMeshes(object);
    ObjectRecord* b = a ? ObjectForRecord(other) : nullptr;
    if (!a || !b) return -1;
    return collision::CheckLimbHit(*a, limb, *b, otherLimb);
}

int MakeStaticCollisionBox(float x1, float y1, float z1, float x2, float y2, float z2) {
    return collision::AddStaticCollisionBox({x1, y1, z1}, {x2, y2, z2});
}

int CheckStaticCollision(float oldX1, float oldY1, float oldZ1, float oldX2, float oldY2, float oldZ2, float newX1,
                         float newY1, float newZ1, float newX2, float newY2, float newZ2) {
    // The push getters read this test's result from now on, not the last slide's.
    collision::SlideResult().staticWorld = false;
    return collision::CollideBoxWithBoxList({oldX1, oldY1, oldZ1}, {oldX2, oldY2, oldZ2}, {newX1, newY1, newZ1},
                                            {newX2, newY2, newZ2})
               ? 1
               : 0;
}

float GetStaticCollisionX() { return collision::StaticCollisionMovement().x; }
float GetStaticCollisionY() { return collision::StaticCollisionMovement().y; }
float GetStaticCollisionZ() { return collision::StaticCollisionMovement().z; }
int GetStaticCollisionFlag() { return collision::StaticCollisionFloor(); }
// Counts floats, not triangles: four gathered triangles read as 36.
int GetStaticCollisionCount() { return collision::SlideResult().gatheredFloats; }
int GetStaticCollisionEntry() { return collision::SlideResult().hitValue; }
float GetStaticCollisionPointX() { return collision::SlideContactPoint().x; }
float GetStaticCollisionPointY() { return collision::SlideContactPoint().y; }
float GetStaticCollisionPointZ() { return collision::SlideContactPoint().z; }

int IntersectStaticBoxes(float x1, float y1, float z1, float x2, float y2, float z2, float margin, float divisor) {
    // The divisor is cut to a whole number before the walk, so 2.9 walks like 2.
    return collision::WalkSegmentThroughBoxList({x1, y1, z1}, {x2, y2, z2}, margin, int(divisor)) ? 1 : 0;
}

float GetStaticRayHitX() { return collision::BoxListWalkPoint().x; }
float GetStaticRayHitY() { return collision::BoxListWalkPoint().y; }
float GetStaticRayHitZ() { return collision::BoxListWalkPoint().z; }
