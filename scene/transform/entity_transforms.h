// The one block of transform commands over an owner's store of EntityTransform blocks
// (terrain grids, particle systems): position, Euler or free-flight rotation, scale, moves
// and turns along the entity's own axes, pointing at a place and reading back. Each owner
// keeps one EntityCommands made with its lookup; each lookup selects the found block as the
// current target, which CopyEntityPosition and CopyEntityAngles read. An owner that frees or
// replaces a block calls Forget with it, so the target never outlives its block.
#pragma once

#include "platform/d3dx/d3dx_math.h"
#include "runtime/core/entity_transform.h"

namespace vantor::transform {

using vantor::core::EntityTransform;

// Wraps degrees into [0, 360) in at most kWrapPasses passes, else 0.
float WrapEntityAngle(float degrees);
// Euler angles (degrees) that turn +z from `from` toward `to`; z is 0.
D3DXVECTOR3 EntityAnglesToward(const D3DXVECTOR3& from, const D3DXVECTOR3& to);

class EntityCommands {
public:
    using Lookup = EntityTransform* (*)(int number);  // null when the store holds nothing
    using ScaleHook = void (*)(int number);

    explicit EntityCommands(Lookup lookup, ScaleHook scaleChanged = nullptr)
        : lookup_(lookup), scaleChanged_(scaleChanged) {}

    void Forget(const EntityTransform* block) {
        if (target_ == block) target_ = nullptr;
    }
    const EntityTransform* Target() const { return target_; }

    void PositionEntity(int number, float x, float y, float z);
    void RotateEntity(int number, float x, float y, float z);
    void XRotateEntity(int number, float degrees);
    void YRotateEntity(int number, float degrees);
    void ZRotateEntity(int number, float degrees);
    void ScaleEntity(int number, float x, float y, float z);
    void PointEntity(int number, float x, float y, float z);
    void MoveEntity(int number, float distance);
    void MoveEntityLeft(int number, float distance);
    void MoveEntityRight(int number, float distance);
    void MoveEntityUp(int number, float distance);
    void MoveEntityDown(int number, float distance);
    void TurnEntityLeft(int number, float degrees);
    void TurnEntityRight(int number, float degrees);
    void PitchEntityUp(int number, float degrees);
    void PitchEntityDown(int number, float degrees);
    void RollEntityLeft(int number, float degrees);
    void RollEntityRight(int number, float degrees);
    void SetEntityLook(int number, float x, float y, float z);
    float GetEntityPositionX(int number);
    float GetEntityPositionY(int number);
    float GetEntityPositionZ(int number);
    float GetEntityAngleX(int number);
    float GetEntityAngleY(int number);
    float GetEntityAngleZ(int number);
    // The current target's position or Euler angles; zero when there is none.
    D3DXVECTOR3 CopyEntityPosition() const;
    D3DXVECTOR3 CopyEntityAngles() const;
    void RebuildEntityMatrix(int number);

private:
    EntityTransform* Select(int number);   // lookup without checks or reports
    EntityTransform* Checked(int number);  // 7006 / 7008 reported
    void Move(int number, D3DVECTOR EntityTransform::*axis, float distance);
    void Turn(int number, float EntityTransform::*angle, float degrees);

    Lookup lookup_;
    ScaleHook scaleChanged_;
    EntityTransform* target_ = nullptr;
};

}  // namespace vantor::transform
