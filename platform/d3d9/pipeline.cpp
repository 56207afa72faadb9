// The fixed-function pipeline as generated GLSL: one program per packed state key, built on
// first use and kept. Equations are Direct3D's: row vectors, clip depth 0..1, pixel centres
// at integer coordinates, D3DCOLOR as B,G,R,A bytes, Direct3D lighting and stage operations.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "platform/d3d9/device_internal.h"

namespace vantor::d3d9 {

// Declared outside the unnamed namespace so that it refers to the function with external linkage.
// SelectProgram takes a result of 0 as a failed build.
GLuint LinkProgram(const char* vertexSource, const char* fragmentSource);

namespace {

// Float render states arrive as raw bits in a DWORD; the byte copy reads them back without an
// aliasing violation. 0x3F000000 gives 0.5.
inline float BitsFloat(DWORD bits) {
    float value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

// Where each element of an FVF vertex lies.
struct FvfLayout {
    // Stays false when the FVF names no known position type. Draw refuses such a layout before
    // using any offset.
    bool valid = false;
    bool pretransformed = false;
    int positionSize = 3, positionOffset = 0;
    // Byte offsets from the start of a vertex, with -1 for an element the vertex lacks. Both the
    // shader generator and the attribute setup test for >= 0.
    int normalOffset = -1, pointSizeOffset = -1, diffuseOffset = -1, specularOffset = -1;
    int texCount = 0;
    int texSize[8] = {};
    int texOffset[8] = {};
    // Bytes taken by the declared elements. The stride may be larger, since vertices may carry
    // padding, but Draw refuses a smaller one.
    int size = 0;
};

// Walks the elements in the fixed FVF order: position, normal, point size, diffuse, specular,
// texture coordinates. Each present element takes the running offset and moves it on. For XYZ,
// NORMAL and one 2-float set the normal lies at 12, the coordinates at 24, and the size is 32.
FvfLayout LayoutOf(DWORD fvf) {
    FvfLayout layout;
    int offset = 0;
    switch (fvf & D3DFVF_POSITION_MASK) {
        case D3DFVF_XYZ:
            offset = 12;
            break;
        case D3DFVF_XYZRHW:
            layout.pretransformed = true;
            layout.positionSize = 4;
            offset = 16;
            break;
        case D3DFVF_XYZW:
            layout.positionSize = 4;
            offset = 16;
            break;
        case D3DFVF_XYZB1:
        case D3DFVF_XYZB2:
        case D3DFVF_XYZB3:
        case D3DFVF_XYZB4:
        case D3DFVF_XYZB5:
            offset = 12 + 4 * static_cast<int>(((fvf & D3DFVF_POSITION_MASK) - D3DFVF_XYZ) / 2);
            break;
        default:
            return layout;  // no position: nothing to draw
    }
    if (fvf & D3DFVF_NORMAL) layout.normalOffset = offset, offset += 12;
    if (fvf & D3DFVF_PSIZE) layout.pointSizeOffset = offset, offset += 4;
    if (fvf & D3DFVF_DIFFUSE) layout.diffuseOffset = offset, offset += 4;
    if (fvf & D3DFVF_SPECULAR) layout.specularOffset = offset, offset += 4;
    // The count field is four bits wide and can say up to 15, while the arrays hold 8, hence the
    // limit.
    layout.texCount = std::min(8, static_cast<int>((fvf & D3DFVF_TEXCOUNT_MASK) >> D3DFVF_TEXCOUNT_SHIFT));
    for (int i = 0; i < layout.texCount; ++i) {
        static const int sizes[4] = {2, 3, 4, 1};
        // Each set has a two-bit size code from bit 16 up, and the codes are not in order of size:
        // 0 means 2 floats, 1 means 3, 2 means 4 and 3 means 1. An FVF without any size bits
        // therefore gets the common 2-float sets.
        layout.texSize[i] = sizes[(fvf >> (16 + 2 * i)) & 3];
        layout.texOffset[i] = offset;
        offset += 4 * layout.texSize[i];
    }
    layout.size = offset;
    layout.valid = true;
    return layout;
}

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

// GL_INCR and GL_DECR stop at the ends of the range, while Direct3D's INCR and DECR wrap around.
// The saturating forms therefore take the plain GL names.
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
        case D3DTADDRESS_MIRRORONCE: return GL_MIRRORED_REPEAT;
        default: return GL_REPEAT;
    }
}

// A mip filter of NONE keeps GL on the base level. Otherwise the first word of the GL name is the
// filter inside a level and the last one the filter between levels. Anisotropic counts as linear.
GLint GlMinFilter(DWORD minFilter, DWORD mipFilter) {
    bool linear = minFilter >= D3DTEXF_LINEAR;
    if (mipFilter == D3DTEXF_NONE) return linear ? GL_LINEAR : GL_NEAREST;
    if (mipFilter == D3DTEXF_POINT) return linear ? GL_LINEAR_MIPMAP_NEAREST : GL_NEAREST_MIPMAP_NEAREST;
    return linear ? GL_LINEAR_MIPMAP_LINEAR : GL_NEAREST_MIPMAP_LINEAR;
}

// Vertices, or indices, that a number of primitives reads: two triangles need 6 as a list and 4 as
// a strip or fan. The result is -1 for an unknown type or a count that is too large, and callers
// treat that as an invalid call.
int VertexCount(D3DPRIMITIVETYPE type, UINT primitives) {
    // The largest product is three per primitive: 0x1FFFFFFF times 3 is 1610612733, which still
    // fits an int.
    if (primitives > 0x1FFFFFFFu) return -1;
    switch (type) {
        case D3DPT_POINTLIST: return static_cast<int>(primitives);
        case D3DPT_LINELIST: return static_cast<int>(primitives * 2);
        case D3DPT_LINESTRIP: return static_cast<int>(primitives + 1);
        case D3DPT_TRIANGLELIST: return static_cast<int>(primitives * 3);
        case D3DPT_TRIANGLESTRIP:
        case D3DPT_TRIANGLEFAN: return static_cast<int>(primitives + 2);
        default: return -1;
    }
}

// The default stands for the triangle list. Unknown types do not get this far, because VertexCount
// has refused them in Draw.
GLenum GlPrimitive(D3DPRIMITIVETYPE type) {
    switch (type) {
        case D3DPT_POINTLIST: return GL_POINTS;
        case D3DPT_LINELIST: return GL_LINES;
        case D3DPT_LINESTRIP: return GL_LINE_STRIP;
        case D3DPT_TRIANGLESTRIP: return GL_TRIANGLE_STRIP;
        case D3DPT_TRIANGLEFAN: return GL_TRIANGLE_FAN;
        default: return GL_TRIANGLES;
    }
}

// ---------------------------------------------------------------------------------------
// The key: everything that changes the generated code, packed.

struct StageKey {
    // Filled by SelectProgram with the stage's states, mostly masked to the bits that the
    // generators read. Values such as the stage constant stay out: they are uniforms and need no
    // new program.
    DWORD colorOp, colorArg0, colorArg1, colorArg2, alphaOp, alphaArg0, alphaArg1, alphaArg2, resultArg;
    DWORD texCoordIndex, transformFlags;
    // Decides whether a sampler and a texN variable exist in the shader at all, so it belongs to
    // the key, while the identity of the texture does not.
    bool hasTexture;
};

struct PipelineKey {
    // The vertex format is part of the key because the generated code depends on which elements
    // exist and on how many components each coordinate set has.
    DWORD fvf = 0;
    bool lighting = false, specular = false, localViewer = false, normalize = false, colorVertex = false;
    DWORD diffuseSource = 0, ambientSource = 0, specularSource = 0, emissiveSource = 0;
    bool flat = false;
    DWORD fogMode = 0;  // 0 none; else D3DFOG_* of the fog in use
    bool fogTable = false, rangeFog = false;
    DWORD alphaFunc = 0;  // 0: alpha test off
    int lightCount = 0;
    // The types of the enabled lights, closed up without gaps. UploadUniforms fills the light
    // arrays in the same order, so entry i here and element i there are the same light.
    DWORD lightTypes[kMaxLights] = {};
    int stageCount = 0;
    StageKey stages[kMaxStages] = {};

