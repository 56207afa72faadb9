// Drawing the world: the node holding camera 0, the portal walk with frusta narrowed through
// each portal, each reached node's meshes drawn once, the tracked objects' visibility, and the
// debug view of nodes, portals and the last ray.
#include <algorithm>

#include "objects/geometry/frustum.h"
#include "objects/render/drawing.h"
#include "objects/render/render_manager.h"
#include "objects/world/static_world.h"
#include "runtime/core/core_record.h"
#include "scene/camera/camera_library.h"

namespace vantor::objects::world {

namespace geometry = vantor::objects::geometry;
namespace render = vantor::objects::render;

namespace {

// Both ends count as inside, so a point on a face shared by two boxes lies in both. Callers settle
// that by trying the node they already hold first and then taking the first match.
bool InBox(const D3DXVECTOR3& p, const D3DXVECTOR3& low, const D3DXVECTOR3& high) {
    return p.x >= low.x && p.y >= low.y && p.z >= low.z && p.x <= high.x && p.y <= high.y && p.z <= high.z;
}

IDirect3DDevice9* Device() { return render::Manager().device; }

}  // namespace

// Returns a node number counted from 1, with 0 for none. The number is kept in the statistics
// between frames, and the kept node is tested first, so an eye on a shared face does not switch
// nodes from frame to frame.
int StaticWorld::FindCameraNode(const D3DXVECTOR3& eye) {
    int& kept = statistics_.cameraNode;
    if (kept >= 1 && kept <= int(nodes_.size())) {
        const WorldNode& n = *nodes_[std::size_t(kept - 1)];
        if (InBox(eye, n.minimum, n.maximum)) return kept;
    }
    for (std::size_t i = 0; i < nodes_.size(); ++i)
        if (InBox(eye, nodes_[i]->minimum, nodes_[i]->maximum)) return kept = int(i) + 1;
    // Outside every node: the node kept from before (on a shared face, for one).
    if (kept > int(nodes_.size())) kept = 0;
    return kept;
}

// Runs in a fixed order: find the camera's node, clear the per-frame marks, walk the portals, then
// place the tracked objects, which read the marks the walk has left. Without a root nothing is
// drawn and the result is false.
bool StaticWorld::Render() {
    if (!root_) return false;
    render::SetWorldCached(vantor::objects::model::IdentityMatrix());
    const vantor::camera::CameraRecord* camera = vantor::camera::GetCameraPointer(0);
    if (camera) eye_ = camera->position;
    const int cameraNode = camera ? FindCameraNode(eye_) : 0;
    // Cleared even when no camera node is found, so tracked objects then read their nodes as not
    // reached.
    for (const auto& node : nodes_) node->visited = 0;
    if (cameraNode >= 1) {
        // Stamp 0 means "never drawn": the counter skips it when it wraps.
        if (++frameCounter_ >= kFrameCounterLimit) frameCounter_ = 1;
        std::fill(cellDrawn_.begin(), cellDrawn_.end(), 0);
        // Slot 0 holds the whole view, from which the walk narrows the later slots. With no device
        // it is built from the camera's own matrices.
        if (IDirect3DDevice9* d = Device()) {
            geometry::BuildViewFrustum(d, 0);
        } else if (camera) {
            geometry::BuildViewFrustumFrom(camera->view, camera->projection, 0);
        }
        render::SetDefaultRenderStates();
        render::SetWorldCached(vantor::objects::model::IdentityMatrix());
        // The path holds indices from 0, while the camera node counts from 1: node 1 is stored as
        // 0. The walk starts with -1 as the node it came from, which equals no valid target.
        portalPath_.assign(1, cameraNode - 1);
        WalkPortals(-1, 0, cameraNode - 1);
    }
    PlaceTrackedObjects();
    if (decal_) render::DrawMesh(decal_.get());
    if (debugView_) {
        DrawDebugNodes();
        if (drawLastRay_) DrawLastRay();
    }
    return true;
}

// Every node on the path from the camera is passed over, at any depth: the walk ends on any
// graph (a portal plane through the eye passes the facing test both ways).
void StaticWorld::WalkPortals(int from, int depth, int nodeIndex) {
    WorldNode& node = *nodes_[std::size_t(nodeIndex)];
    DrawNode(depth, node);
    // The stored count may differ from the list's length, so the smaller of the two bounds the
    // loop.
    const int count = std::min(node.portalCount, int(node.portals.size()));
    for (int i = 0; i < count; ++i) {
        const WorldPortal& portal = *node.portals[std::size_t(i)];
        const int target = portal.target;
        if (target < 0 || target >= int(nodes_.size()) || target == from) continue;
        // Portals of the camera's own node skip the facing test. Deeper ones must lead away from
        // the eye: with a normal along +x, a portal centre 50 units ahead in x gives 50 and
        // passes, while one 50 units behind gives -50 and is skipped.
        if (depth > 0) {
            const D3DXVECTOR3 normal = FacingNormal(portal.facing), toPortal = portal.centre - eye_;
            if (D3DXVec3Dot(&normal, &toPortal) < 0) continue;
        }
        if (!geometry::BoxInFrustum(depth, portal.centre.x, portal.centre.y, portal.centre.z, portal.halfSize.x,
                                    portal.halfSize.y, portal.halfSize.z))
            continue;
        if (std::find(portalPath_.begin(), portalPath_.end(), target) != portalPath_.end()) continue;
        // The walk below works on the shared frustum slots, so this depth's slot is put back
        // before the next portal is tested against it.
        const geometry::Frustum saved = geometry::FrustumSlot(depth);
        int next = depth;
        // Depth 18 still builds slot 19. From depth 19 on the walk continues with that same
        // frustum, no longer narrowed, so far nodes are still drawn but culled less tightly.
        if (depth < kDeepestSlot) {
            next = depth + 1;
            geometry::BuildPortalFrustum(next, eye_, portal.corners[0], portal.corners[1], portal.corners[2],
                                         portal.corners[3], true);
        }
        portalPath_.push_back(target);
        WalkPortals(nodeIndex, next, target);
        // Leaving the path lets another route reach the same node with a different frustum; the
        // drawn marks keep its contents from being drawn again.
        portalPath_.pop_back();
        geometry::FrustumSlot(depth) = saved;
    }
}

// A mesh can be listed in several areas or nodes. The frame stamp lets the first call draw it and
// turns later calls in the same frame into no-ops.
void StaticWorld::DrawWorldMesh(MeshRecord* mesh) {
    if (!mesh || mesh->worldFrameStamp == frameCounter_) return;
    mesh->worldFrameStamp = frameCounter_;
    mesh->wireframe = debugWireframe_;
    render::DrawMesh(mesh);
}

void StaticWorld::DrawNode(int depth, WorldNode& node) {
    CoreRecord* core = ::GetCoreRecord();
    // Counters as they stand before the node is drawn. At depth 0 the differences become the
    // statistics: a polygon counter going from 1000 to 1600 records 600.
    const int polygons = core ? core->polygonCounter : 0, draws = core ? core->drawCounter : 0;
    if (flatView_.empty()) {
        for (WorldArea* area : node.areas) {
            std::uint8_t& drawn = cellDrawn_[std::size_t(area->cellIndex)];
            // An area is marked only once it has been seen, so one that lies outside the frustum
            // of this route can still be drawn through another portal.
            if (drawn || !geometry::BoxInFrustum(depth, area->centre.x, area->centre.y, area->centre.z,
                                                 area->halfSize.x, area->halfSize.y, area->halfSize.z))
                continue;
            for (MeshRecord* mesh : area->meshes) DrawWorldMesh(mesh);
            drawn = 1;
        }
    } else {
        // The flat view draws from the node's mesh lists, without a frustum test for each area.
        for (const auto& list : node.meshLists)
            for (MeshHolder* holder : list)
                if (holder) DrawWorldMesh(holder->mesh);
    }
    if (depth == 0 && core) {
        statistics_.counters[0] = core->polygonCounter - polygons;
        statistics_.counters[1] = core->drawCounter - draws;
    }
    node.visited = 1;
}

// Gives each tracked object the index of the node holding its probe point and copies that node's
// visited mark. An object at height 0 is probed at height 5.
void StaticWorld::PlaceTrackedObjects() {
    const int count = int(nodes_.size());
    for (ObjectRecord* o : tracked_) {
        const D3DXVECTOR3 probe = o->transform.position + D3DXVECTOR3(0, kTrackedProbeRise, 0);
        int& n = o->worldNode;
        // The old node is kept while it still holds the probe. An index past the end of the list
        // is dropped before it can be used, and -1 stands for no node.
        if (n >= count || (n >= 0 && !InBox(probe, nodes_[std::size_t(n)]->minimum, nodes_[std::size_t(n)]->maximum)))
            n = -1;
        if (n < 0) {
            for (int i = 0; i < count; ++i)
                if (InBox(probe, nodes_[std::size_t(i)]->minimum, nodes_[std::size_t(i)]->maximum)) {
                    n = i;
                    break;
                }
        }
        // An object outside every node keeps the visibility it had before.
        if (n >= 0) o->portalVisible = nodes_[std::size_t(n)]->visited;
    }
}

namespace {

struct LineVertex {
    float x, y, z;
};

// Two strip triangles use the face's four corners. Only faces flagged both open and drawn are
// shown.
void DrawFaceQuads(IDirect3DDevice9* d, const WorldArea& box) {
    for (const AreaFace& face : box.faces)
        if (face.open && face.drawn) d->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, face.corners, sizeof(DebugVertex));
}

// Bits 0, 1 and 2 of a corner number choose the high end in x, y and z. An edge joins two corners
// that differ in one bit and is added from the end where that bit is clear, so each appears once:
// corner 1 leads to 3 and 5, and the total is 12 edges in 24 vertices.
void DrawBoxEdges(IDirect3DDevice9* d, const WorldArea& box) {
    const D3DXVECTOR3 lo = box.centre - box.halfSize, hi = box.centre + box.halfSize;
    LineVertex v[24];
    int k = 0;
    auto corner = [&](int i) {
        return LineVertex{(i & 1) ? hi.x : lo.x, (i & 2) ? hi.y : lo.y, (i & 4) ? hi.z : lo.z};
    };
    for (int i = 0; i < 8; ++i)
        for (int bit : {1, 2, 4})
            if (!(i & bit)) {
                v[k++] = corner(i);
                v[k++] = corner(i | bit);
            }
    d->SetFVF(D3DFVF_XYZ);
    d->DrawPrimitiveUP(D3DPT_LINELIST, 12, v, sizeof(LineVertex));
}

}  // namespace

