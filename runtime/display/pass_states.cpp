// The pass-state scope: each state read back once, before the pass first changes it, and
// written back when the scope ends.
#include "runtime/display/pass_states.h"

#include <utility>

namespace vantor::display {

namespace {

// The six states of a stage blend, through the device or a scope.
template <typename Target>
void ApplyStageBlend(Target& target, DWORD stage, const StageBlend& blend) {
    target.SetTextureStageState(stage, D3DTSS_COLOROP, blend.colourOp);
    target.SetTextureStageState(stage, D3DTSS_COLORARG1, blend.colourArg1);
    target.SetTextureStageState(stage, D3DTSS_COLORARG2, blend.colourArg2);
    target.SetTextureStageState(stage, D3DTSS_ALPHAOP, blend.alphaOp);
    target.SetTextureStageState(stage, D3DTSS_ALPHAARG1, blend.alphaArg1);
    target.SetTextureStageState(stage, D3DTSS_ALPHAARG2, blend.alphaArg2);
}

}  // namespace

// Nothing is saved on this path, so the stage keeps the blend until something else sets it.
void SetStageBlend(IDirect3DDevice9* device, DWORD stage, const StageBlend& blend) {
    ApplyStageBlend(*device, stage, blend);
}

// Puts back only what has its saved flag set or sits in an overflow list, so a state the pass
// never touched costs no device call. Each saved entry is a different state, so most groups can go
// back in any order; the vertex input is the exception.
PassStateScope::~PassStateScope() {
    IDirect3DDevice9* d = device_;
    if (!d) return;
    for (DWORD state = 0; state < D3DRS_COUNT; ++state) {
        if (renderSaved_[state]) d->SetRenderState(static_cast<D3DRENDERSTATETYPE>(state), render_[state]);
    }
    // Testing the whole set first skips the nested loops for a pass that changed no stage state.
    if (stageSaved_.any())
        for (DWORD stage = 0; stage < kStages; ++stage)
            for (DWORD type = 0; type < D3DTSS_COUNT; ++type)
                if (stageSaved_[stage * D3DTSS_COUNT + type])
                    d->SetTextureStageState(stage, static_cast<D3DTEXTURESTAGESTATETYPE>(type), stage_[stage][type]);
    if (samplerSaved_.any())
        for (DWORD sampler = 0; sampler < kSamplers; ++sampler)
            for (DWORD type = 0; type < D3DSAMP_COUNT; ++type)
                if (samplerSaved_[sampler * D3DSAMP_COUNT + type])
                    d->SetSamplerState(sampler, static_cast<D3DSAMPLERSTATETYPE>(type), sampler_[sampler][type]);
    for (const SavedValue& v : values_) {
        if (v.kind == Kind::stage)
            d->SetTextureStageState(v.unit, static_cast<D3DTEXTURESTAGESTATETYPE>(v.type), v.value);
        else d->SetSamplerState(v.unit, static_cast<D3DSAMPLERSTATETYPE>(v.type), v.value);
    }
    // A stage that had no texture was saved as null, and setting null here unbinds whatever the
    // pass left there.
    for (DWORD stage = 0; stage < kSamplers; ++stage)
        if (textureSaved_[stage]) d->SetTexture(stage, textureAt_[stage].Get());
    for (const SavedTexture& t : textures_) d->SetTexture(t.stage, t.texture.Get());
    for (int i = 0; i < transformCount_; ++i) d->SetTransform(transformAt_[i].type, &transformAt_[i].matrix);
    for (const SavedTransform& t : transforms_) d->SetTransform(t.type, &t.matrix);
    if (materialSaved_) d->SetMaterial(&material_);
    // The order matters: SetFVF replaces the device's current declaration, so the saved
    // declaration must follow it. When none was saved, the FVF alone stands. The shader is set
    // even when null, which returns the device to fixed-function vertex processing.
    if (vertexInputSaved_) {
        d->SetFVF(fvf_);
        if (declaration_) d->SetVertexDeclaration(declaration_.Get());
        d->SetVertexShader(vertexShader_.Get());
    }
    for (UINT stream = 0; stream < kStreams; ++stream)
        if (streamSaved_[stream]) {
            const SavedStream& s = streamAt_[stream];
            d->SetStreamSource(stream, s.buffer.Get(), s.offset, s.stride);
        }
    for (const SavedStream& s : streams_) d->SetStreamSource(s.stream, s.buffer.Get(), s.offset, s.stride);
    if (indicesSaved_) d->SetIndices(indices_.Get());
    if (pixelShaderSaved_) d->SetPixelShader(pixelShader_.Get());
}

// Only the first set of a state reads it back. If the state is 1 and the pass sets 0 and then 2,
// the saved value stays 1 and the destructor writes 1. When the read fails the flag stays clear,
// so the unread 0 is never written back.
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

// Reads the device without saving anything, so asking for a state does not cause it to be written
// back later. Gives 0 if the device cannot report the value.
DWORD PassStateScope::EntryRenderState(D3DRENDERSTATETYPE state) const {
    if (static_cast<DWORD>(state) < D3DRS_COUNT && renderSaved_[state]) return render_[state];
    DWORD value = 0;
    device_->GetRenderState(state, &value);
    return value;
}

// Must run before the device is changed, or it would record the pass's own value. A pair already
// saved returns at once, which keeps the entry value through repeated sets.
void PassStateScope::SaveValue(Kind kind, DWORD unit, DWORD type) {
    const bool stage = kind == Kind::stage;
    // Both the unit and the type must fit, as together they index the arrays: stage 2 with type 4
    // uses bit 2 * D3DTSS_COUNT + 4. Stage 8 is past the last slot, as is a vertex texture
    // sampler, whose numbers start at 257; both go to the list.
    const bool inPlace = stage ? unit < kStages && type < D3DTSS_COUNT : unit < kSamplers && type < D3DSAMP_COUNT;
    if (inPlace) {
        if (stage ? stageSaved_[unit * D3DTSS_COUNT + type] : samplerSaved_[unit * D3DSAMP_COUNT + type]) return;
    } else {
        for (const SavedValue& v : values_) {
            // The kind is compared too, because stage and sampler numbers overlap within the one
            // list.
            if (v.kind == kind && v.unit == unit && v.type == type) return;
        }
    }
    DWORD old = 0;
    const HRESULT got = stage ? device_->GetTextureStageState(unit, static_cast<D3DTEXTURESTAGESTATETYPE>(type), &old)
                              : device_->GetSamplerState(unit, static_cast<D3DSAMPLERSTATETYPE>(type), &old);
    if (FAILED(got)) return;
    if (!inPlace) {
        values_.push_back({kind, unit, type, old});
    } else if (stage) {
        stage_[unit][type] = old;
        stageSaved_[unit * D3DTSS_COUNT + type] = true;
    } else {
        sampler_[unit][type] = old;
        samplerSaved_[unit * D3DSAMP_COUNT + type] = true;
    }
}

void PassStateScope::SetTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE type, DWORD value) {
    SaveValue(Kind::stage, stage, type);
    device_->SetTextureStageState(stage, type, value);
}

