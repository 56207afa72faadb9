// The bridge between the engine's meshes and D3DX meshes: an engine mesh into a D3DX mesh
// (optionally cloned into another format) and back, format changes, normals, the bone
// influences an effect skins with, merging an object's limbs into one mesh, and X mesh files.
//
// What a caller must know: the engine mesh handed to MeshToD3DXMesh becomes a triangle list
// and may gain an identity index list. A mesh of more than 65,535 vertices stores 7029 and
// makes no D3DX mesh. D3DX meshes made here are the caller's to release. A D3DX mesh whose
// format the engine mesh cannot take leaves the engine mesh as it was.
#pragma once

#include "objects/model/records.h"
#include "platform/d3dxmesh/d3dx_mesh.h"
#include "runtime/core/media_file.h"

namespace vantor::objects::geometry {

ID3DXMesh* MeshToD3DXMesh(model::MeshRecord* mesh, const D3DVERTEXELEMENT9* declaration, DWORD fvf);
// False (mesh unchanged) when there is no D3DX mesh or the engine mesh cannot be set up for it.
bool D3DXMeshToMesh(model::MeshRecord* mesh, ID3DXMesh* d3dx);

void ConvertMeshFvf(model::MeshRecord* mesh, DWORD fvf);
void ChangeMeshFvf(model::MeshRecord* mesh, DWORD fvf);  // frees the vertex backup first
void RestoreMeshFvf(model::MeshRecord* mesh);

void ComputeMeshNormalsD3DX(model::MeshRecord* mesh);
void AddMeshNormals(model::MeshRecord* mesh);  // appends a NORMAL element when there is none

// Up to four bones a vertex, heaviest first (the lowest bone on equal weights), written as
// float bone numbers and weights; influences past the D3DX mesh's vertices are skipped.
void WriteBoneInfluences(const model::MeshRecord* mesh, ID3DXMesh* d3dx, int weightOffset, int indexOffset, int stride);

// Every limb mesh of the object in one new mesh, placed by the limb's combined matrix and the
// object's rotation and scale (centred on the object, not placed in the world), in the first
// limb's format (0x112 when that one has a declaration); unindexed past 65,535 indices.
bool BuildMeshFromObject(model::MeshRecord** out, model::ObjectRecord* object);

// X mesh files: a new mesh from every mesh of the file (null and false when it cannot be
// read), and a mesh saved as X text (false for a mesh D3DX cannot take).
bool LoadXMesh(const char* file, model::MeshRecord** out);
bool LoadXMesh(vantor::core::MediaFile& media, model::MeshRecord** out);  // the caller's hooks
bool SaveXMesh(const char* file, model::MeshRecord* mesh);
bool FreeMeshRecord(model::MeshRecord* mesh);

}  // namespace vantor::objects::geometry
