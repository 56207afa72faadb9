// Keys evaluated at frame times: linear, spline, slerp and matrix keys, by tables of times.
#include <gtest/gtest.h>

#include <cmath>

#include "objects/animation/keys.h"
#include "objects/model/frames.h"

namespace {

using namespace vantor::objects::animation;
namespace model = vantor::objects::model;

// The bound is strict and absolute, and a NaN on either side makes the comparison false, so a
// broken result fails the check instead of slipping through.
bool Near(float a, float b, float tolerance = 1e-4f) { return std::fabs(a - b) < tolerance; }

model::PositionKey PositionAt(DWORD time, float x) {
    model::PositionKey k;
    k.time = time;
    // Each axis gets its own multiple of x, so PositionAt(10, 10) is (10, 20, -10) and a swapped
    // or forgotten axis shows up in the checks.
    k.value = {x, 2 * x, -x};
    return k;
}

// Keys at 0, 10 and 20 with x = 0, 10, 40: the change is 1 then 3 per frame.
void ThreeKeys(model::AnimationRecord& track) {
    track.positionKeys = {PositionAt(0, 0), PositionAt(10, 10), PositionAt(20, 40)};
    // The changes are derived from neighbouring keys, so this has to run after the keys are in
    // place. From 10 to 40 over ten frames gives the 3 that takes time 12.5 to 10 + 2.5 x 3 =
    // 17.5.
    model::PreparePositionKeys(&track);
}

TEST(AnimationKeys, TheCurrentKeyIsTheLastNotLaterThanTheTime) {
    // Two keys share time 5, and the later one, index 2, must win. A time before the first key
    // still answers index 0.
    const model::PositionKey keys[] = {PositionAt(0, 0), PositionAt(5, 0), PositionAt(5, 0), PositionAt(9, 0)};
    const struct {
        float t;
        std::size_t key;
    } cases[] = {{-3, 0}, {0, 0}, {4.99f, 0}, {5, 2}, {8, 2}, {9, 3}, {100, 3}};
    for (const auto& c : cases) EXPECT_EQ(FindKey(keys, 4, c.t), c.key) << c.t;
    EXPECT_EQ(FindKey(keys, 1, 50.0f), 0u);
}

TEST(AnimationKeys, LinearPositionsFollowTheChangePerFrame) {
    model::AnimationRecord track;
    ThreeKeys(track);
    const struct {
        float t, x;
    } cases[] = {
        {0, 0},   {5, 5}, {10, 10}, {12.5f, 17.5f}, {20, 40}, {35, 40},  // the last key holds
        {-4, -4},                                                        // backwards along the first change
    };
    for (const auto& c : cases) {
        D3DXVECTOR3 p;
        InterpolatePosition(p, track, c.t);
        EXPECT_TRUE(Near(p.x, c.x) && Near(p.y, 2 * c.x) && Near(p.z, -c.x)) << c.t << ": " << p.x;
    }
    D3DXVECTOR3 s;
    model::AnimationRecord scales;
    // Copying the keys copies their prepared changes too, so the scale at 15 is 10 + 5 x 3 = 25
    // without another preparation.
    scales.scaleKeys = track.positionKeys;
    InterpolateScale(s, scales, 15);
    EXPECT_TRUE(Near(s.x, 25));
}

TEST(AnimationKeys, OneKeyGivesItsValueAtEveryTime) {
    model::AnimationRecord track;
    track.positionKeys = {PositionAt(7, 3)};
    track.rotationKeys = {{7, D3DXQUATERNION(0, 0.6f, 0, 0.8f)}};
    for (float t : {-10.0f, 0.0f, 7.0f, 99.0f}) {
        D3DXVECTOR3 p;
        D3DXQUATERNION q;
        InterpolatePosition(p, track, t);
        InterpolatePositionSpline(p, track, t);
        EXPECT_TRUE(Near(p.x, 3));
        InterpolateRotation(q, track, t);
        EXPECT_TRUE(Near(q.y, 0.6f) && Near(q.w, 0.8f));
    }
}

TEST(AnimationKeys, SplinePositionsPassThroughTheKeysAndClampTheirNeighbours) {
    model::AnimationRecord track;
    ThreeKeys(track);
    const D3DXVECTOR3 p0(0, 0, 0), p1(10, 20, -10), p2(40, 80, -40);
    const struct {
        float t;
        D3DXVECTOR3 a, b, c, d;
        float s;
    } cases[] = {
        {0, p0, p0, p1, p2, 0},      // at the first key the first is also the previous point
        {5, p0, p0, p1, p2, 0.5f},   //
        {15, p0, p1, p2, p2, 0.5f},  // near the end the last key is the point after
    };
    for (const auto& c : cases) {
        D3DXVECTOR3 got, want;
        InterpolatePositionSpline(got, track, c.t);
        // The curve runs from b to c, while a and d only shape it. Time 15 lies halfway between
        // the keys at 10 and 20, hence s = 0.5 with p1 and p2 as the inner points.
        D3DXVec3CatmullRom(&want, &c.a, &c.b, &c.c, &c.d, c.s);
        EXPECT_TRUE(Near(got.x, want.x) && Near(got.y, want.y) && Near(got.z, want.z)) << c.t;
    }
    D3DXVECTOR3 last;
    InterpolatePositionSpline(last, track, 20);
    EXPECT_TRUE(Near(last.x, 40));
}

TEST(AnimationKeys, RotationsSlerpBetweenTheirKeys) {
    model::AnimationRecord track;
    D3DXQUATERNION a, b;
    const D3DXVECTOR3 up(0, 1, 0);
    D3DXQuaternionRotationAxis(&a, &up, 0);
    D3DXQuaternionRotationAxis(&b, &up, 1.5f);
    // The turn is 1.5 radians over ten frames, or 0.15 a frame: 17.5 gives 7.5 x 0.15 = 1.125.
    // Time 5 extrapolates backwards to -0.75, while time 30 holds the last key.
    track.rotationKeys = {{10, a}, {20, b}};
    const struct {
        float t, angle;
    } cases[] = {{10, 0}, {15, 0.75f}, {17.5f, 1.125f}, {20, 1.5f}, {30, 1.5f}, {5, -0.75f}};
    for (const auto& c : cases) {
        D3DXQUATERNION q;
        InterpolateRotation(q, track, c.t);
        // A turn by an angle about y is (0, sin(angle / 2), 0, cos(angle / 2)), so twice the
        // arctangent recovers the angle with its sign.
        EXPECT_TRUE(Near(2 * std::atan2(q.y, q.w), c.angle)) << c.t;
    }
}

TEST(AnimationKeys, KeysAtOneTimeNeverDivideByZero) {
    model::AnimationRecord track;
    track.rotationKeys = {{4, D3DXQUATERNION(0, 0, 0, 1)}, {4, D3DXQUATERNION(0, 1, 0, 0)}};
    track.positionKeys = {PositionAt(4, 1), PositionAt(4, 5)};
    model::PreparePositionKeys(&track);
    // Before both keys the first is current, and the next one shares its time.
    D3DXQUATERNION q;
    D3DXVECTOR3 p;
    InterpolateRotation(q, track, 2);
    InterpolatePositionSpline(p, track, 2);
    for (float f : {q.x, q.y, q.z, q.w, p.x, p.y, p.z}) EXPECT_TRUE(std::isfinite(f));
    // A span of zero counts as one frame: (2 - 4) / 1 = -2.
    EXPECT_FLOAT_EQ(KeyFraction(4, 4, 2), -2.0f);
}

TEST(AnimationKeys, MatrixKeysMoveElementByElementAndMayComeFromAnotherTrack) {
    model::AnimationRecord source, sharing;
    model::MatrixKey a, b;
    a.time = 0;
    D3DXMatrixTranslation(&a.value, 0, 0, 0);
    b.time = 4;
    D3DXMatrixTranslation(&b.value, 8, 0, 0);
    // The change is set by hand as a quarter of the difference, since the keys lie four frames
    // apart. That is 2 in x per frame, the value expected at time 1.
    a.change = (b.value - a.value) * 0.25f;
    source.matrixKeys = {a, b};
    // The sharing track has no matrix keys of its own and reads them through this pointer, so the
    // source must stay alive while the other is evaluated.
    sharing.matrixSource = &source;
    D3DXMATRIX m;
    InterpolateMatrixKey(m, sharing, 1);
    EXPECT_TRUE(Near(m._41, 2));
    InterpolateMatrixKey(m, sharing, 9);
    EXPECT_TRUE(Near(m._41, 8));
}

}  // namespace
