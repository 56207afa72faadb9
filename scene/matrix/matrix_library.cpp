// Terrain grids by number: building the buffers, the point commands, shifts, ground heights
// and the lifecycle.
#include "scene/matrix/matrix_library.h"

#include <cmath>
#include <cstring>
#include <memory>
#include <new>

#include "runtime/core/camera_links.h"
#include "runtime/core/errors.h"
#include "runtime/core/library_slots.h"
#include "runtime/core/numbered_store.h"
#include "runtime/display/display_library.h"
#include "runtime/support/maths_commands.h"
#include "scene/maths/maths_commands.h"
#include "scene/matrix/matrix_commands.h"
#include "scene/matrix/matrix_internal.h"
#include "scene/matrix/matrix_limits.h"
#include "scene/transform/entity_transforms.h"

namespace vantor::matrix {

// The buffers, index chunks and textures are ComRef members, so destroying a record drops the
// references it holds. The device is a plain pointer and is not released here.
MatrixRecord::~MatrixRecord() = default;

// The single library is built on the first call, so its construction does not depend on the
// start-up order of other globals.
Library& State() {
    static Library library;
    return library;
}

// The library's constructor hands this function to its base as a plain pointer, so it has to be
// static and finds the one instance again through State().
vantor::core::EntityTransform* Library::Lookup(int number) { return State().Select(number); }

namespace {

// The record of a command's number: 7010 outside the range, 7013 when missing.
MatrixRecord* Checked(int number) { return State().Checked(number); }

void Warn(const char* text) { ShowRuntimeWarning(text); }

// Without a device the call does nothing, so callers need not test for one themselves.
void RenderState(D3DRENDERSTATETYPE state, DWORD value) {
    if (State().device) State().device->SetRenderState(state, value);
}

// SetRenderState takes a DWORD even for float states, so the bit pattern is passed on unchanged. A
// cast would convert the value instead: 50000.0f must arrive as 0x47435000, not as the integer
// 50000.
DWORD FloatBits(float value) {
    DWORD bits;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

// Runs at construction and again when the device comes back. A null device is kept as null, and
// Build then refuses new grids.
void SetUpDevice() {
    Library& s = State();
    s.device = GetD3DDevice();
    if (!s.device) return;
    RenderState(D3DRS_FOGENABLE, FALSE);
    RenderState(D3DRS_FOGCOLOR, 0);
    RenderState(D3DRS_FOGVERTEXMODE, D3DFOG_LINEAR);
    RenderState(D3DRS_FOGSTART, FloatBits(kFogStart));
    RenderState(D3DRS_FOGEND, FloatBits(kFogEnd));
    D3DLIGHT9 light{};
    light.Type = D3DLIGHT_DIRECTIONAL;
    light.Diffuse = {1, 1, 1, 1};
    light.Direction = {0.1f, -0.7f, 0.2f};
    light.Range = kLightRange;
    light.Attenuation0 = 1;
    s.device->SetLight(0, &light);
    s.device->LightEnable(0, TRUE);
}

// Points outnumber tiles by one on each axis, so both upper bounds are inclusive: a grid 10 tiles
// wide has points 0 to 10. A point outside is reported as 7017 before the caller touches the
// array.
bool PointInRange(const MatrixRecord& r, int x, int z) {
    if (x >= 0 && x <= r.tilesX && z >= 0 && z <= r.tilesZ) return true;
    ReportRuntimeError(kErrorMatrixPointIllegal);
    return false;
}

// Tile numbers count from 1 over the texture's divisions, so 4 across and 2 down accept 1 to 8;
// others report 7016. The product is taken in 64 bits because two large divisions could overflow
// an int.
bool TileNumberInRange(const MatrixRecord& r, int tile) {
    if (tile >= 1 && static_cast<int64_t>(tile) <= static_cast<int64_t>(r.across) * r.down) return true;
    ReportRuntimeError(kErrorMatrixTileNumberIllegal);
    return false;
}

// Fills the vector with value-initialised elements. A size the vector cannot hold and exhausted
// memory both throw types derived from std::exception, so either becomes a warning and false
// rather than an exception leaving the command.
template <typename T>
bool Allocate(std::vector<T>& v, uint64_t count, const char* failure) {
    try {
        v.assign(static_cast<size_t>(count), T{});
        return true;
    } catch (const std::exception&) {
        Warn(failure);
        return false;
    }
}

// Copies bytes into a new default-pool buffer; false (the buffer released) on any failure.
bool FillVertexBuffer(MatrixRecord& r, const std::vector<MatrixVertex>& data) {
    // The cast cannot cut the length short, because Build has already refused grids whose vertex
    // bytes exceed 32 bits.
    const UINT bytes = static_cast<UINT>(data.size() * sizeof(MatrixVertex));
    if (FAILED(r.device->CreateVertexBuffer(bytes, D3DUSAGE_DYNAMIC, kMatrixVertexFormat, D3DPOOL_DEFAULT,
                                            r.vertices.Put(), nullptr)) ||
        !r.vertices) {
        Warn("Failed to create matrix vertex buffer");
        return false;
    }
    void* p = nullptr;
    if (FAILED(r.vertices->Lock(0, 0, &p, 0)) || !p) {
        Warn("Failed to lock vertex buffer for matrix creation");
        return false;
    }
    std::memcpy(p, data.data(), bytes);
    if (FAILED(r.vertices->Unlock())) {
        Warn("Failed to unlock vertex buffer for matrix creation");
        return false;
    }
    return true;
}

// Narrows count 32-bit indices to 16 bits after subtracting rebase, which must be the lowest
// vertex in the range so that the results start at 0. On failure it returns null, and the local
// reference releases a buffer already created. With warn false, the caller's error is the sole
// report.
ComRef<IDirect3DIndexBuffer9> MakeIndexBuffer(IDirect3DDevice9* device, const uint32_t* first, uint64_t count,
                                              uint32_t rebase, bool warn) {
    ComRef<IDirect3DIndexBuffer9> buffer;
    const UINT bytes = static_cast<UINT>(count * sizeof(uint16_t));
    if (FAILED(device->CreateIndexBuffer(bytes, D3DUSAGE_WRITEONLY, D3DFMT_INDEX16, D3DPOOL_DEFAULT, buffer.Put(),
                                         nullptr)) ||
        !buffer) {
        if (warn) Warn("Failed to create index buffer for matrix");
        return nullptr;
    }
    void* p = nullptr;
    if (FAILED(buffer->Lock(0, 0, &p, 0)) || !p) {
        if (warn) Warn("Failed to lock index buffer for matrix");
        return nullptr;
    }
    auto* out = static_cast<uint16_t*>(p);
    for (uint64_t i = 0; i < count; ++i) out[i] = static_cast<uint16_t>(first[i] - rebase);
    if (FAILED(buffer->Unlock())) {
        if (warn) Warn("Failed to unlock index buffer");
        return nullptr;
    }
    return buffer;
}

// Fills an empty record step by step: sizes, point arrays, vertex buffer, then index buffers. A
// false return can leave the record half filled, so the caller must discard it rather than store
// it.
bool Build(MatrixRecord& r, int number, int width, int depth, int tilesX, int tilesZ) {
    if (number < 1 || width < 1 || depth < 1 || tilesX < 1 || tilesZ < 1) {
        Warn("Invalid parameter specifed for matrix creation");
        return false;
    }
    // Every size in 64 bits, before any is kept: a tile count whose buffers would not fit a
    // 32-bit length is refused (so tiles + 1 points never pass an int either).
    const uint64_t tiles = static_cast<uint64_t>(tilesX) * static_cast<uint64_t>(tilesZ);
    const uint64_t pointCount = (static_cast<uint64_t>(tilesX) + 1) * (static_cast<uint64_t>(tilesZ) + 1);
    // The limits are divided rather than the counts multiplied. A tile takes 4 * 36 = 144 vertex
    // bytes, so the first test admits at most 29,826,161 tiles.
    if (tiles > kMaxBufferBytes / (kVerticesPerTile * sizeof(MatrixVertex)) ||
        tiles > kMaxBufferBytes / (kIndicesPerTile * sizeof(uint32_t)) ||
        pointCount > kMaxBufferBytes / sizeof(MatrixPoint)) {
        Warn("Failed to allocate vertex memory for matrix creation");
        return false;
    }
    const uint64_t vertexCount = tiles * kVerticesPerTile;
    const uint64_t indexCount = tiles * kIndicesPerTile;
    r.device = State().device;
    r.width = width;
    r.depth = depth;
    r.tilesX = tilesX;
    r.tilesZ = tilesZ;
    r.pointsPerRow = tilesX + 1;
    r.pointsPerColumn = tilesZ + 1;
    // Scratch gets the same size as points from the start, so the copy in Shift fits into storage
    // already there.
    if (!Allocate(r.scratch, pointCount, "Unable to allocate temporary height array for matrix")) return false;
    if (!Allocate(r.points, pointCount, "Unable to allocate tile properties array for matrix")) return false;
    if (!r.device) {
        Warn("Failed to create matrix vertex buffer");
        return false;
    }
    std::vector<MatrixVertex> vertices;
    if (!Allocate(vertices, vertexCount, "Failed to allocate vertex memory for matrix creation")) return false;
    const float tileWidth = static_cast<float>(width) / static_cast<float>(tilesX);
    const float tileDepth = static_cast<float>(depth) / static_cast<float>(tilesZ);
    for (int tz = 0; tz < tilesZ; ++tz) {
        for (int tx = 0; tx < tilesX; ++tx) {
            // The grid is laid flat in local x and y, and height goes to local z. CreateMatrix's
            // 90 degree turn about x then makes local y the depth and negative z the upward
            // direction.
            const float x0 = tx * tileWidth, y0 = tz * tileDepth;
            MatrixVertex* v = &vertices[static_cast<size_t>(TileIndex(r, tx, tz) * kVerticesPerTile)];
            // Corners run near-left, far-left, far-right, near-right. WriteVertices and the index
            // pattern rely on this order. Texture v is 1 on the near edge and 0 on the far edge.
            const float corners[4][4] = {{x0, y0, 0, 1},
                                         {x0, y0 + tileDepth, 0, 0},
                                         {x0 + tileWidth, y0 + tileDepth, 1, 0},
                                         {x0 + tileWidth, y0, 1, 1}};
            for (int k = 0; k < 4; ++k)
                v[k] = {corners[k][0], corners[k][1], 0, 0, 0, -1, kNewVertexColour, corners[k][2], corners[k][3]};
        }
    }
    if (!FillVertexBuffer(r, vertices)) return false;
    std::vector<uint32_t> indices;
    if (!Allocate(indices, indexCount, "Failed to allocate temporary index buffer")) return false;
    for (uint64_t t = 0; t < tiles; ++t) {
        // Tiles share no vertices, so each can carry its own texture coordinates. Tile 2, for
        // example, owns vertices 8 to 11 and gets the triangles 8, 9, 10 and 8, 10, 11, split
        // along the near-left to far-right diagonal that GetGroundHeight also assumes.
        const uint32_t base = static_cast<uint32_t>(t * kVerticesPerTile);
        uint32_t* out = &indices[static_cast<size_t>(t * kIndicesPerTile)];
        out[0] = base;
        out[1] = base + 1;
        out[2] = base + 2;
        out[3] = base;
        out[4] = base + 2;
        out[5] = base + 3;
    }
    // 10,922 tiles give 65,532 indices and still use one buffer; one more tile gives 65,538 and
    // takes the chunk path. The highest vertex in the single buffer is 43,687, so 16 bits are
    // enough without rebasing.
    if (indexCount <= kMaxSingleBufferIndices) {
        r.indices = MakeIndexBuffer(r.device, indices.data(), indexCount, 0, true);
        return static_cast<bool>(r.indices);
    }
    const uint64_t triangles = tiles * 2;
    // A chunk of 21,844 triangles is exactly 10,922 tiles, so chunks begin on a tile and its first
    // index is the chunk's lowest vertex. A grid of 20,000 tiles has 40,000 triangles and gets
    // chunks of 21,844 and 18,156, the second rebased by 43,688.
    for (uint64_t first = 0; first < triangles; first += kChunkTriangles) {
        const uint64_t count = triangles - first < kChunkTriangles ? triangles - first : kChunkTriangles;
        const uint32_t* start = &indices[static_cast<size_t>(first * 3)];
        ComRef<IDirect3DIndexBuffer9> chunk = MakeIndexBuffer(r.device, start, count * 3, start[0], false);
        if (!chunk) return false;
        r.chunks.push_back(std::move(chunk));
        // Kept in step with chunks: entry i is the triangle count of chunk i, and the last may be
        // smaller.
        r.chunkTriangles.push_back(static_cast<uint32_t>(count));
    }
    return true;
}

// Moves heights, normals and tiles one line along z or x; the edge that opens takes the
// line next to the opposite edge, so a grid whose edges match stays seamless.
void Shift(int matrix, bool alongZ, bool forward) {
    // Changes the points alone; the vertex buffer shows the move after the next WriteVertices, for
    // instance through UpdateMatrix.
    MatrixRecord* r = Checked(matrix);
    if (!r) return;
    // The loop reads from this copy. Shifting in place would read lines already overwritten and
    // smear one line across the grid.
    r->scratch = r->points;
    const int tilesAlong = alongZ ? r->tilesZ : r->tilesX;
    const int rows = alongZ ? r->pointsPerRow : r->pointsPerColumn;  // points across the moved line
    // Maps a position along and across the movement to x and z, so one loop serves all four
    // directions.
    auto at = [&](std::vector<MatrixPoint>& v, int along, int across) -> MatrixPoint& {
        const int x = alongZ ? across : along, z = alongZ ? along : across;
        return v[static_cast<size_t>(z) * static_cast<size_t>(r->pointsPerRow) + static_cast<size_t>(x)];
    };
    for (int across = 0; across < rows; ++across) {
        for (int along = 0; along <= tilesAlong; ++along) {
            int source;
            if (forward) source = along == 0 ? tilesAlong - 1 : along - 1;
            else source = along == tilesAlong ? 1 : along + 1;
            MatrixPoint& to = at(r->points, along, across);
            const MatrixPoint& from = at(r->scratch, source, across);
            to.height = from.height;
            to.normal = from.normal;
            // Tile numbers live on the tiles' lower corners: they wrap over the tiles.
            if (along < tilesAlong && across < (alongZ ? r->tilesX : r->tilesZ)) {
                // With 4 tiles, forward gives tiles 0 to 3 the old 3, 0, 1, 2 and backward gives
                // 1, 2, 3, 0. Adding tilesAlong before subtracting 1 keeps the remainder from
                // going negative at 0.
                const int tileSource = forward ? (along + tilesAlong - 1) % tilesAlong : (along + 1) % tilesAlong;
                to.tile = at(r->scratch, tileSource, across).tile;
            }
        }
    }
}

}  // namespace

// Row by row along x, the order in which Build numbers its indices. Times kVerticesPerTile it
// gives the tile's first vertex; the product is 64-bit so that it cannot overflow an int.
uint64_t TileIndex(const MatrixRecord& r, int tx, int tz) {
    return static_cast<uint64_t>(tz) * static_cast<uint64_t>(r.tilesX) + static_cast<uint64_t>(tx);
}

// Carries the points into the vertex buffer, which the height, normal, tile and shift commands
// leave untouched. Vertex x, y and colour stay as Build wrote them. Without a buffer it does
// nothing.
void WriteVertices(MatrixRecord& r) {
    if (!r.vertices) return;
    void* p = nullptr;
    if (FAILED(r.vertices->Lock(0, 0, &p, 0)) || !p) {
        Warn("Failed to lock vertex buffer for matrix manipulation");
        return;
    }
    auto* v = static_cast<MatrixVertex*>(p);
    auto corner = [&](int tx, int tz, int k) -> MatrixVertex& {
        return v[static_cast<size_t>(TileIndex(r, tx, tz) * kVerticesPerTile) + static_cast<size_t>(k)];
    };
    const float across = static_cast<float>(r.across), down = static_cast<float>(r.down);
    for (int z = 0; z <= r.tilesZ; ++z) {
        for (int x = 0; x <= r.tilesX; ++x) {
            const MatrixPoint& p0 = r.Point(x, z);
            auto put = [&](MatrixVertex& m) {
                // Negated because local negative z is up once the grid has been turned.
                m.z = -p0.height;
                m.nx = p0.normal.x;
                m.ny = p0.normal.y;
                m.nz = p0.normal.z;
            };
            // One point feeds up to four tiles: it is corner 0 of its own tile, 3 of the tile at x
            // - 1, 1 of the tile at z - 1 and 2 of the diagonal one. The tests drop neighbours
            // that lie outside the grid, so a corner point writes one vertex and an inner point
            // four.
            if (x < r.tilesX && z < r.tilesZ) put(corner(x, z, 0));
            if (x > 0 && z < r.tilesZ) put(corner(x - 1, z, 3));
            if (x < r.tilesX && z > 0) put(corner(x, z - 1, 1));
            if (x > 0 && z > 0) put(corner(x - 1, z - 1, 2));
            if (x < r.tilesX && z < r.tilesZ && r.across != 0) {
                // The tile number sits on the tile's near-left point and counts from 1, left to
                // right and then down the texture. With 4 across and 2 down, tile 6 gives t = 5,
                // column 1, row 1, and so u from 0.25 to 0.5 and v from 0.5 to 1 before the
                // insets.
                const int t = p0.tile - 1;
                const int c = t % r.across, row = t / r.across;
                const float left = c / across + r.insetU, right = (c + 1) / across - r.insetU;
                const float top = row / down + r.insetV, bottom = (row + 1) / down - r.insetV;
                corner(x, z, 0).u = left, corner(x, z, 0).v = bottom;
                corner(x, z, 1).u = left, corner(x, z, 1).v = top;
                corner(x, z, 2).u = right, corner(x, z, 2).v = top;
                corner(x, z, 3).u = right, corner(x, z, 3).v = bottom;
            }
        }
    }
    if (FAILED(r.vertices->Unlock())) return;
}

MatrixRecord* FindMatrixRecord(int number) { return State().records.Find(number); }

vantor::transform::EntityCommands& MatrixTransforms() { return State().transforms; }

// 300 becomes 512 and 2048 stays 2048. Values from 2049 to 4096 become 4096, and anything larger
// is returned unchanged. Zero and negative values give 1.
int RoundUpToPowerOfTwo(int value) {
    for (int p = 1; p <= kLargestRoundedTexture; p *= 2)
        if (p >= value) return p;
    return value <= kBeyondRoundedTexture ? kBeyondRoundedTexture : value;
}

void Constructor(HMODULE, HMODULE) {
    State().images = vantor::core::GetImageLinks();
    SetUpDevice();
}

// The transform commands must forget the selected grid before Clear frees the record that its
// transform lives in.
void Destructor() {
    State().transforms.Forget(State().current ? &State().current->transform : nullptr);
    State().current = nullptr;
    State().records.Clear();
}

void SetErrorHandler(int* errorWord) { vantor::core::SetErrorHandler(errorWord); }

void PassCoreData(CoreRecord* record) { State().core = record; }

// Mode 0 drops the grids along with the device pointer, since Direct3D 9 requires default-pool
// buffers to be released before a device reset. Mode 1 fetches the device and sets its states
// again but does not bring the grids back.
void RefreshD3D(int mode) {
    if (mode == 0) {
        Destructor();
        State().device = nullptr;
    } else if (mode == 1) {
        SetUpDevice();
        PassCoreData(State().core);
    }
}

// Drawing and lifecycle are reached through the slot table, while device loss and return arrive
// through the registered refresh entry.
void Wire(vantor::core::LibrarySlotTable& table) {
    table.matrix.constructor = Constructor;
    table.matrix.destructor = Destructor;
    table.matrix.setErrorHandler = SetErrorHandler;
    table.matrix.passCoreData = PassCoreData;
    table.matrix.drawMatricesPass0 = DrawMatricesPass0;
    table.matrix.drawMatricesPass1 = DrawMatricesPass1;
    vantor::display::RegisterRefreshEntry(vantor::display::kRefreshMatrix, RefreshD3D);
}

}  // namespace vantor::matrix

using namespace vantor::matrix;  // NOLINT: the command layer over the library's helpers

// The record is built completely before it is stored, so a failed build leaves the number free and
// the partial buffers go with the unique_ptr.
void CreateMatrix(int matrix, float width, float depth, int tilesX, int tilesZ) {
    Library& s = State();
    if (!s.records.CheckFree(matrix)) return;
    // Written as a negated comparison so that NaN is refused as well as zero and negative sizes.
    if (!(width > 0) || !(depth > 0)) return ReportRuntimeError(kErrorMatrixSizeIllegal);
    if (tilesX <= 0 || tilesZ <= 0) return ReportRuntimeError(kErrorMatrixTilesIllegal);
    std::unique_ptr<MatrixRecord> record(new (std::nothrow) MatrixRecord);
    // Casting a float of 2^31 or more to int is undefined, so such sizes become 0. That 0, like a
    // size of 0.5 truncated to 0, is then refused by Build and reported as 7015 rather than 7011.
    const auto truncated = [](float f) { return f >= 2147483647.0f ? 0 : static_cast<int>(f); };
    if (!record || !Build(*record, matrix, truncated(width), truncated(depth), tilesX, tilesZ))
        return ReportRuntimeError(kErrorMatrixBuildFailed);
    record->transform = vantor::core::MakeNeutralEntityTransform();
    if (!s.records.Insert(matrix, std::move(record))) return ReportRuntimeError(kErrorMatrixBuildFailed);
    // The transform commands find the grid by its number, so they have to come after Insert.
    s.transforms.ScaleEntity(matrix, 100, 100, 100);
    s.transforms.PositionEntity(matrix, 0, 0, 0);
    // Stands the flat local x/y plane up as ground, so that heights point upwards.
    s.transforms.RotateEntity(matrix, 90, 0, 0);
    // The link is optional. A grid of 1000 by 500 passes 500, 0, 250 and 150.
    if (auto place = vantor::core::GetCameraLinks().autoPlaceCamera)
        place(width / 2, 0, depth / 2, (width + depth) / 10);
}

// Forget and the cleared selection come before Remove, because both may still point into the
// record being destroyed.
void DeleteMatrix(int matrix) {
    MatrixRecord* r = Checked(matrix);
    if (!r) return;
    State().transforms.Forget(&r->transform);
    State().current = nullptr;
    State().records.Remove(matrix);
}

// The tile is checked before the loop, so a bad number changes no heights either.
void FillMatrix(int matrix, float height, int tile) {
    MatrixRecord* r = Checked(matrix);
    if (!r || !TileNumberInRange(*r, tile)) return;
    for (MatrixPoint& p : r->points) p.height = height, p.tile = tile;
}

void SetRandomMatrixHeights(int matrix, int maximum) {
    MatrixRecord* r = Checked(matrix);
    if (!r) return;
    for (MatrixPoint& p : r->points) {
        // Drawn even when maximum is zero or negative, so the random sequence advances by one per
        // point whatever the maximum. With a maximum of 10 the remainder is at most 9.
        const int draw = vantor::support::DrawRandom();
        p.height = maximum > 0 ? static_cast<float>(draw % maximum) : 0.0f;
    }
}

void SetMatrixHeight(int matrix, int x, int z, float height) {
    MatrixRecord* r = Checked(matrix);
    if (r && PointInRange(*r, x, z)) r->Point(x, z).height = height;
}

// Reads the point array, so it returns a height just set even before UpdateMatrix. A failed check
// also gives 0.
float GetMatrixHeight(int matrix, int x, int z) {
    MatrixRecord* r = Checked(matrix);
    return r && PointInRange(*r, x, z) ? r->Point(x, z).height : 0.0f;
}

// Stores the world normal in the grid's turned axes: straight up, (0, 1, 0), becomes (0, 0, -1),
// which is also a new point's default. The vector is not normalised here.
void SetMatrixNormal(int matrix, int x, int z, float nx, float ny, float nz) {
    MatrixRecord* r = Checked(matrix);
    if (r && PointInRange(*r, x, z)) r->Point(x, z).normal = {nx, nz, -ny};
}

void SetMatrixTile(int matrix, int x, int z, int tile) {
    MatrixRecord* r = Checked(matrix);
    if (!r) return;
    // Tiles are one fewer than points on each axis, so the upper bounds are exclusive here, unlike
    // in PointInRange.
    if (x < 0 || x >= r->tilesX || z < 0 || z >= r->tilesZ) return ReportRuntimeError(kErrorMatrixPointIllegal);
    if (TileNumberInRange(*r, tile)) r->Point(x, z).tile = tile;
}

void SetMatrixTexture(int matrix, int image, int across, int down) {
    MatrixRecord* r = Checked(matrix);
    if (!r) return;
    const vantor::core::ImageLinks& images = State().images;
    if (image < 1 || image > kMaxImage) return ReportRuntimeError(kErrorImageNumberIllegal);
    if (!images.getImageTexture || !images.getImageTexture(image)) return ReportRuntimeError(kErrorImageNoTexture);
    // A zero division leaves the grid as it was, without a report; WriteVertices divides by both
    // values.
    if (across == 0 || down == 0) return;
    if (images.getImageWidth && images.getImageHeight && images.stretchImageTexture) {
        const int w = images.getImageWidth(image), h = images.getImageHeight(image);
        // This has to happen before the texture is held, because stretching gives the image a new
        // texture and the grid would otherwise keep the old one.
        if (RoundUpToPowerOfTwo(w) != w || RoundUpToPowerOfTwo(h) != h)
            images.stretchImageTexture(image, RoundUpToPowerOfTwo(w), RoundUpToPowerOfTwo(h));  // a new texture
    }
    // The grid holds its own reference: the image may be deleted or replaced while it draws.
    r->textures[0] = vantor::core::HoldImageTexture(images, image);
    r->across = across;
    r->down = down;
    if (!r->textures[0]) Warn("Invalid image specified for matrix");
    if (across < 1 || down < 1) Warn("Invalid texture divide");
    r->wireframe = 0;
    // Tile numbers chosen for the previous division may not exist in the new one, so each tile
    // returns to 1. The last row and column of points own no tile and are skipped.
    for (int z = 0; z < r->tilesZ; ++z)
        for (int x = 0; x < r->tilesX; ++x) r->Point(x, z).tile = 1;
    // Also brings in heights and normals that were set but not yet updated.
    WriteVertices(*r);
}

void SetMatrixTextureMode(int matrix, int addressMode, int mipFilter) {
    MatrixRecord* r = Checked(matrix);
    // A mode above 2 leaves the mip filter unchanged too.
    if (!r || addressMode > 2) return;
    // Direct3D 9 counts its address modes from 1, so 0, 1 and 2 become wrap, mirror and clamp.
    r->addressMode = addressMode + 1;
    r->mipFilter = mipFilter;
}

// Insets are fractions of the whole texture, not of a tile: with 4 across, a u of 0.01 narrows the
// first column from 0 to 0.25 down to 0.01 to 0.24. They show after the next WriteVertices.
void SetMatrixTileInset(int matrix, float u, float v) {
    if (MatrixRecord* r = Checked(matrix)) r->insetU = u, r->insetV = v;
}

void SetMatrixWireframeOn(int matrix) {
    if (MatrixRecord* r = Checked(matrix)) r->wireframe = 1;
}

void SetMatrixWireframeOff(int matrix) {
    if (MatrixRecord* r = Checked(matrix)) r->wireframe = 0;
}

void SetMatrixRenderFlags(int matrix, int wireframe, int transparency, int cull, int filter, int lighting, int fog,
                          int ambient) {
    MatrixRecord* r = Checked(matrix);
    if (!r) return;
    // For the switches, exactly 1 means on and any other value means off; filter is stored as
    // given.
    r->wireframe = wireframe == 1;
    r->transparency = transparency == 1;
    r->cull = cull == 1;
    r->filter = filter;
    r->lighting = lighting == 1;
    r->fog = fog == 1;
    r->ambient = ambient == 1;
}

void EnableMatrixBlend(int matrix) { EnableMatrixBlendMode(matrix, 0); }

// Blending also moves the grid into the late pass, so that it is drawn after the 3D objects.
void EnableMatrixBlendMode(int matrix, int mode) {
    if (MatrixRecord* r = Checked(matrix)) r->blend = 1, r->blendMode = mode, r->latePass = 1;
}

// Clears the late pass as well, even when SetMatrixLatePass had set it separately. The blend mode
// is kept.
void DisableMatrixBlend(int matrix) {
    if (MatrixRecord* r = Checked(matrix)) r->blend = 0, r->latePass = 0;
}

void SetMatrixLatePass(int matrix, int flag) {
    if (MatrixRecord* r = Checked(matrix)) r->latePass = flag == 1;
}

void ShiftMatrixUp(int matrix) { Shift(matrix, true, true); }
void ShiftMatrixDown(int matrix) { Shift(matrix, true, false); }
void ShiftMatrixRight(int matrix) { Shift(matrix, false, true); }
void ShiftMatrixLeft(int matrix) { Shift(matrix, false, false); }

void UpdateMatrix(int matrix) {
    if (MatrixRecord* r = Checked(matrix)) WriteVertices(*r);
}

void PositionMatrix(int matrix, float x, float y, float z) {
    State().transforms.PositionEntity(matrix, x, y, z);
    // Moving a grid also writes pending point changes to the vertex buffer. Find looks up without
    // reporting, so this line adds no error of its own for a missing number.
    if (MatrixRecord* r = State().records.Find(matrix)) WriteVertices(*r);
}

void PositionMatrixFromVector(int matrix, int vector) {
    // Checked first, so a missing grid is reported ahead of a missing vector.
    if (!Checked(matrix)) return;
    if (!VectorExists(vector)) return ReportRuntimeError(kErrorVectorMissing);
    const D3DXVECTOR3 v = GetVector3(vector);
    PositionMatrix(matrix, v.x, v.y, v.z);
}

void CopyMatrixPositionToVector(int matrix, int vector) {
    MatrixRecord* r = Checked(matrix);
    if (!r) return;
    if (!VectorExists(vector)) return ReportRuntimeError(kErrorVectorMissing);
    SetVector3(vector, r->transform.position.x, r->transform.position.y, r->transform.position.z);
}

float GetMatrixPositionX(int matrix) { return State().transforms.GetEntityPositionX(matrix); }
float GetMatrixPositionY(int matrix) { return State().transforms.GetEntityPositionY(matrix); }
float GetMatrixPositionZ(int matrix) { return State().transforms.GetEntityPositionZ(matrix); }

// Takes x and z from the grid's own near-left corner; its position, rotation and scale are not
// applied. Heights come from the points, so changes count before UpdateMatrix.
float GetGroundHeight(int matrix, float x, float z) {
    MatrixRecord* r = Checked(matrix);
    if (!r) return 0.0f;
    // A non-finite coordinate has no cell (a NaN cell index would be INT_MIN).
    if (!std::isfinite(x) || !std::isfinite(z)) {
        ReportRuntimeError(kErrorMatrixPointIllegal);
        return 0.0f;
    }
    const float w = static_cast<float>(r->width) / static_cast<float>(r->tilesX);
    const float d = static_cast<float>(r->depth) / static_cast<float>(r->tilesZ);
    // The limit is compared while the value is still a float, since converting a huge quotient to
    // int would be undefined.
    auto cell = [](float value, float size, int limit) {
        const float c = std::trunc(value / size);
        return c < 0 ? 0 : c > static_cast<float>(limit) ? limit : static_cast<int>(c);
    };
    auto clamp = [](int v, int limit) { return v < 0 ? 0 : v > limit ? limit : v; };
    const int cx = cell(x, w, r->tilesX), cz = cell(z, d, r->tilesZ);
    // At the far edge the next point is the edge point itself, so the height differences on that
    // axis become 0 and positions beyond it keep the edge height.
    const int x1 = clamp(cx + 1, r->tilesX), z1 = clamp(cz + 1, r->tilesZ);
    const float h00 = r->Point(cx, cz).height, h10 = r->Point(x1, cz).height;
    const float h01 = r->Point(cx, z1).height, h11 = r->Point(x1, z1).height;
    const float x0 = w * cx, z0 = d * cz;
    // With a width of 1000 and 10 tiles, x = 250 falls in cell 2, which starts at 200, so fx is
    // 0.5.
    const float fx = (x - x0) / w, fz = (z - z0) / d;
    // The plane through the tile's triangle: the lower-right one below the diagonal, which
    // runs corner to corner, so the offsets are compared as fractions of the tile.
    if (fx > fz) return h00 + (h10 - h00) * fx + (h11 - h10) * fz;
    // The upper-left triangle goes from h00 to h01 along z and then to h11 along x; h10 plays no
    // part. With h00 = 0, h01 = 10, h11 = 20, fx = 0.25 and fz = 0.5, the height is 5 + 2.5 = 7.5.
    return h00 + (h01 - h00) * fz + (h11 - h01) * fx;
}

// A number without a grid answers 0 quietly, as this is the way to ask; the separate legality
// check covers numbers out of range.
int MatrixExists(int matrix) {
    if (!State().records.CheckLegal(matrix)) return 0;
    return State().records.Find(matrix) ? 1 : 0;
}

// Counts the texture's tiles, across times down, not the grid's. The 64-bit product is clamped to
// what an int can hold.
int GetMatrixTileCount(int matrix) {
    MatrixRecord* r = Checked(matrix);
    if (!r) return 0;
    const int64_t count = static_cast<int64_t>(r->across) * r->down;
    return count > INT_MAX ? INT_MAX : count < INT_MIN ? INT_MIN : static_cast<int>(count);
}

int MatrixHasTexture(int matrix) {
    MatrixRecord* r = Checked(matrix);
    return r && r->textures[0] ? 1 : 0;
}

int MatrixIsWireframe(int matrix) {
    MatrixRecord* r = Checked(matrix);
    return r ? r->wireframe : 0;
}