    // Turns the key into the byte string that programs_ is searched by. Three words are followed
    // by four for each used stage, so two stages give 11 words or 44 bytes. Unused lights and
    // stages are left out. The length is passed explicitly because the bytes may contain zeros.
    std::string Pack() const {
        std::vector<DWORD> words;
        words.push_back(fvf);
        // Flags take bits 0 to 7, the material sources two bits each from bit 8, then fog mode,
        // alpha function and the two counts. SelectProgram masks the values to these widths; a
        // wider value would spill into its neighbour.
        words.push_back(DWORD(lighting) | DWORD(specular) << 1 | DWORD(localViewer) << 2 | DWORD(normalize) << 3 |
                        DWORD(colorVertex) << 4 | DWORD(flat) << 5 | DWORD(fogTable) << 6 | DWORD(rangeFog) << 7 |
                        diffuseSource << 8 | ambientSource << 10 | specularSource << 12 | emissiveSource << 14 |
                        fogMode << 16 | alphaFunc << 20 | DWORD(lightCount) << 24 | DWORD(stageCount) << 28);
        DWORD types = 0;
        // Light types run from 1 to 3 and take two bits each. A spot light followed by a
        // directional one packs to 2 | 3 << 2, which is 14.
        for (int i = 0; i < lightCount; ++i) types |= lightTypes[i] << (2 * i);
        words.push_back(types);
        for (int i = 0; i < stageCount; ++i) {
            const StageKey& s = stages[i];
            words.push_back(s.colorOp | s.alphaOp << 8 | s.resultArg << 16 | DWORD(s.hasTexture) << 24);
            words.push_back(s.colorArg0 | s.colorArg1 << 8 | s.colorArg2 << 16 | (s.texCoordIndex & 7) << 24);
            words.push_back(s.alphaArg0 | s.alphaArg1 << 8 | s.alphaArg2 << 16 | (s.transformFlags & 0x107) << 20);
            // The high half of the coordinate index says how coordinates are generated; the set
            // number from its low bits is already in the stage's second word.
            words.push_back(s.texCoordIndex >> 16);
        }
        return std::string(reinterpret_cast<const char*>(words.data()), words.size() * sizeof(DWORD));
    }
};

// ---------------------------------------------------------------------------------------
// Code generation

std::string Arg(DWORD arg, int stage, bool hasTexture) {
    std::string value;
    switch (arg & D3DTA_SELECTMASK) {
        case D3DTA_DIFFUSE: value = "diffuse"; break;
        case D3DTA_CURRENT: value = "current"; break;
        // FragmentSource declares texN only for a stage with a texture, so naming it without one
        // would not compile. White takes its place.
        case D3DTA_TEXTURE: value = hasTexture ? "tex" + std::to_string(stage) : "vec4(1.0)"; break;
        case D3DTA_TFACTOR: value = "uTextureFactor"; break;
        case D3DTA_SPECULAR: value = "specular"; break;
        case D3DTA_TEMP: value = "temp"; break;
        case D3DTA_CONSTANT: value = "uStageConstant[" + std::to_string(stage) + "]"; break;
        default: value = "current"; break;
    }
    // Alpha is replicated before the complement is taken. Both flags on the texture of stage 0
    // give (vec4(1.0) - tex0.aaaa).
    if (arg & D3DTA_ALPHAREPLICATE) value = value + ".aaaa";
    if (arg & D3DTA_COMPLEMENT) value = "(vec4(1.0) - " + value + ")";
    return value;
}

// Builds the expression for one stage operation, for colour and alpha alike; the caller takes rgb
// from one result and a from the other. The outermost operators are not bracketed, which is fine
// inside the clamp() that FragmentSource puts around them, but a larger expression would need
// brackets.
std::string Operation(DWORD op, const std::string& a0, const std::string& a1, const std::string& a2, int stage,
                      bool hasTexture) {
    std::string texAlpha = hasTexture ? "tex" + std::to_string(stage) + ".a" : "1.0";
    switch (op) {
        case D3DTOP_SELECTARG1: return a1;
        case D3DTOP_SELECTARG2: return a2;
        case D3DTOP_MODULATE: return a1 + " * " + a2;
        case D3DTOP_MODULATE2X: return "2.0 * " + a1 + " * " + a2;
        case D3DTOP_MODULATE4X: return "4.0 * " + a1 + " * " + a2;
        case D3DTOP_ADD: return a1 + " + " + a2;
        // The signed forms treat 0.5 as zero, so adding 0.5 leaves the first argument unchanged.
        case D3DTOP_ADDSIGNED: return a1 + " + " + a2 + " - vec4(0.5)";
        case D3DTOP_ADDSIGNED2X: return "2.0 * (" + a1 + " + " + a2 + " - vec4(0.5))";
        case D3DTOP_SUBTRACT: return a1 + " - " + a2;
        // This sum cannot pass 1 for inputs between 0 and 1: 0.5 and 0.5 give 0.75.
        case D3DTOP_ADDSMOOTH: return a1 + " + " + a2 + " - " + a1 + " * " + a2;
        case D3DTOP_BLENDDIFFUSEALPHA: return "mix(" + a2 + ", " + a1 + ", diffuse.a)";
        case D3DTOP_BLENDTEXTUREALPHA: return "mix(" + a2 + ", " + a1 + ", " + texAlpha + ")";
        case D3DTOP_BLENDFACTORALPHA: return "mix(" + a2 + ", " + a1 + ", uTextureFactor.a)";
        // Premultiplied form: the first argument is taken to contain its alpha already, so only
        // the second one is scaled.
        case D3DTOP_BLENDTEXTUREALPHAPM: return a1 + " + " + a2 + " * (1.0 - " + texAlpha + ")";
        case D3DTOP_BLENDCURRENTALPHA: return "mix(" + a2 + ", " + a1 + ", current.a)";
        case D3DTOP_MODULATEALPHA_ADDCOLOR: return "vec4(" + a1 + ".rgb + " + a1 + ".a * " + a2 + ".rgb, " + a1 + ".a)";
        case D3DTOP_MODULATECOLOR_ADDALPHA: return "vec4(" + a1 + ".rgb * " + a2 + ".rgb + " + a1 + ".aaa, " + a1 + ".a)";
        case D3DTOP_MODULATEINVALPHA_ADDCOLOR:
            return "vec4((1.0 - " + a1 + ".a) * " + a2 + ".rgb + " + a1 + ".rgb, " + a1 + ".a)";
        case D3DTOP_MODULATEINVCOLOR_ADDALPHA:
            return "vec4((vec3(1.0) - " + a1 + ".rgb) * " + a2 + ".rgb + " + a1 + ".aaa, " + a1 + ".a)";
        case D3DTOP_DOTPRODUCT3:
            // Both colours are vectors stored around 0.5. The factor 4 undoes the two halvings:
            // (0.5, 0.5, 1.0) with itself gives 4 * 0.25 = 1.
            return "vec4(4.0 * dot(" + a1 + ".rgb - vec3(0.5), " + a2 + ".rgb - vec3(0.5)))";
        case D3DTOP_MULTIPLYADD: return a0 + " + " + a1 + " * " + a2;
        // Argument 0 is the weight of argument 1. GLSL's mix gives that weight to its second
        // operand, hence the swapped order.
        case D3DTOP_LERP: return "mix(" + a2 + ", " + a1 + ", " + a0 + ")";
        default: return a1;  // pre-modulate and bump mapping: the first argument stands in
    }
}

// Writes the vertex shader for a key: position, normal, lighting or plain colours, fog factor,
// point size, then one coordinate per stage. State that can change without a new program is read
// from uniforms, which UploadUniforms fills; whatever is in the key is settled here in the text.
std::string VertexSource(const PipelineKey& key, const FvfLayout& layout) {
    std::string s = "#version 330 core\n";
    // The inputs have no layout qualifiers, so linking must give them the indices
    // SetupVertexLayout uses: position 0, normal 1, diffuse 2, specular 3, point size 4, and the
    // coordinate sets from 5 up.
    s += "in vec4 inPosition;\nin vec3 inNormal;\nin vec4 inDiffuse;\nin vec4 inSpecular;\nin float inPointSize;\n";
    for (int i = 0; i < 8; ++i) s += "in vec4 inTex" + std::to_string(i) + ";\n";
    s += "uniform mat4 uWorldViewProj;\nuniform mat4 uWorldView;\nuniform vec4 uViewport;\nuniform vec2 uHalfPixel;\n";
    s += "uniform vec4 uMatDiffuse, uMatAmbient, uMatSpecular, uMatEmissive;\nuniform float uMatPower;\n";
    s += "uniform vec4 uAmbient;\nuniform vec4 uFogParams;\n";
    s += "uniform vec4 uLightDiffuse[8], uLightSpecular[8], uLightAmbient[8], uLightPosition[8], uLightDirection[8],"
         " uLightAttenuation[8], uLightSpot[8];\n";
    s += "uniform mat4 uTextureMatrix[8];\n";
    // FragmentSource puts the same qualifier on its inputs. The two must agree, or the program
    // does not link in GLSL 3.30.
    std::string q = key.flat ? "flat " : "";
    s += q + "out vec4 vDiffuse;\n" + q + "out vec4 vSpecular;\nout float vFog;\n";
    for (int i = 0; i < key.stageCount; ++i) s += "out vec4 vTex" + std::to_string(i) + ";\n";
    s += "void main() {\n";
    // A vertex without colours counts as white diffuse and black specular with zero alpha. Reading
    // the disabled attribute instead would give whatever constant GL holds for it.
    s += "    vec4 diffuseIn = " + std::string(layout.diffuseOffset >= 0 ? "inDiffuse" : "vec4(1.0)") + ";\n";
    s += "    vec4 specularIn = " + std::string(layout.specularOffset >= 0 ? "inSpecular" : "vec4(0.0)") + ";\n";
    if (layout.pretransformed) {
        // Screen positions: Direct3D's pixel centres sit half a pixel before GL's.
        s += "    vec2 p = inPosition.xy + vec2(0.5) - uViewport.xy;\n";
        // The fourth component is the reciprocal of w. Multiplying the position by w cancels the
        // later division and leaves perspective-correct interpolation working: 0.5 gives w = 2. A
        // zero is taken as w = 1 to avoid dividing by it.
        s += "    float w = inPosition.w != 0.0 ? 1.0 / inPosition.w : 1.0;\n";
        s += "    vec2 ndc = p / uViewport.zw * 2.0 - vec2(1.0);\n";
        s += "    gl_Position = vec4(ndc * w, (inPosition.z * 2.0 - 1.0) * w, w);\n";
        s += "    vec3 eye = vec3(0.0, 0.0, inPosition.z);\n";
    } else {
        s += "    vec4 clip = uWorldViewProj * vec4(inPosition.xyz, 1.0);\n";
        // Direct3D's clip depth runs from 0 to w and GL's from -w to w, so z becomes 2z - w.
        // Negating y puts the top row of the image at GL's row 0, as the pretransformed branch
        // does. The half-pixel shift is multiplied by w so that it survives the perspective
        // division unchanged.
        s += "    gl_Position = vec4(clip.x + clip.w * uHalfPixel.x, -clip.y + clip.w * uHalfPixel.y,"
             " 2.0 * clip.z - clip.w, clip.w);\n";
        // The view-space position, used by point lights, fog and generated coordinates.
        // UploadUniforms moves the lights into the same space.
        s += "    vec3 eye = (uWorldView * vec4(inPosition.xyz, 1.0)).xyz;\n";
    }
    bool hasNormal = layout.normalOffset >= 0;
    if (hasNormal && !layout.pretransformed) {
        // The normal takes the world-view matrix as it is, so a scaling world matrix changes its
        // length and with it the brightness, unless normalizing is on.
        s += "    vec3 normal = mat3(uWorldView) * inNormal;\n";
        if (key.normalize) s += "    normal = normalize(normal);\n";
    } else {
        // A zero normal makes the dot product with each light 0, so such vertices get only the
        // ambient and emissive parts.
        s += "    vec3 normal = vec3(0.0);\n";
    }
    if (key.lighting) {
        // Chooses where a material colour comes from. A vertex colour is used only when colour
        // vertices are on and the vertex has that colour; otherwise the material uniform serves.
        auto source = [&](DWORD choice, const char* material) -> std::string {
            if (key.colorVertex && choice == D3DMCS_COLOR1 && layout.diffuseOffset >= 0) return "diffuseIn";
            if (key.colorVertex && choice == D3DMCS_COLOR2 && layout.specularOffset >= 0) return "specularIn";
            return material;
        };
        s += "    vec4 md = " + source(key.diffuseSource, "uMatDiffuse") + ";\n";
        s += "    vec4 ma = " + source(key.ambientSource, "uMatAmbient") + ";\n";
        s += "    vec4 ms = " + source(key.specularSource, "uMatSpecular") + ";\n";
        s += "    vec4 me = " + source(key.emissiveSource, "uMatEmissive") + ";\n";
        s += "    vec3 ambient = uAmbient.rgb, diffuse = vec3(0.0), specular = vec3(0.0);\n";
        // Unrolls the lights. Each one sits in its own braces, so that names such as L and att can
        // repeat.
        for (int i = 0; i < key.lightCount; ++i) {
            std::string n = std::to_string(i);
            s += "    {\n";
            if (key.lightTypes[i] == D3DLIGHT_DIRECTIONAL) {
                // The stored direction is the way the light travels, whereas L points from the
                // vertex to the light.
                s += "        vec3 L = -normalize(uLightDirection[" + n + "].xyz);\n        float att = 1.0;\n";
            } else {
                s += "        vec3 toLight = uLightPosition[" + n + "].xyz - eye;\n";
                // A vertex exactly at the light has no direction to it, so a fixed one replaces
                // the division by zero.
                s += "        float d = length(toLight);\n        vec3 L = d > 0.0 ? toLight / d : vec3(0.0, 0.0, 1.0);\n";
                s += "        vec3 a = uLightAttenuation[" + n + "].xyz;\n";
                // The w of the light position holds its range, and beyond it the light contributes
                // nothing. Attenuation (1, 0, 0.25) at distance 2 gives 1 / (1 + 1) = 0.5. The
                // lower bound keeps the divisor above zero.
                s += "        float att = d > uLightPosition[" + n + "].w ? 0.0 : 1.0 / max(a.x + a.y * d + a.z * d * d, 1e-6);\n";
                if (key.lightTypes[i] == D3DLIGHT_SPOT) {
                    s += "        float rho = dot(normalize(-uLightDirection[" + n + "].xyz), L);\n";
                    s += "        vec4 spot = uLightSpot[" + n + "];\n";
                    // Full light inside the inner cone, none outside the outer one, and a power
                    // curve between. With spot.x 0.9, spot.y 0.7, a falloff of 1 and rho 0.8, the
                    // light is halved. The comparisons run on cosines, so a larger value is nearer
                    // the axis.
                    s += "        att *= rho > spot.x ? 1.0 : (rho <= spot.y ? 0.0 :"
                         " pow(clamp((rho - spot.y) / max(spot.x - spot.y, 1e-6), 0.0, 1.0), uLightDirection[" + n + "].w));\n";
                }
            }
            // A light's ambient part is scaled by distance and cone but not by the angle of the
            // surface.
            s += "        ambient += att * uLightAmbient[" + n + "].rgb;\n";
            s += "        float nl = max(dot(normal, L), 0.0);\n";
            s += "        diffuse += att * nl * uLightDiffuse[" + n + "].rgb;\n";
            if (key.specular) {
                // Without a local viewer one fixed direction towards the camera serves for all
                // vertices; it is -z because Direct3D's view space looks along +z.
                s += std::string("        vec3 H = normalize(") +
                     (key.localViewer ? "normalize(-eye)" : "vec3(0.0, 0.0, -1.0)") + " + L);\n";
                // Faces turned away from the light get no highlight. The test on the power also
                // avoids pow(0, 0), which GLSL leaves undefined.
                s += "        if (nl > 0.0 && uMatPower > 0.0) specular += att * pow(max(dot(normal, H), 0.0), uMatPower) * uLightSpecular[" + n + "].rgb;\n";
            }
            s += "    }\n";
        }
        // Alpha comes from the diffuse source alone; lights do not change it. Clamping here,
        // before interpolation, keeps bright vertices from bleeding over the face.
        s += "    vDiffuse = vec4(clamp(me.rgb + ma.rgb * ambient + md.rgb * diffuse, 0.0, 1.0), clamp(md.a, 0.0, 1.0));\n";
        s += "    vSpecular = vec4(clamp(ms.rgb * specular, 0.0, 1.0), specularIn.a);\n";
    } else {
        s += "    vDiffuse = diffuseIn;\n    vSpecular = specularIn;\n";
    }
    // vFog is the share of the pixel's own colour that remains: 1 is no fog and 0 is fog colour
    // only.
    if (key.fogMode == 0) {
        s += "    vFog = 1.0;\n";
    } else if (layout.pretransformed && !key.fogTable) {
        s += "    vFog = specularIn.a;\n";  // pre-lit vertices carry their fog in specular alpha
    } else {
        // Range fog uses the true distance from the eye, other fog the depth along the view axis.
        // Pretransformed vertices have only their screen depth in eye.z, so range fog does not
        // apply to them.
        s += std::string("    float fd = ") + (key.rangeFog && !layout.pretransformed ? "length(eye)" : "abs(eye.z)") + ";\n";
        // uFogParams holds start, end and density in x, y and z. Linear fog from 10 to 50 at
        // distance 30 gives (50 - 30) / 40 = 0.5. The lower bound on the divisor covers equal
        // start and end.
        if (key.fogMode == D3DFOG_LINEAR)
            s += "    vFog = clamp((uFogParams.y - fd) / max(uFogParams.y - uFogParams.x, 1e-6), 0.0, 1.0);\n";
        else if (key.fogMode == D3DFOG_EXP)
            s += "    vFog = clamp(exp(-fd * uFogParams.z), 0.0, 1.0);\n";
        else
            s += "    vFog = clamp(exp(-(fd * uFogParams.z) * (fd * uFogParams.z)), 0.0, 1.0);\n";
    }
    // The point size state shares the fog vector's w. GL heeds gl_PointSize only while
    // GL_PROGRAM_POINT_SIZE is enabled.
    s += std::string("    gl_PointSize = ") + (layout.pointSizeOffset >= 0 ? "inPointSize" : "uFogParams.w") + ";\n";
    for (int i = 0; i < key.stageCount; ++i) {
        const StageKey& st = key.stages[i];
        std::string n = std::to_string(i);
        // The high half selects a generation mode and the low three bits a coordinate set. The set
        // matters only when the mode matches none of the generated ones.
        DWORD generation = st.texCoordIndex & 0xFFFF0000u;
        int set = static_cast<int>(st.texCoordIndex & 7);
        std::string coord;
        if (generation == D3DTSS_TCI_CAMERASPACENORMAL) {
            coord = "vec4(normal, 1.0)";
        } else if (generation == D3DTSS_TCI_CAMERASPACEPOSITION) {
            coord = "vec4(eye, 1.0)";
        } else if (generation == D3DTSS_TCI_CAMERASPACEREFLECTIONVECTOR) {
            coord = "vec4(reflect(normalize(eye), normalize(normal)), 1.0)";
        } else if (generation == D3DTSS_TCI_SPHEREMAP) {
            // Maps the reflection's x and y from -1..1 to 0..1, so a reflection straight along the
            // z axis reads the middle of the map.
            coord = "vec4(reflect(normalize(eye), normalize(normal)).xy * 0.5 + 0.5, 0.0, 1.0)";
        } else if (set < layout.texCount) {
            // Missing components as Direct3D pads them for the texture matrix.
            switch (layout.texSize[set]) {
                // The 1 after the last given component picks the next matrix row as the
                // translation. For two floats (u, v, 1, 0) that is the third row, which is where
                // Direct3D expects a 2D offset.
                case 1: coord = "vec4(inTex" + std::to_string(set) + ".x, 1.0, 0.0, 0.0)"; break;
                case 2: coord = "vec4(inTex" + std::to_string(set) + ".xy, 1.0, 0.0)"; break;
                case 3: coord = "vec4(inTex" + std::to_string(set) + ".xyz, 1.0)"; break;
                default: coord = "inTex" + std::to_string(set); break;
            }
        } else {
            coord = "vec4(0.0, 0.0, 0.0, 1.0)";
        }
        // Only the low three bits are the component count; the projected flag is left to
        // FragmentSource, which divides per pixel.
        DWORD count = st.transformFlags & 7;
        if (count != D3DTTFF_DISABLE) {
            // Row vector times the texture matrix.
            s += "    vTex" + n + " = uTextureMatrix[" + n + "] * " + coord + ";\n";
        } else {
            s += "    vTex" + n + " = " + coord + ";\n";
        }
    }
    s += "}\n";
    return s;
}

// Writes the fragment shader: the texture stages in order, then specular, fog and alpha test. Its
// inputs have to match the outputs of VertexSource for the same key in name, number and qualifier.
std::string FragmentSource(const PipelineKey& key) {
    std::string s = "#version 330 core\n";
    std::string q = key.flat ? "flat " : "";
    s += q + "in vec4 vDiffuse;\n" + q + "in vec4 vSpecular;\nin float vFog;\n";
    for (int i = 0; i < key.stageCount; ++i) {
        s += "in vec4 vTex" + std::to_string(i) + ";\n";
        if (key.stages[i].hasTexture) s += "uniform sampler2D uSampler" + std::to_string(i) + ";\n";
    }
    s += "uniform vec4 uTextureFactor;\nuniform vec4 uStageConstant[8];\nuniform float uAlphaRef;\nuniform vec4 uFogColor;\n";
    s += "out vec4 outColor;\nvoid main() {\n";
    s += "    vec4 diffuse = vDiffuse;\n    vec4 specular = vSpecular;\n    vec4 current = diffuse;\n"
         "    vec4 temp = vec4(0.0);\n";
    // The stages form a chain through current, which starts as the diffuse colour. A key without
    // stages therefore outputs the diffuse colour.
    for (int i = 0; i < key.stageCount; ++i) {
        const StageKey& st = key.stages[i];
        std::string n = std::to_string(i);
        if (st.hasTexture) {
            DWORD count = st.transformFlags & 7;
            // The divisor is the last of the transformed components: y for 2, z for 3, w for 4.
            // With a count of 3, (4, 2, 2) samples at (2, 1). Dividing per pixel and not per
            // vertex keeps projected textures straight across a face.
            if ((st.transformFlags & D3DTTFF_PROJECTED) && count >= 2) {
                const char* last = count == 2 ? "y" : count == 3 ? "z" : "w";
                s += "    vec4 tex" + n + " = texture(uSampler" + n + ", vTex" + n + ".xy / vTex" + n + "." + last + ");\n";
            } else {
                s += "    vec4 tex" + n + " = texture(uSampler" + n + ", vTex" + n + ".xy);\n";
            }
        }
        std::string c = Operation(st.colorOp, Arg(st.colorArg0, i, st.hasTexture), Arg(st.colorArg1, i, st.hasTexture),
                                  Arg(st.colorArg2, i, st.hasTexture), i, st.hasTexture);
        // With alpha disabled, the stage hands on the alpha of current, even when its colour goes
        // to temp.
        std::string a = st.alphaOp == D3DTOP_DISABLE
                            ? "current"
                            : Operation(st.alphaOp, Arg(st.alphaArg0, i, st.hasTexture),
                                        Arg(st.alphaArg1, i, st.hasTexture), Arg(st.alphaArg2, i, st.hasTexture), i,
                                        st.hasTexture);
        std::string dest = (st.resultArg & D3DTA_SELECTMASK) == D3DTA_TEMP ? "temp" : "current";
        // Both results are worked out before either is stored, so the alpha operation still sees
        // the previous current. The clamp after each stage matters: 0.8 + 0.8 goes on to the next
        // stage as 1.0, not 1.6.
        s += "    {\n        vec4 c = clamp(" + c + ", 0.0, 1.0);\n        vec4 a = clamp(" + a + ", 0.0, 1.0);\n";
        s += "        " + dest + " = vec4(c.rgb, a.a);\n    }\n";
    }
    s += "    vec4 color = current;\n";
    // Specular is added after all stages, so textures do not darken highlights, and before fog, so
    // that fog covers them.
    if (key.specular) s += "    color.rgb = clamp(color.rgb + specular.rgb, 0.0, 1.0);\n";
    if (key.fogMode != 0) s += "    color.rgb = mix(uFogColor.rgb, color.rgb, vFog);\n";
    if (key.alphaFunc != 0 && key.alphaFunc != D3DCMP_ALWAYS) {
        // Indexed by the D3DCMP value, which starts at 1 for NEVER; entry 0 is only a filler,
        // since 0 means the test is off. The limit below keeps a masked value of up to 15 inside
        // the table.
        static const char* ops[] = {"", "false", "<", "==", "<=", ">", "!=", ">=", "true"};
        std::string op = ops[std::min<DWORD>(key.alphaFunc, 8)];
        // The reference is a whole number from 0 to 255, so alpha is rounded to the same scale
        // before comparing. Otherwise EQUAL would hardly ever match: 0.5 becomes floor(128.0),
        // which is 128.
        s += "    float alpha8 = floor(color.a * 255.0 + 0.5);\n";
        if (op == "false")
            s += "    discard;\n";
        else
            s += "    if (!(alpha8 " + op + " uAlphaRef)) discard;\n";
    }
    s += "    outColor = color;\n}\n";
    return s;
}

}  // namespace

