// The primitive mesh builders: plains, boxes, pyramids, spheres, cylinders, cones and single
// triangles, written through SetupMesh and WriteVertex (positions, normals, one colour and one
// set of texture coordinates, as far as the format has them). With the set-up flag clear a
// builder rewrites the mesh's existing data in place; the mesh must then already have the
// format and at least the counts the shape needs, else nothing is written and the result is
// false. Set-up failures report 7002 (7029 for spheres) and leave the mesh as it was.
#pragma once

#include "objects/model/records.h"

namespace vantor::objects::model {

constexpr DWORD kWhite = 0xFFFFFFFFu;

bool BuildPlainMesh(MeshRecord* mesh, float halfWidth, float halfHeight);
bool BuildPlainMeshReversed(MeshRecord* mesh, float halfWidth, float halfHeight);
bool BuildBoxMesh(bool setUp, MeshRecord* mesh, float x1, float y1, float z1, float x2, float y2, float z2, DWORD fvf,
                  DWORD colour);
bool BuildPyramidMesh(MeshRecord* mesh, bool setUp, float halfSize, DWORD fvf, DWORD colour);
// Rings and segments below 1 are refused (7029).
bool BuildSphereMesh(bool setUp, MeshRecord* mesh, float x, float y, float z, float radius, int rings, int segments,
                     DWORD fvf, DWORD colour);
// 31 columns of two vertices as one strip; the ends are open. Radius and half height size / 2.
bool BuildCylinderMesh(MeshRecord* mesh, float size);
// Eleven side triangles from the apex; the base is open. Radius and half height size / 2.
bool BuildConeMesh(MeshRecord* mesh, float size);
bool BuildTriangleMesh(MeshRecord* mesh, const D3DXVECTOR3& a, const D3DXVECTOR3& b, const D3DXVECTOR3& c);

// The box faces whose flags are set, in the order -z, +z, +y, -y, +x, -x, written at the
// cursors through the mesh's own layout; false (nothing written) when they do not fit.
struct BoxFaceFlags {
    bool minusX = false, plusX = false, minusY = false, plusY = false, plusZ = false, minusZ = false;
};
bool WriteBoxFaces(MeshRecord* mesh, int& vertexCursor, int& indexCursor, float x1, float y1, float z1, float x2,
                   float y2, float z2, DWORD colour, const BoxFaceFlags& faces);

}  // namespace vantor::objects::model
