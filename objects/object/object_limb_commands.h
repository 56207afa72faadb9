// Limbs: the frames of an object's frame tree by limb number (root 0, depth first). Objects
// ride on limbs of other objects; limbs are shown, hidden, moved (offset), turned (degrees)
// and scaled (percent), added from a mesh, removed with their subtree and its animation
// tracks, linked under another limb (never into their own subtree), textured, coloured, given
// another mesh, and read back. Limb numbers change after an add, remove or link. Errors: the
// number checks' 7006, 7008, 7021 and 7023 (and 7001, 7003 for meshes), then 7021 for the
// root where a limb must not be the root or a link that would loop, 7026 for AddLimb with a
// number other than the next free one (the limb is added all the same), 7028 when it cannot
// be added, 7032 for ChangeLimbMesh on a limb without a mesh. A query after a failed check
// answers 0 (an empty text for names).
#pragma once

#include "platform/d3dx/d3dx_math.h"
#include "platform/win32/types.h"

// mode 1: the limb's position only; mode 2: also sets the object's position to 0 so it sits on
// the limb.
void AttachObjectToLimb(int object, int target, int limb);
void AttachObjectToLimb(int object, int target, int limb, int mode);
// The object stays where the limb held it.
void DetachObject(int object);
void CopyObjectRotation(int object, int source);
void CopyObjectRotation(int object, int source, int limb);
// The current camera's look, up, right, angles, free rotation and rotation order (instances
// accepted).
void SetObjectToCameraOrientation(int object);

void HideLimb(int object, int limb);
void ShowLimb(int object, int limb);
void OffsetLimb(int object, int limb, float x, float y, float z);
void OffsetLimb(int object, int limb, float x, float y, float z, int boundsFlag);
void RotateLimb(int object, int limb, float x, float y, float z);
void RotateLimb(int object, int limb, float x, float y, float z, int boundsFlag);
void ScaleLimb(int object, int limb, float x, float y, float z);
void ScaleLimb(int object, int limb, float x, float y, float z, int boundsFlag);
void AddLimb(int object, int limb, int mesh);
void RemoveLimb(int object, int limb);
void LinkLimb(int object, int parent, int child);
void TextureLimb(int object, int limb, int image);
void TextureLimb(int object, int limb, int stage, int image);
void ColorLimb(int object, int limb, DWORD colour);
void ScrollLimbTexture(int object, int limb, float u, float v);
void ScrollLimbTexture(int object, int limb, int stage, float u, float v);
void ScaleLimbTexture(int object, int limb, float u, float v);
void ScaleLimbTexture(int object, int limb, int stage, float u, float v);
void SetLimbSmoothing(int object, int limb, float percent);
void SetLimbNormals(int object, int limb);
void ChangeLimbMesh(int object, int limb, int mesh);
void GetLimbWorldMatrix(int object, int limb, D3DXMATRIX& out);

int LimbExist(int object, int limb);
int LimbValid(int object, int limb);
float LimbOffsetX(int object, int limb);
float LimbOffsetY(int object, int limb);
float LimbOffsetZ(int object, int limb);
float LimbAngleX(int object, int limb);
float LimbAngleY(int object, int limb);
float LimbAngleZ(int object, int limb);
float LimbPositionX(int object, int limb);
float LimbPositionY(int object, int limb);
float LimbPositionZ(int object, int limb);
float LimbDirectionX(int object, int limb);
float LimbDirectionY(int object, int limb);
float LimbDirectionZ(int object, int limb);
float LimbScaleX(int object, int limb);
float LimbScaleY(int object, int limb);
float LimbScaleZ(int object, int limb);
int LimbTexture(int object, int limb);
int LimbTexture(int object, int limb, int stage);
int LimbVisible(int object, int limb);
// Texts through the core's string service; the forms with a previous text free it first.
char* LimbTextureName(int object, int limb);
char* LimbTextureName(char* previous, int object, int limb);
char* LimbName(int object, int limb);
char* LimbName(char* previous, int object, int limb);
int TotalObjectLimbs(int object);
// One checklist row per limb: its name; a = limb, b = parent, c = next sibling, d = first
// child (-1 for none).
void PerformChecklistForObjectLimbs(int object);
