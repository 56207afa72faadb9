// The camera commands: making and deleting cameras, moving, turning, aiming, following,
// copying to and from vectors, view rectangles, backgrounds and the getters.
#include "scene/camera/camera_commands.h"

#include <cmath>
#include <cstdint>

#include "platform/d3dx/d3dx_math.h"
#include "platform/win32/window.h"
#include "runtime/core/errors.h"
#include "runtime/core/object_links.h"
#include "scene/camera/camera_limits.h"
#include "scene/camera/camera_state.h"

namespace vantor::camera {
namespace {

// Shifts by one turn a round until the angle lies in 0 up to but not including 360: 370 gives 10,
// -30 gives 330. An angle still outside after kWrapRounds rounds, or one that is not a number,
// gives 0.
float WrapCameraAngle(float a) {
    for (int i = 0; i < kWrapRounds; ++i) {
        if (a < 0) a += 360.0f;
        else if (a >= 360.0f) a -= 360.0f;
        if (a >= 0 && a < 360.0f) return a;
    }
    return 0;
}

// One correction is enough for the results of atan2, which stay within half a turn either way; it
// is no general wrap for larger angles.
float IntoFullTurn(float a) {
    if (a < 0) a += kTwoPi;
    else if (a >= kTwoPi) a -= kTwoPi;
    return a;
}

// Yaw is measured from +z towards +x. Turning the direction back by the yaw puts it in the y-z
// plane, where the pitch can be read off. Looking up is a negative pitch, which wraps: from the
// origin to (0, 1, 1) gives pitch 315 and yaw 0. Coinciding points give zero angles, and roll is
// always cleared.
void AnglesToward(const D3DXVECTOR3& from, const D3DXVECTOR3& to, float angles[3]) {
    D3DXVECTOR3 d = to - from, turned;
    const float yaw = IntoFullTurn(std::atan2(d.x, d.z));
    D3DXMATRIX r;
    D3DXMatrixRotationY(&r, -yaw);
    D3DXVec3TransformCoord(&turned, &d, &r);
    const float pitch = IntoFullTurn(-std::atan2(turned.y, turned.z));
    angles[0] = WrapCameraAngle(pitch * kRadiansToDegrees);
    angles[1] = WrapCameraAngle(yaw * kRadiansToDegrees);
    angles[2] = 0;
}

int Current() { return State().currentCamera; }

// The common path for edits that affect the matrices: look the camera up, let the callable change
// the record, then rebuild once. If the lookup yields no record, the callable is not run.
template <typename Change>
void Change3(int camera, Change change) {
    if (CameraRecord* r = Checked(camera)) {
        change(*r);
        UpdateCameraMatrices(*r);
    }
}

// The member pointer selects look, up or right, so one body serves the six move commands, with
// opposite directions passed as a negative distance. The axis is not normalised here, so distance
// counts in lengths of that vector.
void Move(int camera, const D3DXVECTOR3 CameraRecord::*axis, float distance) {
    Change3(camera, [&](CameraRecord& r) { r.position += (r.*axis) * distance; });
}

// Index must be 0, 1 or 2 for x, y or z. The angle is stored as given, without wrapping, and
// setting it ends free flight.
void SetAngle(int camera, int index, float degrees) {
    Change3(camera, [&](CameraRecord& r) {
        r.angles[index] = degrees;
        r.freeFlight = 0;
    });
}

enum class Axis { X, Y, Z };

void FreeFlightTurn(int camera, Axis axis, float degrees) {
    Change3(camera, [&](CameraRecord& r) {
        // The first turn starts from the present view, so the camera does not jump. The
        // translation row is cleared because this matrix carries rotation alone. The flag is set
        // only at the end, since it decides whether this seeding happens.
        if (!r.freeFlight) {
            r.freeFlightMatrix = r.view;
            r.freeFlightMatrix._41 = r.freeFlightMatrix._42 = r.freeFlightMatrix._43 = 0;
        }
        EnterFreeFlightAngles(r);
        D3DXMATRIX turn;
        const float radians = degrees * kDegreesToRadians;
        if (axis == Axis::X) D3DXMatrixRotationX(&turn, radians);
        else if (axis == Axis::Y) D3DXMatrixRotationY(&turn, radians);
        else D3DXMatrixRotationZ(&turn, radians);
        // The matrix maps world to camera space, so multiplying the turn on the right rotates
        // about the camera's own axes. The opposite order would rotate about the world's axes.
        r.freeFlightMatrix = r.freeFlightMatrix * turn;
        r.freeFlight = 1;
    });
}

// Lambdas without captures convert to the function pointer. A camera without a record reads as 0,
// which the return value alone cannot tell from a real 0.
float Read(int camera, float value(const CameraRecord&)) {
    CameraRecord* r = Checked(camera);
    return r ? value(*r) : 0.0f;
}

// Requires all three services as well as the vector itself, so callers may use get and set after a
// true result without testing the pointers.
bool VectorReady(int vector) {
    const VectorServices& v = State().vectors;
    if (v.exists && v.get && v.set && v.exists(vector)) return true;
    ReportRuntimeError(kErrorVectorMissing);
    return false;
}

void Background(int camera, int on) {
    if (CameraRecord* r = Checked(camera)) r->backgroundOn = on;
    // Switching off any camera's background also cancels the pending first placement; otherwise
    // the next AutoPlaceCamera would switch the current camera's background on again.
    if (!on) State().firstPlacement = false;
}

}  // namespace

void AutoPlaceCamera(float x, float y, float z, float size) {
    Library& s = State();
    CameraRecord* r = Select(s.currentCamera);
    // Used up by the first call even when automatic placement is disabled, so the background comes
    // on without the camera being moved.
    if (s.firstPlacement) {
        s.firstPlacement = false;
        if (r) r->backgroundOn = 1;
    }
    if (!s.autoPlace || !r) return;
    // Half the size above the point and three sizes in front of it: size 10 at the origin gives
    // (0, 5, -30). The limit below then keeps small objects from drawing the camera closer than
    // kAutoPlaceNearestZ.
    r->position = {x, y + size * 0.5f, z - size * 3.0f};
    if (r->position.z > kAutoPlaceNearestZ) r->position.z = kAutoPlaceNearestZ;
    // Aimed after the limit is applied, so the angles fit the final position.
    AnglesToward(r->position, D3DXVECTOR3(x, y, z), r->angles);
    UpdateCameraMatrices(*r);
}

}  // namespace vantor::camera

