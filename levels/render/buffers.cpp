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
    // A polygon with at least three mesh indices skips this fan and takes the last branch. Five
    // vertices give three triangles: (0,1,2), (0,2,3) and (0,3,4), each offset by the face's first
    // vertex.
    if (face.type == bsp::kFacePolygon && face.vertexCount >= 3 && face.indexCount < 3) {
        for (int32_t i = 1; i + 1 < face.vertexCount; ++i)
            out.insert(out.end(), {first, first + uint32_t(i), first + uint32_t(i + 1)});
    } else if (face.type == bsp::kFacePatch && face.patch >= 0) {
        // Patch indices count from the patch's own vertices, so they are shifted to where Build
        // places that patch in the shared buffer.
        const uint32_t base = patchBase[static_cast<std::size_t>(face.patch)];
        const std::vector<uint16_t>& indices = level.patches[static_cast<std::size_t>(face.patch)].indices;
        for (std::size_t i = 0; i < indices.size() / 3 * 3; ++i) out.push_back(base + indices[i]);
    } else if ((face.type == bsp::kFaceMesh || face.type == bsp::kFacePolygon) && face.indexCount >= 3) {
        // Indices left over after the last whole triangle are dropped (8 become 6), because later
        // code steps through the list in threes.
        const int32_t whole = face.indexCount / 3 * 3;
        for (int32_t i = 0; i < whole; ++i) out.push_back(first + level.indices[std::size_t(face.firstIndex + i)]);
    }
}

// The squared distances (engine units) where the bands end: 192, 384, 768 and 1536 level units.
constexpr float Squared(float levelUnits) {
    return levelUnits * bsp::kLevelToEngine * levelUnits * bsp::kLevelToEngine;
}
// Kept squared so that Gather can compare squared distances without a root. The last band has no
// edge and takes everything from 1536 units on.
constexpr float kBandEdges[kDistanceBands - 1] = {Squared(192), Squared(384), Squared(768), Squared(1536)};

}  // namespace

// Cuts one distance band out of a gathered range; a negative k returns the whole range. The band
// ends are running offsets from firstIndex, so with ends 30, 30, 90 band 1 is empty and band 2
// starts 30 indices in and holds 60. Only ranges that Gather sorted by distance have meaningful
// bands.
BatchRange BatchRange::Band(int k) const {
    if (k < 0) return *this;
    BatchRange part;
    const uint32_t start = k == 0 ? 0 : bandEnd[k - 1];
    part.firstIndex = firstIndex + start;
    part.indexCount = bandEnd[k] - start;
    part.faces = bandFaces[k];
    part.nearest = bandNearest[k];
    return part;
}

