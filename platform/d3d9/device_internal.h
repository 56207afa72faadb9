// The objects behind the Direct3D 9 interfaces: the GL-backed device, its resources, state
// blocks and the generated fixed-function pipeline. Private to platform/d3d9.
#pragma once

#define GL_GLEXT_PROTOTYPES 1
#include <GL/gl.h>
#include <GL/glext.h>

#include <array>
#include <atomic>
#include <bitset>
#include <cstring>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "platform/d3d9/buffer_arena.h"
#include "platform/d3d9/d3d9.h"
#include "platform/d3d9/device_hooks.h"
#include "platform/d3d9/pixel_formats.h"
#include "platform/d3d9/program_key.h"
#include "platform/d3d9/shader_tokens.h"
#include "platform/d3d9/vertex_input.h"
#include "platform/d3dxmath/d3dx_math.h"

struct SDL_Window;

namespace vantor::d3d9 {

class Device;

constexpr int kMaxStages = 8;
// Sampler slots: the pixel samplers 0-15, then the vertex shaders' D3DVERTEXTEXTURESAMPLER0-3
// (GL texture units 16-19).
constexpr int kMaxSamplers = kMaxPixelShaderSamplers + kMaxVertexShaderSamplers;
// The slot of a sampler number the calls take; -1 when it names none.
inline int SamplerSlot(DWORD sampler) {
    if (sampler < DWORD(kMaxPixelShaderSamplers)) return int(sampler);
    if (sampler >= D3DVERTEXTEXTURESAMPLER0 && sampler < D3DVERTEXTEXTURESAMPLER0 + DWORD(kMaxVertexShaderSamplers))
        return kMaxPixelShaderSamplers + int(sampler - D3DVERTEXTEXTURESAMPLER0);
    return -1;
}
// The sampler number of a slot.
inline DWORD SamplerNumber(int slot) {
    return slot < kMaxPixelShaderSamplers ? DWORD(slot)
                                          : D3DVERTEXTEXTURESAMPLER0 + DWORD(slot - kMaxPixelShaderSamplers);
}
constexpr int kMaxLights = 8;
constexpr int kMaxStreams = 4;
constexpr int kMaxBlendMatrices = 4;
// The largest buffer a resource may hold.
constexpr UINT kMaxBufferBytes = 256u << 20;
// The texture memory the device reports; no one texture or surface, every level counted,
// may need more (each keeps a CPU copy of that size).
constexpr UINT kTextureMemoryBytes = 512u << 20;

bool IsDepthFormat(D3DFORMAT format);
// Whether a texture of a kind may have this usage, format and pool: the one rule of the
// creation calls and of the format check, so the check answers what creation does.
HRESULT CheckTextureUsage(D3DRESOURCETYPE type, DWORD usage, D3DFORMAT format, D3DPOOL pool);

// The transform a state has before anything sets it.
const D3DXMATRIX& IdentityTransform();
// The inverse transpose of the upper 3 x 3, as GL's column-major mat3 of the row-vector product.
void NormalMatrix(const D3DMATRIX& m, float out[9]);
// Bytes of one row of a format (block rows for DXT) and of a whole image of it.
size_t FormatRowPitch(D3DFORMAT format, UINT width);
size_t FormatImageBytes(D3DFORMAT format, UINT width, UINT height);

struct DeviceState;
struct Program;
// Looks up the uniforms every generated or translated program may have, and points its
// samplers at their texture units.
void FindProgramUniforms(Program& program);
// The fixed-function key of a device state.
PipelineKey KeyForState(const DeviceState& state, const VertexLayout& layout, bool triangles, bool points);

// Makes the GL context of a device current when it is not already.
void MakeContextCurrent(SDL_Window* window, void* context);

// Reference counting shared by every object (the COM base); a contained object (a texture
// level, the device's own back buffer) forwards its count to its container, as Direct3D does.
template <typename Interface>
class Counted : public vantor::platform::ComObject<Interface> {
    using Base = vantor::platform::ComObject<Interface>;

public:
    ULONG AddRef() override { return container_ ? container_->AddRef() : Base::AddRef(); }
    ULONG Release() override { return container_ ? container_->Release() : Base::Release(); }  // by hand: forwards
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

// What 2D, cube and volume textures share: their GL object, kind and format, and automatic
// mip generation.
class BaseTexture : public TrackedResource {
public:
    virtual ~BaseTexture() = default;
    TextureKind kind() const { return kind_; }
    GLenum glTarget() const { return glTarget_; }
    GLuint glTexture() const { return glTexture_; }
    D3DFORMAT format() const { return format_; }
    DWORD usage() const { return usage_; }
    D3DPOOL pool() const { return pool_; }
    bool valid() const { return device_ != nullptr; }
    Device* owner() const { return device_; }
    UINT levelCount() const { return levelCount_; }
    // DXT levels live in GL as their blocks (else as decoded 32-bit texels).
    bool keepsBlocks() const { return keepsBlocks_; }
    // The interface of this texture that a container query asks for; null when it has none.
    virtual void* ContainerInterface(REFIID riid) = 0;
    virtual IUnknown* Unknown() = 0;
    // A level changed: an AUTOGENMIPMAP texture regenerates its lower levels before it is next sampled.
    void LevelChanged(UINT level) {
        if (level == 0 && (usage_ & D3DUSAGE_AUTOGENMIPMAP)) mipsStale_ = true;
    }
    void PrepareForSampling();
    // The GL levels below the top one made from it (AUTOGENMIPMAP's hidden levels).
    void GenerateGlMips();

protected:
    // The teardown every texture kind shares: its levels stop counting for it and go, then
    // its GL object goes and the device forgets it.
    template <typename Level>
    void TearDown(std::vector<ComRef<Level>>& levels) {
        for (const ComRef<Level>& level : levels) level->SetContainer(nullptr);
        levels.clear();
        ReleaseGlTexture();
    }
    void ReleaseGlTexture();

