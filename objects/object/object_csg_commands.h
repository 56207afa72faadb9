// Solid geometry between two objects: every mesh of object a against every visible mesh of
// object b, each in its own frame's world; the result replaces a's meshes, b is not changed.
// Both numbers are checked as every object command checks them (instances refused).
#pragma once

void PerformCsgUnion(int object, int other);
void PerformCsgDifference(int object, int other);
// a keeps the part of its surface outside b, open where b cut it.
void PerformCsgClip(int object, int other);
// a's triangles inside b's box, when b is a box or a closed solid.
void PerformCsgClipMesh(int object, int other);

namespace vantor::objects::object {

enum class CsgOperation { kUnion = 1, kDifference = 2, kClip = 3, kRemoveInside = 4 };
// A changed mesh drops its vertex backup and a is re-batched; false when a check failed.
bool PerformObjectCsg(int a, int b, CsgOperation operation);

}  // namespace vantor::objects::object
