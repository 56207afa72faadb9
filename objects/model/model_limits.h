// Limits and error numbers of the 3D object records, named once. Every object library
// (records, render, commands, formats, ...) reports through these.
#pragma once

#include <cstddef>
#include <cstdint>

namespace vantor::objects::model {

// Numbers the program chooses.
constexpr int kLowestObject = 1;
constexpr int kHighestObject = 22000000;
constexpr int kLowestMesh = 1;
constexpr int kHighestMesh = 22000000;
constexpr int kHighestLimb = 22000000;
// A shadow caster's cull radius reaches this much further, so its shadow is still drawn.
constexpr float kShadowCullMargin = 3000.0f;
constexpr int kLowestEffect = 1;
constexpr int kHighestEffect = 65535;

// Table growth: the observable length of the object and mesh tables.
constexpr int kObjectTableStep = 50;  // grown by this, or to number + kTableMargin when larger
constexpr int kTableMargin = 5;

// Records.
constexpr std::size_t kNameCapacity = 256;  // names of this many characters or more are not stored
constexpr int kDeleteCallbackCapacity = 25;
constexpr int kDeclarationElements = 65;  // a vertex declaration, end marker included
// Texture stages the device has: a mesh keeps at most one slot per stage, 0..7.
constexpr int kTextureStages = 8;

// Mesh data. Indices are kept 32-bit wide in every mesh; a mesh whose vertices all fit 16-bit
// numbers is drawn from a 16-bit copy. Set-up for drawing-sized meshes refuses more indices
// than 16-bit draw calls take; model loaders that unindex large meshes ask for the wide limit.
constexpr int kMaxIndices16 = 65535;
constexpr int kMaxIndices32 = 0x3FFFFFFF;
constexpr int kMaxVertices16 = 65536;               // vertex numbers of a 16-bit index
constexpr std::int64_t kMaxMeshBytes = 0x7FFFFFFF;  // vertex or index bytes of one mesh

// Empty bounds: minimum above maximum on every axis.
constexpr float kEmptyBoundsMinimum = 1000000.0f;
constexpr float kEmptyBoundsMaximum = -1000000.0f;

// Angles: degrees to radians and back, as the records keep them.
constexpr float kDegreesToRadians = 0.017453292f;
constexpr float kRadiansToDegrees = 57.295776f;
constexpr int kWrapAngleSteps = 100;

// Error numbers.
constexpr int kErrorMeshNumberIllegal = 7001;
constexpr int kErrorMeshSetupFailed = 7002;
constexpr int kErrorMeshMissing = 7003;
constexpr int kErrorObjectNumberIllegal = 7006;
constexpr int kErrorObjectExists = 7007;
constexpr int kErrorObjectMissing = 7008;
constexpr int kErrorObjectNotMade = 7018;
constexpr int kErrorLimbNumberIllegal = 7021;
constexpr int kErrorLimbMissing = 7023;
constexpr int kErrorTextureStageIllegal = 7031;  // a stage outside 0..kTextureStages - 1
constexpr int kErrorSphereSetupFailed = 7029;
constexpr int kErrorEffectNumberIllegal = 7721;
constexpr int kErrorEffectMissing = 7722;
constexpr int kErrorEffectExists = 7723;
constexpr int kErrorTablesNotMade = 9706;

}  // namespace vantor::objects::model
