// The Direct3D 9 interface: one adapter (the GL renderer), its mode list, caps and format
// checks, and device creation.
#include <SDL2/SDL.h>
#include <malloc.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/d3d9/device_internal.h"
#include "platform/win32/window.h"

namespace vantor::d3d9 {

namespace {

// Sizes offered at both depths; the desktop's own size joins them.
constexpr std::pair<UINT, UINT> kModeSizes[] = {
    {320, 240},  {400, 300},  {512, 384},   {640, 480},   {800, 600},   {1024, 768},
    {1152, 864}, {1280, 720}, {1280, 800},  {1280, 960},  {1280, 1024}, {1366, 768},
    {1440, 900}, {1600, 900}, {1600, 1200}, {1680, 1050}, {1920, 1080}, {1920, 1200},
};

// The formats the adapter itself can be in. X1R5G5B5 passes here although ModesFor keeps no list
// for it, so a format accepted by the checks can still have a mode count of 0.
bool IsDisplayFormat(D3DFORMAT format) {
    return format == D3DFMT_X8R8G8B8 || format == D3DFMT_R5G6B5 || format == D3DFMT_X1R5G5B5;
}

// Adds the two formats with alpha to the display formats. Besides back buffers, this list decides
// render target surfaces and the colour side of CheckDepthStencilMatch.
bool IsBackBufferFormat(D3DFORMAT format) {
    return IsDisplayFormat(format) || format == D3DFMT_A8R8G8B8 || format == D3DFMT_A1R5G5B5;
}

// Counts storage bits, not colour bits: a two-byte format gives 16 even if one of its bits is
// unused, so the 5-5-5 and 5-6-5 formats compare as equal depths.
int DisplayBits(D3DFORMAT format) { return FormatBytesPerPixel(format) * 8; }

}  // namespace

bool EnsureVideo() { return SDL_WasInit(SDL_INIT_VIDEO) || vantor::platform::EnsureVideo(); }

// SDL reads the GL attributes while it creates the window, so they have to be set first. Sizes
// below 1 are raised to 1. The result is null on failure, and the caller destroys the window.
SDL_Window* CreateHiddenGlWindow(int width, int height) {
    vantor::platform::SetDeviceGlAttributes();
    return SDL_CreateWindow("vantor-device", SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED, std::max(1, width),
                            std::max(1, height), SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
}

// Returns with the new context current on the window, or null on failure. The attributes are set
// again because SDL keeps them globally and other code may have changed them since the window was
// made. Release the result with DestroyGlContext.
void* CreateGlContext(SDL_Window* window) {
    vantor::platform::SetDeviceGlAttributes();
    SDL_GLContext context = SDL_GL_CreateContext(window);
    if (!context) return nullptr;
    // SDL_GL_CreateContext has already made the context current, but the cached pair below does
    // not know it. Going through MakeContextCurrent brings the cache into line; the swap interval
    // that follows applies to whichever context is current.
    MakeContextCurrent(window, context);
    // Presents are paced by the engine's own frame rate, not by the display.
    SDL_GL_SetSwapInterval(0);
    return context;
}

namespace {
// The pair last bound through MakeContextCurrent, kept to skip needless switches. It is one pair
// for the whole process while GL tracks the current context per thread, so it holds true as long
// as binding is done through these functions on one thread.
void* currentContext = nullptr;
SDL_Window* currentWindow = nullptr;
}  // namespace

void MakeContextCurrent(SDL_Window* window, void* context) {
    // Both halves must match: the same context on another window is a real switch, since drawing
    // would otherwise go to the old window.
    if (context == currentContext && window == currentWindow) return;
    SDL_GL_MakeCurrent(window, static_cast<SDL_GLContext>(context));
    currentContext = context;
    currentWindow = window;
}

void DestroyGlContext(void* context) {
    if (!context) return;
    // A current context is unbound and forgotten before it is deleted. Were the cache left alone,
    // a later context allocated at the same address would look current already and would not be
    // bound.
    if (context == currentContext) {
        SDL_GL_MakeCurrent(nullptr, nullptr);
        currentContext = nullptr;
        currentWindow = nullptr;
    }
    SDL_GL_DeleteContext(static_cast<SDL_GLContext>(context));
}

Direct3D::Direct3D() = default;

Direct3D::~Direct3D() {
    // Video is shut down here just when Initialize found it not running and started it. If the
    // host had it up first, it stays up.
    if (ownsVideo_) SDL_QuitSubSystem(SDL_INIT_VIDEO);
}

namespace {

// The software GL driver allocates and frees large scratch blocks around texture switches;
// with glibc's defaults each becomes an mmap and munmap, and every page of it faults again.
// Serving them from the heap and keeping freed memory keeps those pages mapped.
void KeepLargeBlocksOnTheHeap() {
    // The static's initializer runs once per process, so creating further Direct3D objects does
    // not repeat the mallopt calls.
    static const bool done = [] {
        // Requests under 32 MiB now come from the heap; larger ones may still be mapped singly.
        // Setting a threshold by hand also stops glibc from adjusting these thresholds as the
        // program runs.
        mallopt(M_MMAP_THRESHOLD, 32 << 20);
        // Free memory at the top of the heap goes back to the system once it exceeds 512 MiB, so a
        // freed scratch block normally stays mapped for the next one.
        mallopt(M_TRIM_THRESHOLD, 512 << 20);
        return true;
    }();
    (void)done;
}

}  // namespace

// Fills the identifier, desktop mode, mode lists and caps that the query methods hand out, so it
// must succeed before they are used. Call it once per object: the mode lists are appended to, and
// a second run would double them. It returns false when video, the probe window or its context
// cannot be had.
bool Direct3D::Initialize() {
    KeepLargeBlocksOnTheHeap();
    // Has to be read before EnsureVideo, after which the subsystem is up in either case and
    // ownership could not be told.
    bool wasInit = SDL_WasInit(SDL_INIT_VIDEO) != 0;
    if (!EnsureVideo()) return false;
    // Recorded before the steps that can still fail, so that the destructor also undoes the video
    // start when the probe window or context fails.
    ownsVideo_ = !wasInit;

    // The renderer's name and limits come from a short-lived context of our own.
    SDL_Window* probe = CreateHiddenGlWindow(16, 16);
    if (!probe) return false;
    void* context = CreateGlContext(probe);
    if (!context) {
        SDL_DestroyWindow(probe);
        return false;
    }
    // GL owns these strings, so they are copied into the identifier before the context is
    // destroyed.
    const char* renderer = reinterpret_cast<const char*>(glGetString(GL_RENDERER));
    const char* version = reinterpret_cast<const char*>(glGetString(GL_VERSION));
    // A failed GL query leaves its destination untouched, so these starting values serve as the
    // fallback limits.
    GLint maxTexture = 2048, max3d = 256;
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &maxTexture);
    glGetIntegerv(GL_MAX_3D_TEXTURE_SIZE, &max3d);
    GLfloat maxAnisotropy = 1.f, pointRange[2] = {1.f, 64.f};
    // This query belongs to an extension. Without it GL records an error and the value stays 1,
    // which later leaves the anisotropy bits out of the caps.
    glGetFloatv(GL_MAX_TEXTURE_MAX_ANISOTROPY_EXT, &maxAnisotropy);
    glGetFloatv(GL_ALIASED_POINT_SIZE_RANGE, pointRange);
    // Each call clears one recorded error, and several may be waiting, hence the loop.
    while (glGetError() != GL_NO_ERROR) {
    }
    // Always terminated, however long the renderer's name.
    std::snprintf(identifier_.Description, sizeof identifier_.Description, "%s", renderer ? renderer : "OpenGL");
    std::snprintf(identifier_.Driver, sizeof identifier_.Driver, "%s", version ? version : "");
    std::snprintf(identifier_.DeviceName, sizeof identifier_.DeviceName, "%s", "\\\\.\\DISPLAY1");
    identifier_.WHQLLevel = 1;
    DestroyGlContext(context);
    SDL_DestroyWindow(probe);

    SDL_DisplayMode desktop{};
    // Fallback mode, kept if SDL cannot report the desktop or gives an empty size. The refresh
    // rate falls back separately, as SDL reports 0 when it does not know it.
    desktop_.Width = 1024;
    desktop_.Height = 768;
    desktop_.RefreshRate = 60;
    desktop_.Format = D3DFMT_X8R8G8B8;
    if (SDL_GetDesktopDisplayMode(0, &desktop) == 0 && desktop.w > 0 && desktop.h > 0) {
        desktop_.Width = static_cast<UINT>(desktop.w);
        desktop_.Height = static_cast<UINT>(desktop.h);
        if (desktop.refresh_rate > 0) desktop_.RefreshRate = static_cast<UINT>(desktop.refresh_rate);
    }

    std::vector<std::pair<UINT, UINT>> sizes(std::begin(kModeSizes), std::end(kModeSizes));
    // Keeps the desktop size from being listed twice: 1920x1080 is in the table already, while
    // 2560x1440 is appended and makes 19 sizes.
    if (std::find(sizes.begin(), sizes.end(), std::make_pair(desktop_.Width, desktop_.Height)) == sizes.end())
        sizes.emplace_back(desktop_.Width, desktop_.Height);
    // Pairs sort by width and then height, so 1280x1024 comes before 1366x768. The order fixes the
    // mode numbers EnumAdapterModes takes.
    std::sort(sizes.begin(), sizes.end());
    // Both lists are filled in step, so a mode number means the same size at either depth. Each
    // mode carries the desktop's refresh rate.
    for (auto [w, h] : sizes) {
        modes32_.push_back({w, h, desktop_.RefreshRate, D3DFMT_X8R8G8B8});
        modes16_.push_back({w, h, desktop_.RefreshRate, D3DFMT_R5G6B5});
    }

    D3DCAPS9& c = caps_;
    c.DeviceType = D3DDEVTYPE_HAL;
    c.AdapterOrdinal = 0;
    c.Caps2 = D3DCAPS2_FULLSCREENGAMMA | D3DCAPS2_CANMANAGERESOURCE | D3DCAPS2_DYNAMICTEXTURES;
    c.PresentationIntervals = D3DPRESENT_INTERVAL_ONE | D3DPRESENT_INTERVAL_IMMEDIATE;
    c.DevCaps = D3DDEVCAPS_EXECUTESYSTEMMEMORY | D3DDEVCAPS_TLVERTEXSYSTEMMEMORY | D3DDEVCAPS_TEXTUREVIDEOMEMORY |
                D3DDEVCAPS_DRAWPRIMTLVERTEX | D3DDEVCAPS_CANRENDERAFTERFLIP | D3DDEVCAPS_DRAWPRIMITIVES2 |
                D3DDEVCAPS_DRAWPRIMITIVES2EX | D3DDEVCAPS_HWTRANSFORMANDLIGHT | D3DDEVCAPS_HWRASTERIZATION;
    c.PrimitiveMiscCaps = D3DPMISCCAPS_MASKZ | D3DPMISCCAPS_CULLNONE | D3DPMISCCAPS_CULLCW | D3DPMISCCAPS_CULLCCW |
                          D3DPMISCCAPS_COLORWRITEENABLE | D3DPMISCCAPS_CLIPTLVERTS | D3DPMISCCAPS_BLENDOP |
                          D3DPMISCCAPS_SEPARATEALPHABLEND;
    c.RasterCaps = D3DPRASTERCAPS_DITHER | D3DPRASTERCAPS_ZTEST | D3DPRASTERCAPS_FOGVERTEX | D3DPRASTERCAPS_FOGTABLE |
                   D3DPRASTERCAPS_FOGRANGE | D3DPRASTERCAPS_MIPMAPLODBIAS | D3DPRASTERCAPS_SCISSORTEST |
                   D3DPRASTERCAPS_SLOPESCALEDEPTHBIAS | D3DPRASTERCAPS_DEPTHBIAS | D3DPRASTERCAPS_ZFOG |
                   D3DPRASTERCAPS_WFOG | (maxAnisotropy > 1.f ? D3DPRASTERCAPS_ANISOTROPY : 0);
    c.LineCaps = D3DLINECAPS_TEXTURE | D3DLINECAPS_ZTEST | D3DLINECAPS_BLEND | D3DLINECAPS_ALPHACMP | D3DLINECAPS_FOG;
    c.ZCmpCaps = c.AlphaCmpCaps = 0xFF;
    c.SrcBlendCaps = c.DestBlendCaps = 0x1FFF;
    c.TextureCaps = D3DPTEXTURECAPS_PERSPECTIVE | D3DPTEXTURECAPS_ALPHA | D3DPTEXTURECAPS_PROJECTED |
                    D3DPTEXTURECAPS_MIPMAP | D3DPTEXTURECAPS_CUBEMAP | D3DPTEXTURECAPS_MIPCUBEMAP |
                    D3DPTEXTURECAPS_VOLUMEMAP | D3DPTEXTURECAPS_MIPVOLUMEMAP;
    c.TextureFilterCaps = D3DPTFILTERCAPS_MINFPOINT | D3DPTFILTERCAPS_MINFLINEAR | D3DPTFILTERCAPS_MIPFPOINT |
                          D3DPTFILTERCAPS_MIPFLINEAR | D3DPTFILTERCAPS_MAGFPOINT | D3DPTFILTERCAPS_MAGFLINEAR |
                          (maxAnisotropy > 1.f ? D3DPTFILTERCAPS_MINFANISOTROPIC | D3DPTFILTERCAPS_MAGFANISOTROPIC : 0);
    // Copied from the 2D filter caps, so this must come after they are complete, anisotropy bits
    // included.
    c.CubeTextureFilterCaps = c.VolumeTextureFilterCaps = c.TextureFilterCaps;
    c.VolumeTextureAddressCaps = D3DPTADDRESSCAPS_WRAP | D3DPTADDRESSCAPS_MIRROR | D3DPTADDRESSCAPS_CLAMP |
                                 D3DPTADDRESSCAPS_BORDER | D3DPTADDRESSCAPS_INDEPENDENTUV | D3DPTADDRESSCAPS_MIRRORONCE;
    // Takes the smaller of the driver's limit and 2048: a driver reporting 16384 is given as 2048,
    // one reporting 512 stays at 512.
    c.MaxVolumeExtent = static_cast<DWORD>(std::min<GLint>(max3d, 2048));
    c.TextureAddressCaps = D3DPTADDRESSCAPS_WRAP | D3DPTADDRESSCAPS_MIRROR | D3DPTADDRESSCAPS_CLAMP |
                           D3DPTADDRESSCAPS_BORDER | D3DPTADDRESSCAPS_INDEPENDENTUV | D3DPTADDRESSCAPS_MIRRORONCE;
    // Capped in the same way at 8192, so a driver limit of 16384 is reported as 8192 and 4096 is
    // passed on unchanged.
    c.MaxTextureWidth = c.MaxTextureHeight = static_cast<DWORD>(std::min<GLint>(maxTexture, 8192));
    c.MaxTextureRepeat = 8192;
    // Equal to the largest width, so the shape of a texture adds no limit beyond its size.
    c.MaxTextureAspectRatio = c.MaxTextureWidth;
    c.MaxAnisotropy = static_cast<DWORD>(maxAnisotropy);
    c.MaxVertexW = 1e10f;
    c.GuardBandLeft = c.GuardBandTop = -8192.f;
    c.GuardBandRight = c.GuardBandBottom = 8192.f;
    c.StencilCaps = 0x1FF;
    // The low part of this field is a count, not flags: eight sets of texture coordinates.
    c.FVFCaps = 8 | D3DFVFCAPS_PSIZE;
    // Every operation but the pre-modulate and bump-mapping ones, which are not built.
    c.TextureOpCaps = 0x03FFFFFF &
                      ~(D3DTEXOPCAPS_PREMODULATE | D3DTEXOPCAPS_BUMPENVMAP | D3DTEXOPCAPS_BUMPENVMAPLUMINANCE);
    c.MaxTextureBlendStages = kMaxStages;
    c.MaxSimultaneousTextures = kMaxStages;
    c.VertexProcessingCaps = D3DVTXPCAPS_MATERIALSOURCE7 | D3DVTXPCAPS_DIRECTIONALLIGHTS |
                             D3DVTXPCAPS_POSITIONALLIGHTS | D3DVTXPCAPS_LOCALVIEWER | D3DVTXPCAPS_TEXGEN;
    c.MaxActiveLights = kMaxLights;
    c.MaxUserClipPlanes = 6;
    c.MaxVertexBlendMatrices = kMaxBlendMatrices;
    // An index, hence one less than the number of matrices.
    c.MaxVertexBlendMatrixIndex = kMaxBlendMatrices - 1;
    // At most 64, or less if the driver's largest aliased point is smaller.
    c.MaxPointSize = std::min(64.f, pointRange[1]);
    c.MaxPrimitiveCount = 0xFFFFFF;
    // The largest index a buffer can be drawn with: a buffer holds at most kMaxBufferBytes of
    // the smallest (12-byte) vertices.
    c.MaxVertexIndex = std::min<DWORD>(0xFFFFFF, kMaxBufferBytes / 12 - 1);
    c.MaxStreams = kMaxStreams;
    c.MaxStreamStride = 255;
    // Shader models the translator runs: up to 3.0 (pixel shaders 1.1 to 1.4 included), with
    // the 3.0 limits the token parse holds shaders to. Predication is not run.
    const ShaderSlotLimits vertex3 = SlotLimitsFor(true, 3, 0);
    const ShaderSlotLimits pixel3 = SlotLimitsFor(false, 3, 0);
    c.VertexShaderVersion = D3DVS_VERSION(3, 0);
    c.PixelShaderVersion = D3DPS_VERSION(3, 0);
    c.MaxVertexShaderConst = vantor::d3d9::kMaxVertexShaderConstants;
    c.PixelShader1xMaxValue = vantor::d3d9::kPixelShader1xMaxValue;
    // Predication would be claimed by a bit in this field, so it stays clear; the pixel shader
    // caps below leave their predication bit out too.
    c.VS20Caps.Caps = 0;
    c.VS20Caps.NumTemps = 32;
    c.VS20Caps.StaticFlowControlDepth = vertex3.loopDepth;
    c.VS20Caps.DynamicFlowControlDepth = vertex3.ifDepth;
    c.PS20Caps.Caps = D3DPS20CAPS_ARBITRARYSWIZZLE | D3DPS20CAPS_GRADIENTINSTRUCTIONS |
                      D3DPS20CAPS_NODEPENDENTREADLIMIT | D3DPS20CAPS_NOTEXINSTRUCTIONLIMIT;
    c.PS20Caps.NumTemps = 32;
    c.PS20Caps.StaticFlowControlDepth = pixel3.loopDepth;
    c.PS20Caps.DynamicFlowControlDepth = pixel3.ifDepth;
    c.PS20Caps.NumInstructionSlots = pixel3.total;
    c.MaxVertexShader30InstructionSlots = DWORD(vertex3.total);
    c.MaxPixelShader30InstructionSlots = DWORD(pixel3.total);
    // Loops run their counts whole (255 turns at most each): no budget of executed instructions
    // is kept, so the least 3.0 asks is given.
    c.MaxVShaderInstructionsExecuted = c.MaxPShaderInstructionsExecuted = 65535;
    c.VertexTextureFilterCaps = D3DPTFILTERCAPS_MINFPOINT | D3DPTFILTERCAPS_MINFLINEAR | D3DPTFILTERCAPS_MAGFPOINT |
                                D3DPTFILTERCAPS_MAGFLINEAR;
    c.NumberOfAdaptersInGroup = 1;
    c.NumSimultaneousRTs = 1;
    c.StretchRectFilterCaps = D3DPTFILTERCAPS_MINFPOINT | D3DPTFILTERCAPS_MINFLINEAR | D3DPTFILTERCAPS_MAGFPOINT |
                              D3DPTFILTERCAPS_MAGFLINEAR;
    return true;
}

// The hooks are applied on each call and caps_ keeps the figures Initialize worked out. Read the
// caps through here, not from caps_, to see what the hooks change.
D3DCAPS9 Direct3D::caps() const { return hooks::EffectiveCaps(caps_); }

HRESULT Direct3D::GetAdapterIdentifier(UINT adapter, DWORD, D3DADAPTER_IDENTIFIER9* identifier) {
    if (adapter != 0 || !identifier) return D3DERR_INVALIDCALL;
    *identifier = identifier_;
    return D3D_OK;
}

// Returns a pointer into this object, valid while it lives, or null for a format without a list.
// Callers must test for null before use.
const std::vector<D3DDISPLAYMODE>* Direct3D::ModesFor(D3DFORMAT format) const {
    if (format == D3DFMT_X8R8G8B8) return &modes32_;
    if (format == D3DFMT_R5G6B5) return &modes16_;
    return nullptr;
}

// A bad adapter or an unlisted format counts as 0 modes, as this method has no error code to
// return.
UINT Direct3D::GetAdapterModeCount(UINT adapter, D3DFORMAT format) {
    const auto* modes = ModesFor(format);
    if (adapter != 0 || !modes) return 0;
    return static_cast<UINT>(modes->size());
}

HRESULT Direct3D::EnumAdapterModes(UINT adapter, D3DFORMAT format, UINT mode, D3DDISPLAYMODE* displayMode) {
    const auto* modes = ModesFor(format);
    if (adapter != 0 || !displayMode) return D3DERR_INVALIDCALL;
    // Modes are numbered from 0: with 18 modes, 17 is the last valid number and 18 is refused.
    if (!modes || mode >= modes->size()) return D3DERR_INVALIDCALL;
    *displayMode = (*modes)[mode];
    return D3D_OK;
}

// Gives the desktop mode recorded by Initialize; SDL is not asked again here.
HRESULT Direct3D::GetAdapterDisplayMode(UINT adapter, D3DDISPLAYMODE* displayMode) {
    if (adapter != 0 || !displayMode) return D3DERR_INVALIDCALL;
    *displayMode = desktop_;
    return D3D_OK;
}

HRESULT Direct3D::CheckDeviceType(UINT adapter, D3DDEVTYPE deviceType, D3DFORMAT adapterFormat,
                                  D3DFORMAT backBufferFormat, BOOL) {
    if (adapter != 0) return D3DERR_INVALIDCALL;
    if (deviceType != D3DDEVTYPE_HAL) return D3DERR_NOTAVAILABLE;
    if (!IsDisplayFormat(adapterFormat)) return D3DERR_NOTAVAILABLE;
    // An unknown back buffer format is accepted as it stands. Otherwise the depths must agree:
    // A8R8G8B8 on an X8R8G8B8 adapter is 32 against 32 and passes, while R5G6B5 on it is 16
    // against 32 and is refused.
    if (backBufferFormat != D3DFMT_UNKNOWN &&
        (!IsBackBufferFormat(backBufferFormat) || DisplayBits(backBufferFormat) != DisplayBits(adapterFormat)))
        return D3DERR_NOTAVAILABLE;
    return D3D_OK;
}

HRESULT Direct3D::CheckDeviceFormat(UINT adapter, D3DDEVTYPE deviceType, D3DFORMAT adapterFormat, DWORD usage,
                                    D3DRESOURCETYPE resourceType, D3DFORMAT checkFormat) {
    if (adapter != 0) return D3DERR_INVALIDCALL;
    if (deviceType != D3DDEVTYPE_HAL || !IsDisplayFormat(adapterFormat)) return D3DERR_NOTAVAILABLE;
    // The answers are what the device's creation calls do: depth-stencil surfaces but no
    // depth textures, and textures by the creation calls' own rule.
    if (usage & D3DUSAGE_DEPTHSTENCIL)
        return resourceType == D3DRTYPE_SURFACE && IsDepthFormat(checkFormat) ? D3D_OK : D3DERR_NOTAVAILABLE;
    // Comes before the render target test below, so render target textures are judged by
    // CheckTextureUsage and not by the shorter back buffer list.
    if (resourceType == D3DRTYPE_TEXTURE || resourceType == D3DRTYPE_CUBETEXTURE ||
        resourceType == D3DRTYPE_VOLUMETEXTURE) {
        // The caller names no pool, so one that suits the usage is picked. Direct3D 9 does not
        // allow render targets or dynamic textures in the managed pool, and asking with it would
        // refuse usages that can be created.
        const D3DPOOL pool = usage & (D3DUSAGE_RENDERTARGET | D3DUSAGE_DYNAMIC) ? D3DPOOL_DEFAULT : D3DPOOL_MANAGED;
        return SUCCEEDED(CheckTextureUsage(resourceType, usage, checkFormat, pool)) ? D3D_OK : D3DERR_NOTAVAILABLE;
    }
    if (usage & D3DUSAGE_RENDERTARGET)
        return resourceType == D3DRTYPE_SURFACE && IsBackBufferFormat(checkFormat) ? D3D_OK : D3DERR_NOTAVAILABLE;
    // Plain surfaces follow the texture formats. Resource types not handled by now, such as vertex
    // and index buffers, fall through to the refusal.
    if (resourceType == D3DRTYPE_SURFACE) return IsTextureFormatSupported(checkFormat) ? D3D_OK : D3DERR_NOTAVAILABLE;
    return D3DERR_NOTAVAILABLE;
}

HRESULT Direct3D::CheckDeviceMultiSampleType(UINT adapter, D3DDEVTYPE deviceType, D3DFORMAT, BOOL,
                                             D3DMULTISAMPLE_TYPE multiSampleType, DWORD* qualityLevels) {
    if (adapter != 0) return D3DERR_INVALIDCALL;
    // Written before the type is judged, so the caller gets a level count of 1 even when the
    // answer is not available. A bad adapter leaves it untouched.
    if (qualityLevels) *qualityLevels = 1;
    if (deviceType != D3DDEVTYPE_HAL) return D3DERR_NOTAVAILABLE;
    return multiSampleType == D3DMULTISAMPLE_NONE ? D3D_OK : D3DERR_NOTAVAILABLE;
}

// The two formats are tested separately: any accepted depth format goes with any back buffer
// format, and their depths are not compared.
HRESULT Direct3D::CheckDepthStencilMatch(UINT adapter, D3DDEVTYPE deviceType, D3DFORMAT adapterFormat,
                                         D3DFORMAT renderTargetFormat, D3DFORMAT depthStencilFormat) {
    if (adapter != 0) return D3DERR_INVALIDCALL;
    if (deviceType != D3DDEVTYPE_HAL || !IsDisplayFormat(adapterFormat)) return D3DERR_NOTAVAILABLE;
    if (!IsBackBufferFormat(renderTargetFormat) || !IsDepthFormat(depthStencilFormat)) return D3DERR_NOTAVAILABLE;
    return D3D_OK;
}

HRESULT Direct3D::GetDeviceCaps(UINT adapter, D3DDEVTYPE deviceType, D3DCAPS9* caps) {
    if (adapter != 0 || !caps) return D3DERR_INVALIDCALL;
    if (deviceType != D3DDEVTYPE_HAL) return D3DERR_NOTAVAILABLE;
    *caps = this->caps();
    return D3D_OK;
}

// Creation goes from argument checks to the hooks' simulated failures and then to the device
// itself. The out pointer is cleared first, so each failure after that leaves the caller with
// null.
HRESULT Direct3D::CreateDevice(UINT adapter, D3DDEVTYPE deviceType, HWND focusWindow, DWORD behaviorFlags,
                               D3DPRESENT_PARAMETERS* parameters, IDirect3DDevice9** returnedDevice) {
    if (returnedDevice) *returnedDevice = nullptr;
    if (adapter != 0 || !parameters || !returnedDevice) return D3DERR_INVALIDCALL;
    if (deviceType != D3DDEVTYPE_HAL) return D3DERR_NOTAVAILABLE;
    DWORD processing = behaviorFlags & (D3DCREATE_SOFTWARE_VERTEXPROCESSING | D3DCREATE_HARDWARE_VERTEXPROCESSING |
                                        D3DCREATE_MIXED_VERTEXPROCESSING);
    // Exactly one of the three flags must be set. None gives 0 and two give a combined value, and
    // neither equals a single flag, so both are refused.
    if (processing != D3DCREATE_SOFTWARE_VERTEXPROCESSING && processing != D3DCREATE_HARDWARE_VERTEXPROCESSING &&
        processing != D3DCREATE_MIXED_VERTEXPROCESSING)
        return D3DERR_INVALIDCALL;
    // The hardware failure refuses mixed processing as well but lets software through, so a caller
    // that falls back to software can still get a device. The other setting refuses all three.
    auto failure = hooks::CreationFailure();
    if (failure == vantor::testing::DeviceCreationFailure::All ||
        (failure == vantor::testing::DeviceCreationFailure::HardwareVertexProcessing &&
         processing != D3DCREATE_SOFTWARE_VERTEXPROCESSING))
        return hooks::CreationFailureResult();
    // While a loss is being simulated, creation is refused until the hooks allow a reset.
    if (hooks::LossActive() && !hooks::ResetAllowed()) return D3DERR_DEVICELOST;

    // The reference is held by the ComRef until Detach, so an early return on a failed Initialize
    // gives the device up without further code.
    auto device = ComRef<Device>::Adopt(new Device(this, focusWindow, behaviorFlags));
    HRESULT result = device->Initialize(parameters);
    if (FAILED(result)) return result;
    // Done after Initialize has succeeded, so a failed attempt leaves a simulated loss in force.
    hooks::EndLoss();
    *returnedDevice = device.Detach();
    return D3D_OK;
}

// A window forced by the hooks wins over the caller's. With neither, the result is null and the
// caller has to deal with having no window.
SDL_Window* ResolveDeviceWindow(HWND window) {
    if (SDL_Window* forced = hooks::WindowOverride()) return forced;
    if (window) return vantor::platform::GetSdlWindow(window);
    return nullptr;
}

}  // namespace vantor::d3d9

// Returns null for another SDK version or when Initialize fails. On success the caller receives
// the reference and must release it.
IDirect3D9* Direct3DCreate9(UINT sdkVersion) {
    if (sdkVersion != D3D_SDK_VERSION) return nullptr;
    auto direct3D = ComRef<vantor::d3d9::Direct3D>::Adopt(new vantor::d3d9::Direct3D());
    if (!direct3D->Initialize()) return nullptr;
    return direct3D.Detach();
}
