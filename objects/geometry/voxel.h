// Voxel shells and coverage: a mesh replaced by axis-aligned boxes of a grid carved by rays
// from its front and back along z (a coarse stand-in for detailed geometry), and a count of
// rays along the mesh box's thinnest axis telling how much of the box the mesh covers.
//
// What a caller must know: both read the mesh's triangles through its indices when it has
// them; the shell keeps the mesh's format, textures and material and replaces its geometry by
// the exposed faces of its boxes, in white. Coverage reads the mesh's stored bounds.
#pragma once

#include "objects/model/records.h"

namespace vantor::objects::geometry {

inline constexpr int kMostVoxelCells = 50;
inline constexpr int kFewestVoxelCellsXZ = 3;
inline constexpr int kFewestVoxelCellsY = 1;
inline constexpr float kSmallestVoxelCell = 1.0f;
// A hit this much past half a cell from the ray start is a surface inside the grid; nearer,
// the column is blocked from that side.
inline constexpr float kVoxelSurfaceMargin = 0.1f;
inline constexpr int kMostCoverageDivisions = 50;
inline constexpr int kFewestCoverageDivisions = 3;
inline constexpr float kSmallestCoverageStep = 1.0f;
inline constexpr float kCoverageReachPastBox = 12.5f;
inline constexpr int kEnclosureDivisions = 10;

// False (mesh unchanged) for a count above 50 or a mesh without positions; counts below the
// least are raised (x and z to 3, y to 1).
bool BuildVoxelShellMesh(model::MeshRecord* mesh, int cellsX, int cellsY, int cellsZ);
// 2 when more than 95 % of the rays hit the mesh, 1 when any did, else 0 (also for a division
// above 50); divisions below 3 count as 3.
int TestMeshCoverage(const model::MeshRecord* mesh, int divisionsX, int divisionsY, int divisionsZ);
// The box (in the mesh's coordinates) lies within the mesh's bounds and the mesh covers them.
bool MeshEnclosesBox(const model::MeshRecord* mesh, const D3DXVECTOR3& low, const D3DXVECTOR3& high);

}  // namespace vantor::objects::geometry
