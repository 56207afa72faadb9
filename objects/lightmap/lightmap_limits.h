// Limits, fixed sizes and progress codes of the light mapper and its atlas, named once.
#pragma once

#include <cstddef>
#include <cstdint>

namespace vantor::objects::lightmap {

// Lumel grids are square, from 4 x 4 to 128 x 128 lumels a face; 4 until the first build.
constexpr int kLeastLumelSize = 4;
constexpr int kMostLumelSize = 128;
constexpr int kMostColourStep = 255;

// A face is three consecutive vertices of position, normal and two texture-coordinate sets.
constexpr std::uint32_t kLightMapFvf = 0x212;
constexpr int kLightMapStride = 40;
constexpr std::size_t kSetOneOffset = 32;  // bytes into a vertex: u, v of set 1

// Pages: square, one level; 16384 cells of the smallest lumel size fit one.
constexpr int kPageSize = 512;
constexpr std::size_t kCellTableCapacity = 16384;
constexpr std::size_t kMaxPageNameLength = 255;
// Blocks this small have the texels around near-black ones averaged.
constexpr int kMostFilledCellSize = 32;
constexpr std::uint32_t kNearBlackLimit = 32;

// Lighting.
constexpr float kFacingMargin = 0.01f;   // a light must be this far in front of a face
constexpr float kSegmentMargin = 0.01f;  // a blocker must lie this far short of the sample point
constexpr float kNodeTouchTolerance = 0.01f;
constexpr float kNodeCentreMargin = 25.0f;
constexpr int kDeepestLightSlot = 19;

// The texture slots a lit mesh is given: the page added in stage 0, its own texture
// multiplied in stage 1.
constexpr int kOperationModulate = 4;
constexpr int kOperationAdd = 7;
constexpr int kArgumentDiffuse = 0;
constexpr int kArgumentCurrent = 1;
constexpr int kArgumentTexture = 2;
constexpr int kAddressClamp = 3;
constexpr int kFilterLinear = 2;
constexpr int kFilterNone = 0;
constexpr int kCoordinatesSetZero = 10;
constexpr int kCoordinatesSetOne = 11;

// Progress codes written into the core record's loading step.
constexpr int kStepAddWorld = 10001;
constexpr int kStepCollectMeshes = 10002;
constexpr int kStepCollected = 10003;
constexpr int kStepMeshFirst = 10004;  // 10004 to 10007 for each collected mesh
constexpr int kStepMeshAdded = 10008;
constexpr int kStepWorldAdded = 10009;
constexpr int kStepBuild = 10011;
constexpr int kStepPlaceLightFirst = 10021;  // + light index
constexpr int kStepOpenAtlas = 11000;
constexpr int kStepEntryFirst = 11001;  // + entry index
constexpr int kStepSaveLastPage = 19001;
constexpr int kStepDone = 19002;

// Meshes are lit together in batches of up to this many lumels (four bytes each), so small
// meshes share the threads without every block of a large level held at once.
constexpr std::size_t kLightBatchTexels = std::size_t(1) << 22;

}  // namespace vantor::objects::lightmap
