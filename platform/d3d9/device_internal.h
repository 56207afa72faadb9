// The objects behind the Direct3D 9 interfaces: the GL-backed device, its resources, state
// blocks and the generated fixed-function pipeline. Private to platform/d3d9.
#pragma once

#define GL_GLEXT_PROTOTYPES 1
#include <GL/gl.h>
#include <GL/glext.h>

#include <array>
#include <atomic>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/d3d9/d3d9.h"
#include "platform/d3d9/device_hooks.h"

struct SDL_Window;

namespace vantor::d3d9 {

class Device;

constexpr int kMaxStages = 8;
constexpr int kMaxSamplers = 16;
constexpr int kMaxLights = 8;

// Bytes per pixel of a format kept in a CPU copy; 0 for formats we cannot keep.
int FormatBytesPerPixel(D3DFORMAT format);
bool IsDepthFormat(D3DFORMAT format);
bool IsTextureFormatSupported(D3DFORMAT format);
// Converts one row between a CPU format and 32-bit B,G,R,A bytes.
void ConvertRowToBgra(D3DFORMAT format, const uint8_t* source, uint8_t* dest, int width);
void ConvertRowFromBgra(D3DFORMAT format, const uint8_t* source, uint8_t* dest, int width);

// Row-vector order, as Direct3D composes transforms: a then b.
D3DMATRIX MultiplyMatrices(const D3DMATRIX& a, const D3DMATRIX& b);

// Makes the GL context of a device current when it is not already.
void MakeContextCurrent(SDL_Window* window, void* context);

// Reference counting shared by every object (the COM base); a contained object (a texture
// level, the device's own back buffer) forwards its count to its container, as Direct3D does.
template <typename Interface>
class Counted : public vantor::platform::ComObject<Interface> {
    using Base = vantor::platform::ComObject<Interface>;

public:
    ULONG AddRef() override { return container_ ? container_->AddRef() : Base::AddRef(); }
    ULONG Release() override { return container_ ? container_->Release() : Base::Release(); }
    void SetContainer(IUnknown* container) { container_ = container; }
    IUnknown* Container() const { return container_; }

protected:
    ~Counted() override = default;

private:
    IUnknown* container_ = nullptr;
};

// Resources register with their device; when the device goes first they lose their GL
// objects and answer later calls with D3DERR_INVALIDCALL instead of touching freed state.
class TrackedResource {
public:
    virtual ~TrackedResource() = default;
    virtual void DetachFromDevice() = 0;
};

class Surface;
class Texture;

class Surface final : public Counted<IDirect3DSurface9>, public TrackedResource {
public:
    enum class Kind { Memory, ColorTarget, DepthStencil };
    Surface(Device* device, Kind kind, UINT width, UINT height, D3DFORMAT format, D3DPOOL pool, DWORD usage,
            bool lockable, Texture* parent = nullptr);
    ~Surface() override;

    HRESULT GetDevice(IDirect3DDevice9** device) override;
    DWORD SetPriority(DWORD) override { return 0; }
    DWORD GetPriority() override { return 0; }
    void PreLoad() override {}
    D3DRESOURCETYPE GetType() override { return D3DRTYPE_SURFACE; }
    HRESULT GetDesc(D3DSURFACE_DESC* desc) override;
    HRESULT LockRect(D3DLOCKED_RECT* lockedRect, const RECT* rect, DWORD flags) override;
    HRESULT UnlockRect() override;
    HRESULT GetDC(HDC* dc) override;
    HRESULT ReleaseDC(HDC dc) override;
    void DetachFromDevice() override;

