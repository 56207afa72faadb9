// Camera records, the sorted camera list, lifecycle, view and projection, and the services
// other libraries keep.
#include <climits>
#include <cmath>
#include <memory>

#include "platform/d3dx/d3dx_math.h"
#include "runtime/core/camera_links.h"
#include "runtime/core/errors.h"
#include "runtime/core/library_slots.h"
#include "runtime/display/display_library.h"
#include "scene/camera/camera_hooks.h"
#include "scene/camera/camera_limits.h"
#include "scene/camera/camera_state.h"
#include "scene/maths/maths_commands.h"

namespace vantor::camera {
namespace {

// Keeps the single Library object, creates, resets and tears down the camera records in it, and
// turns each record's position and orientation into a view matrix. Set-up takes the device first
// and then makes camera 0, which every later reset relies on. Select and Checked leave the record
// they found in the shared selection, and RebuildCameraView works on that. A device refresh runs
// the tear-down and later the set-up again, while cameras above 0 keep their records. Wire hands
// the entry points to the other libraries.
constexpr vantor::core::NumberRules kRules{0, kMaxCamera, kErrorCameraNumberIllegal, kErrorCameraExists,
                                           kErrorCameraMissing};

// Transforms a point, not a direction, so a translation in m would be added. Under a pure rotation
// a unit axis comes out as the matching row of m.
D3DXVECTOR3 Transformed(float x, float y, float z, const D3DXMATRIX& m) {
    D3DXVECTOR3 in(x, y, z), out;
    D3DXVec3TransformCoord(&out, &in, &m);
    return out;
}

void SetProjection(CameraRecord& r) {
    D3DXMatrixPerspectiveFovLH(&r.projection, r.fov * kFovToRadians, r.aspect, r.nearClip, r.farClip);
}

void StartRecord(CameraRecord& r) { r = CameraRecord{}; }

}  // namespace

// Undoes a rotation built as X, then Y, then Z, where _13 is minus the sine of Y: a turn of 30
// degrees about Y has _13 = -0.5, and asin(0.5) gives the 30 back.
void AnglesFromCameraMatrix(const D3DXMATRIX& m, float angles[3]) {
    // Rounding can push _13 slightly past 1 or -1, where asin would answer NaN; Y is then a
    // quarter turn and X and Z are taken as 0.
    if (m._13 > 1.0f || m._13 < -1.0f) {
        angles[0] = 0;
        angles[1] = m._13 > 1.0f ? -90.0f : 90.0f;
        angles[2] = 0;
        return;
    }
    angles[0] = std::atan2(m._23, m._33) * kRadiansToDegrees;
    angles[1] = std::asin(-m._13) * kRadiansToDegrees;
    angles[2] = std::atan2(m._12, m._11) * kRadiansToDegrees;
}

Library::Library() : cameras(kRules) {}

// The object is built on the first call, so static initialisation order between source files does
// not matter.
Library& State() {
    static Library library;
    return library;
}

// A failed lookup clears the selection too, so a RebuildCameraView after it does nothing.
CameraRecord* Select(int camera) {
    Library& s = State();
    s.selected = s.cameras.Find(camera);
    return s.selected;
}

CameraRecord* Checked(int camera) {
    Library& s = State();
    s.selected = s.cameras.Get(camera);
    return s.selected;
}

// Changes to position, angles or the free-flight matrix take effect here. The result goes to the
// device whichever camera r is, so the last record updated is the one in force there.
void UpdateCameraMatrices(CameraRecord& r) {
    D3DXMatrixIdentity(&r.view);
    if (!r.freeFlight) {
        D3DXMATRIX x, y, z, m;
        D3DXMatrixRotationX(&x, r.angles[0] * kDegreesToRadians);
        D3DXMatrixRotationY(&y, r.angles[1] * kDegreesToRadians);
        D3DXMatrixRotationZ(&z, r.angles[2] * kDegreesToRadians);
        // D3DX multiplies row vectors, so the leftmost matrix acts first: x * y * z turns about X,
        // then Y, then Z.
        m = r.rotationOrder ? x * y * z : z * y * x;
        r.right = Transformed(1, 0, 0, m);
        r.up = Transformed(0, 1, 0, m);
        r.look = Transformed(0, 0, 1, m);
        // The view is the inverse of the camera's placement: its axes stand in the columns and the
        // last row moves the world back. An unturned camera at (0, 0, -10) gets 0, 0, 10 there,
        // putting the origin 10 units ahead.
        r.view = D3DXMATRIX(r.right.x, r.up.x, r.look.x, 0, r.right.y, r.up.y, r.look.y, 0, r.right.z, r.up.z, r.look.z,
                            0, -D3DXVec3Dot(&r.position, &r.right), -D3DXVec3Dot(&r.position, &r.up),
                            -D3DXVec3Dot(&r.position, &r.look), 1);
    } else {
        D3DXMATRIX m, t;
        // The free-flight matrix turns world into camera space, so its inverse yields the camera's
        // axes in the world.
        D3DXMatrixInverse(&m, nullptr, &r.freeFlightMatrix);
        r.right = Transformed(1, 0, 0, m);
        r.up = Transformed(0, 1, 0, m);
        r.look = Transformed(0, 0, 1, m);
        AnglesFromCameraMatrix(m, r.angles);
        D3DXMatrixTranslation(&t, -r.position.x, -r.position.y, -r.position.z);
        // The shift must come before the turn, so that the world rotates about the camera and not
        // about its own origin.
        r.view = t * r.freeFlightMatrix;
    }
    if (IDirect3DDevice9* d = State().device) {
        d->SetTransform(D3DTS_VIEW, &r.view);
        d->SetTransform(D3DTS_PROJECTION, &r.projection);
    }
}

void EnterFreeFlightAngles(CameraRecord& r) { AnglesFromCameraMatrix(r.freeFlightMatrix, r.angles); }

// Tries the new planes on a copy, so a refusal leaves the record and the device as they were.
// Field of view and aspect are read from the record and must be set before the call.
bool SetRange(int camera, CameraRecord& r, float nearClip, float farClip) {
    // A near plane at the far one, a field of view or an aspect of 0 (or NaN) make no
    // projection: the camera keeps the one it had.
    CameraRecord changed = r;
    changed.nearClip = nearClip;
    changed.farClip = farClip;
    SetProjection(changed);
    // With both planes at 100 the depth scale far / (far - near) divides by 0, and the entry is no
    // longer finite.
    for (int i = 0; i < 16; ++i)
        if (!std::isfinite(changed.projection.m[i / 4][i % 4])) {
            ShowRuntimeWarning("Invalid camera projection");
            return false;
        }
    r.nearClip = nearClip;
    r.farClip = farClip;
    r.projection = changed.projection;
    if (camera == State().currentCamera && State().device)
        State().device->SetTransform(D3DTS_PROJECTION, &r.projection);
    return true;
}

// Does nothing until camera 0 exists, since other cameras take their size from its view rectangle;
// with core data present the display size replaces either source. The clip distances, the target
// image and a forced aspect survive the reset.
void ResetCamera(int camera) {
    Library& s = State();
    CameraRecord* zero = s.cameras.Find(0);
    if (!zero) return;
    D3DVIEWPORT9 source{};
    if (camera == 0) {
        if (s.device) s.device->GetViewport(&source);
    } else {
        source = zero->viewViewport;
    }
    CameraRecord* r = Select(camera);
    if (!r) return;
    float width = static_cast<float>(source.Width), height = static_cast<float>(source.Height);
    float minZ = source.MinZ, maxZ = source.MaxZ;
    if (s.core) {
        width = static_cast<float>(s.core->displayWidth);
        height = static_cast<float>(s.core->displayHeight);
        minZ = 0;
        maxZ = 1;
    }
    r->fov = kDefaultFov;
    r->fullViewport = r->viewViewport = D3DVIEWPORT9{0, 0, DWORD(width), DWORD(height), minZ, maxZ};
    // A forced aspect wins; otherwise 800 by 600 gives 1.333, and a height of 0 gives 1 instead of
    // a division by zero.
    r->aspect = r->forcedAspect != 0 ? r->forcedAspect : (height != 0 ? width / height : 1.0f);
    SetRange(camera, *r, r->nearClip, r->farClip);
    r->viewViewport = D3DVIEWPORT9{0, 0, DWORD(width), DWORD(height), 0, 1};
    r->position = {0, 0, 0};
    r->freeFlight = 0;
    r->rotationOrder = 1;
    UpdateCameraMatrices(*r);
    if (camera > 0) {
        r->backgroundOn = 1;
        r->backgroundColour = kCameraBackground;
    }
    if (s.core) s.core->currentCamera = camera;
    r->clipMode = 0;
    r->clipPlane = D3DXPLANE(0, 0, 0, 0);
}

void AddCamera(int camera) {
    Library& s = State();
    if (CameraRecord* old = s.cameras.Find(camera)) {
        ReleaseTarget(*old);
        s.cameras.Remove(camera);
    }
    // The selection may point at the record just removed, so it is dropped before anything can use
    // it.
    s.selected = nullptr;
    auto record = std::make_unique<CameraRecord>();
    StartRecord(*record);
    if (!s.cameras.Insert(camera, std::move(record))) return;
    // NextCamera takes the first listed number above the present one: in the order 0, 5, 2 it
    // would go from 0 to 5 and never reach 2.
    s.cameras.SortByNumber();
    vantor::camera::ResetCamera(camera);
}

namespace {

// Also runs after a device refresh, where AddCamera(0) replaces camera 0 with a fresh record. The
// device has to be fetched before that, because resetting camera 0 may read its viewport.
void SetUp() {
    Library& s = State();
    s.selected = nullptr;
    s.device = GetD3DDevice();
    s.direct3D.Reset();
    if (s.device) s.device->GetDirect3D(s.direct3D.Put());
    if (!s.direct3D) ShowRuntimeWarning("Failed to access D3D for camera DLL");
    s.images = vantor::core::GetImageLinks();
    s.currentCamera = 0;
    s.renderCamera = 0;
    s.targetBound = false;
    s.clipState = 0;
    AddCamera(0);
    s.firstPlacement = true;
    if (s.core) s.core->currentCamera = 0;
}

// The bound target is let go first, while the device can still be switched to its back buffer. The
// records stay, with the image number and size needed to make their targets again.
void TearDown() {
    Library& s = State();
    DropBoundTarget();
    s.cameras.ForEach([](int, CameraRecord& r) { ReleaseTarget(r); });
    ReleaseSharedDepth();
    s.direct3D.Reset();
    s.targetBound = false;
    s.clipState = 0;
}

}  // namespace

void Constructor(HMODULE, HMODULE) { SetUp(); }
void Destructor() { TearDown(); }
void SetErrorHandler(int* errorWord) { vantor::core::SetErrorHandler(errorWord); }

void PassCoreData(CoreRecord* record) {
    Library& s = State();
    s.core = record;
    s.vectors = {VectorExists, GetVector3, SetVector3};
}

// Mode 0 clears the device pointer only after the tear-down, which still uses it; modes other than
// 0 and 1 do nothing.
void RefreshD3D(int mode) {
    Library& s = State();
    if (mode == 0) {
        TearDown();
        s.device = nullptr;
    } else if (mode == 1) {
        SetUp();
        PassCoreData(s.core);
        // Cameras that render into images get their targets again (the old ones went with
        // the device).
        s.cameras.ForEach([](int number, CameraRecord& r) {
            // MakeTarget also sets the view rectangle to the whole target, so a smaller one chosen
            // earlier is not kept.
            if (r.targetImage > 0 && !r.renderTexture) MakeTarget(number, r);
        });
    }
}

CameraRecord* GetCameraPointer(int camera) { return Select(camera); }

// Look the camera up first, for instance with GetCameraPointer, and make no other lookup in
// between, as that would move the selection.
void RebuildCameraView() {
    if (CameraRecord* r = State().selected) UpdateCameraMatrices(*r);
}

// Searches the list directly, leaving the selection alone. Either output may be null, and neither
// is written when the camera is missing.
bool CameraMatrices(int camera, D3DMATRIX* view, D3DMATRIX* projection) {
    CameraRecord* r = State().cameras.Find(camera);
    if (!r) return false;
    if (view) *view = r->view;
    if (projection) *projection = r->projection;
    return true;
}

void Wire(vantor::core::LibrarySlotTable& table) {
    table.camera.constructor = Constructor;
    table.camera.destructor = Destructor;
    table.camera.setErrorHandler = SetErrorHandler;
    table.camera.passCoreData = PassCoreData;
    table.camera.startCameraLoop = StartCameraLoop;
    table.camera.getRenderCamera = GetRenderCamera;
    table.camera.advanceCameraLoop = AdvanceCameraLoop;
    table.camera.drawCameraPass = DrawCameraPass;
    vantor::display::RegisterRefreshEntry(vantor::display::kRefreshCamera, RefreshD3D);
    vantor::core::CameraLinks links;
    links.cameraMatrices = CameraMatrices;
    links.autoPlaceCamera = AutoPlaceCamera;
    vantor::core::PublishCameraLinks(links);
}

// The surface is lent without a reference of its own, so the caller must not release it.
IDirect3DSurface9* hooks::SharedDepthSurface(UINT* width, UINT* height) {
    if (width) *width = State().sharedDepthWidth;
    if (height) *height = State().sharedDepthHeight;
    return State().sharedDepth.Get();
}

int hooks::ClipState() { return State().clipState; }

// The tear-down has to come first, as it walks the cameras and uses the device that the lines
// after it forget. Camera 0 goes as well and returns with the next set-up.
void hooks::ResetLibrary() {
    TearDown();
    State().cameras.Clear();
    State().selected = nullptr;
    State().device = nullptr;
    State().core = nullptr;
    State().currentCamera = 0;
    State().autoPlace = true;
}

}  // namespace vantor::camera
