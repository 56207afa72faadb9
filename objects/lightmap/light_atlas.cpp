/*
 * Packs equally sized blocks of light texels, one a mesh face, into a texture page and points each
 * face's texture coordinates at its cell. CreatePage comes first and leaves an uncompressed
 * staging texture locked for writing; AddBlock then gives each face a new cell or one already
 * holding the same texels; SavePage unlocks, compresses to DXT1 and writes the file. The cell
 * list, the stored texels and the placed count advance together, so one index names the same cell
 * in each.
 */
#include "objects/lightmap/light_atlas.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>

#include "objects/lightmap/lightmap_limits.h"
#include "platform/d3dx/d3dx_image.h"
#include "runtime/display/display_library.h"

namespace vantor::objects::lightmap {

// The staging texture stays locked as long as bits_ is set, so it is unlocked before its reference
// is released.
LightMapAtlas::~LightMapAtlas() {
    if (staging_ && bits_) staging_->UnlockRect(0);
}

// Starts an empty page and drops the current one without saving it, so SavePage has to come before
// the next call. On failure no texture is kept. The counter moves only when a folder is set and
// the textures were made.
bool LightMapAtlas::CreatePage(int cellWidth, int cellHeight, int& pageCounter) {
    if (staging_ && bits_) staging_->UnlockRect(0);
    bits_ = nullptr;
    staging_.Reset();
    page_.Reset();
    width_ = cellWidth;
    height_ = cellHeight;
    placed_ = 0;
    mesh_ = nullptr;
    cells_.clear();
    pageName_.clear();
    try {
        // Room for the whole page is taken at once, so PlaceBlock can write its slot without
        // growing the store.
        store_.assign(std::size_t(Capacity()) * CellTexels(), 0);
        cells_.reserve(kCellTableCapacity);
    } catch (const std::bad_alloc&) {
        store_.clear();
        return false;
    }
    IDirect3DDevice9* device = GetD3DDevice();
    if (!device ||
        FAILED(device->CreateTexture(kPageSize, kPageSize, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, staging_.Put(),
                                     nullptr)) ||
        FAILED(device->CreateTexture(kPageSize, kPageSize, 1, 0, D3DFMT_DXT1, D3DPOOL_MANAGED, page_.Put(), nullptr))) {
        staging_.Reset();
        page_.Reset();
        return false;
    }
    D3DLOCKED_RECT locked{};
    if (FAILED(staging_->LockRect(0, &locked, nullptr, 0)) || !locked.pBits) {
        staging_.Reset();
        page_.Reset();
        return false;
    }
    bits_ = static_cast<std::uint8_t*>(locked.pBits);
    pitch_ = locked.Pitch;
    if (folder_ && *folder_) {
        char name[kMaxPageNameLength + 2];
        // snprintf returns the full length even when it cuts the text, so a name that is too long
        // is noticed and pageName_ stays empty; SavePage then writes no file.
        const int length = std::snprintf(name, sizeof name, "%s\\%d.dds", folder_, pageCounter);
        ++pageCounter;
        if (length > 0 && std::size_t(length) <= kMaxPageNameLength) pageName_ = name;
    }
    return true;
}

int LightMapAtlas::FindIdenticalBlock(const std::uint32_t* block) const {
    const std::size_t bytes = CellTexels() * sizeof(std::uint32_t);
    for (int i = 0; i < placed_; ++i)
        if (std::memcmp(StoredCell(i), block, bytes) == 0) return i;
    return -1;
}

// Cells run down a column and then start the next one to its right. The position follows from the
// last placed cell, so it must be asked for before the new cell is added.
void LightMapAtlas::NextCellPosition(int& x, int& y) const {
    x = y = 0;
    if (placed_ == 0) return;
    const AtlasCell& last = cells_.back();
    x = last.x;
    y = last.bottom;
    if (last.bottom > kPageSize - width_) {
        x = last.x + width_;
        y = 0;
    }
}

namespace {

bool NearBlack(std::uint32_t texel) {
    return ((texel >> 16) & 0xFF) < kNearBlackLimit && ((texel >> 8) & 0xFF) < kNearBlackLimit &&
           (texel & 0xFF) < kNearBlackLimit;
}

// Every texel with a near-black texel in its 3 x 3 neighbourhood becomes the neighbourhood's
// mean, each decision on the texels as they were.
void FillNearBlack(std::uint32_t* cell, int w, int h) {
    // The means are taken from this copy, so a texel already filled does not feed its neighbours.
    const std::vector<std::uint32_t> before(cell, cell + std::size_t(w) * std::size_t(h));
    for (int b = 0; b < h; ++b)
        for (int a = 0; a < w; ++a) {
            bool dark = false;
            unsigned sum[3] = {0, 0, 0}, count = 0;
            // The neighbourhood is cut at the cell's edges, so texels of other cells do not mix
            // in; count is 4 in a corner of a cell at least 2 x 2.
            for (int y = std::max(0, b - 1); y <= std::min(h - 1, b + 1); ++y)
                for (int x = std::max(0, a - 1); x <= std::min(w - 1, a + 1); ++x) {
                    const std::uint32_t t = before[std::size_t(y) * std::size_t(w) + std::size_t(x)];
                    dark = dark || NearBlack(t);
                    sum[0] += (t >> 16) & 0xFF;
                    sum[1] += (t >> 8) & 0xFF;
                    sum[2] += t & 0xFF;
                    ++count;
                }
            if (!dark) continue;
            std::uint32_t c[3];
            // Division rounds down: three texels of 100 and one of 0 in a corner give 300 / 4 =
            // 75.
            for (int k = 0; k < 3; ++k) c[k] = std::min(sum[k] / count, 255u);
            cell[std::size_t(b) * std::size_t(w) + std::size_t(a)] = 0xFF000000u | c[0] << 16 | c[1] << 8 | c[2];
        }
}

}  // namespace

// Returns false before changing anything when the page is not open or is full.
bool LightMapAtlas::PlaceBlock(const std::uint32_t* block, int face) {
    if (!PageOpen() || placed_ >= Capacity()) return false;
    int x = 0, y = 0;
    NextCellPosition(x, y);
    std::uint32_t* slot = store_.data() + std::size_t(placed_) * CellTexels();
    std::copy(block, block + CellTexels(), slot);
    // The filling works on the stored copy, so the caller's block stays as it was and the page
    // receives the filled texels.
    if (width_ <= kMostFilledCellSize && height_ <= kMostFilledCellSize) FillNearBlack(slot, width_, height_);
    // Rows are copied one by one because the locked texture's pitch is in bytes and may exceed a
    // row's own length.
    for (int b = 0; b < height_; ++b)
        std::memcpy(bits_ + std::size_t(pitch_) * std::size_t(y + b) + std::size_t(x) * 4,
                    slot + std::size_t(b) * std::size_t(width_), std::size_t(width_) * 4);
    cells_.push_back({x, y, width_, y + height_});
    ++placed_;
    SetFaceTexCoords(face, x, y);
    return true;
}

// The face's 0..1 grid coordinates become page coordinates of the lumels inside the cell's
// outer ring.
void LightMapAtlas::SetFaceTexCoords(int face, int cellX, int cellY) {
    const float w = float(width_), h = float(height_), page = float(kPageSize);
    for (int k = 0; k < 3; ++k) {
        // Face n owns vertices 3n to 3n + 2, so the mesh must be unindexed. The coordinates are
        // replaced in place, so a second call for the same face would map page coordinates again.
        float* set1 = reinterpret_cast<float*>(
            mesh_->vertexData.data() + std::size_t(3 * face + k) * std::size_t(kLightMapStride) + kSetOneOffset);
        const float s = set1[0], t = set1[1];
        // In a cell 16 wide, s = 0 lands at lumel 1 and s = 1 at lumel 15, before the cell's
        // offset is added and the page size divided out.
        set1[0] = (s * (w - 2) / w + 1 / w) * w / page + float(cellX) / page;
        set1[1] = (t * (h - 2) / h + 1 / h) * h / page + float(cellY) / page;
    }
}

// faceBlocks holds one cell's texels a face, back to back. On false, the faces before the failing
// one already have their page coordinates, so starting again at face 0 would map those twice.
bool LightMapAtlas::AddBlock(MeshRecord* mesh, const std::uint32_t* faceBlocks, const std::uint8_t* faceFlags,
                             int faceCount) {
    mesh_ = mesh;
    if (!mesh) return true;
    for (int i = 0; i < faceCount; ++i) {
        const std::uint32_t* block = faceBlocks + std::size_t(i) * CellTexels();
        // A face with a non-zero flag skips the search and gets a cell of its own.
        if (faceFlags[i] == 0 && PageOpen()) {
            const int k = FindIdenticalBlock(block);
            if (k >= 0) {
                SetFaceTexCoords(i, cells_[std::size_t(k)].x, cells_[std::size_t(k)].y);
                continue;
            }
        }
        if (!PlaceBlock(block, i)) return false;
    }
    return true;
}

void LightMapAtlas::SavePage() {
    if (!staging_) return;
    // The lock must end before the surface is read for the compressed copy.
    if (bits_) staging_->UnlockRect(0);
    bits_ = nullptr;
    if (page_) {
        ComRef<IDirect3DSurface9> from, to;
        if (SUCCEEDED(staging_->GetSurfaceLevel(0, from.Put())) && SUCCEEDED(page_->GetSurfaceLevel(0, to.Put())))
            D3DXLoadSurfaceFromSurface(to.Get(), nullptr, nullptr, from.Get(), nullptr, nullptr, D3DX_DEFAULT, 0);
    }
    // The comparison copy is of no use once the page is closed, and shrink_to_fit asks for its
    // memory back.
    store_.clear();
    store_.shrink_to_fit();
    if (placed_ > 0 && !pageName_.empty() && page_)
        D3DXSaveTextureToFileA(pageName_.c_str(), D3DXIFF_DDS, page_.Get(), nullptr);
    // Without the staging texture a second call returns at the top, while the compressed page is
    // kept.
    staging_.Reset();
}

}  // namespace vantor::objects::lightmap
