// Code generation of the fixed-function pipeline. Only what changes the code is in the key;
// light types, the fog equation and the alpha comparison are uniforms, so that a scene does
// not compile a program for each combination of them. So is the number of lights from two
// up: a light turned on or off compiles nothing but between one (or none) and two, where the
// program turns from straight code to a loop. Whether any light is positional stays in the
// key: directional lights alone skip the point and spot code. Fog stays code: its distance reads
// the eye-space position, which placed draws without fog do without (their draws wait and go
// to GL together).
#include "platform/d3d9/shader_source.h"

#include <algorithm>
#include <cctype>

namespace vantor::d3d9 {

namespace {

const char* kFogFunction = R"(
float FogFactor(float d) {
    if (uFogMode == 3) {
        float range = uFogParams.y - uFogParams.x;
        if (range == 0.0) return d < uFogParams.y ? 1.0 : 0.0;
        return clamp((uFogParams.y - d) / range, 0.0, 1.0);
    }
    if (uFogMode == 1) return clamp(exp(-d * uFogParams.z), 0.0, 1.0);
    if (uFogMode == 2) return clamp(exp(-(d * uFogParams.z) * (d * uFogParams.z)), 0.0, 1.0);
    return 1.0;
}
)";

std::string N(int i) { return std::to_string(i); }

std::string Arg(DWORD arg, int stage, bool hasTexture) {
    std::string value;
    switch (arg & D3DTA_SELECTMASK) {
        case D3DTA_DIFFUSE: value = "diffuse"; break;
        case D3DTA_CURRENT: value = "current"; break;
        case D3DTA_TEXTURE: value = hasTexture ? "tex" + N(stage) : "vec4(1.0)"; break;
        case D3DTA_TFACTOR: value = "uTextureFactor"; break;
        case D3DTA_SPECULAR: value = "specular"; break;
        case D3DTA_TEMP: value = "temp"; break;
        case D3DTA_CONSTANT: value = "uStageConstant[" + N(stage) + "]"; break;
        default: value = "current"; break;
    }
    if (arg & D3DTA_ALPHAREPLICATE) value = value + ".aaaa";
    if (arg & D3DTA_COMPLEMENT) value = "(vec4(1.0) - " + value + ")";
    return value;
}

// Every stage argument lies in [0, 1]: vertex colours are saturated per vertex, textures hold
// unsigned normalised texels (RGBA8 or DXT blocks), the factor and the stage constants are
// colours, and each stage result is saturated. Selections, products and blends by a factor of
// such values stay there, so their results need no clamp of their own.
bool StaysInUnitRange(DWORD op) {
    switch (op) {
        case D3DTOP_DISABLE:  // the alpha passed on as it is
        case D3DTOP_SELECTARG1:
        case D3DTOP_SELECTARG2:
        case D3DTOP_MODULATE:
        case D3DTOP_BLENDDIFFUSEALPHA:
        case D3DTOP_BLENDTEXTUREALPHA:
        case D3DTOP_BLENDFACTORALPHA:
        case D3DTOP_BLENDCURRENTALPHA:
        case D3DTOP_LERP: return true;
        default: return false;
    }
}

std::string Saturated(DWORD op, const std::string& value) {
    return StaysInUnitRange(op) ? value : "clamp(" + value + ", 0.0, 1.0)";
}

std::string Operation(DWORD op, const std::string& a0, const std::string& a1, const std::string& a2, int stage,
                      bool hasTexture) {
    std::string texAlpha = hasTexture ? "tex" + N(stage) + ".a" : "1.0";
    switch (op) {
        case D3DTOP_DISABLE:  // the alpha passed on as it is
        case D3DTOP_SELECTARG1: return a1;
        case D3DTOP_SELECTARG2: return a2;
        case D3DTOP_MODULATE: return a1 + " * " + a2;
        case D3DTOP_MODULATE2X: return "2.0 * " + a1 + " * " + a2;
        case D3DTOP_MODULATE4X: return "4.0 * " + a1 + " * " + a2;
        case D3DTOP_ADD: return a1 + " + " + a2;
        case D3DTOP_ADDSIGNED: return a1 + " + " + a2 + " - vec4(0.5)";
        case D3DTOP_ADDSIGNED2X: return "2.0 * (" + a1 + " + " + a2 + " - vec4(0.5))";
        case D3DTOP_SUBTRACT: return a1 + " - " + a2;
        case D3DTOP_ADDSMOOTH: return a1 + " + " + a2 + " - " + a1 + " * " + a2;
        case D3DTOP_BLENDDIFFUSEALPHA: return "mix(" + a2 + ", " + a1 + ", diffuse.a)";
        case D3DTOP_BLENDTEXTUREALPHA: return "mix(" + a2 + ", " + a1 + ", " + texAlpha + ")";
        case D3DTOP_BLENDFACTORALPHA: return "mix(" + a2 + ", " + a1 + ", uTextureFactor.a)";
        case D3DTOP_BLENDTEXTUREALPHAPM: return a1 + " + " + a2 + " * (1.0 - " + texAlpha + ")";
        case D3DTOP_BLENDCURRENTALPHA: return "mix(" + a2 + ", " + a1 + ", current.a)";
        case D3DTOP_MODULATEALPHA_ADDCOLOR: return "vec4(" + a1 + ".rgb + " + a1 + ".a * " + a2 + ".rgb, " + a1 + ".a)";
        case D3DTOP_MODULATECOLOR_ADDALPHA:
            return "vec4(" + a1 + ".rgb * " + a2 + ".rgb + " + a1 + ".aaa, " + a1 + ".a)";
        case D3DTOP_MODULATEINVALPHA_ADDCOLOR:
            return "vec4((1.0 - " + a1 + ".a) * " + a2 + ".rgb + " + a1 + ".rgb, " + a1 + ".a)";
        case D3DTOP_MODULATEINVCOLOR_ADDALPHA:
            return "vec4((vec3(1.0) - " + a1 + ".rgb) * " + a2 + ".rgb + " + a1 + ".aaa, " + a1 + ".a)";
        case D3DTOP_DOTPRODUCT3: return "vec4(4.0 * dot(" + a1 + ".rgb - vec3(0.5), " + a2 + ".rgb - vec3(0.5)))";
        case D3DTOP_MULTIPLYADD: return a0 + " + " + a1 + " * " + a2;
        case D3DTOP_LERP: return "mix(" + a2 + ", " + a1 + ", " + a0 + ")";
        default: return a1;  // operations the caps do not claim
    }
}

}  // namespace