// ---------------------------------------------------------------------------------------
// State to GL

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
    if (blend) {
        DWORD src = rs[D3DRS_SRCBLEND], dst = rs[D3DRS_DESTBLEND];
        // Each BOTH mode stands for a pair of factors and replaces the destination factor too.
        // This comes before the alpha factors are copied, so they follow suit.
        if (src == D3DBLEND_BOTHSRCALPHA) src = D3DBLEND_SRCALPHA, dst = D3DBLEND_INVSRCALPHA;
        if (src == D3DBLEND_BOTHINVSRCALPHA) src = D3DBLEND_INVSRCALPHA, dst = D3DBLEND_SRCALPHA;
        DWORD srcA = src, dstA = dst, opA = rs[D3DRS_BLENDOP];
        if (rs[D3DRS_SEPARATEALPHABLENDENABLE]) {
            srcA = rs[D3DRS_SRCBLENDALPHA], dstA = rs[D3DRS_DESTBLENDALPHA], opA = rs[D3DRS_BLENDOPALPHA];
        }
        // The four factors go to GL in one call, so a change in one resends them all.
        bool changed = set(gl_.blendSrc, int(GlBlend(src))) | set(gl_.blendDst, int(GlBlend(dst))) |
                       set(gl_.blendSrcA, int(GlBlend(srcA))) | set(gl_.blendDstA, int(GlBlend(dstA)));
        if (changed) glBlendFuncSeparate(GlBlend(src), GlBlend(dst), GlBlend(srcA), GlBlend(dstA));
        if (set(gl_.blendOp, int(GlBlendOp(rs[D3DRS_BLENDOP]))) | set(gl_.blendOpA, int(GlBlendOp(opA))))
            glBlendEquationSeparate(GlBlendOp(rs[D3DRS_BLENDOP]), GlBlendOp(opA));
        DWORD factor = rs[D3DRS_BLENDFACTOR];
        glBlendColor(((factor >> 16) & 255) / 255.f, ((factor >> 8) & 255) / 255.f, (factor & 255) / 255.f,
                     (factor >> 24) / 255.f);
    }

    // A test without a depth surface stays off whatever the state says. A change of surface thus
    // matters here as much as a change of state.
    bool depth = rs[D3DRS_ZENABLE] != D3DZB_FALSE && depthStencil_ != nullptr;
    if (set(gl_.depthTest, depth)) depth ? glEnable(GL_DEPTH_TEST) : glDisable(GL_DEPTH_TEST);
    if (set(gl_.depthMask, rs[D3DRS_ZWRITEENABLE] != 0)) glDepthMask(rs[D3DRS_ZWRITEENABLE] ? GL_TRUE : GL_FALSE);
    if (set(gl_.depthFunc, int(GlCompare(rs[D3DRS_ZFUNC])))) glDepthFunc(GlCompare(rs[D3DRS_ZFUNC]));

    // Direct3D's clockwise front faces are GL's counter-clockwise ones in our row order.
    int cull = rs[D3DRS_CULLMODE] == D3DCULL_CW ? 1 : rs[D3DRS_CULLMODE] == D3DCULL_CCW ? 2 : 0;
    if (set(gl_.cull, cull)) {
        if (cull == 0) {
            glDisable(GL_CULL_FACE);
        } else {
            glEnable(GL_CULL_FACE);
            glCullFace(cull == 1 ? GL_FRONT : GL_BACK);
        }
    }
    int fill = rs[D3DRS_FILLMODE] == D3DFILL_POINT ? GL_POINT : rs[D3DRS_FILLMODE] == D3DFILL_WIREFRAME ? GL_LINE : GL_FILL;
    if (set(gl_.polygonMode, fill)) glPolygonMode(GL_FRONT_AND_BACK, static_cast<GLenum>(fill));

    bool stencil = rs[D3DRS_STENCILENABLE] != 0 && depthStencil_ != nullptr;
    if (set(gl_.stencil, stencil)) stencil ? glEnable(GL_STENCIL_TEST) : glDisable(GL_STENCIL_TEST);
    // One key for the whole stencil group, with the operations of a face packed one byte each. A
    // single difference resends everything below.
    DWORD stencilKey[8] = {rs[D3DRS_STENCILFUNC], rs[D3DRS_STENCILREF], rs[D3DRS_STENCILMASK],
                           rs[D3DRS_STENCILWRITEMASK], rs[D3DRS_STENCILFAIL] | rs[D3DRS_STENCILZFAIL] << 8 |
                           rs[D3DRS_STENCILPASS] << 16, rs[D3DRS_TWOSIDEDSTENCILMODE], rs[D3DRS_CCW_STENCILFUNC],
                           rs[D3DRS_CCW_STENCILFAIL] | rs[D3DRS_CCW_STENCILZFAIL] << 8 | rs[D3DRS_CCW_STENCILPASS] << 16};
    if (!gl_.stencilValid || std::memcmp(stencilKey, gl_.stencilKey, sizeof stencilKey) != 0) {
        std::memcpy(gl_.stencilKey, stencilKey, sizeof stencilKey);
        gl_.stencilValid = true;
        GLint ref = static_cast<GLint>(rs[D3DRS_STENCILREF] & 0xFF);
        GLuint mask = rs[D3DRS_STENCILMASK] & 0xFF;
        bool twoSided = rs[D3DRS_TWOSIDEDSTENCILMODE] != 0;
        glStencilFuncSeparate(GL_FRONT, GlCompare(rs[D3DRS_STENCILFUNC]), ref, mask);
        glStencilOpSeparate(GL_FRONT, GlStencilOp(rs[D3DRS_STENCILFAIL]), GlStencilOp(rs[D3DRS_STENCILZFAIL]),
                            GlStencilOp(rs[D3DRS_STENCILPASS]));
        // GL holds state for each face, so one-sided mode copies the front settings to the back.
        glStencilFuncSeparate(GL_BACK, GlCompare(twoSided ? rs[D3DRS_CCW_STENCILFUNC] : rs[D3DRS_STENCILFUNC]), ref,
                              mask);
        glStencilOpSeparate(GL_BACK, GlStencilOp(twoSided ? rs[D3DRS_CCW_STENCILFAIL] : rs[D3DRS_STENCILFAIL]),
                            GlStencilOp(twoSided ? rs[D3DRS_CCW_STENCILZFAIL] : rs[D3DRS_STENCILZFAIL]),
                            GlStencilOp(twoSided ? rs[D3DRS_CCW_STENCILPASS] : rs[D3DRS_STENCILPASS]));
        glStencilMask(rs[D3DRS_STENCILWRITEMASK] & 0xFF);
    }

    int colorMask = static_cast<int>(rs[D3DRS_COLORWRITEENABLE] & 0xF);
    if (set(gl_.colorMask, colorMask))
        glColorMask(colorMask & 1 ? GL_TRUE : GL_FALSE, colorMask & 2 ? GL_TRUE : GL_FALSE,
                    colorMask & 4 ? GL_TRUE : GL_FALSE, colorMask & 8 ? GL_TRUE : GL_FALSE);

    bool scissor = rs[D3DRS_SCISSORTESTENABLE] != 0;
    if (set(gl_.scissor, scissor)) scissor ? glEnable(GL_SCISSOR_TEST) : glDisable(GL_SCISSOR_TEST);
    if (scissor) {
        const RECT& r = state_.scissor;
        // All four comparisons run because | does not stop early as || would; a skipped one would
        // leave a stale value in the cache. Negative sizes become 0, since GL refuses them.
        if (set(gl_.scX, r.left) | set(gl_.scY, r.top) | set(gl_.scW, r.right - r.left) |
            set(gl_.scH, r.bottom - r.top))
            glScissor(r.left, r.top, std::max(0L, long(r.right - r.left)), std::max(0L, long(r.bottom - r.top)));
    }

    const D3DVIEWPORT9& vp = state_.viewport;
    if (set(gl_.vpX, int(vp.X)) | set(gl_.vpY, int(vp.Y)) | set(gl_.vpW, int(vp.Width)) | set(gl_.vpH, int(vp.Height)))
        glViewport(GLint(vp.X), GLint(vp.Y), GLsizei(vp.Width), GLsizei(vp.Height));
    if (gl_.vpMin != vp.MinZ || gl_.vpMax != vp.MaxZ) {
        gl_.vpMin = vp.MinZ, gl_.vpMax = vp.MaxZ;
        glDepthRange(vp.MinZ, vp.MaxZ);
    }

    float bias = BitsFloat(rs[D3DRS_DEPTHBIAS]), slope = BitsFloat(rs[D3DRS_SLOPESCALEDEPTHBIAS]);
    if (!gl_.biasValid || bias != gl_.depthBias || slope != gl_.slopeBias) {
        gl_.biasValid = true;
        gl_.depthBias = bias, gl_.slopeBias = slope;
        if (bias != 0.f || slope != 0.f) {
            glEnable(GL_POLYGON_OFFSET_FILL);
            // GL measures the constant offset in smallest depth steps, so the bias, a depth value,
            // is multiplied by 2^24 - 1: 0.00001 becomes about 168.
            glPolygonOffset(slope, bias * 16777215.f);
        } else {
            glDisable(GL_POLYGON_OFFSET_FILL);
        }
    }
    renderStatesDirty_ = false;
}