using namespace vantor::camera;  // NOLINT: the command layer over the library's helpers

// Camera 0 is the default camera and cannot be made by command. The legality, default and
// duplicate tests must all pass before AddCamera changes the set.
void CreateCamera(int camera) {
    Library& s = State();
    if (!s.cameras.CheckLegal(camera)) return;
    if (camera == 0) return ReportRuntimeError(kErrorDefaultCamera);
    if (s.cameras.Exists(camera)) return ReportRuntimeError(kErrorCameraExists);
    AddCamera(camera);
}

void DestroyCamera(int camera) {
    Library& s = State();
    if (!s.cameras.CheckLegal(camera)) return;
    if (!s.cameras.Exists(camera)) return ReportRuntimeError(kErrorCameraMissing);
    if (camera == 0) return ReportRuntimeError(kErrorDefaultCamera);
    // The target is released while the record still exists; after Remove there is nothing left to
    // reach it through.
    ReleaseTarget(*s.cameras.Find(camera));
    s.cameras.Remove(camera);
    // The selected pointer may refer to the record just removed, so it is dropped.
    s.selected = nullptr;
}

int CameraExists(int camera) { return State().cameras.Exists(camera) ? 1 : 0; }

void SetCurrentCamera(int camera) {
    Library& s = State();
    if (!s.cameras.CheckLegal(camera)) return;
    // Camera 0 skips the existence test; a higher number must name an existing camera, or the
    // current one stays.
    if (camera > 0 && !Checked(camera)) return;
    s.currentCamera = camera;
    // The core keeps its own copy of the number, which has to change together with the library's.
    if (s.core) s.core->currentCamera = camera;
}