// The components of a stage's coordinates the fragment stage reads: a flat lookup two, cube
// and volume lookups three, a projected one up to the component it divides by. A stage that
// wraps passes all four through the geometry stage. Fewer varyings are less set-up for every
// triangle and less interpolation for every pixel.
int TexComponents(const PipelineKey& key, int stage) {
    const StageKey& st = key.stages[stage];
    if (st.wrap) return 4;
    auto kind = TextureKind(st.textureKind);
    DWORD count = st.transformFlags & 7;
    bool projected = (st.transformFlags & D3DTTFF_PROJECTED) && count >= 2 && kind != TextureKind::Cube;
    int components = kind == TextureKind::Flat ? 2 : 3;
    if (projected) components = std::max(components, int(std::min<DWORD>(count, 4)));
    return components;
}

std::string TexType(int components) { return components == 4 ? "vec4" : "vec" + N(components); }

// The first components of a vec4 expression, and a varying of fewer components widened back.
std::string TexSwizzle(int components) {
    static const char* swizzles[5] = {"", ".x", ".xy", ".xyz", ""};
    return swizzles[components];
}

std::string Widened(const std::string& name, int components) {
    switch (components) {
        case 2: return "vec4(" + name + ", 0.0, 1.0)";
        case 3: return "vec4(" + name + ", 1.0)";
        default: return name;
    }
}

