// State names and their value names.
#include "platform/d3dxeffect/effect_states.h"

#include <cstdlib>
#include <cstring>

namespace vantor::d3dxeffect {

struct ValueName {
    const char* name;  // null ends a list
    DWORD value;
};

namespace {

// clang-format off
const ValueName kBools[] = {{"TRUE", 1}, {"FALSE", 0}, {nullptr, 0}};
const ValueName kBlends[] = {
    {"ZERO", D3DBLEND_ZERO}, {"ONE", D3DBLEND_ONE}, {"SRCCOLOR", D3DBLEND_SRCCOLOR},
    {"INVSRCCOLOR", D3DBLEND_INVSRCCOLOR}, {"SRCALPHA", D3DBLEND_SRCALPHA}, {"INVSRCALPHA", D3DBLEND_INVSRCALPHA},
    {"DESTALPHA", D3DBLEND_DESTALPHA}, {"INVDESTALPHA", D3DBLEND_INVDESTALPHA}, {"DESTCOLOR", D3DBLEND_DESTCOLOR},
    {"INVDESTCOLOR", D3DBLEND_INVDESTCOLOR}, {"SRCALPHASAT", D3DBLEND_SRCALPHASAT}, {nullptr, 0}};
const ValueName kBlendOps[] = {{"ADD", D3DBLENDOP_ADD}, {"SUBTRACT", D3DBLENDOP_SUBTRACT},
                               {"REVSUBTRACT", D3DBLENDOP_REVSUBTRACT}, {"MIN", D3DBLENDOP_MIN},
                               {"MAX", D3DBLENDOP_MAX}, {nullptr, 0}};
const ValueName kCompares[] = {
    {"NEVER", D3DCMP_NEVER}, {"LESS", D3DCMP_LESS}, {"EQUAL", D3DCMP_EQUAL}, {"LESSEQUAL", D3DCMP_LESSEQUAL},
    {"GREATER", D3DCMP_GREATER}, {"NOTEQUAL", D3DCMP_NOTEQUAL}, {"GREATEREQUAL", D3DCMP_GREATEREQUAL},
    {"ALWAYS", D3DCMP_ALWAYS}, {nullptr, 0}};
const ValueName kStencilOps[] = {
    {"KEEP", D3DSTENCILOP_KEEP}, {"ZERO", D3DSTENCILOP_ZERO}, {"REPLACE", D3DSTENCILOP_REPLACE},
    {"INCRSAT", D3DSTENCILOP_INCRSAT}, {"DECRSAT", D3DSTENCILOP_DECRSAT}, {"INVERT", D3DSTENCILOP_INVERT},
    {"INCR", D3DSTENCILOP_INCR}, {"DECR", D3DSTENCILOP_DECR}, {nullptr, 0}};
const ValueName kCulls[] = {{"NONE", D3DCULL_NONE}, {"CW", D3DCULL_CW}, {"CCW", D3DCULL_CCW}, {nullptr, 0}};
const ValueName kFills[] = {{"POINT", D3DFILL_POINT}, {"WIREFRAME", D3DFILL_WIREFRAME}, {"SOLID", D3DFILL_SOLID},
                            {nullptr, 0}};
const ValueName kShades[] = {{"FLAT", D3DSHADE_FLAT}, {"GOURAUD", D3DSHADE_GOURAUD}, {"PHONG", D3DSHADE_PHONG},
                             {nullptr, 0}};
const ValueName kZBuffers[] = {{"TRUE", 1}, {"FALSE", 0}, {"USEW", 2}, {nullptr, 0}};
const ValueName kColorWrites[] = {{"RED", D3DCOLORWRITEENABLE_RED}, {"GREEN", D3DCOLORWRITEENABLE_GREEN},
                                  {"BLUE", D3DCOLORWRITEENABLE_BLUE}, {"ALPHA", D3DCOLORWRITEENABLE_ALPHA},
                                  {nullptr, 0}};
const ValueName kTextureOps[] = {
    {"DISABLE", D3DTOP_DISABLE}, {"SELECTARG1", D3DTOP_SELECTARG1}, {"SELECTARG2", D3DTOP_SELECTARG2},
    {"MODULATE", D3DTOP_MODULATE}, {"MODULATE2X", D3DTOP_MODULATE2X}, {"MODULATE4X", D3DTOP_MODULATE4X},
    {"ADD", D3DTOP_ADD}, {"ADDSIGNED", D3DTOP_ADDSIGNED}, {"ADDSIGNED2X", D3DTOP_ADDSIGNED2X},
    {"SUBTRACT", D3DTOP_SUBTRACT}, {"ADDSMOOTH", D3DTOP_ADDSMOOTH},
    {"BLENDDIFFUSEALPHA", D3DTOP_BLENDDIFFUSEALPHA}, {"BLENDTEXTUREALPHA", D3DTOP_BLENDTEXTUREALPHA},
    {"BLENDFACTORALPHA", D3DTOP_BLENDFACTORALPHA}, {"BLENDCURRENTALPHA", D3DTOP_BLENDCURRENTALPHA},
    {"DOTPRODUCT3", D3DTOP_DOTPRODUCT3}, {"MULTIPLYADD", D3DTOP_MULTIPLYADD}, {"LERP", D3DTOP_LERP},
    {nullptr, 0}};
const ValueName kTextureArgs[] = {
    {"DIFFUSE", D3DTA_DIFFUSE}, {"CURRENT", D3DTA_CURRENT}, {"TEXTURE", D3DTA_TEXTURE}, {"TFACTOR", D3DTA_TFACTOR},
    {"SPECULAR", D3DTA_SPECULAR}, {"TEMP", D3DTA_TEMP}, {"CONSTANT", D3DTA_CONSTANT},
    {"COMPLEMENT", D3DTA_COMPLEMENT}, {"ALPHAREPLICATE", D3DTA_ALPHAREPLICATE}, {nullptr, 0}};
const ValueName kFilters[] = {{"NONE", D3DTEXF_NONE}, {"POINT", D3DTEXF_POINT}, {"LINEAR", D3DTEXF_LINEAR},
                              {"ANISOTROPIC", D3DTEXF_ANISOTROPIC}, {nullptr, 0}};
const ValueName kAddresses[] = {{"WRAP", D3DTADDRESS_WRAP}, {"MIRROR", D3DTADDRESS_MIRROR},
                                {"CLAMP", D3DTADDRESS_CLAMP}, {"BORDER", D3DTADDRESS_BORDER},
                                {"MIRRORONCE", D3DTADDRESS_MIRRORONCE}, {nullptr, 0}};
const ValueName kNoValues[] = {{nullptr, 0}};

struct NamedState {
    const char* name;
    StateKind kind;
    DWORD number;
    const ValueName* values;
};

const NamedState kStates[] = {
    {"ZEnable", StateKind::kRender, D3DRS_ZENABLE, kZBuffers},
    {"FillMode", StateKind::kRender, D3DRS_FILLMODE, kFills},
    {"ShadeMode", StateKind::kRender, D3DRS_SHADEMODE, kShades},
    {"ZWriteEnable", StateKind::kRender, D3DRS_ZWRITEENABLE, kBools},
    {"AlphaTestEnable", StateKind::kRender, D3DRS_ALPHATESTENABLE, kBools},
    {"SrcBlend", StateKind::kRender, D3DRS_SRCBLEND, kBlends},
    {"DestBlend", StateKind::kRender, D3DRS_DESTBLEND, kBlends},
    {"CullMode", StateKind::kRender, D3DRS_CULLMODE, kCulls},
    {"ZFunc", StateKind::kRender, D3DRS_ZFUNC, kCompares},
    {"AlphaRef", StateKind::kRender, D3DRS_ALPHAREF, kNoValues},
    {"AlphaFunc", StateKind::kRender, D3DRS_ALPHAFUNC, kCompares},
    {"AlphaBlendEnable", StateKind::kRender, D3DRS_ALPHABLENDENABLE, kBools},
    {"FogEnable", StateKind::kRender, D3DRS_FOGENABLE, kBools},
    {"SpecularEnable", StateKind::kRender, D3DRS_SPECULARENABLE, kBools},
    {"StencilEnable", StateKind::kRender, D3DRS_STENCILENABLE, kBools},
    {"StencilFail", StateKind::kRender, D3DRS_STENCILFAIL, kStencilOps},
    {"StencilZFail", StateKind::kRender, D3DRS_STENCILZFAIL, kStencilOps},
    {"StencilPass", StateKind::kRender, D3DRS_STENCILPASS, kStencilOps},
    {"StencilFunc", StateKind::kRender, D3DRS_STENCILFUNC, kCompares},
    {"StencilRef", StateKind::kRender, D3DRS_STENCILREF, kNoValues},
    {"StencilMask", StateKind::kRender, D3DRS_STENCILMASK, kNoValues},
    {"StencilWriteMask", StateKind::kRender, D3DRS_STENCILWRITEMASK, kNoValues},
    {"TextureFactor", StateKind::kRender, D3DRS_TEXTUREFACTOR, kNoValues},
    {"Lighting", StateKind::kRender, D3DRS_LIGHTING, kBools},
    {"Ambient", StateKind::kRender, D3DRS_AMBIENT, kNoValues},
    {"NormalizeNormals", StateKind::kRender, D3DRS_NORMALIZENORMALS, kBools},
    {"ColorVertex", StateKind::kRender, D3DRS_COLORVERTEX, kBools},
    {"ClipPlaneEnable", StateKind::kRender, D3DRS_CLIPPLANEENABLE, kNoValues},
    {"ColorWriteEnable", StateKind::kRender, D3DRS_COLORWRITEENABLE, kColorWrites},
    {"BlendOp", StateKind::kRender, D3DRS_BLENDOP, kBlendOps},
    {"TwoSidedStencilMode", StateKind::kRender, D3DRS_TWOSIDEDSTENCILMODE, kBools},
    {"CCW_StencilFail", StateKind::kRender, D3DRS_CCW_STENCILFAIL, kStencilOps},
    {"CCW_StencilZFail", StateKind::kRender, D3DRS_CCW_STENCILZFAIL, kStencilOps},
    {"CCW_StencilPass", StateKind::kRender, D3DRS_CCW_STENCILPASS, kStencilOps},
    {"CCW_StencilFunc", StateKind::kRender, D3DRS_CCW_STENCILFUNC, kCompares},
    {"DepthBias", StateKind::kRender, D3DRS_DEPTHBIAS, kNoValues},
    {"SlopeScaleDepthBias", StateKind::kRender, D3DRS_SLOPESCALEDEPTHBIAS, kNoValues},
    {"ColorOp", StateKind::kStage, D3DTSS_COLOROP, kTextureOps},
    {"ColorArg0", StateKind::kStage, D3DTSS_COLORARG0, kTextureArgs},
    {"ColorArg1", StateKind::kStage, D3DTSS_COLORARG1, kTextureArgs},
    {"ColorArg2", StateKind::kStage, D3DTSS_COLORARG2, kTextureArgs},
    {"AlphaOp", StateKind::kStage, D3DTSS_ALPHAOP, kTextureOps},
    {"AlphaArg0", StateKind::kStage, D3DTSS_ALPHAARG0, kTextureArgs},
    {"AlphaArg1", StateKind::kStage, D3DTSS_ALPHAARG1, kTextureArgs},
    {"AlphaArg2", StateKind::kStage, D3DTSS_ALPHAARG2, kTextureArgs},
    {"ResultArg", StateKind::kStage, D3DTSS_RESULTARG, kTextureArgs},
    {"TexCoordIndex", StateKind::kStage, D3DTSS_TEXCOORDINDEX, kNoValues},
    {"TextureTransformFlags", StateKind::kStage, D3DTSS_TEXTURETRANSFORMFLAGS, kNoValues},
    {"AddressU", StateKind::kSampler, D3DSAMP_ADDRESSU, kAddresses},
    {"AddressV", StateKind::kSampler, D3DSAMP_ADDRESSV, kAddresses},
    {"AddressW", StateKind::kSampler, D3DSAMP_ADDRESSW, kAddresses},
    {"BorderColor", StateKind::kSampler, D3DSAMP_BORDERCOLOR, kNoValues},
    {"MagFilter", StateKind::kSampler, D3DSAMP_MAGFILTER, kFilters},
    {"MinFilter", StateKind::kSampler, D3DSAMP_MINFILTER, kFilters},
    {"MipFilter", StateKind::kSampler, D3DSAMP_MIPFILTER, kFilters},
    {"MaxAnisotropy", StateKind::kSampler, D3DSAMP_MAXANISOTROPY, kNoValues},
    {"Texture", StateKind::kTexture, 0, nullptr},
    {"Sampler", StateKind::kSamplerObject, 0, nullptr},
    {"VertexShader", StateKind::kVertexShader, 0, nullptr},
    {"PixelShader", StateKind::kPixelShader, 0, nullptr},
    {"VertexShaderConstant", StateKind::kVertexConstant, 0, nullptr},
    {"VertexShaderConstantF", StateKind::kVertexConstant, 0, nullptr},
    {"VertexShaderConstant4", StateKind::kVertexConstant, 0, nullptr},
    {"PixelShaderConstant", StateKind::kPixelConstant, 0, nullptr},
    {"PixelShaderConstantF", StateKind::kPixelConstant, 0, nullptr},
    {"PixelShaderConstant4", StateKind::kPixelConstant, 0, nullptr},
    {"WorldTransform", StateKind::kTransform, D3DTS_WORLD, nullptr},
    {"ViewTransform", StateKind::kTransform, D3DTS_VIEW, nullptr},
    {"ProjectionTransform", StateKind::kTransform, D3DTS_PROJECTION, nullptr},
};
// clang-format on

bool NamedValue(const ValueName* values, const std::string& name, DWORD& out) {
    // The prefixed forms are taken too: D3DBLEND_ONE, D3DCULL_NONE.
    std::string bare = name;
    size_t underscore = name.find('_');
    if ((name.compare(0, 3, "D3D") == 0 || name.compare(0, 3, "d3d") == 0) && underscore != std::string::npos)
        bare = name.substr(underscore + 1);
    for (const ValueName* v = values; v && v->name; ++v)
        if (SameName(bare, v->name)) {
            out = v->value;
            return true;
        }
    return false;
}

}  // namespace

bool FindState(const std::string& name, StateInfo& out) {
    for (const NamedState& s : kStates)
        if (SameName(name, s.name)) {
            out = {s.kind, s.number, s.values};
            return true;
        }
    return false;
}

bool StateValue(const StateInfo& state, const FxValue& value, DWORD& out) {
    if (value.kind == FxValue::Kind::kNumbers && value.numbers.size() == 1) {
        float f = value.numbers[0];
        // Float states (depth bias) take their bits; the rest take the number.
        if (state.kind == StateKind::kRender &&
            (state.number == D3DRS_DEPTHBIAS || state.number == D3DRS_SLOPESCALEDEPTHBIAS)) {
            std::memcpy(&out, &f, 4);
        } else {
            out = f < 0 ? DWORD(int32_t(f)) : DWORD(f);
        }
        return true;
    }
    if (value.kind != FxValue::Kind::kName) return false;
    DWORD combined = 0;
    size_t start = 0;
    while (start <= value.text.size()) {
        size_t bar = value.text.find('|', start);
        std::string part = value.text.substr(start, bar == std::string::npos ? std::string::npos : bar - start);
        DWORD one = 0;
        if (!part.empty() && std::isdigit(static_cast<unsigned char>(part[0]))) {
            one = DWORD(std::strtoul(part.c_str(), nullptr, 0));
        } else if (!NamedValue(state.values, part, one) && !NamedValue(kBools, part, one)) {
            return false;
        }
        combined |= one;
        if (bar == std::string::npos) break;
        start = bar + 1;
    }
    out = combined;
    return true;
}

}  // namespace vantor::d3dxeffect