    Kind kind() const { return kind_; }
    UINT width() const { return width_; }
    UINT height() const { return height_; }
    D3DFORMAT format() const { return format_; }
    GLuint glTexture() const { return glTexture_; }
    GLint glLevel() const { return glLevel_; }
    GLuint glRenderbuffer() const { return glRenderbuffer_; }
    Device* device() const { return device_; }
    // CPU copy (texture levels and memory surfaces); null for GL-only targets until locked.
    uint8_t* bits() { return cpu_.empty() ? nullptr : cpu_.data(); }
    int pitch() const { return pitch_; }
    // A level of a texture: its pixels upload into that level of the texture's GL object.
    void BindToTexture(GLuint glTexture, UINT level);
    Texture* parent() const { return parent_; }
    // Reads a GL-backed target into the CPU copy as its format.
    void ReadBack();
    // Uploads the rectangle of the CPU copy to the GL object.
    void Upload(const RECT& rect);

private:
    Device* device_;
    Kind kind_;
    UINT width_, height_;
    D3DFORMAT format_;
    D3DPOOL pool_;
    DWORD usage_;
    bool lockable_;
    std::vector<uint8_t> cpu_;
    int pitch_ = 0;
    GLuint glTexture_ = 0;
    GLint glLevel_ = 0;
    bool ownsTexture_ = false;
    GLuint glRenderbuffer_ = 0;
    Texture* parent_ = nullptr;
    bool locked_ = false;
    RECT lockRect_{};
    DWORD lockFlags_ = 0;
    // A GDI context handed out by GetDC: a 32-bit DIB section holding the pixels meanwhile.
    HDC dc_ = nullptr;
    HBITMAP dib_ = nullptr;
    HBITMAP previousBitmap_ = nullptr;
    uint8_t* dibBits_ = nullptr;
    // The pixels a lock of a GL target read, so that an unlock uploads only real changes.
    std::vector<uint8_t> readSnapshot_;
};

class Texture final : public Counted<IDirect3DTexture9>, public TrackedResource {
public:
    Texture(Device* device, UINT width, UINT height, UINT levels, DWORD usage, D3DFORMAT format, D3DPOOL pool);
    ~Texture() override;

    HRESULT GetDevice(IDirect3DDevice9** device) override;
    DWORD SetPriority(DWORD) override { return 0; }
    DWORD GetPriority() override { return 0; }
    void PreLoad() override {}
    D3DRESOURCETYPE GetType() override { return D3DRTYPE_TEXTURE; }
    DWORD SetLOD(DWORD) override { return 0; }
    DWORD GetLOD() override { return 0; }
    DWORD GetLevelCount() override { return static_cast<DWORD>(levels_.size()); }
    HRESULT SetAutoGenFilterType(D3DTEXTUREFILTERTYPE) override { return D3D_OK; }
    D3DTEXTUREFILTERTYPE GetAutoGenFilterType() override { return D3DTEXF_LINEAR; }
    void GenerateMipSubLevels() override;
    HRESULT GetLevelDesc(UINT level, D3DSURFACE_DESC* desc) override;
    HRESULT GetSurfaceLevel(UINT level, IDirect3DSurface9** surfaceLevel) override;
    HRESULT LockRect(UINT level, D3DLOCKED_RECT* lockedRect, const RECT* rect, DWORD flags) override;
    HRESULT UnlockRect(UINT level) override;
    HRESULT AddDirtyRect(const RECT*) override { return D3D_OK; }
    void DetachFromDevice() override;

