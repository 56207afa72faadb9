// An object's matrices from its position block: the rotation from the angles in one of two
// orders (or the free-rotation matrix), the world matrix from scale, pivot, rotation, position
// and an attachment to another object's limb, each frame's world matrix, the direction
// vectors, and the flags that send an object to the special render passes. Pure maths on the
// records, so the render, collision and command libraries all build matrices the same way.
#pragma once

#include "objects/model/records.h"

namespace vantor::objects::model {

void BuildRotationMatrix(PositionBlock& block);
void SelectRotationMatrix(PositionBlock& block);
// attachWorld: the world matrix of the followed limb, or null.
bool BuildObjectMatrix(ObjectRecord* object, const D3DXMATRIX* attachWorld);
void ComputeFrameWorldMatrix(const ObjectRecord* object, FrameRecord* frame, const MeshRecord* mesh);
void ResetObjectDirections(ObjectRecord* object);
void SetFreeRotation(ObjectRecord* object, BYTE on);

// Attachment to a limb of another object: refused with 7021 for the object itself, a limb
// past the target's, or a target that (through its own attachments) follows the object.
bool AttachObjectToLimb(int object, int target, int limb);
void DetachObject(ObjectRecord* object);
// Rebuilds the world matrix, first refreshing what it follows. The target and its limb are
// checked on every refresh (a deleted target or a vanished limb is followed no longer); a
// position-only attachment takes the limb's translation without touching the limb.
bool RefreshObjectMatrix(ObjectRecord* object);

// Transform bodies the commands and the object reset share.
void SetObjectPosition(ObjectRecord* object, float x, float y, float z);
void SetObjectScale(ObjectRecord* object, float xPercent, float yPercent, float zPercent);
void SetObjectAngles(ObjectRecord* object, float x, float y, float z);
void ResetObjectTransform(ObjectRecord* object);

void UpdateAnyTransparencyFlag(ObjectRecord* object);
void SetObjectTransparencyMode(ObjectRecord* object, int mode);

}  // namespace vantor::objects::model
