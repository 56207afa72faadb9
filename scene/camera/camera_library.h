// The camera library: cameras by number, each with its view and projection, position and
// orientation, view rectangle, background and optionally an image it renders into. Camera 0
// is made at set-up and can be neither made nor deleted. The camera list is kept sorted by
// number: that is the order in which the frame draws the cameras. Services other libraries
// keep (record by number, position, automatic placement) and the frame loop's camera loop
// are here; the public commands are in camera_commands.h.
#pragma once

#include "platform/d3d9/d3d9.h"
#include "platform/d3dx/d3dx_math.h"
#include "platform/win32/types.h"
#include "runtime/core/core_record.h"

namespace vantor::core {
struct LibrarySlotTable;
}

namespace vantor::camera {

struct CameraRecord {
    D3DXMATRIX projection{};
    D3DXMATRIX view{};
    D3DXVECTOR3 look{0, 0, 1}, up{0, 1, 0}, right{1, 0, 0};
    D3DXVECTOR3 position{0, 0, 0};
    D3DVIEWPORT9 fullViewport{};
    D3DVIEWPORT9 viewViewport{};
    int targetImage = 0;                                    // 0: the back buffer
    int targetWidth = 0, targetHeight = 0, targetType = 0;  // to make the target again after a refresh
    ComRef<IDirect3DTexture9> renderTexture;                // the camera's own, or a reference on the image's
    ComRef<IDirect3DSurface9> renderSurface;
    IDirect3DTexture9* copyTexture = nullptr;  // the image's; not owned
    ComRef<IDirect3DSurface9> copySurface;
    int backgroundOn = 0;
    D3DCOLOR backgroundColour = 0xFF000080u;
    BYTE freeFlight = 0;
    D3DXMATRIX freeFlightMatrix{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    float angles[3] = {0, 0, 0};
    float aspect = 0;
    float forcedAspect = 0;
    float fov = 0;
    float nearClip = 1.0f, farClip = 3000.0f;
    BYTE rotationOrder = 1;  // 1: X then Y then Z; 0: Z then Y then X
    int clipMode = 0;        // 0 off, 1 user clip plane, 2 reflection through the plane
    D3DXPLANE clipPlane{0, 0, 0, 0};
};

void Constructor(HMODULE first, HMODULE second);
void Destructor();
void SetErrorHandler(int* errorWord);
void PassCoreData(CoreRecord* record);
void RefreshD3D(int mode);
void Wire(vantor::core::LibrarySlotTable& table);

// Cameras render into images through the published image links, taken at set-up, and align
// with objects through the published object links (runtime/core); unpublished,
// RenderCameraToImage and AlignCameraWithObject do nothing more than their checks. Wire
// publishes the camera's own links (runtime/core/camera_links.h).

// Services kept by other libraries.
CameraRecord* GetCameraPointer(int camera);  // no check, no error; selects the record
void RebuildCameraView();                    // on the record the last lookup selected
void AutoPlaceCamera(float x, float y, float z, float size);
// The maths library's view of a camera's matrices.
bool CameraMatrices(int camera, D3DMATRIX* view, D3DMATRIX* projection);

// The frame loop's camera loop.
void StartCameraLoop(bool skipClear);
int GetRenderCamera();
int AdvanceCameraLoop(bool prepare);
void DrawCameraPass();

}  // namespace vantor::camera
