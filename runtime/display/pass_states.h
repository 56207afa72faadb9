// The one way a render pass changes device states: through a PassStateScope, which reads a
// state back the first time the pass sets it and puts every such state back when the scope
// ends, on every way out of the pass (an early return, a failed lock or draw). The passes
// after it see the device as the pass found it; a pass sets all it relies on and assumes
// nothing of what came before.
//
// Covered: render, texture-stage and sampler states, textures, transforms, the material, the
// vertex input (FVF or declaration, with the vertex shader), stream sources, indices and
// the pixel shader. Saved textures, buffers, declarations and shaders are held in owning
// pointers until put back. A scope belongs to one pass on one device and is not copied.
//
// StageBlend names a texture stage's colour and alpha operations once, so passes and state
// blocks share one copy of the common stage set-ups.
#pragma once

#include <bitset>
#include <vector>

#include "platform/d3d9/d3d9.h"
#include "platform/win32/com.h"

namespace vantor::display {

struct StageBlend {
    DWORD colourOp, colourArg1, colourArg2;
    DWORD alphaOp, alphaArg1, alphaArg2;
};

// Texture colour and alpha modulated by the vertex colour.
inline constexpr StageBlend kModulateTexture{D3DTOP_MODULATE, D3DTA_TEXTURE, D3DTA_DIFFUSE,
                                             D3DTOP_MODULATE, D3DTA_TEXTURE, D3DTA_DIFFUSE};
// Texture colour modulated by the vertex colour; the texture's alpha alone.
inline constexpr StageBlend kModulateTextureColour{D3DTOP_MODULATE,   D3DTA_TEXTURE, D3DTA_DIFFUSE,
                                                   D3DTOP_SELECTARG1, D3DTA_TEXTURE, D3DTA_DIFFUSE};
// The vertex colour and alpha alone, whatever texture is bound.
inline constexpr StageBlend kDiffuseOnly{D3DTOP_SELECTARG1, D3DTA_DIFFUSE, D3DTA_DIFFUSE,
                                         D3DTOP_SELECTARG1, D3DTA_DIFFUSE, D3DTA_DIFFUSE};

// Sets a stage's six operation states straight on the device (for state-block recording).
void SetStageBlend(IDirect3DDevice9* device, DWORD stage, const StageBlend& blend);

class PassStateScope {
public:
    explicit PassStateScope(IDirect3DDevice9* device) : device_(device) {}
    ~PassStateScope();
    PassStateScope(const PassStateScope&) = delete;
    PassStateScope& operator=(const PassStateScope&) = delete;

    IDirect3DDevice9* Device() const { return device_; }

    void SetRenderState(D3DRENDERSTATETYPE state, DWORD value);
    void SetTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE type, DWORD value);
    void SetSamplerState(DWORD sampler, D3DSAMPLERSTATETYPE type, DWORD value);
    void SetStageBlend(DWORD stage, const StageBlend& blend);
    void SetTexture(DWORD stage, IDirect3DBaseTexture9* texture);
    void SetTransform(D3DTRANSFORMSTATETYPE type, const D3DMATRIX& matrix);
    void SetMaterial(const D3DMATERIAL9& material);
    // A fixed-function vertex format: no vertex shader, the FVF in place of any declaration.
    void SetFVF(DWORD fvf);
    void SetVertexDeclaration(IDirect3DVertexDeclaration9* declaration);
    void SetStreamSource(UINT stream, IDirect3DVertexBuffer9* buffer, UINT offset, UINT stride);
    void SetIndices(IDirect3DIndexBuffer9* indices);
    void SetPixelShader(IDirect3DPixelShader9* shader);

    // The value a state had when the pass first set it, else its value now (a pass that
    // keeps the scene's fog colour or ambient for some of its draws).
    DWORD EntryRenderState(D3DRENDERSTATETYPE state) const;

private:
    // What a pass saves is kept in place, so a pass allocates nothing: the device's stages,
    // samplers and streams each have a slot, and the first few transforms. Anything beyond
    // them (another device's extra units, many transforms) goes to the overflow lists.
    static constexpr DWORD kStages = 8, kSamplers = 16, kStreams = 16;
    static constexpr int kTransforms = 16;
    enum class Kind { stage, sampler };
    struct SavedValue {
        Kind kind;
        DWORD unit, type, value;
    };
    struct SavedTexture {
        DWORD stage;
        ComRef<IDirect3DBaseTexture9> texture;
    };
    struct SavedTransform {
        D3DTRANSFORMSTATETYPE type;
        D3DMATRIX matrix;
    };
    struct SavedStream {
        UINT stream;
        ComRef<IDirect3DVertexBuffer9> buffer;
        UINT offset, stride;
    };
    void SaveValue(Kind kind, DWORD unit, DWORD type);
    void SaveVertexInput();

    IDirect3DDevice9* device_;
    std::bitset<D3DRS_COUNT> renderSaved_;
    DWORD render_[D3DRS_COUNT] = {};
    std::bitset<kStages * D3DTSS_COUNT> stageSaved_;
    DWORD stage_[kStages][D3DTSS_COUNT] = {};
    std::bitset<kSamplers * D3DSAMP_COUNT> samplerSaved_;
    DWORD sampler_[kSamplers][D3DSAMP_COUNT] = {};
    std::vector<SavedValue> values_;  // overflow
    std::bitset<kSamplers> textureSaved_;
    ComRef<IDirect3DBaseTexture9> textureAt_[kSamplers];
    std::vector<SavedTexture> textures_;  // overflow
    int transformCount_ = 0;
    SavedTransform transformAt_[kTransforms] = {};
    std::vector<SavedTransform> transforms_;  // overflow
    std::bitset<kStreams> streamSaved_;
    SavedStream streamAt_[kStreams] = {};
    std::vector<SavedStream> streams_;  // overflow
    bool materialSaved_ = false;
    D3DMATERIAL9 material_{};
    bool vertexInputSaved_ = false;
    DWORD fvf_ = 0;
    ComRef<IDirect3DVertexDeclaration9> declaration_;
    ComRef<IDirect3DVertexShader9> vertexShader_;
    bool indicesSaved_ = false;
    ComRef<IDirect3DIndexBuffer9> indices_;
    bool pixelShaderSaved_ = false;
    ComRef<IDirect3DPixelShader9> pixelShader_;
};

}  // namespace vantor::display
