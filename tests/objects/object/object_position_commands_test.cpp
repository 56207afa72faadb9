// The position and rotation commands: round trips, Euler and free turns, pointing, moving,
// pivots, scales and radii, attachment-following positions and the collision centre.
#include <cmath>

#include "objects/model/transform.h"
#include "objects/object/object_commands.h"
#include "tests/objects/object/object_test_support.h"

namespace object_test {
namespace {

// Allows 1e-4 per component for results of trigonometry; values that are stored unchanged are
// compared exactly in the tests.
void ExpectNear(const D3DXVECTOR3& a, const D3DXVECTOR3& b, const char* what) {
    EXPECT_NEAR(a.x, b.x, 1e-4f) << what;
    EXPECT_NEAR(a.y, b.y, 1e-4f) << what;
    EXPECT_NEAR(a.z, b.z, 1e-4f) << what;
}

// Uses the world matrix as it stands in the record and does not rebuild it, so a test that calls
// this after a command also proves that the command updated the matrix.
D3DXVECTOR3 WorldOf(int object, const D3DXVECTOR3& p) {
    D3DXVECTOR3 out;
    D3DXVec3TransformCoord(&out, &p, &Record(object)->transform.world);
    return out;
}

// Values set by the commands must come back unchanged from the queries and also show in the record
// and the world matrix.
TEST_F(ObjectTest, PositionsRoundTrip) {
    MakeObjectCube(1, 2);
    PositionObject(1, 10, 0, 5);
    EXPECT_FLOAT_EQ(ObjectPositionX(1), 10.0f);
    EXPECT_FLOAT_EQ(ObjectPositionY(1), 0.0f);
    EXPECT_FLOAT_EQ(ObjectPositionZ(1), 5.0f);
    EXPECT_EQ(Record(1)->bounds.transformChanged, 1);
    PositionObject(1, -3.5f, 2, 1e6f);
    // Holds the place the object had before the latest PositionObject, not the one it was created
    // at.
    EXPECT_EQ(Record(1)->transform.previousPosition, D3DXVECTOR3(10, 0, 5));
    // The object's origin is moved by the translation alone, so its world position can be compared
    // without a tolerance.
    EXPECT_EQ(WorldOf(1, {0, 0, 0}), D3DXVECTOR3(-3.5f, 2, 1e6f));
    RotateObject(1, 10, 20, 30);
    EXPECT_FLOAT_EQ(ObjectAngleX(1), 10);
    EXPECT_FLOAT_EQ(ObjectAngleY(1), 20);
    EXPECT_FLOAT_EQ(ObjectAngleZ(1), 30);
    XRotateObject(1, 45);
    YRotateObject(1, 90);
    ZRotateObject(1, -5);
    // The single-axis commands set an angle and do not add to it: x goes from 10 to 45, not to 55,
    // and the other two axes keep their values.
    EXPECT_EQ(Record(1)->transform.angles, D3DXVECTOR3(45, 90, -5));
    EXPECT_EQ(Error(), 0);
}

// Lets the query commands share the void signature of the table below. The test presets it to 99,
// so a value other than 99 means that a query ran.
float lastAnswer = 0;

// Runs the commands of the table through the same number check: out of range gives 7006, a legal
// empty number gives 7008, and an instance passes. Object 2 is that instance and 3 stays empty.
TEST_F(ObjectTest, PositionCommandsCheckTheirNumbers) {
    MakeObjectCube(1, 2);
    ASSERT_TRUE(model::NewInstance(2, Record(1)));
    using Command = void (*)(int);
    const std::pair<const char*, Command> commands[] = {
        {"PositionObject", [](int n) { PositionObject(n, 1, 2, 3); }},
        {"ScaleObject", [](int n) { ScaleObject(n, 50, 50, 50); }},
        {"RotateObject", [](int n) { RotateObject(n, 1, 2, 3); }},
        {"YRotateObject", [](int n) { YRotateObject(n, 9); }},
        {"PointObject", [](int n) { PointObject(n, 5, 5, 5); }},
        {"MoveObject", [](int n) { MoveObject(n, 4); }},
        {"MoveObjectLeft", [](int n) { MoveObjectLeft(n, 4); }},
        {"TurnObjectLeft", [](int n) { TurnObjectLeft(n, 30); }},
        {"PitchObjectDown", [](int n) { PitchObjectDown(n, 30); }},
        {"RollObjectRight", [](int n) { RollObjectRight(n, 30); }},
        {"FixObjectPivot", [](int n) { FixObjectPivot(n); }},
        {"SetObjectCentre", [](int n) { SetObjectCentre(n, 1, 1, 1); }},
        {"ObjectPositionX", [](int n) { lastAnswer = ObjectPositionX(n); }},
        {"ObjectAngleY", [](int n) { lastAnswer = ObjectAngleY(n); }},
        {"GetObjectCentreZ", [](int n) { lastAnswer = GetObjectCentreZ(n); }},
    };
    for (auto [name, command] : commands) {
        for (auto [number, error] : {std::pair{0, 7006}, {22000001, 7006}, {-7, 7006}, {3, 7008}}) {
            Error() = 0;
            // Reset before the command, so an answer left by an earlier query cannot be taken for
            // this one's.
            lastAnswer = 99;
            command(number);
            EXPECT_EQ(Error(), error) << name << " " << number;
            // Commands that move or turn leave the 99 in place and are checked by their error code
            // alone.
            if (lastAnswer != 99) {
                EXPECT_EQ(lastAnswer, 0.0f) << name << ": a failed check answers 0";
            }
        }
        // Instances are accepted.
        Error() = 0;
        // The instance is not reset between commands, so their effects add up on it; the test
        // looks at the error and not at the resulting place.
        command(2);
        EXPECT_EQ(Error(), 0) << name;
    }
}

// Free turns change the axes at once, while the Euler angles lag one turn behind: after the first
// quarter turn the angle still reads 0, and after the second it reads -90.
TEST_F(ObjectTest, TurningLeftLooksAlongMinusXWithTheAnglesOfBefore) {
    MakeObjectCube(1, 2);
    TurnObjectLeft(1, 90);
    ExpectNear(Record(1)->transform.look, {-1, 0, 0}, "look");
    EXPECT_EQ(Record(1)->transform.freeRotation, 1);
    EXPECT_FLOAT_EQ(ObjectAngleY(1), 0.0f) << "the angles are those before the turn";
    ExpectNear(WorldOf(1, {0, 0, 1}), {-1, 0, 0}, "the world matrix turns with it");
    TurnObjectLeft(1, 90);
    EXPECT_NEAR(ObjectAngleY(1), -90.0f, 1e-3f) << "the next turn reports the first";
    ExpectNear(Record(1)->transform.look, {0, 0, -1}, "look after two turns");
    // Right undoes left; pitch and roll turn about the object's own axes.
    TurnObjectRight(1, 180);
    ExpectNear(Record(1)->transform.look, {0, 0, 1}, "back");
    // The turns start from the look along +z that the turn to the right restored. Pitching up by
    // 90 takes it to +y, and the pitch down below brings it back before the roll.
    PitchObjectUp(1, 90);
    ExpectNear(Record(1)->transform.look, {0, 1, 0}, "pitched up");
    PitchObjectDown(1, 90);
    RollObjectLeft(1, 90);
    ExpectNear(Record(1)->transform.right, {0, 1, 0}, "rolled left");
    ExpectNear(Record(1)->transform.look, {0, 0, 1}, "rolling keeps the look");
    // An Euler rotation drops the free rotation.
    RotateObject(1, 0, 90, 0);
    EXPECT_EQ(Record(1)->transform.freeRotation, 0);
    ExpectNear(Record(1)->transform.look, {1, 0, 0}, "Euler look");
    // The turn leaves the stored collision centre marked as out of date.
    EXPECT_EQ(Record(1)->bounds.collisionCentreValid, 0);
}

// Follows one object through pointing and moving with whole numbers; the steps build on each
// other, so their order matters.
TEST_F(ObjectTest, PointingAndMoving) {
    MakeObjectCube(1, 2);
    PositionObject(1, 1, 2, 3);
    // The target is 10 units away along +x from (1, 2, 3), which is a yaw of 90 degrees.
    PointObject(1, 11, 2, 3);
    EXPECT_NEAR(ObjectAngleY(1), 90, 1e-3f);
    ExpectNear(Record(1)->transform.look, {1, 0, 0}, "pointed look");
    PointObject(1, 1, 12, 3);
    ExpectNear(Record(1)->transform.look, {0, 1, 0}, "pointed up");
    // Straight up is reported as 270 degrees and not as -90.
    EXPECT_NEAR(ObjectAngleX(1), 270, 1e-3f);
    // Points along +z again, so that moving forward by 5 changes z alone, from 3 to 8.
    PointObject(1, 1, 2, 13);
    MoveObject(1, 5);
    ExpectNear(Record(1)->transform.position, {1, 2, 8}, "forward");
    EXPECT_EQ(Record(1)->transform.previousPosition, D3DXVECTOR3(1, 2, 3)) << "a forward move keeps where it was";
    // With the look along +z, left is -x: x goes from 1 to -1, and the move up takes y from 2 to
    // 5.
    MoveObjectLeft(1, 2);
    MoveObjectUp(1, 3);
    ExpectNear(Record(1)->transform.position, {-1, 5, 8}, "left and up");
    EXPECT_EQ(Record(1)->transform.previousPosition, D3DXVECTOR3(1, 2, 3)) << "sideways moves do not";
    MoveObjectRight(1, 4);
    MoveObjectDown(1, 1);
    ExpectNear(Record(1)->transform.position, {3, 4, 8}, "right and down");
    // The position in the record and the translation in the world matrix have to stay in step
    // after moves.
    EXPECT_FLOAT_EQ(ObjectPositionX(1), Record(1)->transform.world._41);
    // Moves follow the object's own axes.
    YRotateObject(1, 90);
    // After the yaw of 90 degrees forward means +x, so x goes from 3 to 5 and z stays 8.
    MoveObject(1, 2);
    ExpectNear(Record(1)->transform.position, {5, 4, 8}, "forward after a turn");
}

// Fixing moves the current rotation into the pivot and sets the angles to 0. The world matrix must
// look the same before and after, which the test checks for an Euler turn, a second fix, a
// combined turn and a free turn.
TEST_F(ObjectTest, FixingThePivotKeepsTheOrientation) {
    MakeObjectBox(1, 2, 4, 6);
    PositionObject(1, 5, 0, 0);
    RotateObject(1, 0, 90, 0);
    // A copy, not a reference: the record's matrix may be rebuilt by the calls that follow.
    const D3DXMATRIX world = Record(1)->transform.world;
    FixObjectPivot(1);
    EXPECT_EQ(Record(1)->transform.angles, D3DXVECTOR3(0, 0, 0));
    EXPECT_EQ(Record(1)->transform.pivotOn, 1);
    for (int i = 0; i < 16; ++i) EXPECT_NEAR(Record(1)->transform.world.m[i / 4][i % 4], world.m[i / 4][i % 4], 1e-5f);
    // With the angles already 0 there is nothing to add; a second fix must not apply the pivot
    // twice.
    FixObjectPivot(1);
    EXPECT_EQ(ObjectAngleY(1), 0.0f);
    for (int i = 0; i < 16; ++i) EXPECT_NEAR(Record(1)->transform.world.m[i / 4][i % 4], world.m[i / 4][i % 4], 1e-5f);
    // Later rotations turn from the pivot: a second turn, fixed again, keeps both.
    XRotateObject(1, 90);
    const D3DXVECTOR3 before = WorldOf(1, {1, 2, 3});
    FixObjectPivot(1);
    ExpectNear(WorldOf(1, {1, 2, 3}), before, "a pivot fixed after a turn");
    // Subtracting the origin removes the position and leaves the direction. The pivot's yaw takes
    // +z to +x, which the turn about x then leaves alone. In the other order +z would end up on
    // -y.
    ExpectNear(WorldOf(1, {0, 0, 1}) - WorldOf(1, {0, 0, 0}), {1, 0, 0}, "the pivot turns first");
    // Free turns fixed into the pivot.
    TurnObjectLeft(1, 30);
    const D3DXVECTOR3 turned = WorldOf(1, {1, 2, 3});
    FixObjectPivot(1);
    EXPECT_EQ(Record(1)->transform.freeRotation, 0);
    ExpectNear(WorldOf(1, {1, 2, 3}), turned, "a free turn fixed");
}

// Scales are given in percent and stored as factors. The radii grow by the largest factor, here 2
// out of 1, 2 and 0.5, so the sphere still encloses the stretched object.
TEST_F(ObjectTest, ScalingScalesTheRadii) {
    MakeObjectCube(1, 2);
    // Saved first, because ScaleObject writes the cull radius in place.
    const float radius = Record(1)->bounds.radius, cull = Record(1)->bounds.cullRadius;
    ScaleObject(1, 100, 200, 50);
    EXPECT_EQ(Record(1)->transform.scale, D3DXVECTOR3(1, 2, 0.5f));
    EXPECT_FLOAT_EQ(Record(1)->bounds.scaledRadius, radius * 2);
    EXPECT_FLOAT_EQ(Record(1)->bounds.cullRadius, cull * 2);
    ExpectNear(WorldOf(1, {1, 1, 1}), {1, 2, 0.5f}, "scaled corner");
    Record(1)->castsShadow = 1;
    ScaleObject(1, 300, 100, 100);
    // For a shadow caster the expected value is the unscaled radius plus 3000; the factor 3 of the
    // x axis does not enter it.
    EXPECT_FLOAT_EQ(Record(1)->bounds.cullRadius, cull + 3000.0f) << "shadow casters stay drawn";
}

// Scaling has to start from the unscaled radius. If it multiplied the current cull radius, a zero
// scale would leave 0 and no later scale could bring the size back.
TEST_F(ObjectTest, AZeroScaleDoesNotStopCullingForGood) {
    MakeObjectCube(1, 2);
    const float cull = Record(1)->bounds.cullRadius;
    ASSERT_GT(cull, 0);
    ScaleObject(1, 0, 0, 0);
    ScaleObject(1, 100, 100, 100);
    EXPECT_FLOAT_EQ(Record(1)->bounds.cullRadius, cull) << "culled again once it has a size";
    vantor::objects::object::FinishNewObject(1, 1);
    // An object that asks never to be culled keeps that through any scale.
    model::ObjectRecord& o = *Record(1);
    // An object with this flag carries a cull radius of -1. The scale of 50 percent must leave
    // that value alone and not turn it into -0.5 or a real radius.
    o.bounds.neverCulled = 1;
    o.bounds.cullRadius = -1;
    ScaleObject(1, 50, 50, 50);
    EXPECT_FLOAT_EQ(o.bounds.cullRadius, -1);
}

// Reading the position of an attached object combines the target's place with the stored offset:
// (100, 0, 0) and (0, 5, 0) give x = 100 and y = 5.
TEST_F(ObjectTest, AnAttachedObjectReportsWhereTheLimbHoldsIt) {
    MakeObjectCube(1, 2);
    MakeObjectCube(2, 1);
    PositionObject(1, 100, 0, 0);
    PositionObject(2, 0, 5, 0);
    ASSERT_TRUE(model::AttachObjectToLimb(2, 1, 0));
    EXPECT_FLOAT_EQ(ObjectPositionX(2), 100);
    EXPECT_FLOAT_EQ(ObjectPositionY(2), 5);
    // The target moves; nothing is done to the attached object.
    Record(1)->transform.position = {40, 0, 0};
    // The target was moved by writing to its record, without a command. The query still answers
    // 40, so it works the place out when asked.
    EXPECT_FLOAT_EQ(ObjectPositionX(2), 40);
    EXPECT_EQ(Record(2)->transform.position, D3DXVECTOR3(0, 5, 0)) << "the stored offset stays";
}

// Uses an off-centre mesh, since for a centred cube a missing turn or scale of the centre would
// not show.
TEST_F(ObjectTest, TheCollisionCentreFollowsTurnsAndScales) {
    MakeObjectCube(1, 2);
    // A mesh off the object's origin: its centre is at (3, 0, 0) in object space.
    for (int i = 0; i < Record(1)->root->mesh->vertexCount; ++i) {
        // The vertices are 32 bytes apart and x is the first float of a vertex.
        float* x = reinterpret_cast<float*>(Record(1)->root->mesh->vertexData.data() + i * 32);
        *x += 3;
    }
    // The bounds do not follow a direct edit of the vertex data, so they are calculated again
    // before the centre is used.
    CalculateObjectBounds(1);
    PositionObject(1, 10, 0, 0);
    // GetObjectCentreX includes the position (10 + 3), while ObjectCollisionCenterX gives the
    // offset from the object alone (3).
    EXPECT_FLOAT_EQ(GetObjectCentreX(1), 13);
    EXPECT_FLOAT_EQ(ObjectCollisionCenterX(1), 3);
    YRotateObject(1, 90);
    ScaleObject(1, 200, 200, 200);
    // The yaw of 90 degrees takes the offset (3, 0, 0) to (0, 0, -3), and the factor 2 makes it
    // (0, 0, -6). Adding the position (10, 0, 0) gives x = 10 and z = -6.
    EXPECT_NEAR(GetObjectCentreX(1), 10, 1e-4f);
    EXPECT_NEAR(GetObjectCentreZ(1), -6, 1e-4f);
    EXPECT_NEAR(ObjectCollisionCenterZ(1), -6, 1e-4f);
    SetObjectCentre(1, 0, 0, 0);
    // To bring the centre to the origin, the position has to cancel the offset: (0, 0, 0) - (0, 0,
    // -6) = (0, 0, 6).
    ExpectNear(Record(1)->transform.position, {0, 0, 6}, "placed by its centre");
    EXPECT_NEAR(GetObjectCentreZ(1), 0, 1e-4f);
}

}  // namespace
}  // namespace object_test