// The qualifier selects the namespace's function; without it the name would also match this global
// one.
void ResetCamera(int camera) { vantor::camera::ResetCamera(camera); }

void SetCameraRange(int camera, float nearClip, float farClip) {
    if (CameraRecord* r = Checked(camera)) SetRange(camera, *r, nearClip, farClip);
}
void SetCameraRange(float nearClip, float farClip) { SetCameraRange(Current(), nearClip, farClip); }

void SetCameraFov(int camera, float degrees) {
    if (CameraRecord* r = Checked(camera)) {
        const float before = r->fov;
        // The new angle goes into the record first because SetRange receives the record, not the
        // angle. If SetRange refuses, the old value returns.
        r->fov = degrees;
        if (!SetRange(camera, *r, r->nearClip, r->farClip)) r->fov = before;
    }
}
void SetCurrentCameraFov(float degrees) { SetCameraFov(Current(), degrees); }

void SetCameraAspect(int camera, float aspect) {
    if (CameraRecord* r = Checked(camera)) {
        const float forced = r->forcedAspect, before = r->aspect;
        // Both fields take the new ratio together and are both put back on refusal, so they cannot
        // end up half changed.
        r->forcedAspect = r->aspect = aspect;
        if (!SetRange(camera, *r, r->nearClip, r->farClip)) r->forcedAspect = forced, r->aspect = before;
    }
}
void SetCameraAspect(float aspect) { SetCameraAspect(Current(), aspect); }

void AutoPlaceCamera(float x, float y, float z, float size) { vantor::camera::AutoPlaceCamera(x, y, z, size); }
void RebuildCameraView() { vantor::camera::RebuildCameraView(); }

void EnableCameraAutoPlace() { State().autoPlace = true; }
void DisableCameraAutoPlace() { State().autoPlace = false; }

void PositionCamera(int camera, float x, float y, float z) {
    Change3(camera, [&](CameraRecord& r) { r.position = {x, y, z}; });
}
void PositionCurrentCamera(float x, float y, float z) { PositionCamera(Current(), x, y, z); }

float CameraPositionX(int camera) {
    return Read(camera, [](const CameraRecord& r) { return r.position.x; });
}
float CameraPositionY(int camera) {
    return Read(camera, [](const CameraRecord& r) { return r.position.y; });
}
float CameraPositionZ(int camera) {
    return Read(camera, [](const CameraRecord& r) { return r.position.z; });
}
// The Default getters read camera 0, whichever camera is current.
float DefaultCameraPositionX() { return CameraPositionX(0); }
float DefaultCameraPositionY() { return CameraPositionY(0); }
float DefaultCameraPositionZ() { return CameraPositionZ(0); }

void MoveCamera(int camera, float distance) { Move(camera, &CameraRecord::look, distance); }
void MoveCamera(float distance) { MoveCamera(Current(), distance); }
void MoveCameraUp(int camera, float distance) { Move(camera, &CameraRecord::up, distance); }
void MoveCameraDown(int camera, float distance) { Move(camera, &CameraRecord::up, -distance); }
void MoveCameraRight(int camera, float distance) { Move(camera, &CameraRecord::right, distance); }
void MoveCameraLeft(int camera, float distance) { Move(camera, &CameraRecord::right, -distance); }

