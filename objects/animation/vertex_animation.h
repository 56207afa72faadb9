// Vertex animation, run before an object is drawn: the detail level from the camera distance,
// then for each mesh one of three kinds, always from the unposed vertices (the vertex backup,
// or the pose meshes) and never from the last result:
// - pose morphing: a mesh without bones that carries pose frames blends its positions between
//   the two poses around the current frame;
// - sampled matrices: an animation whose first track is sampled moves every vertex of every
//   mesh by the matrix its table row assigns to it (rows and matrix numbers read inside their
//   tables only);
// - skinning on the processor: a mesh with bones blends each vertex over its bones' matrices
//   (weights as stored, blended normals not renormalised), unless the mesh's effect skins.
// Skinning and sampled matrices run only when the pose changed; morphing while the object
// plays or its frame changed. Each marks the mesh's vertices changed for the upload. The
// scratch the skinning needs is kept between calls: a frame allocates nothing.
#pragma once

#include "objects/model/records.h"

namespace vantor::objects::animation {

using vantor::objects::model::FrameRecord;
using vantor::objects::model::MeshRecord;
using vantor::objects::model::ObjectRecord;

// 0 below the near distance (or with none), 1 below the far distance (or with none), else 2.
void UpdateDetailLevel(ObjectRecord* object);
// The mesh a frame draws at the object's detail level (null when that slot is empty).
MeshRecord* DetailMeshOf(const ObjectRecord* object, FrameRecord* frame);
void PoseObject(ObjectRecord* object);
// The whole object at a frame, whatever it showed before: keys, frame matrices and the
// vertices of every frame's mesh. The bounds use it to sample an animation; the object is
// marked changed, so the next update poses it at its own frame again.
void PoseObjectAtFrame(ObjectRecord* object, float frame);
bool AnimateMeshVertices(ObjectRecord* object, FrameRecord* frame, MeshRecord* mesh);
bool AnimateFrameMeshVertices(ObjectRecord* object, FrameRecord* frame);
void MorphMeshVertices(ObjectRecord* object, FrameRecord* frame);
void ApplySampledMatrixAnimation(ObjectRecord* object);
void SkinMesh(MeshRecord* mesh);

// (x, y, z, 1) x matrix, the first three components kept.
D3DXVECTOR3* TransformPoint(D3DXVECTOR3* out, const D3DXVECTOR3* point, const D3DXMATRIX* matrix);
// The matrix applied to a column vector (translation in the fourth column), as the sampled
// tables are stored.
void TransformPointByRows(float x, float y, float z, const D3DXMATRIX& matrix, D3DXVECTOR3& out);

}  // namespace vantor::objects::animation
