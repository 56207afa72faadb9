// Placing, turning, scaling and moving objects, and reading back their positions and angles.
// Angles are in degrees, scales in percent. Instances are accepted. A failed number check
// (7006, 7008) changes nothing; the queries then answer 0.
//
// RotateObject and the X, Y and Z rotations set Euler angles; the turn, pitch and roll commands
// turn the object about its own axes (free rotation), and the angle queries then report the
// angles as they were before the last turn, pitch or roll.
#pragma once

void PositionObject(int object, float x, float y, float z);
void ScaleObject(int object, float x, float y, float z);
void RotateObject(int object, float x, float y, float z);
void XRotateObject(int object, float degrees);
void YRotateObject(int object, float degrees);
void ZRotateObject(int object, float degrees);
// Turns the look axis from the object's position toward the point (no roll).
void PointObject(int object, float x, float y, float z);
// Along the look axis; the position before the move is kept for collision.
void MoveObject(int object, float distance);
void MoveObjectUp(int object, float distance);
void MoveObjectDown(int object, float distance);
void MoveObjectLeft(int object, float distance);
void MoveObjectRight(int object, float distance);
void TurnObjectLeft(int object, float degrees);
void TurnObjectRight(int object, float degrees);
void PitchObjectUp(int object, float degrees);
void PitchObjectDown(int object, float degrees);
void RollObjectLeft(int object, float degrees);
void RollObjectRight(int object, float degrees);
// An object attached to a limb reports where the limb holds it.
float ObjectPositionX(int object);
float ObjectPositionY(int object);
float ObjectPositionZ(int object);
float ObjectAngleX(int object);
float ObjectAngleY(int object);
float ObjectAngleZ(int object);
// The current orientation becomes the object's pivot: it looks the same, its angles read 0 and
// later rotations turn it from there.
void FixObjectPivot(int object);
// Positions the object so that its collision centre lies at the point.
void SetObjectCentre(int object, float x, float y, float z);
float GetObjectCentreX(int object);
float GetObjectCentreY(int object);
float GetObjectCentreZ(int object);
