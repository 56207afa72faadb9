// The 3D maths library's public commands. Numbers are any 32-bit integer; a number holds
// one value of one kind. Every command checks its operands' kinds (7801), then their
// presence in argument order (a message naming the command and the operand, and 7801 or
// 7802 once the library is set up); on any failure nothing changes and a result is 0.
// Matrix builders take radians.
#pragma once

#include "platform/d3dx/d3dx_math.h"

// Creation, deletion and whole values.
int CreateVector2(int number);
// Creating under a number already in use replaces its value, whatever its kind, so the same number
// can turn from a matrix into a vector. The answer is 1 on success and 0 on failure.
int CreateVector3(int number);
int CreateVector4(int number);
int CreateMatrix4(int number);
// The four delete commands do the same thing: they remove whatever the number holds, without
// comparing its kind, and answer 1 even when it held nothing.
int DeleteVector2(int number);
int DeleteVector3(int number);
int DeleteVector4(int number);
int DeleteMatrix4(int number);
// Answers 1 for a number holding a value of any kind, a matrix included. The kind is compared only
// when the value is read, as in GetVector3.
int VectorExists(int number);
D3DXVECTOR2 GetVector2(int number);
// Returns a copy, so later changes to the stored vector do not reach the caller. The light library
// reads positions and angles through this function.
D3DXVECTOR3 GetVector3(int number);
D3DXVECTOR4 GetVector4(int number);
// A missing matrix is reported as 7802, while a number holding a vector is a kind mismatch and
// gives 7801.
D3DXMATRIX GetMatrix(int number);

// Vectors, one family per dimension.
void SetVector2(int vector, float x, float y);
// The light library writes light positions and directions back through this function, so its
// signature must keep matching the set pointer in VectorServices.
void SetVector3(int vector, float x, float y, float z);
void SetVector4(int vector, float x, float y, float z, float w);
// Declares the commands that the three dimensions share; ##N joins the digit to the name, so N = 3
// turns AddVector##N into AddVector3. An edit here changes all three families, and each line but
// the last needs its closing backslash.
#define VANTOR_VECTOR_FAMILY(N) \
    void CopyVector##N(int destination, int source); \
    void AddVector##N(int result, int a, int b); \
    void SubtractVector##N(int result, int a, int b); \
    void MultiplyVector##N(int vector, float factor); \
    void DivideVector##N(int vector, float divisor); \
    void ScaleVector##N(int result, int source, float factor); \
    int IsEqualVector##N(int a, int b); \
    int IsNotEqualVector##N(int a, int b); \
    float GetXVector##N(int vector); \
    float GetYVector##N(int vector); \
    float GetLengthVector##N(int vector); \
    float GetLengthSquaredVector##N(int vector); \
    void NormalizeVector##N(int result, int source); \
    void LinearInterpolationVector##N(int result, int a, int b, float s); \
    void MaximizeVector##N(int result, int a, int b); \
    void MinimizeVector##N(int result, int a, int b); \
    void GetBaryCentricCoordinatesVector##N(int result, int a, int b, int c, float f, float g); \
    void CatmullRomVector##N(int result, int a, int b, int c, int d, float s); \
    void HermiteVector##N(int result, int a, int b, int c, int d, float s); \
    void TransformVectorCoordinates##N(int result, int source, int matrix);
// Each use declares one family of twenty commands; the macro is undefined afterwards so it does
// not leak into files that include this header.
VANTOR_VECTOR_FAMILY(2)
VANTOR_VECTOR_FAMILY(3)
VANTOR_VECTOR_FAMILY(4)
#undef VANTOR_VECTOR_FAMILY
float GetZVector3(int vector);
// Z and W readers stand outside the macro because not every dimension has those components.
float GetZVector4(int vector);
float GetWVector4(int vector);
float DotProductVector2(int a, int b);
float DotProductVector3(int a, int b);
float GetCCWVector2(int a, int b);
void CrossProductVector3(int result, int a, int b);
void TransformVectorNormalCoordinates3(int result, int source, int matrix);
// Through the device's viewport at the time of the call.
void ProjectVector3(int result, int source, int projection, int view, int world);

// Matrices.
void CopyMatrix(int destination, int source);
void AddMatrix(int result, int a, int b);
void SubtractMatrix(int result, int a, int b);
void MultiplyMatrix(int result, int a, int b);
void MultiplyMatrixScalar(int matrix, float factor);
void DivideMatrix(int matrix, float divisor);
int IsEqualMatrix(int a, int b);
int IsNotEqualMatrix(int a, int b);
void SetIdentityMatrix(int matrix);
int IsIdentityMatrix(int matrix);
float InverseMatrix(int result, int source);
void TransposeMatrix(int result, int source);
void BuildLookAtRHMatrix(int result, int eye, int at, int up);
void BuildLookAtLHMatrix(int result, int eye, int at, int up);
void BuildOrthoRHMatrix(int matrix, float width, float height, float zNear, float zFar);
void BuildOrthoLHMatrix(int matrix, float width, float height, float zNear, float zFar);
void BuildPerspectiveRHMatrix(int matrix, float width, float height, float zNear, float zFar);
void BuildPerspectiveLHMatrix(int matrix, float width, float height, float zNear, float zFar);
// The angle is in radians, unlike the light commands' degrees: a 60 degree field of view is about
// 1.047.
void BuildPerspectiveFovRHMatrix(int matrix, float fovY, float aspect, float zNear, float zFar);
void BuildPerspectiveFovLHMatrix(int matrix, float fovY, float aspect, float zNear, float zFar);
void BuildReflectionMatrix(int matrix, float a, float b, float c, float d);
void BuildRotationAxisMatrix(int result, int axis, float angle);
void RotateXMatrix(int matrix, float angle);
void RotateYMatrix(int matrix, float angle);
void RotateZMatrix(int matrix, float angle);
void RotateYawPitchRollMatrix(int matrix, float yaw, float pitch, float roll);
void ScaleMatrix(int matrix, float x, float y, float z);
void TranslateMatrix(int matrix, float x, float y, float z);
void GetWorldMatrix(int matrix);
void GetViewMatrix(int matrix);
void GetProjectionMatrix(int matrix);
