// Keyframe tracks evaluated at a (fractional) frame time. Keys are kept in increasing time
// order; the current key is the last one whose time is not later than t (the first when t
// lies before every key). Positions and scales move linearly by their stored change per
// frame (extrapolating backwards before the first key), spline tracks run a Catmull-Rom
// curve through the neighbouring keys, rotations slerp, matrices move element by element.
// After the last key every kind holds the last key's value.
#pragma once

#include <cstddef>

#include "objects/model/records.h"

namespace vantor::objects::animation {

using vantor::objects::model::AnimationRecord;

// The current key's index for time t among count keys (0 for none).
template <typename Key>
std::size_t FindKey(const Key* keys, std::size_t count, float t) {
    // Binary search for the first key later than t; the one before it is current.
    std::size_t low = 0, high = count;
    while (low < high) {
        const std::size_t middle = (low + high) / 2;
        if (float(keys[middle].time) <= t) low = middle + 1;
        else high = middle;
    }
    return low == 0 ? 0 : low - 1;
}

// The share of the way from key i to key i + 1 at time t. Two keys at one time count as one
// frame apart, as the change per frame does, so no time ever divides by zero.
float KeyFraction(unsigned timeA, unsigned timeB, float t);

void InterpolatePosition(D3DXVECTOR3& out, const AnimationRecord& track, float t);
void InterpolatePositionSpline(D3DXVECTOR3& out, const AnimationRecord& track, float t);
void InterpolateScale(D3DXVECTOR3& out, const AnimationRecord& track, float t);
void InterpolateRotation(D3DXQUATERNION& out, const AnimationRecord& track, float t);
// From the matrix-key source track when one is set.
void InterpolateMatrixKey(D3DXMATRIX& out, const AnimationRecord& track, float t);

// The matrix keys a track plays: its source's when it shares them.
const std::vector<vantor::objects::model::MatrixKey>& MatrixKeysOf(const AnimationRecord& track);

}  // namespace vantor::objects::animation