// Lays out all level vertices followed by each patch's vertices, expands every face to triangles,
// cuts wide faces into pieces, fills the vertex buffer and sorts each group's faces into batches.
// Old contents are dropped first, so a false return leaves the object empty.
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
    // A closing entry, so that face f always spans faceFirst_[f] to faceFirst_[f + 1], the last
    // face included.
    faceFirst_.push_back(static_cast<uint32_t>(triangles_.size()));
    // Finds a vertex by its number in the shared buffer. With 100 level vertices and patches of 9
    // and 25, the patch bases are 100 and 109, so number 110 is vertex 1 of the second patch. An
    // empty patch shares its base with the next one, and the upper bound then picks the later,
    // filled one.
    const auto positionOf = [&](uint32_t v) -> const float* {
        if (v < level.vertices.size()) return level.vertices[v].position;
        const std::size_t patch = std::size_t(std::upper_bound(patchBase.begin(), patchBase.end(), v) -
                                              patchBase.begin()) -
                                  1;
        return level.patches[patch].vertices[v - patchBase[patch]].position;
    };
    // A face wider than this is cut into pieces by a grid of cells this wide over its box,
    // each piece the triangles whose middles fall in one cell, in the face's order.
    constexpr float kPieceSide = 256 * bsp::kLevelToEngine;
    std::vector<std::pair<uint64_t, uint32_t>> cells;  // (cell, triangle's first index)
    for (std::size_t f = 0; f < level.worldFaces.size(); ++f) {
        facePieces_.push_back(static_cast<uint32_t>(pieces_.size()));
        const uint32_t begin = faceFirst_[f], end = faceFirst_[f + 1];
        // The indices are positions in triangles_, not vertex numbers. An empty list leaves lo and
        // hi as the caller set them.
        auto boxOf = [&](auto&& indices, float(&lo)[3], float(&hi)[3]) {
            bool first = true;
            for (uint32_t i : indices) {
                const float* p = positionOf(triangles_[i]);
                for (int k = 0; k < 3; ++k) {
                    lo[k] = first || p[k] < lo[k] ? p[k] : lo[k];
                    hi[k] = first || p[k] > hi[k] ? p[k] : hi[k];
                }
                first = false;
            }
        };
        // Copies the vertex numbers into pieceTriangles_, so that a piece is one unbroken run
        // there even when its triangles lie scattered through the face. The centre is that of the
        // piece's box and is what Gather measures distance to.
        auto addPiece = [&](const std::vector<uint32_t>& indices) {
            float lo[3] = {0, 0, 0}, hi[3] = {0, 0, 0};
            boxOf(indices, lo, hi);
            Piece piece;
            piece.first = static_cast<uint32_t>(pieceTriangles_.size());
            piece.count = static_cast<uint32_t>(indices.size());
            piece.face = static_cast<uint32_t>(f);
            piece.centre = {(lo[0] + hi[0]) / 2, (lo[1] + hi[1]) / 2, (lo[2] + hi[2]) / 2};
            for (uint32_t i : indices) pieceTriangles_.push_back(triangles_[i]);
            pieces_.push_back(piece);
        };
        std::vector<uint32_t> all;
        for (uint32_t i = begin; i < end; ++i) all.push_back(i);
        float lo[3] = {0, 0, 0}, hi[3] = {0, 0, 0};
        boxOf(all, lo, hi);
        if (std::max({hi[0] - lo[0], hi[1] - lo[1], hi[2] - lo[2]}) <= kPieceSide) {
            addPiece(all);  // also a face without triangles: one empty piece, counted as drawn
            continue;
        }
        cells.clear();
        for (uint32_t i = begin; i + 2 < end; i += 3) {
            uint64_t cell = 0;
            for (int k = 0; k < 3; ++k) {
                const float middle = (positionOf(triangles_[i])[k] + positionOf(triangles_[i + 1])[k] +
                                      positionOf(triangles_[i + 2])[k]) /
                                     3;
                // Packs 21 bits per axis, 63 in all, with x highest. A middle 600 level units from
                // the box's low x side falls in x cell 2 (600 / 256). The lower clamp catches
                // rounding just below the box, and the upper one keeps an axis from spilling into
                // its neighbour's bits.
                cell = cell << 21 |
                       std::min<uint64_t>(uint64_t(std::max(0.0f, (middle - lo[k]) / kPieceSide)), 0x1FFFFF);
            }
            cells.push_back({cell, i});
        }
        // Brings the triangles of a cell together; stability keeps them in the face's order within
        // it.
        std::stable_sort(cells.begin(), cells.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
        std::vector<uint32_t> piece;
        for (std::size_t c = 0; c < cells.size(); ++c) {
            piece.insert(piece.end(), {cells[c].second, cells[c].second + 1, cells[c].second + 2});
            if (c + 1 == cells.size() || cells[c + 1].first != cells[c].first) {
                addPiece(piece);
                piece.clear();
            }
        }
    }
    facePieces_.push_back(static_cast<uint32_t>(pieces_.size()));
    // Zero means not seen: Gather never uses 0 as a stamp, so fresh entries cannot match one.
    faceSeen_.assign(level.worldFaces.size(), 0);
    const std::size_t vertexBytes = vertexCount * sizeof(bsp::LevelVertex);
    // Room for every face once, which is enough for a frame as long as no face is listed twice
    // among the groups. The minimum of three avoids asking for a buffer of zero length.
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
    // The copy order must match the bases computed above, since the indices already refer to that
    // layout.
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
        // Keys of -2 and below stand for shader groups, which are split by light map alone.
        const bool plain = group.key >= -1;
        std::vector<int32_t> faces = group.faces;
        auto key = [&](int32_t f) {
            const bsp::WorldFace& face = level.worldFaces[std::size_t(f)];
            return std::make_pair(plain && face.type == bsp::kFaceMesh, face.lightmap);
        };
        // After sorting, equal keys are neighbours, so the loop below makes exactly one batch per
        // key.
        std::stable_sort(faces.begin(), faces.end(), [&](int32_t a, int32_t b) { return key(a) < key(b); });
        std::vector<FaceBatch> batches;
        for (int32_t f : faces) {
            const auto [vertexColour, lightmap] = key(f);
            if (batches.empty() || batches.back().vertexColour != vertexColour || batches.back().lightmap != lightmap)
                batches.push_back({lightmap, vertexColour, {}});
            batches.back().faces.push_back(f);
        }
        // Added for every group, even one without faces, so that batch lists and level groups
        // share the same index.
        batches_.push_back(std::move(batches));
    }
    return true;
}

