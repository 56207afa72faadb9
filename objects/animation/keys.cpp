// Key search and evaluation.
#include "objects/animation/keys.h"

#include <algorithm>

namespace vantor::objects::animation {

namespace model = vantor::objects::model;

namespace {

// Leaves out untouched when there are no keys, so callers must put a default there first.
void Linear(D3DXVECTOR3& out, const std::vector<model::PositionKey>& keys, float t) {
    if (keys.empty()) return;
    const std::size_t i = FindKey(keys.data(), keys.size(), t);
    const model::PositionKey& k = keys[i];
    if (i + 1 >= keys.size()) {
        out = k.value;
        return;
    }
    // A key at frame 10 with value 2 and change 0.5 gives 4 at t = 14.
    out = k.value + k.change * (t - float(k.time));
}

}  // namespace

// Keys at 10 and 20 give 0.5 at t = 15. Before the first key the result is negative: t = 5 gives
// -0.5.
float KeyFraction(unsigned timeA, unsigned timeB, float t) {
    const float span = timeB > timeA ? float(timeB - timeA) : 1.0f;
    return (t - float(timeA)) / span;
}

void InterpolatePosition(D3DXVECTOR3& out, const AnimationRecord& track, float t) {
    Linear(out, track.positionKeys, t);
}

void InterpolateScale(D3DXVECTOR3& out, const AnimationRecord& track, float t) { Linear(out, track.scaleKeys, t); }

void InterpolatePositionSpline(D3DXVECTOR3& out, const AnimationRecord& track, float t) {
    const auto& keys = track.positionKeys;
    if (keys.empty()) return;
    const std::size_t n = keys.size();
    const std::size_t i = FindKey(keys.data(), n, t);
    if (i + 1 >= n) {
        out = keys[i].value;
        return;
    }
    // The curve needs a key on either side of the current pair. At the ends the pair's own outer
    // key stands in: with three keys and i = 1, after is min(3, 2) = 2.
    const std::size_t before = i == 0 ? 0 : i - 1;
    const std::size_t after = std::min(i + 2, n - 1);
    const float s = KeyFraction(keys[i].time, keys[i + 1].time, t);
    D3DXVec3CatmullRom(&out, &keys[before].value, &keys[i].value, &keys[i + 1].value, &keys[after].value, s);
}

void InterpolateRotation(D3DXQUATERNION& out, const AnimationRecord& track, float t) {
    const auto& keys = track.rotationKeys;
    if (keys.empty()) return;
    const std::size_t i = FindKey(keys.data(), keys.size(), t);
    if (i + 1 >= keys.size()) {
        out = keys[i].value;
        return;
    }
    // Unlike positions, rotations store no change per frame; the share between both keys drives
    // the slerp.
    const float s = KeyFraction(keys[i].time, keys[i + 1].time, t);
    D3DXQuaternionSlerp(&out, &keys[i].value, &keys[i + 1].value, s);
}

// Returns a reference into the track or its source, so it is valid only as long as that key list.
const std::vector<model::MatrixKey>& MatrixKeysOf(const AnimationRecord& track) {
    return track.matrixSource ? track.matrixSource->matrixKeys : track.matrixKeys;
}

void InterpolateMatrixKey(D3DXMATRIX& out, const AnimationRecord& track, float t) {
    const auto& keys = MatrixKeysOf(track);
    if (keys.empty()) return;
    const std::size_t i = FindKey(keys.data(), keys.size(), t);
    const model::MatrixKey& k = keys[i];
    if (i + 1 >= keys.size()) {
        out = k.value;
        return;
    }
    // Each element moves on its own, so a matrix between two different rotations is in general not
    // a pure rotation.
    out = k.value + k.change * (t - float(k.time));
}

}  // namespace vantor::objects::animation
