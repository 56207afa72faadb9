/*
 * Answers geometric questions about the static world for light mapping: box and segment tests
 * against meshes, and a depth-first walk through portals from a light's node. LightReachesBox
 * saves the shared frustum slots, opens slot 0 and hands over to LightWalk, which builds a
 * narrower frustum in the next slot for each portal it passes. Frusta that see the box are copied
 * to the caller's list, because the slots are reused by later branches. The slots are shared state
 * outside this code, so nothing else may use them while a walk runs.
 */
#include "objects/lightmap/lightmap_world_queries.h"

#include <algorithm>

#include "objects/lightmap/lightmap_limits.h"
#include "objects/model/mesh_data.h"

namespace vantor::objects::lightmap {

namespace geometry = vantor::objects::geometry;
using vantor::objects::world::WorldNode;
using vantor::objects::world::WorldPortal;

namespace {

// Compares the two intervals on each axis, so boxes that merely touch count as overlapping. The
// tolerance widens the second box on both sides: an interval ending at 5 meets one starting at 6
// when the tolerance is 1.
bool BoxesOverlap(const D3DXVECTOR3& aLow, const D3DXVECTOR3& aHigh, const D3DXVECTOR3& bLow, const D3DXVECTOR3& bHigh,
                  float tolerance = 0) {
    return aLow.x <= bHigh.x + tolerance && aHigh.x >= bLow.x - tolerance && aLow.y <= bHigh.y + tolerance &&
           aHigh.y >= bLow.y - tolerance && aLow.z <= bHigh.z + tolerance && aHigh.z >= bLow.z - tolerance;
}

bool Inside(const D3DXVECTOR3& p, const D3DXVECTOR3& low, const D3DXVECTOR3& high, float margin) {
    return p.x >= low.x - margin && p.x <= high.x + margin && p.y >= low.y - margin && p.y <= high.y + margin &&
           p.z >= low.z - margin && p.z <= high.z + margin;
}

// Keeps references to the world's node list and the caller's result list, so both must outlive the
// walk.
class LightWalk {
public:
    LightWalk(const StaticWorld& world, const D3DXVECTOR3& light, const D3DXVECTOR3& centre, const D3DXVECTOR3& half,
              std::vector<ReachedFrustum>& reached)
        : nodes_(world.Nodes()), light_(light), centre_(centre), half_(half), reached_(reached) {}

    bool Run(int start) {
        start_ = start;
        // One entry per frustum slot; entry d holds the node the current path entered at depth d.
        path_.assign(std::size_t(kDeepestLightSlot) + 1, -1);
        path_[0] = start;
        return Walk(-1, 0, start);
    }

private:
    bool Walk(int from, int depth, int nodeIndex) {
        const WorldNode& node = *nodes_[std::size_t(nodeIndex)];
        const D3DXVECTOR3 low = centre_ - half_, high = centre_ + half_;
        // Overlap alone is not enough: a box that only pokes into this node, with its centre
        // beyond the margin, is not counted here.
        if (BoxesOverlap(low, high, node.minimum, node.maximum, kNodeTouchTolerance) &&
            Inside(centre_, node.minimum, node.maximum, kNodeCentreMargin)) {
            // Depth 0 is the light's own node. The answer is settled before any portal is tried,
            // so the result list stays untouched.
            if (depth == 0) return true;
            if (geometry::BoxInFrustum(depth, centre_.x, centre_.y, centre_.z, half_.x, half_.y, half_.z)) {
                ReachedFrustum copy;
                std::copy(std::begin(geometry::FrustumSlot(depth).planes),
                          std::end(geometry::FrustumSlot(depth).planes), copy.planes);
                // The walk goes on after a hit, so a box seen along several portal paths adds one
                // frustum for each.
                reached_.push_back(copy);
            }
        }
        const int count = std::min(node.portalCount, int(node.portals.size()));
        for (int i = 0; i < count; ++i) {
            const WorldPortal& portal = *node.portals[std::size_t(i)];
            const int target = portal.target;
            // Going straight back through the portal just used is refused, as are targets outside
            // the node list.
            if (portal.value == 1 || target == from || target < 0 || target >= int(nodes_.size())) continue;
            const D3DXVECTOR3 normal = vantor::objects::world::FacingNormal(portal.facing),
                              toPortal = portal.centre - light_;
            // A negative product means the light stands on the side the portal's normal points to;
            // such a portal is not passed.
            if (D3DXVec3Dot(&normal, &toPortal) < 0) continue;
            // From depth 1 on, a portal must be visible through the frustum of the portals before
            // it. At depth 0 there is no portal frustum yet to test against.
            if (depth >= 1 && !geometry::BoxInFrustum(depth, portal.centre.x, portal.centre.y, portal.centre.z,
                                                      portal.halfSize.x, portal.halfSize.y, portal.halfSize.z))
                continue;
            // Keeps the path from looping through earlier nodes. At depth 1 the start is already
            // excluded, since it is the node just come from.
            if (depth >= 2 && (target == start_ ||
                               std::find(path_.begin() + 1, path_.begin() + depth, target) != path_.begin() + depth))
                continue;
            const geometry::Frustum saved = geometry::FrustumSlot(depth);
            int next = depth;
            // Once the deepest slot is in use the walk carries on with that slot's frustum instead
            // of building a narrower one.
            if (depth < kDeepestLightSlot) {
                next = depth + 1;
                geometry::BuildPortalFrustum(next, light_, portal.corners[0], portal.corners[1], portal.corners[2],
                                             portal.corners[3], false);
            }
            path_[std::size_t(next)] = target;
            const bool reached = Walk(nodeIndex, next, target);
            // The remaining portals of this node must be tested against the frustum this node was
            // entered with.
            geometry::FrustumSlot(depth) = saved;
            if (reached) return true;
        }
        return false;
    }

