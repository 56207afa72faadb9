// The state the terrain-grid library's files share.
#pragma once

#include "runtime/core/numbered_store.h"
#include "scene/matrix/matrix_library.h"
#include "scene/matrix/matrix_limits.h"
#include "scene/transform/entity_commands.h"

namespace vantor::matrix {

struct Library {
    vantor::core::NumberedStore<MatrixRecord> grids{
        vantor::core::NumberRules{1, kMaxMatrix, kErrorMatrixNumberIllegal, kErrorMatrixExists, kErrorMatrixMissing}};
    vantor::transform::EntityCommands transforms{Lookup};
    MatrixRecord* current = nullptr;
    IDirect3DDevice9* device = nullptr;
    CoreRecord* core = nullptr;
    vantor::core::ImageLinks images;
    void (*autoPlaceCamera)(float x, float y, float z, float size) = nullptr;

    static vantor::core::EntityTransform* Lookup(int number);
};

Library& State();
uint64_t TileIndex(const MatrixRecord& r, int tx, int tz);
// Heights, normals and texture coordinates of every vertex from the points.
void WriteVertices(MatrixRecord& r);

}  // namespace vantor::matrix
