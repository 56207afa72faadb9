// Limb-tree edits, limb bounds meshes and appended animation.
#include "objects/animation/limb_edits.h"

#include <strings.h>
#include <algorithm>
#include <new>
#include <vector>

#include "objects/animation/animation_limits.h"
#include "objects/model/builders.h"
#include "objects/model/frames.h"
#include "objects/model/mesh_services.h"

namespace vantor::objects::animation {

namespace model = vantor::objects::model;

namespace {

// Edits the frame tree of an object together with what points into it: animation tracks, bone
// references and owned meshes. Adding a limb links a frame and then gives it a track. Removing one
// first clears the tracks and bone slots that refer to the subtree, then unlinks and frees it, so
// that order matters. The bounds functions share one builder that fills a new mesh slot or updates
// the present one. Appending animation shifts copied keys in time, rebuilds their changes per
// frame and finally rebinds the tracks.
bool InTree(ObjectRecord* object, const FrameRecord* frame) {
    bool found = false;
    model::ForEachFrame(object->root, [&](FrameRecord* f) { found |= f == frame; });
    return found;
}

// The frame and every frame below it (not its siblings).
std::vector<FrameRecord*> Subtree(FrameRecord* frame) {
    std::vector<FrameRecord*> frames{frame};
    // Starting the walk at the child keeps the frame's own siblings out of the list.
    if (frame->child) model::ForEachFrame(frame->child, [&](FrameRecord* f) { frames.push_back(f); });
    return frames;
}

// Stores in each key the change per frame up to the next one. Keys at frames 10 and 14 with values
// 2 and 10 give (10 - 2) / 4 = 2. The last key has no successor and keeps the change it had.
template <typename Key>
void Recompute(std::vector<Key>& keys) {
    for (std::size_t k = 0; k + 1 < keys.size(); ++k) {
        const DWORD span = keys[k + 1].time - keys[k].time;
        // Times are unsigned, so an earlier next key would give a huge span. Equal or falling
        // times use 1 instead, which also avoids dividing by zero.
        const float d = keys[k + 1].time > keys[k].time ? float(span) : 1.0f;
        keys[k].change = (keys[k + 1].value - keys[k].value) * (1.0f / d);
    }
}

// Appends shifted copies and tells the caller whether changes need recomputing. With firstFrame
// 100, a source key at 5 lands at 105. Nothing is sorted, so a firstFrame that is too small leaves
// the times out of order.
template <typename Key>
bool Merge(std::vector<Key>& target, const std::vector<Key>& source, int firstFrame) {
    if (source.empty()) return false;
    target.reserve(target.size() + source.size());
    for (Key k : source) {
        k.time += DWORD(firstFrame);
        target.push_back(k);
    }
    return true;
}

void RotationMerge(std::vector<model::RotationKey>& target, const std::vector<model::RotationKey>& source,
                   int firstFrame) {
    target.reserve(target.size() + source.size());
    for (model::RotationKey k : source) {
        k.time += DWORD(firstFrame);
        target.push_back(k);
    }
}

// With setUp true the shape is built into a new mesh, with false into the one already shown. Both
// callers check that the frame has a mesh and the slot is filled.
bool BuildBounds(FrameRecord* frame, MeshRecord*& slot, bool setUp, bool sphere) {
    MeshRecord* mesh = frame->mesh;
    const model::BoundsBlock& b = mesh->bounds;
    bool built;
    if (sphere) {
        built = model::BuildSphereMesh(setUp, slot, b.centre.x, b.centre.y, b.centre.z, b.radius * kBoundsMeshMargin,
                                       kBoundsSphereRings, kBoundsSphereSegments, kBoundsMeshFvf, 0);
    } else {
        const D3DXVECTOR3 low = b.minimum * kBoundsMeshMargin, high = b.maximum * kBoundsMeshMargin;
        built = model::BuildBoxMesh(setUp, slot, low.x, low.y, low.z, high.x, high.y, high.z, kBoundsMeshFvf, 0);
    }
    if (!built) return false;
    slot->culling = 0;
    slot->lighting = 0;
    slot->wireframe = 1;
    model::MarkVerticesChanged(*slot);
    return true;
}

// True on every path, even when memory or the build fails: only the slot shows whether a mesh was
// made. An occupied slot is left alone, so a second call leaks nothing.
bool MakeBounds(FrameRecord* frame, MeshRecord*& slot, bool sphere) {
    if (!frame || !frame->mesh || slot) return true;
    auto* made = new (std::nothrow) MeshRecord;
    if (!made) return true;
    slot = made;
    if (!BuildBounds(frame, slot, true, sphere)) {
        // A mesh whose build failed must not stay in the slot, or later calls would take it for a
        // finished one.
        delete slot;
        slot = nullptr;
    }
    return true;
}

bool RefreshBounds(FrameRecord* frame, MeshRecord*& slot, bool sphere) {
    if (!frame || !frame->mesh || !slot) return true;
    BuildBounds(frame, slot, false, sphere);
    return true;
}

}  // namespace

bool AddFrameTrack(ObjectRecord* object, FrameRecord* frame) {
    if (!object || !frame || !object->animation || !object->animation->firstTrack) return true;
    auto* track = new (std::nothrow) AnimationRecord;
    if (!track) return true;
    track->name = frame->name;
    track->target = frame;
    AnimationRecord* last = object->animation->firstTrack;
    while (last->next) last = last->next;
    last->next = track;
    return true;
}

// On a null result the mesh was not taken over and still belongs to the caller.
FrameRecord* AddLimbFrame(ObjectRecord* object, MeshRecord* mesh, const char* name) {
    if (!object || !object->root) return nullptr;
    auto* frame = new (std::nothrow) FrameRecord;
    if (!frame) return nullptr;
    model::StoreName(frame->name, name);
    frame->mesh = mesh;
    FrameRecord* last = object->root;
    while (last->sibling) last = last->sibling;
    last->sibling = frame;
    AddFrameTrack(object, frame);
    return frame;
}

// The frame must be unlinked first: its sibling pointer is not cleared here, so it would bring the
// rest of its old chain along.
void AttachChildFrame(FrameRecord* parent, FrameRecord* frame) {
    if (!parent || !frame) return;
    FrameRecord** end = &parent->child;
    while (*end) end = &(*end)->sibling;
    *end = frame;
    frame->parent = parent;
}

bool DetachFrame(ObjectRecord* object, FrameRecord* frame) {
    if (!object || !frame || frame == object->root || !InTree(object, frame)) return false;
    // A frame without a parent is searched for among the root's siblings, any other among its
    // parent's children.
    FrameRecord** link = frame->parent ? &frame->parent->child : &object->root->sibling;
    while (*link && *link != frame) link = &(*link)->sibling;
    if (!*link) return false;
    *link = frame->sibling;
    frame->sibling = nullptr;
    frame->parent = nullptr;
    return true;
}

bool RemoveLimbFrame(ObjectRecord* object, FrameRecord* frame) {
    if (!object || !frame || frame == object->root || !InTree(object, frame)) return false;
    // Collected while the subtree is still linked; the tests below only compare these pointers.
    const std::vector<FrameRecord*> going = Subtree(frame);
    auto goes = [&](const FrameRecord* f) { return f && std::find(going.begin(), going.end(), f) != going.end(); };
    // Every track bound into the subtree, in every set: none may point at a freed frame.
    for (AnimationSet* set = object->animation; set; set = set->next) {
        AnimationRecord** link = &set->firstTrack;
        // The link moves on only past a track that stays. After a removal it already refers to the
        // next candidate, so adjacent tracks are both examined.
        while (*link) {
            AnimationRecord* track = *link;
            if (!goes(track->target)) {
                link = &track->next;
                continue;
            }
            *link = track->next;
            track->next = nullptr;
            // Tracks of this set that played the removed track's matrix keys would otherwise keep
            // a dangling pointer.
            for (AnimationRecord* t = set->firstTrack; t; t = t->next)
                if (t->matrixSource == track) t->matrixSource = nullptr;
            delete track;
        }
    }
    // Bones elsewhere in the object that followed a frame of the subtree follow nothing now.
    model::ForEachFrame(object->root, [&](FrameRecord* f) {
        if (goes(f) || !f->mesh) return;
        MeshRecord* m = f->mesh;
        for (std::size_t b = 0; b < m->boneFrames.size(); ++b) {
            if (!goes(m->boneFrames[b])) continue;
            m->boneFrames[b] = nullptr;
            if (b < m->boneMatrices.size()) m->boneMatrices[b] = nullptr;
        }
    });
    if (!DetachFrame(object, frame)) return false;
    delete frame;
    return true;
}

// The old mesh is deleted before the new one is stored, so the two must differ. Null is accepted
// and leaves the frame without a mesh.
bool ReplaceLimbMesh(FrameRecord* frame, MeshRecord* mesh) {
    if (!frame || !frame->mesh) return false;
    delete frame->mesh;
    frame->mesh = mesh;
    if (mesh) mesh->needsRebatch = 1;
    return true;
}

bool MakeFrameBoundsBox(FrameRecord* frame) { return !frame || MakeBounds(frame, frame->boundsBoxMesh, false); }
bool RefreshFrameBoundsBox(FrameRecord* frame) { return !frame || RefreshBounds(frame, frame->boundsBoxMesh, false); }
bool MakeFrameBoundsSphere(FrameRecord* frame) { return !frame || MakeBounds(frame, frame->boundsSphereMesh, true); }
bool RefreshFrameBoundsSphere(FrameRecord* frame) {
    return !frame || RefreshBounds(frame, frame->boundsSphereMesh, true);
}

bool AppendAnimationFrom(ObjectRecord* object, const ObjectRecord& source, int firstFrame) {
    if (!object || !object->animation || !source.animation) return false;
    AnimationSet* set = object->animation;
    bool paired = false;
    for (AnimationRecord* target = set->firstTrack; target; target = target->next) {
        const AnimationRecord* from = source.animation->firstTrack;
        while (from && strcasecmp(from->name.c_str(), target->name.c_str()) != 0) from = from->next;
        if (!from) continue;
        paired = true;
        // The former last key now has a successor, so its change must be worked out too: from
        // frame 10 to a first appended key at 110 it spreads over 100 frames.
        if (Merge(target->positionKeys, from->positionKeys, firstFrame)) Recompute(target->positionKeys);
        RotationMerge(target->rotationKeys, from->rotationKeys, firstFrame);
        if (Merge(target->scaleKeys, from->scaleKeys, firstFrame)) Recompute(target->scaleKeys);
        // A track that plays another's matrix keys keeps playing them.
        if (!target->matrixSource && Merge(target->matrixKeys, from->matrixKeys, firstFrame))
            Recompute(target->matrixKeys);
    }
    if (!paired) return false;
    set->length += source.animation->length;
    model::RebindTracksAndLength(object);
    return true;
}

}  // namespace vantor::objects::animation
