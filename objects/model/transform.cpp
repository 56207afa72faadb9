// Object matrices and attachments.
#include "objects/model/transform.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>
#include <vector>

#include "objects/model/angles.h"
#include "objects/model/model_limits.h"
#include "objects/model/tables.h"
#include "runtime/core/errors.h"

namespace vantor::objects::model {

namespace {

// Cull radius beyond the object for shadow casters: their volumes reach past it.

// The limb frame an attachment follows now, or null when the target or limb is gone.
FrameRecord* FollowedFrame(const ObjectRecord& object) {
    ObjectRecord* target = FindObjectRecord(object.transform.attachTarget);
    if (!HoldsObject(target) || target == &object) return nullptr;
    const ObjectRecord* owner = target->root ? target : target->instanceSource;
    const int limb = std::abs(object.transform.attachLimb);
    if (!owner || limb >= owner->frameCount || limb >= int(owner->frameList.size())) return nullptr;
    return owner->frameList[std::size_t(limb)];
}

// The world matrices kept for the limb queries go with a change of the world.
void ForgetFrameWorlds(ObjectRecord& object) {
    if (!object.transform.frameWorldsKept) return;
    for (FrameRecord* f : object.frameList) {
        if (f) f->worldValid = 0;
    }
    object.transform.frameWorldsKept = 0;
}

// The turn about one axis mixes two of the columns, i before j: c is its entry (i, i) and
// (j, j), t its entry (i, j), and (j, i) is -t.
struct Turn {
    int i, j;
    float c, t;
};

// The turn about an axis (0 x, 1 y, 2 z) by the angle in radians: its matrix as D3DX makes
// it, and the two entries the turn mixes by.
Turn MakeTurn(int axis, float radians, D3DXMATRIX& matrix) {
    if (axis == 0) D3DXMatrixRotationX(&matrix, radians);
    else if (axis == 1) D3DXMatrixRotationY(&matrix, radians);
    else D3DXMatrixRotationZ(&matrix, radians);
    const int i = axis == 0 ? 1 : 0, j = axis == 2 ? 1 : 2;
    return {i, j, matrix.m[i][i], matrix.m[i][j]};
}

// r x R for a rotation r, written out: the turn mixes two columns and leaves the third and the
// last row. The sums are made in double from +0 in the order of the full product, leaving out
// only its terms that are zero, so the result is the product's to the bit.
void TurnAbout(D3DXMATRIX& r, const Turn& turn) {
    const int i = turn.i, j = turn.j, k = 3 - i - j;
    const double c = turn.c, t = turn.t;
    for (int row = 0; row < 3; ++row) {
        const double a = r.m[row][i], b = r.m[row][j];
        double toI = 0.0, toJ = 0.0, keep = 0.0;
        toI += a * c;
        toI += b * -t;
        toJ += a * t;
        toJ += b * c;
        keep += r.m[row][k];
        r.m[row][i] = float(toI);
        r.m[row][j] = float(toJ);
        r.m[row][k] = float(keep);
        r.m[row][3] = 0;
    }
    r._41 = r._42 = r._43 = 0;
    r._44 = 1;
}

}  // namespace

void BuildRotationMatrix(PositionBlock& b) {
    if (b.rotationOrder != 0 && b.rotationOrder != 1) return;
    // A turn of 0 degrees is the identity exactly: its product is left out. The first turn
    // made is that turn's matrix; each after it turns the product so far.
    const float angles[3] = {b.angles.x, b.angles.y, b.angles.z};
    const int order[2][3] = {{0, 1, 2}, {2, 1, 0}};
    bool any = false;
    for (const int axis : order[b.rotationOrder]) {
        if (angles[axis] == 0) continue;
        D3DXMATRIX own;
        const Turn turn = MakeTurn(axis, angles[axis] * kDegreesToRadians, own);
        if (any) TurnAbout(b.rotation, turn);
        else b.rotation = own;
        any = true;
    }
    if (!any) b.rotation = IdentityMatrix();
}

void SelectRotationMatrix(PositionBlock& b) {
    if (b.freeRotation) b.rotation = b.freeRotationMatrix;
    else BuildRotationMatrix(b);
}

namespace {

// The world matrix still stands for the angles and scale it was built from: at most its place
// has moved. Its rows must still be the scaled rotation (nothing wrote them since). Whatever
// writes the rotation but a build from angles clears the built order.
bool TurnStands(const PositionBlock& b) {
    return b.builtRotationOrder == b.rotationOrder && b.builtAngles == b.angles && b.builtScale == b.scale &&
           std::memcmp(&b.world, &b.scaledRotation, 12 * sizeof(float)) == 0;
}

}  // namespace

bool BuildObjectMatrix(ObjectRecord* object, const D3DXMATRIX* attachWorld) {
    if (!object) return false;
    PositionBlock& b = object->transform;
    if (b.fixedMatrix) {
        b.builtRotationOrder = -1;
        return true;
    }
    const bool fromAngles = !b.freeRotation && !b.pivotOn && !(b.attached && attachWorld);
    if (fromAngles && TurnStands(b)) {
        // Built again unmoved (each draw builds what the commands built): the frames' worlds
        // made since stand too.
        if (b.world._41 == b.position.x && b.world._42 == b.position.y && b.world._43 == b.position.z &&
            b.world._44 == 1)
            return true;
        b.world._41 = b.position.x;
        b.world._42 = b.position.y;
        b.world._43 = b.position.z;
        b.world._44 = 1;
        ForgetFrameWorlds(*object);
        return true;
    }
    b.builtRotationOrder = -1;
    SelectRotationMatrix(b);
    if (b.pivotOn) b.rotation = b.pivot * b.rotation;
    const D3DXMATRIX& r = b.rotation;
    if (r._14 == 0 && r._24 == 0 && r._34 == 0 && r._41 == 0 && r._42 == 0 && r._43 == 0 && r._44 == 1) {
        // An affine rotation, as every rotation here is: scaling scales its rows and the
        // translation becomes the last row, the products' own values without their sums.
        const float scale[3] = {b.scale.x, b.scale.y, b.scale.z};
        for (int row = 0; row < 3; ++row)
            for (int column = 0; column < 3; ++column) b.scaledRotation.m[row][column] = scale[row] * r.m[row][column];
        b.scaledRotation._14 = b.scaledRotation._24 = b.scaledRotation._34 = 0;
        b.scaledRotation._41 = b.scaledRotation._42 = b.scaledRotation._43 = 0;
        b.scaledRotation._44 = 1;
        b.world = b.scaledRotation;
        b.world._41 = b.position.x;
        b.world._42 = b.position.y;
        b.world._43 = b.position.z;
        if (fromAngles && (b.rotationOrder == 0 || b.rotationOrder == 1)) {
            b.builtRotationOrder = b.rotationOrder;
            b.builtAngles = b.angles;
            b.builtScale = b.scale;
        }
    } else {
        D3DXMATRIX scaling, translation;
        D3DXMatrixScaling(&scaling, b.scale.x, b.scale.y, b.scale.z);
        D3DXMatrixTranslation(&translation, b.position.x, b.position.y, b.position.z);
        b.scaledRotation = scaling * b.rotation;
        b.world = b.scaledRotation * translation;
    }
    if (b.attached && attachWorld) {
        b.world = b.world * *attachWorld;
        b.scaledRotation = b.world;
        b.scaledRotation._41 = b.scaledRotation._42 = b.scaledRotation._43 = 0;
    }
    ForgetFrameWorlds(*object);
    return true;
}

void ComputeFrameWorldMatrix(const ObjectRecord* object, FrameRecord* frame, const MeshRecord* mesh) {
    if (!object || !frame) return;
    // A skinned mesh's vertices are placed in object space by its bones, and so is the mesh of an unmoved limb, whose
    // product with the identity is the world matrix.
    static const D3DXMATRIX identity = IdentityMatrix();
    if ((mesh && mesh->boneCount > 0) || std::memcmp(&frame->combined, &identity, sizeof identity) == 0)
        frame->world = object->transform.world;
    else frame->world = frame->combined * object->transform.world;
}

namespace {

void SetDirections(PositionBlock& b, const D3DXMATRIX& r) {
    if (r._14 == 0 && r._24 == 0 && r._34 == 0 && r._41 == 0 && r._42 == 0 && r._43 == 0 && r._44 == 1) {
        // A rotation turns each axis into its own row.
        b.right = {r._11, r._12, r._13};
        b.up = {r._21, r._22, r._23};
        b.look = {r._31, r._32, r._33};
        return;
    }
    const D3DXVECTOR3 look(0, 0, 1), up(0, 1, 0), right(1, 0, 0);
    D3DXVec3TransformCoord(&b.look, &look, &r);
    D3DXVec3TransformCoord(&b.up, &up, &r);
    D3DXVec3TransformCoord(&b.right, &right, &r);
}

}  // namespace

void ResetObjectDirections(ObjectRecord* object) {
    if (!object) return;
    PositionBlock& b = object->transform;
    if (!b.freeRotation) BuildRotationMatrix(b);
    SetDirections(b, b.freeRotation ? b.freeRotationMatrix : b.rotation);
}

void SetFreeRotation(ObjectRecord* object, BYTE on) {
    if (!object) return;
    PositionBlock& b = object->transform;
    if (on == 1 && b.freeRotation == 0) {
        BuildRotationMatrix(b);
        b.freeRotationMatrix = b.rotation;
        b.freeRotationRemembered = 0;
    }
    if (on == 1) MatrixToEulerDegrees(b.freeRotationMatrix, b.angles);
    b.freeRotation = on;
}

bool AttachObjectToLimb(int object, int target, int limb) {
    ObjectRecord* r = GetObjectChecked(object, true);
    if (!r) return false;
    if (!CheckObjectAllowInstance(target)) return false;
    if (object == target) {
        ReportRuntimeError(kErrorLimbNumberIllegal);
        return false;
    }
    ObjectRecord* t = FindObjectRecord(target);
    const ObjectRecord* owner = t->root ? t : t->instanceSource;
    const long long whole = limb < 0 ? -static_cast<long long>(limb) : limb;
    if (whole > kHighestLimb || !owner || whole >= owner->frameCount) {
        ReportRuntimeError(kErrorLimbNumberIllegal);
        return false;
    }
    // Following the chain of the target's own attachments must not lead back here.
    std::vector<const ObjectRecord*> seen{r};
    for (const ObjectRecord* at = t; at && at->transform.attached;) {
        if (std::find(seen.begin(), seen.end(), at) != seen.end()) break;
        seen.push_back(at);
        const ObjectRecord* next = FindObjectRecord(at->transform.attachTarget);
        if (next == r) {
            ReportRuntimeError(kErrorLimbNumberIllegal);
            return false;
        }
        at = next;
    }
    r->transform.attached = 1;
    r->transform.attachTarget = target;
    r->transform.attachLimb = limb;
    return RefreshObjectMatrix(r);
}

void DetachObject(ObjectRecord* object) {
    if (!object) return;
    object->transform.attached = 0;
    object->transform.attachTarget = 0;
    object->transform.attachLimb = 0;
}

bool RefreshObjectMatrix(ObjectRecord* object) {
    if (!object) return false;
    // Most objects follow nothing: no chain to walk.
    if (!object->transform.attached) return BuildObjectMatrix(object, nullptr);
    // The chain of followed objects, nearest first; a loop ends it.
    std::vector<ObjectRecord*> chain{object};
    for (ObjectRecord* at = object; at->transform.attached;) {
        FrameRecord* f = FollowedFrame(*at);
        ObjectRecord* next = f ? FindObjectRecord(at->transform.attachTarget) : nullptr;
        if (!next || std::find(chain.begin(), chain.end(), next) != chain.end()) break;
        chain.push_back(next);
        at = next;
    }
    // Build from the far end, so every link follows an up-to-date target.
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
        ObjectRecord* o = *it;
        FrameRecord* frame = o->transform.attached && it != chain.rbegin() ? FollowedFrame(*o) : nullptr;
        if (!frame) {
            BuildObjectMatrix(o, nullptr);
            continue;
        }
        ObjectRecord* target = FindObjectRecord(o->transform.attachTarget);
        D3DXMATRIX combined = frame->combined;
        if (o->transform.attachLimb < 0) {
            // Position only: the limb's translation, in a copy; the limb keeps its rotation.
            const D3DXMATRIX keep = combined;
            combined = IdentityMatrix();
            combined._41 = keep._41;
            combined._42 = keep._42;
            combined._43 = keep._43;
        }
        D3DXMATRIX world;
        if (frame->mesh && frame->mesh->boneCount > 0) world = target->transform.world;
        else world = combined * target->transform.world;
        if (o->transform.attachLimb >= 0) frame->world = world;
        BuildObjectMatrix(o, &world);
    }
    return true;
}