    GLuint glTexture() const { return glTexture_; }
    D3DFORMAT format() const { return format_; }
    bool hasAlpha() const;
    bool valid() const { return device_ != nullptr; }
    Device* owner() const { return device_; }

private:
    Device* device_;
    D3DFORMAT format_;
    DWORD usage_;
    GLuint glTexture_ = 0;
    std::vector<Surface*> levels_;
};

class Buffer {
public:
    Buffer(UINT size, DWORD usage, D3DPOOL pool);
    HRESULT LockBytes(UINT offset, UINT size, void** data, DWORD flags);
    HRESULT UnlockBytes(Device* device);
    void ReleaseGl();
    void ForgetGl() { glBuffer_ = 0; }
    GLuint glBuffer() const { return glBuffer_; }
    UINT size() const { return static_cast<UINT>(cpu_.size()); }
    const uint8_t* bytes() const { return cpu_.data(); }
    DWORD usage() const { return usage_; }
    D3DPOOL pool() const { return pool_; }

private:
    std::vector<uint8_t> cpu_;
    DWORD usage_;
    D3DPOOL pool_;
    GLuint glBuffer_ = 0;
    bool locked_ = false;
    bool discard_ = false;
    UINT lockOffset_ = 0, lockSize_ = 0;
};

// Hands out the owning device with a reference, as every resource's GetDevice does.
HRESULT HandOutDevice(Device* device, IDirect3DDevice9** out);
void TrackInDevice(Device* device, TrackedResource* resource);
// Deletes a buffer's GL object and forgets the resource, when the device still lives.
void ReleaseFromDevice(Device* device, Buffer& buffer, TrackedResource* resource);

// What vertex and index buffers share: the bytes, their GL buffer and the owning device.
template <typename Interface, D3DRESOURCETYPE kType>
class BufferResource : public Counted<Interface>, public TrackedResource {
public:
    HRESULT GetDevice(IDirect3DDevice9** device) override { return HandOutDevice(device_, device); }
    DWORD SetPriority(DWORD) override { return 0; }
    DWORD GetPriority() override { return 0; }
    void PreLoad() override {}
    D3DRESOURCETYPE GetType() override { return kType; }
    HRESULT Lock(UINT offsetToLock, UINT sizeToLock, void** data, DWORD flags) override {
        return buffer_.LockBytes(offsetToLock, sizeToLock, data, flags);
    }
    HRESULT Unlock() override { return buffer_.UnlockBytes(device_); }
    void DetachFromDevice() override {
        device_ = nullptr;
        buffer_.ForgetGl();
    }
    Buffer& buffer() { return buffer_; }
    bool valid() const { return device_ != nullptr; }
    Device* owner() const { return device_; }

protected:
    BufferResource(Device* device, UINT length, DWORD usage, D3DPOOL pool)
        : device_(device), buffer_(length, usage, pool) {
        TrackInDevice(device_, this);
    }
    ~BufferResource() override { ReleaseFromDevice(device_, buffer_, this); }

    Device* device_;
    Buffer buffer_;
};

class VertexBuffer final : public BufferResource<IDirect3DVertexBuffer9, D3DRTYPE_VERTEXBUFFER> {
public:
    VertexBuffer(Device* device, UINT length, DWORD usage, DWORD fvf, D3DPOOL pool)
        : BufferResource(device, length, usage, pool), fvf_(fvf) {}
    HRESULT GetDesc(D3DVERTEXBUFFER_DESC* desc) override;

private:
    DWORD fvf_;
};

class IndexBuffer final : public BufferResource<IDirect3DIndexBuffer9, D3DRTYPE_INDEXBUFFER> {
public:
    IndexBuffer(Device* device, UINT length, DWORD usage, D3DFORMAT format, D3DPOOL pool)
        : BufferResource(device, length, usage, pool), format_(format) {}
    HRESULT GetDesc(D3DINDEXBUFFER_DESC* desc) override;
    D3DFORMAT format() const { return format_; }

private:
    D3DFORMAT format_;
};

struct LightSlot {
    D3DLIGHT9 light{};
    bool enabled = false;
};

struct StreamSource {
    VertexBuffer* buffer = nullptr;
    UINT offset = 0;
    UINT stride = 0;
};

// Everything a state block can hold; the device keeps one as its current state.
struct DeviceState {
    std::array<DWORD, D3DRS_COUNT> renderStates{};
    std::array<std::array<DWORD, D3DTSS_COUNT>, kMaxStages> stageStates{};
    std::array<std::array<DWORD, D3DSAMP_COUNT>, kMaxSamplers> samplerStates{};
    std::array<IDirect3DBaseTexture9*, kMaxSamplers> textures{};
    DWORD fvf = 0;
    StreamSource stream;
    IndexBuffer* indices = nullptr;
    std::map<DWORD, D3DMATRIX> transforms;
    D3DVIEWPORT9 viewport{};
    D3DMATERIAL9 material{};
    std::map<DWORD, LightSlot> lights;
    std::array<std::array<float, 4>, 6> clipPlanes{};
    RECT scissor{};
};

// Which parts of a DeviceState a state block holds.
struct StateMask {
    std::array<bool, D3DRS_COUNT> renderStates{};
    std::array<std::array<bool, D3DTSS_COUNT>, kMaxStages> stageStates{};
    std::array<std::array<bool, D3DSAMP_COUNT>, kMaxSamplers> samplerStates{};
    std::array<bool, kMaxSamplers> textures{};
    bool fvf = false;
    bool stream = false;
    bool indices = false;
    std::set<DWORD> transforms;
    bool viewport = false;
    bool material = false;
    std::set<DWORD> lights;       // light parameters
    std::set<DWORD> lightEnables; // enable flags
    std::array<bool, 6> clipPlanes{};
    bool scissor = false;
};

class StateBlock final : public Counted<IDirect3DStateBlock9>, public TrackedResource {
public:
    explicit StateBlock(Device* device);
    ~StateBlock() override;
    HRESULT GetDevice(IDirect3DDevice9** device) override;
    HRESULT Capture() override;
    HRESULT Apply() override;
    void DetachFromDevice() override;

