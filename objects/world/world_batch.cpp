// Batching node meshes by texture set for a save: each node keeps its own batches (list 1),
// batches it owns for other nodes (list 2) and references to other nodes' batches (list 3).
#include <strings.h>
#include <cstring>
#include <unordered_set>

#include "objects/model/mesh_data.h"
#include "objects/render/buffers.h"
#include "objects/world/static_world.h"

namespace vantor::objects::world {

namespace model = vantor::objects::model;

namespace {

bool CentredInside(const D3DXVECTOR3& c, const WorldNode& node) {
    for (int a = 0; a < 3; ++a)
        if (!(Axis(node.minimum, a) <= Axis(c, a) && Axis(c, a) < Axis(node.maximum, a))) return false;
    return true;
}

bool CentredInsideArea(const D3DXVECTOR3& c, const WorldArea& area) {
    for (int a = 0; a < 3; ++a) {
        const float low = Axis(area.centre, a) - Axis(area.halfSize, a);
        const float high = Axis(area.centre, a) + Axis(area.halfSize, a);
        if (!(low <= Axis(c, a) && Axis(c, a) < high)) return false;
    }
    return true;
}

bool StrictlyInside(const D3DXVECTOR3& c, const WorldNode& node) {
    for (int a = 0; a < 3; ++a)
        if (!(Axis(node.minimum, a) < Axis(c, a) && Axis(c, a) < Axis(node.maximum, a))) return false;
    return true;
}

// A mesh centred outside the node still belongs to it when it closes one of the area's side
// faces, the floor or ceiling on the node's side, or reaches into the area.
bool Qualifies(const MeshRecord& mesh, const WorldArea& area, const WorldNode& node) {
    const D3DXVECTOR3& c = mesh.bounds.centre;
    for (int face : {kFaceMinusZ, kFacePlusZ, kFacePlusX, kFaceMinusX})
        if (area.faces[face].closingMesh == &mesh) return true;
    if (area.faces[kFaceMinusY].closingMesh == &mesh) return node.maximum.y > c.y;
    if (area.faces[kFacePlusY].closingMesh == &mesh) return node.maximum.y < c.y;
    for (int a = 0; a < 3; ++a) {
        const float low = Axis(area.centre, a) - Axis(area.halfSize, a) + kBatchAreaShrink;
        const float high = Axis(area.centre, a) + Axis(area.halfSize, a) - kBatchAreaShrink;
        if (!(Axis(mesh.bounds.minimum, a) < high && Axis(mesh.bounds.maximum, a) > low)) return false;
    }
    return true;
}

bool SameTextureSet(const MeshRecord& a, const MeshRecord& b) {
    if (a.textureCount != b.textureCount || a.effect != b.effect || a.textures.size() != b.textures.size())
        return false;
    for (std::size_t s = 0; s < a.textures.size(); ++s)
        if (strcasecmp(a.textures[s].name.c_str(), b.textures[s].name.c_str()) != 0) return false;
    return true;
}

// Merged meshes must share one vertex layout.
bool SameLayout(const MeshRecord& a, const MeshRecord& b) {
    return a.fvf == b.fvf && a.stride == b.stride && a.primitiveType == b.primitiveType &&
           (a.fvf != 0 ||
            std::memcmp(a.declaration.data(), b.declaration.data(),
                        std::min(a.declaration.size(), b.declaration.size()) * sizeof(D3DVERTEXELEMENT9)) == 0);
}

std::unique_ptr<MeshRecord> Merge(const MeshRecord& batch, const MeshRecord& mesh) {
    auto merged = std::make_unique<MeshRecord>();
    const int vertices = batch.vertexCount + mesh.vertexCount, indices = batch.indexCount + mesh.indexCount;
    if (!model::CopyMeshGeometry(merged.get(), &batch, indices, vertices)) return nullptr;
    std::copy(mesh.vertexData.begin(), mesh.vertexData.end(),
              merged->vertexData.begin() + std::ptrdiff_t(batch.vertexData.size()));
    for (int i = 0; i < mesh.indexCount; ++i)
        merged->indexData[std::size_t(batch.indexCount + i)] = mesh.indexData[std::size_t(i)] +
                                                               std::uint32_t(batch.vertexCount);
    merged->drawVertexCount = vertices;
    merged->drawPrimitiveCount = indices / 3;
    CopyRenderSettings(merged.get(), &mesh);
    model::ComputeMeshBounds(merged.get());
    return merged;
}

}  // namespace

MeshHolder* StaticWorld::BatchNodeMeshes(WorldNode& node, MeshRecord* mesh, WorldNode* owner) {
    WorldNode& target = owner ? *owner : node;
    std::vector<MeshHolder*>& list = target.meshLists[owner ? 1 : 0];
    for (MeshHolder* holder : list) {
        const MeshRecord& batch = *holder->mesh;
        if (!SameTextureSet(batch, *mesh) || !SameLayout(batch, *mesh) ||
            ((batch.vertexCount + mesh->vertexCount) & ~3) >= kBatchVertexLimit)
            continue;
        std::unique_ptr<MeshRecord> merged = Merge(batch, *mesh);
        if (!merged) continue;
        merged->needsRebatch = 1;
        holder->mesh = merged.get();
        holder->owned = std::move(merged);
        return holder;
    }
    auto copy = std::make_unique<MeshRecord>();
    if (!model::CloneMeshGeometry(copy.get(), mesh)) return nullptr;
    CopyRenderSettings(copy.get(), mesh);
    copy->needsRebatch = 1;
    auto holder = std::make_unique<MeshHolder>();
    holder->mesh = copy.get();
    holder->owned = std::move(copy);
    list.push_back(holder.get());
    target.holders.push_back(std::move(holder));
    return target.holders.back().get();
}

void StaticWorld::FillNodeMeshLists() {
    // The previous save's batches go with their holders.
    flatView_.clear();
    flatMeshes_.clear();
    for (const auto& node : nodes_) {
        for (auto& list : node->meshLists) list.clear();
        node->holders.clear();
    }
    std::unordered_set<const MeshRecord*> batched;
    auto firstStrictNode = [&](const D3DXVECTOR3& c) -> WorldNode* {
        for (const auto& n : nodes_)
            if (StrictlyInside(c, *n)) return n.get();
        return nullptr;
    };
    for (int pass = 1; pass <= 3; ++pass)
        for (const auto& nodePointer : nodes_) {
            WorldNode& node = *nodePointer;
            for (WorldArea* area : node.areas)
                for (MeshRecord* mesh : area->meshes) {
                    const D3DXVECTOR3& c = mesh->bounds.centre;
                    const bool inside = CentredInside(c, node);
                    const bool done = batched.count(mesh) != 0;
                    if (pass == 1 && !inside && Qualifies(*mesh, *area, node)) {
                        WorldNode* owner = firstStrictNode(c);
                        if (!owner) continue;
                        if (done) {
                            for (MeshHolder* h : owner->meshLists[1])
                                if (SameTextureSet(*h->mesh, *mesh)) {
                                    auto& refs = node.meshLists[2];
                                    if (std::find(refs.begin(), refs.end(), h) == refs.end()) refs.push_back(h);
                                    break;
                                }
                        } else if (MeshHolder* h = BatchNodeMeshes(node, mesh, owner)) {
                            node.meshLists[2].push_back(h);
                            batched.insert(mesh);
                        }
                    } else if (pass == 2 && inside && CentredInsideArea(c, *area) && !done) {
                        if (BatchNodeMeshes(node, mesh, nullptr)) batched.insert(mesh);
                    } else if (pass == 3 && !inside && !done && Qualifies(*mesh, *area, node)) {
                        if (BatchNodeMeshes(node, mesh, nullptr)) batched.insert(mesh);
                    }
                }
        }
    ComputeTriangleBoxes();
    for (const auto& node : nodes_)
        for (int list = 0; list < 2; ++list)
            for (MeshHolder* h : node->meshLists[list]) render::AddMeshToBuffers(h->mesh, true);
}

void StaticWorld::RefillFlatMeshes() {
    flatView_.clear();
    for (const auto& node : nodes_)
        for (int list = 0; list < 2; ++list)
            for (MeshHolder* h : node->meshLists[list]) flatView_.push_back(h->mesh);
}

int StaticWorld::MeshIndex(const MeshRecord* mesh) const {
    for (std::size_t i = 0; i < flatView_.size(); ++i)
        if (flatView_[i] == mesh) return int(i);
    return 0;
}

}  // namespace vantor::objects::world
