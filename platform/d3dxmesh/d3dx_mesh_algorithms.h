// Mesh repair and simplification: cleaning back-facing pairs, welding vertices within
// epsilons, validation, and progressive meshes whose vertex count can be set between the
// simplifier's minimum and maximum.
//
// What a caller must know: the progressive mesh's levels are meshoptimizer's simplification
// (meshopt_simplify) of the full mesh, each attribute group on its own (its border held when
// there are several), stopping at a quarter of the mesh's extent of error: the vertices the
// adjacency joins are given one position, so texture and normal seams and open borders are
// kept, and no face flips. The least level is the most that bound lets go (not below the
// minimum asked). A vertex count between the least and the full one is met exactly: a level
// that keeps fewer vertices carries unused vertices of the full mesh to make up the count.
// Vertices that are kept keep their data unchanged. The attribute weights and vertex
// weights are not used.
#pragma once

#include "platform/d3dxmesh/d3dx_mesh.h"

inline constexpr DWORD D3DXCLEAN_BACKFACING = 0x1;
inline constexpr DWORD D3DXCLEAN_BOWTIES = 0x2;
inline constexpr DWORD D3DXMESHSIMP_VERTEX = 0x1;
inline constexpr DWORD D3DXMESHSIMP_FACE = 0x2;
inline constexpr DWORD D3DXMESH_VB_SHARE = 0x1000;
inline constexpr DWORD kNoNeighbour = 0xFFFFFFFF;
inline constexpr HRESULT D3DXERR_INVALIDMESH = HRESULT(0x88760B55);

struct D3DXWELDEPSILONS {
    FLOAT Position, BlendWeights, Normal, PSize, Specular, Diffuse, Texcoord[8], Tangent, Binormal, TessFactor;
};

struct D3DXATTRIBUTEWEIGHTS {
    FLOAT Position, Boundary, Normal, Diffuse, Specular, Texcoord[8], Tangent, Binormal;
};

inline constexpr GUID IID_ID3DXPMesh = {0x7A4E0E03, 0x2A00, 0x4B10, {0x9B, 0x10, 0x4D, 0x45, 0x53, 0x48, 0x00, 0x03}};

struct ID3DXPMesh : IUnknown {
    virtual DWORD GetNumFaces() = 0;     // at the current level
    virtual DWORD GetNumVertices() = 0;  // at the current level
    virtual DWORD GetFVF() = 0;
    virtual DWORD GetNumBytesPerVertex() = 0;
    virtual DWORD GetOptions() = 0;
    virtual DWORD GetMaxFaces() = 0;
    virtual DWORD GetMinFaces() = 0;
    virtual DWORD GetMaxVertices() = 0;
    virtual DWORD GetMinVertices() = 0;
    // Counts outside the minimum and maximum are clamped to them.
    virtual HRESULT SetNumVertices(DWORD vertices) = 0;
    virtual HRESULT SetNumFaces(DWORD faces) = 0;
    virtual HRESULT ClonePMeshFVF(DWORD options, DWORD fvf, IDirect3DDevice9* device, ID3DXPMesh** clone) = 0;
    // An ordinary mesh of the current level: its vertices and faces only.
    virtual HRESULT CloneMeshFVF(DWORD options, DWORD fvf, IDirect3DDevice9* device, ID3DXMesh** clone) = 0;

protected:
    ~ID3DXPMesh() = default;
};

// The second face of every pair that uses the same three vertices the other way round gets
// copies of them; the adjacency between the pair is cut. The result is a new mesh.
HRESULT D3DXCleanMesh(DWORD cleanType, ID3DXMesh* meshIn, const DWORD* adjacencyIn, ID3DXMesh** meshOut,
                      DWORD* adjacencyOut, ID3DXBuffer** errorsAndWarnings);
// Vertices at one point (from the adjacency, or by position without it) whose elements all
// lie within the epsilons are merged into the first of them; the mesh shrinks in place.
// The vertex remap holds, for each new vertex, the old vertex it was.
HRESULT D3DXWeldVertices(ID3DXMesh* mesh, DWORD flags, const D3DXWELDEPSILONS* epsilons, const DWORD* adjacencyIn,
                         DWORD* adjacencyOut, DWORD* faceRemap, ID3DXBuffer** vertexRemap);
// D3DXERR_INVALIDMESH for an index past the vertices or an adjacency that is not mutual.
HRESULT D3DXValidMesh(ID3DXMesh* mesh, const DWORD* adjacency, ID3DXBuffer** errorsAndWarnings);
HRESULT D3DXGeneratePMesh(ID3DXMesh* mesh, const DWORD* adjacency, const D3DXATTRIBUTEWEIGHTS* attributeWeights,
                          const FLOAT* vertexWeights, DWORD minValue, DWORD options, ID3DXPMesh** pmesh);
