// Matrices and the camera every effect of the set reads.
#ifndef COMMON_FXH
#define COMMON_FXH
float4x4 World : WORLD;
float4x4 WorldViewProjection : WORLDVIEWPROJECTION;
float4 EyePosition : CAMERAPOSITION;
#ifndef AMBIENT_SCALE
#define AMBIENT_SCALE 0.5
#endif
#endif
