// Collide-and-slide of an ellipsoid against a list of triangles: the body moving from a start
// to an end stops just short of its first contact and slides along what it touched with the
// rest of its motion, the way a walking character follows floors and walls. Everything is
// divided so that the ellipsoid becomes a unit sphere, the sphere is swept against each
// triangle (face, corners, edges), the nearest contact kept, and the remaining motion
// projected onto the sliding plane, at most six steps deep.
//
// The static world's slide query gathers the triangles around the end point (corners already
// divided by the radii) and calls SlideEllipsoidAgainst; the result block it leaves is read
// by the static collision getters. The settings persist between queries; the static query
// sets every one of them. All state is the library's own; main thread only.
#pragma once

#include <span>

#include "objects/model/records.h"

namespace vantor::objects::collision {

struct SlideSettings {
    bool secondPass = true;        // a second slide along the extra vector (a gravity-like pull)
    bool cullBackFaces = false;    // skip triangles facing away from the motion
    bool sliding = true;           // off: stop at the first contact
    float distanceScale = 200.0f;  // units per metre: the close distance is scale / 100 x 0.005
    D3DXVECTOR3 extra{0, 0, 0};
    D3DXVECTOR3 ellipsoid{1, 1, 1};  // divides positions, motions and corners into sphere space
    // Nine floats per triangle; the second corner is read offset floats further and the third
    // twice the offset further. A triangle whose corners lie beyond the floats is passed over.
    std::span<const float> triangles;
    int triangleCount = 0;
    int offset = 0;
};
SlideSettings& Settings();

// One collide-and-slide: distances and the first contact in sphere space, the final position
// as given (multiplied back by the ellipsoid vector).
struct SlideOutcome {
    bool contact = false;
    float firstDistance = 0;
    D3DXVECTOR3 firstPosition{0, 0, 0};
    D3DXVECTOR3 finalPosition{0, 0, 0};
    int triangle = -1;  // the first step's nearest contact, -1 for none
    bool floor = false;
};
SlideOutcome SlideCollideAndRespond(const D3DXVECTOR3& position, const D3DXVECTOR3& motion);

// The pieces, for their own tests. The lowest root of a x^2 + b x + c in (0, maxR).
bool GetLowestRoot(float a, float b, float c, float maxR, float& root);
bool CheckPointInTriangle(const D3DXVECTOR3& point, const D3DXVECTOR3& pa, const D3DXVECTOR3& pb,
                          const D3DXVECTOR3& pc);

// The result of the last static slide, read by the static collision getters.
struct SlideCollisionResult {
    bool staticWorld = false;  // set by every static slide, cleared by the box-list test
    D3DXVECTOR3 finalPosition{0, 0, 0};
    D3DXVECTOR3 movement{0, 0, 0};  // final position - start
    int gatheredFloats = 0;         // nine per triangle
    int hitValue = 0;               // the contact triangle's value
    bool floor = false;
};
SlideCollisionResult& SlideResult();
// The contact point of the last static slide that touched something, in world units.
const D3DXVECTOR3& SlideContactPoint();

// The static world's settings for its gathered triangles (corners divided by the radii) and
// their values, one per triangle; both spans must outlive the queries that use them.
void SetupStaticSlideCollision(std::span<const float> floats, std::span<const int> values);
// 1 when the motion of an ellipsoid of the radii with height scale h from start to end touched
// a triangle (the result block written), else 0 (the block left as it was).
int StaticSlideCollision(const D3DXVECTOR3& start, const D3DXVECTOR3& end, const D3DXVECTOR3& radii, float h);
// The static world's query on the triangles it gathered: none clears the result block;
// either way the block is marked as the static world's. 1 on a contact.
int SlideEllipsoidAgainst(const D3DXVECTOR3& start, const D3DXVECTOR3& end, const D3DXVECTOR3& radii, float h,
                          std::span<const float> floats, std::span<const int> values);

// The getters: the movement while the block is the static world's, else the box-list push.
D3DXVECTOR3 StaticCollisionMovement();
int StaticCollisionFloor();

}  // namespace vantor::objects::collision
