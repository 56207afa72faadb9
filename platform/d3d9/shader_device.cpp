// The device's shaders: making them from token streams, setting them and their constant
// registers, and the programs that join a translated stage to a translated or generated
// other side. A program is kept per pair of token streams and the generated key the other
// side needs, so equal shaders made twice link once.
#include <algorithm>
#include <string>

#include "platform/d3d9/device_internal.h"
#include "platform/d3d9/shader_glsl.h"
#include "platform/d3d9/shader_source.h"

namespace vantor::d3d9 {

GLuint LinkProgram(const char* vertexSource, const char* fragmentSource, const char* geometrySource);
HRESULT HandOutDevice(Device* device, IDirect3DDevice9** out);

template <>
HRESULT VertexShader::GetDevice(IDirect3DDevice9** device) {
    return HandOutDevice(device_, device);
}
template <>
HRESULT PixelShader::GetDevice(IDirect3DDevice9** device) {
    return HandOutDevice(device_, device);
}

namespace {

// The words of a stream up to its end token: a stream carries no length, so it is read word
// by word until the end token (or the longest stream accepted).
std::vector<DWORD> StreamWords(const DWORD* function) {
    // The first word is the version, so it is copied without being tested; from the second word
    // on, the end token is itself copied before the loop stops. The pointer must not be null,
    // which Create checks before calling.
    std::vector<DWORD> words;
    for (size_t i = 0; i < kMaxShaderTokens; ++i) {
        words.push_back(function[i]);
        if (i > 0 && function[i] == kEndToken) break;
        // A comment's words are skipped whole, so that a comment holding the end token's
        // value does not end the stream.
        if (i > 0 && (function[i] & 0xFFFF) == kOpComment && !(function[i] & 0x80000000u)) {
            // Bits 16 to 30 of a comment token give the number of words after it. With 3 there,
            // the next three words are copied and i stops on the last of them, so the outer loop
            // resumes at the token behind the comment.
            size_t length = (function[i] >> 16) & 0x7FFF;
            for (size_t k = 0; k < length && words.size() < kMaxShaderTokens; ++k) words.push_back(function[++i]);
        }
    }
    return words;
}

// Parses and test-translates a stream; false when the device cannot run it.
bool Accept(const std::vector<DWORD>& words, bool vertex, ShaderCode& code) {
    if (!ParseShaderTokens(words.data(), words.size() * sizeof(DWORD), code)) return false;
    if (code.vertex != vertex) return false;
    // This translation is a trial whose text is thrown away; an empty string is how the translator
    // reports a stream it cannot express. Eight varyings of four components give the trial the
    // full range of coordinate sets.
    ShaderLinkage linkage;
    linkage.texVaryings = 8;
    for (int i = 0; i < 8; ++i) linkage.key.stages[i].wrap = 1;  // four components
    std::string source = vertex ? TranslateVertexShader(code, linkage) : TranslatePixelShader(code, linkage);
    return !source.empty();
}

template <typename Object, typename Interface>
HRESULT Create(Device* device, const DWORD* function, Interface** out, bool vertex) {
    // The out pointer is cleared before the stream is looked at, so a caller whose stream is
    // refused finds null there and not a stale pointer.
    if (!out) return D3DERR_INVALIDCALL;
    *out = nullptr;
    if (!function) return D3DERR_INVALIDCALL;
    std::vector<DWORD> words = StreamWords(function);
    ShaderCode code;
    if (!Accept(words, vertex, code)) return D3DERR_INVALIDCALL;
    // Trims the copy to the length the parser settled on. This has to come before the next
    // statement, which moves both the words and the parsed code into the new object.
    words.resize(code.tokenCount);
    *out = new Object(device, std::move(words), std::move(code));
    return D3D_OK;
}

// Copies a range of constant registers in or out; a range past the bank is refused whole.
template <typename T, size_t Bank, size_t Width>
HRESULT CopyRange(std::array<std::array<T, Width>, Bank>& bank, UINT limit, UINT start, UINT count, const T* in,
                  T* out) {
    // Subtracting from the limit, after checking start against it, keeps the unsigned test from
    // wrapping. With a limit of 16, start 14 and count 3, 3 is more than 2 and the call is
    // refused, while a start of 16 with count 0 passes and copies nothing. The limit must not
    // exceed Bank.
    if ((!in && !out) || start > limit || count > limit - start) return D3DERR_INVALIDCALL;
    for (UINT i = 0; i < count; ++i)
        for (size_t c = 0; c < Width; ++c) {
            // One function serves both directions: a non-null in writes the bank, otherwise out is
            // filled from it. Callers pass null for the direction they do not want.
            if (in) bank[start + i][c] = in[i * Width + c];
            else out[i * Width + c] = bank[start + i][c];
        }
    return D3D_OK;
}

// Writes a range into a recording block's bank and marks its registers.
template <typename T, size_t Bank, size_t Width, size_t Bits>
HRESULT RecordRange(std::array<std::array<T, Width>, Bank>& bank, std::bitset<Bits>& mask, UINT limit, UINT start,
                    UINT count, const T* in) {
    // The copy also checks the range, so the mask is touched only after it succeeds and a refused
    // range leaves no register marked in the block.
    HRESULT result = CopyRange(bank, limit, start, count, in, (T*)nullptr);
    if (SUCCEEDED(result))
        for (UINT i = 0; i < count; ++i) mask.set(start + i);
    return result;
}

}  // namespace

HRESULT Device::CreateVertexShader(const DWORD* function, IDirect3DVertexShader9** shader) {
    HRESULT result = Create<VertexShader>(this, function, shader, true);
    if (FAILED(result)) return result;
    // Takes over the reference Create handed out. With the caller's pointer cleared next, a failed
    // warm-up drops that reference on return and leaves the caller with null.
    ComRef<VertexShader> made = ComRef<VertexShader>::Adopt(static_cast<VertexShader*>(*shader));
    *shader = nullptr;
    if (!WarmShader(made.Get(), nullptr)) return D3DERR_INVALIDCALL;
    // Must follow WarmShader, which resets madeVertex_; set any earlier, the shader would be
    // forgotten before the next pixel shader could be paired with it.
    madeVertex_ = made;
    *shader = made.Detach();
    return D3D_OK;
}

HRESULT Device::CreatePixelShader(const DWORD* function, IDirect3DPixelShader9** shader) {
    HRESULT result = Create<PixelShader>(this, function, shader, false);
    if (FAILED(result)) return result;
    // Same handling as for a vertex shader, except that nothing is remembered: WarmShader uses up
    // the vertex shader made before this one.
    ComRef<PixelShader> made = ComRef<PixelShader>::Adopt(static_cast<PixelShader*>(*shader));
    *shader = nullptr;
    if (!WarmShader(nullptr, made.Get())) return D3DERR_INVALIDCALL;
    *shader = made.Detach();
    return D3D_OK;
}

bool Device::WarmShader(VertexShader* vertex, PixelShader* pixel) {
    // Linked now, so that the usual first draw finds its program made (a shader is made while
    // loading, drawn in the frame): a vertex shader with the current pixel side, a pixel shader
    // with the vertex shader made just before it (the pair an effect pass or a loader makes in
    // turn), else the current one. A shader GL cannot link even with the generated other side
    // is refused.
    if (!context_) return true;
    // The GL context must be current before anything is compiled, and pending draws are flushed
    // first because the shader members they depend on are about to be swapped.
    MakeCurrent();
    FlushBatch();
    ComRef<VertexShader> keptVertex = vertexShader_;
    ComRef<PixelShader> keptPixel = pixelShader_;
    // The partner takes its own reference before madeVertex_ is reset. As the reset uses up the
    // pairing, a second pixel shader made straight afterwards is linked with the current vertex
    // shader.
    ComRef<VertexShader> partner = pixel && madeVertex_ ? madeVertex_ : keptVertex;
    madeVertex_.Reset();
    // SelectShaderProgram reads the shaders from the device's members, so the candidates are put
    // there for the call. Setting pipelineDirty_ stops it from returning the program chosen for
    // the previous pair.
    auto link = [&](VertexShader* v, PixelShader* p) {
        vertexShader_ = ComRef<VertexShader>::Share(v);
        pixelShader_ = ComRef<PixelShader>::Share(p);
        pipelineDirty_ = true;
        return SelectShaderProgram() != nullptr;
    };
    bool linked = vertex ? link(vertex, keptPixel.Get()) : link(partner.Get(), pixel);
    // A failed pair does not condemn the new shader, since the fault may lie in the match. It gets
    // a second try with a generated other side, and only that result decides whether it is
    // refused.
    if (!linked) linked = vertex ? link(vertex, nullptr) : link(nullptr, pixel);
    // Puts the application's shaders back whatever the outcome. The GL binding, its record in gl_
    // and currentProgram_ are cleared together, so that the next draw selects afresh and does not
    // believe the warm-up program is still the right one.
    vertexShader_ = keptVertex;
    pixelShader_ = keptPixel;
    gl_.program = 0;
    glUseProgram(0);
    currentProgram_ = nullptr;
    pipelineDirty_ = true;
    return linked;
}

HRESULT Device::SetVertexShader(IDirect3DVertexShader9* shader) {
    auto* typed = static_cast<VertexShader*>(shader);
    // Null is allowed and stands for the fixed-function side; a shader made by another device is
    // refused.
    if (typed && typed->owner() != this) return D3DERR_INVALIDCALL;
    if (recording_) {
        recording_->shaders.vertexShader = ComRef<VertexShader>::Share(typed);
        // The flag is kept apart from the pointer because null is a valid recorded value: a block
        // that sets no shader differs from one that leaves the shader alone.
        recording_->shaders.holdsVertexShader = true;
        return D3D_OK;
    }
    // Setting the shader already in place returns early, which saves a flush and a new program
    // lookup.
    if (typed == vertexShader_.Get()) return D3D_OK;
    // Batched draws belong to the old shader, so they go out before the member changes.
    FlushBatch();
    vertexShader_ = ComRef<VertexShader>::Share(typed);
    pipelineDirty_ = true;
    return D3D_OK;
}

HRESULT Device::GetVertexShader(IDirect3DVertexShader9** shader) {
    // Reports the device's shader even while a block records, as a recorded shader is stored in
    // the block and does not reach vertexShader_.
    if (!shader) return D3DERR_INVALIDCALL;
    *shader = vertexShader_.CopyOut();
    return D3D_OK;
}

HRESULT Device::SetPixelShader(IDirect3DPixelShader9* shader) {
    auto* typed = static_cast<PixelShader*>(shader);
    if (typed && typed->owner() != this) return D3DERR_INVALIDCALL;
    // Recording takes the shader without a flush or a dirty mark, since nothing the device draws
    // with has changed.
    if (recording_) {
        recording_->shaders.pixelShader = ComRef<PixelShader>::Share(typed);
        recording_->shaders.holdsPixelShader = true;
        return D3D_OK;
    }
    if (typed == pixelShader_.Get()) return D3D_OK;
    FlushBatch();
    pixelShader_ = ComRef<PixelShader>::Share(typed);
    pipelineDirty_ = true;
    return D3D_OK;
}

HRESULT Device::GetPixelShader(IDirect3DPixelShader9** shader) {
    if (!shader) return D3DERR_INVALIDCALL;
    *shader = pixelShader_.CopyOut();
    return D3D_OK;
}

// While a state block records, a write lands in the block (marking its registers) and not in
// the device.
#define VANTOR_CONSTANT_SETTERS(Stage, bank, floatLimit) \
    HRESULT Device::Set##Stage##ShaderConstantF(UINT start, const float* data, UINT count) { \
        if (recording_) \
            return RecordRange(recording_->shaders.floats[bank], recording_->shaders.floatMask[bank], floatLimit, \
                               start, count, data); \
        FlushBatch(); \
        HRESULT result = CopyRange(shaderFloats_[bank], floatLimit, start, count, data, (float*)nullptr); \
        if (SUCCEEDED(result)) ++shaderConstantsVersion_[bank]; \
        return result; \
    } \
    HRESULT Device::Get##Stage##ShaderConstantF(UINT start, float* data, UINT count) { \
        return CopyRange(shaderFloats_[bank], floatLimit, start, count, (const float*)nullptr, data); \
    } \
    HRESULT Device::Set##Stage##ShaderConstantI(UINT start, const int* data, UINT count) { \
        if (recording_) \
            return RecordRange(recording_->shaders.ints[bank], recording_->shaders.intMask[bank], kMaxIntConstants, \
                               start, count, data); \
        FlushBatch(); \
        HRESULT result = CopyRange(shaderInts_[bank], kMaxIntConstants, start, count, data, (int*)nullptr); \
        if (SUCCEEDED(result)) ++shaderConstantsVersion_[bank]; \
        return result; \
    } \
    HRESULT Device::Get##Stage##ShaderConstantI(UINT start, int* data, UINT count) { \
        return CopyRange(shaderInts_[bank], kMaxIntConstants, start, count, (const int*)nullptr, data); \
    } \
    HRESULT Device::Set##Stage##ShaderConstantB(UINT start, const BOOL* data, UINT count) { \
        if (!data || start > kMaxBoolConstants || count > kMaxBoolConstants - start) return D3DERR_INVALIDCALL; \
        if (recording_) { \
            for (UINT i = 0; i < count; ++i) { \
                recording_->shaders.bools[bank][start + i] = data[i] != 0; \
                recording_->shaders.boolMask[bank].set(start + i); \
            } \
            return D3D_OK; \
        } \
        FlushBatch(); \
        for (UINT i = 0; i < count; ++i) shaderBools_[bank][start + i] = data[i] != 0; \
        ++shaderConstantsVersion_[bank]; \
        return D3D_OK; \
    } \
    HRESULT Device::Get##Stage##ShaderConstantB(UINT start, BOOL* data, UINT count) { \
        if (!data || start > kMaxBoolConstants || count > kMaxBoolConstants - start) return D3DERR_INVALIDCALL; \
        for (UINT i = 0; i < count; ++i) data[i] = shaderBools_[bank][start + i]; \
        return D3D_OK; \
    }

