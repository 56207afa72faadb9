// Frame lists, lookups, bones, keys and frame matrices.
#include "objects/model/frames.h"

#include <strings.h>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>
#include <string_view>
#include <unordered_map>
#include <utility>

#include "objects/model/angles.h"

namespace vantor::objects::model {

namespace {

// Keeps an object's flat lists, name bindings and matrices in step with its tree of frames. After
// a tree edit, RebuildLimbLists flattens the tree again; BuildFrameList goes on to derive the
// matrices, each stage feeding the next: user from scale, rotation and offset, animated from user
// and base, combined from animated and the parent's combined. World values are worked out per
// frame on request and kept under flags on the frame and its owner. Binding bones and tracks turns
// names into frame pointers, so the frames must outlive those links.
std::vector<FrameRecord*> FramesInOrder(FrameRecord* first) {
    std::vector<FrameRecord*> frames;
    ForEachFrame(first, [&](FrameRecord* f) { frames.push_back(f); });
    return frames;
}

template <typename Key>
void SortKeys(std::vector<Key>& keys) {
    // Exchange sort by time, as keys were always ordered; stable enough for equal times.
    for (std::size_t i = 0; i < keys.size(); ++i) {
        for (std::size_t j = i + 1; j < keys.size(); ++j) {
            if (keys[j].time < keys[i].time) std::swap(keys[i], keys[j]);
        }
    }
}

// Gives each key the change per unit of time up to the next one. Times are unsigned, so the keys
// must already be sorted or the subtraction would wrap. Times 10 and 14 with x going from 2 to 10
// give a change of 2. Equal times divide by 1 instead of 0, and the last key, having no successor,
// keeps the change it had.
void Deltas(std::vector<PositionKey>& keys) {
    for (std::size_t k = 0; k + 1 < keys.size(); ++k) {
        const DWORD span = keys[k + 1].time - keys[k].time;
        const float d = span == 0 ? 1.0f : float(span);
        keys[k].change = (keys[k + 1].value - keys[k].value) / d;
    }
}

}  // namespace

int CountFrames(FrameRecord* first) {
    int count = 0;
    ForEachFrame(first, [&](FrameRecord*) { ++count; });
    return count;
}

bool RebuildLimbLists(ObjectRecord* object) {
    if (!object) return false;
    // A tree edit ends here: the next pose makes every frame's matrices.
    object->localsPosed = 0;
    const std::vector<FrameRecord*> frames = FramesInOrder(object->root);
    if (object->meshCount < 0) {
        object->meshCount = -object->meshCount;
    } else {
        std::vector<MeshRecord*> meshes;
        for (FrameRecord* f : frames) {
            if (!f->mesh) continue;
            // This place in the mesh list is replaced by the limb number below, unless the caller
            // kept the frame list.
            f->listIndex = int(meshes.size());
            meshes.push_back(f->mesh);
        }
        // The old list's entries may point at meshes already freed with their frames (a removed
        // limb): only the array goes.
        object->meshList = std::move(meshes);
        object->meshCount = int(object->meshList.size());
    }
    if (object->frameCount < 0) {
        object->frameCount = -object->frameCount;
    } else {
        object->frameList = frames;
        object->frameCount = int(frames.size());
        for (int i = 0; i < object->frameCount; ++i) object->frameList[std::size_t(i)]->listIndex = i;
    }
    if (object->meshCount == 0) {
        object->meshList.clear();
        object->meshless = 1;
    } else {
        object->meshless = 0;
    }
    return true;
}

// User matrices are built from the list just made, the animated ones need the user ones, and the
// combined ones need the animated. The identity stands in as the root's parent, so combined
// matrices leave out the object's own transform.
bool BuildFrameList(ObjectRecord* object) {
    if (!object || !object->root) return false;
    if (!RebuildLimbLists(object)) return false;
    for (FrameRecord* f : object->frameList) BuildFrameUserMatrix(f);
    ResetFrameAnimatedMatrices(object->root);
    const D3DXMATRIX identity = IdentityMatrix();
    UpdateFrameMatrices(object->root, &identity);
    return true;
}

FrameRecord* FindFrameByName(const char* name, FrameRecord* first) {
    if (!first) return nullptr;
    if (!name) return first;
    FrameRecord* found = nullptr;
    ForEachFrame(first, [&](FrameRecord* f) {
        if (!found && f->name == name) found = f;
    });
    return found;
}

AnimationRecord* FindAnimationByName(ObjectRecord* object, const char* name) {
    if (!object || !object->animation || !name) return nullptr;
    for (AnimationRecord* a = object->animation->firstTrack; a; a = a->next) {
        if (strcasecmp(a->name.c_str(), name) == 0) return a;
    }
    return nullptr;
}

// Sizes both link arrays to the bone count and clears them. BindBones writes no further than these
// arrays reach, so this has to run before binding, and again when the bone count changes.
void ResetBoneLinks(MeshRecord* mesh) {
    if (!mesh) return;
    const std::size_t n = std::size_t(std::max(mesh->boneCount, 0));
    mesh->boneFrames.assign(n, nullptr);
    mesh->boneMatrices.assign(n, nullptr);
}

bool ResetMeshListBoneLinks(ObjectRecord* object) {
    if (!object) return false;
    for (MeshRecord* m : object->meshList) ResetBoneLinks(m);
    return true;
}

namespace {

// The frame each name names: the last in limb order with it (a later frame of the same name
// binds over an earlier one).
using FramesByName = std::unordered_map<std::string_view, FrameRecord*>;

// The keys are views into the frames' own name strings, so the map is good only while the frames
// live and keep their names.
FramesByName FramesNamed(FrameRecord* first) {
    FramesByName frames;
    ForEachFrame(first, [&](FrameRecord* f) { frames[f->name] = f; });
    return frames;
}

// Each bone to the frame of its name; of bones sharing a name only the first is bound.
void BindBones(MeshRecord* mesh, const FramesByName& frames) {
    const std::size_t bones = std::min({std::size_t(std::max(mesh->boneCount, 0)), mesh->bones.size(),
                                        mesh->boneFrames.size(), mesh->boneMatrices.size()});
    std::unordered_map<std::string_view, std::size_t> seen;
    for (std::size_t b = 0; b < bones; ++b) {
        if (!seen.emplace(mesh->bones[b].name, b).second) continue;
        const auto it = frames.find(mesh->bones[b].name);
        if (it == frames.end()) continue;
        mesh->boneFrames[b] = it->second;
        // The pointer aims into the frame, so later updates of its combined matrix reach the bone
        // without binding again.
        mesh->boneMatrices[b] = &it->second->combined;
    }
}

bool HasBones(const MeshRecord* mesh) { return mesh->boneCount > 0 && !mesh->bones.empty(); }

}  // namespace

bool BindMeshBones(MeshRecord* mesh, FrameRecord* first) {
    if (!mesh || !first) return false;
    if (HasBones(mesh)) BindBones(mesh, FramesNamed(first));
    return true;
}

bool BindMeshListBones(ObjectRecord* object, FrameRecord* first) {
    if (!object || !first) return false;
    FramesByName frames;
    bool named = false;
    for (MeshRecord* m : object->meshList) {
        if (!m || !HasBones(m)) continue;
        if (!named) frames = FramesNamed(first), named = true;
        BindBones(m, frames);
    }
    return true;
}

bool PreparePositionKeys(AnimationRecord* track) {
    if (!track || track->positionKeys.empty()) return false;
    SortKeys(track->positionKeys);
    Deltas(track->positionKeys);
    return true;
}

bool SortRotationKeys(AnimationRecord* track) {
    if (!track || track->rotationKeys.empty()) return false;
    SortKeys(track->rotationKeys);
    return true;
}

bool PrepareScaleKeys(AnimationRecord* track) {
    if (!track || track->scaleKeys.empty()) return false;
    SortKeys(track->scaleKeys);
    Deltas(track->scaleKeys);
    return true;
}

bool PrepareAnimationKeys(AnimationRecord* track) {
    PreparePositionKeys(track);
    SortRotationKeys(track);
    PrepareScaleKeys(track);
    return true;
}

// Sets the object's length in frames and makes its tracks ready. The largest pose count among the
// meshes is taken first and stands when there is no animation; otherwise the animation's own
// length replaces it. The mesh list and the frame tree must exist before, as one is scanned and
// the other searched for targets.
bool PrepareObjectAnimation(ObjectRecord* object) {
    if (!object) return false;
    object->totalFrames = 0;
    for (MeshRecord* m : object->meshList) {
        if (m && unsigned(m->poseCount) > unsigned(object->totalFrames)) {
            object->totalFrames = float(unsigned(m->poseCount));
            object->endFrame = object->totalFrames;
        }
    }
    AnimationSet* set = object->animation;
    if (!set || !set->firstTrack) return false;
    if (set->firstTrack->keyframed == 0) {
        // Frames count from 0, so the last frame number is one less than the count: 30 matrices
        // give 29.
        object->totalFrames = object->endFrame = float(set->firstTrack->sampledMatrices.size()) - 1.0f;
        return true;
    }
    int longest = 0;
    for (AnimationSet* s = set; s; s = s->next) {
        for (AnimationRecord* a = s->firstTrack; a; a = a->next) {
            PrepareAnimationKeys(a);
            a->target = FindFrameByName(a->name.c_str(), object->root);
        }
        longest = std::max(longest, s->length);
    }
    object->totalFrames = object->endFrame = float(longest);
    return true;
}

// The copy joins the end of the source's chain, so a lookup by name meets the source first when
// both share a name. The target is not copied; PrepareObjectAnimation sets it.
AnimationRecord* CopyAnimationRecord(AnimationRecord* source, const char* name) {
    if (!source) return nullptr;
    AnimationRecord* copy = new (std::nothrow) AnimationRecord;
    if (!copy) return nullptr;
    if (name) StoreName(copy->name, name);
    else copy->name = source->name;
    copy->interpolation = source->interpolation;
    copy->positionKeys = source->positionKeys;
    copy->rotationKeys = source->rotationKeys;
    copy->scaleKeys = source->scaleKeys;
    copy->matrixKeys = source->matrixKeys;
    AnimationRecord* last = source;
    while (last->next) last = last->next;
    last->next = copy;
    return copy;
}

void BuildFrameUserMatrix(FrameRecord* frame) {
    if (!frame) return;
    D3DXMATRIX s, rx, ry, rz, t;
    D3DXMatrixScaling(&s, frame->scale.x, frame->scale.y, frame->scale.z);
    D3DXMatrixRotationX(&rx, frame->rotation.x * kDegreesToRadians);
    D3DXMatrixRotationY(&ry, frame->rotation.y * kDegreesToRadians);
    D3DXMatrixRotationZ(&rz, frame->rotation.z * kDegreesToRadians);
    D3DXMatrixTranslation(&t, frame->offset.x, frame->offset.y, frame->offset.z);
    // Vectors are rows here, so the leftmost factor acts first. With scale 2, a Z rotation of 90
    // and offset (5, 0, 0), the point (1, 0, 0) goes to (2, 0, 0), then (0, 2, 0), then (5, 2, 0).
    frame->user = s * rx * ry * rz * t;
}

void SetLimbOffset(FrameRecord* frame, float x, float y, float z) {
    if (!frame) return;
    frame->offset = {x, y, z};
    BuildFrameUserMatrix(frame);
}
void SetLimbRotation(FrameRecord* frame, float x, float y, float z) {
    if (!frame) return;
    frame->rotation = {x, y, z};
    BuildFrameUserMatrix(frame);
}
void SetLimbScale(FrameRecord* frame, float x, float y, float z) {
    if (!frame) return;
    frame->scale = {x, y, z};
    BuildFrameUserMatrix(frame);
}

void ResetFrameAnimatedMatrices(FrameRecord* frame) {
    ForEachFrame(frame, [](FrameRecord* f) {
        f->animated = f->user * f->base;
        f->worldValid = 0;
    });
}

bool UpdateFrameMatrices(FrameRecord* frame, const D3DXMATRIX* parent) {
    if (!frame || !parent) return false;
    // Each entry pairs a sibling chain with its parent's matrix. That pointer leads into a frame,
    // not into this vector, so it survives the vector's growth.
    std::vector<std::pair<FrameRecord*, const D3DXMATRIX*>> pending{{frame, parent}};
    while (!pending.empty()) {
        auto [f, p] = pending.back();
        pending.pop_back();
        for (; f; f = f->sibling) {
            f->combined = f->animated * *p;
            // In an affine matrix a zero here would give points a w of 0, which breaks a divide by
            // w and cancels translations multiplied on afterwards, such as the object's.
            if (f->combined._44 == 0.0f) f->combined._44 = 1.0f;
            if (f->child) pending.push_back({f->child, &f->combined});
        }
    }
    return true;
}

void UpdateFrameWorldMatrix(const ObjectRecord* object, FrameRecord* frame) {
    if (!object || !frame) return;
    // The frame's owner forgets its kept worlds when its own world changes. An instance places
    // its source's frame by its own transform for the one use: the frame keeps no world but
    // its owner's.
    const ObjectRecord* owner = !object->root && object->instanceSource ? object->instanceSource : object;
    const bool instance = owner != object;
    if (!instance && frame->worldValid && owner->transform.frameWorldsKept) return;
    const D3DXMATRIX w = frame->combined * object->transform.world;
    frame->world = w;
    frame->worldPosition = {w._41, w._42, w._43};
    D3DXMATRIX r = w;
    r._41 = r._42 = r._43 = 0;
    const D3DXVECTOR3 unit(1, 0, 0);
    D3DXVECTOR3 turned;
    D3DXVec3TransformNormal(&turned, &unit, &r);
    // The turned X axis shows the scale left in the matrix: at a scale of 2 it is 2 long, and
    // dividing all nine terms by 2 leaves the rotation for the angle conversion. One length serves
    // all three axes, which suits uniform scale. A zero length skips the division.
    const float length = D3DXVec3Length(&turned);
    if (length > 0) {
        for (int row = 0; row < 3; ++row) {
            for (int col = 0; col < 3; ++col) r.m[row][col] /= length;
        }
    }
    MatrixToEulerDegrees(r, frame->worldAngles);
    // After use by an instance the frame is marked invalid, so the owner's next call works out its
    // own world again.
    frame->worldValid = instance ? 0 : 1;
    if (!instance) owner->transform.frameWorldsKept = 1;
}

namespace {
ObjectPoser gPoser = nullptr;
}

void SetObjectPoser(ObjectPoser poser) { gPoser = poser; }

bool PoseObjectAt(ObjectRecord* object, float frame) {
    if (!gPoser || !object) return false;
    gPoser(object, frame);
    return true;
}

bool FrameBoundsAt(const AnimationSet* set, float frame, BoundsBlock& out) {
    if (!set) return false;
    const std::size_t n = std::min(
        {set->frameMinimum.size(), set->frameMaximum.size(), set->frameCentre.size(), set->frameRadius.size()});
    if (n == 0) return false;
    // The current frame may run past the kept frames (or before the first): clamp.
    std::size_t at = 0;
    // The clamp is done on floats first, since converting a float too large for size_t is
    // undefined. With 10 frames, 3.7 gives 3, 12.5 gives 9 and -2 stays at 0.
    if (frame > 0) at = std::min(n - 1, std::size_t(std::min(frame, float(n - 1))));
    out.minimum = set->frameMinimum[at];
    out.maximum = set->frameMaximum[at];
    out.centre = set->frameCentre[at];
    out.radius = set->frameRadius[at];
    return true;
}

// The checks come before the first pointer changes, so a refusal leaves the tree untouched. A move
// can shift limb numbers, and the lists show the old order until RebuildLimbLists runs.
bool LinkLimbFrame(ObjectRecord* object, FrameRecord* frame, FrameRecord* parent) {
    if (!object || !frame || !parent || frame == object->root) return false;
    bool frameInTree = false, parentInTree = false, parentBelow = false;
    ForEachFrame(object->root, [&](FrameRecord* f) {
        frameInTree |= f == frame;
        parentInTree |= f == parent;
    });
    // Only the frame's own subtree: its siblings are not below it.
    if (frame->child) {
        std::vector<FrameRecord*> pending{frame->child};
        while (!pending.empty()) {
            FrameRecord* f = pending.back();
            pending.pop_back();
            for (; f; f = f->sibling) {
                parentBelow |= f == parent;
                if (f->child) pending.push_back(f->child);
            }
        }
    }
    if (!frameInTree || !parentInTree || parent == frame || parentBelow) return false;
    // Unlink from the previous sibling, the parent's first child, or the top-level chain.
    FrameRecord** link = frame->parent ? &frame->parent->child : &object->root->sibling;
    while (*link && *link != frame) link = &(*link)->sibling;
    // link is the address of the pointer that leads to the frame, so a first child and a later
    // sibling are unhooked in the same way.
    if (!*link) return false;
    *link = frame->sibling;
    // Without this the frame would drag its former siblings along to the new parent.
    frame->sibling = nullptr;
    frame->parent = parent;
    FrameRecord** end = &parent->child;
    while (*end) end = &(*end)->sibling;
    *end = frame;
    return true;
}

bool SwapInts(int* values, int i, int j) {
    if (!values) return false;
    std::swap(values[i], values[j]);
    return true;
}

// Sorts from first to last, both included, around the middle value. For 5 1 4 2 3 the pivot 4 is
// parked at the end, giving 5 1 3 2 4; swapping 5 and 2 gives 2 1 3 5 4; the last swap gives 2 1 3
// 4 5 with 4 in its final place. The parts on either side are then sorted alike. Taking the middle
// keeps the split even for input already in order.
bool SortIntRange(int* values, int first, int last) {
    if (!values) return false;
    if (first >= last) return true;
    if (last - first == 1) {
        if (values[first] > values[last]) SwapInts(values, first, last);
        return true;
    }
    SwapInts(values, (first + last) / 2, last);
    const int pivot = values[last];
    int left = first, right = last - 1;
    while (left <= right) {
        while (left <= right && values[left] <= pivot) ++left;
        while (left <= right && values[right] > pivot) --right;
        if (left < right) SwapInts(values, left, right);
    }
    SwapInts(values, left, last);
    SortIntRange(values, first, left - 1);
    SortIntRange(values, left + 1, last);
    return true;
}

}  // namespace vantor::objects::model