// Visits all stages on each draw, but calls GL only where the texture name differs or the sampler
// states are marked dirty. An absent or invalid texture binds name 0, so the previous one does not
// stay in use.
void Device::ApplySamplers() {
    for (int stage = 0; stage < kMaxStages; ++stage) {
        auto* texture = static_cast<Texture*>(state_.textures[stage]);
        GLuint name = texture && texture->valid() ? texture->glTexture() : 0;
        if (boundTextures_[stage] != name) {
            glActiveTexture(GL_TEXTURE0 + stage);
            glBindTexture(GL_TEXTURE_2D, name);
            boundTextures_[stage] = name;
        }
        if (!samplerDirty_[stage]) continue;
        samplerDirty_[stage] = false;
        const auto& ss = state_.samplerStates[stage];
        GLuint sampler = glSamplers_[stage];
        glSamplerParameteri(sampler, GL_TEXTURE_MIN_FILTER, GlMinFilter(ss[D3DSAMP_MINFILTER], ss[D3DSAMP_MIPFILTER]));
        glSamplerParameteri(sampler, GL_TEXTURE_MAG_FILTER, ss[D3DSAMP_MAGFILTER] >= D3DTEXF_LINEAR ? GL_LINEAR : GL_NEAREST);
        glSamplerParameteri(sampler, GL_TEXTURE_WRAP_S, GlAddress(ss[D3DSAMP_ADDRESSU]));
        glSamplerParameteri(sampler, GL_TEXTURE_WRAP_T, GlAddress(ss[D3DSAMP_ADDRESSV]));
        glSamplerParameteri(sampler, GL_TEXTURE_WRAP_R, GlAddress(ss[D3DSAMP_ADDRESSW]));
        DWORD border = ss[D3DSAMP_BORDERCOLOR];
        float color[4] = {((border >> 16) & 255) / 255.f, ((border >> 8) & 255) / 255.f, (border & 255) / 255.f,
                          (border >> 24) / 255.f};
        glSamplerParameterfv(sampler, GL_TEXTURE_BORDER_COLOR, color);
        glSamplerParameterf(sampler, GL_TEXTURE_LOD_BIAS, BitsFloat(ss[D3DSAMP_MIPMAPLODBIAS]));
        // Levels count downwards in size, so Direct3D's largest allowed level is the smallest LOD
        // for GL.
        glSamplerParameterf(sampler, GL_TEXTURE_MIN_LOD, static_cast<float>(ss[D3DSAMP_MAXMIPLEVEL]));
        glBindSampler(static_cast<GLuint>(stage), sampler);
    }
}

