// The position-and-orientation block at the head of every terrain grid and particle system,
// also the text library's 3D placement: the world matrix (scale x rotation x translation),
// the axes it turns and the values it is built from. The transform commands (scene/) change
// the values; the rebuild here turns them into the matrix and the axes, so every owner of a
// block builds it the same way.
#pragma once

#include "platform/d3d9/d3d9.h"
#include "platform/win32/types.h"

namespace vantor::core {

// Degrees to radians and back, as the commands convert them.
constexpr float kDegreesToRadians = 0.017453292f;
constexpr float kRadiansToDegrees = 57.29578f;
constexpr float kFullTurn = 6.2831853f;

struct EntityTransform {
    // The world matrix all zeros, the axes their defaults, Euler mode; nothing else is set
    // (owners copy a complete record over the block).
    EntityTransform();

    D3DMATRIX world;
    D3DVECTOR look;
    D3DVECTOR up;
    D3DVECTOR right;
    D3DVECTOR position;
    D3DVECTOR angles;  // Euler angles in degrees
    float freeYaw;     // free-flight angles in degrees
    float freePitch;
    float freeRoll;
    D3DVECTOR scale;       // factors (1 is 100 percent)
    D3DVECTOR lastAngles;  // the Euler angles the axes were last turned for
    BYTE freeFlight;
    D3DMATRIX scaleRotation;
};

// A complete block: zero everywhere but the default axes and scale 1, rebuilt (identity world).
EntityTransform MakeNeutralEntityTransform();

// World matrix, scale-rotation matrix and axes from the block's values.
void RebuildEntityTransform(EntityTransform& transform);

}  // namespace vantor::core
