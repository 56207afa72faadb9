// Limits and set-up values of the object library (the record limits and error numbers every
// object library shares are in objects/model/model_limits.h).
#pragma once

#include "platform/win32/types.h"

namespace vantor::objects::object {

// Device defaults at set-up.
constexpr float kFogEnd = 50000.0f;
constexpr int kFogModeLinear = 3;
constexpr float kLightRange = 5000.0f;

// The static world's root area made at set-up, half size per axis.
constexpr float kRootAreaHalfSize = 3000.0f;

// A new object's cull radius before its bounds are computed: culled as soon as it has any.
constexpr float kNewObjectCullRadius = 0.001f;

// FinishNewObject's radius that asks for the object's own bounding radius.
constexpr float kUseBoundingRadius = -1.0f;

// The collision result block kept for the sliding collision.
constexpr int kCollisionResultBytes = 68;

// Shadows: the reach of a shader-built volume given range -1, and the shades of darkening.
constexpr float kShaderShadowDefaultRange = 1000.0f;
constexpr int kFewestShadowShades = 1;
constexpr int kMostShadowShades = 64;

// Errors the commands report themselves (LoadMesh's "could not be loaded" shares the missing
// mesh's number) (the number checks' errors are in model_limits.h).
constexpr int kErrorLimbNotNextFree = 7026;
constexpr int kErrorLimbNotAdded = 7028;
constexpr int kErrorNotObjectFileName = 7030;
constexpr int kErrorLimbHasNoMesh = 7032;
constexpr int kErrorMeshNotLoaded = 7003;
constexpr int kErrorNoAnimation = 7602;
constexpr int kErrorAnimationNotAppended = 7605;
constexpr int kErrorAnimationFrameInside = 7606;
constexpr int kErrorShaderSlotIllegal = 7701;
constexpr int kErrorDeclarationEmpty = 7702;
constexpr int kErrorShaderNotMade = 7703;
constexpr int kErrorStreamElementIllegal = 7704;
constexpr int kErrorStreamUsageIllegal = 7705;
constexpr int kErrorShaderNotAssembled = 7707;
constexpr int kErrorNoVertexShader = 7708;

// Making primitives.
constexpr int kSphereRows = 12;  // the two-argument sphere
constexpr int kSphereColumns = 12;
constexpr DWORD kShapeFormat = 0x112;    // position, normal, one texture set
constexpr DWORD kPyramidFormat = 0x152;  // with a diffuse colour
constexpr float kEmptyObjectRadius = 100.0f;
constexpr float kPlaneTurn = 180.0f;  // a plane is built facing +z and turned to face -z

// Appearance and textures.
constexpr int kAlphaTestReference = 207;  // transparency modes 4 and 6 test alpha at this
constexpr int kTextureOpModulate = 4;
constexpr int kTextureOpAdd = 7;
constexpr int kTextureArgCurrent = 1;
constexpr int kTextureArgTexture = 2;
constexpr int kCoordinatesOwn = 0;
constexpr int kCoordinatesSphereMap = 1;
constexpr int kCoordinatesCubeReflection = 2;
constexpr int kCoordinatesSetZero = 3;
constexpr int kCubeFaces = 6;

// Progress numbers some long commands leave in the core's last-step field.
constexpr int kStepTextureBegin = 12001;
constexpr int kStepTextureEnd = 12002;
constexpr int kStepStageTextureBegin = 11001;
constexpr int kStepStageTextureChecked = 11011;
constexpr int kStepStageTextureMeshes = 11021;
constexpr int kStepStageTextureRemoved = 11022;
constexpr int kStepStageTextureEnd = 11023;

// Screen projection: the radius an object is tested with, in scaled radii.
constexpr float kScreenRadiusFactor = 2.5f;

}  // namespace vantor::objects::object