// Condenses the current state into a key, then finds or builds the program for it. States that do
// not affect a draw keep their defaults in the key, so that draws differing only in those share a
// program. Null means that the program could not be built.
Program* Device::SelectProgram() {
    // Whatever changes an input of the key must set pipelineDirty_, or the old program stays in
    // use. That includes a stage gaining or losing its texture.
    if (!pipelineDirty_ && currentProgram_) return currentProgram_;
    const auto& rs = state_.renderStates;
    FvfLayout layout = LayoutOf(state_.fvf);
    PipelineKey key;
    key.fvf = state_.fvf;
    key.lighting = rs[D3DRS_LIGHTING] != 0 && !layout.pretransformed;
    key.specular = rs[D3DRS_SPECULARENABLE] != 0;
    key.flat = rs[D3DRS_SHADEMODE] == D3DSHADE_FLAT;
    if (key.lighting) {
        key.localViewer = rs[D3DRS_LOCALVIEWER] != 0;
        key.normalize = rs[D3DRS_NORMALIZENORMALS] != 0;
        key.colorVertex = rs[D3DRS_COLORVERTEX] != 0;
        key.diffuseSource = rs[D3DRS_DIFFUSEMATERIALSOURCE] & 3;
        key.ambientSource = rs[D3DRS_AMBIENTMATERIALSOURCE] & 3;
        key.specularSource = rs[D3DRS_SPECULARMATERIALSOURCE] & 3;
        key.emissiveSource = rs[D3DRS_EMISSIVEMATERIALSOURCE] & 3;
        // Takes enabled lights in the order of state_.lights up to kMaxLights. UploadUniforms must
        // walk them in the same way, or light types and light values would no longer match.
        for (const auto& [index, slot] : state_.lights) {
            if (!slot.enabled || key.lightCount == kMaxLights) continue;
            key.lightTypes[key.lightCount++] = slot.light.Type;
        }
    }
    if (rs[D3DRS_FOGENABLE]) {
        DWORD table = rs[D3DRS_FOGTABLEMODE], vertex = rs[D3DRS_FOGVERTEXMODE];
        key.fogTable = table != D3DFOG_NONE;
        // Table fog takes precedence over vertex fog. When both modes are NONE the result is 0 and
        // no fog code is generated.
        key.fogMode = key.fogTable ? table : vertex;
        // The mode is only a non-zero marker here: VertexSource reads the ready fog factor and
        // uses no formula. The vertex fog mode is overwritten, so it does not split the key.
        if (layout.pretransformed && !key.fogTable) key.fogMode = D3DFOG_LINEAR;  // specular alpha carries it
        key.rangeFog = rs[D3DRS_RANGEFOGENABLE] != 0;
        key.fogMode &= 3;
    }
    if (rs[D3DRS_ALPHATESTENABLE]) key.alphaFunc = rs[D3DRS_ALPHAFUNC] & 15;
    for (int i = 0; i < kMaxStages; ++i) {
        const auto& ts = state_.stageStates[i];
        // The first disabled stage ends the chain, and later ones are ignored even if they are
        // set. An operation beyond the known range ends it too.
        if (ts[D3DTSS_COLOROP] == D3DTOP_DISABLE || ts[D3DTSS_COLOROP] > D3DTOP_LERP) break;
        StageKey& st = key.stages[key.stageCount++];
        st.colorOp = ts[D3DTSS_COLOROP];
        // The mask keeps the argument selector and the complement and alpha-replicate flags, which
        // is all that Arg looks at.
        st.colorArg0 = ts[D3DTSS_COLORARG0] & 0x3F;
        st.colorArg1 = ts[D3DTSS_COLORARG1] & 0x3F;
        st.colorArg2 = ts[D3DTSS_COLORARG2] & 0x3F;
        st.alphaOp = ts[D3DTSS_ALPHAOP] > D3DTOP_LERP ? D3DTOP_DISABLE : ts[D3DTSS_ALPHAOP];
        st.alphaArg0 = ts[D3DTSS_ALPHAARG0] & 0x3F;
        st.alphaArg1 = ts[D3DTSS_ALPHAARG1] & 0x3F;
        st.alphaArg2 = ts[D3DTSS_ALPHAARG2] & 0x3F;
        st.resultArg = ts[D3DTSS_RESULTARG] & 0xF;
        st.texCoordIndex = ts[D3DTSS_TEXCOORDINDEX];
        // 0x107 keeps the component count in the low three bits and the projected flag, 0x100.
        st.transformFlags = ts[D3DTSS_TEXTURETRANSFORMFLAGS] & 0x107;
        auto* texture = static_cast<Texture*>(state_.textures[i]);
        st.hasTexture = texture && texture->valid();
    }

    std::string packed = key.Pack();
    pipelineDirty_ = false;
    auto found = programs_.find(packed);
    // A failed build is kept with program 0, so the same state gives null again without another
    // compile on each draw.
    if (found != programs_.end()) return currentProgram_ = found->second.program ? &found->second : nullptr;

    Program program;
    std::string vertex = VertexSource(key, layout);
    std::string fragment = FragmentSource(key);
    program.program = LinkProgram(vertex.c_str(), fragment.c_str());
    if (program.program) {
        GLuint p = program.program;
        program.worldViewProj = glGetUniformLocation(p, "uWorldViewProj");
        program.worldView = glGetUniformLocation(p, "uWorldView");
        program.viewport = glGetUniformLocation(p, "uViewport");
        program.halfPixel = glGetUniformLocation(p, "uHalfPixel");
        program.textureFactor = glGetUniformLocation(p, "uTextureFactor");
        program.alphaRef = glGetUniformLocation(p, "uAlphaRef");
        program.ambient = glGetUniformLocation(p, "uAmbient");
        program.materialDiffuse = glGetUniformLocation(p, "uMatDiffuse");
        program.materialAmbient = glGetUniformLocation(p, "uMatAmbient");
        program.materialSpecular = glGetUniformLocation(p, "uMatSpecular");
        program.materialEmissive = glGetUniformLocation(p, "uMatEmissive");
        program.materialPower = glGetUniformLocation(p, "uMatPower");
        program.fogColor = glGetUniformLocation(p, "uFogColor");
        program.fogParams = glGetUniformLocation(p, "uFogParams");
        program.lightDiffuse = glGetUniformLocation(p, "uLightDiffuse");
        program.lightSpecular = glGetUniformLocation(p, "uLightSpecular");
        program.lightAmbient = glGetUniformLocation(p, "uLightAmbient");
        program.lightPosition = glGetUniformLocation(p, "uLightPosition");
        program.lightDirection = glGetUniformLocation(p, "uLightDirection");
        program.lightAttenuation = glGetUniformLocation(p, "uLightAttenuation");
        program.lightSpot = glGetUniformLocation(p, "uLightSpot");
        program.textureMatrix = glGetUniformLocation(p, "uTextureMatrix");
        // The field called samplers holds the location of the stage constants; UploadUniforms
        // writes the constants through it. The texture samplers need no stored location because
        // they are set once below.
        program.samplers = glGetUniformLocation(p, "uStageConstant");
        // glUniform1i acts on the program in use, so the new one is made current first, and
        // gl_.program is updated to stay truthful.
        glUseProgram(p);
        for (int i = 0; i < kMaxStages; ++i) {
            GLint location = glGetUniformLocation(p, ("uSampler" + std::to_string(i)).c_str());
            // Sampler i reads texture unit i, the unit ApplySamplers binds for stage i. The
            // assignment is stored in the program and stays valid. A stage without a sampler has
            // location -1.
            if (location >= 0) glUniform1i(location, i);
        }
        gl_.program = p;
    }
    auto inserted = programs_.emplace(std::move(packed), program);
    // currentProgram_ points into programs_, so an entry must not move or be removed while it is
    // current.
    return currentProgram_ = program.program ? &inserted.first->second : nullptr;
}