// batchStamp_ is left running; that is harmless because Build refills faceSeen_ with zeros.
void LevelBuffers::Clear() {
    vertices_.Reset();
    frameIndices_.Reset();
    vertexCount_ = 0;
    faceFirst_.clear();
    triangles_.clear();
    pieces_.clear();
    facePieces_.clear();
    pieceTriangles_.clear();
    faceSeen_.clear();
    batches_.clear();
    frame_.clear();
}

// Collects the indices of the marked faces into one list, uploads it and records where each batch
// lies. Batches of opaque groups are sorted by distance from the eye and divided into bands; the
// others keep their face order, which blending depends on. marks needs an entry for every world
// face. False means the index buffer could not be locked, and DrawLevel then draws face by face.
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
            if (!sorted) {
                for (int32_t f : batches_[g][b].faces) {
                    if (!marks[std::size_t(f)]) continue;
                    frame_.insert(frame_.end(), triangles_.begin() + faceFirst_[std::size_t(f)],
                                  triangles_.begin() + faceFirst_[std::size_t(f) + 1]);
                    ++range.faces;
                }
                range.indexCount = static_cast<uint32_t>(frame_.size()) - range.firstIndex;
                continue;
            }
            order_.clear();
            for (int32_t f : batches_[g][b].faces) {
                if (!marks[std::size_t(f)]) continue;
                for (uint32_t p = facePieces_[std::size_t(f)]; p < facePieces_[std::size_t(f) + 1]; ++p) {
                    const bsp::Vec3& c = pieces_[p].centre;
                    const float dx = c.x - eye.x, dy = c.y - eye.y, dz = c.z - eye.z;
                    order_.push_back({dx * dx + dy * dy + dz * dz, p});
                }
            }
            // Pairs compare by distance and then by piece number, so equal distances still give
            // the same order each frame.
            std::sort(order_.begin(), order_.end());
            // A face counts once, in the band of its nearest piece.
            if (++batchStamp_ == 0) {
                std::fill(faceSeen_.begin(), faceSeen_.end(), 0);
                batchStamp_ = 1;
            }
            range.nearest = order_.empty() ? 0 : order_.front().first;
            int band = 0;
            bool started[kDistanceBands] = {};
            for (const auto& [distance, p] : order_) {
                // Steps over bands that hold nothing, giving each the end of the one before. A
                // first piece 500 level units away passes the edges at 192 and 384 and lands in
                // band 2, leaving bands 0 and 1 empty. A distance equal to an edge belongs to the
                // farther band.
                while (band + 1 < kDistanceBands && distance >= kBandEdges[band]) {
                    range.bandEnd[band + 1] = range.bandEnd[band];
                    ++band;
                }
                const Piece& piece = pieces_[p];
                if (!started[band]) range.bandNearest[band] = distance, started[band] = true;
                // Further pieces of a counted face add indices but no face, so a band can have
                // triangles and a face count of 0. DrawLevel therefore tests both before skipping
                // a batch.
                if (faceSeen_[piece.face] != batchStamp_) {
                    faceSeen_[piece.face] = batchStamp_;
                    ++range.bandFaces[band];
                    ++range.faces;
                }
                frame_.insert(frame_.end(), pieceTriangles_.begin() + piece.first,
                              pieceTriangles_.begin() + piece.first + piece.count);
                range.bandEnd[band] = static_cast<uint32_t>(frame_.size()) - range.firstIndex;
            }
            range.indexCount = static_cast<uint32_t>(frame_.size()) - range.firstIndex;
            // Bands beyond the farthest piece end where the range ends, so Band returns them with
            // no indices.
            for (++band; band < kDistanceBands; ++band) range.bandEnd[band] = range.indexCount;
        }
    }
    // Locking zero bytes would mean the whole buffer in Direct3D, and there is nothing to upload.
    if (frame_.empty()) return true;
    void* data = nullptr;
    if (FAILED(frameIndices_->Lock(0, UINT(frame_.size() * sizeof(uint32_t)), &data, 0))) return false;
    std::memcpy(data, frame_.data(), frame_.size() * sizeof(uint32_t));
    frameIndices_->Unlock();
    return true;
}

// The range must come from the latest Gather, because each one overwrites the shared index buffer.
// Indices already count from the start of the vertex buffer, so the base vertex is 0 and the full
// vertex count is given.
void LevelBuffers::Draw(IDirect3DDevice9* device, const BatchRange& range) const {
    if (range.indexCount < 3) return;
    device->SetStreamSource(0, vertices_.Get(), 0, sizeof(bsp::LevelVertex));
    device->SetIndices(frameIndices_.Get());
    device->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, vertexCount_, range.firstIndex, range.indexCount / 3);
}

}  // namespace vantor::levels::render