    DeviceState state;
    StateMask mask;
    // Takes the references a held state needs and drops the previous ones.
    void HoldTexture(DWORD stage, IDirect3DBaseTexture9* texture);
    void HoldStream(VertexBuffer* buffer, UINT offset, UINT stride);
    void HoldIndices(IndexBuffer* buffer);
    void MarkAll(D3DSTATEBLOCKTYPE type);

private:
    Device* device_;
};

// A generated fixed-function program and the places of its uniforms.
struct Program {
    GLuint program = 0;
    GLint worldViewProj = -1, world = -1, worldView = -1, viewport = -1, halfPixel = -1, textureFactor = -1,
          alphaRef = -1, ambient = -1, materialDiffuse = -1, materialAmbient = -1, materialSpecular = -1,
          materialEmissive = -1, materialPower = -1, fogColor = -1, fogParams = -1;
    GLint lightDiffuse = -1, lightSpecular = -1, lightAmbient = -1, lightPosition = -1, lightDirection = -1,
          lightAttenuation = -1, lightSpot = -1;
    GLint textureMatrix = -1;
    GLint samplers = -1;
    uint64_t uniformVersion = ~0ull;
};

class Direct3D;

class Device final : public Counted<IDirect3DDevice9> {
public:
    Device(Direct3D* direct3D, HWND focusWindow, DWORD behaviorFlags);
    ~Device() override;

    // Brings up the context and the back buffer; false (with a result) when it cannot.
    HRESULT Initialize(D3DPRESENT_PARAMETERS* parameters);