    BaseTexture(Device* device, TextureKind kind, GLenum target, D3DFORMAT format, DWORD usage, D3DPOOL pool)
        : device_(device), kind_(kind), glTarget_(target), format_(format), usage_(usage), pool_(pool) {}
    Device* device_;
    TextureKind kind_;
    GLenum glTarget_;
    GLuint glTexture_ = 0;
    D3DFORMAT format_;
    DWORD usage_;
    D3DPOOL pool_;
    UINT levelCount_ = 0;
    bool mipsStale_ = false;
    bool keepsBlocks_ = false;
};

// Hands out the owning device with a reference, as every resource's GetDevice does.
HRESULT HandOutDevice(Device* device, IDirect3DDevice9** out);

// The answers every resource gives alike: no managed priority and nothing to preload.
template <typename Interface, D3DRESOURCETYPE kType>
class Resource : public Counted<Interface> {
public:
    DWORD SetPriority(DWORD) override { return 0; }
    DWORD GetPriority() override { return 0; }
    void PreLoad() override {}
    D3DRESOURCETYPE GetType() override { return kType; }

protected:
    ~Resource() override = default;
};

// The resource and base-texture answers the three texture kinds give alike.
template <typename Interface, D3DRESOURCETYPE kType>
class TextureObject : public Resource<Interface, kType>, public BaseTexture {
public:
    HRESULT GetDevice(IDirect3DDevice9** device) override { return HandOutDevice(device_, device); }
    DWORD SetLOD(DWORD) override { return 0; }
    DWORD GetLOD() override { return 0; }
    DWORD GetLevelCount() override { return levelCount_; }
    HRESULT SetAutoGenFilterType(D3DTEXTUREFILTERTYPE) override { return D3D_OK; }
    D3DTEXTUREFILTERTYPE GetAutoGenFilterType() override { return D3DTEXF_LINEAR; }
    IUnknown* Unknown() override { return this; }

protected:
    using BaseTexture::BaseTexture;
};

class Surface final : public Resource<IDirect3DSurface9, D3DRTYPE_SURFACE>, public TrackedResource {
public:
    enum class Kind { Memory, ColorTarget, DepthStencil };
    Surface(Device* device, Kind kind, UINT width, UINT height, D3DFORMAT format, D3DPOOL pool, DWORD usage,
            bool lockable, BaseTexture* parent = nullptr);
    ~Surface() override;

    HRESULT GetDevice(IDirect3DDevice9** device) override;
    HRESULT GetDesc(D3DSURFACE_DESC* desc) override;
    HRESULT LockRect(D3DLOCKED_RECT* lockedRect, const RECT* rect, DWORD flags) override;
    HRESULT UnlockRect() override;
    HRESULT GetDC(HDC* dc) override;
    HRESULT ReleaseDC(HDC dc) override;
    HRESULT GetContainer(REFIID riid, void** container) override;
    void DetachFromDevice() override;

    Kind kind() const { return kind_; }
    D3DPOOL pool() const { return pool_; }
    bool lockable() const { return lockable_; }
    GLenum glImageTarget() const { return glImageTarget_; }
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
    // A level (or cube face level) of a texture: its pixels upload into that image of the
    // texture's GL object.
    void BindToTexture(GLuint glTexture, UINT level, GLenum imageTarget = GL_TEXTURE_2D);
    BaseTexture* parent() const { return parent_; }
    // Replaces a rectangle of the CPU copy (same format) and uploads it.
    void CopyFrom(Surface& source, const RECT& sourceRect, POINT destPoint);
    // Reads a GL-backed target into the CPU copy as its format: the whole surface, or only
    // the given rectangle (inside the surface).
    void ReadBack(const RECT* area = nullptr);
    // Trades its own GL texture for another of the same size and format (a present that
    // discards the back buffer takes its texture as the window image).
    void ExchangeTexture(GLuint& other) { std::swap(glTexture_, other); }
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
    GLenum glImageTarget_ = GL_TEXTURE_2D;
    bool ownsTexture_ = false;
    GLuint glRenderbuffer_ = 0;
    BaseTexture* parent_ = nullptr;
    bool locked_ = false;
    RECT lockRect_{};
    DWORD lockFlags_ = 0;
    // A GDI context handed out by GetDC: a 32-bit DIB section holding the pixels meanwhile.
    HDC dc_ = nullptr;
    HBITMAP dib_ = nullptr;
    HBITMAP previousBitmap_ = nullptr;
    uint8_t* dibBits_ = nullptr;
    // The pixels a lock of a GL target read (the locked rectangle's rows), so that an unlock
    // uploads only real changes.
    std::vector<uint8_t> readSnapshot_;
    std::vector<uint8_t> LockedBytes() const;
};

class Texture final : public TextureObject<IDirect3DTexture9, D3DRTYPE_TEXTURE> {
public:
    Texture(Device* device, UINT width, UINT height, UINT levels, DWORD usage, D3DFORMAT format, D3DPOOL pool);
    ~Texture() override;

    DWORD GetLevelCount() override { return static_cast<DWORD>(levels_.size()); }
    void GenerateMipSubLevels() override;
    HRESULT GetLevelDesc(UINT level, D3DSURFACE_DESC* desc) override;
    HRESULT GetSurfaceLevel(UINT level, IDirect3DSurface9** surfaceLevel) override;
    HRESULT LockRect(UINT level, D3DLOCKED_RECT* lockedRect, const RECT* rect, DWORD flags) override;
    HRESULT UnlockRect(UINT level) override;
    HRESULT AddDirtyRect(const RECT*) override { return D3D_OK; }
    void DetachFromDevice() override;
    void* ContainerInterface(REFIID riid) override;

    bool hasAlpha() const;
    Surface* level(UINT index) const { return index < levels_.size() ? levels_[index].Get() : nullptr; }

private:
    std::vector<ComRef<Surface>> levels_;
    // AUTOGENMIPMAP: the CPU copies of the hidden lower levels, kept current by GenerateMipSubLevels.
    std::vector<std::vector<uint8_t>> hiddenLevels_;
};

class CubeTexture final : public TextureObject<IDirect3DCubeTexture9, D3DRTYPE_CUBETEXTURE> {
public:
    CubeTexture(Device* device, UINT edge, UINT levels, DWORD usage, D3DFORMAT format, D3DPOOL pool);
    ~CubeTexture() override;