// The three angles are set in one edit, so the matrices are rebuilt once and no half-set
// orientation is ever built.
void SetCameraAngles(int camera, float x, float y, float z) {
    Change3(camera, [&](CameraRecord& r) {
        r.angles[0] = x;
        r.angles[1] = y;
        r.angles[2] = z;
        r.freeFlight = 0;
    });
}
void SetCameraAngles(float x, float y, float z) { SetCameraAngles(Current(), x, y, z); }
void SetCameraAngleX(int camera, float degrees) { SetAngle(camera, 0, degrees); }
void SetCameraAngleY(int camera, float degrees) { SetAngle(camera, 1, degrees); }
void SetCameraAngleZ(int camera, float degrees) { SetAngle(camera, 2, degrees); }
void SetCameraAngleX(float degrees) { SetAngle(Current(), 0, degrees); }
void SetCameraAngleY(float degrees) { SetAngle(Current(), 1, degrees); }
void SetCameraAngleZ(float degrees) { SetAngle(Current(), 2, degrees); }

// Aims once, from the position at the time of the call; moving the camera later does not keep it
// on the point.
void AimCameraAt(int camera, float x, float y, float z) {
    Change3(camera, [&](CameraRecord& r) {
        AnglesToward(r.position, D3DXVECTOR3(x, y, z), r.angles);
        r.freeFlight = 0;
    });
}
void PointCurrentCamera(float x, float y, float z) { AimCameraAt(Current(), x, y, z); }

// The turn is applied to the view, where the scene moves opposite to the camera. A positive y turn
// shifts the scene to the right, which is a camera turn to the left, hence the signs in this
// group.
void TurnCameraLeft(int camera, float degrees) { FreeFlightTurn(camera, Axis::Y, degrees); }
void TurnCameraRight(int camera, float degrees) { FreeFlightTurn(camera, Axis::Y, -degrees); }
void PitchCameraUp(int camera, float degrees) { FreeFlightTurn(camera, Axis::X, degrees); }
void PitchCameraDown(int camera, float degrees) { FreeFlightTurn(camera, Axis::X, -degrees); }
void RollCameraLeft(int camera, float degrees) { FreeFlightTurn(camera, Axis::Z, -degrees); }
void RollCameraRight(int camera, float degrees) { FreeFlightTurn(camera, Axis::Z, degrees); }
void TurnCameraLeft(float degrees) { TurnCameraLeft(Current(), degrees); }
void TurnCameraRight(float degrees) { TurnCameraRight(Current(), degrees); }
void PitchCameraUp(float degrees) { PitchCameraUp(Current(), degrees); }
void PitchCameraDown(float degrees) { PitchCameraDown(Current(), degrees); }
void RollCameraLeft(float degrees) { RollCameraLeft(Current(), degrees); }
void RollCameraRight(float degrees) { RollCameraRight(Current(), degrees); }

void ControlCameraWithArrowKeys(int camera, float speed, float turn) {
    Change3(camera, [&](CameraRecord& r) {
        // Movement uses the look vector from before this call's turn, since the matrices are
        // rebuilt only after the edit. Speed and turn are amounts per call, not per second, and
        // opposite keys held together cancel out.
        if (GetAsyncKeyState(VK_UP) != 0) r.position += r.look * speed;
        if (GetAsyncKeyState(VK_DOWN) != 0) r.position -= r.look * speed;
        if (GetAsyncKeyState(VK_LEFT) != 0) r.angles[1] -= turn;
        if (GetAsyncKeyState(VK_RIGHT) != 0) r.angles[1] += turn;
        r.freeFlight = 0;
        r.angles[0] = 0;
        r.angles[2] = 0;
    });
}

