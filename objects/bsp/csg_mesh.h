// Mesh operations the solid-geometry operations share: positions (and normals) through a
// matrix, the exact vertex comparison of the weld, a triangle list welded back into a mesh, and
// removing A's triangles that lie inside a solid B's box.
#pragma once

#include <vector>

#include "objects/bsp/bsp_geometry.h"
#include "objects/model/records.h"

namespace vantor::objects::bsp {

using vantor::objects::model::MeshRecord;

// Every vertex position through the matrix; a mesh without positions is left as it is.
void TransformMeshPositions(MeshRecord* mesh, const D3DXMATRIX& matrix);
// Every normal through the matrix's inverse transpose, normalised; without normals nothing.
void TransformMeshNormals(MeshRecord* mesh, const D3DXMATRIX& inverseTranspose);
// Position, normal and texture coordinate all exactly equal.
bool VerticesEqual(const cVertex& a, const cVertex& b);
// The sequence welded (each vertex numbered by the first equal one) into the mesh as a 16-bit
// indexed triangle list in the compiler's format; false, the mesh unchanged, when it does not fit.
bool RebuildMeshFromTriangles(MeshRecord* mesh, const std::vector<cVertex>& sequence);
// Makes a solid-geometry result watertight: corners nearer than the tolerance become one, a
// corner lying on another triangle's edge splits that edge (no T-junctions), and triangles
// that collapse, repeat or cancel (the same corners both ways round) go. For a solid (not a
// clip's open surface) walls of no thickness go too, and the small holes the float cuts left
// are closed by a fan over each rim. Corners at one of the fixed positions (the operands' own)
// neither move nor join each other. False, the sequence unchanged, when memory runs out.
bool CloseSurface(std::vector<cVertex>& sequence, float tolerance, bool solid,
                  const std::vector<cVector3>* fixedCorners = nullptr);
// The solid-geometry command's fourth operation: A's triangles inside B's world box (grown by
// kRemoveInsideMargin) removed when B is a box or covers the coverage grid.
bool CsgRemoveInside(MeshRecord* a, const D3DXMATRIX& worldA, MeshRecord* b, const D3DXMATRIX& worldB);

}  // namespace vantor::objects::bsp