    // IDirect3DDevice9
    HRESULT TestCooperativeLevel() override;
    UINT GetAvailableTextureMem() override { return 512u * 1024u * 1024u; }
    HRESULT EvictManagedResources() override { return D3D_OK; }
    HRESULT GetDirect3D(IDirect3D9** direct3D) override;
    HRESULT GetDeviceCaps(D3DCAPS9* caps) override;
    HRESULT GetDisplayMode(UINT swapChain, D3DDISPLAYMODE* mode) override;
    HRESULT GetCreationParameters(D3DDEVICE_CREATION_PARAMETERS* parameters) override;
    HRESULT Reset(D3DPRESENT_PARAMETERS* presentationParameters) override;
    HRESULT Present(const RECT* sourceRect, const RECT* destRect, HWND destWindowOverride,
                    const RGNDATA* dirtyRegion) override;
    HRESULT GetBackBuffer(UINT swapChain, UINT backBuffer, D3DBACKBUFFER_TYPE type,
                          IDirect3DSurface9** backBufferSurface) override;
    HRESULT GetRasterStatus(UINT swapChain, D3DRASTER_STATUS* rasterStatus) override;
    void SetGammaRamp(UINT swapChain, DWORD flags, const D3DGAMMARAMP* ramp) override;
    void GetGammaRamp(UINT swapChain, D3DGAMMARAMP* ramp) override;
    HRESULT CreateTexture(UINT width, UINT height, UINT levels, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                          IDirect3DTexture9** texture, HANDLE* sharedHandle) override;
    HRESULT CreateVertexBuffer(UINT length, DWORD usage, DWORD fvf, D3DPOOL pool,
                               IDirect3DVertexBuffer9** vertexBuffer, HANDLE* sharedHandle) override;
    HRESULT CreateIndexBuffer(UINT length, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                              IDirect3DIndexBuffer9** indexBuffer, HANDLE* sharedHandle) override;
    HRESULT CreateRenderTarget(UINT width, UINT height, D3DFORMAT format, D3DMULTISAMPLE_TYPE multiSample,
                               DWORD multisampleQuality, BOOL lockable, IDirect3DSurface9** surface,
                               HANDLE* sharedHandle) override;
    HRESULT CreateDepthStencilSurface(UINT width, UINT height, D3DFORMAT format, D3DMULTISAMPLE_TYPE multiSample,
                                      DWORD multisampleQuality, BOOL discard, IDirect3DSurface9** surface,
                                      HANDLE* sharedHandle) override;
    HRESULT CreateOffscreenPlainSurface(UINT width, UINT height, D3DFORMAT format, D3DPOOL pool,
                                        IDirect3DSurface9** surface, HANDLE* sharedHandle) override;
    HRESULT GetRenderTargetData(IDirect3DSurface9* renderTarget, IDirect3DSurface9* destSurface) override;
    HRESULT StretchRect(IDirect3DSurface9* sourceSurface, const RECT* sourceRect, IDirect3DSurface9* destSurface,
                        const RECT* destRect, D3DTEXTUREFILTERTYPE filter) override;
    HRESULT ColorFill(IDirect3DSurface9* surface, const RECT* rect, D3DCOLOR color) override;
    HRESULT SetRenderTarget(DWORD renderTargetIndex, IDirect3DSurface9* renderTarget) override;
    HRESULT GetRenderTarget(DWORD renderTargetIndex, IDirect3DSurface9** renderTarget) override;
    HRESULT SetDepthStencilSurface(IDirect3DSurface9* newZStencil) override;
    HRESULT GetDepthStencilSurface(IDirect3DSurface9** zStencilSurface) override;
    HRESULT BeginScene() override;
    HRESULT EndScene() override;
    HRESULT Clear(DWORD count, const D3DRECT* rects, DWORD flags, D3DCOLOR color, float z, DWORD stencil) override;
    HRESULT SetTransform(D3DTRANSFORMSTATETYPE state, const D3DMATRIX* matrix) override;
    HRESULT GetTransform(D3DTRANSFORMSTATETYPE state, D3DMATRIX* matrix) override;
    HRESULT MultiplyTransform(D3DTRANSFORMSTATETYPE state, const D3DMATRIX* matrix) override;
    HRESULT SetViewport(const D3DVIEWPORT9* viewport) override;
    HRESULT GetViewport(D3DVIEWPORT9* viewport) override;
    HRESULT SetMaterial(const D3DMATERIAL9* material) override;
    HRESULT GetMaterial(D3DMATERIAL9* material) override;
    HRESULT SetLight(DWORD index, const D3DLIGHT9* light) override;
    HRESULT GetLight(DWORD index, D3DLIGHT9* light) override;
    HRESULT LightEnable(DWORD index, BOOL enable) override;
    HRESULT GetLightEnable(DWORD index, BOOL* enable) override;
    HRESULT SetClipPlane(DWORD index, const float* plane) override;
    HRESULT GetClipPlane(DWORD index, float* plane) override;
    HRESULT SetRenderState(D3DRENDERSTATETYPE state, DWORD value) override;
    HRESULT GetRenderState(D3DRENDERSTATETYPE state, DWORD* value) override;
    HRESULT CreateStateBlock(D3DSTATEBLOCKTYPE type, IDirect3DStateBlock9** stateBlock) override;
    HRESULT BeginStateBlock() override;
    HRESULT EndStateBlock(IDirect3DStateBlock9** stateBlock) override;
    HRESULT GetTexture(DWORD stage, IDirect3DBaseTexture9** texture) override;
    HRESULT SetTexture(DWORD stage, IDirect3DBaseTexture9* texture) override;
    HRESULT GetTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE type, DWORD* value) override;
    HRESULT SetTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE type, DWORD value) override;
    HRESULT GetSamplerState(DWORD sampler, D3DSAMPLERSTATETYPE type, DWORD* value) override;
    HRESULT SetSamplerState(DWORD sampler, D3DSAMPLERSTATETYPE type, DWORD value) override;
    HRESULT ValidateDevice(DWORD* numPasses) override;
    HRESULT SetScissorRect(const RECT* rect) override;
    HRESULT GetScissorRect(RECT* rect) override;
    HRESULT SetSoftwareVertexProcessing(BOOL software) override;
    BOOL GetSoftwareVertexProcessing() override { return softwareVertexProcessing_; }
    HRESULT DrawPrimitive(D3DPRIMITIVETYPE primitiveType, UINT startVertex, UINT primitiveCount) override;
    HRESULT DrawIndexedPrimitive(D3DPRIMITIVETYPE primitiveType, INT baseVertexIndex, UINT minVertexIndex,
                                 UINT numVertices, UINT startIndex, UINT primitiveCount) override;
    HRESULT DrawPrimitiveUP(D3DPRIMITIVETYPE primitiveType, UINT primitiveCount, const void* vertexStreamZeroData,
                            UINT vertexStreamZeroStride) override;
    HRESULT DrawIndexedPrimitiveUP(D3DPRIMITIVETYPE primitiveType, UINT minVertexIndex, UINT numVertices,
                                   UINT primitiveCount, const void* indexData, D3DFORMAT indexDataFormat,
                                   const void* vertexStreamZeroData, UINT vertexStreamZeroStride) override;
    HRESULT SetVertexDeclaration(IDirect3DVertexDeclaration9* declaration) override;
    HRESULT GetVertexDeclaration(IDirect3DVertexDeclaration9** declaration) override;
    HRESULT SetFVF(DWORD fvf) override;
    HRESULT GetFVF(DWORD* fvf) override;
    HRESULT SetVertexShader(IDirect3DVertexShader9* shader) override;
    HRESULT GetVertexShader(IDirect3DVertexShader9** shader) override;
    HRESULT SetPixelShader(IDirect3DPixelShader9* shader) override;
    HRESULT GetPixelShader(IDirect3DPixelShader9** shader) override;
    HRESULT SetStreamSource(UINT streamNumber, IDirect3DVertexBuffer9* streamData, UINT offsetInBytes,
                            UINT stride) override;
    HRESULT GetStreamSource(UINT streamNumber, IDirect3DVertexBuffer9** streamData, UINT* offsetInBytes,
                            UINT* stride) override;
    HRESULT SetIndices(IDirect3DIndexBuffer9* indexData) override;
    HRESULT GetIndices(IDirect3DIndexBuffer9** indexData) override;

    // For resources and hooks.
    void MakeCurrent();
    // Something bound a texture behind the device's back: forget which ones are bound.
    void InvalidateTextureBindings() { boundTextures_.fill(~0u); }
    void Track(TrackedResource* resource) { tracked_.insert(resource); }
    void Untrack(TrackedResource* resource) { tracked_.erase(resource); }
    // Binds the framebuffer that the current render target and depth surface make.
    void BindDrawFramebuffer();
    vantor::testing::FramePixels ReadSurfacePixels(Surface* surface);
    vantor::testing::FramePixels ReadWindowPixels();
    int programCount() const { return static_cast<int>(programs_.size()); }
    const D3DPRESENT_PARAMETERS& presentParameters() const { return parameters_; }
    const DeviceState& state() const { return state_; }
    StateBlock* recording() const { return recording_; }