    void GenerateMipSubLevels() override;
    HRESULT GetLevelDesc(UINT level, D3DSURFACE_DESC* desc) override;
    HRESULT GetCubeMapSurface(D3DCUBEMAP_FACES face, UINT level, IDirect3DSurface9** surface) override;
    HRESULT LockRect(D3DCUBEMAP_FACES face, UINT level, D3DLOCKED_RECT* lockedRect, const RECT* rect,
                     DWORD flags) override;
    HRESULT UnlockRect(D3DCUBEMAP_FACES face, UINT level) override;
    HRESULT AddDirtyRect(D3DCUBEMAP_FACES, const RECT*) override { return D3D_OK; }
    void DetachFromDevice() override;
    void* ContainerInterface(REFIID riid) override;
    Surface* face(UINT face, UINT level) const {
        return face < 6 && level < levelCount_ ? faces_[face * levelCount_ + level].Get() : nullptr;
    }

private:
    std::vector<ComRef<Surface>> faces_;  // face-major: face * levels + level
};

class VolumeTexture;

// One level of a volume texture: a CPU copy of its slices, uploaded whole on unlock.
class Volume final : public Counted<IDirect3DVolume9> {
public:
    Volume(VolumeTexture* parent, UINT level, UINT width, UINT height, UINT depth);
    HRESULT GetDevice(IDirect3DDevice9** device) override;
    HRESULT GetContainer(REFIID riid, void** container) override;
    HRESULT GetDesc(D3DVOLUME_DESC* desc) override;
    HRESULT LockBox(D3DLOCKED_BOX* lockedVolume, const D3DBOX* box, DWORD flags) override;
    HRESULT UnlockBox() override;
    void Upload();
    UINT width() const { return width_; }
    UINT height() const { return height_; }
    UINT depth() const { return depth_; }
    std::vector<uint8_t>& bits() { return cpu_; }

private:
    VolumeTexture* parent_;
    UINT level_, width_, height_, depth_;
    size_t rowPitch_ = 0, slicePitch_ = 0;
    std::vector<uint8_t> cpu_;
    bool locked_ = false;
    DWORD lockFlags_ = 0;
};

class VolumeTexture final : public TextureObject<IDirect3DVolumeTexture9, D3DRTYPE_VOLUMETEXTURE> {
public:
    VolumeTexture(Device* device, UINT width, UINT height, UINT depth, UINT levels, DWORD usage, D3DFORMAT format,
                  D3DPOOL pool);
    ~VolumeTexture() override;

