// Making objects without a model file: from a mesh of the mesh table, from a limb of another
// object, an empty mesh of a given format, and the primitives. Shapes are centred on the
// object's origin, white, with one texture slot holding image 0; sizes are in object units.
// A number outside 1..22,000,000 stores 7006, a number in use 7007; a mesh that cannot be made
// stores 7002 (7029 for a sphere) and leaves the number free.
#pragma once

// An existing object's frames and meshes replaced by one empty mesh of the format and sizes,
// zero-filled, for the vertex-data commands to fill. Refused sizes or format: 7002, the
// object unchanged.
void MakeEmptyObject(int object, int fvf, int vertexCount, int indexCount);
void MakeObjectFromMesh(int object, int mesh, int image);
// The limb's shape as seen on the source (turned and scaled), its textures kept.
void MakeObjectFromLimb(int object, int source, int limb);
void MakeObjectSphere(int object, float diameter);  // 12 rows, 12 columns
void MakeObjectSphere(int object, float diameter, int rows, int columns);
void MakeObjectBox(int object, float width, float height, float depth);
void MakeObjectCube(int object, float size);
void MakeObjectPyramid(int object, float size);
void MakeObjectCylinder(int object, float size);  // open ends
void MakeObjectCone(int object, float size);      // open base
// Planes face -z and are drawn from both sides.
void MakeObjectPlane(int object, float width, float height);
void MakeObjectSquarePlane(int object, int size);
void MakeObjectTriangle(int object, float x1, float y1, float z1, float x2, float y2, float z2, float x3, float y3,
                        float z3);
