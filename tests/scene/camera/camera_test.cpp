// Cameras by number: errors, defaults, list order, automatic placement, and the view each
// command gives, checked by where world points land in camera space.
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "platform/testing/message_boxes.h"
#include "runtime/core/object_links.h"
#include "tests/scene/camera_test_support.h"

namespace scene_test {
namespace {

using vantor::camera::CameraRecord;

// One row of the table below. act runs with errorWord cleared, error is the code it must leave
// there, and name is printed when the two differ.
struct ErrorCase {
    const char* name;
    std::function<void()> act;
    int error;
};

// The rows share one set of cameras, so earlier rows shape later ones. Creating or destroying
// camera 0 gives 7205, a number out of range such as -1 or 22000001 gives 7201, a number in use
// 7202, and a legal number with no camera 7203. The image and vector rows expect 501 and 7801, so
// those numbers are checked as well as the camera's.
TEST_F(CameraTest, NumberErrors) {
    const ErrorCase cases[] = {
        {"create 0", [] { CreateCamera(0); }, 7205},
        {"create twice",
         [] {
             // The first call makes camera 3 so that the second meets a number already in use.
             // Camera 3 then stays for the rest of the table, which is why the rows about missing
             // cameras use 4, 7, 8 and 9.
             CreateCamera(3);
             CreateCamera(3);
         },
         7202},
        {"create too high", [] { CreateCamera(22000001); }, 7201},
        {"destroy 0", [] { DestroyCamera(0); }, 7205},
        {"destroy -1", [] { DestroyCamera(-1); }, 7201},
        {"destroy missing", [] { DestroyCamera(4); }, 7203},
        {"current missing", [] { SetCurrentCamera(7); }, 7203},
        {"current illegal", [] { SetCurrentCamera(-2); }, 7201},
        {"position missing", [] { PositionCamera(9, 1, 2, 3); }, 7203},
        {"getter missing", [] { EXPECT_EQ(CameraPositionX(9), 0.0f); }, 7203},
        {"range illegal", [] { SetCameraRange(-1, 1, 2); }, 7201},
        {"image number", [] { RenderCameraToImage(0, 0, 64, 64); }, 501},
        {"vector missing", [] { SetCameraPositionFromVector(0, 77); }, 7801},
        {"align missing", [] { AlignCameraWithObject(8, 1); }, 7203},
    };
    for (const ErrorCase& c : cases) {
        // Without this, a command that reports nothing could pass on the code left by the row
        // before it.
        errorWord = 0;
        c.act();
        EXPECT_EQ(errorWord, c.error) << c.name;
    }
    // Plain queries differ from commands: asking for a camera that does not exist, or even for a
    // negative number, gives null or 0 and leaves errorWord alone.
    errorWord = 0;
    SetCurrentCamera(0);
    EXPECT_EQ(vantor::camera::GetCameraPointer(12), nullptr);
    EXPECT_EQ(CameraExists(12), 0);
    EXPECT_EQ(CameraExists(-5), 0);
    EXPECT_EQ(errorWord, 0);
    // The view matrix of a missing camera comes back as the identity, so a caller that multiplies
    // by it changes nothing.
    D3DXMATRIX identity;
    D3DXMatrixIdentity(&identity);
    EXPECT_EQ(D3DXMATRIX(CopyCameraViewMatrix(42)), identity);
}

TEST_F(CameraTest, NewCamerasStartWithTheirDefaults) {
    CreateCamera(3);
    const CameraRecord& c = Camera(3);
    EXPECT_EQ(c.backgroundOn, 1);
    EXPECT_EQ(c.backgroundColour, 0xFF008000u);
    EXPECT_FLOAT_EQ(c.fov, 61.962135f);
    EXPECT_EQ(c.nearClip, 1.0f);
    EXPECT_EQ(c.farClip, 3000.0f);
    EXPECT_TRUE(NearVector(c.position, {0, 0, 0}));
    EXPECT_EQ(c.viewViewport.Width, 640u);
    EXPECT_EQ(c.viewViewport.Height, 480u);
    D3DXMATRIX projection;
    // The factor 0.017453292 is pi / 180, so the field of view is about 1.0814 radians. The
    // matrices are compared exactly, so the library has to arrive at the same float inputs as this
    // call, including 640 / 480 for the aspect.
    D3DXMatrixPerspectiveFovLH(&projection, 61.962135f * 0.017453292f, 640.0f / 480.0f, 1, 3000);
    EXPECT_EQ(D3DXMATRIX(CopyCameraProjectionMatrix(3)), projection);
    EXPECT_EQ(core->currentCamera, 3);  // making a camera names it in the core record
    // Camera 0 is the exception to the background default: it starts off, and the first automatic
    // placement turns it on.
    EXPECT_EQ(Camera(0).backgroundOn, 0);
    AutoPlaceCamera(0, 0, 0, 1);
    EXPECT_EQ(Camera(0).backgroundOn, 1);
}

TEST_F(CameraTest, TheLoopVisitsCamerasInNumberOrder) {
    // The numbers are made out of order, and camera 2 is then destroyed and remade, which makes it
    // the newest. A list kept in order of creation would give 0, 5, 9, 2.
    for (int n : {5, 2, 9}) CreateCamera(n);
    DestroyCamera(2);
    CreateCamera(2);
    std::vector<int> seen;
    vantor::camera::StartCameraLoop(false);
    // Starting the loop already selects the first camera, so it is recorded before any advance.
    // Each advance that returns 0 has selected another camera; a nonzero result means there are
    // none left.
    seen.push_back(vantor::camera::GetRenderCamera());
    while (vantor::camera::AdvanceCameraLoop(false) == 0) seen.push_back(vantor::camera::GetRenderCamera());
    EXPECT_EQ(seen, (std::vector<int>{0, 2, 5, 9}));
    // The end of the loop is marked by -1 in two places, the library's own answer and the core
    // record, and both have to agree.
    EXPECT_EQ(vantor::camera::GetRenderCamera(), -1);
    EXPECT_EQ(core->cameraBeingRendered, -1);
    EXPECT_EQ(vantor::camera::AdvanceCameraLoop(true), 1);  // a finished loop stays finished
}

TEST_F(CameraTest, AutoPlacementLooksAtTheNewItem) {
    // Size 10 puts the camera at half the size in height and three times the size back: (0, 5,
    // -30). Size 0 would put it on the item itself, so it stands 2 back instead. Size 2 follows
    // size 10 and brings the camera closer again, so the latest item decides and not the largest.
    struct Case {
        float size;
        D3DXVECTOR3 position;
    } const cases[] = {{10, {0, 5, -30}}, {0, {0, 0, -2}}, {2, {0, 1, -6}}};
    for (const Case& c : cases) {
        AutoPlaceCamera(0, 0, 0, c.size);
        EXPECT_TRUE(NearVector(Camera(0).position, c.position)) << c.size;
        // The item is at the origin, so the direction to it is the negated position brought to
        // length 1. For size 10 that is (0, -5, 30) / 30.41, or about (0, -0.164, 0.986).
        D3DXVECTOR3 toward = -c.position;
        D3DXVec3Normalize(&toward, &toward);
        EXPECT_TRUE(NearVector(Camera(0).look, toward)) << c.size;
    }
    // The camera still stands where the size 2 row left it. Were placement still active, size 50
    // would move it to (0, 25, -150).
    DisableCameraAutoPlace();
    AutoPlaceCamera(0, 0, 0, 50);
    EXPECT_TRUE(NearVector(Camera(0).position, {0, 1, -6}));
}

// The state camera 0 must have after act, starting from the origin with all angles 0. An angle
// given as NaN is not checked. freeFlight is expected after the relative turn, pitch and roll
// commands, and not after those that set angles or a target.
struct ViewCase {
    const char* name;
    std::function<void()> act;
    D3DXVECTOR3 position, look, up;
    float angles[3];
    bool freeFlight;
};

// Each nonzero component of a unit vector halfway between two axes, about 0.7071.
const float kHalf = std::sqrt(0.5f);
// Turned a quarter about y, x and z come out as 0 or 180 by the sign of a rounding error.
const float kAny = NAN;

TEST_F(CameraTest, CommandsGiveTheirViews) {
    // Calls without a camera number act on the current camera, which is camera 0 here. Angles are
    // reported differently by kind of command: pointing up by 45 degrees reads as 315, while
    // pitching up by 30 reads as -30. A follow smoothing of 0 must land on the same spot as 1,
    // with no division by zero or standing still.
    const ViewCase cases[] = {
        {"position", [] { PositionCurrentCamera(1, 2, 3); }, {1, 2, 3}, {0, 0, 1}, {0, 1, 0}, {0, 0, 0}, false},
        {"angle y", [] { SetCameraAngleY(90); }, {0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 90, 0}, false},
        {"aim level", [] { AimCameraAt(0, 10, 0, 10); }, {0, 0, 0}, {kHalf, 0, kHalf}, {0, 1, 0}, {0, 45, 0}, false},
        {"point up",
         [] { PointCurrentCamera(0, 10, 10); },
         {0, 0, 0},
         {0, kHalf, kHalf},
         {0, kHalf, -kHalf},
         {315, 0, 0},
         false},
        {"move", [] { MoveCamera(0, 10); }, {0, 0, 10}, {0, 0, 1}, {0, 1, 0}, {0, 0, 0}, false},
        {"move sideways",
         [] {
             // The steps add up along the camera's own axes: x is 4 - 1 = 3 and y is 3.
             MoveCameraRight(0, 4);
             MoveCameraUp(0, 3);
             MoveCameraLeft(0, 1);
         },
         {3, 3, 0},
         {0, 0, 1},
         {0, 1, 0},
         {0, 0, 0},
         false},
        {"turn left", [] { TurnCameraLeft(0, 90); }, {0, 0, 0}, {-1, 0, 0}, {0, 1, 0}, {kAny, -90, kAny}, true},
        {"turn right", [] { TurnCameraRight(90); }, {0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {kAny, 90, kAny}, true},
        {"pitch up",
         [] { PitchCameraUp(0, 30); },
         {0, 0, 0},
         {0, 0.5f, 0.8660254f},
         {0, 0.8660254f, -0.5f},
         {-30, 0, 0},
         true},
        {"roll left", [] { RollCameraLeft(0, 30); }, {0, 0, 0}, {0, 0, 1}, {-0.5f, 0.8660254f, 0}, {0, 0, 30}, true},
        {"turn then move",
         [] {
             // The order matters. After the left turn the camera looks along -x, so moving 5 ends
             // at (-5, 0, 0); moving first would end at (0, 0, 5).
             TurnCameraLeft(90);
             MoveCamera(5);
         },
         {-5, 0, 0},
         {-1, 0, 0},
         {0, 1, 0},
         {kAny, -90, kAny},
         true},
        {"follow",
         [] { FollowCameraTarget(0, 0, 0, 0, 10, 5, 1); },
         {0, 5, -10},
         {0, 0, 1},
         {0, 1, 0},
         {0, 0, 0},
         false},
        {"follow smoothing 0",
         [] { FollowCameraTarget(0, 0, 0, 0, 10, 5, 0); },
         {0, 5, -10},
         {0, 0, 1},
         {0, 1, 0},
         {0, 0, 0},
         false},
        {"arrow keys idle",
         [] {
             // With no key held, the control call still rewrites the angles: the x and z values 10
             // and 30 are dropped and only the 20 about y remains. The look vector is then about
             // (0.342, 0, 0.940).
             SetCameraAngles(10, 20, 30);
             ControlCameraWithArrowKeys(0, 1, 1);
         },
         {0, 0, 0},
         {std::sin(20 * 0.017453292f), 0, std::cos(20 * 0.017453292f)},
         {0, 1, 0},
         {0, 20, 0},
         false},
    };
    for (const ViewCase& c : cases) {
        ::ResetCamera(0);  // keeps the angles
        // The rows measure from zero, so the angles left by the previous row have to be cleared by
        // hand. This form takes the camera number first.
        SetCameraAngles(0, 0, 0, 0);
        c.act();
        const CameraRecord& r = Camera(0);
        EXPECT_TRUE(NearVector(r.position, c.position)) << c.name;
        EXPECT_TRUE(NearVector(r.look, c.look)) << c.name;
        EXPECT_TRUE(NearVector(r.up, c.up)) << c.name;
        const float got[3] = {GetCameraAngleX(0), GetCameraAngleY(0), GetCameraAngleZ(0)};
        for (int i = 0; i < 3; ++i) {
            // A comparison with NaN is never true, so an unchecked angle has to be skipped or it
            // would fail every time.
            if (std::isnan(c.angles[i])) continue;
            EXPECT_NEAR(got[i], c.angles[i], 1e-3f) << c.name << " angle " << i;
        }
        EXPECT_EQ(r.freeFlight != 0, c.freeFlight) << c.name;
        // The view takes the eye to the origin and the points ahead and above onto +z and +y.
        D3DXMATRIX view(CopyCameraViewMatrix(0));
        // The points are built from the expected vectors and not from the record, so the matrix is
        // tested independently of the stored axes. Distances of 5 and 2 must come out as 5 and 2,
        // which also rules out any scaling.
        D3DXVECTOR3 eye, ahead, above, p = c.position + c.look * 5, q = c.position + c.up * 2;
        D3DXVec3TransformCoord(&eye, &c.position, &view);
        D3DXVec3TransformCoord(&ahead, &p, &view);
        D3DXVec3TransformCoord(&above, &q, &view);
        EXPECT_TRUE(NearVector(eye, {0, 0, 0}, 1e-3f)) << c.name;
        EXPECT_TRUE(NearVector(ahead, {0, 0, 5}, 1e-3f)) << c.name;
        EXPECT_TRUE(NearVector(above, {0, 2, 0}, 1e-3f)) << c.name;
        D3DXMATRIX device;
        // Camera 0 is current, so its view must already be on the device when the command returns,
        // without waiting for a frame.
        Device()->GetTransform(D3DTS_VIEW, &device);
        EXPECT_EQ(device, view) << c.name;
    }
    EXPECT_EQ(errorWord, 0);
}

TEST_F(CameraTest, RangeFieldOfViewAndAspectGiveTheProjection) {
    const struct {
        const char* name;
        std::function<void()> act;
        float fov, aspect, nearClip, farClip;
    } cases[] = {
        {"range", [] { SetCameraRange(2, 500); }, 61.962135f, 640.0f / 480, 2, 500},
        {"fov", [] { SetCurrentCameraFov(90); }, 90, 640.0f / 480, 1, 3000},
        {"aspect", [] { SetCameraAspect(0, 2); }, 61.962135f, 2, 1, 3000},
    };
    for (const auto& c : cases) {
        ::ResetCamera(0);
        // Each row changes one thing from this baseline. The field of view and range are put back
        // explicitly; the row that changes the aspect comes last.
        SetCameraFov(0, 61.962135f);
        SetCameraRange(0, 1, 3000);
        c.act();
        D3DXMATRIX expected, device;
        D3DXMatrixPerspectiveFovLH(&expected, c.fov * 0.017453292f, c.aspect, c.nearClip, c.farClip);
        EXPECT_EQ(D3DXMATRIX(CopyCameraProjectionMatrix(0)), expected) << c.name;
        Device()->GetTransform(D3DTS_PROJECTION, &device);
        EXPECT_EQ(device, expected) << c.name;
    }
    CreateCamera(4);
    D3DXMATRIX before;
    // Read after camera 4 is made, so that only the effect of the range call is measured.
    Device()->GetTransform(D3DTS_PROJECTION, &before);
    SetCameraRange(4, 5, 50);  // not the current camera: the device keeps its projection
    D3DXMATRIX after;
    Device()->GetTransform(D3DTS_PROJECTION, &after);
    EXPECT_EQ(after, before);
}

// Equal near and far planes, a zero angle, a zero aspect or NaN would put a division by zero or a
// NaN into the matrix. Such a call must leave the stored values, the matrix and the device as they
// were, and report through a message box.
TEST_F(CameraTest, ValuesThatMakeNoProjectionKeepThePreviousOne) {
    const float nan = std::nanf("");
    const struct {
        const char* name;
        std::function<void()> act;
    } cases[] = {
        {"near at far", [] { SetCameraRange(0, 5, 5); }}, {"range NaN", [=] { SetCameraRange(0, 1, nan); }},
        {"field of view 0", [] { SetCameraFov(0, 0); }},  {"field of view NaN", [=] { SetCameraFov(0, nan); }},
        {"aspect 0", [] { SetCameraAspect(0, 0); }},
    };
    for (const auto& c : cases) {
        ::ResetCamera(0);
        // These values differ from the defaults, so falling back to the defaults would fail just
        // as accepting the bad value would.
        SetCameraFov(0, 50);
        SetCameraRange(0, 2, 400);
        const D3DXMATRIX before = CopyCameraProjectionMatrix(0);
        // Copied before the call because Camera returns a reference to the live record.
        const float fov = Camera(0).fov, aspect = Camera(0).aspect;
        // Emptied so that a message found below can only come from this row's command.
        vantor::testing::ClearMessageBoxLog();
        c.act();
        EXPECT_EQ(D3DXMATRIX(CopyCameraProjectionMatrix(0)), before) << c.name;
        D3DXMATRIX device;
        Device()->GetTransform(D3DTS_PROJECTION, &device);
        EXPECT_EQ(device, before) << c.name;
        EXPECT_EQ(Camera(0).fov, fov) << c.name;
        EXPECT_EQ(Camera(0).aspect, aspect) << c.name;
        EXPECT_EQ(Camera(0).nearClip, 2.0f) << c.name;
        EXPECT_FALSE(vantor::testing::MessageBoxLog().empty()) << c.name;  // reported
    }
}

TEST_F(CameraTest, UnwrappedAnglesAndRotationOrder) {
    // The angle is stored as given, so 370 reads back as 370, yet it must give the view of 10
    // degrees. The matrices are compared with a tolerance because the sine and cosine of the two
    // angles round differently.
    SetCameraAngleY(0, 370);
    EXPECT_EQ(GetCameraAngleY(0), 370.0f);
    D3DXMATRIX wrapped(CopyCameraViewMatrix(0));
    SetCameraAngleY(0, 10);
    D3DXMATRIX plain(CopyCameraViewMatrix(0));
    for (int i = 0; i < 16; ++i) EXPECT_NEAR(wrapped.m[i / 4][i % 4], plain.m[i / 4][i % 4], 1e-5f);
    // Z then Y then X differs from X then Y then Z once two angles are set.
    SetCameraAngles(0, 30, 40, 0);
    D3DXVECTOR3 xyz = Camera(0).look;
    SetCameraRotationZYX(0);
    // The angles are set again after the change of order, so the comparison does not depend on the
    // order command rebuilding the view itself. With z at 0, the difference is whether x or y
    // turns first.
    SetCameraAngles(0, 30, 40, 0);
    EXPECT_FALSE(NearVector(Camera(0).look, xyz));
}

TEST_F(CameraTest, VectorsAndTheMathsLibrary) {
    CreateVector3(5);
    PositionCamera(0, 1, 2, 3);
    // The destination comes first in these calls: here the vector and then the camera, in the
    // calls that set a camera the camera and then the vector.
    CopyCameraPositionToVector(5, 0);
    EXPECT_TRUE(NearVector(GetVector3(5), {1, 2, 3}));
    SetVector3(5, 0, 45, 0);
    SetCameraAnglesFromVector(0, 5);
    EXPECT_EQ(GetCameraAngleY(0), 45.0f);
    SetVector3(5, 4, 5, 6);
    SetCameraPositionFromVector(0, 5);
    EXPECT_EQ(DefaultCameraPositionZ(), 6.0f);
    CreateMatrix4(7);
    GetViewMatrix(7);
    EXPECT_EQ(errorWord, 0);
    // This is the position just taken from vector 5. The camera is also turned by 45 degrees, and
    // its own position must still land on the origin.
    D3DXVECTOR3 eye(4, 5, 6), out;
    D3DXMATRIX m(CopyCameraViewMatrix(0));
    D3DXVec3TransformCoord(&out, &eye, &m);
    EXPECT_TRUE(NearVector(out, {0, 0, 0}, 1e-3f));
}

TEST_F(CameraTest, BackgroundColourOfCameraZeroIsTheBackdrop) {
    SetBackgroundColor(0xFF112233);
    EXPECT_EQ(Camera(0).backgroundColour, 0xFF112233u);
    EXPECT_EQ(core->backdropColour, 0xFF112233u);
    // The background is off already, but the explicit command must be remembered, or the first
    // placement would turn it on.
    SetCameraBackgroundOff();  // before the first placement: it stays off
    AutoPlaceCamera(0, 0, 0, 1);
    EXPECT_EQ(Camera(0).backgroundOn, 0);
}

// Without the 3D objects' orientation service nothing is copied; with it the camera takes the
// object's axes, angles and free rotation, and keeps its own position.
TEST_F(CameraTest, AlignWithObjectNeedsTheObjectService) {
    PositionCamera(0, 1, 2, 3);
    SetCameraAngles(0, 10, 20, 30);
    // A copy and not a reference, since the checks below compare it with the live record.
    const CameraRecord before = Camera(0);
    // Empty links stand for a program without 3D objects. Both forms of the command must then
    // return quietly.
    vantor::core::PublishObjectLinks({});
    AlignCameraWithObject(0, 1);
    AlignCameraWithObject(1);
    EXPECT_EQ(errorWord, 0);
    EXPECT_EQ(Camera(0).view, before.view);
    EXPECT_TRUE(NearVector(Camera(0).look, before.look));
    EXPECT_EQ(Camera(0).angles[2], 30.0f);
    AlignCameraWithObject(-1, 1);  // the one check this command makes
    EXPECT_EQ(errorWord, 7203);
    errorWord = 0;

    vantor::core::ObjectLinks links;
    links.getObjectOrientation = [](int object, vantor::core::ObjectOrientation* out) {
        if (object != 4) return false;
        D3DXMATRIX turn;
        D3DXMatrixRotationY(&turn, D3DX_PI / 2);
        *out = {{1, 0, 0}, {0, 1, 0}, {0, 0, -1}, {0, 90, 0}, 1, turn, 0};
        return true;
    };
    vantor::core::PublishObjectLinks(links);
    AlignCameraWithObject(0, 5);  // no such object
    EXPECT_EQ(Camera(0).view, before.view);
    AlignCameraWithObject(4);
    // Withdrawn straight after the call, so the checks below read what was copied into the record,
    // and the service does not outlive the test.
    vantor::core::PublishObjectLinks({});
    const CameraRecord& r = Camera(0);
    EXPECT_EQ(errorWord, 0);
    EXPECT_EQ(r.freeFlight, 1);
    EXPECT_EQ(r.rotationOrder, 1);  // the object's X-then-Y-then-Z
    EXPECT_TRUE(NearVector(r.position, {1, 2, 3}));
    EXPECT_TRUE(NearVector(r.look, {1, 0, 0}));
    EXPECT_TRUE(NearVector(r.right, {0, 0, -1}));
    // The free-flight view is the inverse of the object's rotation: its look axis maps to +z.
    D3DXVECTOR3 ahead(2, 2, 3), seen;
    D3DXVec3TransformCoord(&seen, &ahead, &r.view);
    EXPECT_TRUE(NearVector(seen, {0, 0, 1})) << seen.x << " " << seen.y << " " << seen.z;
}

}  // namespace
}  // namespace scene_test
