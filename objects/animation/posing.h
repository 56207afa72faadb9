// Posing an object's frames from its keyframe tracks. A tracked frame's animated local matrix
// is user x scale x rotation x translation at the time, preceded by the matrix key when the
// track has one; its stored local matrix is not used while a track drives it. Frames without
// a track keep the unanimated pose, user x stored local. While the object blends between two
// frames every component is mixed linearly (positions always by the linear keys, quaternions
// component by component without renormalising).
//
// Nothing here allocates: the walks follow the object's limb list, parents before children.
#pragma once

#include "objects/model/records.h"

namespace vantor::objects::animation {

using vantor::objects::model::AnimationRecord;
using vantor::objects::model::FrameRecord;
using vantor::objects::model::ObjectRecord;

// Animated = user x stored local for every limb; world values out of date.
void ResetAnimatedLocals(ObjectRecord* object);
// False when the track has no frame.
bool AnimateTrack(AnimationRecord* track, float t);
bool BlendTrack(AnimationRecord* track, float a, float b, float weight);
// Every tracked frame of the object at time t, or between its blend frames while it blends;
// false for a null object.
bool AnimateObject(ObjectRecord* object, float t);
// Combined = animated x parent's combined (identity above the top-level frames), in limb
// order; a bottom-right element of exactly 0 is stored as 1. False for a null object.
bool UpdateObjectFrameMatrices(ObjectRecord* object);
// The frame's pose of the object at time t: AnimateObject, then UpdateObjectFrameMatrices
// unless its frames are frozen. An unanimated object whose frames are as its last such pose
// left them (localsPosed) keeps their matrices; only their world values go out of date.
void PoseFrameMatrices(ObjectRecord* object, float t);

}  // namespace vantor::objects::animation
