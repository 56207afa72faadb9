// State blocks: recorded between BeginStateBlock and EndStateBlock, or made to hold a whole
// class of states; Capture takes the device's current values of what a block holds, Apply
// sets them back through the device so its caches see every change. What a block holds is
// listed once, so that both walk only that.
#include <algorithm>

#include "platform/d3d9/device_internal.h"

namespace vantor::d3d9 {

namespace {

// Render states that belong to the pixel stage; the rest belong to the vertex stage, except
// for the few both lists share.
// clang-format off
bool IsPixelRenderState(DWORD state) {
    // Seven states are in this list and in the vertex list: shade mode, specular enable, and fog
    // color, table mode, start, end and density. A pixel block and a vertex block therefore each
    // save and restore them.
    switch (state) {
        case D3DRS_ZENABLE: case D3DRS_FILLMODE: case D3DRS_SHADEMODE: case D3DRS_ZWRITEENABLE:
        case D3DRS_ALPHATESTENABLE: case D3DRS_LASTPIXEL: case D3DRS_SRCBLEND: case D3DRS_DESTBLEND:
        case D3DRS_ZFUNC: case D3DRS_ALPHAREF: case D3DRS_ALPHAFUNC: case D3DRS_DITHERENABLE:
        case D3DRS_ALPHABLENDENABLE: case D3DRS_FOGSTART: case D3DRS_FOGEND: case D3DRS_FOGDENSITY:
        case D3DRS_FOGTABLEMODE: case D3DRS_FOGCOLOR: case D3DRS_SPECULARENABLE:
        case D3DRS_STENCILENABLE: case D3DRS_STENCILFAIL: case D3DRS_STENCILZFAIL: case D3DRS_STENCILPASS:
        case D3DRS_STENCILFUNC: case D3DRS_STENCILREF: case D3DRS_STENCILMASK: case D3DRS_STENCILWRITEMASK:
        case D3DRS_TEXTUREFACTOR: case D3DRS_WRAP0: case D3DRS_WRAP1: case D3DRS_WRAP2: case D3DRS_WRAP3:
        case D3DRS_WRAP4: case D3DRS_WRAP5: case D3DRS_WRAP6: case D3DRS_WRAP7: case D3DRS_COLORWRITEENABLE:
        case D3DRS_BLENDOP: case D3DRS_SCISSORTESTENABLE: case D3DRS_SLOPESCALEDEPTHBIAS:
        case D3DRS_ANTIALIASEDLINEENABLE: case D3DRS_TWOSIDEDSTENCILMODE: case D3DRS_CCW_STENCILFAIL:
        case D3DRS_CCW_STENCILZFAIL: case D3DRS_CCW_STENCILPASS: case D3DRS_CCW_STENCILFUNC:
        case D3DRS_COLORWRITEENABLE1: case D3DRS_COLORWRITEENABLE2: case D3DRS_COLORWRITEENABLE3:
        case D3DRS_BLENDFACTOR: case D3DRS_SRGBWRITEENABLE: case D3DRS_DEPTHBIAS: case D3DRS_WRAP8:
        case D3DRS_WRAP9: case D3DRS_WRAP10: case D3DRS_WRAP11: case D3DRS_WRAP12: case D3DRS_WRAP13:
        case D3DRS_WRAP14: case D3DRS_WRAP15: case D3DRS_SEPARATEALPHABLENDENABLE: case D3DRS_SRCBLENDALPHA:
        case D3DRS_DESTBLENDALPHA: case D3DRS_BLENDOPALPHA:
            return true;
        // Numbers that name no render state end up here too, because MarkType asks about every
        // value below D3DRS_COUNT. A state missing from both lists is held by no typed block, not
        // even D3DSBT_ALL.
        default:
            return false;
    }
}

bool IsVertexRenderState(DWORD state) {
    switch (state) {
        case D3DRS_CULLMODE: case D3DRS_FOGENABLE: case D3DRS_FOGCOLOR: case D3DRS_FOGTABLEMODE:
        case D3DRS_FOGSTART: case D3DRS_FOGEND: case D3DRS_FOGDENSITY: case D3DRS_RANGEFOGENABLE:
        case D3DRS_AMBIENT: case D3DRS_COLORVERTEX: case D3DRS_FOGVERTEXMODE: case D3DRS_CLIPPING:
        case D3DRS_LIGHTING: case D3DRS_NORMALIZENORMALS: case D3DRS_LOCALVIEWER:
        case D3DRS_EMISSIVEMATERIALSOURCE: case D3DRS_AMBIENTMATERIALSOURCE: case D3DRS_DIFFUSEMATERIALSOURCE:
        case D3DRS_SPECULARMATERIALSOURCE: case D3DRS_VERTEXBLEND: case D3DRS_CLIPPLANEENABLE:
        case D3DRS_POINTSIZE: case D3DRS_POINTSIZE_MIN: case D3DRS_POINTSPRITEENABLE: case D3DRS_POINTSCALEENABLE:
        case D3DRS_POINTSCALE_A: case D3DRS_POINTSCALE_B: case D3DRS_POINTSCALE_C: case D3DRS_MULTISAMPLEANTIALIAS:
        case D3DRS_MULTISAMPLEMASK: case D3DRS_PATCHEDGESTYLE: case D3DRS_POINTSIZE_MAX:
        case D3DRS_INDEXEDVERTEXBLENDENABLE: case D3DRS_TWEENFACTOR: case D3DRS_POSITIONDEGREE:
        case D3DRS_NORMALDEGREE: case D3DRS_MINTESSELLATIONLEVEL: case D3DRS_MAXTESSELLATIONLEVEL:
        case D3DRS_ADAPTIVETESS_X: case D3DRS_ADAPTIVETESS_Y: case D3DRS_ADAPTIVETESS_Z: case D3DRS_ADAPTIVETESS_W:
        case D3DRS_ENABLEADAPTIVETESSELLATION: case D3DRS_SHADEMODE: case D3DRS_SPECULARENABLE:
            return true;
        default:
            return false;
    }
}
// clang-format on

bool IsUsedRenderState(DWORD state) { return IsPixelRenderState(state) || IsVertexRenderState(state); }

}  // namespace

// Track is paired with the Untrack in the destructor, which is skipped once DetachFromDevice has
// cleared the pointer.
StateBlock::StateBlock(Device* device) : device_(device) { device_->Track(this); }

StateBlock::~StateBlock() {
    if (device_) device_->Untrack(this);
}

// From here on Capture and Apply return D3DERR_INVALIDCALL, while the values and references
// already held stay until the block itself goes.
void StateBlock::DetachFromDevice() { device_ = nullptr; }

HRESULT StateBlock::GetDevice(IDirect3DDevice9** device) { return HandOutDevice(device_, device); }

// Stores a value without marking it: Capture and Apply walk only what the mask lists, so the mask
// entry has to be set as well. The stage is a slot of state.textures, not a Direct3D sampler
// number; Apply converts it with SamplerNumber.
void StateBlock::HoldTexture(DWORD stage, IDirect3DBaseTexture9* texture) {
    state.textures[stage] = ComRef<IDirect3DBaseTexture9>::Share(texture);
}

void StateBlock::HoldStream(UINT stream, VertexBuffer* buffer, UINT offset, UINT stride) {
    state.streams[stream] = {ComRef<VertexBuffer>::Share(buffer), offset, stride};
}

void StateBlock::HoldIndices(IndexBuffer* buffer) { state.indices = ComRef<IndexBuffer>::Share(buffer); }

// Both are kept because Apply chooses between them: a non-null declaration is set, and the FVF is
// used only when there is none.
void StateBlock::HoldVertexFormat(DWORD fvf, VertexDeclaration* declaration) {
    state.declaration = ComRef<VertexDeclaration>::Share(declaration);
    state.fvf = fvf;
}

namespace {

// The states a block of a type holds, bar the transforms and lights the device has then. A
// class of states takes the stage's shader and every constant register of it.
void MarkType(D3DSTATEBLOCKTYPE type, StateMask& mask, ShaderBlockState& shaders) {
    bool all = type == D3DSBT_ALL, pixel = type == D3DSBT_PIXELSTATE, vertex = type == D3DSBT_VERTEXSTATE;
    for (DWORD rs = 0; rs < D3DRS_COUNT; ++rs)
        mask.renderStates[rs] = (all && IsUsedRenderState(rs)) || (pixel && IsPixelRenderState(rs)) ||
                                (vertex && IsVertexRenderState(rs));
    // Stage state numbers start at 1, so entry 0 stays unmarked.
    for (int stage = 0; stage < kMaxStages; ++stage)
        for (DWORD ts = 1; ts < D3DTSS_COUNT; ++ts) {
            // These two steer how texture coordinates are made and transformed, so they go with
            // the vertex stage. Any other stage state, such as D3DTSS_COLOROP, goes with the pixel
            // stage.
            bool vertexOnly = ts == D3DTSS_TEXCOORDINDEX || ts == D3DTSS_TEXTURETRANSFORMFLAGS;
            mask.stageStates[stage][ts] = all || (pixel && !vertexOnly) || (vertex && vertexOnly);
        }
    for (int sampler = 0; sampler < kMaxSamplers; ++sampler)
        for (DWORD ss = 1; ss < D3DSAMP_COUNT; ++ss) mask.samplerStates[sampler][ss] = all || pixel;
    // Bound resources and fixed-size device values go into a D3DSBT_ALL block alone. A pixel block
    // thus restores how textures are sampled but leaves the bound textures as they are.
    if (all) {
        mask.textures.fill(true);
        mask.streams.fill(true);
        mask.indices = mask.viewport = mask.material = mask.scissor = true;
        mask.clipPlanes.fill(true);
    }
    mask.vertexFormat = all || vertex;
    // Bank 0 is the vertex shader's and bank 1 the pixel shader's, here and in every per-bank
    // array below.
    const int limits[2] = {kMaxVertexShaderConstants, kMaxPixelShaderConstants};
    const bool marked[2] = {all || vertex, all || pixel};
    shaders.holdsVertexShader = marked[0];
    shaders.holdsPixelShader = marked[1];
    for (int bank = 0; bank < 2; ++bank) {
        if (!marked[bank]) continue;
        // Both float masks have the same size, so each is filled only to its own bank's limit;
        // set() could mark registers that a shorter bank lacks.
        for (int i = 0; i < limits[bank]; ++i) shaders.floatMask[bank].set(size_t(i));
        shaders.intMask[bank].set();
        shaders.boolMask[bank].set();
    }
}

// The held registers of a bank as runs, so a whole bank costs one call.
template <size_t Bits>
void ListRuns(const std::bitset<Bits>& mask, std::vector<StateList::Run>& runs) {
    // With bits 2, 3, 4 and 7 set, the result is {2, 3} and {7, 1}, each a start and a count. An
    // empty mask gives no runs, so nothing is copied or set for it.
    for (size_t i = 0; i < Bits;) {
        if (!mask[i]) {
            ++i;
            continue;
        }
        size_t end = i;
        while (end < Bits && mask[end]) ++end;
        runs.push_back({uint16_t(i), uint16_t(end - i)});
        // The bit at end is either clear or past the mask, so the search can resume there without
        // missing or repeating a register.
        i = end;
    }
}

// Flattens the masks into the short lists that Capture and Apply walk. Transforms, lights and the
// single flags are left out; those are read from the mask directly, which lets blocks of one type
// share a list even when their transforms and lights differ.
StateList ListOf(const StateMask& mask, const ShaderBlockState& shaders) {
    StateList list;
    for (DWORD rs = 0; rs < D3DRS_COUNT; ++rs)
        if (mask.renderStates[rs]) list.renderStates.push_back(uint16_t(rs));
    // Stage and state are packed into one number. Stage 2, state 1 becomes 2 * D3DTSS_COUNT + 1;
    // dividing by D3DTSS_COUNT gives back 2 and the remainder gives 1. Readers must use the same
    // factor.
    for (int stage = 0; stage < kMaxStages; ++stage)
        for (DWORD ts = 0; ts < D3DTSS_COUNT; ++ts)
            if (mask.stageStates[stage][ts]) list.stageStates.push_back(uint16_t(stage * D3DTSS_COUNT + ts));
    for (int sampler = 0; sampler < kMaxSamplers; ++sampler) {
        for (DWORD ss = 0; ss < D3DSAMP_COUNT; ++ss)
            if (mask.samplerStates[sampler][ss]) list.samplerStates.push_back(uint16_t(sampler * D3DSAMP_COUNT + ss));
        // A texture shares this list with the sampler states and is told apart by the kTexture
        // bit, so no packed sampler state may reach that bit.
        if (mask.textures[sampler]) list.samplerStates.push_back(uint16_t(StateList::kTexture | sampler));
    }
    for (int i = 0; i < kMaxStreams; ++i)
        if (mask.streams[i]) list.streams.push_back(uint8_t(i));
    for (int i = 0; i < 6; ++i)
        if (mask.clipPlanes[i]) list.clipPlanes.push_back(uint8_t(i));
    for (int bank = 0; bank < 2; ++bank) {
        ListRuns(shaders.floatMask[bank], list.floats[bank]);
        ListRuns(shaders.intMask[bank], list.ints[bank]);
        ListRuns(shaders.boolMask[bank], list.bools[bank]);
    }
    return list;
}

// Every block of a type holds the same states, so their masks and list are made once.
struct TypeEntries {
    StateMask mask;
    ShaderBlockState shaders;  // only the masks and what the block holds
    StateList list;
};

const TypeEntries& EntriesOf(D3DSTATEBLOCKTYPE type) {
    // Built on the first call and kept until exit, so blocks can hold a bare pointer to an entry's
    // list.
    static const auto types = [] {
        // make_unique value-initializes the entries. MarkType depends on that, since for pixel and
        // vertex blocks it never writes the texture, stream or clip plane marks.
        auto made = std::make_unique<std::array<TypeEntries, 3>>();
        for (int i = 0; i < 3; ++i) {
            TypeEntries& entries = (*made)[i];
            MarkType(D3DSTATEBLOCKTYPE(D3DSBT_ALL + i), entries.mask, entries.shaders);
            entries.list = ListOf(entries.mask, entries.shaders);
        }
        return made;
    }();
    // The type must be D3DSBT_ALL, D3DSBT_PIXELSTATE or D3DSBT_VERTEXSTATE, numbered 1 to 3, which
    // gives index 0 to 2. Nothing here checks it.
    return (*types)[type - D3DSBT_ALL];
}

template <typename Bank>
void CopyRuns(const std::vector<StateList::Run>& runs, const Bank& from, Bank& to) {
    // Registers keep their index in both banks, and those outside the runs are left untouched in
    // the target.
    for (StateList::Run run : runs)
        std::copy(from.begin() + run.start, from.begin() + run.start + run.count, to.begin() + run.start);
}

}  // namespace

// Needs an attached device and replaces any marks made before. It only decides what is held; the
// values come from Capture.
void StateBlock::MarkAll(D3DSTATEBLOCKTYPE type) {
    const TypeEntries& entries = EntriesOf(type);
    mask = entries.mask;
    // The shader fields are copied one by one because the shared entry's shader and register
    // values are not filled in; assigning the whole struct would overwrite this block's values
    // with them.
    shaders.holdsVertexShader = entries.shaders.holdsVertexShader;
    shaders.holdsPixelShader = entries.shaders.holdsPixelShader;
    for (int bank = 0; bank < 2; ++bank) {
        shaders.floatMask[bank] = entries.shaders.floatMask[bank];
        shaders.intMask[bank] = entries.shaders.intMask[bank];
        shaders.boolMask[bank] = entries.shaders.boolMask[bank];
    }
    // Only transforms the device has stored at this moment are marked. One first set later is not
    // added by Capture or restored by Apply.
    if (type == D3DSBT_ALL)
        device_->state().transforms.ForEach([&](DWORD t, const D3DXMATRIX&) { mask.transforms.insert(t); });
    // Lights are a snapshot in the same way. Definition and enable flag have separate marks, since
    // a block can hold one without the other.
    if (type == D3DSBT_ALL || type == D3DSBT_VERTEXSTATE)
        for (const auto& entry : device_->state().lights) {
            mask.lights.insert(entry.first);
            mask.lightEnables.insert(entry.first);
        }
    list_ = &entries.list;
}

// Used for blocks that have no shared list, on their first Capture or Apply. The list is a
// snapshot of the marks: with list_ set it is not rebuilt there, so marking must be finished by
// then.
void StateBlock::ListEntries() {
    ownList_ = std::make_unique<const StateList>(ListOf(mask, shaders));
    list_ = ownList_.get();
}

HRESULT StateBlock::Capture() {
    if (!device_) return D3DERR_INVALIDCALL;
    if (!list_) ListEntries();
    const StateList& list = *list_;
    const DeviceState& current = device_->state();
    for (uint16_t rs : list.renderStates) state.renderStates[rs] = current.renderStates[rs];
    // Undoes the packing done in ListOf.
    for (uint16_t entry : list.stageStates) {
        int stage = entry / D3DTSS_COUNT, ts = entry % D3DTSS_COUNT;
        state.stageStates[stage][ts] = current.stageStates[stage][ts];
    }
    for (uint16_t entry : list.samplerStates) {
        if (entry & StateList::kTexture) {
            int sampler = entry & ~StateList::kTexture;
            state.textures[sampler] = current.textures[sampler];
        } else {
            int sampler = entry / D3DSAMP_COUNT, ss = entry % D3DSAMP_COUNT;
            state.samplerStates[sampler][ss] = current.samplerStates[sampler][ss];
        }
    }
    if (mask.vertexFormat) {
        state.declaration = current.declaration;
        state.fvf = current.fvf;
    }
    for (uint8_t i : list.streams) state.streams[i] = current.streams[i];
    if (mask.indices) state.indices = current.indices;
    // Walks the marks made earlier, not the device's transforms. If the device has no value for a
    // marked one, the block keeps what it had.
    for (DWORD t : mask.transforms) {
        if (const D3DXMATRIX* found = current.transforms.Find(t)) state.transforms.Set(t, *found);
    }
    if (mask.viewport) state.viewport = current.viewport;
    if (mask.material) state.material = current.material;
    // A light the device does not know leaves the block's copy alone. Indexing state.lights
    // creates the entry when the block has none yet.
    for (DWORD l : mask.lights) {
        auto found = current.lights.find(l);
        if (found != current.lights.end()) state.lights[l].light = found->second.light;
    }
    for (DWORD l : mask.lightEnables) {
        auto found = current.lights.find(l);
        if (found != current.lights.end()) state.lights[l].enabled = found->second.enabled;
    }
    for (uint8_t i : list.clipPlanes) state.clipPlanes[i] = current.clipPlanes[i];
    if (mask.scissor) state.scissor = current.scissor;
    CaptureShaders();
    return D3D_OK;
}

// Relies on Capture having checked device_ and filled list_; neither is tested again here.
void StateBlock::CaptureShaders() {
    const Device& d = *device_;
    const StateList& list = *list_;
    if (shaders.holdsVertexShader) shaders.vertexShader = d.vertexShader_;
    if (shaders.holdsPixelShader) shaders.pixelShader = d.pixelShader_;
    for (int bank = 0; bank < 2; ++bank) {
        CopyRuns(list.floats[bank], d.shaderFloats_[bank], shaders.floats[bank]);
        CopyRuns(list.ints[bank], d.shaderInts_[bank], shaders.ints[bank]);
        CopyRuns(list.bools[bank], d.shaderBools_[bank], shaders.bools[bank]);
    }
}

HRESULT StateBlock::Apply() {
    // While the device records, its setters feed the block being recorded, so applying then would
    // write these values into that block instead of the device.
    if (!device_ || device_->recording()) return D3DERR_INVALIDCALL;
    if (!list_) ListEntries();
    const StateList& list = *list_;
    Device& d = *device_;
    for (uint16_t rs : list.renderStates) d.SetRenderState(D3DRENDERSTATETYPE(rs), state.renderStates[rs]);
    for (uint16_t entry : list.stageStates) {
        DWORD stage = entry / D3DTSS_COUNT, ts = entry % D3DTSS_COUNT;
        d.SetTextureStageState(stage, D3DTEXTURESTAGESTATETYPE(ts), state.stageStates[stage][ts]);
    }
    for (uint16_t entry : list.samplerStates) {
        if (entry & StateList::kTexture) {
            DWORD sampler = entry & ~StateList::kTexture;
            // A null or no longer valid texture clears the sampler; it does not leave the previous
            // texture bound.
            BaseTexture* texture = AsBaseTexture(state.textures[sampler].Get());
            // A texture whose device went away is not set again.
            d.SetTexture(SamplerNumber(int(sampler)),
                         texture && texture->valid() ? state.textures[sampler].Get() : nullptr);
        } else {
            DWORD sampler = entry / D3DSAMP_COUNT, ss = entry % D3DSAMP_COUNT;
            d.SetSamplerState(SamplerNumber(int(sampler)), D3DSAMPLERSTATETYPE(ss), state.samplerStates[sampler][ss]);
        }
    }
    // Each of these calls replaces the device's vertex format, so only one is made; a second would
    // override the first.
    if (mask.vertexFormat) {
        if (state.declaration) d.SetVertexDeclaration(state.declaration.Get());
        else d.SetFVF(state.fvf);
    }
    for (uint8_t i : list.streams)
        d.SetStreamSource(i, state.streams[i].buffer.Get(), state.streams[i].offset, state.streams[i].stride);
    if (mask.indices) d.SetIndices(state.indices.Get());
    for (DWORD t : mask.transforms) {
        if (const D3DXMATRIX* found = state.transforms.Find(t)) d.SetTransform(D3DTRANSFORMSTATETYPE(t), found);
    }
    if (mask.viewport) d.SetViewport(&state.viewport);
    if (mask.material) d.SetMaterial(&state.material);
    // Definitions go before the enable flags, so a light held with both is already described when
    // it is switched on.
    for (DWORD l : mask.lights) {
        auto found = state.lights.find(l);
        if (found != state.lights.end()) d.SetLight(l, &found->second.light);
    }
    for (DWORD l : mask.lightEnables) {
        auto found = state.lights.find(l);
        if (found != state.lights.end()) d.LightEnable(l, found->second.enabled);
    }
    for (uint8_t i : list.clipPlanes) d.SetClipPlane(DWORD(i), state.clipPlanes[i].data());
    if (mask.scissor) d.SetScissorRect(&state.scissor);
    ApplyShaders();
    return D3D_OK;
}

void StateBlock::ApplyShaders() {
    Device& d = *device_;
    const StateList& list = *list_;
    // A null shader is passed on as well, which puts that stage back to fixed function.
    if (shaders.holdsVertexShader) d.SetVertexShader(shaders.vertexShader.Get());
    if (shaders.holdsPixelShader) d.SetPixelShader(shaders.pixelShader.Get());
    const ShaderBlockState& s = shaders;
    // Each run becomes one call: the pointer is to the first value of the first register and n
    // counts registers, not values. A float run {4, 2} sends registers 4 and 5, eight floats.
    // Booleans have one value per register and so need no inner index.
    for (auto [at, n] : list.floats[0]) d.SetVertexShaderConstantF(at, &s.floats[0][at][0], n);
    for (auto [at, n] : list.floats[1]) d.SetPixelShaderConstantF(at, &s.floats[1][at][0], n);
    for (auto [at, n] : list.ints[0]) d.SetVertexShaderConstantI(at, &s.ints[0][at][0], n);
    for (auto [at, n] : list.ints[1]) d.SetPixelShaderConstantI(at, &s.ints[1][at][0], n);
    for (auto [at, n] : list.bools[0]) d.SetVertexShaderConstantB(at, &s.bools[0][at], n);
    for (auto [at, n] : list.bools[1]) d.SetPixelShaderConstantB(at, &s.bools[1][at], n);
}

}  // namespace vantor::d3d9