    void GenerateMipSubLevels() override;
    HRESULT GetLevelDesc(UINT level, D3DVOLUME_DESC* desc) override;
    HRESULT GetVolumeLevel(UINT level, IDirect3DVolume9** volume) override;
    HRESULT LockBox(UINT level, D3DLOCKED_BOX* lockedVolume, const D3DBOX* box, DWORD flags) override;
    HRESULT UnlockBox(UINT level) override;
    HRESULT AddDirtyBox(const D3DBOX*) override { return D3D_OK; }
    void DetachFromDevice() override;
    void* ContainerInterface(REFIID riid) override;
    Volume* level(UINT index) const { return index < levels_.size() ? levels_[index].Get() : nullptr; }
    Device* device() const { return device_; }

private:
    std::vector<ComRef<Volume>> levels_;
};

// The typed texture behind an interface this device made (null for none).
BaseTexture* AsBaseTexture(IDirect3DBaseTexture9* texture);

class VertexDeclaration final : public Counted<IDirect3DVertexDeclaration9> {
public:
    VertexDeclaration(Device* device, std::vector<D3DVERTEXELEMENT9> elements);
    HRESULT GetDevice(IDirect3DDevice9** device) override;
    HRESULT GetDeclaration(D3DVERTEXELEMENT9* elements, UINT* numElements) override;
    const VertexLayout& layout() const { return layout_; }
    Device* owner() const { return device_; }

private:
    Device* device_;
    std::vector<D3DVERTEXELEMENT9> elements_;  // with the end marker
    VertexLayout layout_;
};

// A shader's token stream as made, parsed once; equal streams share translations through
// their hash.
template <typename Interface>
class ShaderObject final : public Counted<Interface> {
public:
    ShaderObject(Device* device, std::vector<DWORD> tokens, ShaderCode code)
        : device_(device),
          tokens_(std::move(tokens)),
          code_(std::move(code)),
          hash_(HashTokens(tokens_.data(), tokens_.size())) {}
    HRESULT GetDevice(IDirect3DDevice9** device) override;
    HRESULT GetFunction(void* data, UINT* sizeOfData) override {
        if (!sizeOfData) return D3DERR_INVALIDCALL;
        UINT bytes = UINT(tokens_.size() * sizeof(DWORD));
        if (data) {
            if (*sizeOfData < bytes) return D3DERR_INVALIDCALL;
            std::memcpy(data, tokens_.data(), bytes);
        }
        *sizeOfData = bytes;
        return D3D_OK;
    }
    Device* owner() const { return device_; }
    const ShaderCode& code() const { return code_; }
    uint64_t hash() const { return hash_; }

private:
    Device* device_;
    std::vector<DWORD> tokens_;
    ShaderCode code_;
    uint64_t hash_;
};
using VertexShader = ShaderObject<IDirect3DVertexShader9>;
using PixelShader = ShaderObject<IDirect3DPixelShader9>;

class Buffer {
public:
    Buffer(UINT size, DWORD usage, D3DPOOL pool);
    HRESULT LockBytes(UINT offset, UINT size, void** data, DWORD flags);
    HRESULT UnlockBytes(Device* device);
    void ReleaseGl();
    void ForgetGl() {
        glBuffer_ = 0;
        range_ = {};
        arena_ = nullptr;
    }
    // A static buffer's bytes go into a range of the arena, starting at a multiple of alignment.
    void UseArena(BufferArena* arena, UINT alignment) {
        arena_ = arena;
        alignment_ = alignment;
    }
    GLuint glBuffer() const { return range_.buffer ? range_.buffer : glBuffer_; }
    // Where the bytes start in glBuffer(), and whether that is a shared store.
    UINT glOffset() const { return range_.offset; }
    bool inSharedStore() const { return range_.buffer != 0; }
    UINT size() const { return static_cast<UINT>(cpu_.size()); }
    const uint8_t* bytes() const { return cpu_.data(); }
    DWORD usage() const { return usage_; }
    D3DPOOL pool() const { return pool_; }
    // The bytes the last lock could write.
    UINT lastLockOffset() const { return lockOffset_; }
    UINT lastLockSize() const { return lockSize_; }

private:
    std::vector<uint8_t> cpu_;
    DWORD usage_;
    D3DPOOL pool_;
    GLuint glBuffer_ = 0;
    BufferArena* arena_ = nullptr;
    UINT alignment_ = 4;
    BufferArena::Range range_;
    bool locked_ = false;
    bool discard_ = false;
    UINT lockOffset_ = 0, lockSize_ = 0;
};

void TrackInDevice(Device* device, TrackedResource* resource);
// Deletes a buffer's GL object and forgets the resource, when the device still lives.
void ReleaseFromDevice(Device* device, Buffer& buffer, TrackedResource* resource);

// What vertex and index buffers share: the bytes, their GL buffer and the owning device.
template <typename Interface, D3DRESOURCETYPE kType>
class BufferResource : public Resource<Interface, kType>, public TrackedResource {
public:
    HRESULT GetDevice(IDirect3DDevice9** device) override { return HandOutDevice(device_, device); }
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
    VertexBuffer(Device* device, UINT length, DWORD usage, DWORD fvf, D3DPOOL pool);
    HRESULT GetDesc(D3DVERTEXBUFFER_DESC* desc) override;

private:
    DWORD fvf_;
};

class IndexBuffer final : public BufferResource<IDirect3DIndexBuffer9, D3DRTYPE_INDEXBUFFER> {
public:
    IndexBuffer(Device* device, UINT length, DWORD usage, D3DFORMAT format, D3DPOOL pool);
    HRESULT GetDesc(D3DINDEXBUFFER_DESC* desc) override;
    HRESULT Unlock() override;
    D3DFORMAT format() const { return format_; }
    // At least the highest index the buffer holds (kept at unlock, so draws need not scan).
    int64_t highestIndex() const { return highest_; }

private:
    D3DFORMAT format_;
    int64_t highest_ = 0;  // a new buffer holds zeros
};

struct LightSlot {
    D3DLIGHT9 light{};
    bool enabled = false;
};

struct StreamSource {
    ComRef<VertexBuffer> buffer;
    UINT offset = 0;
    UINT stride = 0;
};

// The transforms by state: the view, projection, texture and first world matrices in place,
// as every draw reads some of them; the other world matrices of vertex blending by number.
class TransformTable {
public:
    const D3DXMATRIX* Find(DWORD state) const {
        const int slot = Slot(state);
        if (slot < 0) {
            auto found = others_.find(state);
            return found != others_.end() ? &found->second : nullptr;
        }
        return (held_ >> slot) & 1u ? &inPlace_[size_t(slot)] : nullptr;
    }
    D3DXMATRIX* Find(DWORD state) { return const_cast<D3DXMATRIX*>(std::as_const(*this).Find(state)); }
    void Set(DWORD state, const D3DXMATRIX& matrix) {
        const int slot = Slot(state);
        if (slot < 0) {
            others_[state] = matrix;
            return;
        }
        inPlace_[size_t(slot)] = matrix;
        held_ |= 1u << slot;
    }
    // Every transform held, as (state, matrix).
    template <class Visit>
    void ForEach(Visit visit) const {
        for (int slot = 0; slot < kInPlace; ++slot)
            if ((held_ >> slot) & 1u)
                visit(slot == kWorldSlot ? DWORD(D3DTS_WORLD) : DWORD(slot), inPlace_[size_t(slot)]);
        for (const auto& [state, matrix] : others_) visit(state, matrix);
    }

private:
    // States 0 to 23 (view, projection, textures) by their own number, the world after them.
    static constexpr int kWorldSlot = D3DTS_TEXTURE7 + 1;
    static constexpr int kInPlace = kWorldSlot + 1;
    static int Slot(DWORD state) {
        if (state < DWORD(kWorldSlot)) return int(state);
        return state == DWORD(D3DTS_WORLD) ? kWorldSlot : -1;
    }
    std::array<D3DXMATRIX, kInPlace> inPlace_{};
    uint32_t held_ = 0;
    std::map<DWORD, D3DXMATRIX> others_;
};

// Everything a state block can hold; the device keeps one as its current state.
struct DeviceState {
    std::array<DWORD, D3DRS_COUNT> renderStates{};
    std::array<std::array<DWORD, D3DTSS_COUNT>, kMaxStages> stageStates{};
    std::array<std::array<DWORD, D3DSAMP_COUNT>, kMaxSamplers> samplerStates{};
    std::array<ComRef<IDirect3DBaseTexture9>, kMaxSamplers> textures{};
    DWORD fvf = 0;
    ComRef<VertexDeclaration> declaration;  // null when the FVF describes the vertices
    std::array<StreamSource, kMaxStreams> streams{};
    ComRef<IndexBuffer> indices;
    TransformTable transforms;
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
    bool vertexFormat = false;  // the FVF or the declaration, whichever was set
    std::array<bool, kMaxStreams> streams{};
    bool indices = false;
    std::set<DWORD> transforms;
    bool viewport = false;
    bool material = false;
    std::set<DWORD> lights;        // light parameters
    std::set<DWORD> lightEnables;  // enable flags
    std::array<bool, 6> clipPlanes{};
    bool scissor = false;
};

// A state block's shaders and constant registers, each bank indexed 0 for the vertex stage and
// 1 for the pixel stage; the masks say which registers the block holds.
struct ShaderBlockState {
    ComRef<VertexShader> vertexShader;
    ComRef<PixelShader> pixelShader;
    bool holdsVertexShader = false, holdsPixelShader = false;
    std::array<std::array<float, 4>, kMaxVertexShaderConstants> floats[2]{};
    std::array<std::array<int, 4>, kMaxIntConstants> ints[2]{};
    std::array<BOOL, kMaxBoolConstants> bools[2]{};
    std::bitset<kMaxVertexShaderConstants> floatMask[2];
    std::bitset<kMaxIntConstants> intMask[2];
    std::bitset<kMaxBoolConstants> boolMask[2];
};

// The entries a finished block holds, listed once from its masks so that Capture and Apply
// walk only those, in the order the masks give.
struct StateList {
    static constexpr uint16_t kTexture = 0x8000;  // a sampler entry that is the sampler's texture
    struct Run {
        uint16_t start, count;
    };
    std::vector<uint16_t> renderStates;
    std::vector<uint16_t> stageStates;    // stage * D3DTSS_COUNT + type
    std::vector<uint16_t> samplerStates;  // sampler * D3DSAMP_COUNT + type, or kTexture | sampler
    std::vector<uint8_t> streams;
    std::vector<uint8_t> clipPlanes;
    std::vector<Run> floats[2], ints[2], bools[2];  // constant registers, in runs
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
    // Takes the references a held state needs (the previous ones go).
    void HoldTexture(DWORD stage, IDirect3DBaseTexture9* texture);
    void HoldStream(UINT stream, VertexBuffer* buffer, UINT offset, UINT stride);
    void HoldIndices(IndexBuffer* buffer);
    void HoldVertexFormat(DWORD fvf, VertexDeclaration* declaration);
    void MarkAll(D3DSTATEBLOCKTYPE type);

