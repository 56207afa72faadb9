// The state the terrain-grid library's files share.
#pragma once

#include "scene/matrix/matrix_library.h"
#include "scene/matrix/matrix_limits.h"
#include "scene/transform/entity_library.h"

namespace vantor::matrix {

struct Library : vantor::transform::EntityLibrary<MatrixRecord> {
    Library()
        : EntityLibrary(vantor::core::NumberRules{1, kMaxMatrix, kErrorMatrixNumberIllegal, kErrorMatrixExists,
                                                  kErrorMatrixMissing},
                        Lookup) {}

    static vantor::core::EntityTransform* Lookup(int number);
};

Library& State();
uint64_t TileIndex(const MatrixRecord& r, int tx, int tz);
// Heights, normals and texture coordinates of every vertex from the points.
void WriteVertices(MatrixRecord& r);

}  // namespace vantor::matrix
