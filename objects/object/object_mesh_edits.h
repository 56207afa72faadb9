// Vertex edits the texture commands make on every mesh: texture coordinates scrolled or scaled
// in one set, and normals smoothed where vertices share a position. The vertices are marked
// changed; the commands renew the backups.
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

}  // namespace vantor::objects::object
