// A segment cast at an object's meshes: every limb's triangles in the limb's own space, the
// nearest hit in world units, and the hit published in the shared results block and the
// checklist (rows 1 to 9 as the checklist readers number them). An instance casts at its
// source's meshes, leaving out the limbs it hides.
#pragma once

#include "objects/model/records.h"

namespace vantor::objects::collision {

using vantor::objects::model::ObjectRecord;

struct CollisionResults {
    int limb = 0;       // the limb whose mesh was hit
    int boneLimb = -1;  // the limb of the first bone moving the triangle's first corner
    int indices[3] = {};
    D3DXVECTOR3 vertices[3];  // in the mesh's own space
    D3DXVECTOR3 hitPoint;     // in the world
    D3DXVECTOR3 further[2];   // zero from a mesh ray
    int hitValue = 0;
};
CollisionResults& Results();

// The nearest hit along the segment's line past its start, in world units; false (results
// unchanged) without one. Limbs whose world matrix cannot be inverted are left out, and
// triangles naming a vertex the mesh does not have are skipped.
bool IntersectObjectMeshes(ObjectRecord& object, const D3DXVECTOR3& start, const D3DXVECTOR3& end, float& distance);
// Strips and fans become lists first (the object is marked for a re-batch); the distance or 0.
float IntersectObject(ObjectRecord& object, const D3DXVECTOR3& start, const D3DXVECTOR3& end);
// The results into the checklist: nine rows of text, integers and floats.
void FillCollisionChecklist();

}  // namespace vantor::objects::collision