    ShaderBlockState shaders;
    // The shader half of Capture and Apply.
    void CaptureShaders();
    void ApplyShaders();

private:
    // Lists a recorded block's entries: its masks are final once its recording ends.
    void ListEntries();

    Device* device_;
    const StateList* list_ = nullptr;  // a block of a type shares its type's list
    std::unique_ptr<const StateList> ownList_;
};

// Uniform groups, each with a version the device bumps when a state in it changes; a program
// uploads a group only when its copy is older.
enum UniformGroup : int {
    kTransformGroup,  // world, view, projection, blend matrices, clip planes, viewport
    kWorldGroup,      // the world matrix alone: what most draws change
    kLightGroup,      // enabled lights and the ambient colour
    kMaterialGroup,
    kRenderValueGroup,  // fog, texture factor, stage constants, alpha reference, point sizes
    kTextureMatrixGroup,
    kUniformGroupCount
};

// A linked program and the places of its uniforms.
struct Program {
    GLuint program = 0;
    GLint placement = -1, worldView = -1, projection = -1, blendWorldView = -1, blendNormal = -1, viewport = -1,
          halfPixel = -1, clipPlanes = -1;
    GLint placementRows = 0;  // 4: the position's matrix alone; 7: the normal matrix too
    GLint textureFactor = -1, stageConstants = -1, alphaRef = -1, alphaFunc = -1, fogColor = -1, fogParams = -1,
          fogModeVertex = -1, fogModeFragment = -1, point = -1, pointScale = -1;
    GLint sceneAmbient = -1, lightToward = -1;
    GLint ambient = -1, lightCount = -1, lightType = -1, lightDiffuse = -1, lightSpecular = -1, lightAmbient = -1,
          lightPosition = -1, lightDirection = -1, lightAttenuation = -1, lightSpot = -1;
    GLint materialDiffuse = -1, materialAmbient = -1, materialSpecular = -1, materialEmissive = -1, materialPower = -1;
    GLint textureMatrix = -1;
    std::array<uint64_t, kUniformGroupCount> uploaded{};  // 0: never
    uint64_t lightsUploaded = 0;
    // Translated shaders' constant registers, each bank with the version last uploaded.
    GLint shaderFloat[2] = {-1, -1}, shaderInt[2] = {-1, -1}, shaderBool[2] = {-1, -1};
    GLint bumpEnv = -1, bumpLuminance = -1;
    uint64_t constantsUploaded[2] = {0, 0};
    // A translated vertex shader's user clip planes, in its own clip space.
    GLint clipSpacePlanes = -1;
    uint64_t clipSpacePlanesUploaded = ~uint64_t(0);  // never
    int activeTextureMatrices = 0;                    // stages whose matrix the program reads
};

// Where a draw's programs come from: the fixed-function generator, or translated shaders with
// the generator filling the side a shader leaves to it.
class ProgramSource {
public:
    virtual ~ProgramSource() = default;
    // The program for the device's current state; null when none can be made.
    virtual Program* Select(Device& device) = 0;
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
    UINT GetAvailableTextureMem() override { return kTextureMemoryBytes; }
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
    HRESULT CreateVolumeTexture(UINT width, UINT height, UINT depth, UINT levels, DWORD usage, D3DFORMAT format,
                                D3DPOOL pool, IDirect3DVolumeTexture9** volumeTexture, HANDLE* sharedHandle) override;
    HRESULT CreateCubeTexture(UINT edgeLength, UINT levels, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                              IDirect3DCubeTexture9** cubeTexture, HANDLE* sharedHandle) override;
    HRESULT CreateVertexBuffer(UINT length, DWORD usage, DWORD fvf, D3DPOOL pool, IDirect3DVertexBuffer9** vertexBuffer,
                               HANDLE* sharedHandle) override;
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
    HRESULT UpdateSurface(IDirect3DSurface9* sourceSurface, const RECT* sourceRect, IDirect3DSurface9* destSurface,
                          const POINT* destPoint) override;
    HRESULT UpdateTexture(IDirect3DBaseTexture9* sourceTexture, IDirect3DBaseTexture9* destTexture) override;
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
    HRESULT CreateVertexDeclaration(const D3DVERTEXELEMENT9* elements,
                                    IDirect3DVertexDeclaration9** declaration) override;
    HRESULT SetVertexDeclaration(IDirect3DVertexDeclaration9* declaration) override;
    HRESULT GetVertexDeclaration(IDirect3DVertexDeclaration9** declaration) override;
    HRESULT SetFVF(DWORD fvf) override;
    HRESULT GetFVF(DWORD* fvf) override;
    HRESULT CreateVertexShader(const DWORD* function, IDirect3DVertexShader9** shader) override;
    HRESULT SetVertexShader(IDirect3DVertexShader9* shader) override;
    HRESULT GetVertexShader(IDirect3DVertexShader9** shader) override;
    HRESULT SetVertexShaderConstantF(UINT startRegister, const float* data, UINT count) override;
    HRESULT GetVertexShaderConstantF(UINT startRegister, float* data, UINT count) override;
    HRESULT SetVertexShaderConstantI(UINT startRegister, const int* data, UINT count) override;
    HRESULT GetVertexShaderConstantI(UINT startRegister, int* data, UINT count) override;
    HRESULT SetVertexShaderConstantB(UINT startRegister, const BOOL* data, UINT count) override;
    HRESULT GetVertexShaderConstantB(UINT startRegister, BOOL* data, UINT count) override;
    HRESULT CreatePixelShader(const DWORD* function, IDirect3DPixelShader9** shader) override;
    HRESULT SetPixelShader(IDirect3DPixelShader9* shader) override;
    HRESULT GetPixelShader(IDirect3DPixelShader9** shader) override;
    HRESULT SetPixelShaderConstantF(UINT startRegister, const float* data, UINT count) override;
    HRESULT GetPixelShaderConstantF(UINT startRegister, float* data, UINT count) override;
    HRESULT SetPixelShaderConstantI(UINT startRegister, const int* data, UINT count) override;
    HRESULT GetPixelShaderConstantI(UINT startRegister, int* data, UINT count) override;
    HRESULT SetPixelShaderConstantB(UINT startRegister, const BOOL* data, UINT count) override;
    HRESULT GetPixelShaderConstantB(UINT startRegister, BOOL* data, UINT count) override;
    HRESULT SetStreamSource(UINT streamNumber, IDirect3DVertexBuffer9* streamData, UINT offsetInBytes,
                            UINT stride) override;
    HRESULT GetStreamSource(UINT streamNumber, IDirect3DVertexBuffer9** streamData, UINT* offsetInBytes,
                            UINT* stride) override;
    HRESULT SetIndices(IDirect3DIndexBuffer9* indexData) override;
    HRESULT GetIndices(IDirect3DIndexBuffer9** indexData) override;

