// The vertex and index node pools and the mesh slots in them.
#include "objects/render/buffers.h"

#include <algorithm>
#include <cstring>

#include "objects/geometry/buffer_copies.h"
#include "objects/model/mesh_data.h"
#include "objects/model/tables.h"
#include "objects/render/render_hooks.h"
#include "objects/render/render_manager.h"

namespace vantor::objects::render {
namespace {

namespace model = vantor::objects::model;

// Armed by a test and spent by AcquireIndexBuffer on its next call with a device and a positive
// index count. It is tested before the shared nodes are searched, so that call answers null even
// where a node had room.
bool gFailNextIndexBuffer = false;
// Read only as zero or not: PlaceMarkedMeshesNow skips its walk over the objects at zero.
int gMarked = 0;      // meshes waiting to be placed again
int gReAddHolds = 0;  // live ReAddHolds
int gNodeLocks = 0;   // node locks taken, counted for the one-upload-per-node tests
std::uint64_t gNodeLockedBytes = 0;
// Nodes locked since the last unlock sweep: most frames upload nothing, and the sweep would
// visit every node for none.
int gLockedSinceSweep = 0;

// Elements are compared as raw bytes and in order, so the same elements listed in another order
// count as another format. Two empty lists match; a null b matches nothing.
bool SameDeclaration(const std::vector<D3DVERTEXELEMENT9>& a, const std::vector<D3DVERTEXELEMENT9>* b) {
    if (!b || a.size() != b->size()) return false;
    return a.empty() || std::memcmp(a.data(), b->data(), a.size() * sizeof(D3DVERTEXELEMENT9)) == 0;
}

// Erasing the entry destroys the node and drops its reference on the device buffer, so raw
// pointers to either must not be used afterwards. A null node, or one already gone, is not found
// and nothing changes.
template <typename Node>
void ReleaseNode(std::vector<std::unique_ptr<Node>>& list, const Node* node) {
    auto it = std::find_if(list.begin(), list.end(), [&](const std::unique_ptr<Node>& n) { return n.get() == node; });
    if (it != list.end()) list.erase(it);
}

// Only the mesh's record of its place goes; the space it filled in the nodes stays counted as
// used. A mesh without a slot may be passed, a null mesh may not.
void FreeSlot(MeshRecord* mesh) {
    delete SlotOf(mesh);
    mesh->bufferSlot = nullptr;
}

// The mesh's slot goes with its contents; nodes of its own go with it (shared ones stay for
// their other meshes until the pool is rebuilt).
void ReleaseSlotOfFreedMesh(MeshRecord& mesh) {
    BufferSlot* slot = SlotOf(&mesh);
    if (!slot) return;
    if (slot->own) {
        RenderManager& m = Manager();
        ReleaseNode(m.vertexNodes, slot->vertexNode);
        ReleaseNode(m.indexNodes, slot->indexNode);
    }
    FreeSlot(&mesh);
}

// Whether the mesh must be drawn with 32-bit indices (too many vertices for a 16-bit node).
bool NeedsWideIndices(const MeshRecord* mesh) {
    return mesh->indexCount > 0 &&
           (unsigned(mesh->vertexCount) > kSharedVertexNodeCapacity || !model::IndicesFit16(*mesh));
}

// The object is made once and kept on the mesh. Without a device, or when creation fails, the
// answer is null and a later call tries again.
IDirect3DVertexDeclaration9* DeclarationObjectFor(MeshRecord* mesh) {
    if (mesh->fvf != 0 || mesh->declarationObject || mesh->declaration.empty()) return mesh->declarationObject.Get();
    IDirect3DDevice9* d = Manager().device;
    if (d) d->CreateVertexDeclaration(mesh->declaration.data(), mesh->declarationObject.Put());
    return mesh->declarationObject.Get();
}

}  // namespace

// Answers a shared node of the same format with room, or makes a new one and adds it to the pool.
// The fill counts are left alone: AddMeshToBuffers raises them once the mesh is in. Null means no
// place was found.
VertexBufferNode* AcquireVertexBuffer(DWORD fvf, const std::vector<D3DVERTEXELEMENT9>* declaration, int stride,
                                      int vertexCount, int indexCount, bool own, int primitiveType, bool indexed) {
    RenderManager& m = Manager();
    IDirect3DDevice9* d = m.device;
    if (!d || (!fvf && (!declaration || declaration->empty())) || stride <= 0 || vertexCount <= 0) return nullptr;
    const DWORD primitives = DWORD((indexCount ? indexCount : vertexCount) / 3);
    // Primitives are counted as triangles, so 30000 indices make 10000; a device limit of 0 is
    // taken as no limit.
    if (m.caps.MaxPrimitiveCount && primitives > m.caps.MaxPrimitiveCount) return nullptr;
    const unsigned count = unsigned(vertexCount);
    if (!own) {
        for (auto& node : m.vertexNodes) {
            if (node->fvf != fvf || node->buffer == nullptr) continue;
            if (fvf == 0 && !SameDeclaration(node->declaration, declaration)) continue;
            if (indexed && node->capacity > kSharedVertexNodeCapacity) continue;
            // The test is strict: a node of 1000 with 900 used takes 99 more vertices but not 100.
            // A mesh's own node is full once that mesh is in, so this search passes it by.
            if (std::uint64_t(node->verticesUsed) + count < node->capacity) return node.get();
        }
    }
    unsigned capacity = own ? count : std::max(kSharedVertexNodeCapacity, count);
    // An indexed mesh above the shared size ends with a capacity below its count and gets null on
    // the next line. AddMeshToBuffers keeps clear of this by asking for own nodes for such a mesh.
    if (!own && indexed) capacity = kSharedVertexNodeCapacity;
    if (capacity < count) return nullptr;
    const DWORD usage = D3DUSAGE_WRITEONLY | (primitiveType == D3DPT_POINTLIST ? D3DUSAGE_POINTS : 0);
    auto node = std::make_unique<VertexBufferNode>();
    // Each refusal by the device halves the request. A shared node made smaller this way is still
    // good if it holds the mesh; an own node starts at exactly the mesh's count, so one halving
    // already means failure.
    while (capacity > 0) {
        const std::uint64_t bytes = std::uint64_t(capacity) * unsigned(stride);
        if (bytes <= 0xFFFFFFFFu &&
            SUCCEEDED(d->CreateVertexBuffer(UINT(bytes), usage, fvf, D3DPOOL_DEFAULT, node->buffer.Put(), nullptr)))
            break;
        capacity /= 2;
    }
    if (capacity < count || !node->buffer) return nullptr;
    node->fvf = fvf;
    if (declaration) node->declaration = *declaration;
    node->capacity = capacity;
    m.vertexNodes.push_back(std::move(node));
    return m.vertexNodes.back().get();
}

IndexBufferNode* AcquireIndexBuffer(int indexCount, bool own, bool wide) {
    RenderManager& m = Manager();
    IDirect3DDevice9* d = m.device;
    if (!d || indexCount <= 0) return nullptr;
    if (gFailNextIndexBuffer) {
        gFailNextIndexBuffer = false;
        return nullptr;
    }
    const unsigned count = unsigned(indexCount);
    // Wide nodes are neither searched nor sized for sharing: each is made to the exact index count
    // of one mesh.
    if (!own && !wide) {
        for (auto& node : m.indexNodes)
            if (!node->wide && std::uint64_t(node->used) + count < node->capacity) return node.get();
    }
    unsigned capacity = own || wide ? count : std::max(kSharedIndexNodeCapacity, count);
    const unsigned width = wide ? 4 : 2;
    auto node = std::make_unique<IndexBufferNode>();
    while (capacity > 0) {
        const std::uint64_t bytes = std::uint64_t(capacity) * width;
        if (bytes <= 0xFFFFFFFFu &&
            SUCCEEDED(d->CreateIndexBuffer(UINT(bytes), D3DUSAGE_WRITEONLY, wide ? D3DFMT_INDEX32 : D3DFMT_INDEX16,
                                           D3DPOOL_DEFAULT, node->buffer.Put(), nullptr)))
            break;
        capacity /= 2;
    }
    if (capacity < count || !node->buffer) return nullptr;
    node->capacity = capacity;
    node->wide = wide;
    m.indexNodes.push_back(std::move(node));
    return m.indexNodes.back().get();
}

// Both nodes are acquired before the slot is made, so a failure leaves the mesh with no slot
// instead of a half-filled one. A slot from an earlier placement is replaced, but the space it
// pointed to is not given back; use RemoveMeshFromBuffers for that.
bool AddMeshToBuffers(MeshRecord* mesh, bool own) {
    if (!mesh) return false;
    RenderManager& m = Manager();
    const bool indexed = mesh->indexCount > 0;
    const bool wide = NeedsWideIndices(mesh);
    if (wide) own = true;
    DeclarationObjectFor(mesh);
    VertexBufferNode* vertexNode = AcquireVertexBuffer(mesh->fvf, mesh->fvf ? nullptr : &mesh->declaration,
                                                       mesh->stride, mesh->vertexCount, mesh->indexCount, own,
                                                       mesh->primitiveType, indexed);
    if (!vertexNode) {
        FreeSlot(mesh);
        return false;
    }
    IndexBufferNode* indexNode = nullptr;
    if (indexed) {
        indexNode = AcquireIndexBuffer(mesh->indexCount, own, wide);
        if (!indexNode) {
            // No stale slot stays, and a node made for this mesh alone goes.
            FreeSlot(mesh);
            if (vertexNode->verticesUsed == 0) ReleaseNode(m.vertexNodes, vertexNode);
            return false;
        }
    }
    FreeSlot(mesh);
    auto* slot = new BufferSlot;
    slot->primitiveType = mesh->primitiveType;
    slot->vertexBuffer = vertexNode->buffer.Get();
    // The words already filled, turned into vertices: 3000 words at a stride of 24 bytes give 3000
    // * 4 / 24 = 500.
    slot->startVertex = int(std::uint64_t(vertexNode->used) * 4 / unsigned(mesh->stride));
    slot->drawVertexCount = mesh->drawVertexCount;
    slot->drawPrimitiveCount = mesh->drawPrimitiveCount;
    slot->indexBuffer = indexNode ? indexNode->buffer.Get() : nullptr;
    slot->startIndex = indexNode ? int(indexNode->used) : 0;
    slot->stride = mesh->stride;
    slot->own = own;
    slot->vertexNode = vertexNode;
    slot->indexNode = indexNode;
    mesh->bufferSlot = slot;
    mesh->needsReadding = 0;
    // Vertices go at a word offset a whole number of strides in: a node holds one stride.
    const int position = int(vertexNode->used);
    if (indexNode) {
        // Indices count from the mesh's own first vertex, so the draw adds the vertices before it
        // as the base. With 500 before it, baseVertex is 500 and startVertex drops to 0;
        // UploadVertices relies on their sum being the mesh's place.
        slot->baseVertex = int(vertexNode->verticesUsed);
        slot->startVertex -= slot->baseVertex;
        if (wide) geometry::WidenIndicesToBuffer(mesh, indexNode->buffer.Get(), int(indexNode->used));
        else geometry::CopyIndicesToBuffer(mesh, indexNode->buffer.Get(), int(indexNode->used));
        indexNode->used += unsigned(mesh->indexCount);
    }
    geometry::CopyVerticesToBuffer(mesh, vertexNode->buffer.Get(), position);
    // The fill is raised only after the copies, which need the old values as their offsets. It
    // counts whole 32-bit words, so strides must be a multiple of 4.
    vertexNode->used += unsigned(mesh->stride / 4) * unsigned(mesh->vertexCount);
    vertexNode->verticesUsed += unsigned(mesh->vertexCount);
    return true;
}

// One mesh that finds no place does not stop the others; the answer is then false.
bool AddObjectToBuffers(ObjectRecord* object) {
    if (!object) return false;
    bool ok = true;
    const bool own = object->creationMode != 0;
    ForEachFrameMesh(object, [&](MeshRecord* mesh) {
        if (!AddMeshToBuffers(mesh, own)) ok = false;
    });
    MarkOrderDirty();
    return ok;
}

bool RemoveMeshFromBuffers(MeshRecord* mesh, bool markSharers) {
    BufferSlot* slot = SlotOf(mesh);
    if (!slot) return true;
    RenderManager& m = Manager();
    VertexBufferNode* vertexNode = slot->vertexNode;
    IndexBufferNode* indexNode = slot->indexNode;
    // The mesh keeps no slot into a released node.
    FreeSlot(mesh);
    // The mesh's own slot is already gone, so it is not marked itself. Marking must come before
    // the release, while the slots of the sharers still point at living nodes.
    if (markSharers) MarkMeshesSharing(vertexNode, indexNode);
    ReleaseNode(m.vertexNodes, vertexNode);
    ReleaseNode(m.indexNodes, indexNode);
    return true;
}

// Objects of mode 1 have nodes to themselves and skip the search for sharers. With sharing,
// removing one mesh may mark and free the slots of the object's next meshes, whose own removal
// then finds nothing to do.
bool RemoveObjectFromBuffers(ObjectRecord* object) {
    if (!object) return true;
    const bool mark = object->creationMode != 1;
    ForEachFrameMesh(object, [&](MeshRecord* mesh) { RemoveMeshFromBuffers(mesh, mark); });
    return true;
}

// Sharing either node is enough, since both are about to go. Each marked mesh loses its slot at
// once, because its raw buffer pointers would outlive the node.
bool MarkMeshesSharing(const VertexBufferNode* vertexNode, const IndexBufferNode* indexNode) {
    for (auto& entry : model::Tables().objects) {
        ObjectRecord* object = entry.record.get();
        ForEachFrameMesh(object, [&](MeshRecord* mesh) {
            BufferSlot* slot = SlotOf(mesh);
            if (!slot || mesh->needsReadding) return;
            if ((vertexNode && slot->vertexNode == vertexNode) || (indexNode && slot->indexNode == indexNode)) {
                mesh->needsReadding = 1;
                ++gMarked;
                FreeSlot(mesh);
            }
        });
    }
    return true;
}

bool ReAddMarkedMeshes() {
    if (gReAddHolds > 0) return true;
    return PlaceMarkedMeshesNow();
}

ReAddHold::ReAddHold() { ++gReAddHolds; }

// Holds nest: only the end of the outermost one places the meshes, whether or not
// ReAddMarkedMeshes was called meanwhile.
ReAddHold::~ReAddHold() {
    if (--gReAddHolds == 0) PlaceMarkedMeshesNow();
}

bool PlaceMarkedMeshesNow() {
    if (gMarked == 0) return true;
    gMarked = 0;
    for (auto& entry : model::Tables().objects) {
        ObjectRecord* object = entry.record.get();
        // An object waiting for its re-batch is placed whole then; one being deleted never.
        if (object->needsRebatch || object->beingDeleted) continue;
        const bool own = object->creationMode != 0;
        ForEachFrameMesh(object, [&](MeshRecord* mesh) {
            if (!mesh->needsReadding) return;
            AddMeshToBuffers(mesh, own);
            // Cleared even when the placement failed: the mesh then has no slot, DrawMesh passes
            // over it, and no later sweep tries it again unless it is marked anew.
            mesh->needsReadding = 0;
        });
    }
    return true;
}

void RemoveAndReAddObject(ObjectRecord* object) {
    RemoveObjectFromBuffers(object);
    ReAddMarkedMeshes();
    MarkObjectRebatch(object);
    MarkOrderDirty();
}

namespace {

// The node's bytes from `from` on, locked (to the end of what its meshes fill); a lock that
// starts later is given up first, sending what was written into it.
BYTE* LockedNodeFrom(VertexBufferNode* node, std::uint64_t from) {
    // With the lock starting at byte 4800, a request from 9600 is answered 4800 bytes into it. A
    // request from 2400 cannot be, so the node is unlocked and locked again from there.
    if (node->locked && from >= node->lockedFrom) return node->lockedData + (from - node->lockedFrom);
    if (node->locked) {
        node->buffer->Unlock();
        node->locked = false;
        node->lockedData = nullptr;
    }
    const std::uint64_t filled = std::uint64_t(node->used) * 4;
    if (from >= filled) return nullptr;
    void* data = nullptr;
    if (FAILED(node->buffer->Lock(UINT(from), UINT(filled - from), &data, 0)) || !data) return nullptr;
    node->locked = true;
    ++gNodeLocks;
    gNodeLockedBytes += filled - from;
    ++gLockedSinceSweep;
    node->lockedData = static_cast<BYTE*>(data);
    node->lockedFrom = from;
    return node->lockedData;
}

// Copies vertices firstVertex up to but not including endVertex, clamped to the mesh, into its
// place in the node. An empty range copies none but still refreshes the draw counts. The node
// stays locked until UnlockVertexBuffers or an earlier-starting request.
bool UploadVertices(MeshRecord* mesh, int firstVertex, int endVertex, bool indices, int indexCount = -1) {
    BufferSlot* slot = SlotOf(mesh);
    if (!slot || !slot->vertexNode) return false;
    VertexBufferNode* node = slot->vertexNode;
    firstVertex = std::max(firstVertex, 0);
    endVertex = std::min(endVertex, mesh->vertexCount);
    const std::uint64_t stride = unsigned(slot->stride);
    const std::uint64_t start = std::uint64_t(slot->baseVertex + slot->startVertex);
    // The mesh must still fit where it was placed (a grown mesh waits for its re-batch).
    if (std::uint64_t(mesh->vertexCount) * stride > mesh->vertexData.size() ||
        start + std::uint64_t(mesh->vertexCount) > node->capacity)
        return false;
    if (endVertex > firstVertex) {
        BYTE* to = LockedNodeFrom(node, (start + unsigned(firstVertex)) * stride);
        if (!to) return false;
        std::memcpy(to, mesh->vertexData.data() + std::uint64_t(firstVertex) * stride,
                    std::uint64_t(endVertex - firstVertex) * stride);
    }
    slot->drawVertexCount = mesh->drawVertexCount;
    slot->drawPrimitiveCount = mesh->drawPrimitiveCount;
    // Indices go along only when the range starts at vertex 0 and either covers the mesh or comes
    // with an index count of its own; a partial range leaves them as placed.
    if (indices && slot->indexNode && firstVertex == 0 && (endVertex == mesh->vertexCount || indexCount >= 0) &&
        std::uint64_t(slot->startIndex) + unsigned(mesh->indexCount) <= slot->indexNode->capacity) {
        if (slot->indexNode->wide)
            geometry::WidenIndicesToBuffer(mesh, slot->indexBuffer, slot->startIndex, indexCount);
        else geometry::CopyIndicesToBuffer(mesh, slot->indexBuffer, slot->startIndex, indexCount);
    }
    return true;
}

}  // namespace

// The slot test also covers a null mesh, whose vertexCount must not be read.
bool UploadMeshVertices(MeshRecord* mesh) {
    BufferSlot* slot = SlotOf(mesh);
    if (!slot || !slot->vertexNode) return false;
    return UploadVertices(mesh, 0, mesh->vertexCount, true);
}

bool UploadMeshVerticesOnly(MeshRecord* mesh) { return UploadVertices(mesh, 0, mesh ? mesh->vertexCount : 0, false); }

// A negative primitive count sends no indices; 10 triangles send the first 30.
bool UploadMeshDrawnRange(MeshRecord* mesh) {
    if (!mesh) return false;
    return UploadVertices(mesh, 0, mesh->drawVertexCount, true, std::max(mesh->drawPrimitiveCount, 0) * 3);
}

bool UploadMeshVertexRange(MeshRecord* mesh, int firstVertex, int endVertex) {
    return UploadVertices(mesh, firstVertex, endVertex, true);
}

// Must run after the uploads and before drawing, since Direct3D 9 does not draw from a locked
// vertex buffer.
bool UnlockVertexBuffers() {
    if (gLockedSinceSweep == 0) return true;
    gLockedSinceSweep = 0;
    for (auto& node : Manager().vertexNodes) {
        if (!node->locked) continue;
        node->buffer->Unlock();
        node->locked = false;
        node->lockedData = nullptr;
    }
    return true;
}

// One flagged mesh is enough, because a re-batch concerns the whole object.
void CheckObjectRebatch(ObjectRecord* object) {
    if (!object) return;
    for (MeshRecord* mesh : object->meshList) {
        if (mesh && mesh->needsRebatch) {
            mesh->needsRebatch = 0;
            MarkObjectRebatch(object);
            return;
        }
    }
}

void MarkObjectRebatch(ObjectRecord* object) {
    if (!object) return;
    object->needsRebatch = 1;
    Manager().rebatchPending = true;
}

// Meshes are reached through the object frames and again through the mesh table. Meeting one twice
// does no harm, as FreeSlot leaves a null slot. All slots go before the nodes they point into.
void ReleaseAllBuffers() {
    for (auto& entry : model::Tables().objects)
        ForEachFrameMesh(entry.record.get(), [](MeshRecord* mesh) { FreeSlot(mesh); });
    for (auto& entry : model::Tables().meshes) FreeSlot(entry.record.get());
    RenderManager& m = Manager();
    m.vertexNodes.clear();
    m.indexNodes.clear();
    // A new buffer may get the address of a released one; a kept pointer would make
    // ApplyMeshStreams take it for already bound.
    m.lastVertexBuffer = nullptr;
    m.lastIndexBuffer = nullptr;
}

int VertexNodeCount() { return int(Manager().vertexNodes.size()); }
int IndexNodeCount() { return int(Manager().indexNodes.size()); }

void InstallSlotRelease() { model::SetBufferSlotRelease(ReleaseSlotOfFreedMesh); }

}  // namespace vantor::objects::render

void vantor::testing::FailNextIndexBuffer() { vantor::objects::render::gFailNextIndexBuffer = true; }
int vantor::testing::VertexNodeLocks() { return vantor::objects::render::gNodeLocks; }
unsigned long long vantor::testing::VertexNodeLockedBytes() { return vantor::objects::render::gNodeLockedBytes; }
void vantor::testing::ResetVertexNodeLocks() {
    vantor::objects::render::gNodeLocks = 0;
    vantor::objects::render::gNodeLockedBytes = 0;
}