    const std::vector<std::unique_ptr<WorldNode>>& nodes_;
    D3DXVECTOR3 light_, centre_, half_;
    std::vector<ReachedFrustum>& reached_;
    std::vector<int> path_;
    int start_ = 0;
};

}  // namespace

// The area boxes are tested first, so the meshes of distant areas are never looked at.
void MeshesInBox(const StaticWorld& world, const D3DXVECTOR3& a, const D3DXVECTOR3& b, std::vector<MeshRecord*>& out) {
    D3DXVECTOR3 low, high;
    D3DXVec3Minimize(&low, &a, &b);
    D3DXVec3Maximize(&high, &a, &b);
    const int areas = std::min(world.AreaCount(), int(world.Areas().size()));
    for (int i = 0; i < areas; ++i) {
        const auto& area = world.Areas()[std::size_t(i)];
        if (!BoxesOverlap(area.centre - area.halfSize, area.centre + area.halfSize, low, high)) continue;
        for (MeshRecord* mesh : area.meshes)
            if (mesh && BoxesOverlap(mesh->bounds.minimum, mesh->bounds.maximum, low, high)) out.push_back(mesh);
    }
}

// Casts a ray along the segment and tests it against each triple of corners, stopping at the first
// hit that is near enough. Without indices, consecutive vertices form the triples.
bool SegmentHitsMesh(const MeshRecord& mesh, const D3DXVECTOR3& from, const D3DXVECTOR3& to) {
    D3DXVECTOR3 direction = to - from;
    const float length = D3DXVec3Length(&direction);
    // With a unit direction the intersection distance comes out in world units and can be compared
    // with the segment's length.
    D3DXVec3Normalize(&direction, &direction);
    const bool indexed = mesh.indexCount > 0;
    const int corners = indexed ? std::min(mesh.indexCount, int(mesh.indexData.size())) : mesh.vertexCount;
    // An incomplete last triple is dropped: 8 corners give triangles at 0 and 3 only.
    for (int t = 0; t + 2 < corners; t += 3) {
        D3DXVECTOR3 p[3];
        bool valid = true;
        for (int c = 0; c < 3 && valid; ++c) {
            const int v = indexed ? int(mesh.indexData[std::size_t(t + c)]) : t + c;
            // One index outside the vertex range skips the whole triangle, and its remaining
            // corners are not read.
            valid = v >= 0 && v < mesh.vertexCount;
            if (valid) p[c] = vantor::objects::model::VertexPosition(mesh, v);
        }
        float u = 0, w = 0, distance = 0;
        if (valid && D3DXIntersectTri(&p[0], &p[1], &p[2], &from, &direction, &u, &w, &distance) &&
            distance < length - kSegmentMargin)
            return true;
    }
    return false;
}

// False does not mean the box is unseen: the caller must then look at what was appended to
// reached. A true result appends nothing.
bool LightReachesBox(const StaticWorld& world, int node, const D3DXVECTOR3& light, const D3DXVECTOR3& centre,
                     const D3DXVECTOR3& half, std::vector<ReachedFrustum>& reached) {
    if (node < 1) return true;
    if (node > int(world.Nodes().size())) return false;
    // The first portal frustum takes slot 0's far plane: a light sees without one.
    const geometry::Frustum view = geometry::FrustumSlot(0);
    // The plane 0, 0, 0, 1 evaluates to 1 for every point, so it cuts nothing off.
    for (D3DXPLANE& plane : geometry::FrustumSlot(0).planes) plane = D3DXPLANE(0, 0, 0, 1);
    std::vector<geometry::Frustum> saved(std::size_t(kDeepestLightSlot) + 1);
    for (int s = 1; s <= kDeepestLightSlot; ++s) saved[std::size_t(s)] = geometry::FrustumSlot(s);
    LightWalk walk(world, light, centre, half, reached);
    // Node numbers start at 1 and list positions at 0, so node 5 starts the walk at entry 4.
    const bool result = walk.Run(node - 1);
    geometry::FrustumSlot(0) = view;
    for (int s = 1; s <= kDeepestLightSlot; ++s) geometry::FrustumSlot(s) = saved[std::size_t(s)];
    return result;
}

}  // namespace vantor::objects::lightmap
