/*
 * Carries out numbered commands that place, turn, scale and aim entity transform blocks held in an
 * owner's store. A command looks its block up through the owner's function, changes fields in
 * place and, in nearly every case, then has the matrix rebuilt from them. Each lookup also
 * replaces the shared current target, so the copy functions depend on which command ran last.
 * Setting Euler angles clears the free-flight flag, while turning sets it and adds to a separate
 * set of angles.
 */
#include "scene/transform/entity_transforms.h"

#include <cmath>

#include "runtime/core/errors.h"
#include "scene/transform/transform_limits.h"

namespace vantor::transform {

using vantor::core::kDegreesToRadians;
using vantor::core::kFullTurn;
using vantor::core::kRadiansToDegrees;

namespace {

// One correction each way is enough for atan2 results, which lie within half a turn of zero. The
// second test runs after the first because a tiny negative angle plus a full turn can round up to
// exactly a full turn.
float IntoFullTurn(float radians) {
    if (radians < 0) radians += kFullTurn;
    if (radians >= kFullTurn) radians -= kFullTurn;
    return radians;
}

}  // namespace

// Moves one turn per pass: 725 becomes 365, then 5, which the third pass returns; -30 becomes 330
// and returns in the first.
float WrapEntityAngle(float degrees) {
    float value = degrees;
    for (int pass = 0; pass < kWrapPasses; ++pass) {
        if (value < 0) value = value + 360.0f;
        if (value >= 0 && value < 360.0f) return value;
        if (value >= 360.0f) value = value - 360.0f;
    }
    // Reached by angles too far out, such as 40000, which is still 4000 after 100 passes, and by
    // NaN, which fails every comparison.
    return 0.0f;
}

// Yaw comes first; undoing it swings the direction into the y-z plane, where pitch is a plain
// atan2. Pitch is negated because a positive turn about x tips +z downward: a target at offset (0,
// 1, 1) gives yaw 0 and pitch 315.
D3DXVECTOR3 EntityAnglesToward(const D3DXVECTOR3& from, const D3DXVECTOR3& to) {
    D3DXVECTOR3 d = to - from;
    float yaw = IntoFullTurn(std::atan2(d.x, d.z));
    D3DXMATRIX unturn;
    D3DXMatrixRotationY(&unturn, -yaw);
    D3DXVECTOR3 level;
    D3DXVec3TransformCoord(&level, &d, &unturn);
    float pitch = IntoFullTurn(-std::atan2(level.y, level.z));
    return {WrapEntityAngle(pitch * kRadiansToDegrees), WrapEntityAngle(yaw * kRadiansToDegrees), 0.0f};
}

// A failed lookup also overwrites the target, leaving none.
EntityTransform* EntityCommands::Select(int number) {
    target_ = lookup_ ? lookup_(number) : nullptr;
    return target_;
}

// An illegal number returns before the lookup, so the previous target survives; a missing one
// clears it.
EntityTransform* EntityCommands::Checked(int number) {
    if (number < 1 || number > kMaxEntity) {
        ReportRuntimeError(kErrorEntityNumberIllegal);
        return nullptr;
    }
    EntityTransform* t = Select(number);
    if (!t) ReportRuntimeError(kErrorEntityMissing);
    return t;
}

void EntityCommands::RebuildEntityMatrix(int number) {
    if (EntityTransform* t = Select(number)) vantor::core::RebuildEntityTransform(*t);
}

// Uses the unchecked lookup, so a number with no block is ignored without a report.
void EntityCommands::PositionEntity(int number, float x, float y, float z) {
    EntityTransform* t = Select(number);
    if (!t) return;
    t->position = {x, y, z};
    RebuildEntityMatrix(number);
}

void EntityCommands::RotateEntity(int number, float x, float y, float z) {
    EntityTransform* t = Checked(number);
    if (!t) return;
    t->angles = {x, y, z};
    t->freeFlight = 0;
    RebuildEntityMatrix(number);
}

void EntityCommands::XRotateEntity(int number, float degrees) {
    EntityTransform* t = Checked(number);
    if (!t) return;
    t->angles.x = degrees;
    t->freeFlight = 0;
    RebuildEntityMatrix(number);
}

void EntityCommands::YRotateEntity(int number, float degrees) {
    EntityTransform* t = Checked(number);
    if (!t) return;
    t->angles.y = degrees;
    t->freeFlight = 0;
    RebuildEntityMatrix(number);
}

void EntityCommands::ZRotateEntity(int number, float degrees) {
    EntityTransform* t = Checked(number);
    if (!t) return;
    t->angles.z = degrees;
    t->freeFlight = 0;
    RebuildEntityMatrix(number);
}

// Scale arrives in percent: 50 is stored as 0.5. The optional hook runs once the new scale is
// stored but before the matrix is rebuilt.
void EntityCommands::ScaleEntity(int number, float x, float y, float z) {
    EntityTransform* t = Checked(number);
    if (!t) return;
    t->scale = {x / 100.0f, y / 100.0f, z / 100.0f};
    if (scaleChanged_) scaleChanged_(number);
    RebuildEntityMatrix(number);
}

void EntityCommands::PointEntity(int number, float x, float y, float z) {
    EntityTransform* t = Checked(number);
    if (!t) return;
    t->angles = EntityAnglesToward(D3DXVECTOR3(t->position), D3DXVECTOR3(x, y, z));
    RebuildEntityMatrix(number);
}

// The axis is used at its stored length, so distance counts in world units only while that axis
// has length 1.
void EntityCommands::Move(int number, D3DVECTOR EntityTransform::*axis, float distance) {
    EntityTransform* t = Checked(number);
    if (!t) return;
    t->position = D3DXVECTOR3(t->position) + D3DXVECTOR3(t->*axis) * distance;
    RebuildEntityMatrix(number);
}

void EntityCommands::MoveEntity(int number, float distance) { Move(number, &EntityTransform::look, distance); }
void EntityCommands::MoveEntityLeft(int number, float distance) { Move(number, &EntityTransform::right, -distance); }
void EntityCommands::MoveEntityRight(int number, float distance) { Move(number, &EntityTransform::right, distance); }
void EntityCommands::MoveEntityUp(int number, float distance) { Move(number, &EntityTransform::up, distance); }
void EntityCommands::MoveEntityDown(int number, float distance) { Move(number, &EntityTransform::up, -distance); }

// Adds to the free-flight angle without wrapping it here, and leaves the Euler angles untouched.
void EntityCommands::Turn(int number, float EntityTransform::*angle, float degrees) {
    EntityTransform* t = Checked(number);
    if (!t) return;
    t->*angle += degrees;
    t->freeFlight = 1;
    RebuildEntityMatrix(number);
}

void EntityCommands::TurnEntityLeft(int number, float degrees) { Turn(number, &EntityTransform::freeYaw, -degrees); }
void EntityCommands::TurnEntityRight(int number, float degrees) { Turn(number, &EntityTransform::freeYaw, degrees); }
void EntityCommands::PitchEntityUp(int number, float degrees) { Turn(number, &EntityTransform::freePitch, -degrees); }
void EntityCommands::PitchEntityDown(int number, float degrees) { Turn(number, &EntityTransform::freePitch, degrees); }
void EntityCommands::RollEntityLeft(int number, float degrees) { Turn(number, &EntityTransform::freeRoll, degrees); }
void EntityCommands::RollEntityRight(int number, float degrees) { Turn(number, &EntityTransform::freeRoll, -degrees); }

// Stores the vector as given, neither normalised nor followed by a rebuild; a following MoveEntity
// steps along it.
void EntityCommands::SetEntityLook(int number, float x, float y, float z) {
    if (EntityTransform* t = Checked(number)) t->look = {x, y, z};
}

float EntityCommands::GetEntityPositionX(int number) {
    EntityTransform* t = Checked(number);
    return t ? t->position.x : 0.0f;
}
float EntityCommands::GetEntityPositionY(int number) {
    EntityTransform* t = Checked(number);
    return t ? t->position.y : 0.0f;
}
// Takes the unchecked lookup, so a missing block answers 0 without a report.
float EntityCommands::GetEntityPositionZ(int number) {
    EntityTransform* t = Select(number);
    return t ? t->position.z : 0.0f;
}
float EntityCommands::GetEntityAngleX(int number) {
    EntityTransform* t = Checked(number);
    return t ? t->angles.x : 0.0f;
}
float EntityCommands::GetEntityAngleY(int number) {
    EntityTransform* t = Checked(number);
    return t ? t->angles.y : 0.0f;
}
float EntityCommands::GetEntityAngleZ(int number) {
    EntityTransform* t = Checked(number);
    return t ? t->angles.z : 0.0f;
}

// Does no lookup of its own, so it can be called repeatedly without changing the target.
D3DXVECTOR3 EntityCommands::CopyEntityPosition() const {
    return target_ ? D3DXVECTOR3(target_->position) : D3DXVECTOR3();
}
D3DXVECTOR3 EntityCommands::CopyEntityAngles() const { return target_ ? D3DXVECTOR3(target_->angles) : D3DXVECTOR3(); }

}  // namespace vantor::transform
