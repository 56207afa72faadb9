// The shared mesh buffers: meshes of one vertex format packed one after another into device
// vertex and index buffers (creation mode 0), or each in buffers of its own size (mode 1, the
// default). Each mesh remembers its place in a BufferSlot the render library owns; a node
// whose mesh leaves is released whole, and the meshes that shared it are marked and placed
// again. Vertex buffers are locked at most once a frame (one upload per node) and unlocked in
// one sweep before drawing.
#pragma once

#include <cstdint>
#include <vector>

#include "objects/model/records.h"
#include "platform/win32/com.h"

namespace vantor::objects::render {

using vantor::objects::model::MeshRecord;
using vantor::objects::model::ObjectRecord;

struct VertexBufferNode {
    DWORD fvf = 0;                               // 0: the declaration describes the vertices
    std::vector<D3DVERTEXELEMENT9> declaration;  // for fvf 0, compared element by element
    ComRef<IDirect3DVertexDeclaration9> declarationObject;
    unsigned used = 0;          // 32-bit words filled
    unsigned capacity = 0;      // vertices
    unsigned verticesUsed = 0;  // vertices filled
    ComRef<IDirect3DVertexBuffer9> buffer;
    bool locked = false;
    BYTE* lockedData = nullptr;  // the byte at lockedFrom
    std::uint64_t lockedFrom = 0;
};

struct IndexBufferNode {
    unsigned capacity = 0;  // indices
    unsigned used = 0;
    bool wide = false;  // 32-bit indices (a mesh too large for 16-bit draws, in its own node)
    ComRef<IDirect3DIndexBuffer9> buffer;
};

struct BufferSlot {
    IDirect3DVertexBuffer9* vertexBuffer = nullptr;  // the node's
    IDirect3DIndexBuffer9* indexBuffer = nullptr;    // the node's, or none
    int primitiveType = 0;
    int startVertex = 0;  // relative to the base vertex when indexed
    int drawVertexCount = 0;
    int startIndex = 0;
    int drawPrimitiveCount = 0;
    int stride = 0;
    int baseVertex = 0;  // indexed meshes: the node's vertex count before the mesh
    bool own = false;    // the nodes are the mesh's alone
    VertexBufferNode* vertexNode = nullptr;
    IndexBufferNode* indexNode = nullptr;
};

inline BufferSlot* SlotOf(const MeshRecord* mesh) {
    return mesh ? static_cast<BufferSlot*>(mesh->bufferSlot) : nullptr;
}

// Calls visit(mesh) for each filled mesh slot of every frame of the object (mesh, shadow,
// bounds box, bounds sphere, two detail meshes).
template <typename Visitor>
void ForEachFrameMesh(ObjectRecord* object, Visitor&& visit) {
    for (vantor::objects::model::FrameRecord* f : object->frameList) {
        if (!f) continue;
        for (MeshRecord* m :
             {f->mesh, f->shadowMesh, f->boundsBoxMesh, f->boundsSphereMesh, f->detailMesh1, f->detailMesh2})
            if (m) visit(m);
    }
}

VertexBufferNode* AcquireVertexBuffer(DWORD fvf, const std::vector<D3DVERTEXELEMENT9>* declaration, int stride,
                                      int vertexCount, int indexCount, bool own, int primitiveType, bool indexed);
IndexBufferNode* AcquireIndexBuffer(int indexCount, bool own, bool wide);
bool AddMeshToBuffers(MeshRecord* mesh, bool own);
bool AddObjectToBuffers(ObjectRecord* object);
bool RemoveMeshFromBuffers(MeshRecord* mesh, bool markSharers);
bool RemoveObjectFromBuffers(ObjectRecord* object);
bool MarkMeshesSharing(const VertexBufferNode* vertexNode, const IndexBufferNode* indexNode);
bool ReAddMarkedMeshes();
// While a hold lives, the meshes a removal marks wait, and are placed again when the last hold
// ends: a run of deletions from one shared node then places its survivors once, not once per
// deletion (which made deleting thousands of shared objects quadratic).
class ReAddHold {
public:
    ReAddHold();
    ~ReAddHold();
    ReAddHold(const ReAddHold&) = delete;
    ReAddHold& operator=(const ReAddHold&) = delete;
};
// Places the waiting meshes now, hold or not (before code that may look at them runs).
bool PlaceMarkedMeshesNow();
void RemoveAndReAddObject(ObjectRecord* object);
// A node is locked from the first vertex changed to the end of what its meshes fill, so only
// changed bytes and those after them go to the device. A whole mesh's upload sends its indices
// too; UploadMeshVerticesOnly is for a mesh whose indices stay as they were placed.
bool UploadMeshVertices(MeshRecord* mesh);
bool UploadMeshVerticesOnly(MeshRecord* mesh);
// The vertices and indices a mesh draws (its first drawVertexCount vertices and
// drawPrimitiveCount x 3 indices of a triangle list), for one whose triangles change each pose.
bool UploadMeshDrawnRange(MeshRecord* mesh);
bool UploadMeshVertexRange(MeshRecord* mesh, int firstVertex, int endVertex);
bool UnlockVertexBuffers();
void CheckObjectRebatch(ObjectRecord* object);
void MarkObjectRebatch(ObjectRecord* object);
// Every slot and node released (teardown, device loss).
void ReleaseAllBuffers();

// Installs the release of a freed mesh's slot in the model library.
void InstallSlotRelease();

// Counts of the pools, for tests and statistics.
int VertexNodeCount();
int IndexNodeCount();

}  // namespace vantor::objects::render
