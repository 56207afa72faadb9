// Vertex edits the texture commands make on every mesh: texture coordinates scrolled or scaled
// in one set, and normals smoothed where vertices share a position. The vertices are marked
// changed; the commands renew the backups. Also the whole-mesh edits of the vertex-data
// commands: joining two meshes and cutting ranges out of one.
#pragma once

#include "objects/model/records.h"

namespace vantor::objects::object {

using vantor::objects::model::MeshRecord;

// Sets past the format's first three, and declaration meshes, are left alone (the vertices are
// marked changed in every case).
void ScrollMeshUV(MeshRecord& mesh, int set, float du, float dv);
void ScaleMeshUV(MeshRecord& mesh, int set, float su, float sv);
// Normals of vertices at the same position averaged when they differ by at most the threshold.
void SmoothMeshNormals(MeshRecord& mesh, float threshold);

// a's vertices then b's (in a's format), a's indices then b's raised by a's vertex count; a
// mesh without indices counts as listing its vertices in order. Built aside first: false with
// a unchanged when either is missing, b cannot take a's format, or the result would pass
// 65,535 vertices or indices (that one stores 7002: no mesh can be set up so). Marks a for a
// re-batch.
bool MergeMeshes(MeshRecord* a, MeshRecord* b);
// Cuts vertices [firstVertex, endVertex) and indices [firstIndex, endIndex); index values at
// or past endVertex drop by the cut. False (nothing changed) for a missing mesh or ranges
// that are reversed, negative or past the counts.
bool DeleteMeshRange(MeshRecord* mesh, int firstVertex, int endVertex, int firstIndex, int endIndex);

// Single vertices, unchecked (the commands check the number): the position whenever the layout
// has one; the normal, diffuse colour and first texture set only with their format bits. The
// vertices are marked changed also when nothing was written.
void SetVertexPosition(MeshRecord& mesh, int vertex, float x, float y, float z);
void SetVertexNormal(MeshRecord& mesh, int vertex, float x, float y, float z);
void SetVertexDiffuse(MeshRecord& mesh, int vertex, DWORD colour);
void SetVertexUV(MeshRecord& mesh, int vertex, float u, float v);

// The vertex-data lock let go when its object or mesh goes (either may be null).
void ForgetVertexDataLock(const vantor::objects::model::ObjectRecord* object, const MeshRecord* mesh);

}  // namespace vantor::objects::object