    // For resources and hooks.
    void MakeCurrent();
    // Something bound a texture behind the device's back: forget which ones are bound.
    void InvalidateTextureBindings() {
        boundTextures_.fill(~0u);
        samplerWalk_ = kMaxStages;
    }
    void Track(TrackedResource* resource) { tracked_.insert(resource); }
    void Untrack(TrackedResource* resource) { tracked_.erase(resource); }
    // Binds the framebuffer that the current render target and depth surface make.
    void BindDrawFramebuffer();
    // The surface's pixels, or those of a rectangle inside it (top row first).
    vantor::testing::FramePixels ReadSurfacePixels(Surface* surface, const RECT* area = nullptr);
    vantor::testing::FramePixels ReadWindowPixels();
    // A surface's pixels are about to be read or written through its own GL object: the back
    // buffer's come back from the window first if they live there.
    void TakeFromWindow(const Surface* surface);
    // The GL row of the bottom edge of a rectangle given top row first: the window's
    // framebuffer counts rows from the bottom.
    GLint GlRow(LONG top, LONG height) const { return windowRows_ ? GLint(windowRows_ - top - height) : GLint(top); }
    bool drawsIntoWindow() const { return drawsIntoWindow_; }
    int programCount() const { return static_cast<int>(programs_.size()); }
    int programCompiles() const { return programCompiles_; }
    int waitingDraws() const { return static_cast<int>(pending_.size()); }
    // Whether textures made now keep DXT blocks compressed in GL (the context offers S3TC and
    // no test forces decoding) instead of decoding them to 32-bit texels.
    bool KeepsDxtBlocks() const;
    // Draws what waits for a state change (the merged DrawPrimitiveUP calls, the waiting
    // indexed draws); every change, lock, readback and GL release calls it first.
    void FlushBatch() {
        FlushPendingDraws();
        FlushUpBatch();
    }
    void FlushUpBatch() {
        if (!batch_.vertices.empty()) SubmitBatch();
    }
    // Indexed draws that differ from the one before only by the world matrix and the place of
    // their vertices and indices wait, their placement computed, and go to GL in one run: the
    // driver's code and ours then each stay in the instruction cache. Setting the world, the
    // streams or the indices keeps them waiting; anything else draws them first.
    void FlushPendingDraws() {
        if (!pending_.empty()) IssuePendingDraws();
        pendingOpen_ = false;
    }
    // Makes the context current for a change to GL buffers, textures, surfaces or their
    // bindings: what waits to be drawn is drawn first, with them as they were.
    void MakeCurrentForChange() {
        FlushBatch();
        MakeCurrent();
    }
    // A reset or a lost context: what waits is dropped, as the merged UP draws are.
    void DiscardPendingDraws() {
        // GL kept the placement of the last draw that went.
        if (!pending_.empty() && pendingProgram_) pendingProgram_->uploaded[kWorldGroup] = 0;
        pending_.clear();
        pendingOpen_ = false;
        pendingProgram_ = nullptr;
    }
    // A GL buffer is going away: forget any binding of its name (a driver may reuse it).
    void ForgetBuffer(GLuint name);
    void BindElements(GLuint name);  // GL_ELEMENT_ARRAY_BUFFER, unless it is bound already
    BufferArena& vertexArena() { return vertexArena_; }
    BufferArena& indexArena() { return indexArena_; }
    // The fixed-function program for the current state (the default program source).
    Program* SelectFixedFunctionProgram();
    // Links a fixed-function program for a key and keeps it.
    Program* ProgramForKey(const PipelineKey& key);
    // The program of the current shaders, the generator making the side without one; null
    // when neither shader is set.
    Program* SelectShaderProgram();
    bool ShadersActive() const { return vertexShader_ || pixelShader_; }
    int shaderProgramCount() const { return static_cast<int>(shaderPrograms_.size()); }
    const D3DPRESENT_PARAMETERS& presentParameters() const { return parameters_; }
    const DeviceState& state() const { return state_; }
    StateBlock* recording() const { return recording_.Get(); }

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
    // Drawing straight into the window's own framebuffer (window_target.cpp).
    bool ProbeWindowBuffers();
    void ShowWindowImage(int width, int height);
    void UpdateWindowTarget();
    bool BindWindowFramebuffer();
    void MoveIntoWindow();
    void MoveOutOfWindow(bool color, bool depth);
    void FaceWindow(bool window);
    void KeepWindowFrame(int width, int height);
    // The copy of a present into the window image of a window nobody sees, made when the
    // image is read or the back buffer is about to change; false when none waits.
    bool CopyWaitingPresent();
    // A clear of the whole back buffer after such a present: the back buffer's texture
    // becomes the window image and the old image's texture the back buffer, instead of a copy.
    bool TradeWaitingPresent(DWORD rectCount, DWORD flags);
    // Drawing.
    // Where a draw's vertices come from: stream buffers, or memory for the UP forms.
    struct DrawSource {
        const uint8_t* vertices = nullptr;  // UP: stream 0 data
        UINT vertexBytes = 0;
        UINT upStride = 0;
        const void* indices = nullptr;  // UP indices
        GLuint indexBuffer = 0;
        size_t indexOffset = 0;
        size_t indexStoreOffset = 0;  // of the index buffer's bytes in its GL buffer
        D3DFORMAT indexFormat = D3DFMT_INDEX16;
        INT baseVertex = 0;
        GLint firstVertex = 0;
        // Indexed from a buffer: no index exceeds this (before the base vertex); -1 unknown.
        int64_t highestIndex = -1;
        bool indexed = false;
    };
    HRESULT Draw(D3DPRIMITIVETYPE type, UINT primitiveCount, const DrawSource& source);
    // Draws the end pixel of each line (LASTPIXEL), which GL's rasterisation leaves out.
    void DrawLastPixels(D3DPRIMITIVETYPE type, int count, const DrawSource& source);
    bool PrepareDraw(Program*& program);
    void ApplyRenderStates();
    void ApplySamplers();
    void ApplyDrawState(bool pretransformed);
    void UploadUniforms(Program& program);
    void UploadShaderConstants(Program& program);
    bool WarmShader(VertexShader* vertex, PixelShader* pixel);
    // Returns the vertices to add to the draw's base or first vertex: a single stream in a
    // shared store is reached by its place there, so its attributes need no new binding.
    GLint BindVertexInput(const DrawSource& source);
    // A transform as set, else the identity.
    const D3DXMATRIX& TransformOf(DWORD state) const;
    // The placement uniform's rows for the world matrix (the view x projection made); the
    // world x view, when the caller has made it, gives the normal matrix.
    void PlacementRows(const Program& program, const D3DXMATRIX& world, const D3DXMATRIX* worldView,
                       float (&rows)[7][4]) const;
    void BumpGroup(UniformGroup group) { groupVersions_[group] = ++versionCounter_; }
    void BumpAllGroups() {
        for (int g = 0; g < kUniformGroupCount; ++g) BumpGroup(UniformGroup(g));
    }
    // Marks what one render state touches: GL state, the program key, uniforms or nothing.
    void MarkRenderState(D3DRENDERSTATETYPE state);
    const VertexLayout& CurrentLayout();
    bool AppendToBatch(D3DPRIMITIVETYPE type, UINT primitiveCount, const uint8_t* data, UINT stride);
    void SubmitBatch();
    void WarmPrograms();

