// An object's frame tree and the lists derived from it: limb and mesh lists, lookups by name,
// bone links, key preparation, and the frame matrices (user, animated, combined, world).
// Traversal is depth first, a frame before its children, children before the next sibling;
// limb numbers are positions in that order, the root being limb 0. No walk here recurses on
// the tree, so deep or wide trees are safe.
#pragma once

#include "objects/model/records.h"

namespace vantor::objects::model {

// Lists. A negative count marks a list the caller already holds correct (kept, made positive).
bool RebuildLimbLists(ObjectRecord* object);
bool BuildFrameList(ObjectRecord* object);
int CountFrames(FrameRecord* first);
FrameRecord* FindFrameByName(const char* name, FrameRecord* first);            // exact case
AnimationRecord* FindAnimationByName(ObjectRecord* object, const char* name);  // any case

// Bones.
void ResetBoneLinks(MeshRecord* mesh);
bool ResetMeshListBoneLinks(ObjectRecord* object);
bool BindMeshListBones(ObjectRecord* object, FrameRecord* first);
bool BindMeshBones(MeshRecord* mesh, FrameRecord* first);

// Keys: sorted by time, with the change per frame of position and scale keys.
bool PreparePositionKeys(AnimationRecord* track);
bool SortRotationKeys(AnimationRecord* track);
bool PrepareScaleKeys(AnimationRecord* track);
bool PrepareAnimationKeys(AnimationRecord* track);
bool PrepareObjectAnimation(ObjectRecord* object);
// A copy of the track's keys under the name (the source's when null), linked at the end of
// the source's chain.
AnimationRecord* CopyAnimationRecord(AnimationRecord* source, const char* name);

// Frame matrices. Who changes a live object's frame this way clears its localsPosed.
void BuildFrameUserMatrix(FrameRecord* frame);  // scale x rotation x y z x translation
void SetLimbOffset(FrameRecord* frame, float x, float y, float z);
void SetLimbRotation(FrameRecord* frame, float x, float y, float z);  // degrees
void SetLimbScale(FrameRecord* frame, float x, float y, float z);     // factors
// Animated = user x base for the frame, its subtree and its sibling chain; world invalid.
void ResetFrameAnimatedMatrices(FrameRecord* frame);
// Combined = animated x parent down the tree from the frame and along its siblings.
bool UpdateFrameMatrices(FrameRecord* frame, const D3DXMATRIX* parent);
// World matrix, position and angles of one frame for the object's transform, once per change.
void UpdateFrameWorldMatrix(const ObjectRecord* object, FrameRecord* frame);

// Posing a whole object at a frame (keys, frame matrices, vertex animation) is the animation
// library's; it installs the poser when the object library is wired. Without one, PoseObjectAt
// leaves the frames and vertices as they stand (false).
using ObjectPoser = void (*)(ObjectRecord* object, float frame);
void SetObjectPoser(ObjectPoser poser);
bool PoseObjectAt(ObjectRecord* object, float frame);

// The bounds an animation keeps for one frame, the frame number clamped into its arrays;
// false when the set keeps none.
bool FrameBoundsAt(const AnimationSet* set, float frame, BoundsBlock& out);

// Moves a frame with its subtree to be the last child of a new parent; refused (false) when
// the parent is the frame or lies in its subtree, or either is not in the object's tree.
bool LinkLimbFrame(ObjectRecord* object, FrameRecord* frame, FrameRecord* parent);

// Integers.
bool SwapInts(int* values, int i, int j);
bool SortIntRange(int* values, int first, int last);

}  // namespace vantor::objects::model
