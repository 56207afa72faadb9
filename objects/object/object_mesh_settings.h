// The per-mesh operations the appearance and texture commands apply to every mesh of an
// object: render flags, culling, sampling, materials and colours, texture slots and stages,
// cube slots, texture-coordinate edits and normal smoothing. They only store values in the
// mesh record; the renderer turns them into device states when it draws. None checks its
// mesh: the commands pass only meshes they checked.
//
// A texture slot's image texture is the image library's (not owned); its extra texture (a cube
// map) is owned by the slot: each slot that holds one holds a reference of its own.
#pragma once

#include "objects/model/records.h"

namespace vantor::objects::object {

using vantor::objects::model::MeshRecord;
using vantor::objects::model::ObjectRecord;

// Render flags.
void SetMeshCullMode(MeshRecord& mesh, int direction);  // 0 or less: off, the direction kept
void SetMeshDepthBias(MeshRecord& mesh, BYTE on, float slopeScale, float bias);

// Sampling: slots the mesh does not have are left alone.
void SetMeshTextureFiltering(MeshRecord& mesh, int slot, int mode);  // filters = mode + 1
void SetMeshTextureAddressing(MeshRecord& mesh, int slot, int addressMode, int mipFilter);

// Materials and colours (components are bytes / 255).
void SetDefaultMaterial(D3DMATERIAL9& material);
void SetMaterialColor(D3DMATERIAL9& material, DWORD colour);
void SpreadMaterialToGroups(MeshRecord& mesh);
enum class MaterialPart { kDiffuse, kAmbient, kSpecular, kEmissive };
void SetMeshMaterialColor(MeshRecord& mesh, MaterialPart part, DWORD colour);
void SetMeshSpecularPower(MeshRecord& mesh, float power);
void SetMeshAlphaFactor(MeshRecord& mesh, float percent);
void SetMeshDiffuse(MeshRecord& mesh, DWORD colour);  // every vertex's diffuse word
void SetMeshColorIntensity(MeshRecord& mesh, float intensity);
// One plain slot, material the default with the colour as diffuse.
void SetMeshColour(MeshRecord& mesh, DWORD colour);

// Texture slots.
void ResetMeshTextures(MeshRecord& mesh);  // exactly one plain slot
void SetMeshTexture(MeshRecord& mesh, int slot, int image);
void SetMeshTextureOrReset(MeshRecord& mesh, int slot, int image);  // slot -1: reset, then slot 0
void SetMeshTextureStage(MeshRecord& mesh, int slot, int operation, int coordinateMode, int image);
// The slot takes a reference of its own on the cube texture.
void SetMeshCubeTexture(MeshRecord& mesh, int slot, IDirect3DBaseTexture9* cube);

// Vertex edits of one texture-coordinate set (sets past the format's first three, and
// declaration meshes, are left alone; the vertices are marked changed in every case).
void ScrollMeshUV(MeshRecord& mesh, int set, float du, float dv);
void ScaleMeshUV(MeshRecord& mesh, int set, float su, float sv);
// Normals of vertices at the same position averaged when they differ by at most the threshold.
void SmoothMeshNormals(MeshRecord& mesh, float threshold);

}  // namespace vantor::objects::object
