// Edits of an object's limb tree, the tracks that follow them, the wireframe bounds meshes of
// a limb and the keys appended from another object's animation. The limb commands check the
// numbers first and rebuild the limb lists afterwards; nothing here checks numbers.
#pragma once

#include "objects/model/records.h"

namespace vantor::objects::animation {

using vantor::objects::model::AnimationRecord;
using vantor::objects::model::AnimationSet;
using vantor::objects::model::FrameRecord;
using vantor::objects::model::MeshRecord;
using vantor::objects::model::ObjectRecord;

// An empty track named like the frame and bound to it at the end of the first set's tracks,
// when the object has a set with tracks; otherwise nothing. True.
bool AddFrameTrack(ObjectRecord* object, FrameRecord* frame);
// A new frame holding the mesh (the frame owns it then) at the end of the root's sibling
// chain, plus its track; null without a root frame.
FrameRecord* AddLimbFrame(ObjectRecord* object, MeshRecord* mesh, const char* name);
// The frame becomes the parent's last child.
void AttachChildFrame(FrameRecord* parent, FrameRecord* frame);
// Unlinks the frame (its subtree stays with it) from the tree; false when it is not there.
bool DetachFrame(ObjectRecord* object, FrameRecord* frame);
// Every track of every set bound to the frame or its subtree is removed, the bones of the
// object's other meshes let go of those frames, and the frame is freed with its subtree and
// mesh slots. False (nothing changed) for the root or a frame not in the tree.
bool RemoveLimbFrame(ObjectRecord* object, FrameRecord* frame);
// Frees the frame's mesh and stores the new one, marked for re-batching; false (nothing
// changed) when the frame has no mesh.
bool ReplaceLimbMesh(FrameRecord* frame, MeshRecord* mesh);

// Wireframe boxes and spheres just outside the frame mesh's bounds; made once, refreshed in
// place. Without a mesh nothing is made.
bool MakeFrameBoundsBox(FrameRecord* frame);
bool RefreshFrameBoundsBox(FrameRecord* frame);
bool MakeFrameBoundsSphere(FrameRecord* frame);
bool RefreshFrameBoundsSphere(FrameRecord* frame);

// Appends the keys of the source's tracks to the object's tracks of the same name (any case),
// the source's times moved on by the first frame. Every target track is paired with the first
// source track of its name wherever it stands in either list; the change per frame of every
// merged kind is recomputed over the whole array, the join included. With at least one pair
// the set grows by the source's length and the tracks are bound again; false without a pair
// or without a set on either side. The source is not changed.
bool AppendAnimationFrom(ObjectRecord* object, const ObjectRecord& source, int firstFrame);

}  // namespace vantor::objects::animation