// Bank 0 is the vertex stage and bank 1 the pixel stage in the arrays the setters use. A
// successful write raises that bank's version, which is how UploadShaderConstants learns that a
// program's copy is old. The getters read the device's banks, not a recording block. Booleans are
// reduced to 0 or 1, so a BOOL of 5 reads back as 1.
VANTOR_CONSTANT_SETTERS(Vertex, 0, kMaxVertexShaderConstants)
VANTOR_CONSTANT_SETTERS(Pixel, 1, kMaxPixelShaderConstants)
#undef VANTOR_CONSTANT_SETTERS

Program* Device::SelectShaderProgram() {
    // A null currentProgram_ does not take this shortcut, so a pair that failed to link is looked
    // up again on the next call, though not compiled again.
    if (!pipelineDirty_ && currentProgram_) return currentProgram_;
    pipelineDirty_ = false;
    const VertexLayout& layout = CurrentLayout();
    PipelineKey key = KeyForState(state_, layout, drawTriangles_, drawPoints_);
    ShaderProgramKey programKey;
    ShaderLinkage linkage;
    const ShaderCode* vertexCode = vertexShader_ ? &vertexShader_->code() : nullptr;
    const ShaderCode* pixelCode = pixelShader_ ? &pixelShader_->code() : nullptr;
    const auto& rs = state_.renderStates;

    if (vertexCode) {
        // The vertex side is the shader's: only what the pixel side reads stays in the key.
        PipelineKey fragment;
        // Starts from a default key and copies over chosen fields, so that state which concerns
        // just the generated vertex side does not split one shader into several programs.
        fragment.flat = key.flat;
        fragment.specular = key.specular;
        fragment.alphaTest = key.alphaTest;
        fragment.pointSprite = key.pointSprite;
        fragment.stageCount = key.stageCount;
        for (int i = 0; i < key.stageCount; ++i) {
            fragment.stages[i] = key.stages[i];
            fragment.stages[i].texCoordSet = fragment.stages[i].texCoordGeneration = 0;
            fragment.stages[i].wrap = 0;  // no geometry stage follows a translated one
        }
        // The planes clip what the shader writes to oPos, so its translation computes them.
        fragment.clipPlanes = Fit<uint8_t>(rs[D3DRS_CLIPPLANEENABLE] & 0x3F);
        // Fog 2 makes the translated shader derive fog from its position, 1 passes on the oFog it
        // writes, and 0 is used when table fog is off and the shader writes none.
        if (rs[D3DRS_FOGENABLE])
            fragment.fog = rs[D3DRS_FOGTABLEMODE] != D3DFOG_NONE ? 2 : VertexShaderWritesFog(*vertexCode) ? 1 : 0;
        key = fragment;
    }
    if (pixelCode) {
        // The pixel side is the shader's: every coordinate set it reads passes as a varying.
        unsigned inputs = PixelShaderTexInputs(*pixelCode);
        // The count is the highest set read plus one, as varyings are passed without gaps: inputs
        // of binary 100101 (sets 0, 2 and 5) give 6.
        int count = 0;
        for (int i = 0; i < 8; ++i)
            if (inputs & (1u << i)) count = i + 1;
        if (vertexCode) {
            // With both sides translated, the stage entries do nothing but describe varyings, so
            // they are reset and marked as four components wide. At least one is kept even when
            // the pixel shader reads no coordinates.
            key.stageCount = uint8_t(std::max<int>(count, 1));
            for (int i = 0; i < key.stageCount; ++i) {
                key.stages[i] = StageKey{};
                key.stages[i].wrap = 1;  // all four components
            }
        } else {
            // The generated vertex side covers the stages the fixed-function key counted. Sets the
            // pixel shader reads beyond those are filled in here from the stage states, or they
            // would have no source.
            for (int i = key.stageCount; i < count; ++i) {
                StageKey& st = key.stages[i];
                st = StageKey{};
                const auto& ts = state_.stageStates[i];
                st.texCoordSet = Fit<uint8_t>(ts[D3DTSS_TEXCOORDINDEX] & 7);
                // The low bits choose the set and bits 16 to 19 the generation mode: 0x00020001
                // gives set 1 and generation 2.
                st.texCoordGeneration = Fit<uint8_t>((ts[D3DTSS_TEXCOORDINDEX] >> 16) & 0xF);
                st.transformFlags = Fit<uint16_t>(ts[D3DTSS_TEXTURETRANSFORMFLAGS] & 0x107);
            }
            key.stageCount = uint8_t(std::max<int>(key.stageCount, count));
            for (int i = 0; i < key.stageCount; ++i) {
                StageKey& st = key.stages[i];
                // The pixel shader replaces the texture stages' arithmetic, so the operations and
                // arguments are cleared and states that differ in them share a program.
                st.colorOp = st.colorArg0 = st.colorArg1 = st.colorArg2 = 0;
                st.alphaOp = st.alphaArg0 = st.alphaArg1 = st.alphaArg2 = st.resultArg = 0;
                st.textureKind = uint8_t(TextureKind::Volume);  // three components
                st.wrap = 0;
                st.mirrorOnce = 0;
            }
            key.specular = 0;
        }
        // Shader models below 2 do not declare sampler types. The kind of the bound texture
        // decides the GLSL sampler and therefore has to be part of the key.
        if (pixelCode->major < 2)
            for (int i = 0; i < 8; ++i) {
                BaseTexture* texture = AsBaseTexture(state_.textures[i].Get());
                programKey.samplerKinds[i] = uint8_t(texture && texture->valid() ? texture->kind() : TextureKind::None);
                linkage.samplerKinds[i] = TextureKind(programKey.samplerKinds[i]);
            }
    }
    // A hash of 0 marks a side with no shader, which is generated from the key.
    programKey.vertex = vertexShader_ ? vertexShader_->hash() : 0;
    programKey.pixel = pixelShader_ ? pixelShader_->hash() : 0;
    programKey.key = key;
    auto found = shaderPrograms_.find(programKey);
    // A stored entry whose program is 0 records an earlier failure and yields null without
    // compiling again.
    if (found != shaderPrograms_.end()) return currentProgram_ = found->second.program ? &found->second : nullptr;

    linkage.key = key;
    // Both stages declare their vTex varyings from this one count and the same key, which is what
    // makes their interfaces match.
    linkage.texVaryings = key.stageCount;
    if (vertexCode && pixelCode) linkage.semantics = LinkedSemantics(*vertexCode, *pixelCode);
    std::string vertex = vertexCode ? TranslateVertexShader(*vertexCode, linkage) : FixedFunctionVertexSource(key);
    std::string fragment = pixelCode ? TranslatePixelShader(*pixelCode, linkage) : FixedFunctionFragmentSource(key);
    Program program;
    ++programCompiles_;
    if (!vertex.empty() && !fragment.empty()) program.program = LinkProgram(vertex.c_str(), fragment.c_str(), nullptr);
    if (program.program) {
        FindProgramUniforms(program);
        program.clipSpacePlanes = glGetUniformLocation(program.program, "uClipSpacePlane");
        // Ends up one past the highest stage with a texture transform: if stage 2 alone has one,
        // the value is 3.
        if (!vertexCode)
            for (int i = 0; i < key.stageCount; ++i)
                if ((key.stages[i].transformFlags & 7) != D3DTTFF_DISABLE) program.activeTextureMatrices = i + 1;
        gl_.program = program.program;
    }
    // Failures are stored as well, so they are not retried. currentProgram_ points into the
    // container, so the entry must stay where it is while it is current.
    auto inserted = shaderPrograms_.emplace(programKey, program);
    return currentProgram_ = program.program ? &inserted.first->second : nullptr;
}

