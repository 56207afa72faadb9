// The camera loop of a frame: each camera in number order bound to its target (the back
// buffer, an image or a cube face), its viewport, clip plane and clear; and the command that
// makes a camera render into an image.
#include <algorithm>

#include "platform/d3dx/d3dx_image.h"
#include "platform/d3dx/d3dx_math.h"
#include "runtime/core/errors.h"
#include "scene/camera/camera_commands.h"
#include "scene/camera/camera_limits.h"
#include "scene/camera/camera_state.h"

namespace vantor::camera {
namespace {

// Depth formats in the order the display library tries them for its own depth buffer.
constexpr D3DFORMAT kDepthFormats[] = {
    D3DFORMAT(75), D3DFORMAT(20), D3DFORMAT(21), D3DFORMAT(22), D3DFORMAT(23), D3DFORMAT(24), D3DFORMAT(25),
    D3DFORMAT(26), D3DFORMAT(27), D3DFORMAT(28), D3DFORMAT(29), D3DFORMAT(30), D3DFORMAT(40), D3DFORMAT(41),
    D3DFORMAT(50), D3DFORMAT(51), D3DFORMAT(52), D3DFORMAT(60), D3DFORMAT(61), D3DFORMAT(62), D3DFORMAT(63),
    D3DFORMAT(64), D3DFORMAT(70), D3DFORMAT(71), D3DFORMAT(73), D3DFORMAT(80), D3DFORMAT(77), D3DFORMAT(79)};

D3DFORMAT FindCameraDepthFormat(D3DFORMAT f) {
    IDirect3D9* d3d = State().direct3D.Get();
    if (d3d) {
        for (D3DFORMAT depth : kDepthFormats) {
            if (SUCCEEDED(
                    d3d->CheckDeviceFormat(0, D3DDEVTYPE_HAL, f, D3DUSAGE_DEPTHSTENCIL, D3DRTYPE_SURFACE, depth)) &&
                SUCCEEDED(d3d->CheckDepthStencilMatch(0, D3DDEVTYPE_HAL, f, f, depth)))
                return depth;
        }
    }
    return D3DFMT_D24S8;
}

void SetTarget(IDirect3DSurface9* colour, IDirect3DSurface9* depth) {
    Library& s = State();
    IDirect3DDevice9* d = s.device;
    if (!d || !colour) return;
    if (!s.boundSurface) s.screenSurface = s.core ? s.core->currentRenderSurface : nullptr;
    d->SetRenderTarget(0, colour);
    d->SetDepthStencilSurface(depth);
    s.boundSurface = ComRef<IDirect3DSurface9>::Share(colour);
    if (s.core) s.core->currentRenderSurface = colour;
}

// Level 0 of one face of a cube texture (empty when there is none).
ComRef<IDirect3DSurface9> CubeFaceSurface(void* cube, int face) {
    ComRef<IDirect3DSurface9> surface;
    if (FAILED(static_cast<IDirect3DCubeTexture9*>(cube)->GetCubeMapSurface(D3DCUBEMAP_FACES(face), 0, surface.Put())))
        surface.Reset();
    return surface;
}

// Returns true for a camera that draws to the back buffer.
bool BindTarget(CameraRecord& r) {
    Library& s = State();
    if (r.targetImage < 1) return true;
    void* cube = nullptr;
    int face = 0;
    if (s.images.getImageCubeFace) s.images.getImageCubeFace(r.targetImage, &cube, &face);
    if (cube) {
        if (ComRef<IDirect3DSurface9> surface = CubeFaceSurface(cube, face))
            SetTarget(surface.Get(), s.sharedDepth.Get());  // held while bound
    } else if (r.renderSurface) {
        // The image shows what the camera drew the previous time.
        // Render targets the D3DX loader cannot read are copied on the device (without the key).
        if (r.copySurface &&
            FAILED(D3DXLoadSurfaceFromSurface(r.copySurface.Get(), nullptr, nullptr, r.renderSurface.Get(), nullptr,
                                              nullptr, D3DX_FILTER_NONE, kCopyColourKey)) &&
            s.device)
            s.device->StretchRect(r.renderSurface.Get(), nullptr, r.copySurface.Get(), nullptr, D3DTEXF_NONE);
        SetTarget(r.renderSurface.Get(), s.sharedDepth.Get());
    }
    s.targetBound = true;
    return false;
}

// The rectangle's overlap with the surface, its fields read as signed (see SetCameraView);
// an empty overlap has width or height 0.
D3DVIEWPORT9 CutTo(D3DVIEWPORT9 v, IDirect3DSurface9* surface) {
    D3DSURFACE_DESC desc{};
    if (surface && SUCCEEDED(surface->GetDesc(&desc))) {
        auto cut = [](DWORD start, DWORD length, UINT size, DWORD& outStart, DWORD& outLength) {
            const int64_t from = int32_t(start), to = from + int32_t(length);
            const int64_t a = std::clamp<int64_t>(from, 0, size), b = std::clamp<int64_t>(to, 0, size);
            outStart = DWORD(a);
            outLength = DWORD(b > a ? b - a : 0);
        };
        cut(v.X, v.Width, desc.Width, v.X, v.Width);
        cut(v.Y, v.Height, desc.Height, v.Y, v.Height);
    }
    return v;
}

IDirect3DSurface9* CurrentSurface() { return State().core ? State().core->currentRenderSurface : nullptr; }

void ClipOff() {
    Library& s = State();
    if (s.clipState > 0 && s.device) s.device->SetRenderState(D3DRS_CLIPPLANEENABLE, 0);
    s.clipState = 0;
}

bool SamePlane(const D3DXPLANE& a, const D3DXPLANE& b) { return a.a == b.a && a.b == b.b && a.c == b.c && a.d == b.d; }

// The plane goes to the device whenever it differs from the one applied (a second camera
// may clip elsewhere), and the reflection after every view rebuild.
void ApplyClip(CameraRecord& r) {
    Library& s = State();
    if (r.clipMode == 0) return ClipOff();
    IDirect3DDevice9* d = s.device;
    if (!d) return;
    if (r.clipMode != s.clipState || !SamePlane(r.clipPlane, s.appliedPlane)) {
        d->SetClipPlane(0, &r.clipPlane.a);
        d->SetRenderState(D3DRS_CLIPPLANEENABLE, 1);
        s.appliedPlane = r.clipPlane;
        s.clipState = r.clipMode;
    }
    if (r.clipMode == 2) {
        D3DXMATRIX reflect, view;
        D3DXMatrixReflect(&reflect, &r.clipPlane);
        view = reflect * r.view;
        d->SetTransform(D3DTS_VIEW, &view);
    }
}

// False when the camera has nothing to draw into: its rectangle misses the target, or the
// device refuses the viewport (which would leave the previous camera's one in place).
bool PrepareRest(CameraRecord& r, bool clear) {
    Library& s = State();
    UpdateCameraMatrices(r);
    IDirect3DDevice9* d = s.device;
    if (d) {
        D3DVIEWPORT9 v = CutTo(r.viewViewport,
                               r.targetImage > 0 && r.renderSurface ? r.renderSurface.Get() : CurrentSurface());
        if (v.Width == 0 || v.Height == 0 || FAILED(d->SetViewport(&v))) return false;
    }
    ApplyClip(r);
    if (clear && d)
        d->Clear(0, nullptr, D3DCLEAR_ZBUFFER | (r.backgroundOn == 1 ? D3DCLEAR_TARGET : 0), r.backgroundColour, 1.0f,
                 0);
    return true;
}

// Binds the camera's target and prepares it; false when it is to be skipped.
bool Prepare(CameraRecord& r, bool clear) {
    if (BindTarget(r) && State().targetBound) RestoreBackBuffer();
    return PrepareRest(r, clear);
}

// The smallest listed number above n: the list is sorted, so the loop always ends.
int NextCamera(int n) {
    for (const auto& entry : State().cameras)
        if (entry.number > n) return entry.number;
    return -1;
}

void SetRenderCamera(int camera) {
    State().renderCamera = camera;
    if (State().core) State().core->cameraBeingRendered = camera;
}

}  // namespace

void RestoreBackBuffer() {
    Library& s = State();
    if (s.boundSurface) {
        if (s.core) s.core->currentRenderSurface = s.screenSurface;
        if (s.device && s.screenSurface) s.device->SetRenderTarget(0, s.screenSurface);
        if (s.device) s.device->SetDepthStencilSurface(s.core ? s.core->depthStencilSurface : nullptr);
        s.boundSurface.Reset();
        s.screenSurface = nullptr;
    }
    s.targetBound = false;
}

void DropBoundTarget() {
    Library& s = State();
    if (s.boundSurface) {
        // The display has let go of its surfaces already: the device's own back buffer is the
        // one surface still known to be alive.
        ComRef<IDirect3DSurface9> back;
        if (s.device && SUCCEEDED(s.device->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, back.Put())) && back)
            s.device->SetRenderTarget(0, back.Get());
        if (s.core && s.core->currentRenderSurface == s.boundSurface.Get()) s.core->currentRenderSurface = nullptr;
        s.boundSurface.Reset();
        s.screenSurface = nullptr;
    }
    s.targetBound = false;
}

