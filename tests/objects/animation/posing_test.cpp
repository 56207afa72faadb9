// Frames posed from their tracks: the order of the components, untracked frames, blends
// between two frames, and the combined matrices down the limb list.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>

#include "objects/animation/posing.h"
#include "objects/model/frames.h"

namespace {

using namespace vantor::objects::animation;
namespace model = vantor::objects::model;

// Compares entry by entry with an absolute tolerance. Index 13 is row 3, column 1, which is _42,
// the y translation.
bool NearMatrix(const D3DXMATRIX& a, const D3DXMATRIX& b, float tolerance = 1e-4f) {
    for (int i = 0; i < 16; ++i)
        if (std::fabs(a.m[i / 4][i % 4] - b.m[i / 4][i % 4]) > tolerance) return false;
    return true;
}

// A root with one child "arm"; the arm's track has position keys 0 -> (10, 0, 0) over ten
// frames, rotation keys 0 -> 90 degrees about y, and scale keys 1 -> 3.
struct Rig {
    model::ObjectRecord object;
    // The arm and track pointers are shortcuts into what the object holds; Rig itself deletes
    // neither.
    model::FrameRecord* arm;
    model::AnimationRecord* track;
    Rig() {
        object.root = new model::FrameRecord;
        object.root->name = "root";
        D3DXMatrixTranslation(&object.root->base, 0, 5, 0);
        arm = new model::FrameRecord;
        arm->name = "arm";
        arm->parent = object.root;
        object.root->child = arm;
        D3DXMatrixTranslation(&arm->base, 100, 100, 100);  // replaced while a track drives it
        // The list is built from the finished tree, so the child must be linked before this. It
        // also starts the user matrices at the identity, so a limb offset has to be set later.
        model::BuildFrameList(&object);
        object.animation = new model::AnimationSet;
        object.animation->length = 10;
        track = new model::AnimationRecord;
        track->name = "arm";
        // The target is set by hand, so no lookup by name is needed before the track can pose the
        // arm.
        track->target = arm;
        object.animation->firstTrack = track;
    }
    void Keys(bool scale, bool rotation, bool position) {
        if (position) {
            track->positionKeys.resize(2);
            track->positionKeys[1].time = 10;
            track->positionKeys[1].value = {10, 0, 0};
        }
        if (rotation) {
            const D3DXVECTOR3 up(0, 1, 0);
            track->rotationKeys.resize(2);
            D3DXQuaternionRotationAxis(&track->rotationKeys[0].value, &up, 0);
            D3DXQuaternionRotationAxis(&track->rotationKeys[1].value, &up, D3DX_PI / 2);
            track->rotationKeys[1].time = 10;
        }
        if (scale) {
            track->scaleKeys.resize(2);
            track->scaleKeys[0].value = {1, 1, 1};
            track->scaleKeys[1].time = 10;
            track->scaleKeys[1].value = {3, 3, 3};
        }
        // Comes last because it derives values from the keys just filled in. Kinds of key that
        // were not asked for stay empty.
        model::PrepareAnimationKeys(track);
    }
};

// Vectors are rows here, so the leftmost matrix acts first. A component without keys is passed as
// scale 1, angle 0 or x 0, which makes its matrix the identity. The frame's base is left out, as a
// track replaces it.
D3DXMATRIX Expected(const model::FrameRecord& f, float s, float angle, float x) {
    D3DXMATRIX ms, mr, mt;
    D3DXMatrixScaling(&ms, s, s, s);
    D3DXMatrixRotationY(&mr, angle);
    D3DXMatrixTranslation(&mt, x, 0, 0);
    return f.user * ms * mr * mt;
}

TEST(AnimationPosing, ATrackComposesUserScaleRotationTranslation) {
    // At time 5 of 10 the scale is 1 + 2 x 0.5 = 2, the angle 45 degrees and x 5. The rows with
    // fewer keys check that a missing component changes nothing.
    const struct {
        bool scale, rotation, position;
        float t;
        float s, angle, x;
    } cases[] = {
        {true, true, true, 5, 2, D3DX_PI / 4, 5},   {true, true, true, 10, 3, D3DX_PI / 2, 10},
        {false, true, false, 5, 1, D3DX_PI / 4, 0},  // rotation only: the stored local is lost
        {false, false, true, 2.5f, 1, 0, 2.5f},     {true, false, false, 0, 1, 0, 0},
    };
    for (const auto& c : cases) {
        Rig rig;
        // The offset makes the order visible: at scale 2 the user's y of 1 becomes 2, which it
        // would not if the user matrix were applied last.
        model::SetLimbOffset(rig.arm, 0, 1, 0);  // the user matrix comes first
        rig.Keys(c.scale, c.rotation, c.position);
        ASSERT_TRUE(AnimateTrack(rig.track, c.t));
        EXPECT_TRUE(NearMatrix(rig.arm->animated, Expected(*rig.arm, c.s, c.angle, c.x))) << c.t;
        // Posing must mark the world matrix as out of date, or later readers would use the one
        // from the previous pose.
        EXPECT_EQ(rig.arm->worldValid, 0);
    }
}

TEST(AnimationPosing, AMatrixKeyComesBeforeTheRest) {
    Rig rig;
    rig.Keys(false, false, true);
    model::MatrixKey key;
    D3DXMatrixRotationZ(&key.value, 0.5f);
    rig.track->matrixKeys = {key};
    ASSERT_TRUE(AnimateTrack(rig.track, 10));
    D3DXMATRIX t;
    D3DXMatrixTranslation(&t, 10, 0, 0);
    // The user matrix is still the identity, so the check is about key and position: with the
    // translation first, (10, 0, 0) would itself be turned by half a radian about z.
    EXPECT_TRUE(NearMatrix(rig.arm->animated, key.value * rig.arm->user * t));
}

TEST(AnimationPosing, ATrackWithoutFrameIsRefused) {
    model::AnimationRecord track;
    // This track has keys for nothing and no target. It is refused with false before a frame is
    // touched, as are the null track and the null object.
    EXPECT_FALSE(AnimateTrack(&track, 0));
    EXPECT_FALSE(BlendTrack(&track, 0, 1, 0.5f));
    EXPECT_FALSE(AnimateTrack(nullptr, 0));
    EXPECT_FALSE(AnimateObject(nullptr, 0));
}

TEST(AnimationPosing, BlendsMixEachComponentLinearly) {
    // Both frames are evaluated first and their components mixed afterwards. Frames 2 and 6 have
    // scales 1.4 and 2.2, so halfway is 1.8. A blend may run backwards: from 10 to 0 at weight
    // 0.25, x is 10 x 0.75 = 7.5 and the scale 3 x 0.75 + 1 x 0.25 = 2.5.
    const struct {
        float a, b, weight;
        float s, x;
    } cases[] = {
        {0, 10, 0, 1, 0},       // weight 0: the from-frame's pose
        {0, 10, 1, 3, 10},      // weight 1: the to-frame's
        {2, 6, 0.5f, 1.8f, 4},  // halfway between frame 2 and frame 6
        {10, 0, 0.25f, 2.5f, 7.5f},
    };
    for (const auto& c : cases) {
        Rig rig;
        rig.Keys(true, false, true);
        ASSERT_TRUE(BlendTrack(rig.track, c.a, c.b, c.weight));
        EXPECT_TRUE(NearMatrix(rig.arm->animated, Expected(*rig.arm, c.s, 0, c.x))) << c.a << " " << c.weight;
    }
}

TEST(AnimationPosing, BlendedRotationsAreNotRenormalised) {
    Rig rig;
    rig.Keys(false, true, false);
    ASSERT_TRUE(BlendTrack(rig.track, 0, 10, 0.5f));
    // Halfway between q(0) and q(90) component by component: (0, s/2, 0, (1 + c)/2).
    const float h = std::sin(D3DX_PI / 4) / 2, w = (1 + std::cos(D3DX_PI / 4)) / 2;
    // This quaternion has h = 0.354 and w = 0.854, a length of about 0.924. The matrix built from
    // it is therefore not a pure rotation, and renormalising would give the exact 45 degree turn
    // and fail the check.
    D3DXQUATERNION mixed(0, h, 0, w);
    D3DXMATRIX r;
    D3DXMatrixRotationQuaternion(&r, &mixed);
    EXPECT_TRUE(NearMatrix(rig.arm->animated, rig.arm->user * r));
}

TEST(AnimationPosing, AnObjectPosesItsTracksOrItsBlendAndLeavesUntrackedFramesUnanimated) {
    Rig rig;
    rig.Keys(false, false, true);
    ASSERT_TRUE(AnimateObject(&rig.object, 4));
    EXPECT_TRUE(NearMatrix(rig.arm->animated, Expected(*rig.arm, 1, 0, 4)));
    EXPECT_TRUE(NearMatrix(rig.object.root->animated, rig.object.root->base));
    // From here on the blend decides the pose and the time argument has no effect: halfway between
    // frames 2 and 8 is x = 5, although time 0 is passed.
    rig.object.interpolating = 1;
    rig.object.interpolationFrom = 2;
    rig.object.interpolationTo = 8;
    rig.object.interpolationPosition = 0.5f;
    ASSERT_TRUE(AnimateObject(&rig.object, 0));
    EXPECT_TRUE(NearMatrix(rig.arm->animated, Expected(*rig.arm, 1, 0, 5)));
    // Has to follow AnimateObject, because it multiplies the animated matrices just written, each
    // with its parent's combined one.
    ASSERT_TRUE(UpdateObjectFrameMatrices(&rig.object));
    EXPECT_TRUE(NearMatrix(rig.arm->combined, rig.arm->animated * rig.object.root->combined));
    // The 5 is the root's own base height. The arm's base of 100 would show here if its track had
    // not replaced it.
    EXPECT_FLOAT_EQ(rig.arm->combined._42, 5.0f);
}

TEST(AnimationPosing, ACombinedMatrixEndingInZeroEndsInOne) {
    Rig rig;
    rig.Keys(false, false, false);
    model::MatrixKey key;
    // The zero survives the products with the user and root matrices, whose last columns are 0, 0,
    // 0, 1, so the combined matrix would end in zero without the correction.
    key.value._44 = 0;
    rig.track->matrixKeys = {key};
    ASSERT_TRUE(AnimateObject(&rig.object, 0));
    ASSERT_TRUE(UpdateObjectFrameMatrices(&rig.object));
    EXPECT_EQ(rig.arm->combined._44, 1.0f);
}

}  // namespace

