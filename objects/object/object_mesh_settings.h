// The per-mesh settings the appearance and texture commands apply to every mesh of an object:
// render flags, culling, sampling, materials and colours, texture slots and stages, cube slots,
// and the render manager's marks. They belong to the render library and carry its names and
// namespace; they live here until that library is part of the tree, and then give way to its
// objects/render/mesh_settings.h and render_manager.h. They only store values in the records;
// drawing turns them into device states. None checks its mesh: the commands pass only meshes
// they checked.
//
// A texture slot's image texture is the image library's (not owned); its extra texture (a cube
// map) is owned by the slot: each slot that holds one holds a reference of its own.
#pragma once

#include "objects/model/records.h"

namespace vantor::objects::render {

using vantor::objects::model::MeshRecord;
using vantor::objects::model::ObjectRecord;

// Render flags.
void SetMeshCullMode(MeshRecord* mesh, int direction);  // 0 or less: off, the direction kept
void SetMeshDepthBias(MeshRecord* mesh, BYTE on, float slopeScaleBias, float depthBias);

// Sampling: slots the mesh does not have are left alone.
void SetMeshTextureFiltering(MeshRecord* mesh, int slot, int mode);  // filters = mode + 1
void SetMeshTextureAddressing(MeshRecord* mesh, int slot, int addressMode, int mipFilter);

// Materials and colours (components are bytes / 255).
void SetDefaultMaterial(D3DMATERIAL9& material);
void SetMaterialColor(D3DMATERIAL9& material, DWORD colour);
void SpreadMaterialToGroups(MeshRecord* mesh);
void SetMeshDiffuseColor(MeshRecord* mesh, DWORD colour);
void SetMeshAmbientColor(MeshRecord* mesh, DWORD colour);
void SetMeshSpecularColor(MeshRecord* mesh, DWORD colour);
void SetMeshEmissiveColor(MeshRecord* mesh, DWORD colour);
void SetMeshSpecularPower(MeshRecord* mesh, float power);
void SetMeshAlphaFactor(MeshRecord* mesh, float percent);
void SetMeshDiffuse(MeshRecord* mesh, DWORD colour);  // every vertex's diffuse word
void SetMeshColorIntensity(MeshRecord* mesh, float intensity);
// One plain slot, material the default with the colour as diffuse.
void SetMeshColour(MeshRecord* mesh, DWORD argb);

// Texture slots.
bool ResetMeshTextures(MeshRecord* mesh);  // exactly one plain slot
void SetMeshTexture(MeshRecord* mesh, int slot, int image);
void SetMeshTextureOrReset(MeshRecord* mesh, int slot, int image);  // slot -1: reset, then slot 0
void SetMeshTextureStage(MeshRecord* mesh, int slot, int colourOperation, int coordinateMode, int image);
// The slot takes a reference of its own on the cube texture.
void SetMeshCubeTexture(MeshRecord* mesh, int slot, IDirect3DBaseTexture9* cube);
// A cube texture (edge the first image's width, one level) whose face k is image k's level 0;
// null without a device or a first image. The caller owns the reference.
IDirect3DCubeTexture9* MakeCubeTextureFromImages(const int images[6]);

// The render manager's marks: what is drawn, or how the meshes are batched, changed.
void ObjectRemovedFromRender(ObjectRecord* object);
void CheckObjectRebatch(ObjectRecord* object);
void MarkOrderDirty();

}  // namespace vantor::objects::render
