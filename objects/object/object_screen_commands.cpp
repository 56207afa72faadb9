// Screen projection of objects.
#include "objects/object/object_screen_commands.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "objects/object/object_command_path.h"
#include "objects/object/object_library.h"
#include "objects/object/object_limits.h"
#include "scene/camera/camera_library.h"

using namespace vantor::objects::object;

namespace {

struct Projection {
    int x = 0, y = 0;
    bool inScreen = false;
};

// A screen coordinate truncated to an int, clamped to the int's range; no coordinate at all
// (NaN) is the lowest, off the screen's left or top edge.
double ScreenInt(double c) {
    if (std::isnan(c)) return double(std::numeric_limits<int>::min());
    return std::trunc(std::clamp(c, double(std::numeric_limits<int>::min()), double(std::numeric_limits<int>::max())));
}

// One projection gives all three answers.
bool Project(int object, Projection& out) {
    ObjectRecord* r = ObjectForRecord(object);
    if (!r) return false;
    CoreRecord* core = GetObjectLibraryCore();
    vantor::camera::CameraRecord* camera = vantor::camera::GetCameraPointer(core ? core->currentCamera : 0);
    if (!camera || !core) return false;
    const float radius = r->bounds.scaledRadius * kScreenRadiusFactor;
    D3DXVECTOR3 viewed, projected, edge;
    D3DXVec3TransformCoord(&viewed, &r->transform.position, &camera->view);
    D3DXVec3TransformCoord(&projected, &viewed, &camera->projection);
    const D3DXVECTOR3 side(radius, 0, viewed.z);
    D3DXVec3TransformCoord(&edge, &side, &camera->projection);
    const float z = viewed.z, d = edge.x, px = projected.x, py = projected.y;
    // On the camera's depth plane, or at a position that is not finite, the projection has no
    // point on the screen.
    const bool finite = std::isfinite(z) && std::isfinite(d) && std::isfinite(px) && std::isfinite(py);
    const bool outside = !finite || (z >= 0 && (d + px < -1 || px - d > 1 || d + py < -1 || py - d > 1)) || z + d < 0 ||
                         camera->farClip < z - d || z <= -radius;
    out.inScreen = !outside;
    const float width = float(core->displayWidth), height = float(core->displayHeight);
    const double sx = ScreenInt(width * 0.5 * (double(px) + 1.0));
    const double sy = ScreenInt(height * 0.5 * (1.0 - double(py)));
    const D3DVIEWPORT9& v = camera->viewViewport;
    out.x = width > 0 ? int(ScreenInt(double(v.Width) / width * sx + double(v.X))) : 0;
    out.y = height > 0 ? int(ScreenInt(double(v.Y) + double(v.Height) / height * sy)) : 0;
    return true;
}

}  // namespace

int ObjectScreenX(int object) {
    Projection p;
    return Project(object, p) ? p.x : 0;
}

int ObjectScreenY(int object) {
    Projection p;
    return Project(object, p) ? p.y : 0;
}

int ObjectInScreen(int object) {
    Projection p;
    return Project(object, p) && p.inScreen ? 1 : 0;
}
