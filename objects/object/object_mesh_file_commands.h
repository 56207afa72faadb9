// Meshes by number from and to X files, and meshes turned into voxel shells. A mesh that
// cannot be loaded stores 7003 and leaves its number free.
#pragma once

void LoadMesh(const char* file, int mesh);
// As X text; a mesh D3DX cannot take (over 65,535 vertices) writes nothing.
void SaveMesh(const char* file, int mesh);
// The mesh's geometry replaced by boxes of up to 50 cells a side carved from it by rays along
// z; the last two numbers are taken and not used.
void MakeVoxelMesh(int mesh, int cellsX, int cellsY, int cellsZ, int unusedA, int unusedB);

namespace vantor::objects::object {
// Every triangle gets its own three vertices.
void MakeMeshUnindexed(int mesh);
}  // namespace vantor::objects::object
