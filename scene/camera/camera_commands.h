// The camera library's public commands. Camera numbers outside 0..22,000,000 report 7201 and
// a camera that does not exist 7203; a failed getter answers 0.0. Angles are in degrees;
// colours packed as 0xAARRGGBB. Forms without a camera number act on the current camera,
// the number-less getters read camera 0.
#pragma once

#include "platform/d3dtypes/d3d9_types.h"
#include "platform/win32/types.h"

// Declares the free functions a program steers its cameras with: lifecycle, projection, placement,
// view rectangle, background, target image and clip plane, plus the two calls that walk the
// cameras in a frame. Settings are kept in one record per camera, and the frame calls read those
// records. StartCameraLoopClearing prepares the first camera; after its drawing,
// AdvanceCameraLoopDrawing prepares the next one, and is repeated until it answers 1.
void CreateCamera(int camera);
void DestroyCamera(int camera);
int CameraExists(int camera);
void SetCurrentCamera(int camera);
void ResetCamera(int camera);
void SetCameraRange(int camera, float nearClip, float farClip);
void SetCameraRange(float nearClip, float farClip);
void SetCameraFov(int camera, float degrees);
void SetCurrentCameraFov(float degrees);
void SetCameraAspect(int camera, float aspect);
void SetCameraAspect(float aspect);
void AutoPlaceCamera(float x, float y, float z, float size);
void RebuildCameraView();
void EnableCameraAutoPlace();
void DisableCameraAutoPlace();

void PositionCamera(int camera, float x, float y, float z);
void PositionCurrentCamera(float x, float y, float z);
float CameraPositionX(int camera);
float CameraPositionY(int camera);
float CameraPositionZ(int camera);
float DefaultCameraPositionX();
float DefaultCameraPositionY();
float DefaultCameraPositionZ();

void MoveCamera(int camera, float distance);
void MoveCamera(float distance);
void MoveCameraUp(int camera, float distance);
void MoveCameraDown(int camera, float distance);
void MoveCameraRight(int camera, float distance);
void MoveCameraLeft(int camera, float distance);
void SetCameraAngles(int camera, float x, float y, float z);
void SetCameraAngles(float x, float y, float z);
void SetCameraAngleX(int camera, float degrees);
void SetCameraAngleY(int camera, float degrees);
void SetCameraAngleZ(int camera, float degrees);
void SetCameraAngleX(float degrees);
void SetCameraAngleY(float degrees);
void SetCameraAngleZ(float degrees);
void AimCameraAt(int camera, float x, float y, float z);
void PointCurrentCamera(float x, float y, float z);
void TurnCameraLeft(int camera, float degrees);
void TurnCameraRight(int camera, float degrees);
void PitchCameraUp(int camera, float degrees);
void PitchCameraDown(int camera, float degrees);
void RollCameraLeft(int camera, float degrees);
void RollCameraRight(int camera, float degrees);
void TurnCameraLeft(float degrees);
void TurnCameraRight(float degrees);
void PitchCameraUp(float degrees);
void PitchCameraDown(float degrees);
void RollCameraLeft(float degrees);
void RollCameraRight(float degrees);
void ControlCameraWithArrowKeys(int camera, float speed, float turn);
void FollowCameraTarget(int camera, float x, float y, float z, float angle, float distance, float height,
                        float smoothing);
void FollowCameraTarget(float x, float y, float z, float angle, float distance, float height, float smoothing);
void AlignCameraWithObject(int camera, int object);
void AlignCameraWithObject(int object);
void SetCameraPositionFromVector(int camera, int vector);
void CopyCameraPositionToVector(int vector, int camera);
void SetCameraAnglesFromVector(int camera, int vector);
void CopyCameraAnglesToVector(int vector, int camera);
void SetCameraRotationXYZ(int camera);
void SetCameraRotationZYX(int camera);
void SetCameraRotationXYZ();
void SetCameraRotationZYX();
// The rectangle may hang over the target's edge, as the camera loop cuts it: X -10 with width 100
// draws columns 0 to 89. A camera whose rectangle misses the target entirely is skipped.
void SetCameraView(int camera, int left, int top, int right, int bottom);
void SetCameraView(int left, int top, int right, int bottom);
void ClearCameraView(int camera);
void ClearCameraView();
// Governs only the colour clear: the depth buffer is cleared for the camera even with the
// background off.
void SetCameraBackgroundOn(int camera);
void SetCameraBackgroundOff(int camera);
void SetCameraBackgroundColor(int camera, DWORD colour);
void SetCameraBackgroundOn();
void SetCameraBackgroundOff();
void SetBackgroundColor(DWORD colour);
float GetCameraAngleX(int camera);
float GetCameraAngleY(int camera);
float GetCameraAngleZ(int camera);
float DefaultCameraAngleX();
float DefaultCameraAngleY();
float DefaultCameraAngleZ();
float GetCameraLookX(int camera);
float GetCameraLookY(int camera);
float GetCameraLookZ(int camera);
D3DMATRIX CopyCameraViewMatrix(int camera);
D3DMATRIX CopyCameraProjectionMatrix(int camera);

void RenderCameraToImage(int camera, int image, int width, int height);
// An image already under this number is deleted first, but a camera that has a render texture
// keeps it and the call changes nothing. With type 1 the image is a copy made at the camera's next
// turn, so it lags one drawing behind.
void RenderCameraToImage(int camera, int image, int width, int height, int type);
// Mode 0 stops clipping and leaves the stored plane alone. Point (0, 5, 0) with normal (0, 1, 0)
// gives the plane 0, 1, 0, -5, which keeps what lies at y 5 or above. A device without user clip
// planes forces mode 0.
void SetCameraClipPlane(int camera, int mode, float pointX, float pointY, float pointZ, float normalX, float normalY,
                        float normalZ);
void StartCameraLoopClearing();
// With cameras 0, 2 and 5, successive calls answer 0, 0 and 1; the last one also restores the back
// buffer and turns clipping off.
int AdvanceCameraLoopDrawing();
