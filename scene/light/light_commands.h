// The light library's public commands. Light numbers above 22,000,000 report 7301 and a
// light that does not exist 7303; a failed query answers 0 (GetLightKind -1). Angles are in
// degrees; colours packed as 0xAARRGGBB. The fog and ambient commands take no light and
// report nothing.
#pragma once

#include "platform/win32/types.h"

void CreateLight(int light);
void DestroyLight(int light);
void SetPointLight(int light, float x, float y, float z);
void SetSpotLight(int light, float innerAngle, float outerAngle);
void SetDirectionalLight(int light, float x, float y, float z);
void SetLightRange(int light, float range);
void SetLightPosition(int light, float x, float y, float z);
void SetLightAngles(int light, float x, float y, float z);
void AimLightAt(int light, float x, float y, float z);
void SetLightColor(int light, DWORD colour);
void SetLightColorRGB(int light, int red, int green, int blue);
void SetLightSpecular(int light, float alpha, float red, float green, float blue);
void SetLightAmbient(int light, float alpha, float red, float green, float blue);
void SetLightFalloff(int light, float value);
void SetLightAttenuation0(int light, float value);
void SetLightAttenuation1(int light, float value);
void SetLightAttenuation2(int light, float value);
void ApplyLight(int light);
void HideLight(int light);
void ShowLight(int light);
void SetLightPositionFromVector(int light, int vector);
void SetLightAnglesFromVector(int light, int vector);
void CopyLightPositionToVector(int vector, int light);
void CopyLightDirectionToVector(int vector, int light);
int LightExists(int light);
int GetLightKind(int light);
float GetLightPositionX(int light);
float GetLightPositionY(int light);
float GetLightPositionZ(int light);
float GetLightDirectionX(int light);
float GetLightDirectionY(int light);
float GetLightDirectionZ(int light);
int LightVisible(int light);
float GetLightRange(int light);

void SetAmbientPercent(int percent);
void SetAmbientColor(DWORD colour);
void FogOn();
void FogOff();
void SetFogColor(DWORD colour);
void SetFogColorRGB(int red, int green, int blue);
void SetFogDistance(int end);
void SetFogRange(int start, int end);
void SetSpecularOn();
void SetSpecularOff();
void SetNormalizeNormalsOn();
void SetNormalizeNormalsOff();
