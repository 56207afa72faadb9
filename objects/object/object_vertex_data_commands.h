// Meshes by number (1 and up, outside any object) and the vertex-data commands: one mesh at a
// time, a limb's or a numbered one, is locked and read or written vertex by vertex and index
// by index, joined with another mesh or cut; unlocking tells the renderer what changed.
//
// Out-of-range vertex and index numbers are ignored by the writers and read as 0, without an
// error; so is an index value at or past the vertex count. A lock goes when its mesh or object
// is deleted. Edits that change the counts or the format make the vertex backup again.
#pragma once

int MeshExist(int mesh);
void DeleteMesh(int mesh);
// One mesh of all the object's limbs, placed by the limbs and the object's rotation and scale.
void MakeMeshFromObject(int mesh, int object);
// A simplified copy of mesh at newMesh, with skirts along its x and z borders down to y = -1.
void ReduceMesh(int mesh, int targetVertices, int newMesh);

// Modes: 0 the object re-batched on unlock (backups kept), 1 the vertices uploaded again, 2
// the vertex backup made again from the vertices, then uploaded.
void LockVertexDataForLimb(int object, int limb, int mode);
void LockVertexDataForLimb(int object, int limb);
void LockVertexDataForMesh(int mesh);
void UnlockVertexData();

void SetVertexDataPosition(int vertex, float x, float y, float z);
void SetVertexDataNormals(int vertex, float x, float y, float z);
void SetVertexDataDiffuse(int vertex, unsigned colour);
void SetVertexDataUV(int vertex, float u, float v);
// Stages 0..7; a mesh with fewer texture sets gains them (its other elements kept).
void SetVertexDataUV(int vertex, int stage, float u, float v);
void SetVertexDataSize(int vertex, float size);
// A value below 0, past the vertices or past 16 bits is refused and stores 7002.
void SetIndexData(int index, int value);
unsigned GetIndexData(int index);
int GetVertexDataVertexCount();
int GetVertexDataIndexCount();
float GetVertexDataPositionX(int vertex);
float GetVertexDataPositionY(int vertex);
float GetVertexDataPositionZ(int vertex);
float GetVertexDataNormalsX(int vertex);
float GetVertexDataNormalsY(int vertex);
float GetVertexDataNormalsZ(int vertex);
unsigned GetVertexDataDiffuse(int vertex);
float GetVertexDataU(int vertex);
float GetVertexDataV(int vertex);
float GetVertexDataU(int vertex, int stage);
float GetVertexDataV(int vertex, int stage);

// The numbered mesh's geometry appended to the locked mesh (its indices raised past the locked
// mesh's vertices); nothing changes when the join would pass 65,535 vertices or indices.
void AddMeshToVertexData(int mesh);
void DeleteMeshFromVertexData(int firstVertex, int endVertex, int firstIndex, int endIndex);
// Refused ("not supported") until the CSG library is in.
void PerformCsgUnionOnVertexData(int mesh);
void PerformCsgDifferenceOnVertexData(int mesh);
void PerformCsgClipOnVertexData(int mesh);
