// Keyframe posing of an object's frames.
#include "objects/animation/posing.h"

#include <cstring>

#include "objects/animation/keys.h"

namespace vantor::objects::animation {

namespace {

// Turns an object's keyframe tracks into frame matrices in two passes. The first resets the
// animated local matrix of the listed frames and lets the tracks overwrite those they drive,
// sampled at one time or mixed from two. The second multiplies these locals down the frame list,
// so parents must stand before their children. A flag on the object lets an unanimated, already
// posed object skip both passes.
bool HasKeys(const AnimationRecord& track, int kind) {
    switch (kind) {
        case 0: return !track.scaleKeys.empty();
        case 1: return !track.rotationKeys.empty();
        case 2: return !track.positionKeys.empty();
        default: return !MatrixKeysOf(track).empty();
    }
}

// Null components are left out of the product. D3DX matrices act on row vectors, so the leftmost
// factor applies first: matrix key, user, scale, rotation, translation. With an identity user
// matrix, x = 1 scaled by 2 and moved by 5 ends at 7, not 12.
void Compose(AnimationRecord& track, const D3DXVECTOR3* scale, const D3DXQUATERNION* rotation,
             const D3DXVECTOR3* position, const D3DXMATRIX* matrix) {
    FrameRecord* f = track.target;
    D3DXMATRIX m = f->user, step;
    if (scale) m *= *D3DXMatrixScaling(&step, scale->x, scale->y, scale->z);
    if (rotation) m *= *D3DXMatrixRotationQuaternion(&step, rotation);
    if (position) m *= *D3DXMatrixTranslation(&step, position->x, position->y, position->z);
    if (matrix) m = *matrix * m;
    f->animated = m;
    f->worldValid = 0;
}

const D3DXMATRIX& Identity() {
    static const D3DXMATRIX identity = model::IdentityMatrix();
    return identity;
}

// Compares bytes, so a matrix holding -0.0 does not count as the identity; the caller then takes
// the ordinary product.
bool IsIdentity(const D3DXMATRIX& m) { return std::memcmp(&m, &Identity(), sizeof m) == 0; }

}  // namespace

void ResetAnimatedLocals(ObjectRecord* object) {
    if (!object) return;
    for (FrameRecord* f : object->frameList) {
        if (!f) continue;
        // A frame never moved from where it was made is the identity exactly, as its product is.
        if (IsIdentity(f->user) && IsIdentity(f->base)) f->animated = Identity();
        else f->animated = f->user * f->base;
        f->worldValid = 0;
    }
}

bool AnimateTrack(AnimationRecord* track, float t) {
    if (!track || !track->target) return false;
    D3DXVECTOR3 scale, position;
    D3DXQUATERNION rotation;
    D3DXMATRIX matrix;
    // These flags decide which of the locals above are filled. An unfilled one reaches Compose as
    // null, so its contents are not read.
    const bool s = HasKeys(*track, 0), r = HasKeys(*track, 1), p = HasKeys(*track, 2), m = HasKeys(*track, 3);
    if (s) InterpolateScale(scale, *track, t);
    if (r) InterpolateRotation(rotation, *track, t);
    if (p) {
        if (track->interpolation == 1) InterpolatePosition(position, *track, t);
        else InterpolatePositionSpline(position, *track, t);
    }
    if (m) InterpolateMatrixKey(matrix, *track, t);
    Compose(*track, s ? &scale : nullptr, r ? &rotation : nullptr, p ? &position : nullptr, m ? &matrix : nullptr);
    return true;
}

// Samples each component that has keys at a and at b, then mixes: 10 and 20 at weight 0.25 give
// 12.5. The weight is not clamped here.
bool BlendTrack(AnimationRecord* track, float a, float b, float weight) {
    if (!track || !track->target) return false;
    D3DXVECTOR3 scale, position;
    D3DXQUATERNION rotation;
    D3DXMATRIX matrix;
    const bool s = HasKeys(*track, 0), r = HasKeys(*track, 1), p = HasKeys(*track, 2), m = HasKeys(*track, 3);
    if (s) {
        D3DXVECTOR3 va, vb;
        InterpolateScale(va, *track, a);
        InterpolateScale(vb, *track, b);
        scale = va + (vb - va) * weight;
    }
    if (r) {
        D3DXQUATERNION qa, qb;
        InterpolateRotation(qa, *track, a);
        InterpolateRotation(qb, *track, b);
        rotation = qa + (qb - qa) * weight;
    }
    if (p) {
        D3DXVECTOR3 va, vb;
        InterpolatePosition(va, *track, a);
        InterpolatePosition(vb, *track, b);
        position = va + (vb - va) * weight;
    }
    if (m) {
        D3DXMATRIX ma, mb;
        InterpolateMatrixKey(ma, *track, a);
        InterpolateMatrixKey(mb, *track, b);
        matrix = ma + (mb - ma) * weight;
    }
    Compose(*track, s ? &scale : nullptr, r ? &rotation : nullptr, p ? &position : nullptr, m ? &matrix : nullptr);
    return true;
}

bool AnimateObject(ObjectRecord* object, float t) {
    if (!object) return false;
    // Tracks write animated matrices other than the locals make; the caller marks a still pose.
    object->localsPosed = 0;
    // Must run before the tracks: frames without a track rely on this pose, while driven frames
    // have it overwritten.
    ResetAnimatedLocals(object);
    if (!object->animation) return true;
    for (AnimationRecord* track = object->animation->firstTrack; track; track = track->next) {
        if (object->interpolating == 1)
            BlendTrack(track, object->interpolationFrom, object->interpolationTo, object->interpolationPosition);
        else AnimateTrack(track, t);
    }
    return true;
}

bool UpdateObjectFrameMatrices(ObjectRecord* object) {
    if (!object) return false;
    for (FrameRecord* f : object->frameList) {
        if (!f) continue;
        // Reads the parent's combined matrix as it stands, so a child listed before its parent
        // would use the previous pose.
        if (f->parent) f->combined = f->animated * f->parent->combined;
        else f->combined = f->animated;
        if (f->combined._44 == 0.0f) f->combined._44 = 1.0f;
    }
    return true;
}

void PoseFrameMatrices(ObjectRecord* object, float t) {
    if (!object) return;
    const bool still = !object->animation && !object->transform.framesFrozen;
    // Without tracks the time has no effect on the locals, so matrices from an earlier still pose
    // can be kept.
    if (still && object->localsPosed) {
        for (FrameRecord* f : object->frameList)
            if (f) f->worldValid = 0;
        return;
    }
    AnimateObject(object, t);
    // Frozen frames still get new animated locals, but their combined matrices stay as they were.
    if (!object->transform.framesFrozen) UpdateObjectFrameMatrices(object);
    // Set last because AnimateObject clears the flag.
    object->localsPosed = still;
}

}  // namespace vantor::objects::animation
