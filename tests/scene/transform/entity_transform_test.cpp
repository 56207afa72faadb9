// The entity transform commands over a small store of blocks made by the test.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>

#include "runtime/core/errors.h"
#include "runtime/core/numbered_store.h"
#include "scene/transform/entity_transforms.h"

namespace scene_test {
namespace {

using vantor::core::EntityTransform;
using vantor::transform::EntityCommands;

// Absolute tolerance for positions and axes. Angles computed from a direction get a wider one
// below.
constexpr float kTol = 1e-5f;

// The one store behind FindBlock, Make and Free. It is a function static, so it outlives each test
// and SetUp has to empty it.
vantor::core::NumberedStore<EntityTransform>& Blocks() {
    static vantor::core::NumberedStore<EntityTransform> store;
    return store;
}
EntityTransform* FindBlock(int number) { return Blocks().Find(number); }
// The number last passed to the scale hook. It lives at namespace scope because the static command
// object keeps the hook beyond any single test.
int scaleHookNumber = 0;
// One command object serves all the tests. It reaches blocks only through FindBlock and calls the
// second function with the entity's number when a scale is set.
EntityCommands& Commands() {
    static EntityCommands commands(FindBlock, [](int number) { scaleHookNumber = number; });
    return commands;
}

// The owner's side: a new block replaces any old one, which is forgotten first.
EntityTransform* Make(int number) {
    Commands().Forget(Blocks().Find(number));
    return Blocks().Replace(number, std::make_unique<EntityTransform>(vantor::core::MakeNeutralEntityTransform()));
}
// Forget is given the block's address, so it has to run while the block still exists. After Remove
// the commands could otherwise go on reading it as their last lookup.
void Free(int number) {
    Commands().Forget(Blocks().Find(number));
    Blocks().Remove(number);
}

void ExpectVec(const D3DVECTOR& v, float x, float y, float z, const char* what = "", float tol = kTol) {
    EXPECT_NEAR(v.x, x, tol) << what;
    EXPECT_NEAR(v.y, y, tol) << what;
    EXPECT_NEAR(v.z, z, tol) << what;
}

// Sends a point through the world matrix, translation included, so the tests check what the matrix
// does rather than its sixteen numbers.
D3DXVECTOR3 Through(const EntityTransform& t, float x, float y, float z) {
    D3DXVECTOR3 in(x, y, z), out;
    D3DXMATRIX world(t.world);
    D3DXVec3TransformCoord(&out, &in, &world);
    return out;
}

class EntityTest : public ::testing::Test {
protected:
    // The test framework makes a new fixture for each test, so the error handler must be pointed
    // again at this object's errorWord, which starts at 0.
    void SetUp() override {
        Blocks().Clear();
        vantor::core::SetErrorHandler(&errorWord);
    }
    int errorWord = 0;
};

// A number outside the legal range gives 7006 and a legal number without a block gives 7008.
// PositionEntity, the Z getter and RebuildEntityMatrix store no error at all, and getters that
// find nothing answer 0.
TEST_F(EntityTest, NumberChecks) {
    Make(1);
    EntityCommands& c = Commands();
    struct Case {
        const char* what;
        std::function<void()> run;
        int error;
    } cases[] = {
        {"rotate 0", [&] { c.RotateEntity(0, 1, 2, 3); }, 7006},
        {"rotate above the limit", [&] { c.RotateEntity(22000001, 1, 2, 3); }, 7006},
        {"rotate missing", [&] { c.RotateEntity(2, 1, 2, 3); }, 7008},
        {"move missing", [&] { c.MoveEntity(2, 1); }, 7008},
        {"turn missing", [&] { c.TurnEntityLeft(2, 1); }, 7008},
        {"scale missing", [&] { c.ScaleEntity(2, 1, 1, 1); }, 7008},
        {"look missing", [&] { c.SetEntityLook(2, 1, 1, 1); }, 7008},
        {"x getter missing", [&] { EXPECT_EQ(c.GetEntityPositionX(2), 0.0f); }, 7008},
        {"angle getter missing", [&] { EXPECT_EQ(c.GetEntityAngleY(0), 0.0f); }, 7006},
        {"position missing: silent", [&] { c.PositionEntity(2, 1, 2, 3); }, 0},
        {"position illegal: silent", [&] { c.PositionEntity(-4, 1, 2, 3); }, 0},
        {"z getter missing: silent", [&] { EXPECT_EQ(c.GetEntityPositionZ(2), 0.0f); }, 0},
        {"rebuild missing: silent", [&] { c.RebuildEntityMatrix(2); }, 0},
    };
    for (const auto& k : cases) {
        // Cleared before each case, so an expected 0 shows that this very command stayed silent.
        errorWord = 0;
        k.run();
        EXPECT_EQ(errorWord, k.error) << k.what;
    }
    // Block 1 existed throughout, and no failed command may have landed on it instead.
    ExpectVec(FindBlock(1)->position, 0, 0, 0);
    ExpectVec(FindBlock(1)->angles, 0, 0, 0);
}

TEST_F(EntityTest, WrapAndAnglesToward) {
    struct Wrap {
        // Negative and large inputs come back into one turn: -370 gives 350. 36001 gives 0, not
        // the remainder 1, so this is no plain modulo.
        float in, out;
    } wraps[] = {{720, 0}, {-10, 350}, {370, 10}, {36001, 0}, {359.5f, 359.5f}, {0, 0}, {-370, 350}};
    for (const auto& w : wraps) EXPECT_FLOAT_EQ(vantor::transform::WrapEntityAngle(w.in), w.out) << w.in;
    struct Toward {
        // Angles are in degrees, with yaw measured from +z towards +x. Looking up is a negative
        // pitch that wraps: a target one up and one ahead gives -45, stored as 315. Roll stays 0.
        D3DXVECTOR3 to, angles;
    } towards[] = {
        {{0, 0, 5}, {0, 0, 0}},    {{3, 0, 0}, {0, 90, 0}},  {{0, 0, -2}, {0, 180, 0}},
        {{-1, 0, 0}, {0, 270, 0}}, {{0, 1, 1}, {315, 0, 0}}, {{0, -1, 1}, {45, 0, 0}},
    };
    for (const auto& t : towards) {
        D3DXVECTOR3 a = vantor::transform::EntityAnglesToward(D3DXVECTOR3(0, 0, 0), t.to);
        // Near 315 neighbouring floats lie about 0.00003 apart, which is more than kTol, so these
        // checks need the wider tolerance.
        ExpectVec(a, t.angles.x, t.angles.y, t.angles.z, "toward", 1e-3f);
    }
    // From elsewhere: only the difference counts.
    D3DXVECTOR3 a = vantor::transform::EntityAnglesToward(D3DXVECTOR3(1, 2, 3), D3DXVECTOR3(4, 2, 3));
    // The difference is (3, 0, 0), the same direction as the second row of the table.
    ExpectVec(a, 0, 90, 0, "from elsewhere", 1e-3f);
}

TEST_F(EntityTest, EulerRotationTurnsTheAxesAndBuildsTheWorld) {
    EntityTransform* t = Make(1);
    EntityCommands& c = Commands();
    c.RotateEntity(1, 90, 0, 0);  // a new terrain grid's angles
    ExpectVec(t->look, 0, -1, 0, "look");
    ExpectVec(t->up, 0, 0, 1, "up");
    ExpectVec(t->right, 1, 0, 0, "right");

    c.PositionEntity(1, 1, 2, 3);
    c.RotateEntity(1, 0, 90, 0);
    // Scale is given in percent, so 200 is stored as 2.
    c.ScaleEntity(1, 200, 100, 100);
    EXPECT_EQ(scaleHookNumber, 1);
    ExpectVec(t->scale, 2, 1, 1);
    ExpectVec(t->look, 1, 0, 0, "look");
    ExpectVec(t->right, 0, 0, -1, "right");
    // Scale, then rotate, then translate: (1, 0, 0) -> (2, 0, 0) -> (0, 0, -2) -> (1, 2, 1).
    ExpectVec(Through(*t, 1, 0, 0), 1, 2, 1, "world");
    // The scale-rotation matrix leaves the translation out: (1, 0, 0) ends at (0, 0, -2), where
    // the world matrix goes on to add (1, 2, 3).
    D3DXVECTOR3 sr;
    D3DXVECTOR3 unit(1, 0, 0);
    D3DXMATRIX scaleRotation(t->scaleRotation);
    D3DXVec3TransformCoord(&sr, &unit, &scaleRotation);
    ExpectVec(sr, 0, 0, -2, "scale-rotation");
    EXPECT_FLOAT_EQ(c.GetEntityAngleY(1), 90);
    EXPECT_FLOAT_EQ(c.GetEntityPositionX(1), 1);
    EXPECT_FLOAT_EQ(c.GetEntityPositionY(1), 2);
    EXPECT_FLOAT_EQ(c.GetEntityPositionZ(1), 3);
    // Each single-axis command replaces its own angle and keeps the other two. Starting from (0,
    // 90, 0), the three calls end at (10, 30, 20).
    c.XRotateEntity(1, 10);
    c.ZRotateEntity(1, 20);
    c.YRotateEntity(1, 30);
    ExpectVec(t->angles, 10, 30, 20);
    EXPECT_EQ(errorWord, 0);
}

TEST_F(EntityTest, BothRotationOrders) {
    // Euler: x, then y, then z. (1, 0, 0) about y by 90 is (0, 0, -1); about z it stays.
    EntityTransform* euler = Make(1);
    Commands().RotateEntity(1, 0, 90, 90);
    ExpectVec(Through(*euler, 1, 0, 0), 0, 0, -1, "euler");
    // Free flight: roll about z first, then pitch, then yaw. (1, 0, 0) rolled 90 is (0, 1, 0),
    // and yaw keeps it.
    EntityTransform* free = Make(2);
    Commands().TurnEntityRight(2, 90);
    Commands().RollEntityLeft(2, 90);
    EXPECT_EQ(free->freeFlight, 1);
    ExpectVec(Through(*free, 1, 0, 0), 0, 1, 0, "free flight");
    // Rolling about z leaves the look axis at +z, and the yaw of 90 then swings it to +x.
    ExpectVec(free->look, 1, 0, 0, "free-flight look");
    struct Turn {
        std::function<void(int)> run;
        // The sign rules of free flight: left is negative yaw, up is negative pitch, and rolling
        // left is positive.
        float yaw, pitch, roll;
    } turns[] = {
        {[](int n) { Commands().TurnEntityLeft(n, 30); }, -30, 0, 0},
        {[](int n) { Commands().TurnEntityRight(n, 30); }, 30, 0, 0},
        {[](int n) { Commands().PitchEntityUp(n, 15); }, 0, -15, 0},
        {[](int n) { Commands().PitchEntityDown(n, 15); }, 0, 15, 0},
        {[](int n) { Commands().RollEntityLeft(n, 5); }, 0, 0, 5},
        {[](int n) { Commands().RollEntityRight(n, 5); }, 0, 0, -5},
    };
    for (const auto& turn : turns) {
        // A neutral block for every row, as turns add to the angles already there.
        EntityTransform* t = Make(3);
        turn.run(3);
        EXPECT_FLOAT_EQ(t->freeYaw, turn.yaw);
        EXPECT_FLOAT_EQ(t->freePitch, turn.pitch);
        EXPECT_FLOAT_EQ(t->freeRoll, turn.roll);
        EXPECT_EQ(t->freeFlight, 1);
    }
    EntityTransform* left = Make(4);
    Commands().TurnEntityLeft(4, 30);
    // A yaw of -30 gives a look of (sin -30, 0, cos -30), which is (-0.5, 0, 0.866).
    ExpectVec(left->look, -0.5f, 0, std::sqrt(3.0f) / 2, "turned left");
    EXPECT_EQ(errorWord, 0);
}

TEST_F(EntityTest, MovesFollowTheEntitysOwnAxes) {
    EntityTransform* t = Make(1);
    EntityCommands& c = Commands();
    c.RotateEntity(1, 0, 90, 0);  // look +x, right -z, up +y
    struct Move {
        std::function<void()> run;
        // Positions are running totals, not single steps: with right along -z, 5 to the right
        // gives z = -5 and 2 back to the left gives -3.
        float x, y, z;
    } moves[] = {
        {[&] { c.MoveEntity(1, 10); }, 10, 0, 0},     {[&] { c.MoveEntityRight(1, 5); }, 10, 0, -5},
        {[&] { c.MoveEntityLeft(1, 2); }, 10, 0, -3}, {[&] { c.MoveEntityUp(1, 4); }, 10, 4, -3},
        {[&] { c.MoveEntityDown(1, 1); }, 10, 3, -3}, {[&] { c.MoveEntity(1, -10); }, 0, 3, -3},
    };
    for (const auto& m : moves) {
        m.run();
        ExpectVec(t->position, m.x, m.y, m.z);
    }
    // The origin goes through the matrix to the position, so the moves must have rebuilt the world
    // too.
    ExpectVec(Through(*t, 0, 0, 0), 0, 3, -3, "world follows");
    c.SetEntityLook(1, 0, 0, 1);  // no rebuild: the next move uses it
    c.MoveEntity(1, 1);
    // The move follows the stored look, +z, although the angles still say 90 about y: -3 + 1 = -2.
    ExpectVec(t->position, 0, 3, -2);
    EXPECT_EQ(errorWord, 0);
}

TEST_F(EntityTest, PointAndTheEdgesOfTheModes) {
    EntityTransform* t = Make(1);
    EntityCommands& c = Commands();
    c.PositionEntity(1, 1, 0, 0);
    // From (1, 0, 0) the target lies straight along +x, hence a yaw of 90.
    c.PointEntity(1, 5, 0, 0);
    EXPECT_FLOAT_EQ(c.GetEntityAngleY(1), 90);
    ExpectVec(t->look, 1, 0, 0, "pointed");
    // Free flight keeps the world on yaw, pitch and roll while PointEntity stores angles.
    c.TurnEntityRight(1, 180);
    c.PointEntity(1, 1, 0, 10);
    EXPECT_EQ(t->freeFlight, 1);
    EXPECT_FLOAT_EQ(c.GetEntityAngleY(1), 0);
    ExpectVec(t->look, 0, 0, -1, "still the free-flight yaw");
    // Back to Euler with exactly the angles of the last axis rebuild (90 about y): the world
    // follows the angles, the axes stay as free flight left them.
    c.RotateEntity(1, 0, 90, 0);
    ExpectVec(t->look, 0, 0, -1, "axes kept");
    // (0, 0, 1) turned 90 about y is (1, 0, 0), and the position (1, 0, 0) is added to it.
    ExpectVec(Through(*t, 0, 0, 1), 2, 0, 0, "world rebuilt");
    EXPECT_EQ(errorWord, 0);
}

TEST_F(EntityTest, CopiesReadTheLastLookupAndForgetFreedBlocks) {
    EntityCommands& c = Commands();
    Make(1);
    Make(2);
    c.PositionEntity(1, 5, 6, 7);
    c.RotateEntity(1, 10, 20, 30);
    // The copy commands take no number: they read whichever block the last lookup selected.
    // Looking up 2 and then 1 shows that the later lookup wins.
    c.GetEntityPositionZ(2);
    c.GetEntityPositionZ(1);  // the last lookup selects block 1
    ExpectVec(c.CopyEntityPosition(), 5, 6, 7);
    ExpectVec(c.CopyEntityAngles(), 10, 20, 30);
    // Freeing the selected block clears the selection, so the copies answer zeros instead of
    // reading a block that is gone.
    Free(1);
    ExpectVec(c.CopyEntityPosition(), 0, 0, 0, "freed");
    ExpectVec(c.CopyEntityAngles(), 0, 0, 0, "freed");
    c.PositionEntity(2, 1, 1, 1);
    Make(2);  // replaced
    ExpectVec(c.CopyEntityPosition(), 0, 0, 0, "replaced");
    // The new block under number 2 is not selected just by being made; this lookup selects it.
    c.PositionEntity(2, 3, 3, 3);
    ExpectVec(c.CopyEntityPosition(), 3, 3, 3);
    c.GetEntityPositionZ(9);  // a lookup that finds nothing selects nothing
    ExpectVec(c.CopyEntityPosition(), 0, 0, 0, "nothing found");
}

}  // namespace
}  // namespace scene_test