    ComRef<Direct3D> direct3D_;
    HWND focusWindow_;
    DWORD behaviorFlags_;
    D3DPRESENT_PARAMETERS parameters_{};
    SDL_Window* window_ = nullptr;
    bool ownsWindow_ = false;
    void* context_ = nullptr;
    bool softwareVertexProcessing_ = false;
    bool inScene_ = false;

    ComRef<Surface> backBuffer_;       // implicit: counts forward to the device
    ComRef<Surface> autoDepth_;        // implicit
    Surface* renderTarget_ = nullptr;  // held (referenced unless implicit)
    Surface* depthStencil_ = nullptr;  // held
    GLuint drawFramebuffer_ = 0;
    GLuint readFramebuffer_ = 0;
    GLuint windowFramebuffer_ = 0, windowTexture_ = 0;
    int windowWidth_ = 0, windowHeight_ = 0;
    GLuint presentProgram_ = 0, gammaTexture_ = 0, emptyVao_ = 0;
    GLint presentSourceRect_ = -1;
    D3DGAMMARAMP gamma_{};
    bool gammaDirty_ = true;
    bool gammaIdentity_ = true;  // every entry's high byte is its index
    // While the back buffer is the window's size and format and swaps keep the window's
    // buffers, the back buffer with the automatic depth-stencil buffer is drawn straight into
    // the window's framebuffer (no copy at present); their pixels then live there, not in
    // their GL objects, until something needs those.
    PFNGLCLIPCONTROLPROC clipControl_ = nullptr;
    bool windowKeepsBuffers_ = false;  // found by a probe when the device is made
    bool windowSeen_ = true;           // false for the off-screen driver's window, which nobody sees
    bool drawsIntoWindow_ = false;
    bool colorInWindow_ = false, depthInWindow_ = false;
    bool presentedStraight_ = false;  // the last present was the window's own swap
    bool windowShowsFrame_ = false;   // and the window's back buffer still holds that frame
    bool windowFrameKept_ = false;    // or the window image holds a copy of it (kept frames)
    int windowRows_ = 0;              // the window's height while drawing into it, else 0
    // A present into the window image not copied yet (off-screen driver): its rectangles.
    bool presentWaits_ = false;
    RECT waitingSource_{}, waitingDest_{};

    DeviceState state_;
    ComRef<StateBlock> recording_;
    std::set<TrackedResource*> tracked_;

