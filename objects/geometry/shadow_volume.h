// Stencil shadow volumes made on the processor: every triangle of a mesh gets three vertices
// of its own carrying the face normal, every edge two faces share gets a quad of two zero-area
// triangles joining the two faces' copies of it, and open edges are closed with patch
// triangles, so the volume is closed. Extruding moves each vertex away from the light, by the
// range where its face faces the light and a little otherwise, stretching the quads into the
// volume's side walls.
//
// What a caller must know: the vertex layout is position and normal (24 bytes, format 0x012);
// the result has (faces + open edges) x 3 vertices, the ones no patch used left zero, and
// 32-bit indices only past 65,535 vertices. The origin table names, for every vertex of the
// latest volume, the source vertex it was copied from. A skinned volume, once posed, is held in
// a compact form instead: positions only (12 bytes, format XYZ), a near and a far place for each
// source vertex its triangles use, and its triangles made again each pose (the caps and only the
// outline's quads): it draws its first drawVertexCount vertices and drawPrimitiveCount triangles.
#pragma once

#include <vector>

#include "objects/model/records.h"
#include "platform/d3dxmesh/d3dx_mesh.h"

namespace vantor::objects::geometry {

inline constexpr float kShadowAdjacencyEpsilon = 0.0001f;
inline constexpr float kShadowDefaultRange = 2000.0f;  // what a range of -1 means
inline constexpr float kShadowBackOffset = 0.2f;       // faces turned from the light move this far
inline constexpr int kShadowVertexBytes = 24;
inline constexpr int kShadowCompactVertexBytes = 12;  // a skinned volume's posed form: positions

// 0 with the volume in *result (the caller's), or a failure code with *result null (a failure
// of the last creation leaves the working mesh there with that code).
HRESULT GenerateShadowVolumeMesh(ID3DXMesh* source, ID3DXMesh** result);
const std::vector<int>& ShadowVertexOriginTable();
void FreeShadowVertexOriginTable();

// Poses a shadow mesh for a light: each vertex starts from the shadow mesh's backup (made
// first when missing), is skinned by the source mesh's bones when it has any (taken from the
// source's own vertices while they hold its processor skin of the present bones; each face
// then lit or not as a whole, by the normal of its posed corners), then moved away from the
// light along the line from the light through it (the light given in world space and brought
// into the mesh's space by the inverse of lightMatrix when one is given). A rigid volume's
// triangles stay as built, so its index buffer is filled once, and the joining quads the pose
// leaves flat cover no pixel; a skinned one is held compact (above) and draws only the
// triangles this pose gives an area. Always true.
bool ExtrudeShadowVolumeMesh(const D3DXVECTOR3& light, model::MeshRecord* mesh, float range,
                             model::MeshRecord* shadowMesh, const D3DXMATRIX* lightMatrix);

// The placement of a limb's volume: its combined matrix then the object's world matrix (the
// root's combined matrix is the identity, so a root volume sits at the world matrix); the
// world matrix alone for a skinned mesh, whose bones place it.
D3DXMATRIX ShadowVolumePlacement(const model::FrameRecord& frame, const D3DXMATRIX& world);
// A frame's processor-made volume (its shadow mesh's unscaled cull radius is -1) posed for a
// light at a world position; range -1 takes the shadow mesh's own range (its bounds radius).
// False when the frame has no such volume.
bool UpdateFrameShadowVolume(model::FrameRecord* frame, const D3DXMATRIX& world, const D3DXVECTOR3& light, float range);

}  // namespace vantor::objects::geometry