// Moves the camera part of the way to a point distance behind the target, along angle, and height
// above it. With the target at the origin, angle 0, distance 10 and height 5, that point is (0, 5,
// -10). A camera at (0, 5, -30) with smoothing 4 covers 20 / 4 = 5 units and reaches z -25.
void FollowCameraTarget(int camera, float x, float y, float z, float angle, float distance, float height,
                        float smoothing) {
    // A smoothing of 0 or below would divide by zero or run away: it moves in one step.
    if (!(smoothing > 0)) smoothing = 1;
    Change3(camera, [&](CameraRecord& r) {
        const float a = angle * kDegreesToRadians;
        const float gx = x - std::sin(a) * distance, gy = y + height, gz = z - std::cos(a) * distance;
        const float dx = gx - r.position.x, dz = gz - r.position.z;
        const float heading = std::atan2(dx, dz);
        const float step = std::sqrt(dx * dx + dz * dz) / smoothing;
        const float nx = r.position.x + std::sin(heading) * step;
        const float nz = r.position.z + std::cos(heading) * step;
        const float ny = r.position.y + (gy - r.position.y) / smoothing;
        // The wanted heading is taken from the new position, not the old one, so the turn fits
        // where the camera will stand.
        const float w = std::atan2(x - nx, z - nz) * kRadiansToDegrees;
        const float current = r.angles[1];
        float b = w - current;
        // Picks the shorter way round: from 350 to a wanted 10 the difference is -340, which
        // becomes 20. Two thirds of it is applied per call, whatever the smoothing, so the heading
        // goes to 363.3 and wraps to 3.3.
        if (b < -180) b = w + 360 - current;
        if (b > 180) b = w - (current + 360);
        r.angles[1] = WrapCameraAngle(current + b / 1.5f);
        r.position = {nx, ny, nz};
    });
}
void FollowCameraTarget(float x, float y, float z, float angle, float distance, float height, float smoothing) {
    FollowCameraTarget(Current(), x, y, z, angle, distance, height, smoothing);
}

void AlignCameraWithObject(int camera, int object) {
    Library& s = State();
    CameraRecord* r = s.cameras.Find(camera);
    s.selected = r;
    if (!r) return ReportRuntimeError(kErrorCameraMissing);
    // The object library publishes the orientation when it is wired.
    vantor::core::ObjectOrientation o{};
    const auto orientation = vantor::core::GetObjectLinks().getObjectOrientation;
    // When the orientation is not available the camera stays unchanged, and no error is reported
    // here.
    if (!orientation || !orientation(object, &o)) return;
    r->look = o.look;
    r->up = o.up;
    r->right = o.right;
    for (int i = 0; i < 3; ++i) r->angles[i] = o.angles[i];
    r->freeFlight = o.freeFlight;
    // The object's matrix places it in the world, while the camera's maps the world to the camera,
    // so the inverse is stored. Inverting a product of rotations also reverses their order, which
    // is why the order flag below is flipped: 0 becomes 1, anything else 0.
    D3DXMatrixInverse(&r->freeFlightMatrix, nullptr, &o.freeRotation);
    r->rotationOrder = o.rotationOrder == 0 ? 1 : 0;
    UpdateCameraMatrices(*r);
}
void AlignCameraWithObject(int object) { AlignCameraWithObject(Current(), object); }

void SetCameraPositionFromVector(int camera, int vector) {
    // Both numbers are tested before the edit starts, so the get service is not called for a
    // missing vector.
    if (!Checked(camera) || !VectorReady(vector)) return;
    Change3(camera, [&](CameraRecord& r) { r.position = State().vectors.get(vector); });
}

// The vector comes first here and second in the Set commands. Both are plain ints, so swapped
// arguments still compile.
void CopyCameraPositionToVector(int vector, int camera) {
    CameraRecord* r = Checked(camera);
    if (!r || !VectorReady(vector)) return;
    State().vectors.set(vector, r->position.x, r->position.y, r->position.z);
}

void SetCameraAnglesFromVector(int camera, int vector) {
    if (!Checked(camera) || !VectorReady(vector)) return;
    Change3(camera, [&](CameraRecord& r) {
        D3DXVECTOR3 v = State().vectors.get(vector);
        r.angles[0] = v.x;
        r.angles[1] = v.y;
        r.angles[2] = v.z;
    });
}

void CopyCameraAnglesToVector(int vector, int camera) {
    CameraRecord* r = Checked(camera);
    if (!r || !VectorReady(vector)) return;
    State().vectors.set(vector, r->angles[0], r->angles[1], r->angles[2]);
}

