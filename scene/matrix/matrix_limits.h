// Error numbers and limits of the terrain-grid library.
#pragma once

#include "runtime/core/image_links.h"
#include "scene/maths/maths_limits.h"

#include <cstdint>

namespace vantor::matrix {

constexpr int kMaxMatrix = 22000000;
using vantor::core::kMaxImage;

constexpr int kErrorMatrixExists = 7009;
constexpr int kErrorMatrixNumberIllegal = 7010;
constexpr int kErrorMatrixSizeIllegal = 7011;
constexpr int kErrorMatrixTilesIllegal = 7012;
constexpr int kErrorMatrixMissing = 7013;
constexpr int kErrorMatrixBuildFailed = 7015;
constexpr int kErrorMatrixTileNumberIllegal = 7016;
constexpr int kErrorMatrixPointIllegal = 7017;
constexpr int kErrorVectorMissing = vantor::maths::kErrorVector;
constexpr int kErrorImageNumberIllegal = vantor::core::kErrorImageNumberIllegal;
constexpr int kErrorImageNoTexture = vantor::core::kErrorImageMissing;

constexpr uint64_t kVerticesPerTile = 4;
constexpr uint64_t kIndicesPerTile = 6;
// Every tile's indices fit one 16-bit buffer up to this many indices; beyond it the
// triangles go into chunks whose rebased indices stay below 65,536.
constexpr uint64_t kMaxSingleBufferIndices = 65535;
constexpr uint64_t kChunkTriangles = 21844;
// A buffer's length is a 32-bit byte count: a grid whose vertex or index bytes exceed it
// cannot be built.
constexpr uint64_t kMaxBufferBytes = 0xFFFFFFFFull;

constexpr uint32_t kNewVertexColour = 0x80FFFFFFu;
constexpr int kDefaultFilter = 2;       // linear
constexpr int kDefaultAddressMode = 1;  // wrap
constexpr int kDefaultMipFilter = 2;    // linear
constexpr int kLargestRoundedTexture = 2048;
constexpr int kBeyondRoundedTexture = 4096;

// The device state the library sets up for every grid.
constexpr float kFogStart = 0.0f;
constexpr float kFogEnd = 50000.0f;
constexpr float kLightRange = 5000.0f;

}  // namespace vantor::matrix