    // GL state as last set, so that only real changes reach GL.
    bool renderStatesDirty_ = true;
    bool pipelineDirty_ = true;  // something the generated program depends on changed
    std::array<bool, kMaxSamplers> samplerDirty_{};
    std::array<GLuint, kMaxSamplers> glSamplers_{};
    std::array<GLuint, kMaxSamplers> boundTextures_{};
    // The stages ApplySamplers visits: past them no stage has a texture, a GL binding or a
    // sampler change, so a visit would change nothing. Raised by each change, whole when the
    // bindings are forgotten.
    int samplerWalk_ = kMaxStages;
    GLuint vao_ = 0, streamingVbo_ = 0, streamingIbo_ = 0;
    BufferArena vertexArena_, indexArena_;
    // Vertex input as last bound: layout and each stream's buffer, offset and stride.
    const void* boundLayout_ = nullptr;
    uint64_t boundLayoutVersion_ = ~0ull;
    struct BoundStream {
        GLuint buffer = ~0u;
        size_t offset = 0;
        UINT stride = 0;
    };
    std::array<BoundStream, kMaxStreams> boundStreams_{};
    UINT enabledAttributes_ = 0;
    // What BindVertexInput binds for the source (and the vertices to add to its base), and
    // whether that is bound already.
    GLint WantedStreams(const DrawSource& source, BoundStream (&wanted)[kMaxStreams]);
    bool StreamsBound(const BoundStream (&wanted)[kMaxStreams]);
    VertexLayout layout_;  // of the FVF or declaration in use
    uint64_t layoutVersion_ = 1;
    bool layoutDirty_ = true;
    std::unordered_map<PipelineKey, Program, PipelineKeyHash> programs_;
    Program* currentProgram_ = nullptr;
    int programCompiles_ = 0;
    bool drawTriangles_ = true;  // the primitive class of the draw the program is for (WRAPn)
    bool drawPoints_ = false;    // and whether it is points (point-sprite coordinates)
    std::unique_ptr<ProgramSource> programSource_;
    // Shaders and their constant registers (0 vertex, 1 pixel).
    ComRef<VertexShader> vertexShader_;
    ComRef<VertexShader> madeVertex_;  // the vertex shader made last, until a pixel shader is made
    ComRef<PixelShader> pixelShader_;
    std::array<std::array<float, 4>, kMaxVertexShaderConstants> shaderFloats_[2]{};
    std::array<std::array<int, 4>, kMaxIntConstants> shaderInts_[2]{};
    std::array<BOOL, kMaxBoolConstants> shaderBools_[2]{};
    uint64_t shaderConstantsVersion_[2] = {1, 1};
    struct ShaderProgramKey {
        uint64_t vertex = 0, pixel = 0;  // token hashes, 0 for the generated side
        PipelineKey key;
        uint8_t samplerKinds[16] = {};
        bool operator==(const ShaderProgramKey& other) const {
            return vertex == other.vertex && pixel == other.pixel && key == other.key &&
                   std::memcmp(samplerKinds, other.samplerKinds, sizeof samplerKinds) == 0;
        }
    };
    struct ShaderProgramKeyHash {
        size_t operator()(const ShaderProgramKey& k) const {
            return PipelineKeyHash{}(k.key) ^ size_t(k.vertex * 31 + k.pixel * 17) ^
                   size_t(HashTokens(reinterpret_cast<const uint32_t*>(k.samplerKinds), 4));
        }
    };
    std::unordered_map<ShaderProgramKey, Program, ShaderProgramKeyHash> shaderPrograms_;
    std::array<uint64_t, kUniformGroupCount> groupVersions_{};
    // View x projection, for the transform group's version it was made at.
    D3DXMATRIX viewProjection_{};
    uint64_t viewProjectionVersion_ = ~uint64_t(0);
    // The placement rows last made from a world's first three rows (see PlacementRows), for
    // the view x projection of a version; the normal rows only when made.
    struct PlacementReuse {
        bool made = false, normal = false;
        uint64_t version = 0;
        float turn[3][4] = {};
        float rows[7][4] = {};
    };
    mutable PlacementReuse placementReuse_;
    uint64_t versionCounter_ = 1;
    // Consecutive DrawPrimitiveUP calls with identical state, merged into one indexed draw.
    struct Batch {
        std::vector<uint8_t> vertices;
        std::vector<uint32_t> indices;
        UINT stride = 0;
        UINT vertexCount = 0;
        GLenum mode = 0;  // GL_TRIANGLES, GL_LINES or GL_POINTS
        D3DPRIMITIVETYPE type = D3DPT_TRIANGLELIST;
    } batch_;
    struct PendingDraw {
        float placement[7][4];
        GLenum mode;
        GLsizei count;
        GLenum indexType;
        size_t offset;
        GLint baseVertex;
        int64_t highestIndex;
    };
    std::vector<PendingDraw> pending_;
    // Set by a draw that the next ones may wait behind: its program, which they share.
    bool pendingOpen_ = false;
    Program* pendingProgram_ = nullptr;
    bool AppendPendingDraw(D3DPRIMITIVETYPE type, int count, const DrawSource& source);
    void IssuePendingDraws();
    void IssueIndexedDraw(GLenum mode, GLsizei count, GLenum indexType, size_t offset, GLint baseVertex,
                          int64_t highestIndex);
    struct GlCache {
        int blend = -1, blendSrc = -1, blendDst = -1, blendSrcA = -1, blendDstA = -1, blendOp = -1, blendOpA = -1;
        int depthTest = -1, depthMask = -1, depthFunc = -1, cull = -1, polygonMode = -1, stencil = -1, scissor = -1,
            colorMask = -1;
        DWORD stencilKey[8] = {};
        bool stencilValid = false;
        int vpX = -1, vpY = -1, vpW = -1, vpH = -1;
        float vpMin = -1, vpMax = -1;
        int scX = -1, scY = -1, scW = -1, scH = -1;
        float depthBias = 0, slopeBias = 0;
        bool biasValid = false;
        GLuint program = 0;
        GLuint framebuffer = ~0u;
        int clipDistances = 0;
        int anisotropy = -1;
        GLuint elements = ~0u;  // the element buffer bound to the device's vertex array
    } gl_;
    float maxAnisotropy_ = 1.f;
    bool s3tc_ = false;  // GL_EXT_texture_compression_s3tc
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
void DeviceGone(Device* device);
void SetLiveDevice(Device* device);
Device* LiveDevice();
Device* LastPresenter();
const vantor::testing::FramePixels& KeptFrame();
bool KeepsPresentedFrames();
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
bool DxtDecodeForced();
void CountDxtUpload(bool compressed);
void CountLockTransfer(long long read, long long uploaded);
}  // namespace hooks

}  // namespace vantor::d3d9