void ReleaseTarget(CameraRecord& r) {
    r.renderSurface.Reset();
    r.renderTexture.Reset();
    r.copySurface.Reset();
    r.copyTexture = nullptr;
}

void ReleaseSharedDepth() {
    State().sharedDepth.Reset();
    State().sharedDepthWidth = State().sharedDepthHeight = 0;
}

bool MakeTarget(int camera, CameraRecord& r) {
    Library& s = State();
    const vantor::core::ImageLinks& images = s.images;
    if (!s.device || !images.createRenderTargetImage) return false;
    const int image = r.targetImage, width = r.targetWidth, height = r.targetHeight;
    if (images.hasImage && images.deleteImage && images.hasImage(image)) images.deleteImage(image);
    D3DFORMAT f = D3DFMT_X8R8G8B8;
    D3DSURFACE_DESC desc{};
    if (s.core && s.core->backBufferSurface && SUCCEEDED(s.core->backBufferSurface->GetDesc(&desc))) f = desc.Format;
    if (r.targetType == 1) {
        if (!images.createImageWithUsage) return false;
        if (FAILED(D3DXCreateTexture(s.device, UINT(width), UINT(height), D3DX_DEFAULT, D3DUSAGE_RENDERTARGET, f,
                                     D3DPOOL_DEFAULT, r.renderTexture.Put())))
            r.renderTexture.Reset();
        r.copyTexture = r.renderTexture ? images.createImageWithUsage(image, width, height, kCopyUsage) : nullptr;
        if (r.copyTexture) r.copyTexture->GetSurfaceLevel(0, r.copySurface.Put());
        if (!r.copyTexture) {
            r.renderTexture.Reset();
            return false;
        }
    } else {
        r.renderTexture = ComRef<IDirect3DTexture9>::Share(
            images.createRenderTargetImage(image, width, height, r.targetType == 2 ? D3DFMT_A8R8G8B8 : f));
    }
    if (!r.renderTexture) return false;
    r.renderTexture->GetSurfaceLevel(0, r.renderSurface.Put());
    if (!r.renderSurface) return false;
    // One depth surface serves every target: it covers the largest of them in each dimension.
    D3DSURFACE_DESC target{};
    r.renderSurface->GetDesc(&target);
    UINT w = target.Width, h = target.Height;
    if (s.sharedDepth && (w > s.sharedDepthWidth || h > s.sharedDepthHeight)) {
        w = std::max(w, s.sharedDepthWidth);
        h = std::max(h, s.sharedDepthHeight);
        ReleaseSharedDepth();
    }
    if (!s.sharedDepth) {
        if (SUCCEEDED(s.device->CreateDepthStencilSurface(w, h, FindCameraDepthFormat(f), D3DMULTISAMPLE_NONE, 0, TRUE,
                                                          s.sharedDepth.Put(), nullptr))) {
            s.sharedDepthWidth = w;
            s.sharedDepthHeight = h;
        } else {
            s.sharedDepth.Reset();
        }
    }
    SetCameraView(camera, 0, 0, width, height);
    return true;
}

