// Sizes, lump numbers, limits and refusal reasons of the Quake-3 BSP level reader, named
// once so every bound on level input is visible in one place.
#pragma once

#include <cstddef>
#include <cstdint>

namespace vantor::levels::bsp {

inline constexpr std::size_t kHeaderSize = 144;
inline constexpr int kLumpCount = 17;
inline constexpr int32_t kVersionOld = 46;
inline constexpr int32_t kVersionNew = 47;

// Lump numbers of the header's table.
enum Lump : int {
    kLumpEntities = 0,
    kLumpTextures = 1,
    kLumpPlanes = 2,
    kLumpNodes = 3,
    kLumpLeaves = 4,
    kLumpLeafFaces = 5,
    kLumpLeafBrushes = 6,
    kLumpModels = 7,
    kLumpBrushes = 8,
    kLumpBrushSides = 9,
    kLumpVertices = 10,
    kLumpMeshVertices = 11,
    kLumpEffects = 12,
    kLumpFaces = 13,
    kLumpLightmaps = 14,
    kLumpLightVolumes = 15,
    kLumpVisibility = 16,
};

// Element sizes in the file.
inline constexpr std::size_t kPlaneSize = 16;
inline constexpr std::size_t kModelSize = 40;
inline constexpr std::size_t kNodeSize = 36;
inline constexpr std::size_t kLeafSize = 48;
inline constexpr std::size_t kLeafFaceSize = 4;
inline constexpr std::size_t kFaceSize = 104;
inline constexpr std::size_t kMeshVertexSize = 4;
inline constexpr std::size_t kTextureSize = 72;
inline constexpr std::size_t kVertexSize = 44;
inline constexpr std::size_t kLightmapSide = 128;
inline constexpr std::size_t kLightmapSize = kLightmapSide * kLightmapSide * 3;
inline constexpr std::size_t kVisibilityHeaderSize = 8;
inline constexpr std::size_t kVisibilityElementSize = 12;  // presence needs one element
inline constexpr std::size_t kLeafBrushSize = 4;
inline constexpr std::size_t kBrushSize = 12;
inline constexpr std::size_t kBrushSideSize = 8;

// A texture name is a fixed field; it need not hold a terminator.
inline constexpr std::size_t kTextureNameSize = 64;

// Level limits: face marks and patch slots are at most this many, the light-map table too.
inline constexpr std::size_t kMaxFaces = 65536;
inline constexpr std::size_t kMaxPatches = 65536;
inline constexpr std::size_t kMaxLightmaps = 1000;
// Faces draw with 16-bit indices from their first vertex, so no face may span more.
inline constexpr std::size_t kMaxFaceVertices = 65536;
// A tessellated patch grid draws with 16-bit indices too.
inline constexpr std::size_t kMaxPatchVertices = 65536;

// Face types.
inline constexpr int32_t kFacePolygon = 1;
inline constexpr int32_t kFacePatch = 2;
inline constexpr int32_t kFaceMesh = 3;
inline constexpr int32_t kFaceBillboard = 4;

// Level units to engine units and back.
inline constexpr float kLevelToEngine = 0.029f;
inline constexpr float kEngineToLevel = 34.48276f;

// Patch level of detail: a curve is drawn within this many level units of its true place,
// with at most this many halvings per control span (the grid bound then lowers it further).
inline constexpr float kPatchTolerance = 4.0f;
inline constexpr int kPatchMaxSubdivision = 16;
// Light maps are brightened by this factor with their hue kept.
inline constexpr float kLightmapBrightness = 2.5f;

// Why a level was refused (kNone: read).
enum class BspError : uint8_t {
    kNone,
    kTooShort,          // shorter than its header
    kBadSignature,      // not "IBSP"
    kBadVersion,        // not 46 or 47
    kLumpOutside,       // a lump's offset or length lies outside the member
    kTooManyFaces,      // more faces than face marks
    kTooManyLightmaps,  // more light maps than the table holds
    kBadPlane,          // a node names a plane outside the plane table
    kBadChild,          // a node's child lies outside the node or leaf table
    kCyclicNodes,       // a node is reached twice from node 0 (a cycle or a shared child)
    kBadLeafFaces,      // a leaf's face range lies outside the leaf-face table
    kBadLeafFace,       // a leaf face names a face outside the face table
    kBadCluster,        // a leaf's cluster lies outside the visibility vectors
    kBadVisibility,     // the visibility vectors do not fit their lump
    kBadTexture,        // a face names a texture outside the texture table
    kBadVertexRange,    // a face's vertices lie outside the vertex table
    kBadMeshRange,      // a face's mesh vertices lie outside their table
    kBadMeshIndex,      // a mesh vertex lies outside its face's vertices
};

const char* BspErrorText(BspError error);

}  // namespace vantor::levels::bsp
