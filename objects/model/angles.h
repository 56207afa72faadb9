// Angle maths of the object records: Euler angles of a rotation matrix, wrapping into
// 0..360 and the angles that turn the look axis toward a point.
#pragma once

#include "platform/d3dx/d3dx_math.h"

namespace vantor::objects::model {

// Degrees, X then Y then Z order: x = atan2(m23, m33), y = asin(-m13), z = atan2(m12, m11).
// An m13 just past +-1 (rounding of a turned matrix) gives y = -+90, as asin would at +-1.
void MatrixToEulerDegrees(const D3DXMATRIX& m, D3DXVECTOR3& out);
// Into [0, 360) in at most kWrapAngleSteps steps of 360; farther angles give 0.
float WrapAngle(float degrees);
void AnglesToPoint(float x1, float y1, float z1, float x2, float y2, float z2, float& angleX, float& angleY,
                   float& angleZ);

}  // namespace vantor::objects::model
