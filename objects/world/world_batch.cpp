// Batching node meshes by texture set for a save: each node keeps its own batches (list 1),
// batches it owns for other nodes (list 2) and references to other nodes' batches (list 3).
#include <strings.h>
#include <algorithm>
#include <cstring>
#include <unordered_map>
#include <utility>
#include <vector>

#include "objects/model/mesh_data.h"
#include "objects/render/buffers.h"
#include "objects/world/static_world.h"

namespace vantor::objects::world {

namespace model = vantor::objects::model;

namespace {

// A node draws a mesh that closes a face of one of its areas (a wall, floor or ceiling on its
// side) or that reaches into one of its areas.
bool NodeNeedsMesh(const MeshRecord& mesh, const WorldArea& area) {
    for (const AreaFace& face : area.faces)
        if (face.closingMesh == &mesh) return true;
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

// A colour given to an object is its material: meshes of other colours stay apart.
bool SameMaterial(const MeshRecord& a, const MeshRecord& b) {
    return a.materialSet == b.materialSet &&
           (!a.materialSet || std::memcmp(&a.material, &b.material, sizeof a.material) == 0);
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

// Adds the mesh to a batch of the list with the same texture set, layout, material and (for
// the batches a node keeps for others) the same nodes drawing it, or starts a batch.
MeshHolder* BatchInto(WorldNode& owner, int list, MeshRecord* mesh, const std::vector<int>& sharers,
                      std::vector<std::pair<MeshHolder*, std::vector<int>>>& shared) {
    for (MeshHolder* holder : owner.meshLists[list]) {
        const MeshRecord& batch = *holder->mesh;
        if (!SameTextureSet(batch, *mesh) || !SameLayout(batch, *mesh) || !SameMaterial(batch, *mesh) ||
            ((batch.vertexCount + mesh->vertexCount) & ~3) >= kBatchVertexLimit)
            continue;
        if (list == 1 && std::find(shared.begin(), shared.end(), std::make_pair(holder, sharers)) == shared.end())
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
    owner.meshLists[list].push_back(holder.get());
    owner.holders.push_back(std::move(holder));
    if (list == 1) shared.emplace_back(owner.holders.back().get(), sharers);
    return owner.holders.back().get();
}

}  // namespace

// Every world mesh goes into exactly one batch. The nodes drawing it are those whose areas it
// closes a face of or reaches into (a mesh lying only on area faces it does not close: the
// nodes it touches). A mesh one node draws joins that node's own batches (list 1); a mesh
// several draw joins a batch the first of them keeps for the others (list 2), and the others
// refer to it (list 3).
void StaticWorld::FillNodeMeshLists() {
    // The previous save's batches go with their holders.
    flatView_.clear();
    flatMeshes_.clear();
    for (const auto& node : nodes_) {
        for (auto& list : node->meshLists) list.clear();
        node->holders.clear();
    }
    // Per mesh, the nodes needing it and the nodes touching it, each once and in node order.
    struct Users {
        std::vector<int> needing, touching;
    };
    std::unordered_map<const MeshRecord*, Users> users;
    for (std::size_t n = 0; n < nodes_.size(); ++n)
        for (const WorldArea* area : nodes_[n]->areas)
            for (const MeshRecord* mesh : area->meshes) {
                Users& u = users[mesh];
                if (u.touching.empty() || u.touching.back() != int(n)) u.touching.push_back(int(n));
                if (NodeNeedsMesh(*mesh, *area) && (u.needing.empty() || u.needing.back() != int(n)))
                    u.needing.push_back(int(n));
            }
    std::vector<std::pair<MeshHolder*, std::vector<int>>> shared;
    for (const auto& mesh : meshes_) {
        const auto found = users.find(mesh.get());
        if (found == users.end()) continue;
        const std::vector<int>& needing = found->second.needing;
        const std::vector<int>& touching = found->second.touching;
        const std::vector<int>& sharers = needing.empty() ? touching : needing;
        if (sharers.empty()) continue;
        WorldNode& owner = *nodes_[std::size_t(sharers[0])];
        MeshHolder* holder = BatchInto(owner, sharers.size() > 1 ? 1 : 0, mesh.get(), sharers, shared);
        if (!holder) continue;
        for (std::size_t k = 1; k < sharers.size(); ++k) {
            auto& refs = nodes_[std::size_t(sharers[k])]->meshLists[2];
            if (std::find(refs.begin(), refs.end(), holder) == refs.end()) refs.push_back(holder);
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