void SetObjectPosition(ObjectRecord* object, float x, float y, float z) {
    if (!object) return;
    object->transform.previousPosition = object->transform.position;
    object->transform.position = {x, y, z};
    object->bounds.transformChanged = 1;
    RefreshObjectMatrix(object);
}

void SetObjectScale(ObjectRecord* object, float xPercent, float yPercent, float zPercent) {
    if (!object) return;
    PositionBlock& b = object->transform;
    b.scale = {xPercent / 100.0f, yPercent / 100.0f, zPercent / 100.0f};
    const float largest = std::max({b.scale.x, b.scale.y, b.scale.z});
    object->bounds.scaledRadius = object->bounds.radius * largest;
    BoundsBlock& bounds = object->bounds;
    // Only an object that asked never to be culled keeps its cull radius; a radius of 0 left
    // by a zero scale follows the next scale.
    if (!bounds.neverCulled) {
        bounds.cullRadius = bounds.unscaledCullRadius * largest;
        // Shadow volumes reach past the object, however it is scaled.
        if (object->castsShadow) bounds.cullRadius = bounds.unscaledCullRadius + kShadowCullMargin;
    }
    bounds.transformChanged = 1;
    bounds.collisionCentreValid = 0;
    RefreshObjectMatrix(object);
}

void SetObjectAngles(ObjectRecord* object, float x, float y, float z) {
    if (!object) return;
    object->transform.angles = {x, y, z};
    object->transform.freeRotation = 0;
    object->bounds.transformChanged = 1;
    object->bounds.collisionCentreValid = 0;
    RefreshObjectMatrix(object);
    // The rotation just built is the one of these angles, unless a pivot turned it or the
    // matrix is fixed.
    PositionBlock& b = object->transform;
    if (!b.fixedMatrix && !b.pivotOn) SetDirections(b, b.rotation);
    else ResetObjectDirections(object);
}

void ResetObjectTransform(ObjectRecord* object) {
    SetObjectPosition(object, 0, 0, 0);
    SetObjectScale(object, 100, 100, 100);
    SetObjectAngles(object, 0, 0, 0);
}

void UpdateAnyTransparencyFlag(ObjectRecord* object) {
    if (!object) return;
    object->specialDraw = (object->noDepth || object->transparent || object->locked || object->ghost) ? 1 : 0;
}

void SetObjectTransparencyMode(ObjectRecord* object, int mode) {
    if (!object) return;
    object->transparent = (mode == 2 || mode == 3 || mode == 5 || mode == 6) ? 1 : 0;
    object->surfaceLayer = mode == 5 ? 1 : 0;
    UpdateAnyTransparencyFlag(object);
}

}  // namespace vantor::objects::model
