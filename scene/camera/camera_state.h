// The camera library's state, shared by its records, commands and rendering.
#pragma once

#include "platform/d3d9/d3d9.h"
#include "runtime/core/image_links.h"
#include "runtime/core/numbered_store.h"
#include "scene/camera/camera_library.h"

namespace vantor::camera {

struct VectorServices {
    int (*exists)(int) = nullptr;
    D3DXVECTOR3 (*get)(int) = nullptr;
    void (*set)(int, float, float, float) = nullptr;
};

struct Library {
    vantor::core::NumberedStore<CameraRecord> cameras;
    IDirect3DDevice9* device = nullptr;
    ComRef<IDirect3D9> direct3D;
    CoreRecord* core = nullptr;
    CameraRecord* selected = nullptr;
    int currentCamera = 0;
    int renderCamera = 0;
    bool autoPlace = true;
    bool firstPlacement = true;
    vantor::core::ImageLinks images;  // the published links, taken at set-up
    VectorServices vectors;
    // Rendering.
    bool targetBound = false;
    // While a camera draws into an image, the core's current render surface names that
    // image's surface (the text library draws there too); the screen's is kept to go back to.
    ComRef<IDirect3DSurface9> boundSurface;
    IDirect3DSurface9* screenSurface = nullptr;  // the display's; not owned
    int clipState = 0;
    D3DXPLANE appliedPlane{0, 0, 0, 0};
    ComRef<IDirect3DSurface9> sharedDepth;
    UINT sharedDepthWidth = 0, sharedDepthHeight = 0;

    Library();
};

Library& State();

// The selected record after a lookup (null when missing; nothing reported).
CameraRecord* Select(int camera);
// The record of a numbered command: 7201 out of range, 7203 missing.
CameraRecord* Checked(int camera);
void UpdateCameraMatrices(CameraRecord& r);
void AnglesFromCameraMatrix(const D3DXMATRIX& m, float angles[3]);
void EnterFreeFlightAngles(CameraRecord& r);
// Near and far stored, projection rebuilt; the device's projection too for the current camera.
// False (and nothing changed) when the values make no finite projection.
bool SetRange(int camera, CameraRecord& r, float nearClip, float farClip);
void AddCamera(int camera);
void ResetCamera(int camera);

// Rendering (camera_render.cpp).
void ReleaseTarget(CameraRecord& r);
// Back onto the screen's render surface and depth buffer when a camera's target is bound.
void RestoreBackBuffer();
// The same when the device is being released or refreshed mid-loop.
void DropBoundTarget();
void ReleaseSharedDepth();
bool MakeTarget(int camera, CameraRecord& r);  // from targetImage/Width/Height/Type

}  // namespace vantor::camera