// Fills the uniforms of the program in use, so Draw has to call glUseProgram first. A location of
// -1 means that the program does not use a value, and its upload is skipped.
void Device::UploadUniforms(Program& program) {
    // GL stores uniform values per program, so each one remembers the version it last received.
    // Code that changes a value read below must advance uniformVersion_, or programs keep the old
    // one.
    if (program.uniformVersion == uniformVersion_) return;
    program.uniformVersion = uniformVersion_;
    const auto& rs = state_.renderStates;
    // A transform that was never set counts as identity.
    auto matrix = [&](DWORD which) {
        auto found = state_.transforms.find(which);
        if (found != state_.transforms.end()) return found->second;
        D3DMATRIX identity{};
        identity._11 = identity._22 = identity._33 = identity._44 = 1.f;
        return identity;
    };
    D3DMATRIX view = matrix(D3DTS_VIEW);
    // With row vectors the leftmost matrix applies first: world, then view, then projection.
    D3DMATRIX worldView = MultiplyMatrices(matrix(D3DTS_WORLD), view);
    D3DMATRIX worldViewProj = MultiplyMatrices(worldView, matrix(D3DTS_PROJECTION));
    // Direct3D's row-major rows are GLSL's columns, so "M * v" computes "v x M".
    if (program.worldViewProj >= 0) glUniformMatrix4fv(program.worldViewProj, 1, GL_FALSE, &worldViewProj.m[0][0]);
    if (program.worldView >= 0) glUniformMatrix4fv(program.worldView, 1, GL_FALSE, &worldView.m[0][0]);
    const D3DVIEWPORT9& vp = state_.viewport;
    if (program.viewport >= 0)
        glUniform4f(program.viewport, float(vp.X), float(vp.Y), float(std::max<DWORD>(1, vp.Width)),
                    float(std::max<DWORD>(1, vp.Height)));
    // Clip space is 2 units wide, so 1 / width is half a pixel: for a width of 640 a pixel is
    // 2/640 and the shift 1/640. The lower bound of 1 avoids dividing by an empty viewport.
    if (program.halfPixel >= 0)
        glUniform2f(program.halfPixel, 1.f / float(std::max<DWORD>(1, vp.Width)),
                    1.f / float(std::max<DWORD>(1, vp.Height)));
    // Unpacks a D3DCOLOR into red, green, blue and alpha from 0 to 1: 0xFF804020 gives about
    // (0.502, 0.251, 0.125, 1).
    auto color = [](DWORD c, float out[4]) {
        out[0] = ((c >> 16) & 255) / 255.f, out[1] = ((c >> 8) & 255) / 255.f, out[2] = (c & 255) / 255.f,
        out[3] = (c >> 24) / 255.f;
    };
    float c[4];
    color(rs[D3DRS_TEXTUREFACTOR], c);
    if (program.textureFactor >= 0) glUniform4fv(program.textureFactor, 1, c);
    if (program.samplers >= 0) {
        float constants[kMaxStages][4];
        for (int i = 0; i < kMaxStages; ++i) color(state_.stageStates[i][D3DTSS_CONSTANT], constants[i]);
        glUniform4fv(program.samplers, kMaxStages, &constants[0][0]);
    }
    if (program.alphaRef >= 0) glUniform1f(program.alphaRef, float(rs[D3DRS_ALPHAREF] & 0xFF));
    color(rs[D3DRS_AMBIENT], c);
    if (program.ambient >= 0) glUniform4fv(program.ambient, 1, c);
    color(rs[D3DRS_FOGCOLOR], c);
    if (program.fogColor >= 0) glUniform4fv(program.fogColor, 1, c);
    if (program.fogParams >= 0)
        glUniform4f(program.fogParams, BitsFloat(rs[D3DRS_FOGSTART]), BitsFloat(rs[D3DRS_FOGEND]),
                    BitsFloat(rs[D3DRS_FOGDENSITY]), BitsFloat(rs[D3DRS_POINTSIZE]));
    const D3DMATERIAL9& m = state_.material;
    // Reads four floats from the address of r, which relies on r, g, b and a lying next to each
    // other in D3DCOLORVALUE.
    if (program.materialDiffuse >= 0) glUniform4fv(program.materialDiffuse, 1, &m.Diffuse.r);
    if (program.materialAmbient >= 0) glUniform4fv(program.materialAmbient, 1, &m.Ambient.r);
    if (program.materialSpecular >= 0) glUniform4fv(program.materialSpecular, 1, &m.Specular.r);
    if (program.materialEmissive >= 0) glUniform4fv(program.materialEmissive, 1, &m.Emissive.r);
    if (program.materialPower >= 0) glUniform1f(program.materialPower, m.Power);
    // In a program generated without lights this uniform is not active, so the arrays are not
    // gathered for it.
    if (program.lightDiffuse >= 0) {
        float diffuse[kMaxLights][4] = {}, specular[kMaxLights][4] = {}, ambient[kMaxLights][4] = {},
              position[kMaxLights][4] = {}, direction[kMaxLights][4] = {}, attenuation[kMaxLights][4] = {},
              spot[kMaxLights][4] = {};
        int n = 0;
        for (const auto& [index, slot] : state_.lights) {
            if (!slot.enabled || n == kMaxLights) continue;
            const D3DLIGHT9& l = slot.light;
            std::memcpy(diffuse[n], &l.Diffuse, sizeof diffuse[n]);
            std::memcpy(specular[n], &l.Specular, sizeof specular[n]);
            std::memcpy(ambient[n], &l.Ambient, sizeof ambient[n]);
            const float p[4] = {l.Position.x, l.Position.y, l.Position.z, 1.f};
            const float d[4] = {l.Direction.x, l.Direction.y, l.Direction.z, 0.f};
            for (int j = 0; j < 3; ++j) {
                // Positions and directions go to view space, where the shader has its vertex
                // position. Only the position takes the translation row; a direction must not move
                // with the camera.
                position[n][j] = p[0] * view.m[0][j] + p[1] * view.m[1][j] + p[2] * view.m[2][j] + view.m[3][j];
                direction[n][j] = d[0] * view.m[0][j] + d[1] * view.m[1][j] + d[2] * view.m[2][j];
            }
            position[n][3] = l.Range > 0.f ? l.Range : 3.4e38f;
            // The spare fourth components carry further values: the range with the position and
            // the falloff with the direction.
            direction[n][3] = l.Falloff;
            attenuation[n][0] = l.Attenuation0, attenuation[n][1] = l.Attenuation1, attenuation[n][2] = l.Attenuation2;
            // Theta and Phi are full cone angles, while the shader compares the cosine of the
            // angle from the axis, hence the halves. A Theta of 60 degrees gives cos 30, about
            // 0.866.
            spot[n][0] = std::cos(l.Theta * 0.5f), spot[n][1] = std::cos(l.Phi * 0.5f);
            ++n;
        }
        glUniform4fv(program.lightDiffuse, kMaxLights, &diffuse[0][0]);
        if (program.lightSpecular >= 0) glUniform4fv(program.lightSpecular, kMaxLights, &specular[0][0]);
        if (program.lightAmbient >= 0) glUniform4fv(program.lightAmbient, kMaxLights, &ambient[0][0]);
        if (program.lightPosition >= 0) glUniform4fv(program.lightPosition, kMaxLights, &position[0][0]);
        if (program.lightDirection >= 0) glUniform4fv(program.lightDirection, kMaxLights, &direction[0][0]);
        if (program.lightAttenuation >= 0) glUniform4fv(program.lightAttenuation, kMaxLights, &attenuation[0][0]);
        if (program.lightSpot >= 0) glUniform4fv(program.lightSpot, kMaxLights, &spot[0][0]);
    }
    if (program.textureMatrix >= 0) {
        float matrices[kMaxStages][16];
        for (int i = 0; i < kMaxStages; ++i) {
            D3DMATRIX t = matrix(D3DTS_TEXTURE0 + static_cast<DWORD>(i));
            std::memcpy(matrices[i], &t.m[0][0], sizeof matrices[i]);
        }
        glUniformMatrix4fv(program.textureMatrix, kMaxStages, GL_FALSE, &matrices[0][0]);
    }
}