// Stores the order without rebuilding the matrices, unlike the angle commands.
void SetCameraRotationXYZ(int camera) {
    if (CameraRecord* r = Checked(camera)) r->rotationOrder = 1;
}
void SetCameraRotationZYX(int camera) {
    if (CameraRecord* r = Checked(camera)) r->rotationOrder = 0;
}
// The forms without a number act on camera 0, not on the current camera.
void SetCameraRotationXYZ() { SetCameraRotationXYZ(0); }
void SetCameraRotationZYX() { SetCameraRotationZYX(0); }

void SetCameraView(int camera, int left, int top, int right, int bottom) {
    CameraRecord* r = Checked(camera);
    if (!r) return;
    // Rectangles outside the target are cut to it when the camera is prepared; the fields
    // hold signed values (a left edge off-screen, a right edge below the left) for that cut.
    auto span = [](int from, int to) {
        // The 64-bit difference cannot overflow and is then clamped: 100 to 500 gives 400, while
        // 100 to 50 gives -50, kept in the DWORD as 0xFFFFFFCE.
        const int64_t d = int64_t(to) - from;
        return DWORD(int32_t(d > INT32_MAX ? INT32_MAX : d < INT32_MIN ? INT32_MIN : d));
    };
    r->viewViewport = D3DVIEWPORT9{DWORD(left), DWORD(top), span(left, right), span(top, bottom), 0, 1};
}
void SetCameraView(int left, int top, int right, int bottom) { SetCameraView(Current(), left, top, right, bottom); }

void ClearCameraView(int camera) {
    CameraRecord* r = Checked(camera);
    if (r && State().device)
        State().device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, r->backgroundColour, 1.0f, 0);
}
void ClearCameraView() { ClearCameraView(Current()); }

void SetCameraBackgroundOn(int camera) { Background(camera, 1); }
void SetCameraBackgroundOff(int camera) { Background(camera, 0); }
void SetCameraBackgroundOn() { Background(Current(), 1); }
void SetCameraBackgroundOff() { Background(Current(), 0); }

void SetCameraBackgroundColor(int camera, DWORD colour) {
    CameraRecord* r = Checked(camera);
    if (!r) return;
    r->backgroundColour = colour;
    // The core holds a copy of the default camera's colour as its backdrop, so both must change
    // together.
    if (camera == 0 && State().core) State().core->backdropColour = colour;
}
void SetBackgroundColor(DWORD colour) { SetCameraBackgroundColor(0, colour); }

float GetCameraAngleX(int camera) {
    return Read(camera, [](const CameraRecord& r) { return r.angles[0]; });
}
float GetCameraAngleY(int camera) {
    return Read(camera, [](const CameraRecord& r) { return r.angles[1]; });
}
float GetCameraAngleZ(int camera) {
    return Read(camera, [](const CameraRecord& r) { return r.angles[2]; });
}
float DefaultCameraAngleX() { return GetCameraAngleX(0); }
float DefaultCameraAngleY() { return GetCameraAngleY(0); }
float DefaultCameraAngleZ() { return GetCameraAngleZ(0); }
float GetCameraLookX(int camera) {
    return Read(camera, [](const CameraRecord& r) { return r.look.x; });
}
float GetCameraLookY(int camera) {
    return Read(camera, [](const CameraRecord& r) { return r.look.y; });
}
float GetCameraLookZ(int camera) {
    return Read(camera, [](const CameraRecord& r) { return r.look.z; });
}

// Uses Find instead of Checked, so an unknown camera yields the identity matrix. The result is a
// copy; changing it does not affect the camera.
D3DMATRIX CopyCameraViewMatrix(int camera) {
    D3DXMATRIX m;
    D3DXMatrixIdentity(&m);
    if (CameraRecord* r = State().cameras.Find(camera)) m = r->view;
    return m;
}

D3DMATRIX CopyCameraProjectionMatrix(int camera) {
    D3DXMATRIX m;
    D3DXMatrixIdentity(&m);
    if (CameraRecord* r = State().cameras.Find(camera)) m = r->projection;
    return m;
}