namespace {

const char* kCommonUniforms =
    "uniform int uFogMode;\n"
    "uniform vec4 uFogParams;\n";  // start, end, density, 1 when table fog reads device depth

}  // namespace

std::string FixedFunctionVertexSource(const PipelineKey& key) {
    std::string s = "#version 330 core\n";
    s += "in vec4 inPosition;\nin vec3 inNormal;\nin vec4 inDiffuse;\nin vec4 inSpecular;\nin float inPointSize;\n";
    for (int i = 0; i < 8; ++i) s += "in vec4 inTex" + N(i) + ";\n";
    s += "in vec4 inBlendWeight;\nin vec4 inBlendIndices;\n";
    // The object's placement in one upload: the columns of world x view x projection, then
    // those of the normal matrix (unused w).
    s += "uniform vec4 uPlacement[7];\nuniform mat4 uWorldView;\n";
    s += "uniform mat4 uProjection;\nuniform mat4 uBlendWorldView[4];\nuniform mat3 uBlendNormal[4];\n";
    s += "uniform vec4 uViewport;\nuniform vec2 uHalfPixel;\n";
    s += "uniform vec4 uMatDiffuse, uMatAmbient, uMatSpecular, uMatEmissive;\nuniform float uMatPower;\n";
    s += "uniform vec4 uAmbient;\n";
    // Directional lights alone: each light's direction towards it, unit length, and the
    // ambient light with every light's ambient added (no attenuation), made once per change.
    s += "uniform vec4 uLightToward[8];\nuniform vec4 uSceneAmbient;\n";
    s += "uniform int uLightCount;\nuniform int uLightType[8];\n";
    s += "uniform vec4 uLightDiffuse[8], uLightSpecular[8], uLightAmbient[8], uLightPosition[8], uLightDirection[8],"
         " uLightAttenuation[8], uLightSpot[8];\n";
    s += "uniform mat4 uTextureMatrix[8];\nuniform vec4 uClipPlane[6];\n";
    s += "uniform vec4 uPoint;\nuniform vec4 uPointScale;\n";  // size, min, max; A, B, C
    s += kCommonUniforms;
    std::string q = key.flat ? "flat " : "";
    s += q + "out vec4 vDiffuse;\n" + q + "out vec4 vSpecular;\nout float vFog;\n";
    for (int i = 0; i < key.stageCount; ++i) s += "out " + TexType(TexComponents(key, i)) + " vTex" + N(i) + ";\n";
    if (key.clipPlanes) s += "out float gl_ClipDistance[6];\n";
    s += kFogFunction;
    s += "void main() {\n";
    s += std::string("    vec4 diffuseIn = ") + (key.hasDiffuse ? "inDiffuse" : "vec4(1.0)") + ";\n";
    s += std::string("    vec4 specularIn = ") + (key.hasSpecular ? "inSpecular" : "vec4(0.0)") + ";\n";
    s += "    vec4 clip;\n    vec3 eye;\n    vec3 normal = vec3(0.0);\n";
    if (key.pretransformed) {
        // Screen positions: Direct3D's pixel centres sit half a pixel before GL's. The z is
        // final: the draw sets the whole depth range for these vertices.
        s += "    vec2 p = inPosition.xy + vec2(0.5) - uViewport.xy;\n";
        s += "    float w = inPosition.w != 0.0 ? 1.0 / inPosition.w : 1.0;\n";
        s += "    vec2 ndc = p / uViewport.zw * 2.0 - vec2(1.0);\n";
        s += "    gl_Position = vec4(ndc * w, (inPosition.z * 2.0 - 1.0) * w, w);\n";
        s += "    clip = vec4(0.0, 0.0, inPosition.z, 1.0);\n";
        s += "    eye = vec3(0.0, 0.0, inPosition.z);\n";
    } else {
        s += "    vec4 position = vec4(inPosition.xyz, 1.0);\n";
        if (key.blendWeights > 0) {
            int matrices = key.blendWeights + 1;
            s += "    float weights[4] = float[4](inBlendWeight.x, inBlendWeight.y, inBlendWeight.z, 0.0);\n";
            s += "    float last = 1.0;\n";
            s += "    for (int k = 0; k < " + N(key.blendWeights) + "; ++k) last -= weights[k];\n";
            s += "    weights[" + N(key.blendWeights) + "] = last;\n";
            if (key.blendIndexed == 2)  // D3DCOLOR bytes come through GL's BGRA swizzle
                s += "    ivec4 which = ivec4(inBlendIndices.zyxw * 255.0 + 0.5);\n";
            else if (key.blendIndexed == 1) s += "    ivec4 which = ivec4(inBlendIndices + 0.5);\n";
            else s += "    ivec4 which = ivec4(0, 1, 2, 3);\n";
            s += "    vec4 blended = vec4(0.0);\n";
            s += "    for (int k = 0; k < " + N(matrices) + "; ++k) {\n";
            s += "        int m = clamp(which[k], 0, 3);\n";
            s += "        blended += weights[k] * (uBlendWorldView[m] * position);\n";
            if (key.hasNormal) s += "        normal += weights[k] * (uBlendNormal[m] * inNormal);\n";
            s += "    }\n";
            s += "    eye = blended.xyz;\n    clip = uProjection * vec4(eye, 1.0);\n";
        } else {
            s += "    clip = mat4(uPlacement[0], uPlacement[1], uPlacement[2], uPlacement[3]) * position;\n";
            s += "    eye = (uWorldView * position).xyz;\n";
            if (key.hasNormal)
                s += "    normal = mat3(uPlacement[4].xyz, uPlacement[5].xyz, uPlacement[6].xyz) * inNormal;\n";
        }
        s += "    gl_Position = vec4(clip.x + clip.w * uHalfPixel.x, -clip.y + clip.w * uHalfPixel.y,"
             " 2.0 * clip.z - clip.w, clip.w);\n";
        if (key.normalize && key.hasNormal) s += "    normal = length(normal) > 0.0 ? normalize(normal) : normal;\n";
        for (int i = 0; i < 6; ++i)
            if (key.clipPlanes & (1 << i))
                s += "    gl_ClipDistance[" + N(i) + "] = dot(vec4(eye, 1.0), uClipPlane[" + N(i) + "]);\n";
    }
    if (key.lighting) {
        auto source = [&](int choice, const char* material) -> std::string {
            if (key.colorVertex && choice == D3DMCS_COLOR1 && key.hasDiffuse) return "diffuseIn";
            if (key.colorVertex && choice == D3DMCS_COLOR2 && key.hasSpecular) return "specularIn";
            return material;
        };
        s += "    vec4 md = " + source(key.diffuseSource, "uMatDiffuse") + ";\n";
        s += "    vec4 ma = " + source(key.ambientSource, "uMatAmbient") + ";\n";
        s += "    vec4 ms = " + source(key.specularSource, "uMatSpecular") + ";\n";
        s += "    vec4 me = " + source(key.emissiveSource, "uMatEmissive") + ";\n";
        s += std::string("    vec3 ambient = ") + (key.directionalOnly ? "uSceneAmbient" : "uAmbient") +
             ".rgb, diffuse = vec3(0.0), specular = vec3(0.0);\n";
        // One light (or none: light 0 then lights nothing) in straight code; more in a loop
        // bounded by the count, which a software rasteriser runs markedly slower.
        auto light = [&](const std::string& i) {
            std::string b;
            b += "        vec3 L;\n        float att = 1.0;\n";
            if (key.directionalOnly) {
                // A software rasteriser runs both sides of a branch under a mask: only the
                // directional code when no light needs more.
                b += "        L = uLightToward[" + i + "].xyz;\n";
            } else {
                b += "        if (uLightType[" + i + "] == 3) {\n";  // directional
                b += "            L = -normalize(uLightDirection[" + i + "].xyz);\n";
                b += "        } else {\n";
                b += "            vec3 toLight = uLightPosition[" + i + "].xyz - eye;\n";
                b += "            float d = length(toLight);\n";
                b += "            L = d > 0.0 ? toLight / d : vec3(0.0, 0.0, 1.0);\n";
                b += "            vec3 a = uLightAttenuation[" + i + "].xyz;\n";
                b += "            att = d > uLightPosition[" + i +
                     "].w ? 0.0 : 1.0 / max(a.x + a.y * d + a.z * d * d, 1e-6);\n";
                b += "            if (uLightType[" + i + "] == 2) {\n";  // spot
                b += "                float rho = dot(normalize(-uLightDirection[" + i + "].xyz), L);\n";
                b += "                vec4 spot = uLightSpot[" + i + "];\n";
                b += "                att *= rho > spot.x ? 1.0 : (rho <= spot.y ? 0.0 :"
                     " pow(clamp((rho - spot.y) / max(spot.x - spot.y, 1e-6), 0.0, 1.0), uLightDirection[" +
                     i + "].w));\n";
                b += "            }\n";
                b += "        }\n";
            }
            if (!key.directionalOnly) b += "        ambient += att * uLightAmbient[" + i + "].rgb;\n";
            b += "        float nl = max(dot(normal, L), 0.0);\n";
            b += "        diffuse += att * nl * uLightDiffuse[" + i + "].rgb;\n";
            if (key.specular) {
                b += std::string("        vec3 H = normalize(") +
                     (key.localViewer ? "normalize(-eye)" : "vec3(0.0, 0.0, -1.0)") + " + L);\n";
                // (N.H)^0 is 1, also where N.H is 0.
                b += "        float nh = max(dot(normal, H), 0.0);\n";
                b += "        if (nl > 0.0) specular += att * (uMatPower == 0.0 ? 1.0 : pow(nh, uMatPower)) *"
                     " uLightSpecular[" +
                     i + "].rgb;\n";
            }
            return b;
        };
        if (key.lightLoop) s += "    for (int i = 0; i < uLightCount; ++i) {\n" + light("i") + "    }\n";
        else s += "    {\n" + light("0") + "    }\n";
        s += "    vDiffuse = vec4(clamp(me.rgb + ma.rgb * ambient + md.rgb * diffuse, 0.0, 1.0), clamp(md.a, 0.0, "
             "1.0));\n";
        s += "    vSpecular = vec4(clamp(ms.rgb * specular, 0.0, 1.0), clamp(specularIn.a, 0.0, 1.0));\n";
    } else {
        // Vertex colours are saturated, as Direct3D does, also where a declaration gives them as floats.
        s += "    vDiffuse = clamp(diffuseIn, 0.0, 1.0);\n    vSpecular = clamp(specularIn, 0.0, 1.0);\n";
    }
    if (key.fog == 1) {
        if (key.fogFromSpecular)
            s += "    vFog = specularIn.a;\n";  // pre-lit vertices carry their fog in specular alpha
        else s += std::string("    vFog = FogFactor(") + (key.rangeFog ? "length(eye)" : "abs(eye.z)") + ");\n";
    } else if (key.fog == 2) {
        // Table fog's depth: device depth under an affine projection, else eye depth (w).
        if (key.pretransformed) s += "    vFog = inPosition.z;\n";
        else s += "    vFog = uFogParams.w != 0.0 ? clip.z / clip.w : clip.w;\n";
    } else {
        s += "    vFog = 1.0;\n";
    }
    s += std::string("    float pointSize = ") + (key.hasPointSize ? "inPointSize" : "uPoint.x") + ";\n";
    if (key.pointScale && !key.pretransformed) {
        s += "    float de = length(eye);\n";
        s += "    pointSize = uViewport.w * pointSize *"
             " sqrt(1.0 / max(uPointScale.x + uPointScale.y * de + uPointScale.z * de * de, 1e-20));\n";
    }
    s += "    gl_PointSize = clamp(pointSize, uPoint.y, uPoint.z);\n";
    for (int i = 0; i < key.stageCount; ++i) {
        const StageKey& st = key.stages[i];
        int set = st.texCoordSet;
        std::string coord;
        switch (st.texCoordGeneration) {
            case D3DTSS_TCI_CAMERASPACENORMAL >> 16: coord = "vec4(normal, 1.0)"; break;
            case D3DTSS_TCI_CAMERASPACEPOSITION >> 16: coord = "vec4(eye, 1.0)"; break;
            case D3DTSS_TCI_CAMERASPACEREFLECTIONVECTOR >> 16:
                coord = "vec4(reflect(normalize(eye), normalize(normal)), 1.0)";
                break;
            case D3DTSS_TCI_SPHEREMAP >> 16:
                coord = "vec4(reflect(normalize(eye), normalize(normal)).xy * 0.5 + 0.5, 0.0, 1.0)";
                break;
            default:
                if (set < 8 && key.texCoordSizes[set] > 0) {
                    std::string in = "inTex" + N(set);
                    switch (key.texCoordSizes[set]) {
                        case 1: coord = "vec4(" + in + ".x, 1.0, 0.0, 0.0)"; break;
                        case 2: coord = "vec4(" + in + ".xy, 1.0, 0.0)"; break;
                        case 3: coord = "vec4(" + in + ".xyz, 1.0)"; break;
                        default: coord = in; break;
                    }
                } else {
                    coord = "vec4(0.0, 0.0, 0.0, 1.0)";
                }
                break;
        }
        std::string take = TexSwizzle(TexComponents(key, i));
        if ((st.transformFlags & 7) != D3DTTFF_DISABLE)  // row vector times matrix
            s += "    vTex" + N(i) + " = (uTextureMatrix[" + N(i) + "] * " + coord + ")" + take + ";\n";
        else s += "    vTex" + N(i) + " = (" + coord + ")" + take + ";\n";
    }
    s += "}\n";
    return s;
}

