// Object collision commands: collision on and off, the type an object collides as (spheres,
// boxes or its polygons), its own collision box, its radius, the automatic mode (slide or
// stop before each frame is drawn), the camera's part in it, the pair and limb tests, and
// the static collision boxes. Numbers are checked as every object command checks them; a
// failed check changes nothing and answers 0 (-1 from the limb tests).
#pragma once

void SetObjectCollisionOn(int object);
void SetObjectCollisionOff(int object);  // also leaves the automatic mode
// The object's own box in object space; flag 1 makes it oriented and asks no push vector.
void MakeObjectCollisionBox(int object, float x1, float y1, float z1, float x2, float y2, float z2, int flag);
void DeleteObjectCollisionBox(int object);
void SetObjectCollisionToSpheres(int object);
void SetObjectCollisionToBoxes(int object);
void SetObjectCollisionToPolygons(int object);
void SetGlobalCollisionOn();
void SetGlobalCollisionOff();
// Above 0 the bounds also become a cube of that half size; 0 or less: never culled.
void SetObjectRadius(int object, float radius);
// Response 0 slides the object out of what it runs into, 1 puts it back where it was.
void SetAutomaticObjectCollision(int object, float radius, int response);
// The camera as a box of half size radius, 3.3 radius tall (7201 illegal number, 7203 missing).
void SetAutomaticCameraCollision(int camera, float radius, int response);
// The other object hit (1 for a given other, else the last in creation order), 0 for none.
int ObjectCollision(int object, int other);
// As ObjectCollision, but only when the contact begins.
int ObjectHit(int object, int other);
// Limb -1 tests every limb; other limb -1 answers the other's first limb hit, else 1; -1 none.
int LimbCollision(int object, int limb, int other, int otherLimb);
// The limb result when it differs from the last one kept for the object, else -1.
int LimbHit(int object, int limb, int other, int otherLimb);

// Static collision boxes, kept until the static world is deleted; 1.
int MakeStaticCollisionBox(float x1, float y1, float z1, float x2, float y2, float z2);
// A box moving from the old corners to the new: 1 when it ran into a static box; the push
// that moves it back out is read with the three getters, which read the last static-world
// slide's movement instead until the next box test.
int CheckStaticCollision(float oldX1, float oldY1, float oldZ1, float oldX2, float oldY2, float oldZ2, float newX1,
                         float newY1, float newZ1, float newX2, float newY2, float newZ2);
float GetStaticCollisionX();
float GetStaticCollisionY();
float GetStaticCollisionZ();
// The last static-world slide: 1 when its first contact was a floor, the floats of the
// triangles it gathered (nine each), the value of the triangle it touched, and the contact
// point in world units.
int GetStaticCollisionFlag();
int GetStaticCollisionCount();
int GetStaticCollisionEntry();
float GetStaticCollisionPointX();
float GetStaticCollisionPointY();
float GetStaticCollisionPointZ();
// A segment walked in unit steps (divided by divisor) against the boxes grown by margin: 1
// when it runs into one; the last free point is read with the three getters.
int IntersectStaticBoxes(float x1, float y1, float z1, float x2, float y2, float z2, float margin, float divisor);
float GetStaticRayHitX();
float GetStaticRayHitY();
float GetStaticRayHitZ();
