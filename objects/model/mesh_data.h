// Mesh geometry in system memory: vertex layouts (FVF and declaration alike), set-up and
// sizes, strips and fans to lists, unindexing, copies whole, in ranges and through a matrix,
// single vertices, and the vertex backup animation starts from. Nothing here draws; the
// render library uploads the data and watches the two change bytes set here.
//
// Indices are 32-bit in every mesh. Set-up refuses more than kMaxIndices16 indices unless the
// caller asks for wide indices (model loaders); a mesh with at most kMaxVertices16 vertices is
// drawn from a 16-bit copy (CopyIndices16).
//
// Every size a caller gives is checked: negative counts, byte sizes past kMaxMeshBytes and
// formats whose layout check fails are refused and leave the mesh as it was. Range copies
// check both meshes' bounds.
#pragma once

#include <cstdint>
#include <vector>

#include "objects/model/records.h"

namespace vantor::objects::model {

// Float offsets of every vertex element of one format; 0 means absent except for x.
struct FvfLayout {
    int entry[48] = {};
    int StrideFloats() const { return entry[0]; }
    int StrideBytes() const { return entry[1]; }
    bool HasPosition() const { return entry[5] != 0; }
    bool HasNormal() const { return entry[12] != 0; }
};
enum FvfLayoutEntry : int {
    kLayoutStrideFloats = 0,
    kLayoutStrideBytes = 1,
    kLayoutX = 3,
    kLayoutY = 4,
    kLayoutZ = 5,
    kLayoutW = 6,
    kLayoutNormalX = 10,
    kLayoutNormalY = 11,
    kLayoutNormalZ = 12,
    kLayoutPointSize = 13,
    kLayoutDiffuse = 14,
    kLayoutSpecular = 15,
    kLayoutU = 16,  // + texture set
    kLayoutV = 24,
    kLayoutT3 = 32,
    kLayoutT4 = 40,
};

// True when the stride laid out equals D3DXGetFVFVertexSize of the format.
bool GetFvfLayout(DWORD fvf, FvfLayout& out);
// The mesh's format, or its declaration when the format is 0.
bool GetMeshVertexLayout(const MeshRecord& mesh, FvfLayout& out);
// The stride of a declaration: the end of its furthest element (0 for none).
int DeclarationStride(const std::vector<D3DVERTEXELEMENT9>& declaration);

enum class IndexWidth { k16, k32 };

// Set-up. All refuse (false, mesh unchanged) a null mesh, a negative count, more indices than
// the width allows, or vertex or index bytes past kMaxMeshBytes; new data is zeroed. Any
// change of the vertex data frees the vertex backup.
bool AllocateMeshData(MeshRecord* mesh, int vertexCount, int indexCount, IndexWidth width = IndexWidth::k16);
// Also refuses a format whose layout check fails.
bool SetupMesh(MeshRecord* mesh, DWORD fvf, int vertexCount, int indexCount, IndexWidth width = IndexWidth::k16);
// The declaration (ended by its end marker, at most kDeclarationElements) and its stride; the
// device object is made by the render library when the mesh is first drawn.
bool SetupMeshFromDeclaration(MeshRecord* mesh, const D3DVERTEXELEMENT9* declaration, int stride, int vertexCount,
                              int indexCount, IndexWidth width = IndexWidth::k16);

// Topology.
bool ConvertToTriangleList(MeshRecord* mesh);
// Each triangle's corners copied into their own vertices; the table gives, for each old
// vertex, the new number of the last corner made from it (-1 for vertices no triangle used).
void UnindexMesh(MeshRecord* mesh);
const std::vector<int>& VertexRemapTable();
void FreeVertexRemapTable();
void WeldMeshIndices(MeshRecord* mesh, float distance);

// Copies.
bool CopyMeshGeometry(MeshRecord* to, const MeshRecord* from, int indexCount, int vertexCount);
bool CloneMeshGeometry(MeshRecord* to, const MeshRecord* from);
bool FillMeshFromVertices(MeshRecord* mesh, DWORD fvf, int stride, const void* vertices, int vertexCount,
                          int primitiveType);
// Range copies: false (nothing written) when the range leaves either mesh or the strides differ.
bool CopyMeshVertices(MeshRecord* to, const MeshRecord* from, int firstVertex, int count);
bool CopyMeshIndices(MeshRecord* to, const MeshRecord* from, int firstIndex, int count);
// False (nothing changed) when the range leaves the mesh or a result leaves its vertices:
// the 16-bit wrap of the old arithmetic is refused, not stored.
bool OffsetMeshIndices(MeshRecord* mesh, int firstIndex, int count, int delta);
bool CopyTransformedMeshData(MeshRecord* to, const MeshRecord* from, const D3DXMATRIX* matrix, int indexCount,
                             int vertexCount);
bool CopyMeshWithMatrix(MeshRecord* to, const MeshRecord* from, const D3DXMATRIX* matrix);

// 16-bit drawing.
bool IndicesFit16(const MeshRecord& mesh);
// The indices as 16-bit values; false (out empty) when they do not fit.
bool CopyIndices16(const MeshRecord& mesh, std::vector<std::uint16_t>& out);

// Single vertices: false without data or outside the vertices of the given count.
bool WriteVertexPositionUV(DWORD fvf, void* vertices, int vertex, float x, float y, float z, float u, float v);
bool WriteVertex(DWORD fvf, void* vertices, int vertex, float x, float y, float z, float nx, float ny, float nz,
                 DWORD diffuse, float u, float v);
bool WriteMeshVertex(MeshRecord* mesh, int vertex, float x, float y, float z, float nx, float ny, float nz,
                     DWORD diffuse, float u, float v);
// The position of a vertex (the first three floats).
D3DXVECTOR3 VertexPosition(const MeshRecord& mesh, int vertex);

// Vertex backups. A restore copies only when the backup has the vertex data's size.
void BackupMeshVertices(MeshRecord* mesh);
bool RestoreMeshVertices(MeshRecord* mesh);
void RestoreObjectVertices(ObjectRecord* object);
void RefreshObjectBackups(ObjectRecord* object);

void MeshDataChanged(MeshRecord* mesh);

// Box, centre and radius over the vertex positions; empty bounds without vertices.
void ComputeMeshBounds(MeshRecord* mesh);

// An indexed mesh with several texture slots (one per material, `perMaterial` and
// `faceAttributes` giving each triangle's) becomes one material group per slot, its triangles
// gathered in slot order. Slots that all name the same texture fold into one.
void SplitMaterials(MeshRecord* mesh);

}  // namespace vantor::objects::model