std::string FogFunctionSource() { return std::string(kCommonUniforms) + kFogFunction; }

std::string FixedFunctionFragmentTail(const PipelineKey& key) {
    std::string s;
    if (key.fog == 1) s += "    color.rgb = mix(uFogColor.rgb, color.rgb, clamp(vFog, 0.0, 1.0));\n";
    if (key.fog == 2) s += "    color.rgb = mix(uFogColor.rgb, color.rgb, FogFactor(vFog));\n";  // per pixel
    if (key.alphaTest) {
        s += "    float alpha8 = floor(color.a * 255.0 + 0.5);\n";
        s += "    bool pass = true;\n";
        s += "    switch (uAlphaFunc) {\n"
             "        case 1: pass = false; break;\n"
             "        case 2: pass = alpha8 < uAlphaRef; break;\n"
             "        case 3: pass = alpha8 == uAlphaRef; break;\n"
             "        case 4: pass = alpha8 <= uAlphaRef; break;\n"
             "        case 5: pass = alpha8 > uAlphaRef; break;\n"
             "        case 6: pass = alpha8 != uAlphaRef; break;\n"
             "        case 7: pass = alpha8 >= uAlphaRef; break;\n"
             "        default: pass = true; break;\n"
             "    }\n";
        s += "    if (!pass) discard;\n";
    }
    return s;
}

