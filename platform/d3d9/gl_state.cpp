// Render and sampler states to GL: only real changes reach GL, through the device's cache
// of what it last set.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "platform/d3d9/device_internal.h"

namespace vantor::d3d9 {

namespace {

// Direct3D passes float states such as the depth bias as the raw bits of a DWORD. Copying the
// bytes gives the float back without breaking aliasing rules: 0x3F800000 becomes 1.0, where a
// plain cast would give 1065353216.
inline float BitsFloat(DWORD bits) {
    float value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

// The BOTHSRCALPHA pair has no single GL factor, so ApplyRenderStates splits it into two plain
// factors before calling here. A value outside the table becomes GL_ONE.
GLenum GlBlend(DWORD blend) {
    switch (blend) {
        case D3DBLEND_ZERO: return GL_ZERO;
        case D3DBLEND_ONE: return GL_ONE;
        case D3DBLEND_SRCCOLOR: return GL_SRC_COLOR;
        case D3DBLEND_INVSRCCOLOR: return GL_ONE_MINUS_SRC_COLOR;
        case D3DBLEND_SRCALPHA: return GL_SRC_ALPHA;
        case D3DBLEND_INVSRCALPHA: return GL_ONE_MINUS_SRC_ALPHA;
        case D3DBLEND_DESTALPHA: return GL_DST_ALPHA;
        case D3DBLEND_INVDESTALPHA: return GL_ONE_MINUS_DST_ALPHA;
        case D3DBLEND_DESTCOLOR: return GL_DST_COLOR;
        case D3DBLEND_INVDESTCOLOR: return GL_ONE_MINUS_DST_COLOR;
        case D3DBLEND_SRCALPHASAT: return GL_SRC_ALPHA_SATURATE;
        case D3DBLEND_BLENDFACTOR: return GL_CONSTANT_COLOR;
        case D3DBLEND_INVBLENDFACTOR: return GL_ONE_MINUS_CONSTANT_COLOR;
        default: return GL_ONE;
    }
}

GLenum GlBlendOp(DWORD op) {
    switch (op) {
        case D3DBLENDOP_SUBTRACT: return GL_FUNC_SUBTRACT;
        case D3DBLENDOP_REVSUBTRACT: return GL_FUNC_REVERSE_SUBTRACT;
        case D3DBLENDOP_MIN: return GL_MIN;
        case D3DBLENDOP_MAX: return GL_MAX;
        default: return GL_FUNC_ADD;
    }
}

GLenum GlCompare(DWORD func) {
    switch (func) {
        case D3DCMP_NEVER: return GL_NEVER;
        case D3DCMP_LESS: return GL_LESS;
        case D3DCMP_EQUAL: return GL_EQUAL;
        case D3DCMP_LESSEQUAL: return GL_LEQUAL;
        case D3DCMP_GREATER: return GL_GREATER;
        case D3DCMP_NOTEQUAL: return GL_NOTEQUAL;
        case D3DCMP_GREATEREQUAL: return GL_GEQUAL;
        default: return GL_ALWAYS;
    }
}

// The two APIs use INCR for different things: Direct3D's INCR wraps from 255 to 0 while GL_INCR
// stops at 255. That is why the INCRSAT and DECRSAT forms map to GL's plain names and the plain
// forms to the WRAP names.
GLenum GlStencilOp(DWORD op) {
    switch (op) {
        case D3DSTENCILOP_ZERO: return GL_ZERO;
        case D3DSTENCILOP_REPLACE: return GL_REPLACE;
        case D3DSTENCILOP_INCRSAT: return GL_INCR;
        case D3DSTENCILOP_DECRSAT: return GL_DECR;
        case D3DSTENCILOP_INVERT: return GL_INVERT;
        case D3DSTENCILOP_INCR: return GL_INCR_WRAP;
        case D3DSTENCILOP_DECR: return GL_DECR_WRAP;
        default: return GL_KEEP;
    }
}

GLint GlAddress(DWORD mode) {
    switch (mode) {
        case D3DTADDRESS_MIRROR: return GL_MIRRORED_REPEAT;
        case D3DTADDRESS_CLAMP: return GL_CLAMP_TO_EDGE;
        case D3DTADDRESS_BORDER: return GL_CLAMP_TO_BORDER;
        case D3DTADDRESS_MIRRORONCE: return GL_CLAMP_TO_EDGE;  // the program mirrors the coordinate once
        default: return GL_REPEAT;
    }
}

// Combines two Direct3D states into GL's single minifying filter. Anisotropic filtering compares
// above D3DTEXF_LINEAR and so counts as linear here; its strength is set apart in ApplySamplers.
// With no mip filter the result has no MIPMAP part, so GL samples the base level only.
GLint GlMinFilter(DWORD minFilter, DWORD mipFilter) {
    bool linear = minFilter >= D3DTEXF_LINEAR;
    if (mipFilter == D3DTEXF_NONE) return linear ? GL_LINEAR : GL_NEAREST;
    if (mipFilter == D3DTEXF_POINT) return linear ? GL_LINEAR_MIPMAP_NEAREST : GL_NEAREST_MIPMAP_NEAREST;
    return linear ? GL_LINEAR_MIPMAP_LINEAR : GL_NEAREST_MIPMAP_LINEAR;
}

}  // namespace

// Compares each state with its copy in gl_ and calls GL only on a difference, then clears
// renderStatesDirty_. The copies are right only while nobody changes the same GL state without
// updating gl_.
void Device::ApplyRenderStates() {
    const auto& rs = state_.renderStates;
    // Returns 1 when the cached value changed; combined with | so that every cache updates.
    auto set = [](int& cached, int value) -> int {
        if (cached == value) return 0;
        cached = value;
        return 1;
    };

    bool blend = rs[D3DRS_ALPHABLENDENABLE] != 0;
    if (set(gl_.blend, blend)) blend ? glEnable(GL_BLEND) : glDisable(GL_BLEND);
    // Factors and equations are left alone while blending is off. GL ignores them then, and the
    // cache still tells what GL holds when blending comes back.
    if (blend) {
        DWORD src = rs[D3DRS_SRCBLEND], dst = rs[D3DRS_DESTBLEND];
        // The BOTH modes are set through the source factor alone and override the destination
        // factor, so both are rewritten before the alpha factors copy them.
        if (src == D3DBLEND_BOTHSRCALPHA) src = D3DBLEND_SRCALPHA, dst = D3DBLEND_INVSRCALPHA;
        if (src == D3DBLEND_BOTHINVSRCALPHA) src = D3DBLEND_INVSRCALPHA, dst = D3DBLEND_SRCALPHA;
        DWORD srcA = src, dstA = dst, opA = rs[D3DRS_BLENDOP];
        if (rs[D3DRS_SEPARATEALPHABLENDENABLE]) {
            srcA = rs[D3DRS_SRCBLENDALPHA], dstA = rs[D3DRS_DESTBLENDALPHA], opA = rs[D3DRS_BLENDOPALPHA];
        }
        bool changed = set(gl_.blendSrc, int(GlBlend(src))) | set(gl_.blendDst, int(GlBlend(dst))) |
                       set(gl_.blendSrcA, int(GlBlend(srcA))) | set(gl_.blendDstA, int(GlBlend(dstA)));
        if (changed) glBlendFuncSeparate(GlBlend(src), GlBlend(dst), GlBlend(srcA), GlBlend(dstA));
        if (set(gl_.blendOp, int(GlBlendOp(rs[D3DRS_BLENDOP]))) | set(gl_.blendOpA, int(GlBlendOp(opA))))
            glBlendEquationSeparate(GlBlendOp(rs[D3DRS_BLENDOP]), GlBlendOp(opA));
        DWORD factor = rs[D3DRS_BLENDFACTOR];
        // The constant colour has no cache entry, so it is sent on each pass with blending on. The
        // DWORD is 0xAARRGGBB and GL wants red first: 0x80FF0000 gives (1, 0, 0, 0.502).
        glBlendColor(((factor >> 16) & 255) / 255.f, ((factor >> 8) & 255) / 255.f, (factor & 255) / 255.f,
                     (factor >> 24) / 255.f);
    }

    // Depth and stencil tests also need a bound depth surface. Binding or unbinding one therefore
    // has to lead to another run of this method, even when no render state changed.
    bool depth = rs[D3DRS_ZENABLE] != D3DZB_FALSE && depthStencil_ != nullptr;
    if (set(gl_.depthTest, depth)) depth ? glEnable(GL_DEPTH_TEST) : glDisable(GL_DEPTH_TEST);
    if (set(gl_.depthMask, rs[D3DRS_ZWRITEENABLE] != 0)) glDepthMask(rs[D3DRS_ZWRITEENABLE] ? GL_TRUE : GL_FALSE);
    if (set(gl_.depthFunc, int(GlCompare(rs[D3DRS_ZFUNC])))) glDepthFunc(GlCompare(rs[D3DRS_ZFUNC]));

    // Direct3D's clockwise front faces are GL's counter-clockwise ones in our row order.
    int cull = rs[D3DRS_CULLMODE] == D3DCULL_CW ? 1 : rs[D3DRS_CULLMODE] == D3DCULL_CCW ? 2 : 0;
    // Here 1 stands for D3DCULL_CW and 2 for D3DCULL_CCW. The chosen face is set together with the
    // enable, so a switch from 1 straight to 2 also reaches GL.
    if (set(gl_.cull, cull)) {
        if (cull == 0) {
            glDisable(GL_CULL_FACE);
        } else {
            glEnable(GL_CULL_FACE);
            glCullFace(cull == 1 ? GL_FRONT : GL_BACK);
        }
    }
    int fill = rs[D3DRS_FILLMODE] == D3DFILL_POINT       ? GL_POINT
               : rs[D3DRS_FILLMODE] == D3DFILL_WIREFRAME ? GL_LINE
                                                         : GL_FILL;
    if (set(gl_.polygonMode, fill)) glPolygonMode(GL_FRONT_AND_BACK, static_cast<GLenum>(fill));

    bool stencil = rs[D3DRS_STENCILENABLE] != 0 && depthStencil_ != nullptr;
    if (set(gl_.stencil, stencil)) stencil ? glEnable(GL_STENCIL_TEST) : glDisable(GL_STENCIL_TEST);
    // Gathers all stencil inputs, so that one comparison decides whether the whole group is sent.
    // The three operations of a face share a word, one byte each: KEEP, KEEP, REPLACE (1, 1, 3)
    // packs to 0x30101.
    DWORD stencilKey[8] = {
        rs[D3DRS_STENCILFUNC],
        rs[D3DRS_STENCILREF],
        rs[D3DRS_STENCILMASK],
        rs[D3DRS_STENCILWRITEMASK],
        rs[D3DRS_STENCILFAIL] | rs[D3DRS_STENCILZFAIL] << 8 | rs[D3DRS_STENCILPASS] << 16,
        rs[D3DRS_TWOSIDEDSTENCILMODE],
        rs[D3DRS_CCW_STENCILFUNC],
        rs[D3DRS_CCW_STENCILFAIL] | rs[D3DRS_CCW_STENCILZFAIL] << 8 | rs[D3DRS_CCW_STENCILPASS] << 16};
    // Until stencilValid is set the stored key means nothing, so the first pass sends the group
    // whatever the key holds.
    if (!gl_.stencilValid || std::memcmp(stencilKey, gl_.stencilKey, sizeof stencilKey) != 0) {
        std::memcpy(gl_.stencilKey, stencilKey, sizeof stencilKey);
        gl_.stencilValid = true;
        GLint ref = static_cast<GLint>(rs[D3DRS_STENCILREF] & 0xFF);
        GLuint mask = rs[D3DRS_STENCILMASK] & 0xFF;
        bool twoSided = rs[D3DRS_TWOSIDEDSTENCILMODE] != 0;
        glStencilFuncSeparate(GL_FRONT, GlCompare(rs[D3DRS_STENCILFUNC]), ref, mask);
        glStencilOpSeparate(GL_FRONT, GlStencilOp(rs[D3DRS_STENCILFAIL]), GlStencilOp(rs[D3DRS_STENCILZFAIL]),
                            GlStencilOp(rs[D3DRS_STENCILPASS]));
        // Without two-sided mode the back face gets the front face's function and operations,
        // because GL keeps separate state for each face. Reference, read mask and write mask are
        // shared by both faces in either mode.
        glStencilFuncSeparate(GL_BACK, GlCompare(twoSided ? rs[D3DRS_CCW_STENCILFUNC] : rs[D3DRS_STENCILFUNC]), ref,
                              mask);
        glStencilOpSeparate(GL_BACK, GlStencilOp(twoSided ? rs[D3DRS_CCW_STENCILFAIL] : rs[D3DRS_STENCILFAIL]),
                            GlStencilOp(twoSided ? rs[D3DRS_CCW_STENCILZFAIL] : rs[D3DRS_STENCILZFAIL]),
                            GlStencilOp(twoSided ? rs[D3DRS_CCW_STENCILPASS] : rs[D3DRS_STENCILPASS]));
        glStencilMask(rs[D3DRS_STENCILWRITEMASK] & 0xFF);
    }

    // The four low bits are red, green, blue and alpha, in the order of glColorMask's arguments. A
    // value of 7 writes colour and leaves the target's alpha as it was.
    int colorMask = static_cast<int>(rs[D3DRS_COLORWRITEENABLE] & 0xF);
    if (set(gl_.colorMask, colorMask))
        glColorMask(colorMask & 1 ? GL_TRUE : GL_FALSE, colorMask & 2 ? GL_TRUE : GL_FALSE,
                    colorMask & 4 ? GL_TRUE : GL_FALSE, colorMask & 8 ? GL_TRUE : GL_FALSE);

    bool scissor = rs[D3DRS_SCISSORTESTENABLE] != 0;
    if (set(gl_.scissor, scissor)) scissor ? glEnable(GL_SCISSOR_TEST) : glDisable(GL_SCISSOR_TEST);
    if (scissor) {
        const RECT& r = state_.scissor;
        // The rectangle is compared only while the test is on; a change made while it is off is
        // picked up when it is turned on. Width and height are clamped at 0 for GL because a
        // negative size is a GL error and would leave the old box in force.
        if (set(gl_.scX, r.left) | set(gl_.scY, r.top) | set(gl_.scW, r.right - r.left) |
            set(gl_.scH, r.bottom - r.top))
            glScissor(r.left, GlRow(r.top, std::max(0L, long(r.bottom - r.top))), std::max(0L, long(r.right - r.left)),
                      std::max(0L, long(r.bottom - r.top)));
    }

    // The depth range is set per draw: pretransformed vertices take none.
    const D3DVIEWPORT9& vp = state_.viewport;
    if (set(gl_.vpX, int(vp.X)) | set(gl_.vpY, int(vp.Y)) | set(gl_.vpW, int(vp.Width)) | set(gl_.vpH, int(vp.Height)))
        glViewport(GLint(vp.X), GlRow(LONG(vp.Y), LONG(vp.Height)), GLsizei(vp.Width), GLsizei(vp.Height));

    // Direct3D's bias is a depth value, while glPolygonOffset counts in the smallest steps of the
    // depth buffer. The factor 16777215 is 2^24 - 1, so a bias of 0.0001 becomes about 1678 steps.
    // The slope factor needs no scaling.
    float bias = BitsFloat(rs[D3DRS_DEPTHBIAS]), slope = BitsFloat(rs[D3DRS_SLOPESCALEDEPTHBIAS]);
    if (!gl_.biasValid || bias != gl_.depthBias || slope != gl_.slopeBias) {
        gl_.biasValid = true;
        gl_.depthBias = bias, gl_.slopeBias = slope;
        if (bias != 0.f || slope != 0.f) {
            glEnable(GL_POLYGON_OFFSET_FILL);
            glPolygonOffset(slope, bias * 16777215.f);
        } else {
            glDisable(GL_POLYGON_OFFSET_FILL);
        }
    }
    renderStatesDirty_ = false;
}

// Brings texture bindings and sampler objects up to date for the stages below samplerWalk_. The
// walk limit is reset and rebuilt on the way, so it shrinks once the upper stages are empty. A
// stage at or above the limit is not looked at, so a texture newly set there is bound only after
// samplerWalk_ covers it.
void Device::ApplySamplers() {
    const int walk = samplerWalk_;
    samplerWalk_ = 0;
    for (int stage = 0; stage < walk; ++stage) {
        BaseTexture* texture = AsBaseTexture(state_.textures[stage].Get());
        bool usable = texture && texture->valid();
        // Runs on each draw, even when the binding stays the same, and before glTexture() is asked
        // for the name to bind.
        if (usable) texture->PrepareForSampling();
        GLuint name = usable ? texture->glTexture() : 0;
        if (boundTextures_[stage] != name) {
            glActiveTexture(GL_TEXTURE0 + stage);
            // Each target has its own binding: an unused one is cleared so no stale name stays.
            GLenum target = usable ? texture->glTarget() : GL_TEXTURE_2D;
            for (GLenum other : {GLenum(GL_TEXTURE_2D), GLenum(GL_TEXTURE_CUBE_MAP), GLenum(GL_TEXTURE_3D)})
                glBindTexture(other, other == target ? name : 0);
            boundTextures_[stage] = name;
        }
        // A stage with a texture or a binding is visited again next draw.
        if (state_.textures[stage] || name != 0) samplerWalk_ = std::max(samplerWalk_, stage + 1);
        // Sampler states live in a GL sampler object of the stage, apart from the texture. A new
        // texture alone needs none of the calls below.
        if (!samplerDirty_[stage]) continue;
        samplerDirty_[stage] = false;
        const auto& ss = state_.samplerStates[stage];
        GLuint sampler = glSamplers_[stage];
        glSamplerParameteri(sampler, GL_TEXTURE_MIN_FILTER, GlMinFilter(ss[D3DSAMP_MINFILTER], ss[D3DSAMP_MIPFILTER]));
        glSamplerParameteri(sampler, GL_TEXTURE_MAG_FILTER,
                            ss[D3DSAMP_MAGFILTER] >= D3DTEXF_LINEAR ? GL_LINEAR : GL_NEAREST);
        glSamplerParameteri(sampler, GL_TEXTURE_WRAP_S, GlAddress(ss[D3DSAMP_ADDRESSU]));
        glSamplerParameteri(sampler, GL_TEXTURE_WRAP_T, GlAddress(ss[D3DSAMP_ADDRESSV]));
        glSamplerParameteri(sampler, GL_TEXTURE_WRAP_R, GlAddress(ss[D3DSAMP_ADDRESSW]));
        DWORD border = ss[D3DSAMP_BORDERCOLOR];
        float color[4] = {((border >> 16) & 255) / 255.f, ((border >> 8) & 255) / 255.f, (border & 255) / 255.f,
                          (border >> 24) / 255.f};
        glSamplerParameterfv(sampler, GL_TEXTURE_BORDER_COLOR, color);
        glSamplerParameterf(sampler, GL_TEXTURE_LOD_BIAS, BitsFloat(ss[D3DSAMP_MIPMAPLODBIAS]));
        // Direct3D's MAXMIPLEVEL names the largest level allowed, and larger levels have lower
        // numbers, so it is GL's minimum: a value of 2 keeps levels 0 and 1 from being used.
        glSamplerParameterf(sampler, GL_TEXTURE_MIN_LOD, static_cast<float>(ss[D3DSAMP_MAXMIPLEVEL]));
        if (maxAnisotropy_ > 1.f) {
            bool anisotropic = ss[D3DSAMP_MINFILTER] == D3DTEXF_ANISOTROPIC ||
                               ss[D3DSAMP_MAGFILTER] == D3DTEXF_ANISOTROPIC;
            // GL rejects an amount below 1, and the device's limit caps it: a request for 16 with
            // a limit of 8 gives 8. Without an anisotropic filter the amount goes back to 1, so an
            // earlier setting does not linger in the sampler object.
            float amount = anisotropic ? std::clamp(float(ss[D3DSAMP_MAXANISOTROPY]), 1.f, maxAnisotropy_) : 1.f;
            glSamplerParameterf(sampler, GL_TEXTURE_MAX_ANISOTROPY_EXT, amount);
        }
        glBindSampler(static_cast<GLuint>(stage), sampler);
    }
}

}  // namespace vantor::d3d9
