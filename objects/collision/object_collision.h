// Collision between 3D objects: each object collides as a sphere, a box or its polygons, as
// its bounds block says; one object is tested against another or against every object, limbs
// against limbs, and objects in the automatic mode slide or stop when they run into others
// before each frame is drawn. A camera can take part in the automatic mode through a stand-in
// object, a box of its own that follows the camera.
//
// Number checks are the callers' (the object library's command path): everything here takes
// records. Objects being deleted and objects with collision off never collide.
#pragma once

#include "objects/model/records.h"

namespace vantor::objects::collision {

using vantor::objects::model::ObjectRecord;

// The collision centre's offset from the object's position: its bounds centre scaled and
// turned, recomputed when the bounds or the turn changed.
D3DXVECTOR3 UpdateCollisionCentre(ObjectRecord& object);

// One pair: true when a hits b (sphere, box or polygon test, as the two objects' types say).
bool TestObjectPair(ObjectRecord& a, ObjectRecord& b);
// With b: 1 on a hit, else 0. Without b (null): the number of the last object hit in creation
// order, the push vector merged over all hits.
int TestObjectAgainstObjects(ObjectRecord* a, ObjectRecord* b);
// As above; 0 while collisions are disabled.
int CheckObjectCollision(ObjectRecord& a, ObjectRecord* b);
// Reports a hit only when it begins: once, then 0 until the contact ended. numberB is b's
// number (0 with b null), kept as the partner.
int CheckObjectHit(ObjectRecord& a, int numberB, ObjectRecord* b);
// Limb boxes: -1 none; with limb b -1 the first limb of b hit, else 1. Limb a -1 tries all.
int CheckLimbCollision(ObjectRecord& a, int limbA, ObjectRecord& b, int limbB);
// The limb result when it differs from the last one the object kept, else -1; kept always.
int CheckLimbHit(ObjectRecord& a, int limbA, ObjectRecord& b, int limbB);

// Settings.
void SetCollisionToSpheres(ObjectRecord& object);
void SetCollisionToBoxes(ObjectRecord& object);
void SetCollisionToPolygons(ObjectRecord& object);
void SetCollisionOn(ObjectRecord& object);
void SetCollisionOff(ObjectRecord& object);
// Above 0 the bounds also become a cube of that half size; 0 or less: never culled.
void SetCollisionRadius(ObjectRecord& object, float radius);
// Response 0 slides, 1 stops.
int SetAutomaticCollision(ObjectRecord& object, float radius, int response);
void EnableCollisions();
void DisableCollisions();
bool CollisionsEnabled();

// What the camera stand-in needs of the camera library. position answers false when the
// camera is gone (the stand-in is then left out); place moves the camera and rebuilds its view.
struct CameraLinks {
    bool (*position)(int camera, D3DXVECTOR3* out) = nullptr;
    void (*place)(int camera, const D3DXVECTOR3& position) = nullptr;
};
void BindCameraLinks(const CameraLinks& links);
bool CameraLinksBound();
// The camera (already checked) gets a stand-in box of half size r, 3.3 r tall; mode 1 lets it
// pass through objects that moved in the same frame.
void SetAutomaticCameraCollision(int camera, float radius, int response, int mode);
const ObjectRecord& CameraStandIn();

// The frame: before the cameras are drawn, and after.
int RunAutomaticCollisions();
int RememberCollisionPositions();

}  // namespace vantor::objects::collision
