// The terrain-grid library: height-field grids by number, each a rectangle cut into tiles of
// two triangles with a height, normal and texture tile per grid point, placed by its own
// entity transform and drawn in the two per-frame passes (opaque grids before the 3D objects,
// late grids after them). A grid holds a reference of its texture, so deleting the image it
// came from leaves the grid a live texture.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/d3d9/d3d9.h"
#include "platform/win32/types.h"
#include "runtime/core/core_record.h"
#include "runtime/core/entity_transform.h"
#include "runtime/core/image_links.h"
#include "scene/transform/entity_transforms.h"

namespace vantor::core {
struct LibrarySlotTable;
}

namespace vantor::matrix {

struct MatrixPoint {
    float height = 0;
    int32_t tile = 0;
    D3DVECTOR normal{0, 0, -1};  // grid-local: a world normal (x, y, z) is kept as (x, z, -y)
};

struct MatrixVertex {
    float x, y, z;
    float nx, ny, nz;
    DWORD diffuse;
    float u, v;
};
static_assert(sizeof(MatrixVertex) == 36);
constexpr DWORD kMatrixVertexFormat = D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_DIFFUSE | D3DFVF_TEX1;

struct MatrixRecord {
    vantor::core::EntityTransform transform;
    ComRef<IDirect3DVertexBuffer9> vertices;
    ComRef<IDirect3DIndexBuffer9> indices;  // when every index fits one buffer
    std::vector<ComRef<IDirect3DIndexBuffer9>> chunks;
    std::vector<uint32_t> chunkTriangles;
    ComRef<IDirect3DTexture9> textures[4];  // each a reference the grid holds
    IDirect3DDevice9* device = nullptr;
    std::vector<MatrixPoint> points;  // row by row (z major)
    std::vector<MatrixPoint> scratch;
    int32_t width = 0, depth = 0;
    int32_t tilesX = 0, tilesZ = 0;
    int32_t pointsPerRow = 0, pointsPerColumn = 0;
    int32_t across = 1, down = 1;
    int32_t filter = 2;
    int32_t blendMode = 0;
    int32_t addressMode = 1;
    int32_t mipFilter = 2;
    BYTE wireframe = 1, lighting = 1, cull = 1, transparency = 0, depthTest = 1, fog = 1, ambient = 1, blend = 0,
         latePass = 0;
    float insetU = 0, insetV = 0;

    MatrixRecord() = default;
    MatrixRecord(const MatrixRecord&) = delete;
    MatrixRecord& operator=(const MatrixRecord&) = delete;
    ~MatrixRecord();

    uint64_t TileCount() const { return static_cast<uint64_t>(tilesX) * static_cast<uint64_t>(tilesZ); }
    MatrixPoint& Point(int x, int z) {
        return points[static_cast<size_t>(z) * static_cast<size_t>(pointsPerRow) + static_cast<size_t>(x)];
    }
};

void Constructor(HMODULE first, HMODULE second);
void Destructor();
void SetErrorHandler(int* errorWord);
void PassCoreData(CoreRecord* record);
void RefreshD3D(int mode);
void DrawMatricesPass0();
void DrawMatricesPass1();
void Wire(vantor::core::LibrarySlotTable& table);

// The grid of a number without reports (null when there is none); for tests and diagnostics.
MatrixRecord* FindMatrixRecord(int number);
// The transform command set over the grids (PositionEntity, TurnEntityLeft, ...).
vantor::transform::EntityCommands& MatrixTransforms();
int RoundUpToPowerOfTwo(int value);

}  // namespace vantor::matrix
