// The light-map atlas: lumel blocks packed into 512 x 512 pages, cells in columns top to
// bottom, an unshadowed block that equals a placed one sharing its cell, near-black texels of
// small blocks softened, each finished page compressed to DXT1 and, when a folder is given,
// written as "<folder>\<n>.dds". The faces' second texture-coordinate set is pointed at their
// cells. One page is open at a time; the page textures outlive the atlas.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "objects/lightmap/lightmap_limits.h"
#include "objects/model/records.h"
#include "platform/d3d9/d3d9.h"
#include "platform/win32/com.h"

namespace vantor::objects::lightmap {

using vantor::objects::model::MeshRecord;

struct AtlasCell {
    int x = 0, y = 0, width = 0, bottom = 0;
};

class LightMapAtlas {
public:
    explicit LightMapAtlas(const char* folder) : folder_(folder) {}
    ~LightMapAtlas();
    LightMapAtlas(const LightMapAtlas&) = delete;
    LightMapAtlas& operator=(const LightMapAtlas&) = delete;

    // Opens a page of cells of the lumel size; false (no page open) when its textures cannot
    // be made or locked. The page counter numbers the file and grows only when one is named.
    bool CreatePage(int cellWidth, int cellHeight, int& pageCounter);
    bool PageOpen() const { return bits_ != nullptr; }
    // Every face's block (faceCount blocks of cell size, one after the other) in face order;
    // false when the page filled up (or none is open) before the last face.
    bool AddBlock(MeshRecord* mesh, const std::uint32_t* faceBlocks, const std::uint8_t* faceFlags, int faceCount);
    // Compresses the open page into its page texture and writes its file when a cell was
    // placed and it has a name.
    void SavePage();

    int PlacedCount() const { return placed_; }
    const std::vector<AtlasCell>& Cells() const { return cells_; }
    const std::string& PageName() const { return pageName_; }
    // The texture the meshes draw (the last page made); alive while the caller holds it.
    const ComRef<IDirect3DTexture9>& PageTexture() const { return page_; }
    // The texels of cell i as stored (after the near-black fill).
    const std::uint32_t* StoredCell(int i) const { return store_.data() + std::size_t(i) * CellTexels(); }

private:
    std::size_t CellTexels() const { return std::size_t(width_) * std::size_t(height_); }
    int Capacity() const { return (kPageSize / width_) * (kPageSize / height_); }
    int FindIdenticalBlock(const std::uint32_t* block) const;
    bool PlaceBlock(const std::uint32_t* block, int face);
    void NextCellPosition(int& x, int& y) const;
    void SetFaceTexCoords(int face, int cellX, int cellY);

    const char* folder_;
    int width_ = 0, height_ = 0;
    int placed_ = 0;
    std::vector<std::uint32_t> store_;
    std::vector<AtlasCell> cells_;
    MeshRecord* mesh_ = nullptr;
    ComRef<IDirect3DTexture9> staging_;
    ComRef<IDirect3DTexture9> page_;
    std::uint8_t* bits_ = nullptr;
    int pitch_ = 0;
    std::string pageName_;
};

}  // namespace vantor::objects::lightmap
