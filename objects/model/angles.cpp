// Euler angles, wrapping and pointing.
#include "objects/model/angles.h"

#include <cmath>

#include "objects/model/model_limits.h"

namespace vantor::objects::model {

void MatrixToEulerDegrees(const D3DXMATRIX& m, D3DXVECTOR3& out) {
    const float s = m._13;
    // std::asin gives NaN outside -1..1, so a value such as 1.0000001 must not reach it. X and Z
    // are set to 0 in this case.
    if (std::fabs(s) > 1.0f) {
        out = {0, s > 0 ? -90.0f : 90.0f, 0};
        return;
    }
    out.x = float(std::atan2(m._23, m._33)) * kRadiansToDegrees;
    out.y = float(std::asin(-s)) * kRadiansToDegrees;
    out.z = float(std::atan2(m._12, m._11)) * kRadiansToDegrees;
}

// 725 becomes 365, then 5, which the third pass returns. A tiny negative angle can round to
// exactly 360 when raised, and the next pass brings it to 0.
float WrapAngle(float a) {
    for (int i = 0; i < kWrapAngleSteps; ++i) {
        if (a < 0) a += 360.0f;
        else if (a >= 360.0f) a -= 360.0f;
        else return a;
    }
    return 0;
}

void AnglesToPoint(float x1, float y1, float z1, float x2, float y2, float z2, float& angleX, float& angleY,
                   float& angleZ) {
    const float fullTurn = 6.283185f;
    D3DXVECTOR3 d(x2 - x1, y2 - y1, z2 - z1);
    float yaw = std::atan2(d.x, d.z);
    if (yaw < 0) yaw += fullTurn;
    else if (yaw >= fullTurn) yaw -= fullTurn;
    D3DXMATRIX back;
    // Turning the offset back by the yaw leaves its horizontal length in z, so pitch needs only y
    // and z. An offset of (1, 1, 0) has yaw 90, becomes (0, 1, 1) and gives X 315, Y 90.
    D3DXMatrixRotationY(&back, -yaw);
    D3DXVECTOR3 r;
    D3DXVec3TransformCoord(&r, &d, &back);
    float pitch = -std::atan2(r.y, r.z);
    if (pitch < 0) pitch += fullTurn;
    else if (pitch >= fullTurn) pitch -= fullTurn;
    angleX = WrapAngle(pitch * kRadiansToDegrees);
    angleY = WrapAngle(yaw * kRadiansToDegrees);
    angleZ = 0;
}

}  // namespace vantor::objects::model
