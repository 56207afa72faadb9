// Object bounds and the per-frame bounds of an animation.
#include "objects/model/bounds.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "objects/model/frames.h"
#include "objects/model/mesh_data.h"
#include "objects/model/model_limits.h"

namespace vantor::objects::model {

namespace {

// Only the box, centre and radius are reset. The cull fields keep their values, and neverCulled is
// read later by ComputeObjectBounds.
void StartBounds(BoundsBlock& b) {
    b.minimum = {kEmptyBoundsMinimum, kEmptyBoundsMinimum, kEmptyBoundsMinimum};
    b.maximum = {kEmptyBoundsMaximum, kEmptyBoundsMaximum, kEmptyBoundsMaximum};
    b.centre = {0, 0, 0};
    b.radius = 0;
}

}  // namespace

// Mode 0 grows the box and sums the points into the centre, mode 1 grows the box and the radius,
// and other modes grow the radius alone. Outside mode 0 the centre must already be final, since
// distances are measured from it. The radius stays squared to save a root per vertex.
void AccumulateBoundsPoint(int mode, const D3DXVECTOR3& p, BoundsBlock& b, float& radiusSquared) {
    if (mode == 0 || mode == 1) {
        D3DXVec3Minimize(&b.minimum, &b.minimum, &p);
        D3DXVec3Maximize(&b.maximum, &b.maximum, &p);
    }
    if (mode == 0) {
        b.centre += p;
    } else {
        D3DXVECTOR3 d = p - b.centre;
        radiusSquared = std::max(radiusSquared, D3DXVec3LengthSq(&d));
    }
}

// False is returned only for a null mesh; a mesh without readable positions adds nothing and still
// gives true.
bool AccumulateMeshBounds(int mode, const MeshRecord* mesh, const D3DXMATRIX& matrix, BoundsBlock& b,
                          float& radiusSquared) {
    if (!mesh) return false;
    FvfLayout layout;
    GetMeshVertexLayout(*mesh, layout);
    if (mesh->fvf != 0) {
        if (!layout.HasPosition()) return true;
    } else if (mesh->stride < 12) {
        return true;
    }
    // Layout entries count floats, so the offset is multiplied by 4 to get bytes.
    const std::size_t offset = mesh->fvf != 0 ? std::size_t(layout.entry[kLayoutX]) * 4 : 0;
    const std::size_t stride = std::size_t(mesh->stride);
    // The count is limited by the data really held, and a stride of 0 gives no vertices instead of
    // a division by zero.
    const std::size_t count = std::min(std::size_t(std::max(mesh->vertexCount, 0)),
                                       stride ? mesh->vertexData.size() / stride : 0);
    for (std::size_t v = 0; v < count; ++v) {
        float f[3];
        std::memcpy(f, mesh->vertexData.data() + v * stride + offset, sizeof f);
        const D3DXVECTOR3 p(f[0], f[1], f[2]);
        D3DXVECTOR3 q;
        D3DXVec3TransformCoord(&q, &p, &matrix);
        AccumulateBoundsPoint(mode, q, b, radiusSquared);
    }
    return true;
}

// Works in passes: the first finds the box and its midpoint, the next samples poses, and the last
// measures the radius from that midpoint. The order matters, because a radius can only be taken
// once the centre is known.
bool ComputeObjectBounds(ObjectRecord* object) {
    if (!object) return false;
    BoundsBlock& b = object->bounds;
    StartBounds(b);
    AnimationSet* set = object->animation;
    const int frames = set ? std::max(set->length, 0) : 0;
    if (frames > 0) {
        set->frameMinimum.assign(std::size_t(frames), b.minimum);
        set->frameMaximum.assign(std::size_t(frames), b.maximum);
        set->frameCentre.assign(std::size_t(frames), D3DXVECTOR3(0, 0, 0));
        set->frameRadius.assign(std::size_t(frames), 0.0f);
    }
    float radiusSquared = 0;
    for (FrameRecord* f : object->frameList) {
        if (!f || !f->mesh) continue;
        ComputeMeshBounds(f->mesh);
        AccumulateMeshBounds(0, f->mesh, f->combined, b, radiusSquared);
    }
    // Replaces the sum of points that mode 0 left in the centre with the middle of the box.
    b.centre = b.minimum + (b.maximum - b.minimum) * 0.5f;
    const D3DXVECTOR3 centre = b.centre;
    radiusSquared = 0;
    if (frames == 0) {
        // Read where the frames stand, then posed at the current frame (the mesh vertices
        // follow their animation).
        std::vector<D3DXMATRIX> standing;
        // Null frames get an identity entry so that positions here match those in frameList.
        for (FrameRecord* f : object->frameList) standing.push_back(f ? f->combined : IdentityMatrix());
        PoseObjectAt(object, object->currentFrame);
        for (std::size_t i = 0; i < object->frameList.size(); ++i) {
            FrameRecord* f = object->frameList[i];
            if (f && f->mesh) AccumulateMeshBounds(1, f->mesh, standing[i], b, radiusSquared);
        }
    } else if (PoseObjectAt(object, 0)) {
        // The first and the last frame are sampled as posed; frames between take the object's.
        const BYTE playing = object->playing;
        const float current = object->currentFrame;
        object->playing = 1;
        // The step jumps from the first frame to the last: 10 frames give a step of 9 and samples
        // at 0 and 9. The lower limit of 1 keeps the loop moving when there is a single frame.
        const int step = std::max(frames - 1, 1);
        for (int k = 0; k < frames; k += step) {
            PoseObjectAt(object, float(k));
            BoundsBlock sample;
            sample.minimum = set->frameMinimum[std::size_t(k)];
            sample.maximum = set->frameMaximum[std::size_t(k)];
            sample.centre = set->frameCentre[std::size_t(k)];
            float sampleRadius = 0;
            for (FrameRecord* f : object->frameList) {
                if (f && f->mesh) AccumulateMeshBounds(1, f->mesh, f->combined, sample, sampleRadius);
            }
            set->frameMinimum[std::size_t(k)] = sample.minimum;
            set->frameMaximum[std::size_t(k)] = sample.maximum;
            // This radius is measured from the kept centre, which is still the origin at this
            // point.
            set->frameRadius[std::size_t(k)] = std::sqrt(sampleRadius);
        }
        object->playing = 0;
        // The object is posed at frame 0 again before its own frame number and playing state are
        // put back. The final radius pass reads the combined matrices as this call leaves them.
        PoseObjectAt(object, 0);
        object->currentFrame = current;
        object->playing = playing;
    }
    b.unscaledCullRadius = std::sqrt(radiusSquared);
    b.centre = centre;
    radiusSquared = 0;
    // An object marked neverCulled keeps the cull radius it already had.
    if (!b.neverCulled) {
        b.cullRadius = b.unscaledCullRadius;
        if (object->castsShadow) b.cullRadius += kShadowCullMargin;
    }
    for (FrameRecord* f : object->frameList) {
        if (f && f->mesh) AccumulateMeshBounds(2, f->mesh, f->combined, b, radiusSquared);
    }
    b.radius = b.scaledRadius = std::sqrt(radiusSquared);
    if (frames > 0) {
        for (int k = 0; k < frames; ++k) {
            // A radius of 0 marks a frame that was not sampled; with 10 frames, 1 to 8 take the
            // object's bounds here.
            if (set->frameRadius[std::size_t(k)] != 0) continue;
            set->frameMinimum[std::size_t(k)] = b.minimum;
            set->frameMaximum[std::size_t(k)] = b.maximum;
            set->frameRadius[std::size_t(k)] = b.radius;
            set->frameCentre[std::size_t(k)] = b.centre;
        }
        if (!object->fixedBounds) {
            for (int k = 0; k < frames; ++k) {
                const std::size_t i = std::size_t(k);
                // Centre and radius are derived again from the box, so the sphere reaches its
                // corners. A box from (-1, -1, -1) to (3, 1, 1) gets centre (1, 0, 0) and radius
                // sqrt(6), about 2.45.
                set->frameCentre[i] = set->frameMinimum[i] + (set->frameMaximum[i] - set->frameMinimum[i]) * 0.5f;
                D3DXVECTOR3 low = set->frameMinimum[i] - set->frameCentre[i];
                D3DXVECTOR3 high = set->frameMaximum[i] - set->frameCentre[i];
                set->frameRadius[i] = std::max(D3DXVec3Length(&low), D3DXVec3Length(&high));
            }
            // The current frame may lie past the kept frames: read inside them.
            BoundsBlock current;
            if (FrameBoundsAt(set, object->currentFrame, current)) {
                b.minimum = current.minimum;
                b.maximum = current.maximum;
                b.centre = current.centre;
                b.radius = current.radius;
                if (!object->meshList.empty() && object->meshList[0]) {
                    // The first mesh takes the same bounds as the object, replacing those computed
                    // for it in the first pass.
                    BoundsBlock& first = object->meshList[0]->bounds;
                    first.minimum = current.minimum;
                    first.maximum = current.maximum;
                    first.centre = current.centre;
                    first.radius = current.radius;
                }
            }
        }
    }
    return true;
}

}  // namespace vantor::objects::model