// An unanimated frame's matrix is its user matrix times its base, to the bit, whether either is
// the identity or not: zeros of either sign, non-finite entries, and no identity at all.
TEST(AnimationPosing, AnUnanimatedFrameIsItsUserTimesItsBaseToTheBit) {
    const float inf = INFINITY, nan = NAN;
    D3DXMATRIX signedZeros = model::IdentityMatrix(), nonFinite = model::IdentityMatrix(), turned, moved;
    // Skipping the product when one side is the identity is not exact. In the sum for an entry, -0
    // plus +0 gives +0, so the negative zeros of this matrix do not survive, and a plain copy
    // would keep them.
    signedZeros._12 = -0.f, signedZeros._21 = -0.f, signedZeros._33 = -0.f, signedZeros._42 = -2.5f;
    // Infinity times the identity's zeros is NaN, so a real product spreads these entries to
    // neighbours that a plain copy would leave finite.
    nonFinite._41 = inf, nonFinite._23 = nan;
    D3DXMatrixRotationY(&turned, 0.7f);
    D3DXMatrixTranslation(&moved, 1e-3f, -7, 3e7f);
    const D3DXMATRIX identity = model::IdentityMatrix();
    const struct {
        D3DXMATRIX user, base;
    } cases[] = {{identity, identity},     {identity, signedZeros}, {signedZeros, identity}, {identity, nonFinite},
                 {nonFinite, identity},    {identity, turned},      {moved, identity},       {turned, moved},
                 {signedZeros, nonFinite}, {nonFinite, signedZeros}};
    for (const auto& c : cases) {
        model::ObjectRecord object;
        object.root = new model::FrameRecord;
        object.root->base = c.base;
        model::BuildFrameList(&object);  // the user matrix starts at the identity
        // Set only after the list is built, which would otherwise reset it to the identity.
        object.root->user = c.user;
        ASSERT_TRUE(AnimateObject(&object, 0));
        const D3DXMATRIX product = c.user * c.base;
        for (int i = 0; i < 16; ++i) {
            uint32_t got, want;
            // The bits are compared as integers because float equality would take -0 for +0 and
            // would never accept a NaN as equal to itself.
            std::memcpy(&got, &(&object.root->animated._11)[i], 4);
            std::memcpy(&want, &(&product._11)[i], 4);
            EXPECT_EQ(got, want) << "case " << (&c - cases) << " entry " << i;
        }
    }
}
