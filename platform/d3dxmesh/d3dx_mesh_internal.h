// What the mesh class and the mesh algorithms share inside this library.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/d3dxmesh/d3dx_mesh.h"

namespace vantor::platform::d3dxmesh {

HRESULT MeshAdjacency(ID3DXMesh* mesh, float epsilon, DWORD* adjacency);
HRESULT MeshPointReps(ID3DXMesh* mesh, const DWORD* adjacency, DWORD* pointReps);
// Gives a mesh made here new vertices, faces and attributes (its declaration kept).
HRESULT ReplaceMeshGeometry(ID3DXMesh* mesh, DWORD vertices, const std::vector<uint8_t>& bytes,
                            const std::vector<uint32_t>& indices, const std::vector<DWORD>& attributes);

}  // namespace vantor::platform::d3dxmesh
