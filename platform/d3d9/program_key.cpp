// The fixed-function program source: the key from the device's state, the programs linked
// per key, and the common ones warmed when the device is made.
#include <string>

#include "platform/d3d9/device_internal.h"
#include "platform/d3d9/shader_source.h"

namespace vantor::d3d9 {

// Turns the device's fixed-function state into a linked GL program. KeyForState boils render,
// stage, sampler and light state plus the vertex layout down to a PipelineKey; ProgramForKey looks
// that key up in programs_ and, on a miss, generates the sources, links them and has
// FindProgramUniforms fetch the uniform locations. SelectFixedFunctionProgram takes this path only
// while pipelineDirty_ is set or no program is current, and WarmPrograms fills the same map ahead
// of drawing. Linking a new program leaves it bound in GL, so gl_.program is updated along with
// it.
GLuint LinkProgram(const char* vertexSource, const char* fragmentSource, const char* geometrySource);

namespace {

// Generated programs, or translated ones while a shader is set.
class DeviceProgramSource final : public ProgramSource {
public:
    // The choice is made anew on every call, so setting or clearing a shader needs no new source
    // object.
    Program* Select(Device& device) override {
        return device.ShadersActive() ? device.SelectShaderProgram() : device.SelectFixedFunctionProgram();
    }
};

}  // namespace

// The key starts zeroed, and a field whose state cannot matter is left at 0, so states without
// effect do not split programs: with lighting off, for example, changing D3DRS_LOCALVIEWER gives
// the same key.
PipelineKey KeyForState(const DeviceState& state, const VertexLayout& layout, bool triangles, bool points) {
    const auto& rs = state.renderStates;
    PipelineKey key;
    key.vertexSignature = layout.signature;
    key.pretransformed = layout.pretransformed;
    key.hasNormal = layout.slots[kNormalSlot].present();
    key.hasDiffuse = layout.slots[kDiffuseSlot].present();
    key.hasSpecular = layout.slots[kSpecularSlot].present();
    key.hasPointSize = layout.slots[kPointSizeSlot].present();
    for (int i = 0; i < kKeyStages; ++i) key.texCoordSizes[i] = Fit<uint8_t>(DWORD(layout.texSize[i]));
    if (!layout.pretransformed) {
        DWORD blend = rs[D3DRS_VERTEXBLEND];
        // Only one to three weights count as blending; other D3DRS_VERTEXBLEND values, such as
        // D3DVBF_TWEENING (255), give 0. The next line caps the number at what the vertices carry:
        // three weights asked of a layout with one blends with one.
        int weights = blend >= D3DVBF_1WEIGHTS && blend <= D3DVBF_3WEIGHTS ? int(blend) : 0;
        weights = std::min(weights, layout.blendWeights);
        key.blendWeights = Fit<uint8_t>(DWORD(weights));
        if (weights > 0 && rs[D3DRS_INDEXEDVERTEXBLENDENABLE] && layout.slots[kBlendIndicesSlot].present())
            key.blendIndexed = layout.slots[kBlendIndicesSlot].type == D3DDECLTYPE_D3DCOLOR ? 2 : 1;
        key.clipPlanes = Fit<uint8_t>(rs[D3DRS_CLIPPLANEENABLE] & 0x3F);
        key.pointScale = rs[D3DRS_POINTSCALEENABLE] != 0;
    }
    // Pretransformed vertices are never lit, so every lighting field below stays 0 for them
    // whatever D3DRS_LIGHTING says.
    key.lighting = rs[D3DRS_LIGHTING] != 0 && !layout.pretransformed;
    key.specular = rs[D3DRS_SPECULARENABLE] != 0;
    key.flat = rs[D3DRS_SHADEMODE] == D3DSHADE_FLAT;
    if (key.lighting) {
        key.localViewer = rs[D3DRS_LOCALVIEWER] != 0;
        key.normalize = rs[D3DRS_NORMALIZENORMALS] != 0;
        key.colorVertex = rs[D3DRS_COLORVERTEX] != 0;
        key.diffuseSource = Fit<uint8_t>(rs[D3DRS_DIFFUSEMATERIALSOURCE] & 3);
        key.ambientSource = Fit<uint8_t>(rs[D3DRS_AMBIENTMATERIALSOURCE] & 3);
        key.specularSource = Fit<uint8_t>(rs[D3DRS_SPECULARMATERIALSOURCE] & 3);
        key.emissiveSource = Fit<uint8_t>(rs[D3DRS_EMISSIVEMATERIALSOURCE] & 3);
        // How many lights shine is a uniform from two up: turning one on or off keeps the
        // program but between one (or none) and two. Whether any is positional stays code.
        key.directionalOnly = 1;
        int lights = 0;
        for (const auto& [index, slot] : state.lights)
            if (slot.enabled) {
                ++lights;
                if (slot.light.Type != D3DLIGHT_DIRECTIONAL) key.directionalOnly = 0;
            }
        key.lightLoop = lights > 1;
    }
    // Table fog wins over vertex fog when both are set. With neither mode set and untransformed
    // vertices, key.fog stays 0 even though fog is enabled.
    if (rs[D3DRS_FOGENABLE]) {
        DWORD table = rs[D3DRS_FOGTABLEMODE], vertex = rs[D3DRS_FOGVERTEXMODE];
        if (table != D3DFOG_NONE) {
            key.fog = 2;
        } else if (layout.pretransformed) {
            key.fog = 1;
            key.fogFromSpecular = 1;  // specular alpha carries it
        } else if (vertex != D3DFOG_NONE) {
            key.fog = 1;
            key.rangeFog = rs[D3DRS_RANGEFOGENABLE] != 0;
        }
    }
    key.alphaTest = rs[D3DRS_ALPHATESTENABLE] != 0;
    // Only points have sprite coordinates; lines and triangles keep their own.
    key.pointSprite = points && rs[D3DRS_POINTSPRITEENABLE] != 0;
    for (int i = 0; i < kMaxStages; ++i) {
        const auto& ts = state.stageStates[i];
        // The first disabled stage ends the chain, so later stages never reach the key even if
        // they are set up. An operation above D3DTOP_LERP, the highest one defined, ends it in the
        // same way.
        if (ts[D3DTSS_COLOROP] == D3DTOP_DISABLE || ts[D3DTSS_COLOROP] > D3DTOP_LERP) break;
        StageKey& st = key.stages[key.stageCount++];
        st.colorOp = Fit<uint8_t>(ts[D3DTSS_COLOROP]);
        // 0x3F keeps the argument selector together with the D3DTA_COMPLEMENT (0x10) and
        // D3DTA_ALPHAREPLICATE (0x20) modifiers.
        st.colorArg0 = Fit<uint8_t>(ts[D3DTSS_COLORARG0] & 0x3F);
        st.colorArg1 = Fit<uint8_t>(ts[D3DTSS_COLORARG1] & 0x3F);
        st.colorArg2 = Fit<uint8_t>(ts[D3DTSS_COLORARG2] & 0x3F);
        // An unknown alpha operation only turns off the stage's alpha half, while an unknown
        // colour operation ended the chain above.
        st.alphaOp = Fit<uint8_t>(ts[D3DTSS_ALPHAOP] > D3DTOP_LERP ? DWORD(D3DTOP_DISABLE) : ts[D3DTSS_ALPHAOP]);
        st.alphaArg0 = Fit<uint8_t>(ts[D3DTSS_ALPHAARG0] & 0x3F);
        st.alphaArg1 = Fit<uint8_t>(ts[D3DTSS_ALPHAARG1] & 0x3F);
        st.alphaArg2 = Fit<uint8_t>(ts[D3DTSS_ALPHAARG2] & 0x3F);
        st.resultArg = Fit<uint8_t>(ts[D3DTSS_RESULTARG] & 0xF);
        st.texCoordSet = Fit<uint8_t>(ts[D3DTSS_TEXCOORDINDEX] & 7);
        // The generation mode sits in the high word: D3DTSS_TCI_CAMERASPACEPOSITION (0x20000)
        // combined with set 1 gives mode 2 here and texCoordSet 1.
        st.texCoordGeneration = Fit<uint8_t>((ts[D3DTSS_TEXCOORDINDEX] >> 16) & 0xF);
        // 0x107 keeps the coordinate count in the low three bits and D3DTTFF_PROJECTED (0x100),
        // which is why this field is wider than its neighbours.
        st.transformFlags = Fit<uint16_t>(ts[D3DTSS_TEXTURETRANSFORMFLAGS] & 0x107);
        BaseTexture* texture = AsBaseTexture(state.textures[i].Get());
        st.textureKind = uint8_t(texture && texture->valid() ? texture->kind() : TextureKind::None);
        // WRAPn of the stage's coordinate set: shortest-way interpolation, for triangles.
        if (triangles && st.texCoordGeneration == 0) {
            DWORD wrapState = st.texCoordSet < 8 ? D3DRS_WRAP0 + st.texCoordSet : D3DRS_WRAP8 + st.texCoordSet - 8;
            st.wrap = Fit<uint8_t>(state.renderStates[wrapState] & 0xF);
        }
        const auto& ss = state.samplerStates[i];
        // Bit 0 is U, bit 1 is V and bit 2 is W, so mirroring once on U and W gives 5.
        st.mirrorOnce = Fit<uint8_t>(DWORD(ss[D3DSAMP_ADDRESSU] == D3DTADDRESS_MIRRORONCE) |
                                     DWORD(ss[D3DSAMP_ADDRESSV] == D3DTADDRESS_MIRRORONCE) << 1 |
                                     DWORD(ss[D3DSAMP_ADDRESSW] == D3DTADDRESS_MIRRORONCE) << 2);
    }
    return key;
}

// Leaves the program bound. Names the linked program does not use get location -1, which glUniform
// calls ignore.
void FindProgramUniforms(Program& program) {
    GLuint p = program.program;
    auto at = [p](const char* name) { return glGetUniformLocation(p, name); };
    program.placement = at("uPlacement");
    program.placementRows = 0;
    if (program.placement >= 0) {
        // The linker keeps the rows the program reads.
        const char* name = "uPlacement";
        GLuint index = GL_INVALID_INDEX;
        // The full size stands if the query finds no index. The result is rounded up to one of two
        // sizes: 3 active rows give 4, and 5 give 7.
        GLint rows = 7;
        glGetUniformIndices(p, 1, &name, &index);
        if (index != GL_INVALID_INDEX) glGetActiveUniformsiv(p, 1, &index, GL_UNIFORM_SIZE, &rows);
        program.placementRows = rows > 4 ? 7 : 4;
    }
    program.worldView = at("uWorldView");
    program.projection = at("uProjection");
    program.blendWorldView = at("uBlendWorldView");
    program.blendNormal = at("uBlendNormal");
    program.viewport = at("uViewport");
    program.halfPixel = at("uHalfPixel");
    program.clipPlanes = at("uClipPlane");
    program.textureFactor = at("uTextureFactor");
    program.stageConstants = at("uStageConstant");
    program.alphaRef = at("uAlphaRef");
    program.alphaFunc = at("uAlphaFunc");
    program.fogColor = at("uFogColor");
    program.fogParams = at("uFogParams");
    // Both fields get the same location, because a uniform name is shared by all stages of one
    // linked program.
    program.fogModeVertex = program.fogModeFragment = at("uFogMode");
    program.point = at("uPoint");
    program.pointScale = at("uPointScale");
    program.ambient = at("uAmbient");
    program.sceneAmbient = at("uSceneAmbient");
    program.lightToward = at("uLightToward");
    program.lightCount = at("uLightCount");
    program.lightType = at("uLightType");
    program.lightDiffuse = at("uLightDiffuse");
    program.lightSpecular = at("uLightSpecular");
    program.lightAmbient = at("uLightAmbient");
    program.lightPosition = at("uLightPosition");
    program.lightDirection = at("uLightDirection");
    program.lightAttenuation = at("uLightAttenuation");
    program.lightSpot = at("uLightSpot");
    program.materialDiffuse = at("uMatDiffuse");
    program.materialAmbient = at("uMatAmbient");
    program.materialSpecular = at("uMatSpecular");
    program.materialEmissive = at("uMatEmissive");
    program.materialPower = at("uMatPower");
    program.textureMatrix = at("uTextureMatrix");
    // glUniform1i writes to the bound program, so it has to be bound before sampler i is pointed
    // at texture unit i.
    glUseProgram(p);
    for (int i = 0; i < kMaxSamplers; ++i) {
        GLint location = at(("uSampler" + std::to_string(i)).c_str());
        if (location >= 0) glUniform1i(location, i);
    }
    program.shaderFloat[0] = at("vsC");
    program.shaderInt[0] = at("vsI");
    program.shaderBool[0] = at("vsB");
    program.shaderFloat[1] = at("psC");
    program.shaderInt[1] = at("psI");
    program.shaderBool[1] = at("psB");
    program.bumpEnv = at("uBumpEnv");
    program.bumpLuminance = at("uBumpLuminance");
}

std::unique_ptr<ProgramSource> MakeFixedFunctionSource() { return std::make_unique<DeviceProgramSource>(); }

// A null result is not kept as current, so after a failed link each draw builds the key again and
// gets the stored failure.
Program* Device::SelectFixedFunctionProgram() {
    if (!pipelineDirty_ && currentProgram_) return currentProgram_;
    pipelineDirty_ = false;
    return currentProgram_ = ProgramForKey(KeyForState(state_, CurrentLayout(), drawTriangles_, drawPoints_));
}

// Returns a pointer into programs_, or null when the key's program failed to link.
Program* Device::ProgramForKey(const PipelineKey& key) {
    auto found = programs_.find(key);
    if (found != programs_.end()) return found->second.program ? &found->second : nullptr;

    Program program;
    std::string vertex = FixedFunctionVertexSource(key);
    std::string fragment = FixedFunctionFragmentSource(key);
    ++programCompiles_;
    std::string geometry = FixedFunctionGeometrySource(key);
    // An empty geometry source means the key needs no geometry stage; the vertex outputs are then
    // left as generated and the linker gets null.
    if (!geometry.empty()) vertex = RenameVertexOutputs(vertex);
    program.program = LinkProgram(vertex.c_str(), fragment.c_str(), geometry.empty() ? nullptr : geometry.c_str());
    if (program.program) {
        FindProgramUniforms(program);
        // Ends as one past the last stage with a texture transform: transforms on stages 0 and 2
        // give 3, so stage 1 is counted as well.
        for (int i = 0; i < key.stageCount; ++i)
            if ((key.stages[i].transformFlags & 7) != D3DTTFF_DISABLE) program.activeTextureMatrices = i + 1;
        gl_.program = program.program;
    }
    // Failures are stored too, with program 0, so a key that cannot link is not compiled again.
    auto inserted = programs_.emplace(key, program);
    return program.program ? &inserted.first->second : nullptr;
}

void Device::WarmPrograms() {
    // What 2D sprites, text and simple lit or unlit meshes draw with at the default states:
    // screen quads with colour and one texture, lit meshes with and without a texture.
    static const DWORD fvfs[] = {
        D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_TEX1, D3DFVF_XYZRHW | D3DFVF_DIFFUSE,
        D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_TEX1,     D3DFVF_XYZ | D3DFVF_NORMAL,
        D3DFVF_XYZ | D3DFVF_DIFFUSE | D3DFVF_TEX1,    D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_DIFFUSE | D3DFVF_TEX1};
    for (DWORD fvf : fvfs) {
        VertexLayout layout = LayoutFromFvf(fvf);
        for (bool textured : {false, true}) {
            // Keys are built from state_ as it stands, for triangles; only stage 0's texture kind
            // is overridden, as no texture need be set. Without stages both rounds give the same
            // key, and the second is a plain lookup.
            PipelineKey key = KeyForState(state_, layout, true, false);
            if (key.stageCount > 0)
                key.stages[0].textureKind = uint8_t(textured ? TextureKind::Flat : TextureKind::None);
            ProgramForKey(key);
        }
    }
    // Linking bound each new program in turn. GL and the cached binding are reset together, and
    // the first draw selects afresh.
    gl_.program = 0;
    glUseProgram(0);
    currentProgram_ = nullptr;
    pipelineDirty_ = true;
}

}  // namespace vantor::d3d9
