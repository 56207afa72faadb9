// Reduced meshes for levels of detail: a simplified copy of a mesh with vertical skirts hanging
// from its outer border in x and z down to y = -1, so a reduced terrain patch shows no gap
// against its neighbours.
//
// What a caller must know: the copy is cleaned, welded and simplified by D3DX's progressive
// mesh to the target vertex count, clamped to what the simplifier can reach; the source mesh
// becomes a triangle list with identity indices (the D3DX bridge's side effect) and is
// otherwise kept. A copy whose skirted vertex numbers would pass 65,535 is refused.
#pragma once

#include "objects/model/records.h"

namespace vantor::objects::geometry {

inline constexpr float kReduceAdjacencyEpsilon = 0.0001f;
inline constexpr float kSkirtBorderDistance = 0.25f;
inline constexpr int kSkirtBorderVertices = 200;  // per border; later matches overwrite the last
inline constexpr float kSkirtBottom = -1.0f;
inline constexpr int kMaxSkirtedVertices = 65535;

// True with a new mesh in *out (the caller's); false and *out untouched on any failure.
// Without an out pointer the simplification runs and the answer is false.
bool ReduceMesh(model::MeshRecord* mesh, int targetVertices, model::MeshRecord** out);

}  // namespace vantor::objects::geometry
