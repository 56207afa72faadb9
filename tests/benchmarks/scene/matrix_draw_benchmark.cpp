// Terrain grids drawn per frame: the game's battlefield (3000 x 3000 units in 10 x 10 tiles,
// random heights, the ground image) and a 256 x 256-tile grid (in index chunks), each through the
// library's opaque pass and through the plainest direct draw of the same buffers, in a frame
// of clear, scene and present at 640 x 480. "EmptyFrame" is the frame without a grid.
#include <benchmark/benchmark.h>

#include "engine/startup.h"
#include "media2d/image/image_commands.h"
#include "platform/d3d9/d3d9.h"
#include "platform/d3dx/d3dx_math.h"
#include "runtime/display/display_library.h"
#include "runtime/support/maths_commands.h"
#include "scene/matrix/matrix_commands.h"
#include "scene/matrix/matrix_library.h"
#include "tests/benchmarks/scene/scene_frames.h"
#include "tests/support/engine_fixture.h"

namespace {

IDirect3DDevice9* Started() {
    static bool started = false;
    if (!started) {
        started = true;
        vantor::testing::StartHeadlessEngine();
    }
    return GetD3DDevice();
}

// Image 1: a 256 x 256 ground texture.
void MakeGroundImage() {
    if (ImageExists(1)) return;
    IDirect3DTexture9* texture = CreateImage(1, 256, 256);
    if (!texture) return;
    D3DLOCKED_RECT locked{};
    texture->LockRect(0, &locked, nullptr, 0);
    for (int y = 0; y < 256; ++y) {
        auto* row = reinterpret_cast<DWORD*>(static_cast<BYTE*>(locked.pBits) + y * locked.Pitch);
        for (int x = 0; x < 256; ++x) row[x] = 0xFF206010u + static_cast<DWORD>(((x ^ y) & 31) << 8);
    }
    texture->UnlockRect(0);
}

// A grid under number 1 and a camera over it, as the game sets them.
bool MakeGrid(float size, int tiles) {
    IDirect3DDevice9* d = Started();
    if (!d) return false;
    MakeGroundImage();
    if (MatrixExists(1)) DeleteMatrix(1);
    CreateMatrix(1, size, size, tiles, tiles);
    SeedRandom(1);
    SetRandomMatrixHeights(1, 40);
    SetMatrixTexture(1, 1, 1, 1);
    PositionMatrix(1, -500, -10, -500);
    D3DXMATRIX view, projection;
    D3DXVECTOR3 eye(size / 2 - 500, size / 6, -600), at(size / 2 - 500, 0, size / 2 - 500), up(0, 1, 0);
    D3DXMatrixLookAtLH(&view, &eye, &at, &up);
    D3DXMatrixPerspectiveFovLH(&projection, D3DX_PI / 4, 640.0f / 480.0f, 1, 20000);
    d->SetTransform(D3DTS_VIEW, &view);
    d->SetTransform(D3DTS_PROJECTION, &projection);
    return MatrixExists(1) == 1;
}

using vantor::benchmarks::SceneFrames;

void LibraryPass(benchmark::State& state, float size, int tiles) {
    if (!MakeGrid(size, tiles)) return state.SkipWithError("no grid");
    SceneFrames(state, [](IDirect3DDevice9*) { vantor::matrix::DrawMatricesPass0(); });
}

// The same buffers, texture and world matrix drawn with no per-grid state.
void DirectDraw(benchmark::State& state, float size, int tiles) {
    if (!MakeGrid(size, tiles)) return state.SkipWithError("no grid");
    vantor::matrix::MatrixRecord* r = vantor::matrix::FindMatrixRecord(1);
    SceneFrames(state, [r](IDirect3DDevice9* d) {
        d->SetTransform(D3DTS_WORLD, &r->transform.world);
        d->SetFVF(vantor::matrix::kMatrixVertexFormat);
        d->SetStreamSource(0, r->vertices.Get(), 0, sizeof(vantor::matrix::MatrixVertex));
        d->SetTexture(0, r->textures[0].Get());
        const UINT n = static_cast<UINT>(r->TileCount());
        if (r->indices) {
            d->SetIndices(r->indices.Get());
            d->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, n * 4, 0, n * 2);
            return;
        }
        UINT drawn = 0;
        for (size_t i = 0; i < r->chunks.size(); ++i) {
            d->SetIndices(r->chunks[i].Get());
            d->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, static_cast<INT>(drawn * 2), 0, r->chunkTriangles[i] * 2, 0,
                                    r->chunkTriangles[i]);
            drawn += r->chunkTriangles[i];
        }
    });
}

void EmptyFrame(benchmark::State& state) {
    if (!Started()) return state.SkipWithError("no device");
    SceneFrames(state, [](IDirect3DDevice9*) {});
}

void GameGrid(benchmark::State& state) { LibraryPass(state, 3000, 10); }
void GameGridDirect(benchmark::State& state) { DirectDraw(state, 3000, 10); }
void Grid256(benchmark::State& state) { LibraryPass(state, 3000, 256); }
void Grid256Direct(benchmark::State& state) { DirectDraw(state, 3000, 256); }

BENCHMARK(EmptyFrame)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(GameGrid)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(GameGridDirect)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(Grid256)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(Grid256Direct)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace
