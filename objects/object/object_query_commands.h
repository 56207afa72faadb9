// Object queries (existence, visibility, sizes, collision radius and centre), the device
// capabilities the library copied at set-up, statistics, and small services: the current
// camera's vectors and view matrix, the object record, the static world's meshes, and the
// placeholder entries. A failed number check answers 0.
#pragma once

#include <vector>

namespace vantor::objects::model {
struct ObjectRecord;
struct MeshRecord;
struct PositionBlock;
}  // namespace vantor::objects::model

int ObjectExist(int object);    // 1..22,000,000 else 7006
int ObjectVisible(int object);  // shown and not hidden by the static world's portals
float ObjectSize(int object);   // the bounds radius
float ObjectSize(int object, int scaled);
float ObjectSizeX(int object);  // the bounds' extent on the axis
float ObjectSizeX(int object, int scaled);
float ObjectSizeY(int object);
float ObjectSizeY(int object, int scaled);
float ObjectSizeZ(int object);
float ObjectSizeZ(int object, int scaled);
float ObjectCollisionRadius(int object);
float ObjectCollisionCenterX(int object);  // the collision centre's offset from the position
float ObjectCollisionCenterY(int object);
float ObjectCollisionCenterZ(int object);
vantor::objects::model::ObjectRecord* GetObjectRecord(int object);
// 1 polygons and 5 draw calls of the frame, 2 stencil usable, 3 and 4 the static world's
// camera node + 1 and node count, 6 to 9 its counters (8 and 9 cleared when read).
int GetObjectStatistic(int kind);

// Device capabilities.
int GetDeviceType();
int GetMaxTextureWidth();
int GetMaxTextureHeight();
int GetMaxVolumeExtent();
float GetVertexShaderVersion();  // major + minor / 10; 0 without streams
int GetMaxVertexShaderConstants();
int GetMaxActiveLights();
int GetBlendOpCap();
int GetClipPlaneScaledPointsCap();
int GetClipTLVertsCap();
int GetColorWriteEnableCap();
int GetCullCcwCap();
int GetCullCwCap();
int GetSeparateAlphaBlendCap();
int GetLineBlendCap();
int GetLineFogCap();
int GetLineAlphaCmpCap();
int GetLineTextureCap();
int GetLineZTestCap();
int GetCalibrateGammaCap();
int GetFullscreenGammaCap();
int GetBltSysToNonLocalCap();
int GetRenderAfterFlipCap();
int GetDrawPrimTLVertexCap();
int GetHwTransformLightCap();
int GetSeparateTextureMemoriesCap();
int GetTextureSystemMemoryCap();
int GetTextureVideoMemoryCap();
int GetTextureNonLocalVidMemCap();
int GetTLVertexSystemMemoryCap();
int GetTLVertexVideoMemoryCap();
int GetColorPerspectiveCap();
int GetDitherCap();
int GetFogRangeCap();
int GetFogTableCap();
int GetFogVertexCap();
int GetMipmapLodBiasCap();
int GetWBufferCap();
int GetWFogCap();
int GetZFogCap();
int GetTextureAlphaCap();
int GetCubeMapCap();
int GetMipCubeMapCap();
int GetMipMapCap();
int GetMipVolumeMapCap();
int GetNonPow2ConditionalCap();
int GetPerspectiveTextureCap();
int GetProjectedTextureCap();
int GetSquareOnlyTextureCap();
int GetVolumeMapCap();
int GetFixedCapA();
int GetFixedCapB();
int GetFixedCapC();
int GetFixedCapD();

// The current camera's vectors (three floats) and view matrix (sixteen).
void GetCameraLook(float* vector);
void GetCameraPosition(float* vector);
void GetCameraUp(float* vector);
void GetCameraRight(float* vector);
void GetCameraViewMatrix(float* matrix);
// The matrices built on a copy of the block; the block given is not changed.
void UpdatePositionMatrices(vantor::objects::model::PositionBlock* block);
void GetStaticWorldMeshes(std::vector<vantor::objects::model::MeshRecord*>* meshes);
void RunObjectCollisions();

void EmptyCommandA();
void EmptyCommandB();
void EmptyCommandC();
void EmptyCommandD();
void ReportNotSupportedA();  // 116
void ReportNotSupportedB();  // 116
