// Limits and start values of the render library, named once.
#pragma once

#include "platform/win32/types.h"

namespace vantor::objects::render {

// Shared-mode node sizes. A node of 16-bit indexed meshes holds at most what a 16-bit index
// reaches from its base vertex; unindexed meshes share nodes of the same size, and a larger
// mesh gets a node of its own size. Index nodes hold this many 16-bit indices (768 KiB).
constexpr unsigned kSharedVertexNodeCapacity = 65535;
constexpr unsigned kSharedIndexNodeCapacity = 393216;

// Unindexed draws the device refuses are repeated in pieces of this many primitives.
constexpr int kPrimitivePiece = 21845;

// Texture-cache values no image number takes: at a pass start, and after a mesh drawn by
// material groups.
constexpr int kNoImageBound = -0x7FFFFFFF;
constexpr int kGroupsBound = -0x7FFFFFFE;

// Render-manager start values.
constexpr int kDefaultCullMode = 3;  // counter-clockwise faces culled
constexpr DWORD kDefaultShadowColour = 0;
constexpr int kDefaultShadowSteps = 1;
constexpr int kDefaultShadowAlpha = 64;
constexpr DWORD kDefaultReflectionColour = 0x40000000;
constexpr DWORD kMirrorMarkColour = 0xFF000088;
constexpr int kPass3StartCapacity = 256;

// Alpha-test reference of a transparent mesh without an alpha factor.
constexpr DWORD kAlphaTestReference = 207;
// A point-list mesh's point size when its bounds give none.
constexpr float kDefaultPointSize = 50.0f;

// Locked (heads-up) objects are drawn through this field of view, degrees.
constexpr float kLockedFieldOfView = 61.962135f;
// Surface-layer objects: the start of the lowest surface height.
constexpr float kNoSurfaceHeight = 99999.99f;

// The screen quad's corners (pre-transformed), large enough for any back buffer.
constexpr float kScreenQuadSize = 5000.0f;

// Slope-scale depth bias of shadow volumes.
constexpr float kShadowVolumeSlopeBias = 0.1f;

}  // namespace vantor::objects::render
