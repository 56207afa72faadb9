// Picking and segment commands.
#include "objects/object/object_pick_commands.h"

#include "objects/collision/mesh_ray.h"
#include "objects/geometry/voxel.h"
#include "objects/model/mesh_services.h"
#include "objects/model/tables.h"
#include "objects/model/transform.h"
#include "objects/object/object_command_path.h"
#include "objects/object/object_library.h"
#include "scene/camera/camera_library.h"

namespace collision = vantor::objects::collision;
namespace model = vantor::objects::model;
using vantor::objects::object::ObjectForMeshes;
using vantor::objects::object::ObjectForRecord;
using vantor::objects::object::ObjectRecord;

namespace {

// A pick reaches this many times as far as the far plane.
constexpr float kPickReach = 3000.0f;
// The starting best distance, and so also a limit: a hit at this distance or farther is not
// picked.
constexpr float kNoPickYet = 999999.875f;

// The outcome of the last successful PickObject or PickScreen call. Both keep the same rule:
// vector points from the camera and is as long as distance.
struct PickResults {
    int object = 0;
    float distance = 0;
    D3DXVECTOR3 vector{0, 0, 0};
};

// One set shared by the pick commands and the getters, zero until a first pick succeeds.
PickResults& Picks() {
    static PickResults picks;
    return picks;
}

// The direction is not a unit vector: it reaches from the camera to the unprojected point. Callers
// that need a given length normalise it first.
struct ScreenRay {
    D3DXVECTOR3 camera, direction;
};

// The point on the far plane under the screen point, seen from the current camera.
bool RayUnder(int x, int y, int mode, ScreenRay& out) {
    CoreRecord* core = vantor::objects::object::GetObjectLibraryCore();
    vantor::camera::CameraRecord* c = vantor::camera::GetCameraPointer(core ? core->currentCamera : 0);
    if (!c) return false;
    D3DXMATRIX inverseProjection = model::IdentityMatrix(), inverseView;
    // In mode 1 the matrix stays the identity, so the screen point with z 1 is used directly as a
    // point in view space. In other modes a projection that cannot be inverted ends the call.
    if (mode != 1 && !D3DXMatrixInverse(&inverseProjection, nullptr, &c->projection)) return false;
    if (!D3DXMatrixInverse(&inverseView, nullptr, &c->view)) return false;
    const D3DVIEWPORT9& v = c->viewViewport;
    // Whole-number halves, so a viewport 0 or 1 pixel wide or high gives 0 and is refused below,
    // before the division.
    const long long hw = (long long)v.Width / 2, hh = (long long)v.Height / 2;
    if (hw == 0 || hh == 0) return false;
    // In 64 bits: a pixel near the ends of an int, less the view's corner, overflows one.
    const long long across = (long long)x - (long long)v.X - hw, up = hh - ((long long)y - (long long)v.Y);
    // Pixels become -1 to 1 with y turned upward. In a 640 x 480 viewport at the origin, pixel
    // (480, 120) gives across 160 of 320 and up 120 of 240, so (0.5, 0.5).
    const D3DXVECTOR3 screen(float(double(across) / double(hw)), float(double(up) / double(hh)), 1.0f);
    D3DXVECTOR3 viewed, world;
    // TransformCoord also divides by w, which undoes the perspective; a plain matrix product would
    // not give the point.
    D3DXVec3TransformCoord(&viewed, &screen, &inverseProjection);
    D3DXVec3TransformCoord(&world, &viewed, &inverseView);
    out.camera = c->position;
    out.direction = world - c->position;
    return true;
}

// Strips become lists (the object is marked for a re-batch), then the mesh ray.
float SegmentDistance(ObjectRecord& r, const D3DXVECTOR3& from, const D3DXVECTOR3& to) {
    model::RefreshObjectMatrix(&r);
    return collision::IntersectObject(r, from, to);
}

}  // namespace

int PickObject(int x, int y, int first, int last) { return PickObject(x, y, first, last, 0); }

int PickObject(int x, int y, int first, int last, int mode) {
    ScreenRay ray;
    if (!RayUnder(x, y, mode, ray)) return 0;
    const D3DXVECTOR3 end = ray.camera + ray.direction * kPickReach;
    float best = kNoPickYet;
    int result = 0;
    for (auto& entry : model::Tables().objects) {
        ObjectRecord* r = entry.record.get();
        // Cheap tests go first, so the ray test runs only for shown objects with numbers in the
        // range. Both ends of the range count.
        if (entry.number < first || entry.number > last || !model::HoldsObject(r) || !r->visible) continue;
        const float d = SegmentDistance(*r, ray.camera, end);
        // A distance of 0 means no hit. The strict comparison lets the object met first in the
        // table win a tie.
        if (d > 0 && d < best) {
            best = d;
            result = entry.number;
        }
    }
    if (result > 0) {
        PickResults& p = Picks();
        p.object = result;
        p.distance = best;
        // Made a unit vector and then stretched to the hit distance, so camera position plus
        // vector is the hit point.
        D3DXVec3Normalize(&p.vector, &ray.direction);
        p.vector *= best;
    }
    return result;
}

void PickScreen(int x, int y, float distance) {
    ScreenRay ray;
    // Without a usable camera or viewport the earlier pick results stay as they were.
    if (!RayUnder(x, y, 0, ray)) return;
    PickResults& p = Picks();
    p.object = 0;
    p.distance = distance;
    D3DXVec3Normalize(&p.vector, &ray.direction);
    p.vector *= distance;
}

float GetPickDistance() { return Picks().distance; }
float GetPickVectorX() { return Picks().vector.x; }
float GetPickVectorY() { return Picks().vector.y; }
float GetPickVectorZ() { return Picks().vector.z; }

float IntersectObject(int object, float x1, float y1, float z1, float x2, float y2, float z2) {
    ObjectRecord* r = ObjectForRecord(object);
    if (!r) return 0;
    const D3DXVECTOR3 from(x1, y1, z1), to(x2, y2, z2);
    const float d = SegmentDistance(*r, from, to);
    const D3DXVECTOR3 span = to - from;
    // The ray test can report a hit beyond the second point. From (0,0,0) to (0,0,10), a hit at 7
    // returns 7 and one at 12 returns 0.
    return d > D3DXVec3Length(&span) ? 0.0f : d;
}

int ObjectEnclosesBox(int object, float x1, float y1, float z1, float x2, float y2, float z2) {
    ObjectRecord* r = ObjectForMeshes(object);
    if (!r) return 0;
    // One mesh has to enclose the box by itself; a box covered only by two meshes together does
    // not count.
    for (model::MeshRecord* m : r->meshList)
        if (vantor::objects::geometry::MeshEnclosesBox(m, D3DXVECTOR3(x1, y1, z1), D3DXVECTOR3(x2, y2, z2))) return 1;
    return 0;
}
