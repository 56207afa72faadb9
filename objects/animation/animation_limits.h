// Error numbers and limits of the animation and limb commands. The number checks' own errors
// (7006, 7008, 7021, 7023, 7001, 7003) are the model's.
#pragma once

namespace vantor::objects::animation {

constexpr int kErrorAnimationMissing = 7602;  // no animation set, or a first frame past its end + 1
constexpr int kErrorAppendFailed = 7605;      // the file's animation could not be appended
constexpr int kErrorAppendInsideSet = 7606;   // a first frame inside the set
constexpr int kErrorLimbNotNext = 7026;       // AddLimb with a number other than the next free one
constexpr int kErrorLimbNotAdded = 7028;      // the new limb's frame could not be made
constexpr int kErrorLimbHasNoMesh = 7032;     // ChangeLimbMesh on a limb without a mesh

// Bounds meshes of a limb stand this much outside the mesh they surround.
constexpr float kBoundsMeshMargin = 1.01f;
constexpr int kBoundsSphereRings = 5;
constexpr int kBoundsSphereSegments = 8;
constexpr unsigned kBoundsMeshFvf = 2;  // positions only

// ObjectSpeed and ObjectInterpolation read back a factor times this (just above 100), so a
// percentage set as an integer reads back at or just above that integer.
constexpr float kPercentReadBack = 100.00001f;
// The least interpolation step (1 %): a smaller one, or none, would never reach the frame.
constexpr float kLeastInterpolationStep = 0.01f;

// A limb added by AddLimb is named so.
constexpr const char* kNewLimbName = "new limb";

}  // namespace vantor::objects::animation