private:
    friend class StateBlock;
    void FinalRelease() override;
    HRESULT CreateImplicitSurfaces();
    void ReleaseImplicitSurfaces();
    void SetDefaultState();
    void ApplySwapInterval();
    void ApplyScreenMode();
    void ResetGlStateCache();
    void HoldSurface(Surface*& slot, Surface* surface);
    // Draws the source rectangle of the back buffer into the window image through the gamma ramp.
    HRESULT PresentRect(const RECT& source, const RECT& dest);
    bool EnsureWindowTarget(int width, int height);
    void UploadGammaRamp();
    // Drawing.
    HRESULT Draw(D3DPRIMITIVETYPE type, UINT primitiveCount, const uint8_t* vertices, GLuint vertexBuffer,
                 size_t vertexOffset, UINT stride, UINT vertexCount, const void* indices, GLuint indexBuffer,
                 size_t indexOffset, D3DFORMAT indexFormat, INT baseVertex);
    void ApplyRenderStates();
    void ApplySamplers();
    Program* SelectProgram();
    void UploadUniforms(Program& program);
    void SetupVertexLayout(GLuint buffer, size_t offset, UINT stride);
    void BumpUniforms() { ++uniformVersion_; }

    Direct3D* direct3D_;
    HWND focusWindow_;
    DWORD behaviorFlags_;
    D3DPRESENT_PARAMETERS parameters_{};
    SDL_Window* window_ = nullptr;
    bool ownsWindow_ = false;
    void* context_ = nullptr;
    bool softwareVertexProcessing_ = false;
    bool inScene_ = false;

    Surface* backBuffer_ = nullptr;   // implicit: counts forward to the device
    Surface* autoDepth_ = nullptr;    // implicit
    Surface* renderTarget_ = nullptr; // held (referenced unless implicit)
    Surface* depthStencil_ = nullptr; // held
    GLuint drawFramebuffer_ = 0;
    GLuint readFramebuffer_ = 0;
    GLuint windowFramebuffer_ = 0, windowTexture_ = 0;
    int windowWidth_ = 0, windowHeight_ = 0;
    GLuint presentProgram_ = 0, gammaTexture_ = 0, emptyVao_ = 0;
    GLint presentSourceRect_ = -1;
    D3DGAMMARAMP gamma_{};
    bool gammaDirty_ = true;
    bool gammaIdentity_ = true;  // every entry's high byte is its index

    DeviceState state_;
    StateBlock* recording_ = nullptr;
    std::set<TrackedResource*> tracked_;

    // GL state as last set, so that only real changes reach GL.
    bool renderStatesDirty_ = true;
    bool pipelineDirty_ = true;  // something the generated program depends on changed
    std::array<bool, kMaxSamplers> samplerDirty_{};
    std::array<GLuint, kMaxSamplers> glSamplers_{};
    std::array<GLuint, kMaxSamplers> boundTextures_{};
    GLuint vao_ = 0, streamingVbo_ = 0, streamingIbo_ = 0;
    GLuint boundVbo_ = ~0u;
    size_t layoutOffset_ = ~size_t(0);
    UINT layoutStride_ = 0;
    DWORD layoutFvf_ = ~0u;
    std::unordered_map<std::string, Program> programs_;
    Program* currentProgram_ = nullptr;
    uint64_t uniformVersion_ = 0;
    struct GlCache {
        int blend = -1, blendSrc = -1, blendDst = -1, blendSrcA = -1, blendDstA = -1, blendOp = -1, blendOpA = -1;
        int depthTest = -1, depthMask = -1, depthFunc = -1, cull = -1, polygonMode = -1, stencil = -1,
            scissor = -1, colorMask = -1;
        DWORD stencilKey[8] = {};
        bool stencilValid = false;
        int vpX = -1, vpY = -1, vpW = -1, vpH = -1;
        float vpMin = -1, vpMax = -1;
        int scX = -1, scY = -1, scW = -1, scH = -1;
        float depthBias = 0, slopeBias = 0;
        bool biasValid = false;
        GLuint program = 0;
        GLuint framebuffer = ~0u;
    } gl_;
};

