// The level's static geometry on the device and the per-frame gathering of visible faces.
#include <algorithm>
#include <cstring>

#include "levels/render/level_render.h"

namespace vantor::levels::render {
namespace {

// The face's triangles as indices into the level's buffer: the drawn shapes of the face-by-face
// path (a fan over a polygon without mesh vertices, a patch's list, the mesh vertices).
void AppendFaceTriangles(const bsp::LevelData& level, const bsp::WorldFace& face,
                         const std::vector<uint32_t>& patchBase, std::vector<uint32_t>& out) {
    const uint32_t first = static_cast<uint32_t>(face.firstVertex);
    if (face.type == bsp::kFacePolygon && face.vertexCount >= 3 && face.indexCount < 3) {
        for (int32_t i = 1; i + 1 < face.vertexCount; ++i)
            out.insert(out.end(), {first, first + uint32_t(i), first + uint32_t(i + 1)});
    } else if (face.type == bsp::kFacePatch && face.patch >= 0) {
        const uint32_t base = patchBase[static_cast<std::size_t>(face.patch)];
        const std::vector<uint16_t>& indices = level.patches[static_cast<std::size_t>(face.patch)].indices;
        for (std::size_t i = 0; i < indices.size() / 3 * 3; ++i) out.push_back(base + indices[i]);
    } else if ((face.type == bsp::kFaceMesh || face.type == bsp::kFacePolygon) && face.indexCount >= 3) {
        const int32_t whole = face.indexCount / 3 * 3;
        for (int32_t i = 0; i < whole; ++i) out.push_back(first + level.indices[std::size_t(face.firstIndex + i)]);
    }
}

}  // namespace

bool LevelBuffers::Build(IDirect3DDevice9* device, const bsp::LevelData& level) {
    Clear();
    if (!device || level.vertices.empty()) return false;
    std::vector<uint32_t> patchBase;
    std::size_t vertexCount = level.vertices.size();
    for (const bsp::PatchMesh& patch : level.patches) {
        patchBase.push_back(static_cast<uint32_t>(vertexCount));
        vertexCount += patch.vertices.size();
    }
    for (const bsp::WorldFace& face : level.worldFaces) {
        faceFirst_.push_back(static_cast<uint32_t>(triangles_.size()));
        AppendFaceTriangles(level, face, patchBase, triangles_);
    }
    faceFirst_.push_back(static_cast<uint32_t>(triangles_.size()));
    const auto positionOf = [&](uint32_t v) -> const float* {
        if (v < level.vertices.size()) return level.vertices[v].position;
        const std::size_t patch = std::size_t(std::upper_bound(patchBase.begin(), patchBase.end(), v) -
                                              patchBase.begin()) -
                                  1;
        return level.patches[patch].vertices[v - patchBase[patch]].position;
    };
    for (std::size_t f = 0; f < level.worldFaces.size(); ++f) {
        float lo[3] = {0, 0, 0}, hi[3] = {0, 0, 0};
        for (uint32_t i = faceFirst_[f]; i < faceFirst_[f + 1]; ++i) {
            const float* p = positionOf(triangles_[i]);
            for (int k = 0; k < 3; ++k) {
                lo[k] = i == faceFirst_[f] || p[k] < lo[k] ? p[k] : lo[k];
                hi[k] = i == faceFirst_[f] || p[k] > hi[k] ? p[k] : hi[k];
            }
        }
        centres_.push_back({(lo[0] + hi[0]) / 2, (lo[1] + hi[1]) / 2, (lo[2] + hi[2]) / 2});
    }
    const std::size_t vertexBytes = vertexCount * sizeof(bsp::LevelVertex);
    const std::size_t indexBytes = std::max<std::size_t>(triangles_.size(), 3) * sizeof(uint32_t);
    void* data = nullptr;
    if (vertexBytes > UINT32_MAX || indexBytes > UINT32_MAX ||
        FAILED(device->CreateVertexBuffer(UINT(vertexBytes), D3DUSAGE_WRITEONLY, bsp::kLevelVertexFvf, D3DPOOL_MANAGED,
                                          vertices_.Put(), nullptr)) ||
        FAILED(device->CreateIndexBuffer(UINT(indexBytes), D3DUSAGE_WRITEONLY, D3DFMT_INDEX32, D3DPOOL_MANAGED,
                                         frameIndices_.Put(), nullptr)) ||
        FAILED(vertices_->Lock(0, 0, &data, 0))) {
        Clear();
        return false;
    }
    auto* out = static_cast<uint8_t*>(data);
    std::memcpy(out, level.vertices.data(), level.vertices.size() * sizeof(bsp::LevelVertex));
    out += level.vertices.size() * sizeof(bsp::LevelVertex);
    for (const bsp::PatchMesh& patch : level.patches) {
        if (!patch.vertices.empty())
            std::memcpy(out, patch.vertices.data(), patch.vertices.size() * sizeof(bsp::LevelVertex));
        out += patch.vertices.size() * sizeof(bsp::LevelVertex);
    }
    vertices_->Unlock();
    vertexCount_ = static_cast<uint32_t>(vertexCount);

    // Each group's faces by light map (plain groups: polygons before vertex-coloured meshes),
    // group order kept within a batch.
    for (const bsp::TextureGroup& group : level.groups) {
        const bool plain = group.key >= -1;
        std::vector<int32_t> faces = group.faces;
        auto key = [&](int32_t f) {
            const bsp::WorldFace& face = level.worldFaces[std::size_t(f)];
            return std::make_pair(plain && face.type == bsp::kFaceMesh, face.lightmap);
        };
        std::stable_sort(faces.begin(), faces.end(), [&](int32_t a, int32_t b) { return key(a) < key(b); });
        std::vector<FaceBatch> batches;
        for (int32_t f : faces) {
            const auto [vertexColour, lightmap] = key(f);
            if (batches.empty() || batches.back().vertexColour != vertexColour || batches.back().lightmap != lightmap)
                batches.push_back({lightmap, vertexColour, {}});
            batches.back().faces.push_back(f);
        }
        batches_.push_back(std::move(batches));
    }
    return true;
}

void LevelBuffers::Clear() {
    vertices_.Reset();
    frameIndices_.Reset();
    vertexCount_ = 0;
    faceFirst_.clear();
    triangles_.clear();
    centres_.clear();
    batches_.clear();
    frame_.clear();
}

bool LevelBuffers::Gather(const std::vector<uint8_t>& marks, const std::vector<uint8_t>& opaqueGroups,
                          const bsp::Vec3& eye, std::vector<std::vector<BatchRange>>& ranges) {
    frame_.clear();
    ranges.resize(batches_.size());
    for (std::size_t g = 0; g < batches_.size(); ++g) {
        ranges[g].assign(batches_[g].size(), BatchRange{});
        const bool sorted = g < opaqueGroups.size() && opaqueGroups[g];
        for (std::size_t b = 0; b < batches_[g].size(); ++b) {
            BatchRange& range = ranges[g][b];
            range.firstIndex = static_cast<uint32_t>(frame_.size());
            order_.clear();
            for (int32_t f : batches_[g][b].faces) {
                if (!marks[std::size_t(f)]) continue;
                const bsp::Vec3& c = centres_[std::size_t(f)];
                const float dx = c.x - eye.x, dy = c.y - eye.y, dz = c.z - eye.z;
                order_.push_back({dx * dx + dy * dy + dz * dz, f});
            }
            if (sorted) std::sort(order_.begin(), order_.end());
            range.nearest = order_.empty() ? 0 : order_.front().first;
            for (const auto& [distance, f] : order_) {
                range.nearest = distance < range.nearest ? distance : range.nearest;
                frame_.insert(frame_.end(), triangles_.begin() + faceFirst_[std::size_t(f)],
                              triangles_.begin() + faceFirst_[std::size_t(f) + 1]);
                ++range.faces;
            }
            range.indexCount = static_cast<uint32_t>(frame_.size()) - range.firstIndex;
        }
    }
    if (frame_.empty()) return true;
    void* data = nullptr;
    if (FAILED(frameIndices_->Lock(0, UINT(frame_.size() * sizeof(uint32_t)), &data, 0))) return false;
    std::memcpy(data, frame_.data(), frame_.size() * sizeof(uint32_t));
    frameIndices_->Unlock();
    return true;
}

void LevelBuffers::Draw(IDirect3DDevice9* device, const BatchRange& range) const {
    if (range.indexCount < 3) return;
    device->SetStreamSource(0, vertices_.Get(), 0, sizeof(bsp::LevelVertex));
    device->SetIndices(frameIndices_.Get());
    device->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, vertexCount_, range.firstIndex, range.indexCount / 3);
}

}  // namespace vantor::levels::render
