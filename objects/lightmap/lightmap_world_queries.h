// What the light mapper asks of the static world: a point or box in a node, the meshes in a
// box, a segment blocked by a mesh, and the portal frusta through which a light reaches a box.
// Read-only on the world; SegmentHitsMesh may run on any thread.
#pragma once

#include <vector>

#include "objects/geometry/frustum.h"
#include "objects/world/static_world.h"

namespace vantor::objects::lightmap {

using vantor::objects::model::MeshRecord;
using vantor::objects::world::StaticWorld;

// Six planes, as the portal walk built them.
struct ReachedFrustum {
    D3DXPLANE planes[6];
};

// Every mesh of every area overlapping the box (corners in any order) whose bounds overlap it,
// once per such area, appended to out.
void MeshesInBox(const StaticWorld& world, const D3DXVECTOR3& a, const D3DXVECTOR3& b, std::vector<MeshRecord*>& out);
// True when a triangle of the mesh lies on the segment short of its end (by kSegmentMargin).
bool SegmentHitsMesh(const MeshRecord& mesh, const D3DXVECTOR3& from, const D3DXVECTOR3& to);
// Node number (1-based; below 1 answers true): true when the box touches that node; otherwise
// the frusta of the portal paths from it through which the box is seen are appended to
// reached. The frustum stack is used for the walk and left as it was.
bool LightReachesBox(const StaticWorld& world, int node, const D3DXVECTOR3& light, const D3DXVECTOR3& centre,
                     const D3DXVECTOR3& half, std::vector<ReachedFrustum>& reached);

}  // namespace vantor::objects::lightmap