void StartCameraLoop(bool skipClear) {
    Library& s = State();
    s.renderCamera = 0;
    if (CameraRecord* r = Select(0)) {
        if (!Prepare(*r, !skipClear)) {
            // Camera 0 has nothing to draw into: the loop starts at the next camera that has.
            int next = NextCamera(0);
            for (; next != -1; next = NextCamera(next))
                if (CameraRecord* c = Select(next); c && Prepare(*c, true)) break;
            s.renderCamera = next;
        }
    } else {
        s.renderCamera = -1;
    }
    SetRenderCamera(s.renderCamera);
}

int GetRenderCamera() { return State().renderCamera; }

int AdvanceCameraLoop(bool prepare) {
    Library& s = State();
    int next = s.renderCamera < 0 ? -1 : NextCamera(s.renderCamera);
    // Cameras with nothing to draw into are passed over.
    if (prepare)
        for (; next != -1; next = NextCamera(next))
            if (CameraRecord* c = Select(next); c && Prepare(*c, true)) break;
    SetRenderCamera(next);
    if (next == -1) {
        if (s.targetBound) RestoreBackBuffer();
        if (CameraRecord* zero = s.cameras.Find(0); zero && s.device) {
            D3DVIEWPORT9 v = CutTo(zero->fullViewport, CurrentSurface());
            s.device->SetViewport(&v);
        }
        ClipOff();
        return 1;
    }
    Select(next);
    return 0;
}

