// Object matrices: rotation orders, Euler angles, wrapping, pointing and attachments.
#include <cstring>

#include "objects/model/angles.h"
#include "objects/model/frames.h"
#include "objects/model/model_limits.h"
#include "objects/model/transform.h"
#include "tests/objects/model/model_test_support.h"

namespace model_test {
namespace {

using namespace vantor::objects::model;

TEST_F(ModelTest, RotationOrdersAgreeOnOneAxisOnly) {
    PositionBlock a, b;
    // Order 0 is the start value and stays on a. With a single turn there is nothing to reorder,
    // so both matrices agree; with 90 degrees about x and y the order of the product matters.
    a.angles = b.angles = {90, 0, 0};
    b.rotationOrder = 1;
    BuildRotationMatrix(a);
    BuildRotationMatrix(b);
    EXPECT_TRUE(NearMatrix(a.rotation, b.rotation));
    a.angles = b.angles = {90, 90, 0};
    BuildRotationMatrix(a);
    BuildRotationMatrix(b);
    EXPECT_FALSE(NearMatrix(a.rotation, b.rotation));
    PositionBlock other;
    other.rotationOrder = 7;
    // An order other than 0 or 1 builds nothing. The 5 is a marker that a rebuilt rotation could
    // not contain, so finding it again shows the matrix was left as it was.
    other.rotation._11 = 5;
    BuildRotationMatrix(other);
    EXPECT_EQ(other.rotation._11, 5.0f);
}

// The rotation written out is the product of D3DX's turns to the bit, in both orders, with
// turns of 0 degrees left out of the product.
TEST_F(ModelTest, RotationIsTheProductOfTheTurnsToTheBit) {
    // The angles include single turns, pairs, exact quarter turns, a very small and a very large
    // value. -0.0f compares equal to 0, so its turn is left out like any other zero.
    const D3DXVECTOR3 cases[] = {{10, 20, 30}, {-45, 60, 5},   {0, -80, 0},    {170, 10, -120},  {33.3f, 0, 0},
                                 {0, 0, 271},  {90, 180, 270}, {-0.0f, 45, 0}, {1e-3f, -1e4f, 7}};
    for (const D3DXVECTOR3& angles : cases) {
        for (const int order : {0, 1}) {
            PositionBlock b;
            b.angles = angles;
            b.rotationOrder = order;
            BuildRotationMatrix(b);
            D3DXMATRIX turns[3], expected = IdentityMatrix();
            D3DXMatrixRotationX(&turns[0], angles.x * kDegreesToRadians);
            D3DXMatrixRotationY(&turns[1], angles.y * kDegreesToRadians);
            D3DXMatrixRotationZ(&turns[2], angles.z * kDegreesToRadians);
            const float degrees[3] = {angles.x, angles.y, angles.z};
            bool first = true;
            for (int n = 0; n < 3; ++n) {
                // Order 0 multiplies x, y, z; order 1 takes 2 - n and so multiplies z, y, x.
                const int axis = order == 0 ? n : 2 - n;
                if (degrees[axis] == 0) continue;
                // The first turn is copied instead of being multiplied by the identity, because
                // that product can change bits, for example turn -0.0 into 0.0.
                expected = first ? turns[axis] : expected * turns[axis];
                first = false;
            }
            // A comparison of bytes is stricter than ==, which treats 0.0 and -0.0 as equal.
            EXPECT_EQ(std::memcmp(&b.rotation, &expected, sizeof expected), 0)
                << angles.x << " " << angles.y << " " << angles.z << " order " << order;
        }
    }
}

TEST_F(ModelTest, EulerAnglesOfRotations) {
    const D3DXVECTOR3 cases[] = {{10, 20, 30}, {-45, 60, 5}, {0, -80, 0}, {170, 10, -120}};
    for (const D3DXVECTOR3& angles : cases) {
        PositionBlock b;
        b.angles = angles;
        BuildRotationMatrix(b);
        D3DXVECTOR3 out;
        // One rotation can be written with different sets of angles, so the angles that come back
        // are not compared with those put in. They are built into a matrix again and the two
        // matrices compared.
        MatrixToEulerDegrees(b.rotation, out);
        PositionBlock again;
        again.angles = out;
        BuildRotationMatrix(again);
        EXPECT_TRUE(NearMatrix(b.rotation, again.rotation, 1e-3f)) << angles.x << " " << angles.y;
    }
    // Just past +-1 (rounding), the sign asin gives at the edge: -90 for s above 1.
    D3DXMATRIX m = IdentityMatrix();
    // The next float above 1 lies outside the domain of asin, which would return NaN for it. The
    // conversion has to catch this case and give exact angles.
    m._13 = std::nextafter(1.0f, 2.0f);
    D3DXVECTOR3 out;
    MatrixToEulerDegrees(m, out);
    EXPECT_EQ(out, D3DXVECTOR3(0, -90, 0));
    m._13 = std::nextafter(-1.0f, -2.0f);
    MatrixToEulerDegrees(m, out);
    EXPECT_EQ(out, D3DXVECTOR3(0, 90, 0));
    // Exactly 1 is still within the domain and must land on the same side as the value just above
    // it.
    m._13 = 1.0f;
    MatrixToEulerDegrees(m, out);
    EXPECT_TRUE(Near(out.y, -90.0f));
}

TEST_F(ModelTest, AnglesWrapAndPoint) {
    // Results start at 0 and stay below 360, so 360 itself becomes 0. Note 36500: it gives 0 and
    // not its remainder 140, so the remainder cannot be relied on for angles many turns out.
    const std::pair<float, float> wraps[] = {{-30, 330}, {725, 5}, {36500, 0}, {359.5f, 359.5f}, {360, 0}};
    for (auto [in, out] : wraps) EXPECT_TRUE(Near(WrapAngle(in), out)) << in;
    struct Point {
        D3DXVECTOR3 to, angles;
    };
    // The angles come back wrapped. A target ahead and above needs -45 degrees about x, which
    // reads 315, and one to the left needs -90 about y, which reads 270.
    const Point points[] = {
        {{0, 0, 10}, {0, 0, 0}}, {{10, 0, 0}, {0, 90, 0}}, {{0, 10, 10}, {315, 0, 0}}, {{-10, 0, 0}, {0, 270, 0}}};
    for (const Point& p : points) {
        float x, y, z;
        AnglesToPoint(0, 0, 0, p.to.x, p.to.y, p.to.z, x, y, z);
        EXPECT_TRUE(NearVector({x, y, z}, p.angles, 1e-3f)) << p.to.x << " " << p.to.y << " " << p.to.z;
    }
}

TEST_F(ModelTest, WorldMatricesFromScalePivotRotationAndPosition) {
    ObjectRecord* o = NewObject(1, "o");
    ASSERT_TRUE(BuildFrameList(o));
    // Scale is given in percent: 200 doubles x, 100 leaves y and z.
    SetObjectScale(o, 200, 100, 100);
    SetObjectAngles(o, 0, 90, 0);
    SetObjectPosition(o, 1, 2, 3);
    D3DXVECTOR3 point(1, 0, 0), placed;
    D3DXVec3TransformCoord(&placed, &point, &o->transform.world);
    EXPECT_TRUE(NearVector(placed, {1, 2, 1}));  // scaled to 2, turned to -z, moved
    // The start direction (0, 0, 1) turned by 90 degrees about y points along +x.
    EXPECT_TRUE(NearVector(o->transform.look, {1, 0, 0}));
    // Holds the position before the latest move, here still the origin the object was created at.
    EXPECT_TRUE(NearVector(o->transform.previousPosition, {0, 0, 0}));
    EXPECT_EQ(o->bounds.transformChanged, 1);
    // The setters only mark the limb's world as out of date; UpdateFrameWorldMatrix computes it
    // again when asked. If a setter forgot the mark, the queries below would return the old
    // position.
    EXPECT_EQ(o->root->worldValid, 0);
    // A limb's world kept for a query goes with each move and turn of the object.
    UpdateFrameWorldMatrix(o, o->root);
    EXPECT_TRUE(NearVector(o->root->worldPosition, {1, 2, 3}));
    SetObjectPosition(o, 4, 5, 6);
    UpdateFrameWorldMatrix(o, o->root);
    EXPECT_TRUE(NearVector(o->root->worldPosition, {4, 5, 6}));
    SetObjectAngles(o, 0, 0, 0);
    EXPECT_EQ(o->root->worldValid, 0);
    UpdateFrameWorldMatrix(o, o->root);
    EXPECT_TRUE(NearVector(o->root->worldAngles, {0, 0, 0}));
    // Puts back the angles and position of the first check, which the steps on the limb have
    // changed.
    SetObjectAngles(o, 0, 90, 0);
    SetObjectPosition(o, 1, 2, 3);
    // A pivot turns before the rotation.
    D3DXMatrixRotationY(&o->transform.pivot, -D3DX_PI / 2);
    // The pivot is written straight into the record, so no setter rebuilds the matrix and the
    // refresh below is needed.
    o->transform.pivotOn = 1;
    RefreshObjectMatrix(o);
    D3DXVec3TransformCoord(&placed, &point, &o->transform.world);
    // The scale comes first: (1, 0, 0) becomes (2, 0, 0), the pivot turns it to (0, 0, 2), the
    // rotation back to (2, 0, 0), and the move gives (3, 2, 3). With the pivot ahead of the scale,
    // x would miss its doubling and the result would be (2, 2, 3).
    EXPECT_TRUE(NearVector(placed, {3, 2, 3}));
    // A fixed matrix stays when the object moves.
    o->transform.fixedMatrix = 1;
    const D3DXMATRIX kept = o->transform.world;
    SetObjectPosition(o, 50, 50, 50);
    EXPECT_EQ(o->transform.world, kept);
    // Free rotation keeps the matrix and reads the angles back from it.
    ObjectRecord* f = NewObject(2, "free");
    SetObjectAngles(f, 0, 30, 0);
    SetFreeRotation(f, 1);
    EXPECT_TRUE(Near(f->transform.angles.y, 30.0f, 1e-3f));
    EXPECT_EQ(f->transform.freeRotation, 1);
}

TEST_F(ModelTest, FrameWorldMatricesSkipTheFrameForSkinnedMeshes) {
    ObjectRecord* o = NewObject(1, "o");
    D3DXMatrixTranslation(&o->root->base, 0, 5, 0);
    ASSERT_TRUE(BuildFrameList(o));
    SetObjectPosition(o, 1, 0, 0);
    ComputeFrameWorldMatrix(o, o->root, o->root->mesh);
    // The frame's own lift of 5 is the marker: it shows in the world matrix only when the frame
    // takes part.
    EXPECT_EQ(o->root->world._42, 5.0f);
    // A bone count above 0 is what makes the mesh count as skinned. The frame's lift then drops
    // out and the object's world is used as it stands.
    o->root->mesh->boneCount = 1;
    ComputeFrameWorldMatrix(o, o->root, o->root->mesh);
    EXPECT_EQ(o->root->world, o->transform.world);
}

// Three equal objects of three chained limbs. Limb 1 sits 2 above the root; limb 2 inherits that
// height and adds a quarter turn about y. The bases are set before BuildFrameList, and the tests
// rely on these numbers for their expected positions.
class AttachTest : public ModelTest {
protected:
    void SetUp() override {
        ModelTest::SetUp();
        for (int n = 1; n <= 3; ++n) {
            ObjectRecord* o = NewObjectWithFrames(n, "o", 3);
            ASSERT_TRUE(o);
            D3DXMatrixTranslation(&o->root->child->base, 0, 2, 0);
            D3DXMatrixRotationY(&o->root->child->child->base, D3DX_PI / 2);
            ASSERT_TRUE(BuildFrameList(o));
        }
        errorWord = 0;
    }
    static ObjectRecord* O(int n) { return FindObjectRecord(n); }
};

TEST_F(AttachTest, AttachmentsIntoThemselvesOrACycleAreRefused) {
    struct Case {
        const char* name;
        int object, target, limb, error;
    };
    // Builds the chain 3 to 2 to 1 that the cycle rows need: object 1 onto 2 closes it directly,
    // object 1 onto 3 closes it by way of 2.
    ASSERT_TRUE(AttachObjectToLimb(2, 1, 1));
    ASSERT_TRUE(AttachObjectToLimb(3, 2, 2));
    errorWord = 0;
    // Each object has limbs 0 to 2, so 3 is the first one past the end. A negative limb asks for
    // the position only, and its size is checked in the same way.
    const Case cases[] = {
        {"itself", 1, 1, 0, 7021},
        {"a direct cycle", 1, 2, 0, 7021},
        {"a longer cycle", 1, 3, 1, 7021},
        {"a limb past the target's", 2, 1, 3, 7021},
        {"a limb past the target's, position only", 2, 1, -3, 7021},
        {"a missing target", 2, 9, 0, 7008},
        {"an illegal target", 2, 0, 0, 7006},
    };
    for (const Case& c : cases) {
        errorWord = 0;
        // A refusal must leave an earlier attachment in place. Object 2 is still attached to 1
        // after its refused rows, and object 1 stays unattached.
        const int before = O(c.object)->transform.attachTarget;
        EXPECT_FALSE(AttachObjectToLimb(c.object, c.target, c.limb)) << c.name;
        EXPECT_EQ(errorWord, c.error) << c.name;
        EXPECT_EQ(O(c.object)->transform.attachTarget, before) << c.name;
    }
}

TEST_F(AttachTest, AttachedObjectsFollowTheirLimbThroughChains) {
    SetObjectPosition(O(1), 10, 0, 0);
    ASSERT_TRUE(AttachObjectToLimb(2, 1, 1));
    ASSERT_TRUE(AttachObjectToLimb(3, 2, 1));
    SetObjectPosition(O(3), 1, 0, 0);
    // Object 3: (1, 0, 0), then limb 1 of object 2 (up 2) at limb 1 of object 1 (up 2) at x 10.
    EXPECT_TRUE(
        NearVector({O(3)->transform.world._41, O(3)->transform.world._42, O(3)->transform.world._43}, {11, 4, 0}));
    // The limb's offset belongs in the world matrix only. The scaled rotation keeps a translation
    // of zero even while the object is attached.
    const D3DXMATRIX& sr = O(2)->transform.scaledRotation;
    EXPECT_EQ(sr._41, 0.0f);
    EXPECT_EQ(sr._42, 0.0f);
    EXPECT_EQ(sr._43, 0.0f);
    // Moving the first moves the chain at the next refresh.
    SetObjectPosition(O(1), 20, 0, 0);
    // Only object 3 is refreshed, so the refresh has to look up the chain through 2 to find where
    // 1 is now: 20 + 1 = 21.
    RefreshObjectMatrix(O(3));
    EXPECT_TRUE(Near(O(3)->transform.world._41, 21.0f));
}

TEST_F(AttachTest, PositionOnlyAttachmentsLeaveTheLimbAlone) {
    FrameRecord* limb = O(1)->frameList[2];
    const D3DXMATRIX before = limb->combined;
    // The minus sign selects position only for limb 2. As -0 is 0, limb 0 has no such form.
    ASSERT_TRUE(AttachObjectToLimb(2, 1, -2));
    EXPECT_EQ(limb->combined, before) << "the target's limb keeps its rotation";
    // Object 2 takes the limb's position (up 2) but not its quarter turn.
    D3DXVECTOR3 point(1, 0, 0), placed;
    D3DXVec3TransformCoord(&placed, &point, &O(2)->transform.world);
    EXPECT_TRUE(NearVector(placed, {1, 2, 0}));
    ASSERT_TRUE(AttachObjectToLimb(3, 1, 2));
    D3DXVec3TransformCoord(&placed, &point, &O(3)->transform.world);
    // The full attachment takes the quarter turn as well: (1, 0, 0) becomes (0, 0, -1) and is then
    // lifted by 2.
    EXPECT_TRUE(NearVector(placed, {0, 2, -1}));
}

TEST_F(AttachTest, TargetsAndLimbsAreCheckedAtEveryRefresh) {
    SetObjectPosition(O(1), 10, 0, 0);
    ASSERT_TRUE(AttachObjectToLimb(2, 1, 2));
    // The target loses limbs: the attachment is followed no longer, nothing reads past the list.
    O(1)->frameList.resize(1);
    O(1)->frameCount = 1;
    SetObjectPosition(O(2), 1, 0, 0);
    // If limb 2 were still followed, the object would stand at (10, 2, -1).
    EXPECT_TRUE(NearVector({O(2)->transform.world._41, O(2)->transform.world._42, 0}, {1, 0, 0}));
    // The target is deleted.
    ASSERT_TRUE(AttachObjectToLimb(3, 2, 0));
    // Taken straight out of the table, so nothing tells object 3 that its target is gone. The
    // refresh must notice the missing record itself and fall back to the object's own position.
    Tables().objects.Remove(2);
    SetObjectPosition(O(3), 5, 0, 0);
    EXPECT_TRUE(Near(O(3)->transform.world._41, 5.0f));
}

TEST_F(ModelTest, TransparencyModesSetTheSpecialDrawByte) {
    ObjectRecord o;
    // Modes 2, 3, 5 and 6 set the byte. Modes 1 and 4 do not, although they are not 0, so the mode
    // cannot be tested as a plain flag.
    const std::pair<int, int> modes[] = {{0, 0}, {1, 0}, {2, 1}, {3, 1}, {4, 0}, {5, 1}, {6, 1}};
    for (auto [mode, transparent] : modes) {
        SetObjectTransparencyMode(&o, mode);
        EXPECT_EQ(o.transparent, transparent) << mode;
        EXPECT_EQ(o.specialDraw, transparent) << mode;
        EXPECT_EQ(o.surfaceLayer, mode == 5 ? 1 : 0);
    }
    // Mode 0 clears the transparent reason first, so the lock alone must account for the special
    // draw.
    SetObjectTransparencyMode(&o, 0);
    o.locked = 1;
    UpdateAnyTransparencyFlag(&o);
    EXPECT_EQ(o.specialDraw, 1);
}

}  // namespace
}  // namespace model_test