void PassStateScope::SetSamplerState(DWORD sampler, D3DSAMPLERSTATETYPE type, DWORD value) {
    SaveValue(Kind::sampler, sampler, type);
    device_->SetSamplerState(sampler, type, value);
}

// Passes the scope itself as the target, so each of the six states goes through
// SetTextureStageState and is saved before it changes.
void PassStateScope::SetStageBlend(DWORD stage, const StageBlend& blend) { ApplyStageBlend(*this, stage, blend); }

// The reference that GetTexture hands out is kept by the slot or list entry, so the old texture
// outlives the pass even if its other owners release it. A successful read of an empty stage
// counts as saved.
void PassStateScope::SetTexture(DWORD stage, IDirect3DBaseTexture9* texture) {
    if (stage < kSamplers) {
        if (!textureSaved_[stage])
            textureSaved_[stage] = SUCCEEDED(device_->GetTexture(stage, textureAt_[stage].Put()));
    } else {
        bool saved = false;
        for (const SavedTexture& t : textures_) saved = saved || t.stage == stage;
        ComRef<IDirect3DBaseTexture9> old;
        if (!saved && SUCCEEDED(device_->GetTexture(stage, old.Put()))) textures_.push_back({stage, std::move(old)});
    }
    device_->SetTexture(stage, texture);
}