void DrawCameraPass() {}

}  // namespace vantor::camera

using namespace vantor::camera;  // NOLINT: the command layer over the library's helpers

void RenderCameraToImage(int camera, int image, int width, int height) {
    RenderCameraToImage(camera, image, width, height, 0);
}

void RenderCameraToImage(int camera, int image, int width, int height, int type) {
    CameraRecord* r = Checked(camera);
    if (!r) return;
    if (image < 1 || image > kMaxImage) return ReportRuntimeError(kErrorImageNumberIllegal);
    if (r->renderTexture) return;
    r->targetImage = image;
    r->targetWidth = width;
    r->targetHeight = height;
    r->targetType = type;
    if (!MakeTarget(camera, *r)) {
        // The camera stays without a target (drawing where it drew) rather than drawing to the
        // screen as if it had one.
        ReleaseTarget(*r);
        r->targetImage = 0;
        ReportRuntimeError(kErrorImageFailed);
    }
}

void SetCameraClipPlane(int camera, int mode, float pointX, float pointY, float pointZ, float normalX, float normalY,
                        float normalZ) {
    CameraRecord* r = Checked(camera);
    if (!r) return;
    D3DCAPS9 caps{};
    if (!State().device || FAILED(State().device->GetDeviceCaps(&caps)) || caps.MaxUserClipPlanes == 0) {
        r->clipMode = 0;
        return;
    }
    r->clipMode = mode;
    if (mode != 0) {
        D3DXVECTOR3 point(pointX, pointY, pointZ), normal(normalX, normalY, normalZ);
        D3DXPlaneFromPointNormal(&r->clipPlane, &point, &normal);
    }
}

void StartCameraLoopClearing() { StartCameraLoop(false); }
int AdvanceCameraLoopDrawing() { return AdvanceCameraLoop(true); }
