// Object against object, limbs, the settings and the automatic mode.
#include "objects/collision/object_collision.h"

#include <cmath>
#include <memory>
#include <vector>

#include "objects/collision/box_tests.h"
#include "objects/collision/collision_limits.h"
#include "objects/collision/mesh_ray.h"
#include "objects/model/bounds.h"
#include "objects/model/frames.h"
#include "objects/model/tables.h"
#include "objects/model/transform.h"

namespace vantor::objects::collision {

namespace model = vantor::objects::model;

namespace {

// State shared by the settings, the camera and the automatic pass. RememberCollisionPositions
// records where things are, the program moves them, and RunAutomaticCollisions then compares and
// responds.
struct CollisionState {
    bool enabled = true;
    // Set by RememberCollisionPositions and used up by RunAutomaticCollisions, so each pass needs
    // its own remembering.
    bool remembered = false;
    // Objects in the automatic mode when the places were last remembered, and whether one was
    // put in the mode since. An object gets the mode only through SetAutomaticCollision (or a
    // copy of such an object's bounds), so with neither there is no mover to look for.
    int automaticAtRemember = 0;
    bool automaticSince = false;
    CameraLinks camera;
    // The camera's stand-in: collision off until a camera asks for it.
    std::unique_ptr<ObjectRecord> standIn = [] {
        auto r = std::make_unique<ObjectRecord>();
        r->bounds.collisionOn = 0;
        return r;
    }();
    int cameraNumber = 0;
    int cameraMode = 0;
    bool cameraSet = false;
    // Compared exactly with the camera's present position to decide whether the camera moved.
    D3DXVECTOR3 rememberedCamera{0, 0, 0};
};

CollisionState& State() {
    static CollisionState state;
    return state;
}

// Reads the object's own bounds, not CollisionShape: an instance is switched on and off by itself
// even though its shape comes from its source.
bool Collides(const ObjectRecord& o) { return o.bounds.collisionOn && !o.beingDeleted; }

// A sphere has one radius, so uneven scale is averaged: scales 1, 2 and 3 give 2.
float MeanScale(const ObjectRecord& o) {
    const D3DXVECTOR3& s = o.transform.scale;
    return (s.x + s.y + s.z) / 3.0f;
}

// The push runs from a towards b, and Respond subtracts it to move a away. With radii summing to 5
// and b 3 units along x, the depth is 2 and the push is (2, 0, 0). Touching spheres do not hit. On
// a miss neither the push vector nor its valid flag is changed.
bool SphereHit(ObjectRecord& a, ObjectRecord& b) {
    const D3DXVECTOR3 ca = a.transform.position + UpdateCollisionCentre(a);
    const D3DXVECTOR3 cb = b.transform.position + UpdateCollisionCentre(b);
    const float ra = MeanScale(a) * CollisionShape(a).radius;
    const float rb = MeanScale(b) * CollisionShape(b).radius;
    D3DXVECTOR3 apart = cb - ca;
    const float length = D3DXVec3Length(&apart);
    const float depth = (ra + rb) - length;
    if (!(depth > 0)) return false;
    ResponseValid() = true;
    // Spheres with the same centre have no direction to part in; the hit stands with a zero push,
    // and the division by zero is avoided.
    PushVector() = length > 0 ? apart * (depth / length) : D3DXVECTOR3(0, 0, 0);
    return true;
}

// Five segments through b's position against a's meshes: along y, z and x over b's radius,
// then two diagonals.
bool PolygonHit(ObjectRecord& a, ObjectRecord& b) {
    // The boxes are compared first because casting at every triangle of a costs far more. Here a
    // supplies the triangles and b only its position and radius, so the order of the arguments
    // matters.
    if (!ObjectBoxCollision(a, b)) return false;
    const D3DXVECTOR3 p = b.transform.position;
    const float r = CollisionShape(b).radius;
    // With a radius of 10 each diagonal end is 6 away on every axis, about 10.4 from the centre,
    // so the diagonals end close to the sphere's surface.
    const float c = kPolygonDiagonal * r;
    struct Segment {
        D3DXVECTOR3 from, to;
        float reach;
    };
    const Segment segments[5] = {
        {p - D3DXVECTOR3(0, r, 0), p + D3DXVECTOR3(0, r, 0), 2 * r},
        {p - D3DXVECTOR3(0, 0, r), p + D3DXVECTOR3(0, 0, r), 2 * r},
        {p - D3DXVECTOR3(r, 0, 0), p + D3DXVECTOR3(r, 0, 0), 2 * r},
        {p - D3DXVECTOR3(c, c, c), p + D3DXVECTOR3(c, c, c), 2 * c},
        {D3DXVECTOR3(p.x - c, p.y - c, p.z + c), D3DXVECTOR3(p.x + c, p.y + c, p.z - c), 2 * c},
    };
    for (const Segment& s : segments) {
        float distance = 0;
        // The mesh ray also reports hits past the segment's end, so the distance is limited here.
        // With a radius of 10, the axis segments accept hits up to 20 from their start.
        if (IntersectObjectMeshes(a, s.from, s.to, distance) && distance <= s.reach) return true;
    }
    return false;
}

// Visits the live table in its own order, so a visitor should not add or remove objects during the
// walk.
template <typename Visit>
void ForEachObject(Visit&& visit) {
    for (auto& entry : model::Tables().objects) {
        ObjectRecord* r = entry.record.get();
        if (model::HoldsObject(r)) visit(entry.number, *r);
    }
}

// Takes the component of larger size on each axis and keeps its sign: (3, -1, 0) with (-2, -4, 0)
// gives (3, -4, 0). Pushes are not summed, so two objects hit on the same side do not push twice
// as far. A tie keeps the running value.
D3DXVECTOR3 Larger(const D3DXVECTOR3& running, const D3DXVECTOR3& next) {
    auto pick = [](float a, float b) { return std::fabs(b) > std::fabs(a) ? b : a; };
    return {pick(running.x, next.x), pick(running.y, next.y), pick(running.z, next.z)};
}

// The cached collision centre was worked out from the old centre, so it is marked invalid and
// UpdateCollisionCentre computes it again.
void SetCube(ObjectRecord& o, float half) {
    model::BoundsBlock& b = o.bounds;
    b.minimum = {-half, -half, -half};
    b.maximum = {half, half, half};
    b.centre = {0, 0, 0};
    b.collisionCentreValid = 0;
}

// The scaled radius uses the largest axis so that it covers the object: radius 5 with scales 1, 3
// and 2 gives 15. SphereHit does not read it; it scales the plain radius by the mean.
void SetRadius(ObjectRecord& o, float radius) {
    const D3DXVECTOR3& s = o.transform.scale;
    o.bounds.radius = radius;
    o.bounds.scaledRadius = radius * std::max({s.x, s.y, s.z});
}

// The camera's stand-in takes part while its camera is there.
bool StandInPresent(D3DXVECTOR3* position) {
    CollisionState& s = State();
    if (!s.cameraSet || !s.camera.position) return false;
    D3DXVECTOR3 p;
    if (!s.camera.position(s.cameraNumber, &p)) return false;
    if (position) *position = p;
    return true;
}

void PlaceStandIn(ObjectRecord& standIn, const D3DXVECTOR3& p) {
    standIn.transform.position = p;
    standIn.transform.angles = {0, 0, 0};
    standIn.transform.world._41 = p.x;
    standIn.transform.world._42 = p.y;
    standIn.transform.world._43 = p.z;
}

void RememberPlace(ObjectRecord& o) {
    model::PositionBlock& t = o.transform;
    t.previousPosition = t.position;
    t.previousAngles = t.angles;
    // The matrix is copied only while the flag is clear, which spares a copy for objects that have
    // not turned. Code that changes the free rotation has to clear the flag, or the previous
    // matrix goes stale.
    if (!t.freeRotationRemembered) {
        t.previousFreeRotation = t.freeRotationMatrix;
        t.freeRotationRemembered = 1;
    }
}

// A mover that hit something: moved out by the push vector (slide) or put back (stop); a
// turned box or polygon gets its turn back.
void Respond(ObjectRecord& mover, bool standIn) {
    model::PositionBlock& t = mover.transform;
    // The push points from the mover into what it hit, so it is subtracted. Without a valid push
    // even a sliding mover goes back to its remembered position.
    if (ResponseValid() && mover.bounds.automaticMode == kAutomaticSlide) t.position -= PushVector();
    else t.position = t.previousPosition;
    const D3DXVECTOR3 turn = t.angles - t.previousAngles;
    const bool turned = std::fabs(turn.x) + std::fabs(turn.y) + std::fabs(turn.z) > 0.0f;
    // Turning a sphere cannot make it overlap something, so a sphere keeps its new angles.
    if (turned && CollisionShape(mover).collisionType != kCollisionSpheres) {
        t.angles = t.previousAngles;
        t.freeRotationMatrix = t.previousFreeRotation;
        // Present and previous matrices are equal again, so the next RememberPlace has nothing to
        // copy.
        t.freeRotationRemembered = 1;
        model::ResetObjectDirections(&mover);
    }
    ResponseValid() = true;
    // Later pairs of this pass test where the mover is now.
    model::RefreshObjectMatrix(&mover);
    if (standIn && State().camera.place) State().camera.place(State().cameraNumber, t.position);
}

}  // namespace

// Returns the centre scaled and turned but not moved; callers add the position. Dirty bounds are
// recomputed first, which also invalidates the cached centre, so the second step must follow the
// first. An instance turns its source's centre with its own matrix and caches the result in its
// own bounds.
D3DXVECTOR3 UpdateCollisionCentre(ObjectRecord& r) {
    model::BoundsBlock& b = r.bounds;
    if (r.boundsDirty) {
        r.boundsDirty = 0;
        model::RefreshObjectMatrix(&r);
        model::ComputeObjectBounds(&r);
        b.collisionCentreValid = 0;
    }
    if (!b.collisionCentreValid) {
        const D3DXVECTOR3 centre = CollisionShape(r).centre;
        b.collisionCentreValid = 1;
        model::RefreshObjectMatrix(&r);
        D3DXVec3TransformNormal(&b.collisionCentre, &centre, &r.transform.scaledRotation);
    }
    return b.collisionCentre;
}

// The more detailed shape decides the test: polygons before boxes, boxes before spheres. A pair in
// which either type is outside 1 to 3 never hits.
bool TestObjectPair(ObjectRecord& a, ObjectRecord& b) {
    const int ta = CollisionShape(a).collisionType, tb = CollisionShape(b).collisionType;
    if (ta < kCollisionSpheres || ta > kCollisionPolygons || tb < kCollisionSpheres || tb > kCollisionPolygons) {
        return false;
    }
    if (ta == kCollisionPolygons) return PolygonHit(a, b);
    // Swapped because PolygonHit expects the object with the triangles first.
    if (tb == kCollisionPolygons) return PolygonHit(b, a);
    if (ta == kCollisionBoxes || tb == kCollisionBoxes) {
        ResponseValid() = true;
        return BoxCollisionWithResponse(a, b) > 0;
    }
    return SphereHit(a, b);
}

// With b given the result is 1 or 0. Without b, a is tested against every colliding object and the
// result is the number of the last one hit in table order, while the push vector becomes the
// largest push per axis over all hits.
int TestObjectAgainstObjects(ObjectRecord* a, ObjectRecord* b) {
    if (!a || !Collides(*a)) return 0;
    if (b) {
        if (!Collides(*b)) return 0;
        // An object with its own collision box uses the box test whatever the collision types are,
        // and its response counts as valid from the start. For other objects the pair test
        // decides.
        ResponseValid() = a->bounds.customBox != 0;
        const bool hit = a->bounds.customBox ? BoxCollisionWithResponse(*a, *b) > 0 : TestObjectPair(*a, *b);
        return hit ? 1 : 0;
    }
    int result = 0;
    D3DXVECTOR3 merged(0, 0, 0);
    ForEachObject([&](int number, ObjectRecord& other) {
        if (&other == a || !Collides(other)) return;
        bool hit;
        if (a->bounds.customBox) {
            ResponseValid() = true;
            hit = BoxCollisionWithResponse(*a, other) > 0;
        } else {
            ResponseValid() = false;
            hit = TestObjectPair(*a, other);
        }
        if (!hit) return;
        result = number;
        // Merged at once, since the next pair overwrites the shared push vector.
        merged = Larger(merged, PushVector());
    });
    PushVector() = merged;
    return result;
}

// The global switch is checked here and not in TestObjectAgainstObjects; the automatic pass calls
// that one directly after its own check.
int CheckObjectCollision(ObjectRecord& a, ObjectRecord* b) {
    if (!State().enabled) return 0;
    return TestObjectAgainstObjects(&a, b);
}

// Reports a hit once, when it begins. With object 7, the first overlap stores 7 and returns the
// result, further overlaps return 0, and a miss against 7 clears the store so that the next
// overlap is reported again. While 7 is stored, a test against another number returns 0 and leaves
// the store alone.
int CheckObjectHit(ObjectRecord& a, int numberB, ObjectRecord* b) {
    const int r = CheckObjectCollision(a, b);
    int& last = a.bounds.lastHit;
    if (last == 0) {
        if (r > 0) last = numberB ? numberB : r;
        return r;
    }
    if ((last == numberB || numberB == 0) && r == 0) last = 0;
    return 0;
}

// With limbB at -1 the result is the index of b's first overlapping limb; with a given limbB it is
// 1. No hit is -1 and not 0, because limb 0 is a valid answer. A limbA of -1 tries every limb of
// a.
int CheckLimbCollision(ObjectRecord& a, int limbA, ObjectRecord& b, int limbB) {
    ObjectRecord& ownerA = !a.root && a.instanceSource ? *a.instanceSource : a;
    ObjectRecord& ownerB = !b.root && b.instanceSource ? *b.instanceSource : b;
    for (std::size_t i = 0; i < ownerA.frameList.size(); ++i) {
        model::FrameRecord* fa = ownerA.frameList[i];
        if (!fa || !fa->mesh || (limbA != -1 && int(i) != limbA)) continue;
        for (std::size_t j = 0; j < ownerB.frameList.size(); ++j) {
            model::FrameRecord* fb = ownerB.frameList[j];
            if (!fb || !fb->mesh) continue;
            // The frames belong to the owner but are placed for a and b themselves, so an
            // instance's placement is written into its source's frames.
            model::UpdateFrameWorldMatrix(&a, fa);
            model::ComputeFrameWorldMatrix(&a, fa, fa->mesh);
            model::UpdateFrameWorldMatrix(&b, fb);
            model::ComputeFrameWorldMatrix(&b, fb, fb->mesh);
            if (LimbBoxOverlap(fa->worldPosition, fa->world, fa->mesh->bounds, fb->worldPosition, fb->world,
                               fb->mesh->bounds) <= 0) {
                continue;
            }
            if (limbB == -1) return int(j);
            if (limbB == int(j)) return 1;
        }
    }
    return -1;
}

// Reports only a change of result: 3, 3, -1, 3 comes back as 3, -1, -1, 3 if 3 was not stored
// before. It shares lastHit with CheckObjectHit, but no hit is stored here as -1.
int CheckLimbHit(ObjectRecord& a, int limbA, ObjectRecord& b, int limbB) {
    const int r = CheckLimbCollision(a, limbA, b, limbB);
    int& last = a.bounds.lastHit;
    const int result = r != -1 && last != r ? r : -1;
    last = r;
    return result;
}

void SetCollisionToSpheres(ObjectRecord& o) {
    o.bounds.collisionType = kCollisionSpheres;
    // This flag is separate from the type: BoxCollisionWithResponse uses the axis-aligned test
    // when both objects have it set.
    o.bounds.sphereCollision = 1;
}

void SetCollisionToBoxes(ObjectRecord& o) {
    o.bounds.collisionType = kCollisionBoxes;
    o.bounds.sphereCollision = 0;
}

void SetCollisionToPolygons(ObjectRecord& o) {
    o.bounds.collisionType = kCollisionPolygons;
    o.bounds.sphereCollision = 0;
}

void SetCollisionOn(ObjectRecord& o) { o.bounds.collisionOn = 1; }

// Also ends the automatic mode, so SetCollisionOn alone does not bring it back;
// SetAutomaticCollision has to be called again.
void SetCollisionOff(ObjectRecord& o) {
    o.bounds.collisionOn = 0;
    o.bounds.automaticMode = kAutomaticOff;
}

// A positive radius also replaces the box with a cube of that half size. Zero or less leaves the
// box and scaled radius alone, stores the value as collision and cull radius, and exempts the
// object from culling.
void SetCollisionRadius(ObjectRecord& o, float radius) {
    if (radius > 0) {
        SetRadius(o, radius);
        SetCube(o, radius);
        return;
    }
    o.bounds.radius = radius;
    o.bounds.cullRadius = radius;
    o.bounds.neverCulled = 1;
}

int SetAutomaticCollision(ObjectRecord& o, float radius, int response) {
    if (radius > 0) {
        SetRadius(o, radius);
        SetCube(o, radius);
    }
    // Gives a stop response somewhere to return to even before the first remembering.
    o.transform.previousPosition = o.transform.position;
    // Shifted by one because 0 means off: response 0 becomes slide (1) and response 1 becomes stop
    // (2).
    o.bounds.automaticMode = response + 1;
    // ObjectBoxCollision reads this on the object being hit, to decide whether a push is worked
    // out.
    o.bounds.automaticByte = 1;
    State().automaticSince = true;
    return 1;
}

void EnableCollisions() { State().enabled = true; }
void DisableCollisions() { State().enabled = false; }
bool CollisionsEnabled() { return State().enabled; }

void BindCameraLinks(const CameraLinks& links) { State().camera = links; }
bool CameraLinksBound() { return State().camera.position && State().camera.place; }

// Does nothing when no callback is bound or the camera does not exist, so an earlier camera
// setting stays in force.
void SetAutomaticCameraCollision(int camera, float radius, int response, int mode) {
    CollisionState& s = State();
    D3DXVECTOR3 position;
    if (!s.camera.position || !s.camera.position(camera, &position)) return;
    s.cameraNumber = camera;
    s.cameraMode = mode;
    // A fresh record: unit scale and identity matrices, so its box is where the camera is.
    s.standIn = std::make_unique<ObjectRecord>();
    ObjectRecord& o = *s.standIn;
    o.bounds.radius = o.bounds.scaledRadius = radius;
    // A radius of 5 gives a half height of 16.5, so the box is 10 wide and 33 tall.
    o.bounds.minimum = {-radius, -radius * kCameraBoxHeight, -radius};
    o.bounds.maximum = {radius, radius * kCameraBoxHeight, radius};
    o.bounds.centre = {0, 0, 0};
    o.bounds.collisionOn = 1;
    o.bounds.collisionType = kCollisionBoxes;
    o.bounds.sphereCollision = 1;
    o.bounds.automaticMode = response + 1;
    o.visible = 0;
    PlaceStandIn(o, position);
    o.transform.previousPosition = position;
    // Starts from the camera's present place, so the setup itself does not count as a move.
    s.rememberedCamera = position;
    s.cameraSet = true;
}

// SetAutomaticCameraCollision replaces the record, so a reference must not be held across that
// call.
const ObjectRecord& CameraStandIn() { return *State().standIn; }

// Returns 1 when a pass ran, and 0 when collisions are off or no positions were remembered since
// the last pass. Movers are handled one after another, the camera first.
int RunAutomaticCollisions() {
    CollisionState& s = State();
    if (!s.enabled || !s.remembered) return 0;
    s.remembered = false;
    ObjectRecord* standIn = nullptr;
    D3DXVECTOR3 cameraAt;
    if (StandInPresent(&cameraAt)) {
        standIn = s.standIn.get();
        PlaceStandIn(*standIn, cameraAt);
        standIn->bounds.transformChanged = cameraAt != s.rememberedCamera ? 1 : 0;
    }
    // Only objects in the automatic mode can move into anything; the others are not listed.
    std::vector<ObjectRecord*> movers;
    if (standIn) movers.push_back(standIn);
    if (s.automaticAtRemember > 0 || s.automaticSince) {
        ForEachObject([&](int, ObjectRecord& o) {
            if (Collides(o) && o.bounds.automaticMode > 0) movers.push_back(&o);
        });
    }
    for (ObjectRecord* mover : movers) {
        // An object that has not moved is no mover, but it remains an obstacle for the others.
        if (!Collides(*mover) || mover->bounds.automaticMode <= 0 || mover->bounds.transformChanged != 1) continue;
        const bool moverIsCamera = mover == standIn;
        auto test = [&](int, ObjectRecord& other) {
            if (&other == mover || !Collides(other)) return;
            // In camera mode 1 the camera ignores objects that are not at their remembered
            // position.
            if (moverIsCamera && s.cameraMode == 1 && other.transform.position != other.transform.previousPosition) {
                return;
            }
            // Answers each hit before the next object is tested, so the table order can affect
            // where the mover ends up.
            if (TestObjectAgainstObjects(mover, &other) > 0) Respond(*mover, moverIsCamera);
        };
        if (standIn) test(0, *standIn);
        ForEachObject(test);
    }
    return 1;
}

int RememberCollisionPositions() {
    CollisionState& s = State();
    if (!s.enabled) return 0;
    D3DXVECTOR3 cameraAt;
    if (StandInPresent(&cameraAt)) {
        ObjectRecord& o = *s.standIn;
        if (Collides(o) && o.bounds.automaticMode > 0) o.bounds.transformChanged = 0;
        PlaceStandIn(o, cameraAt);
        s.rememberedCamera = cameraAt;
        RememberPlace(o);
    }
    // Only an object in the automatic mode has its move mark cleared; with none, the walk
    // reads only the places.
    const bool automatic = s.automaticAtRemember > 0 || s.automaticSince;
    int automaticCount = 0;
    ForEachObject([&](int, ObjectRecord& o) {
        if (automatic && o.bounds.automaticMode > 0) {
            ++automaticCount;
            if (o.bounds.collisionOn) o.bounds.transformChanged = 0;
        }
        // Done for every object, not just movers, because camera mode 1 compares any object's
        // position with its remembered one.
        RememberPlace(o);
    });
    // The new count covers every object in the mode, so the flag can start afresh and catch only
    // those set from now on.
    s.automaticAtRemember = automaticCount;
    s.automaticSince = false;
    s.remembered = true;
    return 1;
}

}  // namespace vantor::objects::collision