// Transform types are sparse numbers, so they are searched for rather than used as an index. The
// first 16 different types fill the array and a 17th goes to the list; both are searched before a
// type is taken as new.
void PassStateScope::SetTransform(D3DTRANSFORMSTATETYPE type, const D3DMATRIX& matrix) {
    bool saved = false;
    for (int i = 0; i < transformCount_ && !saved; ++i) saved = transformAt_[i].type == type;
    for (const SavedTransform& t : transforms_) saved = saved || t.type == type;
    if (!saved) {
        SavedTransform t{type, {}};
        if (SUCCEEDED(device_->GetTransform(type, &t.matrix))) {
            // The count grows only after a successful read, so the destructor never sets an unread
            // matrix.
            if (transformCount_ < kTransforms) transformAt_[transformCount_++] = t;
            else transforms_.push_back(t);
        }
    }
    device_->SetTransform(type, &matrix);
}

void PassStateScope::SetMaterial(const D3DMATERIAL9& material) {
    if (!materialSaved_) materialSaved_ = SUCCEEDED(device_->GetMaterial(&material_));
    device_->SetMaterial(&material);
}

// The FVF, declaration and vertex shader are saved as one group, since setting one can change
// another: SetFVF replaces the declaration. Saving them one at a time could record a value the
// pass had already altered. A failed read leaves a null pointer, which the destructor skips for
// the declaration and sets for the shader.
void PassStateScope::SaveVertexInput() {
    if (vertexInputSaved_) return;
    vertexInputSaved_ = true;
    device_->GetFVF(&fvf_);
    if (FAILED(device_->GetVertexDeclaration(declaration_.Put()))) declaration_.Reset();
    if (FAILED(device_->GetVertexShader(vertexShader_.Put()))) vertexShader_.Reset();
}

void PassStateScope::SetFVF(DWORD fvf) {
    SaveVertexInput();
    // A vertex shader left bound would go on processing the vertices in place of the
    // fixed-function pipeline, so it is cleared here, after the group is saved.
    device_->SetVertexShader(nullptr);
    device_->SetFVF(fvf);
}

// Leaves the current vertex shader bound, though it is saved along with the declaration.
void PassStateScope::SetVertexDeclaration(IDirect3DVertexDeclaration9* declaration) {
    SaveVertexInput();
    device_->SetVertexDeclaration(declaration);
}

// The buffer, offset and stride are saved together, as one device call sets all three. Streams 0
// to 15 use their own slot; 16 and above are looked up in the list by number.
void PassStateScope::SetStreamSource(UINT stream, IDirect3DVertexBuffer9* buffer, UINT offset, UINT stride) {
    if (stream < kStreams) {
        if (!streamSaved_[stream]) {
            SavedStream& s = streamAt_[stream];
            s.stream = stream;
            streamSaved_[stream] = SUCCEEDED(device_->GetStreamSource(stream, s.buffer.Put(), &s.offset, &s.stride));
        }
    } else {
        bool saved = false;
        for (const SavedStream& s : streams_) saved = saved || s.stream == stream;
        SavedStream s{stream, nullptr, 0, 0};
        if (!saved && SUCCEEDED(device_->GetStreamSource(stream, s.buffer.Put(), &s.offset, &s.stride)))
            streams_.push_back(std::move(s));
    }
    device_->SetStreamSource(stream, buffer, offset, stride);
}

// With no index buffer bound the saved pointer is null, and the destructor then unbinds the pass's
// buffer.
void PassStateScope::SetIndices(IDirect3DIndexBuffer9* indices) {
    if (!indicesSaved_) indicesSaved_ = SUCCEEDED(device_->GetIndices(indices_.Put()));
    device_->SetIndices(indices);
}

// A null saved shader is put back as null too, which returns later draws to the texture-stage
// operations.
void PassStateScope::SetPixelShader(IDirect3DPixelShader9* shader) {
    if (!pixelShaderSaved_) pixelShaderSaved_ = SUCCEEDED(device_->GetPixelShader(pixelShader_.Put()));
    device_->SetPixelShader(shader);
}

}  // namespace vantor::display