void Device::UploadShaderConstants(Program& program) {
    // The program must be the one in use, because glUniform calls write to the bound program. A
    // negative location means that the linked program has no such uniform.
    if (program.clipSpacePlanes >= 0 && program.clipSpacePlanesUploaded != groupVersions_[kTransformGroup]) {
        program.clipSpacePlanesUploaded = groupVersions_[kTransformGroup];
        glUniform4fv(program.clipSpacePlanes, 6, &state_.clipPlanes[0][0]);
    }
    for (int bank = 0; bank < 2; ++bank) {
        if (program.shaderFloat[bank] < 0 && program.shaderInt[bank] < 0 && program.shaderBool[bank] < 0) continue;
        // Versions are remembered per program, so switching between programs uploads a bank again
        // only if it changed since that program last received it. The whole bank is sent, not the
        // changed range.
        if (program.constantsUploaded[bank] == shaderConstantsVersion_[bank]) continue;
        program.constantsUploaded[bank] = shaderConstantsVersion_[bank];
        GLsizei floats = bank == 0 ? kMaxVertexShaderConstants : kMaxPixelShaderConstants;
        if (program.shaderFloat[bank] >= 0) glUniform4fv(program.shaderFloat[bank], floats, &shaderFloats_[bank][0][0]);
        if (program.shaderInt[bank] >= 0)
            glUniform4iv(program.shaderInt[bank], kMaxIntConstants, &shaderInts_[bank][0][0]);
        if (program.shaderBool[bank] >= 0) {
            // glUniform1iv takes GLint values, so the stored booleans are widened into a temporary
            // array first.
            GLint bools[kMaxBoolConstants];
            for (int i = 0; i < kMaxBoolConstants; ++i) bools[i] = shaderBools_[bank][size_t(i)] ? 1 : 0;
            glUniform1iv(program.shaderBool[bank], kMaxBoolConstants, bools);
        }
    }
    if (program.bumpEnv >= 0) {
        float matrices[kMaxStages][4], luminance[kMaxStages][2];
        // D3D passes these stage states as the bits of a float in a DWORD; 0x3F800000 becomes 1.0.
        auto asFloat = [](DWORD bits) {
            float f;
            std::memcpy(&f, &bits, 4);
            return f;
        };
        for (int i = 0; i < kMaxStages; ++i) {
            const auto& ts = state_.stageStates[size_t(i)];
            // The order gives x, y, z, w as M00, M01, M10, M11, which the translated bump
            // instructions rely on when they use x and z for u and y and w for v. No version is
            // checked here, so these are sent on each call.
            matrices[i][0] = asFloat(ts[D3DTSS_BUMPENVMAT00]);
            matrices[i][1] = asFloat(ts[D3DTSS_BUMPENVMAT01]);
            matrices[i][2] = asFloat(ts[D3DTSS_BUMPENVMAT10]);
            matrices[i][3] = asFloat(ts[D3DTSS_BUMPENVMAT11]);
            luminance[i][0] = asFloat(ts[D3DTSS_BUMPENVLSCALE]);
            luminance[i][1] = asFloat(ts[D3DTSS_BUMPENVLOFFSET]);
        }
        glUniform4fv(program.bumpEnv, kMaxStages, &matrices[0][0]);
        if (program.bumpLuminance >= 0) glUniform2fv(program.bumpLuminance, kMaxStages, &luminance[0][0]);
    }
}

}  // namespace vantor::d3d9