// Points the vertex attributes at a buffer. The work is skipped when buffer, offset, stride and
// FVF are all as last time; code that replaces a buffer's store under the same name has to clear
// boundVbo_ to force it.
void Device::SetupVertexLayout(GLuint buffer, size_t offset, UINT stride) {
    if (buffer == boundVbo_ && offset == layoutOffset_ && stride == layoutStride_ && state_.fvf == layoutFvf_) return;
    boundVbo_ = buffer;
    layoutOffset_ = offset;
    layoutStride_ = stride;
    layoutFvf_ = state_.fvf;
    FvfLayout layout = LayoutOf(state_.fvf);
    // glVertexAttribPointer records the buffer bound at the time of the call, so this binding has
    // to come first.
    glBindBuffer(GL_ARRAY_BUFFER, buffer);
    auto at = [&](int elementOffset) { return reinterpret_cast<const void*>(offset + size_t(elementOffset)); };
    auto floats = [&](GLuint index, int size, int elementOffset) {
        // An attribute left enabled from an earlier layout would go on reading the buffer at an
        // old offset, so absent elements are switched off explicitly.
        if (elementOffset < 0) {
            glDisableVertexAttribArray(index);
            return;
        }
        glEnableVertexAttribArray(index);
        glVertexAttribPointer(index, size, GL_FLOAT, GL_FALSE, GLsizei(stride), at(elementOffset));
    };
    floats(0, layout.positionSize, layout.positionOffset);
    floats(1, 3, layout.normalOffset);
    floats(4, 1, layout.pointSizeOffset);
    // Colours are set apart from the float elements: they are four bytes, scaled to 0..1, in BGRA
    // order.
    for (GLuint index : {2u, 3u}) {
        int elementOffset = index == 2 ? layout.diffuseOffset : layout.specularOffset;
        if (elementOffset < 0) {
            glDisableVertexAttribArray(index);
        } else {
            glEnableVertexAttribArray(index);
            // D3DCOLOR bytes are B, G, R, A.
            glVertexAttribPointer(index, GL_BGRA, GL_UNSIGNED_BYTE, GL_TRUE, GLsizei(stride), at(elementOffset));
        }
    }
    // Sets beyond the layout's count get offset -1 and are disabled; the size of 2 is then only a
    // filler.
    for (int i = 0; i < kMaxStages; ++i)
        floats(GLuint(5 + i), layout.texSize[i] ? layout.texSize[i] : 2, i < layout.texCount ? layout.texOffset[i] : -1);
}