class Direct3D final : public Counted<IDirect3D9> {
public:
    Direct3D();
    bool Initialize();

    UINT GetAdapterCount() override { return 1; }
    HRESULT GetAdapterIdentifier(UINT adapter, DWORD flags, D3DADAPTER_IDENTIFIER9* identifier) override;
    UINT GetAdapterModeCount(UINT adapter, D3DFORMAT format) override;
    HRESULT EnumAdapterModes(UINT adapter, D3DFORMAT format, UINT mode, D3DDISPLAYMODE* displayMode) override;
    HRESULT GetAdapterDisplayMode(UINT adapter, D3DDISPLAYMODE* displayMode) override;
    HRESULT CheckDeviceType(UINT adapter, D3DDEVTYPE deviceType, D3DFORMAT adapterFormat, D3DFORMAT backBufferFormat,
                            BOOL windowed) override;
    HRESULT CheckDeviceFormat(UINT adapter, D3DDEVTYPE deviceType, D3DFORMAT adapterFormat, DWORD usage,
                              D3DRESOURCETYPE resourceType, D3DFORMAT checkFormat) override;
    HRESULT CheckDeviceMultiSampleType(UINT adapter, D3DDEVTYPE deviceType, D3DFORMAT surfaceFormat, BOOL windowed,
                                       D3DMULTISAMPLE_TYPE multiSampleType, DWORD* qualityLevels) override;
    HRESULT CheckDepthStencilMatch(UINT adapter, D3DDEVTYPE deviceType, D3DFORMAT adapterFormat,
                                   D3DFORMAT renderTargetFormat, D3DFORMAT depthStencilFormat) override;
    HRESULT GetDeviceCaps(UINT adapter, D3DDEVTYPE deviceType, D3DCAPS9* caps) override;
    HRESULT CreateDevice(UINT adapter, D3DDEVTYPE deviceType, HWND focusWindow, DWORD behaviorFlags,
                         D3DPRESENT_PARAMETERS* presentationParameters, IDirect3DDevice9** returnedDevice) override;