std::string FixedFunctionFragmentSource(const PipelineKey& key) {
    std::string s = "#version 330 core\n";
    std::string q = key.flat ? "flat " : "";
    s += q + "in vec4 vDiffuse;\n" + q + "in vec4 vSpecular;\nin float vFog;\n";
    for (int i = 0; i < key.stageCount; ++i) {
        s += "in " + TexType(TexComponents(key, i)) + " vTex" + N(i) + ";\n";
        switch (TextureKind(key.stages[i].textureKind)) {
            case TextureKind::Flat: s += "uniform sampler2D uSampler" + N(i) + ";\n"; break;
            case TextureKind::Cube: s += "uniform samplerCube uSampler" + N(i) + ";\n"; break;
            case TextureKind::Volume: s += "uniform sampler3D uSampler" + N(i) + ";\n"; break;
            default: break;
        }
    }
    s += "uniform vec4 uTextureFactor;\nuniform vec4 uStageConstant[8];\nuniform float uAlphaRef;\n"
         "uniform int uAlphaFunc;\nuniform vec4 uFogColor;\n";
    s += kCommonUniforms;
    s += kFogFunction;
    s += "out vec4 outColor;\nvoid main() {\n";
    s += "    vec4 diffuse = vDiffuse;\n    vec4 specular = vSpecular;\n    vec4 current = diffuse;\n"
         "    vec4 temp = vec4(0.0);\n";
    for (int i = 0; i < key.stageCount; ++i) {
        const StageKey& st = key.stages[i];
        std::string n = N(i);
        auto kind = TextureKind(st.textureKind);
        bool hasTexture = kind != TextureKind::None;
        if (hasTexture) {
            std::string coord = key.pointSprite ? "vec4(gl_PointCoord, 0.0, 1.0)"
                                                : Widened("vTex" + n, TexComponents(key, i));
            s += "    vec4 coord" + n + " = " + coord + ";\n";
            DWORD count = st.transformFlags & 7;
            bool projected = (st.transformFlags & D3DTTFF_PROJECTED) && count >= 2 && kind != TextureKind::Cube;
            std::string c = "coord" + n;
            if (projected) {
                const char* last = count == 2 ? "y" : count == 3 ? "z" : "w";
                s += "    " + c + " /= " + c + "." + last + ";\n";
            }
            // MIRRORONCE: mirrored once about 0, then clamped.
            static const char* axes[3] = {"x", "y", "z"};
            for (int axis = 0; axis < 3; ++axis)
                if (st.mirrorOnce & (1 << axis))
                    s += "    " + c + "." + axes[axis] + " = clamp(abs(" + c + "." + axes[axis] + "), 0.0, 1.0);\n";
            std::string lookup = kind == TextureKind::Flat ? c + ".xy" : c + ".xyz";
            s += "    vec4 tex" + n + " = texture(uSampler" + n + ", " + lookup + ");\n";
        }
        std::string color = Operation(st.colorOp, Arg(st.colorArg0, i, hasTexture), Arg(st.colorArg1, i, hasTexture),
                                      Arg(st.colorArg2, i, hasTexture), i, hasTexture);
        std::string dest = (st.resultArg & D3DTA_SELECTMASK) == D3DTA_TEMP ? "temp" : "current";
        s += "    {\n        vec4 c = " + Saturated(st.colorOp, color) + ";\n";
        if (st.colorOp == D3DTOP_DOTPRODUCT3) {
            // The dot product goes to all four channels, alpha included.
            s += "        " + dest + " = c;\n    }\n";
            continue;
        }
        std::string alpha = st.alphaOp == D3DTOP_DISABLE ? "current"
                                                         : Operation(st.alphaOp, Arg(st.alphaArg0, i, hasTexture),
                                                                     Arg(st.alphaArg1, i, hasTexture),
                                                                     Arg(st.alphaArg2, i, hasTexture), i, hasTexture);
        s += "        vec4 a = " + Saturated(st.alphaOp, alpha) + ";\n";
        s += "        " + dest + " = vec4(c.rgb, a.a);\n    }\n";
    }
    s += "    vec4 color = current;\n";
    if (key.specular) s += "    color.rgb = clamp(color.rgb + specular.rgb, 0.0, 1.0);\n";
    s += FixedFunctionFragmentTail(key);
    s += "    outColor = color;\n}\n";
    return s;
}

