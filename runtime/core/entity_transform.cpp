/*
 * Turns a block's position, angles and scale into its matrices and its look, up and right axes.
 * Setters change the values, then RebuildEntityTransform must run before the matrices and axes
 * match them. The freeFlight flag chooses between the yaw, pitch and roll angles and the Euler
 * angles.
 */
#include "runtime/core/entity_transform.h"

#include <cstring>

#include "platform/d3dx/d3dx_math.h"

namespace vantor::core {

namespace {

// Copies the input first, so the vector can be its own result. The matrices passed here only
// rotate, so a direction can be turned as a point.
void TurnAsPoint(D3DVECTOR& v, const D3DXMATRIX& m) {
    D3DXVECTOR3 in(v), out;
    D3DXVec3TransformCoord(&out, &in, &m);
    v = out;
}

void ResetAxes(EntityTransform& t) {
    t.look = {0, 0, 1};
    t.up = {0, 1, 0};
    t.right = {1, 0, 0};
}

}  // namespace

EntityTransform::EntityTransform() {  // NOLINT: fields left as the owner's copy sets them
    std::memset(static_cast<void*>(&world), 0, sizeof world);
    ResetAxes(*this);
    freeFlight = 0;
}

EntityTransform MakeNeutralEntityTransform() {
    EntityTransform t;
    std::memset(static_cast<void*>(&t), 0, sizeof t);
    ResetAxes(t);
    // Scale must be set before the rebuild; the zero left by memset would collapse the matrix.
    t.scale = {1, 1, 1};
    RebuildEntityTransform(t);
    return t;
}

void RebuildEntityTransform(EntityTransform& t) {
    D3DXMATRIX s, r, translation;
    D3DXMatrixScaling(&s, t.scale.x, t.scale.y, t.scale.z);
    D3DXMatrixTranslation(&translation, t.position.x, t.position.y, t.position.z);
    if (t.freeFlight) {
        D3DXMatrixRotationYawPitchRoll(&r, t.freeYaw * kDegreesToRadians, t.freePitch * kDegreesToRadians,
                                       t.freeRoll * kDegreesToRadians);
    } else {
        D3DXMATRIX rx, ry, rz;
        D3DXMatrixRotationX(&rx, t.angles.x * kDegreesToRadians);
        D3DXMatrixRotationY(&ry, t.angles.y * kDegreesToRadians);
        D3DXMatrixRotationZ(&rz, t.angles.z * kDegreesToRadians);
        // Vectors multiply from the left, so the X turn applies first, then Y, then Z; another
        // order gives another orientation.
        r = rx * ry * rz;
    }
    // Scaling comes before rotation so it acts along the object's own axes, and translation comes
    // last so the position is neither scaled nor turned.
    D3DXMATRIX scaleRotation = s * r;
    t.scaleRotation = scaleRotation;
    t.world = scaleRotation * translation;

    if (t.freeFlight) {
        ResetAxes(t);
        TurnAsPoint(t.look, r);
        TurnAsPoint(t.up, r);
        TurnAsPoint(t.right, r);
        return;
    }
    // In Euler mode the axes are turned again only when an angle differs exactly from the last one
    // used; a change of position or scale updates just the matrices.
    if (t.angles.x == t.lastAngles.x && t.angles.y == t.lastAngles.y && t.angles.z == t.lastAngles.z) return;
    t.lastAngles = t.angles;
    ResetAxes(t);
    D3DXMATRIX turn;
    D3DXVECTOR3 axis(t.right);
    // Turning about right leaves right itself unchanged. At 90 degrees look goes from (0, 0, 1) to
    // (0, -1, 0) and up from (0, 1, 0) to (0, 0, 1).
    D3DXMatrixRotationAxis(&turn, &axis, t.angles.x * kDegreesToRadians);
    TurnAsPoint(t.look, turn);
    TurnAsPoint(t.up, turn);
    D3DXVECTOR3 worldUp(0, 1, 0);
    D3DXMatrixRotationAxis(&turn, &worldUp, t.angles.y * kDegreesToRadians);
    TurnAsPoint(t.look, turn);
    TurnAsPoint(t.right, turn);
    // Roll uses look as already turned by the X and Y angles, so this step must come last.
    axis = D3DXVECTOR3(t.look);
    D3DXMatrixRotationAxis(&turn, &axis, t.angles.z * kDegreesToRadians);
    TurnAsPoint(t.right, turn);
    TurnAsPoint(t.up, turn);
}

}  // namespace vantor::core