// The common end of the four draw calls. Vertices and indices each come either from memory, when
// the pointer is set, or from a GL buffer. The order matters: context and framebuffer first, then
// states and textures, then the program, its uniforms, the vertex layout and the draw.
HRESULT Device::Draw(D3DPRIMITIVETYPE type, UINT primitiveCount, const uint8_t* vertices, GLuint vertexBuffer,
                     size_t vertexOffset, UINT stride, UINT vertexCount, const void* indices, GLuint indexBuffer,
                     size_t indexOffset, D3DFORMAT indexFormat, INT baseVertex) {
    FvfLayout layout = LayoutOf(state_.fvf);
    if (!layout.valid || stride < static_cast<UINT>(layout.size)) return D3DERR_INVALIDCALL;
    int count = VertexCount(type, primitiveCount);
    if (count < 0) return D3DERR_INVALIDCALL;
    // An empty draw succeeds without touching GL and is not counted as a draw call.
    if (primitiveCount == 0) return D3D_OK;
    hooks::CountDrawCall();
    MakeCurrent();
    BindDrawFramebuffer();
    if (renderStatesDirty_) ApplyRenderStates();
    ApplySamplers();
    Program* program = SelectProgram();
    if (!program) return D3DERR_DRIVERINTERNALERROR;
    // SelectProgram may already have made a newly built program current, in which case gl_.program
    // matches and the switch is skipped.
    if (gl_.program != program->program) {
        glUseProgram(program->program);
        gl_.program = program->program;
    }
    UploadUniforms(*program);

    if (vertices) {
        glBindBuffer(GL_ARRAY_BUFFER, streamingVbo_);
        // Each draw from memory replaces the whole store, so the driver can hand out new memory
        // and need not wait for an earlier draw that still reads the old one.
        glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(size_t(vertexCount) * stride), vertices, GL_STREAM_DRAW);
        boundVbo_ = ~0u;  // the store changed under the same name
        vertexBuffer = streamingVbo_;
        vertexOffset = 0;
    }
    SetupVertexLayout(vertexBuffer, vertexOffset, stride);
    GLenum mode = GlPrimitive(type);
    if (!indices && !indexBuffer) {
        glDrawArrays(mode, 0, count);
        return D3D_OK;
    }
    GLenum indexType = indexFormat == D3DFMT_INDEX32 ? GL_UNSIGNED_INT : GL_UNSIGNED_SHORT;
    size_t indexSize = indexFormat == D3DFMT_INDEX32 ? 4 : 2;
    if (indices) {
        glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, streamingIbo_);
        glBufferData(GL_ELEMENT_ARRAY_BUFFER, GLsizeiptr(size_t(count) * indexSize), indices, GL_STREAM_DRAW);
        indexOffset = 0;
    } else {
        glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, indexBuffer);
    }
    // With an element buffer bound, the pointer argument is a byte offset into it. GL adds
    // baseVertex to each index after reading it, so a 16-bit index may reach past 65535.
    glDrawElementsBaseVertex(mode, count, indexType, reinterpret_cast<const void*>(indexOffset), baseVertex);
    return D3D_OK;
}

namespace {

// The highest vertex an index range names; -1 for an empty range.
int64_t HighestIndex(const uint8_t* data, size_t count, D3DFORMAT format) {
    int64_t highest = -1;
    if (format == D3DFMT_INDEX32) {
        for (size_t i = 0; i < count; ++i) {
            uint32_t v;
            std::memcpy(&v, data + i * 4, 4);
            highest = std::max<int64_t>(highest, v);
        }
    } else {
        for (size_t i = 0; i < count; ++i) {
            uint16_t v;
            std::memcpy(&v, data + i * 2, 2);
            highest = std::max<int64_t>(highest, v);
        }
    }
    return highest;
}

// The upload needs a current GL context, so the draw calls run MakeCurrent before coming here.
GLuint EnsureGlBuffer(Buffer& buffer, Device* device) {
    if (!buffer.glBuffer()) {
        // Never unlocked: upload what it holds.
        void* data = nullptr;
        if (SUCCEEDED(buffer.LockBytes(0, 0, &data, 0))) buffer.UnlockBytes(device);
    }
    return buffer.glBuffer();
}

}  // namespace

HRESULT Device::DrawPrimitive(D3DPRIMITIVETYPE primitiveType, UINT startVertex, UINT primitiveCount) {
    VertexBuffer* vb = state_.stream.buffer;
    int count = VertexCount(primitiveType, primitiveCount);
    if (!vb || !vb->valid() || count < 0 || state_.stream.stride == 0) return D3DERR_INVALIDCALL;
    // The end of the range is worked out in 64 bits, since the 32-bit sum could wrap and look
    // small. With offset 0, start 4, 6 vertices and stride 32 the draw needs 320 bytes.
    uint64_t end = state_.stream.offset + (uint64_t(startVertex) + uint64_t(count)) * state_.stream.stride;
    if (end > vb->buffer().size()) return D3DERR_INVALIDCALL;
    MakeCurrent();
    GLuint name = EnsureGlBuffer(vb->buffer(), this);
    // The start vertex goes into the byte offset, because Draw always begins at vertex 0 of the
    // layout.
    return Draw(primitiveType, primitiveCount, nullptr, name,
                state_.stream.offset + size_t(startVertex) * state_.stream.stride, state_.stream.stride, 0, nullptr, 0,
                0, D3DFMT_INDEX16, 0);
}

// The two unnamed parameters, the caller's own vertex range, are not used; the indices themselves
// are scanned instead.
HRESULT Device::DrawIndexedPrimitive(D3DPRIMITIVETYPE primitiveType, INT baseVertexIndex, UINT, UINT,
                                     UINT startIndex, UINT primitiveCount) {
    VertexBuffer* vb = state_.stream.buffer;
    IndexBuffer* ib = state_.indices;
    int count = VertexCount(primitiveType, primitiveCount);
    if (!vb || !ib || !vb->valid() || !ib->valid() || count < 0 || state_.stream.stride == 0)
        return D3DERR_INVALIDCALL;
    size_t indexSize = ib->format() == D3DFMT_INDEX32 ? 4 : 2;
    // Checked before the scan, which would otherwise read past the end of the index buffer.
    if ((uint64_t(startIndex) + uint64_t(count)) * indexSize > ib->buffer().size()) return D3DERR_INVALIDCALL;
    // Every vertex the indices name must lie inside the vertex buffer.
    int64_t highest = HighestIndex(ib->buffer().bytes() + size_t(startIndex) * indexSize, size_t(count), ib->format());
    // Counts whole vertices after the stream offset: 1000 bytes with offset 40 and stride 32 hold
    // 30, and a partial one at the end does not count.
    int64_t capacity = (int64_t(vb->buffer().size()) - int64_t(state_.stream.offset)) / state_.stream.stride;
    if (highest >= 0 && (highest + baseVertexIndex >= capacity || highest + baseVertexIndex < 0))
        return D3DERR_INVALIDCALL;
    MakeCurrent();
    GLuint vertexName = EnsureGlBuffer(vb->buffer(), this);
    GLuint indexName = EnsureGlBuffer(ib->buffer(), this);
    return Draw(primitiveType, primitiveCount, nullptr, vertexName, state_.stream.offset, state_.stream.stride, 0,
                nullptr, indexName, size_t(startIndex) * indexSize, ib->format(), baseVertexIndex);
}

HRESULT Device::DrawPrimitiveUP(D3DPRIMITIVETYPE primitiveType, UINT primitiveCount, const void* data,
                                UINT stride) {
    int count = VertexCount(primitiveType, primitiveCount);
    if (!data || count < 0 || stride == 0) return D3DERR_INVALIDCALL;
    // Drawing from memory unbinds stream 0, as Direct3D does.
    if (state_.stream.buffer) state_.stream.buffer->Release();
    // The stream held a counted reference, so it is released before the slot is cleared. This
    // happens before Draw and so holds even when Draw refuses the call.
    state_.stream = {};
    return Draw(primitiveType, primitiveCount, static_cast<const uint8_t*>(data), 0, 0, stride, UINT(count), nullptr,
                0, 0, D3DFMT_INDEX16, 0);
}

// Draws from caller memory with caller indices, and unbinds both the stream and the index buffer
// on the way.
HRESULT Device::DrawIndexedPrimitiveUP(D3DPRIMITIVETYPE primitiveType, UINT minVertexIndex, UINT numVertices,
                                       UINT primitiveCount, const void* indexData, D3DFORMAT indexFormat,
                                       const void* data, UINT stride) {
    int count = VertexCount(primitiveType, primitiveCount);
    if (!data || !indexData || count < 0 || stride == 0 ||
        (indexFormat != D3DFMT_INDEX16 && indexFormat != D3DFMT_INDEX32))
        return D3DERR_INVALIDCALL;
    int64_t highest = HighestIndex(static_cast<const uint8_t*>(indexData), size_t(count), indexFormat);
    // With minVertexIndex 0 and 4 vertices the highest index allowed is 3; a 4 would read past the
    // data the caller promised.
    if (highest >= int64_t(minVertexIndex) + int64_t(numVertices)) return D3DERR_INVALIDCALL;
    if (state_.stream.buffer) state_.stream.buffer->Release();
    state_.stream = {};
    if (state_.indices) state_.indices->Release();
    state_.indices = nullptr;
    // Indices count from the start of data, not from minVertexIndex, so everything up to the
    // highest index is uploaded, including unused vertices before the range.
    return Draw(primitiveType, primitiveCount, static_cast<const uint8_t*>(data), 0, 0, stride,
                UINT(highest + 1), indexData, 0, 0, indexFormat, 0);
}

// Row-vector convention: the product applies a first and b second. The result is built in its own
// matrix, so the caller may assign it back to either input.
D3DMATRIX MultiplyMatrices(const D3DMATRIX& a, const D3DMATRIX& b) {
    D3DMATRIX r{};
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) {
            float sum = 0;
            for (int k = 0; k < 4; ++k) sum += a.m[i][k] * b.m[k][j];
            r.m[i][j] = sum;
        }
    return r;
}

}  // namespace vantor::d3d9
