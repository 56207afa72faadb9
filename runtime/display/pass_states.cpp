// The pass-state scope: each state read back once, before the pass first changes it, and
// written back when the scope ends.
#include "runtime/display/pass_states.h"

namespace vantor::display {

void SetStageBlend(IDirect3DDevice9* device, DWORD stage, const StageBlend& blend) {
    device->SetTextureStageState(stage, D3DTSS_COLOROP, blend.colourOp);
    device->SetTextureStageState(stage, D3DTSS_COLORARG1, blend.colourArg1);
    device->SetTextureStageState(stage, D3DTSS_COLORARG2, blend.colourArg2);
    device->SetTextureStageState(stage, D3DTSS_ALPHAOP, blend.alphaOp);
    device->SetTextureStageState(stage, D3DTSS_ALPHAARG1, blend.alphaArg1);
    device->SetTextureStageState(stage, D3DTSS_ALPHAARG2, blend.alphaArg2);
}

PassStateScope::~PassStateScope() {
    IDirect3DDevice9* d = device_;
    if (!d) return;
    for (DWORD state = 0; state < D3DRS_COUNT; ++state) {
        if (renderSaved_[state]) d->SetRenderState(static_cast<D3DRENDERSTATETYPE>(state), render_[state]);
    }
    for (const SavedValue& v : values_) {
        if (v.kind == Kind::stage)
            d->SetTextureStageState(v.unit, static_cast<D3DTEXTURESTAGESTATETYPE>(v.type), v.value);
        else d->SetSamplerState(v.unit, static_cast<D3DSAMPLERSTATETYPE>(v.type), v.value);
    }
    for (const SavedTexture& t : textures_) {
        d->SetTexture(t.stage, t.texture);
        if (t.texture) t.texture->Release();
    }
    for (const SavedTransform& t : transforms_) d->SetTransform(t.type, &t.matrix);
    if (materialSaved_) d->SetMaterial(&material_);
    if (vertexInputSaved_) {
        d->SetFVF(fvf_);
        if (declaration_) d->SetVertexDeclaration(declaration_);
        d->SetVertexShader(vertexShader_);
        if (declaration_) declaration_->Release();
        if (vertexShader_) vertexShader_->Release();
    }
    for (const SavedStream& s : streams_) {
        d->SetStreamSource(s.stream, s.buffer, s.offset, s.stride);
        if (s.buffer) s.buffer->Release();
    }
    if (indicesSaved_) {
        d->SetIndices(indices_);
        if (indices_) indices_->Release();
    }
}

void PassStateScope::SetRenderState(D3DRENDERSTATETYPE state, DWORD value) {
    if (static_cast<DWORD>(state) < D3DRS_COUNT && !renderSaved_[state]) {
        DWORD old = 0;
        if (SUCCEEDED(device_->GetRenderState(state, &old))) {
            render_[state] = old;
            renderSaved_[state] = true;
        }
    }
    device_->SetRenderState(state, value);
}

DWORD PassStateScope::EntryRenderState(D3DRENDERSTATETYPE state) const {
    if (static_cast<DWORD>(state) < D3DRS_COUNT && renderSaved_[state]) return render_[state];
    DWORD value = 0;
    device_->GetRenderState(state, &value);
    return value;
}

void PassStateScope::SaveValue(Kind kind, DWORD unit, DWORD type) {
    for (const SavedValue& v : values_) {
        if (v.kind == kind && v.unit == unit && v.type == type) return;
    }
    DWORD old = 0;
    const HRESULT got = kind == Kind::stage
                            ? device_->GetTextureStageState(unit, static_cast<D3DTEXTURESTAGESTATETYPE>(type), &old)
                            : device_->GetSamplerState(unit, static_cast<D3DSAMPLERSTATETYPE>(type), &old);
    if (SUCCEEDED(got)) values_.push_back({kind, unit, type, old});
}

void PassStateScope::SetTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE type, DWORD value) {
    SaveValue(Kind::stage, stage, type);
    device_->SetTextureStageState(stage, type, value);
}

void PassStateScope::SetSamplerState(DWORD sampler, D3DSAMPLERSTATETYPE type, DWORD value) {
    SaveValue(Kind::sampler, sampler, type);
    device_->SetSamplerState(sampler, type, value);
}

void PassStateScope::SetStageBlend(DWORD stage, const StageBlend& blend) {
    SetTextureStageState(stage, D3DTSS_COLOROP, blend.colourOp);
    SetTextureStageState(stage, D3DTSS_COLORARG1, blend.colourArg1);
    SetTextureStageState(stage, D3DTSS_COLORARG2, blend.colourArg2);
    SetTextureStageState(stage, D3DTSS_ALPHAOP, blend.alphaOp);
    SetTextureStageState(stage, D3DTSS_ALPHAARG1, blend.alphaArg1);
    SetTextureStageState(stage, D3DTSS_ALPHAARG2, blend.alphaArg2);
}

void PassStateScope::SetTexture(DWORD stage, IDirect3DBaseTexture9* texture) {
    bool saved = false;
    for (const SavedTexture& t : textures_) saved = saved || t.stage == stage;
    if (!saved) {
        IDirect3DBaseTexture9* old = nullptr;
        if (SUCCEEDED(device_->GetTexture(stage, &old))) textures_.push_back({stage, old});
    }
    device_->SetTexture(stage, texture);
}

void PassStateScope::SetTransform(D3DTRANSFORMSTATETYPE type, const D3DMATRIX& matrix) {
    bool saved = false;
    for (const SavedTransform& t : transforms_) saved = saved || t.type == type;
    if (!saved) {
        SavedTransform t{type, {}};
        if (SUCCEEDED(device_->GetTransform(type, &t.matrix))) transforms_.push_back(t);
    }
    device_->SetTransform(type, &matrix);
}

void PassStateScope::SetMaterial(const D3DMATERIAL9& material) {
    if (!materialSaved_) materialSaved_ = SUCCEEDED(device_->GetMaterial(&material_));
    device_->SetMaterial(&material);
}

void PassStateScope::SaveVertexInput() {
    if (vertexInputSaved_) return;
    vertexInputSaved_ = true;
    device_->GetFVF(&fvf_);
    if (FAILED(device_->GetVertexDeclaration(&declaration_))) declaration_ = nullptr;
    if (FAILED(device_->GetVertexShader(&vertexShader_))) vertexShader_ = nullptr;
}

void PassStateScope::SetFVF(DWORD fvf) {
    SaveVertexInput();
    device_->SetVertexShader(nullptr);
    device_->SetFVF(fvf);
}

void PassStateScope::SetVertexDeclaration(IDirect3DVertexDeclaration9* declaration) {
    SaveVertexInput();
    device_->SetVertexDeclaration(declaration);
}

void PassStateScope::SetStreamSource(UINT stream, IDirect3DVertexBuffer9* buffer, UINT offset, UINT stride) {
    bool saved = false;
    for (const SavedStream& s : streams_) saved = saved || s.stream == stream;
    if (!saved) {
        SavedStream s{stream, nullptr, 0, 0};
        if (SUCCEEDED(device_->GetStreamSource(stream, &s.buffer, &s.offset, &s.stride))) streams_.push_back(s);
    }
    device_->SetStreamSource(stream, buffer, offset, stride);
}

void PassStateScope::SetIndices(IDirect3DIndexBuffer9* indices) {
    if (!indicesSaved_) indicesSaved_ = SUCCEEDED(device_->GetIndices(&indices_));
    device_->SetIndices(indices);
}

}  // namespace vantor::display