    // What the adapter reports and obeys (the tests may weaken it).
    D3DCAPS9 caps() const;
    const D3DDISPLAYMODE& desktopMode() const { return desktop_; }

private:
    ~Direct3D() override;
    const std::vector<D3DDISPLAYMODE>* ModesFor(D3DFORMAT format) const;

    D3DADAPTER_IDENTIFIER9 identifier_{};
    D3DCAPS9 caps_{};
    D3DDISPLAYMODE desktop_{};
    std::vector<D3DDISPLAYMODE> modes32_, modes16_;
    bool ownsVideo_ = false;
};

// SDL video brought up for the device, headless where there is no display.
bool EnsureVideo();
// A hidden GL-capable window of the given size.
SDL_Window* CreateHiddenGlWindow(int width, int height);
// Creates a 3.3 core context on the window; null when it cannot.
void* CreateGlContext(SDL_Window* window);
void DestroyGlContext(void* context);
// The SDL window behind a device's window handle (or the tests' override); null when none.
SDL_Window* ResolveDeviceWindow(HWND window);

// Hook state the device consults.
namespace hooks {
bool LossActive();
bool ResetAllowed();
void EndLoss();
vantor::testing::DeviceCreationFailure CreationFailure();
HRESULT CreationFailureResult();
void RecordPresent(const RECT* source, const RECT* dest);
void CountDrawCall();
SDL_Window* WindowOverride();
void SetLastPresenter(Device* device);
// Writes the presented frame to the VANTOR_CAPTURE folder when one is named.
void CapturePresentedFrame(Device* device);
void DeviceGone(Device* device);
void SetLiveDevice(Device* device);
Device* LiveDevice();
Device* LastPresenter();
const vantor::testing::FramePixels& KeptFrame();
void SetLoss(bool active, bool allowReset);
void SetCreationFailure(vantor::testing::DeviceCreationFailure failure, HRESULT result);
const std::vector<vantor::testing::PresentRecord>& Presents();
void ClearPresents();
int DrawCalls();
void ClearDrawCalls();
void SetWindowOverride(SDL_Window* window);
// The adapter's caps as the tests' override edits them.
D3DCAPS9 EffectiveCaps(const D3DCAPS9& adapterCaps);
void SetCapsEdit(std::function<void(D3DCAPS9&)> edit);
}  // namespace hooks

}  // namespace vantor::d3d9
