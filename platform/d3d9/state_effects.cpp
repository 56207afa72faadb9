// What each render state touches: GL state, the program key, a uniform group, or nothing the
// device draws with. A change marks only those.
#include "platform/d3d9/device_internal.h"

namespace vantor::d3d9 {

namespace {

// The values are separate bits, so one state can have several effects at once.
enum Effect : unsigned {
    kNone = 0,
    kGl = 1,      // ApplyRenderStates
    kKey = 2,     // the generated program
    kLights = 4,  // uniform groups
    kRenderValues = 8,
    kTransforms = 16,
};

unsigned EffectOf(D3DRENDERSTATETYPE state) {
    // The sixteen wrap states lie in two separate number ranges, so a single test from WRAP0 to
    // WRAP15 would also catch the unrelated states between them.
    if (state >= D3DRS_WRAP0 && state <= D3DRS_WRAP7) return kKey;
    if (state >= D3DRS_WRAP8 && state <= D3DRS_WRAP15) return kKey;
    switch (state) {
        case D3DRS_ZENABLE:
        case D3DRS_FILLMODE:
        case D3DRS_ZWRITEENABLE:
        case D3DRS_SRCBLEND:
        case D3DRS_DESTBLEND:
        case D3DRS_CULLMODE:
        case D3DRS_ZFUNC:
        case D3DRS_ALPHABLENDENABLE:
        case D3DRS_STENCILENABLE:
        case D3DRS_STENCILFAIL:
        case D3DRS_STENCILZFAIL:
        case D3DRS_STENCILPASS:
        case D3DRS_STENCILFUNC:
        case D3DRS_STENCILREF:
        case D3DRS_STENCILMASK:
        case D3DRS_STENCILWRITEMASK:
        case D3DRS_COLORWRITEENABLE:
        case D3DRS_BLENDOP:
        case D3DRS_SCISSORTESTENABLE:
        case D3DRS_SLOPESCALEDEPTHBIAS:
        case D3DRS_DEPTHBIAS:
        case D3DRS_TWOSIDEDSTENCILMODE:
        case D3DRS_CCW_STENCILFAIL:
        case D3DRS_CCW_STENCILZFAIL:
        case D3DRS_CCW_STENCILPASS:
        case D3DRS_CCW_STENCILFUNC:
        case D3DRS_BLENDFACTOR:
        case D3DRS_SEPARATEALPHABLENDENABLE:
        case D3DRS_SRCBLENDALPHA:
        case D3DRS_DESTBLENDALPHA:
        case D3DRS_BLENDOPALPHA: return kGl;
        // These are part of the key, so a change can call for a different program, not just new
        // uniform values.
        case D3DRS_SHADEMODE:
        case D3DRS_LIGHTING:
        case D3DRS_SPECULARENABLE:
        case D3DRS_LOCALVIEWER:
        case D3DRS_NORMALIZENORMALS:
        case D3DRS_COLORVERTEX:
        case D3DRS_DIFFUSEMATERIALSOURCE:
        case D3DRS_SPECULARMATERIALSOURCE:
        case D3DRS_AMBIENTMATERIALSOURCE:
        case D3DRS_EMISSIVEMATERIALSOURCE:
        case D3DRS_FOGENABLE:
        case D3DRS_RANGEFOGENABLE:
        case D3DRS_ALPHATESTENABLE:
        case D3DRS_POINTSPRITEENABLE:
        case D3DRS_POINTSCALEENABLE:
        case D3DRS_VERTEXBLEND:
        case D3DRS_INDEXEDVERTEXBLENDENABLE: return kKey;
        // Gives 2 | 1 = 3, so MarkRenderState sets both dirty flags.
        case D3DRS_CLIPPLANEENABLE: return kKey | kGl;
        case D3DRS_FOGTABLEMODE:
        case D3DRS_FOGVERTEXMODE: return kKey | kRenderValues;  // vertex or table is code; the equation a uniform
        case D3DRS_AMBIENT: return kLights;
        // UploadUniforms sends these as plain values. Changing the alpha reference or function
        // therefore keeps the program, while D3DRS_ALPHATESTENABLE above is in the key.
        case D3DRS_FOGCOLOR:
        case D3DRS_FOGSTART:
        case D3DRS_FOGEND:
        case D3DRS_FOGDENSITY:
        case D3DRS_TEXTUREFACTOR:
        case D3DRS_ALPHAREF:
        case D3DRS_ALPHAFUNC:
        case D3DRS_POINTSIZE:
        case D3DRS_POINTSIZE_MIN:
        case D3DRS_POINTSIZE_MAX:
        case D3DRS_POINTSCALE_A:
        case D3DRS_POINTSCALE_B:
        case D3DRS_POINTSCALE_C: return kRenderValues;
        default: return kNone;  // LASTPIXEL is read by each draw; the rest change nothing we draw
    }
}

}  // namespace

// The tests are independent, not a chain, because effects combine. D3DRS_FOGTABLEMODE gives 2 | 8
// = 10, which marks the pipeline and bumps the render value group.
void Device::MarkRenderState(D3DRENDERSTATETYPE state) {
    unsigned effect = EffectOf(state);
    if (effect & kGl) renderStatesDirty_ = true;
    if (effect & kKey) pipelineDirty_ = true;
    // Nothing is uploaded here. Each program remembers the group version it last received, and
    // UploadUniforms sends the group again when the two differ, so a program not in use now still
    // catches up when it is next uploaded to.
    if (effect & kLights) BumpGroup(kLightGroup);
    if (effect & kRenderValues) BumpGroup(kRenderValueGroup);
    if (effect & kTransforms) BumpGroup(kTransformGroup);
}

}  // namespace vantor::d3d9
