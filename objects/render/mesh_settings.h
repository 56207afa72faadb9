// The per-mesh settings the object commands change on every mesh of an object: texture slots,
// cube textures and plain colours, materials and their colours, alpha factors, vertex colours,
// render flags, texture sampling, the shader binding, and the copy of render properties from
// one mesh to another. They store values in the MeshRecord; drawing turns them into states.
// Setters do not check their mesh (the commands pass existing ones); slot setters ignore slot
// numbers at or past the slot count.
#pragma once

#include "objects/model/records.h"

namespace vantor::objects::render {

using vantor::objects::model::MeshRecord;

// Progress codes written to the core's last-step word while an image is set on a slot.
constexpr int kStepSetTexture = 11012;
constexpr int kStepSlotsGrown = 11013;
constexpr int kStepSlotStaged = 11014;
constexpr int kStepTextureTaken = 11015;
constexpr int kStepTextureSet = 11016;

// Texture slots.
bool ResetMeshTextures(MeshRecord* mesh);
bool SetMeshTextureCount(MeshRecord* mesh, int count);
void SetMeshTexture(MeshRecord* mesh, int slot, int image);
void SetMeshTextureOrReset(MeshRecord* mesh, int slot, int image);
void SetMeshTextureStage(MeshRecord* mesh, int slot, int colourOperation, int coordinateMode, int image);
// The slot holds a reference of the cube texture (released with the slot).
void SetMeshCubeTexture(MeshRecord* mesh, int slot, IDirect3DBaseTexture9* cube);
void SetMeshColour(MeshRecord* mesh, DWORD argb);
// A cube texture (edge the first image's width, one level) whose face k is image k's level 0;
// null without a device or a first image. The caller owns the reference.
IDirect3DCubeTexture9* MakeCubeTextureFromImages(const int images[6]);

// Colours and materials.
float ColorToAlpha(DWORD colour);
float ColorToRed(DWORD colour);
float ColorToGreen(DWORD colour);
float ColorToBlue(DWORD colour);
void SetDefaultMaterial(D3DMATERIAL9& material);
void SetMaterialColor(D3DMATERIAL9& material, DWORD colour);
void SetMeshDiffuseColor(MeshRecord* mesh, DWORD colour);
void SetMeshAmbientColor(MeshRecord* mesh, DWORD colour);
void SetMeshSpecularColor(MeshRecord* mesh, DWORD colour);
void SetMeshEmissiveColor(MeshRecord* mesh, DWORD colour);
void SetMeshSpecularPower(MeshRecord* mesh, float power);
void SpreadMaterialToGroups(MeshRecord* mesh);
void SetMeshAlphaFactor(MeshRecord* mesh, float percent);
void SetMeshDiffuse(MeshRecord* mesh, DWORD colour);
void SetMeshColorIntensity(MeshRecord* mesh, float intensity);
void FillPowerRampTexel(D3DXVECTOR4* out, float u, float v, float texelSize, float exponent);

// Render flags.
void SetMeshWireframe(MeshRecord* mesh, BYTE on);
void SetMeshTransparency(MeshRecord* mesh, BYTE on);
void SetMeshCulling(MeshRecord* mesh, BYTE on);
void SetMeshDepthRead(MeshRecord* mesh, BYTE on);
void SetMeshDepthWrite(MeshRecord* mesh, BYTE on);
void SetMeshLighting(MeshRecord* mesh, BYTE on);
void SetMeshFog(MeshRecord* mesh, BYTE on);
void SetMeshAmbient(MeshRecord* mesh, BYTE on);
void SetMeshAlphaTestMode(MeshRecord* mesh, int mode);
void HideMesh(MeshRecord* mesh);
void ShowMesh(MeshRecord* mesh);
void SetMeshCullMode(MeshRecord* mesh, int direction);
void SetMeshDepthBias(MeshRecord* mesh, BYTE on, float slopeScaleBias, float depthBias);

// Texture sampling.
void SetMeshTextureFiltering(MeshRecord* mesh, int slot, int mode);
void SetMeshTextureAddressing(MeshRecord* mesh, int slot, int addressMode, int mipFilter);

// Shader and effect binding.
void ReleaseMeshEffect(MeshRecord* mesh);
void ClearMeshVertexShader(MeshRecord* mesh);
void SetMeshPixelShader(MeshRecord* mesh, IDirect3DPixelShader9* shader);
void ClearMeshPixelShader(MeshRecord* mesh);
// Puts a vertex shader and its declaration on a mesh with count texture stages modulating
// the texture by the diffuse colour (then by the stage before); false, the mesh without a
// shader, when the device has no vertex shaders. The mesh takes a reference of each.
bool SetMeshVertexShader(MeshRecord* mesh, IDirect3DVertexShader9* shader, IDirect3DVertexDeclaration9* declaration,
                         int count);
bool HasVertexShader11();
bool HasPixelShader11();

void CopyMeshProperties(MeshRecord* to, const MeshRecord* from);

}  // namespace vantor::objects::render