void StaticWorld::DrawDebugNodes() {
    IDirect3DDevice9* d = Device();
    if (!d || areaCount_ == 0) return;
    // The states below go straight to the device, past the renderer's cache, so the cache is
    // dropped here and again at the end.
    render::ForgetCachedStates();
    DWORD previousFvf = 0;
    d->GetFVF(&previousFvf);
    const int camera = statistics_.cameraNode - 1;
    for (int stage = 0; stage < 4; ++stage) d->SetTexture(DWORD(stage), nullptr);
    d->SetRenderState(D3DRS_LIGHTING, FALSE);
    // With no depth test the boxes show through walls, and with no depth writes they leave the
    // depth buffer as it was.
    d->SetRenderState(D3DRS_ZENABLE, FALSE);
    d->SetRenderState(D3DRS_ZWRITEENABLE, FALSE);
    d->SetRenderState(D3DRS_FILLMODE, D3DFILL_SOLID);
    d->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    d->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
    d->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_DIFFUSE);
    for (int i = 0; i < int(nodes_.size()); ++i) {
        const WorldNode& node = *nodes_[std::size_t(i)];
        if (i == camera || !node.debugBox) continue;
        d->SetRenderState(D3DRS_ALPHABLENDENABLE, FALSE);
        DrawBoxEdges(d, *node.debugBox);
    }
    d->SetFVF(kDebugVertexFvf);
    d->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
    d->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_ONE);
    // Source plus destination times one minus source: a channel of 0.5 over 0.5 gives 0.75, so
    // overlapping faces brighten without passing full.
    d->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCCOLOR);
    for (int i = 0; i < int(nodes_.size()); ++i) {
        const WorldNode& node = *nodes_[std::size_t(i)];
        // The camera's own node shows its portals, and every other node shows the faces of its
        // box.
        if (i != camera) {
            if (node.debugBox) DrawFaceQuads(d, *node.debugBox);
            continue;
        }
        for (const auto& portal : node.portals)
            if (portal->debugBox) DrawFaceQuads(d, *portal->debugBox);
    }
    d->SetRenderState(D3DRS_ALPHABLENDENABLE, FALSE);
    d->SetRenderState(D3DRS_CULLMODE, D3DCULL_CCW);
    d->SetRenderState(D3DRS_ZENABLE, TRUE);
    d->SetRenderState(D3DRS_ZWRITEENABLE, TRUE);
    d->SetFVF(previousFvf);
    render::ForgetCachedStates();
}

// Draws the segment stored by the latest mesh ray test in world coordinates, relying on the
// identity matrix that Render has set, and drops the state cache on both sides as DrawDebugNodes
// does.
void StaticWorld::DrawLastRay() {
    IDirect3DDevice9* d = Device();
    if (!d) return;
    render::ForgetCachedStates();
    DWORD previousFvf = 0;
    d->GetFVF(&previousFvf);
    const LineVertex line[2] = {{lastRayStart_.x, lastRayStart_.y, lastRayStart_.z},
                                {lastRayEnd_.x, lastRayEnd_.y, lastRayEnd_.z}};
    d->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    d->SetRenderState(D3DRS_LIGHTING, FALSE);
    d->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
    d->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_DIFFUSE);
    d->SetFVF(D3DFVF_XYZ);
    d->DrawPrimitiveUP(D3DPT_LINELIST, 1, line, sizeof(LineVertex));
    d->SetRenderState(D3DRS_CULLMODE, D3DCULL_CCW);
    d->SetFVF(previousFvf);
    render::ForgetCachedStates();
}

}  // namespace vantor::objects::world
