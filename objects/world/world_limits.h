// Limits and fixed sizes of the static world, named once: the module grid, the portal walk,
// the lights, the decal ring and the collision space its triangles are kept in.
#pragma once

#include <cstddef>
#include <cstdint>

namespace vantor::objects::world {

// The module grid: 100-unit cube areas.
constexpr float kCellSize = 100.0f;
constexpr float kCellHalf = 50.0f;
// The space every build covers at least, whatever the geometry.
constexpr float kLeastBoundsMinimum[3] = {-100.0f, 0.0f, -100.0f};
constexpr float kLeastBoundsMaximum[3] = {100.0f, 100.0f, 100.0f};
constexpr float kUnsetBoundsMaximum = -1000000.0f;
constexpr float kUnsetBoundsMinimum = 1000000.0f;
// The most grid cells a build lays out (a root of half size 3000 needs 216,000); a larger
// root fails the build rather than the allocation.
constexpr long long kMaxCells = 1LL << 22;
// A mesh joins an area whose box it comes this near to.
constexpr float kAreaMeshMargin = 1.0f;
// A wall or floor covers a face when its bounds match the face's within this.
constexpr float kFaceMatchTolerance = 0.01f;
// A node's box before its areas widen it; a portal's before its steps do.
constexpr float kNodeUnsetMinimum = 100000.0f;
constexpr float kPortalUnsetMinimum = 99999.0f;
// An area without triangles overlaps no query.
constexpr float kEmptyTriangleBoxMinimum = 999999.0f;

// Mesh classes of the face closing: none, partly covers a face (portals through it are
// marked), closes it.
constexpr int kClassNone = 0;
constexpr int kClassPartial = 1;
constexpr int kClassSolid = 2;
// Mesh value B: the class rule asked for.
constexpr int kValueBCoverage = 1;
constexpr int kValueBSolid = 2;
constexpr int kCoverageSamples = 10;

// Collision modes of an entry.
constexpr int kCollisionNone = 0;
constexpr int kCollisionBox = 1;
constexpr int kCollisionVoxelShell = 2;
constexpr int kVoxelCellsAcross = 20, kVoxelCellsUp = 1;
// Shadow modes: the collision mesh casts, the mesh casts (3 and above are only stored).
constexpr int kShadowFromCollisionMesh = 1;
constexpr int kShadowFromMesh = 2;

// Collision triangles are kept divided by the slide ellipsoid's radii.
constexpr float kSlideRadii[3] = {10.0f, 30.0f, 10.0f};
// A slide gathers the triangles that come this near the box it sweeps (y: at least this
// much more than the ellipsoid's height radius).
constexpr float kSlideReach[3] = {20.0f, 40.0f, 20.0f};
// The gathered triangles' floats: room for 1,024 triangles at first, then 512 more at a time.
constexpr std::size_t kGatherFirstFloats = 9216;
constexpr std::size_t kGatherGrowFloats = 4608;

// The portal walk: frustum slots 0..kDeepestSlot; deeper portals reuse the deepest slot.
constexpr int kDeepestSlot = 19;
constexpr int kPortalPathSlots = 20;
// The frame counter wraps below this; 0 is kept for "never drawn".
constexpr int kFrameCounterLimit = 65536;
// Tracked objects are placed by a point this far above their position.
constexpr float kTrackedProbeRise = 5.0f;

// Lights 1..kHighestLight.
constexpr int kHighestLight = 256;

// The decal ring: one mesh of quads overwritten in turn.
constexpr std::uint32_t kDecalFvf = 0x102;  // position, one texture set
constexpr int kDecalRingVertices = 43688;
constexpr int kDecalRingIndices = 65535;
constexpr float kDecalQuadStep = 0.01f;  // the ring's initial quads are stacked this far apart
constexpr float kDecalQuadSize = 10.0f;
constexpr float kDecalLift = 0.2f;  // decals stand this far off the surface hit
constexpr int kDecalGhostMode = 5;
constexpr int kDecalFilterAnisotropic = 3;

// Ray casts.
constexpr float kRayNoHit = 99999.0f;

// Batching for a save: a batch stays below this many vertices (10,922 quads of four).
constexpr int kBatchVertexLimit = 43688;
// A qualifying mesh overlaps the area's box shrunk by this on every side.
constexpr float kBatchAreaShrink = 0.1f;

// The stored world. Paths of the object and companion files.
constexpr std::size_t kMaxWorldPathLength = 255;
constexpr const char* kCompanionExtension = ".vxw";
// Texture names under this prefix (any case) load with image load flag 0.
constexpr const char* kLightMapPrefix = "levelbank\\testlevel\\lightmaps";
// Companion file: the largest file read, and the fixed sizes of its records.
constexpr std::size_t kMaxCompanionFileBytes = std::size_t(1) << 28;
// No build makes more nodes or areas than cells; root half sizes stay exact as floats.
constexpr long long kMaxCompanionRecords = kMaxCells;
constexpr int kMaxCompanionRootHalf = 1 << 24;
constexpr std::size_t kCompanionPortalBytes = 108;
constexpr std::size_t kCompanionTriangleBytes = 40;
constexpr std::size_t kCompanionNodeLeastBytes = 9 * 4 + 4 * 4;  // boxes, three list and a portal count
constexpr std::size_t kCompanionAreaLeastBytes = 6 * 4 + 6 * 4 + 4;
constexpr int kCompanionMeshListCount = 3;

// Debug colours (ARGB).
constexpr std::uint32_t kDebugAreaColour = 0xFF0000FFu;
constexpr std::uint32_t kDebugPartialPortalColour = 0x40008000u;
constexpr std::uint32_t kDebugPortalColour = 0x40800000u;

}  // namespace vantor::objects::world