std::string FixedFunctionGeometrySource(const PipelineKey& key) {
    bool wraps = false;
    for (int i = 0; i < key.stageCount; ++i) wraps |= key.stages[i].wrap != 0;
    if (!wraps) return {};
    std::string q = key.flat ? "flat " : "";
    std::string s = "#version 330 core\nlayout(triangles) in;\nlayout(triangle_strip, max_vertices = 3) out;\n";
    s += q + "in vec4 gvDiffuse[];\n" + q + "in vec4 gvSpecular[];\nin float gvFog[];\n";
    s += q + "out vec4 vDiffuse;\n" + q + "out vec4 vSpecular;\nout float vFog;\n";
    for (int i = 0; i < key.stageCount; ++i) {
        std::string type = TexType(TexComponents(key, i));
        s += "in " + type + " gvTex" + N(i) + "[];\nout " + type + " vTex" + N(i) + ";\n";
    }
    if (key.clipPlanes) s += "out float gl_ClipDistance[6];\n";
    s += "void main() {\n";
    for (int i = 0; i < key.stageCount; ++i) {
        std::string n = N(i);
        std::string type = TexType(TexComponents(key, i));
        s += "    " + type + " t" + n + "[3] = " + type + "[3](gvTex" + n + "[0], gvTex" + n + "[1], gvTex" + n +
             "[2]);\n";
        static const char* axes[4] = {"x", "y", "z", "w"};
        for (int axis = 0; axis < 4; ++axis) {
            if (!(key.stages[i].wrap & (1 << axis))) continue;
            // Each coordinate within half a unit of the first vertex's: the short way round.
            std::string c = std::string(".") + axes[axis];
            for (int v = 1; v < 3; ++v) {
                std::string d = "(t" + n + "[" + N(v) + "]" + c + " - t" + n + "[0]" + c + ")";
                s += "    t" + n + "[" + N(v) + "]" + c + " -= " + d + " > 0.5 ? 1.0 : (" + d +
                     " < -0.5 ? -1.0 : 0.0);\n";
            }
        }
    }
    s += "    for (int v = 0; v < 3; ++v) {\n";
    s += "        gl_Position = gl_in[v].gl_Position;\n";
    for (int k = 0; k < 6; ++k)
        if (key.clipPlanes & (1 << k))
            s += "        gl_ClipDistance[" + N(k) + "] = gl_in[v].gl_ClipDistance[" + N(k) + "];\n";
    s += "        vDiffuse = gvDiffuse[v];\n        vSpecular = gvSpecular[v];\n        vFog = gvFog[v];\n";
    for (int i = 0; i < key.stageCount; ++i) s += "        vTex" + N(i) + " = t" + N(i) + "[v];\n";
    s += "        EmitVertex();\n    }\n    EndPrimitive();\n}\n";
    return s;
}

std::string RenameVertexOutputs(const std::string& vertexSource) {
    std::string s = vertexSource;
    for (const char* name : {"vDiffuse", "vSpecular", "vFog", "vTex"}) {
        std::string from = name, to = std::string("g") + name;
        for (size_t at = s.find(from); at != std::string::npos; at = s.find(from, at + to.size())) {
            // Whole names only (vTex0 is vTex followed by its digit).
            bool startsWord = at == 0 || !(std::isalnum(static_cast<unsigned char>(s[at - 1])) || s[at - 1] == '_');
            if (startsWord) s.replace(at, from.size(), to);
        }
    }
    return s;
}

}  // namespace vantor::d3d9
