// D3DX meshes and buffers in system memory: create by vertex format or declaration, lock,
// clone into another format (elements matched by usage and index), normals from the faces,
// and X files in and out (every mesh of a file merged through its frame matrices; a mesh
// saved as X text with its normals, texture coordinates and colours).
//
// What a caller must know: the memory pool options (managed, system memory) are accepted
// and mean the same here, since every mesh lives in system memory; D3DXMESH_32BIT selects
// 32-bit indices, otherwise they are 16-bit and a mesh of more than 65,535 vertices is
// refused. Elements a clone adds are zero, except colours, which are opaque white.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/d3d9/d3d9.h"
#include "platform/d3dx/d3dx_buffer.h"
#include "platform/win32/com.h"
#include "platform/win32/types.h"

inline constexpr DWORD D3DXMESH_32BIT = 0x001;
inline constexpr DWORD D3DXMESH_SYSTEMMEM = 0x110;
inline constexpr DWORD D3DXMESH_MANAGED = 0x220;
inline constexpr int MAX_FVF_DECL_SIZE = MAXD3DDECLLENGTH + 1;
inline constexpr DWORD D3DXF_FILEFORMAT_BINARY = 0;
inline constexpr DWORD D3DXF_FILEFORMAT_TEXT = 1;

namespace vantor::platform::d3dxmesh {
// Limits of the meshes made here.
inline constexpr DWORD kMaxMeshVertices = 1u << 26;
inline constexpr DWORD kMaxMeshFaces = 1u << 26;
inline constexpr DWORD kMaxVertices16 = 65535;
}  // namespace vantor::platform::d3dxmesh

inline constexpr GUID IID_ID3DXMesh = {0x7A4E0E02, 0x2A00, 0x4B10, {0x9B, 0x10, 0x4D, 0x45, 0x53, 0x48, 0x00, 0x02}};

struct ID3DXMesh : IUnknown {
    virtual DWORD GetNumFaces() = 0;
    virtual DWORD GetNumVertices() = 0;
    virtual DWORD GetFVF() = 0;  // 0 when the declaration has no vertex-format equivalent
    virtual HRESULT GetDeclaration(D3DVERTEXELEMENT9 declaration[MAX_FVF_DECL_SIZE]) = 0;
    virtual DWORD GetNumBytesPerVertex() = 0;
    virtual DWORD GetOptions() = 0;
    virtual HRESULT GetDevice(IDirect3DDevice9** device) = 0;
    virtual HRESULT CloneMeshFVF(DWORD options, DWORD fvf, IDirect3DDevice9* device, ID3DXMesh** clone) = 0;
    virtual HRESULT CloneMesh(DWORD options, const D3DVERTEXELEMENT9* declaration, IDirect3DDevice9* device,
                              ID3DXMesh** clone) = 0;
    virtual HRESULT LockVertexBuffer(DWORD flags, void** data) = 0;
    virtual HRESULT UnlockVertexBuffer() = 0;
    // Three indices a face, 16- or 32-bit (D3DXMESH_32BIT).
    virtual HRESULT LockIndexBuffer(DWORD flags, void** data) = 0;
    virtual HRESULT UnlockIndexBuffer() = 0;
    virtual HRESULT LockAttributeBuffer(DWORD flags, DWORD** data) = 0;
    virtual HRESULT UnlockAttributeBuffer() = 0;
    // Three entries a face (edge i runs from corner i to corner i + 1): the face across that
    // edge, or 0xFFFFFFFF. Corners closer than epsilon on every axis count as one point.
    virtual HRESULT GenerateAdjacency(FLOAT epsilon, DWORD* adjacency) = 0;
    // For every vertex, the lowest-numbered vertex joined to it through shared edges.
    virtual HRESULT ConvertAdjacencyToPointReps(const DWORD* adjacency, DWORD* pointReps) = 0;

protected:
    ~ID3DXMesh() = default;
};

HRESULT D3DXCreateMeshFVF(DWORD faces, DWORD vertices, DWORD options, DWORD fvf, IDirect3DDevice9* device,
                          ID3DXMesh** mesh);
HRESULT D3DXCreateMesh(DWORD faces, DWORD vertices, DWORD options, const D3DVERTEXELEMENT9* declaration,
                       IDirect3DDevice9* device, ID3DXMesh** mesh);
HRESULT D3DXDeclaratorFromFVF(DWORD fvf, D3DVERTEXELEMENT9 declaration[MAX_FVF_DECL_SIZE]);
HRESULT D3DXFVFFromDeclarator(const D3DVERTEXELEMENT9* declaration, DWORD* fvf);
UINT D3DXGetDeclVertexSize(const D3DVERTEXELEMENT9* declaration, DWORD stream);
UINT D3DXGetDeclLength(const D3DVERTEXELEMENT9* declaration);
// Each vertex's NORMAL from the faces around it, weighted by their angle there, smoothed with the
// vertices at its position within the crease angle (platform/d3dxmath/d3dx_normals.h).
HRESULT D3DXComputeNormals(ID3DXMesh* mesh, const DWORD* adjacency);
// A mesh's material and the texture it names (null for none).
struct D3DXMATERIAL {
    D3DMATERIAL9 MatD3D;
    LPSTR pTextureFilename;
};

// adjacency, materials and effect instances may be null. The materials of every mesh come back
// one after another as D3DXMATERIAL entries (their texture names held in the same buffer) and
// each face's attribute names its entry; the X format keeps no ambient colour, which comes back
// 0. Effects come back empty and adjacency as 0xFFFFFFFF for every edge.
HRESULT D3DXLoadMeshFromXA(LPCSTR file, DWORD options, IDirect3DDevice9* device, ID3DXBuffer** adjacency,
                           ID3DXBuffer** materials, ID3DXBuffer** effectInstances, DWORD* materialCount,
                           ID3DXMesh** mesh);
HRESULT D3DXLoadMeshFromXInMemory(const void* data, DWORD size, DWORD options, IDirect3DDevice9* device,
                                  ID3DXBuffer** adjacency, ID3DXBuffer** materials, ID3DXBuffer** effectInstances,
                                  DWORD* materialCount, ID3DXMesh** mesh);
// Text format only (D3DXF_FILEFORMAT_TEXT). materials (D3DXMATERIAL[materialCount], may be null)
// are written as the mesh's material list, each face's attribute naming its material (an
// attribute past the list names the last); effect instances are not written.
HRESULT D3DXSaveMeshToX(LPCSTR file, ID3DXMesh* mesh, const DWORD* adjacency, const void* materials,
                        const void* effectInstances, DWORD materialCount, DWORD format);
