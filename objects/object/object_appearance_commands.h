// How an existing object is drawn: render flags, colours and materials, visibility, ghost
// blending, screen lock, depth test and bias, field of view and world matrix. Most loop over
// the object's meshes and store values the renderer reads; instances are accepted only where
// said (they share their source's meshes). A failed number check changes nothing. Flags count
// by their low byte (256 acts as 0); values outside the meaningful ranges are stored as given.
#pragma once

// fill 0 wireframe; transparency not 0 blended; cull 1 culled; the shorter forms leave the
// missing settings as they are. The filter counts whole.
void SetObject(int object, int fill, int transparency, int cull);
void SetObject(int object, int fill, int transparency, int cull, int filter);
void SetObject(int object, int fill, int transparency, int cull, int filter, int light);
void SetObject(int object, int fill, int transparency, int cull, int filter, int light, int fog);
void SetObject(int object, int fill, int transparency, int cull, int filter, int light, int fog, int ambient);
void SetObjectWireframe(int object, int flag);  // 1 wireframe
// 0 opaque; 1 blended; 2, 3 sorted transparent pass; 4 alpha-tested at 207; 5 surface layer;
// 6 transparent pass, alpha-tested at 207.
void SetObjectTransparency(int object, int mode);
void SetObjectCull(int object, int direction);  // 0 off, else on with that direction
void SetObjectFilter(int object, int filter);
void SetObjectFilter(int object, int stage, int filter);
void SetObjectLight(int object, int flag);
void SetObjectFog(int object, int flag);
void SetObjectAmbient(int object, int flag);
void HideObject(int object);  // instances accepted
void ShowObject(int object);  // instances accepted
void ColorObject(int object, unsigned colour);
// Instances get a colour of their own without touching the shared meshes.
void SetObjectDiffuse(int object, unsigned colour);
void SetObjectAmbience(int object, unsigned colour);
void SetObjectSpecular(int object, unsigned colour);
void SetObjectSpecularPower(int object, float power);
void SetObjectEmissive(int object, unsigned colour);
void FadeObject(int object, float percent);
void SetObjectAlpha(int object, float percent);  // instances accepted
void SetObjectRotationXYZ(int object);
void SetObjectRotationZYX(int object);
void GhostObjectOn(int object);  // each mesh keeps its ghost mode
void GhostObjectOn(int object, int mode);
void GhostObjectOff(int object);
void LockObjectOn(int object);
void LockObjectOff(int object);
void DisableObjectZDepth(int object);
void EnableObjectZDepth(int object);
void DisableObjectZRead(int object);
void EnableObjectZRead(int object);
void DisableObjectZWrite(int object);
void EnableObjectZWrite(int object);
void DisableObjectBias(int object);
void EnableObjectBias(int object, float slopeScale, float bias);
void SetObjectFov(int object, float degrees);  // 0: the camera's own
void SetObjectIdentityWorld(int object, int flag);
// The 16 floats become the world matrix, no longer rebuilt from position, angles and scale.
void SetObjectWorldMatrix(int object, const float* matrix);
void SetObjectMipmapBias(int object, float bias);
void SetObjectMipmapBias(int object, int meshIndex, float bias);  // -1 every mesh
void CalculateObjectBounds(int object);
// 0: objects made from now on get buffers of their own; 1: they share the pooled buffers.
void SetObjectCreationMode(int mode);
