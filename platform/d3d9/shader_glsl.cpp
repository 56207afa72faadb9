// Shader tokens to GLSL. Every register is a global vec4 (address registers ivec4) so that
// subroutines (labels) can be plain functions; the body runs in ShaderMain, whose `ret`
// returns to main, which then writes the varyings and runs the stages the device still owns
// (fog, alpha test, point size). Scalar instructions read the last component of their swizzled
// source, which is the replicated one when the source replicates.
#include "platform/d3d9/shader_glsl.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <set>
#include <vector>

#include "platform/d3d9/shader_source.h"

namespace vantor::d3d9 {

namespace {

std::string N(int i) { return std::to_string(i); }

// The texture unit of a vertex shader's sampler 0: the pixel shaders' come first.
constexpr int kVertexSamplerUnit = kMaxPixelShaderSamplers;

// Whether a pixel shader's semantic is one the stages always pass (two colours, eight
// coordinate sets); any other passes as a varying of its own.
bool CommonPixelSemantic(int usage, int index) {
    return (usage == D3DDECLUSAGE_COLOR && index < 2) || (usage == D3DDECLUSAGE_TEXCOORD && index < 8);
}

// The number is usage times 16 plus usage index, so normal 1 (usage 3) becomes vS49. Both stages
// build the name here, which lets the linker match them.
std::string SemanticVarying(int semantic) { return "vS" + N(semantic); }

// The variable a 3.0 register of the declared semantic stands for: a pixel shader's colours
// are v0 and v1, its coordinate sets tc0-tc7 and any other input iS<semantic>; a vertex
// shader's outputs oPos, oD#, oT#, oFog and oPts, and any other oS<semantic>.
std::string LinkedVariable(const ShaderInstruction& dcl, bool vertex) {
    const std::string index = N(dcl.usageIndex);
    // Texture coordinate 9 (usage 5) gives 89, outside the eight common sets, and so becomes iS89
    // in a pixel shader and oS89 in a vertex shader. Names the generated code already knows are
    // used where they exist, so a 3.0 shader can still meet a generated other side.
    const int semantic = dcl.usage * 16 + dcl.usageIndex;
    if (!vertex) {
        if (!CommonPixelSemantic(dcl.usage, dcl.usageIndex)) return "iS" + N(semantic);
        return dcl.usage == D3DDECLUSAGE_COLOR ? "v" + index : "tc" + index;
    }
    if (dcl.usage == D3DDECLUSAGE_COLOR && dcl.usageIndex < 2) return "oD" + index;
    if (dcl.usage == D3DDECLUSAGE_TEXCOORD && dcl.usageIndex < 8) return "oT" + index;
    if (dcl.usageIndex == 0 && dcl.usage == D3DDECLUSAGE_POSITION) return "oPos";
    if (dcl.usageIndex == 0 && dcl.usage == D3DDECLUSAGE_FOG) return "oFog";
    if (dcl.usageIndex == 0 && dcl.usage == D3DDECLUSAGE_PSIZE) return "oPts";
    return "oS" + N(semantic);
}

// The semantics a 3.0 stream declares on its linked registers, with their variables.
std::map<int, std::string> DeclaredSemantics(const ShaderCode& code) {
    std::map<int, std::string> out;
    // Earlier models have fixed registers instead of declared links, so the map is empty for them.
    if (code.major < 3) return out;
    const uint8_t linked = code.vertex ? kRegTexCrdOut : kRegInput;
    // The map is ordered by semantic number, which gives the translators and LinkedSemantics a
    // stable order. A semantic declared twice maps to the same variable both times.
    for (const ShaderInstruction& in : code.instructions)
        if (in.opcode == kOpDcl && in.dest.type == linked)
            out[in.usage * 16 + in.usageIndex] = LinkedVariable(in, code.vertex);
    return out;
}

std::string FloatLiteral(uint32_t bits) {
    float f;
    std::memcpy(&f, &bits, 4);
    // NaN and the infinities have no GLSL literal, so NaN becomes zero and values beyond the float
    // range are held at 3.4e38 with their sign.
    if (f != f) return "0.0";
    if (f > 3.4e38f) return "3.4e38";
    if (f < -3.4e38f) return "-3.4e38";
    char buffer[48];
    // Nine significant digits are enough to bring a float back exactly. The bits 0x3F800000 print
    // as 1 and get .0 appended, since GLSL would read a bare 1 as an integer; 1e+10 already counts
    // as a float.
    std::snprintf(buffer, sizeof buffer, "%.9g", double(f));
    std::string s = buffer;
    if (s.find_first_of(".e") == std::string::npos) s += ".0";
    return s;
}

// These stand in for instructions whose result needs more than one expression. ExpPartial(2.5)
// gives (4, 0.5, about 5.66, 1) and LogPartial(10) gives (3, 1.25, about 3.32, 1). The logarithms
// return a large negative number for zero in place of minus infinity, and Nrm returns zero for a
// vector of zero length.
const char* kHelpers = R"(
float Log2Abs(float x) { float a = abs(x); return a == 0.0 ? -3.4e38 : log2(a); }
vec4 Lit(vec4 s) {
    float power = clamp(s.w, -127.9961, 127.9961);
    float z = s.x > 0.0 && s.y > 0.0 ? pow(s.y, power) : 0.0;
    return vec4(1.0, max(s.x, 0.0), z, 1.0);
}
vec4 ExpPartial(float w) { float f = floor(w); return vec4(exp2(f), w - f, exp2(w), 1.0); }
vec4 LogPartial(float w) {
    float a = abs(w);
    if (a == 0.0) return vec4(-3.4e38, 1.0, -3.4e38, 1.0);
    float e = floor(log2(a));
    return vec4(e, a / exp2(e), log2(a), 1.0);
}
vec4 Nrm(vec4 v) { float l = dot(v.xyz, v.xyz); return l > 0.0 ? v * inversesqrt(l) : vec4(0.0); }
)";

// Use runs in a fixed order: Scan gathers definitions, labels and links, Body turns the
// instructions into functions, and Globals gives the declarations those functions need. Body also
// sets the writes flags, so the callers translate it before they assemble the final text, although
// it stands later in that text.
struct Translator {
    const ShaderCode& code;
    const ShaderLinkage& linkage;
    bool vertex;
    int version;
    // The GLSL text of constants defined inside the shader, by register number. A definition is
    // written in place of the uniform, so it wins over whatever the application sets in that
    // register.
    std::map<int, std::string> floatDefs, intDefs, boolDefs;
    bool relativeConstants = false;
    std::string body;
    // Serves as the nesting depth as well as the layout: 1 means that no block is open, which Body
    // checks at labels and at the end.
    int indent = 1;
    // Counts open rep and loop blocks. It numbers the loop variables so that nested ones differ,
    // and lets a break outside a loop be refused.
    int loopDepth = 0;
    int padCount = 0;  // texm3x2pad / texm3x3pad rows so far
    // Filled by Scan before translation, because a call may come before the label it names.
    std::set<int> labels;
    // A coissued pair reads its sources before either writes: while set, writes go to
    // temporaries and land when the pair ends.
    bool deferring = false;
    std::vector<std::string> deferredWrites;
    // Numbers both the co and pk temporaries and is not reset between pairs, so the names stay
    // distinct over the whole shader.
    int deferredCount = 0;
    // Set as a side effect when a destination is named or written; the callers read them after
    // Body to choose the point size source and whether depth is written.
    bool writesFog = false, writesPointSize = false, writesDepth = false;
    // A 3.0 stream's declared outputs (vertex) or inputs (pixel): the variables each register
    // stands for, the ones the earlier models' registers of those semantics use, each with the
    // components declared on it. Two semantics may share a register by mask (o1.xy and o1.zw);
    // a semantic's variable holds its components from x on, so stages meet whatever
    // components each packs a semantic into.
    struct LinkedPart {
        uint8_t mask;
        std::string variable;
    };
    std::map<int, std::vector<LinkedPart>> linked;

    // Holds references to the code and linkage, so both must outlive the translator. The version
    // is folded into one number, with 1.4 becoming 14 and 3.0 becoming 30.
    Translator(const ShaderCode& c, const ShaderLinkage& l)
        : code(c), linkage(l), vertex(c.vertex), version(c.major * 10 + c.minor) {}

    const char* Prefix() const { return vertex ? "vs" : "ps"; }
    int ConstCount() const {
        // This is the size of the uniform array as well as the bound for reads, so the two cannot
        // drift apart.
        return vertex          ? kMaxVertexShaderConstants
               : version >= 30 ? kMaxPixelShaderConstants
                               : kMaxShaderModel2PixelConstants;
    }
    bool Linked(const ShaderOperand& op) const {
        // The same register type number means a 3.0 output here and an oT register in earlier
        // models, hence the version test.
        return version >= 30 && op.type == (vertex ? kRegTexCrdOut : kRegInput);
    }
    // Whether a part's components are the variable's own (declared from x on).
    static bool InPlace(uint8_t mask) { return mask == 1 || mask == 3 || mask == 7 || mask == 15; }
    // The variable's component holding component c of the part's register.
    static int PartComponent(uint8_t mask, int c) {
        // Counts the declared components below c. For a part declared on zw, register component z
        // maps to the variable's x and w to its y.
        int k = 0;
        for (int i = 0; i < c; ++i) k += (mask >> i) & 1;
        return k;
    }
    std::string LinkedName(const ShaderOperand& op) {
        auto found = linked.find(op.number);
        // A register that was not declared reads as zero and does not fail the translation.
        if (found == linked.end()) return "vec4(0.0)";
        const std::vector<LinkedPart>& parts = found->second;
        if (parts.size() == 1 && InPlace(parts[0].mask)) return parts[0].variable;
        std::string s = "vec4(";
        // Gathers the register from its parts component by component. An input with coordinate set
        // 0 on xy and set 1 on zw reads as vec4(tc0.x, tc0.y, tc1.x, tc1.y); a component that no
        // part declares is 0.0.
        for (int c = 0; c < 4; ++c) {
            std::string component = "0.0";
            for (const LinkedPart& part : parts)
                if (part.mask & (1 << c)) component = part.variable + "." + "xyzw"[PartComponent(part.mask, c)];
            s += component + (c < 3 ? ", " : ")");
        }
        return s;
    }

    void Line(const std::string& text) { body += std::string(size_t(indent) * 4, ' ') + text + "\n"; }

    std::string ConstantRead(const ShaderOperand& op, int offset) {
        int number = op.number + offset;
        // The index is known only when the shader runs, so the read goes through ReadConstant,
        // which applies the definitions and the bounds there.
        if (op.relative) {
            std::string address = op.relativeType == kRegLoop ? "aL"
                                                              : "a0." + std::string(1, "xyzw"[op.relativeComponent]);
            return "ReadConstant(" + address + " + " + N(number) + ")";
        }
        // A fixed index past the bank reads as zero, because a constant index outside a GLSL array
        // does not compile.
        if (number >= ConstCount()) return "vec4(0.0)";
        auto found = floatDefs.find(number);
        std::string value = found != floatDefs.end() ? found->second : std::string(Prefix()) + "C[" + N(number) + "]";
        // Pixel shaders before 2.0 see their constants limited to -1 to 1, and this covers
        // constants defined in the shader too.
        return ModelOnePixel() ? "clamp(" + value + ", -1.0, 1.0)" : value;
    }

    bool ModelOnePixel() const { return !vertex && version < 20; }

    std::string Register(const ShaderOperand& op, int offset = 0) {
        // Linked registers must be caught before the switch, where their types would be taken for
        // the fixed v and oT registers of earlier models.
        if (Linked(op)) return LinkedName(op);
        switch (op.type) {
            case kRegTemp: return "r" + N(op.number);
            case kRegInput: return "v" + N(op.number);
            case kRegConst: return ConstantRead(op, offset);
            // Address and texture registers share one type number, so the stage decides which is
            // meant. The integer address is widened to vec4 so that it can take swizzles and
            // arithmetic like other sources.
            case kRegAddress: return vertex ? "vec4(a0)" : "t" + N(op.number);
            case kRegConstInt: {
                auto found = intDefs.find(op.number);
                return "vec4(" +
                       (found != intDefs.end() ? found->second : std::string(Prefix()) + "I[" + N(op.number) + "]") +
                       ")";
            }
            case kRegConstBool: return BoolRegister(op);
            case kRegLoop: return "vec4(float(aL))";
            // A sampler has no value to read; the texture instructions take its number from the
            // operand instead.
            case kRegSampler: return "vec4(0.0)";
            case kRegRastOut: return op.number == 0 ? "oPos" : op.number == 1 ? "oFog" : "oPts";
            case kRegAttrOut: return "oD" + N(op.number);
            case kRegTexCrdOut: return "oT" + N(op.number);
            case kRegColorOut: return "oC" + N(op.number);
            case kRegMisc: return op.number == 0 ? "vPos" : "vFace";
            default: return "vec4(0.0)";
        }
    }

    std::string BoolRegister(const ShaderOperand& op) {
        auto found = boolDefs.find(op.number);
        std::string value = found != boolDefs.end() ? found->second : std::string(Prefix()) + "B[" + N(op.number) + "]";
        // Negation is applied here because Source, which handles the other modifiers, is not used
        // for conditions.
        return op.modifier == kModNot ? "!" + value : value;
    }

    std::string IntRegister(const ShaderOperand& op) {
        // Stays an ivec4, unlike in Register, because loop counts and steps must be integers.
        auto found = intDefs.find(op.number);
        return found != intDefs.end() ? found->second : std::string(Prefix()) + "I[" + N(op.number) + "]";
    }

    static std::string Swizzle(uint8_t swizzle) {
        // 0xE4 is the identity order and needs no suffix. Each component takes two bits, the
        // lowest pair first, so 0x1B gives .wzyx and 0x00 gives .xxxx.
        if (swizzle == 0xE4) return "";
        std::string s = ".";
        for (int i = 0; i < 4; ++i) s += "xyzw"[(swizzle >> (2 * i)) & 3];
        return s;
    }

    std::string Source(const ShaderOperand& op, int offset = 0) {
        // Callers append component suffixes and operators to this text, so modified sources come
        // back in parentheses or as a call. Without them, a negated r0 followed by .w or placed
        // after a minus sign would parse differently.
        std::string s = Register(op, offset) + Swizzle(op.swizzle);
        if (op.swizzle != 0xE4) s = "(" + s + ")";
        switch (op.modifier) {
            case kModNeg: return "(-" + s + ")";
            case kModBias: return "(" + s + " - 0.5)";
            case kModBiasNeg: return "(0.5 - " + s + ")";
            case kModSign: return "(2.0 * " + s + " - 1.0)";
            case kModSignNeg: return "(1.0 - 2.0 * " + s + ")";
            case kModComp: return "(1.0 - " + s + ")";
            case kModX2: return "(2.0 * " + s + ")";
            case kModX2Neg: return "(-2.0 * " + s + ")";
            // The divisor is taken after the swizzle, so it is the third component of the swizzled
            // source and not necessarily the register's z.
            case kModDz: return "(" + s + " / " + s + ".z)";
            case kModDw: return "(" + s + " / " + s + ".w)";
            case kModAbs: return "abs(" + s + ")";
            case kModAbsNeg: return "(-abs(" + s + "))";
            default: return s;
        }
    }
    std::string Scalar(const ShaderOperand& op) { return Source(op) + ".w"; }
    std::string First(const ShaderOperand& op) { return Source(op) + ".x"; }

    std::string DestName(const ShaderOperand& op) {
        if (Linked(op)) {
            auto found = linked.find(op.number);
            // An empty name means that no single variable can take the write as it stands: the
            // register is undeclared, shared by several semantics, or declared from a component
            // past x. Write then splits the value or drops it.
            if (found == linked.end() || found->second.size() != 1 || !InPlace(found->second[0].mask)) return "";
            const std::string& name = found->second[0].variable;
            writesFog |= name == "oFog";
            writesPointSize |= name == "oPts";
            return name;
        }
        switch (op.type) {
            case kRegTemp: return "r" + N(op.number);
            case kRegAddress: return vertex ? "a0" : "t" + N(op.number);
            case kRegRastOut:
                if (op.number == 1) writesFog = true;
                if (op.number == 2) writesPointSize = true;
                return op.number == 0 ? "oPos" : op.number == 1 ? "oFog" : "oPts";
            case kRegAttrOut: return "oD" + N(op.number);
            case kRegTexCrdOut: return "oT" + N(op.number);
            case kRegColorOut: return "oC" + N(op.number);
            // Naming the depth output is what makes the pixel shader's main write gl_FragDepth.
            case kRegDepthOut: writesDepth = true; return "oDepth";
            default: return "";
        }
    }

    static std::string MaskText(uint8_t mask) {
        std::string s;
        for (int i = 0; i < 4; ++i)
            if (mask & (1 << i)) s += "xyzw"[i];
        return s;
    }

    void Write(const ShaderOperand& dest, std::string value, bool rounding = false) {
        std::string name = DestName(dest);
        // Only a declared linked register can be split into parts; a destination with no name and
        // no parts is dropped silently by the test after this one.
        if (name.empty() && Linked(dest) && linked.count(dest.number)) {
            WriteParts(dest, value);
            return;
        }
        if (name.empty()) return;
        // The shift is a power of two: 1 multiplies by 2.0 and -1 divides by 2.0. It comes before
        // the clamps, so that they limit the scaled value.
        if (dest.shift > 0) value = "(" + value + ") * " + N(1 << dest.shift) + ".0";
        if (dest.shift < 0) value = "(" + value + ") / " + N(1 << -dest.shift) + ".0";
        // Bit 0 of the modifier asks for saturation. Without it, a pixel shader before 2.0 still
        // has its results held within the range that model supports, which the narrower 0 to 1
        // clamp already ensures.
        if (dest.modifier & 1) value = "clamp(" + value + ", 0.0, 1.0)";
        else if (ModelOnePixel())
            value = "clamp(" + value + ", " + FloatLiteral(MinusMaxBits()) + ", " + FloatLiteral(MaxBits()) + ")";
        // A mask of zero is taken as a full write.
        uint8_t mask = dest.mask ? dest.mask : 0xF;
        std::string m = MaskText(mask);
        if (vertex && dest.type == kRegAddress) {
            // Address registers hold integers. A value of 2.7 becomes 2 through mov, which rounds
            // down, and 3 through mova, which rounds to nearest.
            value = rounding ? "ivec4(floor(" + value + " + 0.5))" : "ivec4(floor(" + value + "))";
        }
        // In a coissued pair the value is computed now and the assignment kept for later, so the
        // second instruction still reads the registers as they were before the first.
        if (deferring) {
            std::string temporary = "co" + N(deferredCount++);
            Line("vec4 " + temporary + " = " + value + ";");
            value = temporary;
        }
        // The value is a whole vec4, so the mask is applied to both sides: a mask of 5 gives r0.xz
        // = (value).xz.
        std::string assignment = mask == 0xF ? name + " = " + value + ";"
                                             : name + "." + m + " = (" + value + ")." + m + ";";
        if (deferring) deferredWrites.push_back(assignment);
        else Line(assignment);
    }

    // A write to a register two semantics share, or one declared from a component past x:
    // each part takes the written components it was declared with.
    void WriteParts(const ShaderOperand& dest, std::string value) {
        if (dest.shift > 0) value = "(" + value + ") * " + N(1 << dest.shift) + ".0";
        if (dest.shift < 0) value = "(" + value + ") / " + N(1 << -dest.shift) + ".0";
        if (dest.modifier & 1) value = "clamp(" + value + ", 0.0, 1.0)";
        // The value is evaluated once into a temporary. Otherwise each part would repeat the
        // expression, and a later part could see what an earlier one had changed.
        const std::string temporary = "pk" + N(deferredCount++);
        Line("vec4 " + temporary + " = " + value + ";");
        const uint8_t mask = dest.mask ? dest.mask : 0xF;
        for (const LinkedPart& part : linked[dest.number]) {
            std::string to, from;
            // With coordinate set 0 on xy and set 1 on zw, a write to yzw becomes oT0.y from y and
            // oT1.xy from zw. A part that shares no component with the write is skipped.
            for (int c = 0; c < 4; ++c)
                if (mask & part.mask & (1 << c)) {
                    to += "xyzw"[PartComponent(part.mask, c)];
                    from += "xyzw"[c];
                }
            if (to.empty()) continue;
            writesFog |= part.variable == "oFog";
            writesPointSize |= part.variable == "oPts";
            const std::string assignment = part.variable + "." + to + " = " + temporary + "." + from + ";";
            // Split writes obey the pair rule too: while deferring, they join the list and land
            // with the other instruction's.
            if (deferring) deferredWrites.push_back(assignment);
            else Line(assignment);
        }
    }

    static uint32_t MaxBits() {
        uint32_t bits;
        // Works on bits because FloatLiteral takes bits; setting the top one gives the same limit
        // with a negative sign.
        std::memcpy(&bits, &kPixelShader1xMaxValue, 4);
        return bits;
    }
    static uint32_t MinusMaxBits() { return MaxBits() | 0x80000000u; }

    TextureKind SamplerKind(int sampler) {
        // From model 2 the type comes from the shader's own declaration, before that from the
        // texture bound when the program was keyed. Either way an unknown kind counts as a flat
        // texture, so that the declared sampler type and the coordinates agree.
        if (code.major >= 2) {
            TextureKind declared = DeclaredSamplerKind(code, sampler);
            return declared == TextureKind::None ? TextureKind::Flat : declared;
        }
        TextureKind bound = linkage.samplerKinds[sampler];
        return bound == TextureKind::None ? TextureKind::Flat : bound;
    }

    std::string Sample(int sampler, const std::string& coords, const std::string& bias = "",
                       const char* call = "texture") {
        TextureKind kind = SamplerKind(sampler);
        // The coordinates must be a vec4 expression, cut to two components for a flat texture and
        // to three for cube and volume ones.
        std::string c = kind == TextureKind::Flat ? "(" + coords + ").xy" : "(" + coords + ").xyz";
        // Vertex samplers are numbered after the pixel shader's, matching the names that
        // TranslateVertexShader declares, so the two stages do not share a unit.
        std::string s = call + ("(uSampler" + N(vertex ? kVertexSamplerUnit + sampler : sampler) + ", ") + c;
        // The extra text goes last in the call, so it is a bias for texture, a level for
        // textureLod and a pair of gradients for textureGrad.
        if (!bias.empty()) s += ", " + bias;
        return s + ")";
    }

    std::string Compare(uint8_t control, const std::string& a, const std::string& b) {
        // The instruction's control value indexes the table: 1 is >, 4 is < and 6 is <=. The
        // parentheses around the result double as those of the if statement.
        static const char* ops[7] = {"false", ">", "==", ">=", "<", "!=", "<="};
        if (control == 0 || control > 6) return "false";
        return "(" + a + " " + ops[control] + " " + b + ")";
    }

    // Adds the GLSL for one instruction to the body. False means an unknown opcode or too few
    // sources; Body passes it on and the whole translation comes back empty, which is how shader
    // creation refuses the stream.
    bool Instruction(const ShaderInstruction& in) {
        const auto& s = in.sources;
        auto S = [&](size_t i, int offset = 0) { return Source(s[i], offset); };
        auto need = [&](size_t count) { return s.size() >= count; };
        const ShaderOperand& d = in.dest;
        switch (in.opcode) {
            case kOpNop:
            case kOpPhase:
            case kOpDcl:
            case kOpDef:
            case kOpDefI:
            // Scan has already taken in the definitions and declarations, so they produce no
            // statement here.
            case kOpDefB: return true;
            case kOpMov:
                if (!need(1)) return false;
                Write(d, S(0));
                return true;
            case kOpMova:
                if (!need(1)) return false;
                Write(d, S(0), true);
                return true;
            case kOpAdd:
                if (!need(2)) return false;
                Write(d, S(0) + " + " + S(1));
                return true;
            case kOpSub:
                if (!need(2)) return false;
                Write(d, S(0) + " - " + S(1));
                return true;
            case kOpMul:
                if (!need(2)) return false;
                Write(d, S(0) + " * " + S(1));
                return true;
            case kOpMad:
                if (!need(3)) return false;
                Write(d, S(0) + " * " + S(1) + " + " + S(2));
                return true;
            case kOpRcp:
                if (!need(1)) return false;
                Write(d, "vec4(1.0 / " + Scalar(s[0]) + ")");
                return true;
            // The absolute value keeps the square root defined for negative input.
            case kOpRsq:
                if (!need(1)) return false;
                Write(d, "vec4(inversesqrt(abs(" + Scalar(s[0]) + ")))");
                return true;
            case kOpDp3:
                if (!need(2)) return false;
                Write(d, "vec4(dot(" + S(0) + ".xyz, " + S(1) + ".xyz))");
                return true;
            case kOpDp4:
                if (!need(2)) return false;
                Write(d, "vec4(dot(" + S(0) + ", " + S(1) + "))");
                return true;
            case kOpMin:
                if (!need(2)) return false;
                Write(d, "min(" + S(0) + ", " + S(1) + ")");
                return true;
            case kOpMax:
                if (!need(2)) return false;
                Write(d, "max(" + S(0) + ", " + S(1) + ")");
                return true;
            case kOpSlt:
                if (!need(2)) return false;
                // Converting the boolean vector gives 1.0 where the comparison holds and 0.0
                // elsewhere.
                Write(d, "vec4(lessThan(" + S(0) + ", " + S(1) + "))");
                return true;
            case kOpSge:
                if (!need(2)) return false;
                Write(d, "vec4(greaterThanEqual(" + S(0) + ", " + S(1) + "))");
                return true;
            case kOpExp:
                if (!need(1)) return false;
                Write(d, "vec4(exp2(" + Scalar(s[0]) + "))");
                return true;
            case kOpExpp:
                if (!need(1)) return false;
                // Before model 2 this instruction returns a different partial result in each
                // component; from 2.0 on it is a plain power copied to all four.
                Write(d, version < 20 ? "ExpPartial(" + Scalar(s[0]) + ")" : "vec4(exp2(" + Scalar(s[0]) + "))");
                return true;
            case kOpLog:
                if (!need(1)) return false;
                Write(d, "vec4(Log2Abs(" + Scalar(s[0]) + "))");
                return true;
            case kOpLogp:
                if (!need(1)) return false;
                Write(d, version < 20 ? "LogPartial(" + Scalar(s[0]) + ")" : "vec4(Log2Abs(" + Scalar(s[0]) + "))");
                return true;
            case kOpLit:
                if (!need(1)) return false;
                Write(d, "Lit(" + S(0) + ")");
                return true;
            case kOpDst:
                if (!need(2)) return false;
                Write(d, "vec4(1.0, " + S(0) + ".y * " + S(1) + ".y, " + S(0) + ".z, " + S(1) + ".w)");
                return true;
            case kOpLrp:
                if (!need(3)) return false;
                // GLSL's mix takes the weight last and the value for weight 0 first, so the
                // sources are reversed: a first source of 0.25 gives a quarter of the second and
                // three quarters of the third.
                Write(d, "mix(" + S(2) + ", " + S(1) + ", " + S(0) + ")");
                return true;
            case kOpFrc:
                if (!need(1)) return false;
                Write(d, "fract(" + S(0) + ")");
                return true;
            case kOpM4x4:
            case kOpM4x3:
            case kOpM3x4:
            case kOpM3x3:
            case kOpM3x2: {
                if (!need(2)) return false;
                // The second digit of the opcode's name is the number of rows, each taken from the
                // next constant register. m4x3 with c4 makes dot products with c4, c5 and c6 and
                // fills the last component with 0.0, which the write mask normally leaves out.
                int rows = in.opcode == kOpM4x4 || in.opcode == kOpM3x4 ? 4 : in.opcode == kOpM3x2 ? 2 : 3;
                bool four = in.opcode == kOpM4x4 || in.opcode == kOpM4x3;
                std::string v = "vec4(";
                for (int i = 0; i < 4; ++i) {
                    if (i) v += ", ";
                    if (i >= rows) {
                        v += "0.0";
                        continue;
                    }
                    v += four ? "dot(" + S(0) + ", " + S(1, i) + ")" : "dot(" + S(0) + ".xyz, " + S(1, i) + ".xyz)";
                }
                Write(d, v + ")");
                return true;
            }
            case kOpPow:
                if (!need(2)) return false;
                // GLSL leaves pow undefined for a negative base, so the base is made positive
                // first.
                Write(d, "vec4(pow(abs(" + Scalar(s[0]) + "), " + Scalar(s[1]) + "))");
                return true;
            case kOpCrs:
                if (!need(2)) return false;
                Write(d, "vec4(cross(" + S(0) + ".xyz, " + S(1) + ".xyz), 0.0)");
                return true;
            case kOpSgn:
                if (!need(1)) return false;
                Write(d, "sign(" + S(0) + ")");
                return true;
            case kOpAbs:
                if (!need(1)) return false;
                Write(d, "abs(" + S(0) + ")");
                return true;
            case kOpNrm:
                if (!need(1)) return false;
                Write(d, "Nrm(" + S(0) + ")");
                return true;
            case kOpSinCos:
                if (!need(1)) return false;
                // Both results are written, cosine in x and sine in y, and the mask keeps those
                // wanted. Further sources that older models pass are not read.
                Write(d, "vec4(cos(" + Scalar(s[0]) + "), sin(" + Scalar(s[0]) + "), 0.0, 0.0)");
                return true;
            case kOpCnd:
                if (!need(3)) return false;
                // With a boolean vector, mix selects per component and does not blend: the second
                // source where the first is above 0.5, otherwise the third.
                Write(d, "mix(" + S(2) + ", " + S(1) + ", greaterThan(" + S(0) + ", vec4(0.5)))");
                return true;
            case kOpCmp:
                if (!need(3)) return false;
                // The same selection as cnd, but the test is against zero and a value of exactly
                // zero picks the second source.
                Write(d, "mix(" + S(2) + ", " + S(1) + ", greaterThanEqual(" + S(0) + ", vec4(0.0)))");
                return true;
            case kOpDp2Add:
                if (!need(3)) return false;
                Write(d, "vec4(dot(" + S(0) + ".xy, " + S(1) + ".xy) + " + Scalar(s[2]) + ")");
                return true;
            case kOpDsx:
            case kOpDsy:
                // The frame is drawn with y down as in D3D, so GL's derivatives have its signs.
                if (!need(1)) return false;
                Write(d, std::string(in.opcode == kOpDsx ? "dFdx(" : "dFdy(") + S(0) + ")");
                return true;
            case kOpTexLdl:
                if (!need(2)) return false;
                // The level of detail comes from the w of the coordinates; the sampler is named by
                // the second source.
                Write(d, Sample(s[1].number, S(0), S(0) + ".w", "textureLod"));
                return true;
            case kOpTexLdd: {
                if (!need(4)) return false;
                // GLSL wants the gradients to have as many components as the coordinates, so both
                // are cut by the sampler's kind.
                const bool flat = SamplerKind(s[1].number) == TextureKind::Flat;
                const std::string part = flat ? ".xy" : ".xyz";
                Write(d, Sample(s[1].number, S(0), "(" + S(2) + ")" + part + ", (" + S(3) + ")" + part, "textureGrad"));
                return true;
            }
            // Flow control.
            case kOpIf:
                if (!need(1)) return false;
                Line("if (" + BoolRegister(s[0]) + ") {");
                // Each opened block raises indent, and the matching end lowers it again. The
                // braces stay balanced because Body refuses a function that does not end at depth
                // 1.
                ++indent;
                return true;
            case kOpIfc:
                if (!need(2)) return false;
                Line("if " + Compare(in.control, First(s[0]), First(s[1])) + " {");
                ++indent;
                return true;
            case kOpElse:
                --indent;
                Line("} else {");
                ++indent;
                return true;
            case kOpEndIf:
            case kOpEndRep:
            case kOpEndLoop:
                // An end with nothing open would close the function itself, so it is refused.
                if (indent <= 1) return false;
                // An endif must leave loopDepth alone, or a break later in the surrounding loop
                // would be refused.
                if (in.opcode != kOpEndIf) --loopDepth;
                --indent;
                Line("}");
                return true;
            case kOpRep: {
                if (!need(1)) return false;
                std::string k = "rep" + N(loopDepth++);
                // The count is limited to 0 to 255, so a bad integer constant cannot keep the loop
                // running without end.
                Line("for (int " + k + " = 0; " + k + " < clamp(" + IntRegister(s[0]) + ".x, 0, 255); ++" + k + ") {");
                ++indent;
                return true;
            }
            case kOpLoop: {
                if (!need(2)) return false;
                // The second source holds the count, start and step. With (4, 10, 2) the loop runs
                // four times and aL is 10, 12, 14 and 16. Declared inside the block, aL of a
                // nested loop hides the outer one and returns to it afterwards.
                std::string k = "loop" + N(loopDepth++), i = IntRegister(s[1]);
                Line("for (int " + k + " = 0; " + k + " < clamp(" + i + ".x, 0, 255); ++" + k + ") {");
                ++indent;
                Line("int aL = " + i + ".y + " + k + " * " + i + ".z;");
                return true;
            }
            case kOpBreak:
                // A break is also valid inside an if within a loop, so the test looks at loopDepth
                // and not at indent.
                if (loopDepth == 0) return false;
                Line("break;");
                return true;
            case kOpBreakc:
                if (!need(2) || loopDepth == 0) return false;
                Line("if " + Compare(in.control, First(s[0]), First(s[1])) + " break;");
                return true;
            case kOpCall:
                // A call to a label that Scan did not find would name a function that does not
                // exist, so it is refused.
                if (!need(1) || !labels.count(s[0].number)) return false;
                Line("L" + N(s[0].number) + "();");
                return true;
            case kOpCallNz:
                if (!need(2) || !labels.count(s[0].number)) return false;
                Line("if (" + BoolRegister(s[1]) + ") L" + N(s[0].number) + "();");
                return true;
            // Reached for a ret inside a block; one at the top level of a function is handled in
            // Body and ends the section there.
            case kOpRet: Line("return;"); return true;
            // Texture instructions.
            case kOpTexKill: {
                // Models 1.1 to 1.3 test the register's texture coordinates, even after tex
                // sampled into it; later models the register named.
                const std::string tested = version < 14 && d.type == kRegAddress ? "tc" + N(d.number) : Register(d);
                // Models before 2.0 test three components, later ones all four. One negative
                // component is enough to discard the pixel.
                Line(std::string("if (any(lessThan(") + tested + (version < 20 ? ".xyz, vec3(0.0)" : ", vec4(0.0)") +
                     "))) discard;");
                return true;
            }
            case kOpTexCoord:
                // Up to 1.3 the instruction reads its own coordinate set, limited to 0 to 1; in
                // 1.4 the coordinates come from a source and are not limited. Both set w to 1.
                if (version < 14) Write(d, "vec4(clamp(tc" + N(d.number) + ".xyz, 0.0, 1.0), 1.0)");
                else if (need(1)) Write(d, "vec4(" + S(0) + ".xyz, 1.0)");
                else return false;
                return true;
            case kOpTex:
                // The sampler's place in the instruction depends on the model. Up to 1.3 the
                // destination number selects both the sampler and the coordinate set, in 1.4 it
                // selects the sampler while a source gives the coordinates, and later both are
                // sources.
                if (version < 14) Write(d, Sample(d.number, "tc" + N(d.number)));
                else if (version == 14 && need(1)) Write(d, Sample(d.number, S(0)));
                else if (need(2)) {
                    std::string coords = S(0);
                    // Control 1 asks for projection, which divides the coordinates by their w, and
                    // control 2 uses w as a level bias.
                    if (in.control == 1) coords = "(" + coords + " / " + coords + ".w)";
                    Write(d, Sample(s[1].number, coords, in.control == 2 ? S(0) + ".w" : ""));
                } else return false;
                return true;
            case kOpTexBem:
            case kOpTexBemL: {
                if (!need(1)) return false;
                std::string m = N(d.number), t = Register(s[0]);
                // Shifts the stage's coordinates by the sampled offset times the 2x2 matrix, whose
                // x and z feed u and y and w feed v. With a matrix of (0.1, 0, 0, 0.2) and an
                // offset of (1, 0.5), both u and v grow by 0.1.
                std::string u = "tc" + m + ".x + uBumpEnv[" + m + "].x * " + t + ".x + uBumpEnv[" + m + "].z * " + t +
                                ".y";
                std::string v = "tc" + m + ".y + uBumpEnv[" + m + "].y * " + t + ".x + uBumpEnv[" + m + "].w * " + t +
                                ".y";
                std::string value = Sample(d.number, "vec4(" + u + ", " + v + ", 0.0, 1.0)");
                // The luminance form also scales the sampled colour by the offset's z times a
                // scale plus a bias, held between 0 and 1.
                if (in.opcode == kOpTexBemL)
                    value = value + " * clamp(" + t + ".z * uBumpLuminance[" + m + "].x + uBumpLuminance[" + m +
                            "].y, 0.0, 1.0)";
                Write(d, value);
                return true;
            }
            case kOpTexReg2Ar:
                if (!need(1)) return false;
                // The alpha and red of the source register serve as u and v.
                Write(d, Sample(d.number, "vec4(" + Register(s[0]) + ".wx, 0.0, 1.0)"));
                return true;
            case kOpTexReg2Gb:
                if (!need(1)) return false;
                Write(d, Sample(d.number, "vec4(" + Register(s[0]) + ".yz, 0.0, 1.0)"));
                return true;
            case kOpTexReg2Rgb:
                if (!need(1)) return false;
                Write(d, Sample(d.number, "vec4(" + Register(s[0]) + ".xyz, 1.0)"));
                return true;
            case kOpTexM3x2Pad:
            case kOpTexM3x3Pad:
                if (!need(1)) return false;
                // Each pad row keeps one dot product until the closing instruction uses it: the
                // first goes to pad0 and the second to pad1. The closing instruction computes the
                // last row itself and resets the count for the next group.
                Line("pad" + N(padCount++ % 2) + " = dot(tc" + N(d.number) + ".xyz, " + Source(s[0]) + ".xyz);");
                return true;
            case kOpTexM3x2Tex:
            case kOpTexM3x2Depth: {
                if (!need(1)) return false;
                std::string v = "dot(tc" + N(d.number) + ".xyz, " + Source(s[0]) + ".xyz)";
                padCount = 0;
                if (in.opcode == kOpTexM3x2Depth) {
                    writesDepth = true;
                    // Depth is the first row over the second, with 1.0 when the divisor is zero.
                    Line("oDepth = vec4(" + v + " == 0.0 ? 1.0 : pad0 / " + v + ");");
                    return true;
                }
                Write(d, Sample(d.number, "vec4(pad0, " + v + ", 0.0, 1.0)"));
                return true;
            }
            case kOpTexM3x3Tex:
            case kOpTexM3x3:
            case kOpTexM3x3Spec:
            case kOpTexM3x3VSpec: {
                if (!need(1)) return false;
                padCount = 0;
                // The three rows form a transformed vector that is returned, used as coordinates,
                // or taken as the normal for a reflection, depending on the opcode.
                std::string n = "vec3(pad0, pad1, dot(tc" + N(d.number) + ".xyz, " + Source(s[0]) + ".xyz))";
                if (in.opcode == kOpTexM3x3) {
                    Write(d, "vec4(" + n + ", 1.0)");
                    return true;
                }
                if (in.opcode == kOpTexM3x3Tex) {
                    Write(d, Sample(d.number, "vec4(" + n + ", 1.0)"));
                    return true;
                }
                std::string eye;
                if (in.opcode == kOpTexM3x3Spec) {
                    if (!need(2)) return false;
                    eye = Source(s[1]) + ".xyz";
                } else {
                    int m = d.number;
                    // The eye vector is spread over the w of three consecutive coordinate sets
                    // ending at this one, so a stage below 2 has no room for it.
                    if (m < 2) return false;
                    eye = "vec3(tc" + N(m - 2) + ".w, tc" + N(m - 1) + ".w, tc" + N(m) + ".w)";
                }
                Line("{ vec3 n = " + n + "; vec3 e = " + eye + ";");
                // Dividing by dot(n, n) makes it unnecessary to normalise n. For n = (0, 0, 2) and
                // e = (1, 0, 1) the result is (-1, 0, 1). A zero normal gives -e and avoids the
                // division. The braces keep n, e and r local, so that the names can be used again.
                Line("  vec3 r = dot(n, n) != 0.0 ? 2.0 * n * dot(n, e) / dot(n, n) - e : -e;");
                Line("  " + DestName(d) + " = " + Sample(d.number, "vec4(r, 1.0)") + "; }");
                return true;
            }
            case kOpTexDp3Tex:
                if (!need(1)) return false;
                // The dot product becomes u while v stays 0, which reads the texture as a
                // one-dimensional table.
                Write(d, Sample(d.number,
                                "vec4(dot(tc" + N(d.number) + ".xyz, " + Source(s[0]) + ".xyz), 0.0, 0.0, 1.0)"));
                return true;
            case kOpTexDp3:
                if (!need(1)) return false;
                Write(d, "vec4(dot(tc" + N(d.number) + ".xyz, " + Source(s[0]) + ".xyz))");
                return true;
            case kOpTexDepth:
                writesDepth = true;
                // The ratio of the register's x to its y becomes the depth, again with 1.0 for a
                // zero divisor.
                Line("oDepth = vec4(" + Register(d) + ".y == 0.0 ? 1.0 : " + Register(d) + ".x / " + Register(d) +
                     ".y);");
                return true;
            case kOpBem: {
                if (!need(2)) return false;
                std::string m = N(d.number), a = S(0), b = S(1);
                // The same matrix arithmetic as texbem, but the shifted coordinates are the result
                // and nothing is sampled. The matrix is the one of the stage numbered like the
                // destination.
                Write(d, "vec4(" + a + ".x + uBumpEnv[" + m + "].x * " + b + ".x + uBumpEnv[" + m + "].z * " + b +
                             ".y, " + a + ".y + uBumpEnv[" + m + "].y * " + b + ".x + uBumpEnv[" + m + "].w * " + b +
                             ".y, 0.0, 0.0)");
                return true;
            }
            default: return false;
        }
    }

    // Collects definitions and labels before any code refers to them.
    void Scan() {
        for (const ShaderInstruction& in : code.instructions) {
            if (in.opcode == kOpDef)
                floatDefs[in.dest.number] = "vec4(" + FloatLiteral(in.literal[0]) + ", " + FloatLiteral(in.literal[1]) +
                                            ", " + FloatLiteral(in.literal[2]) + ", " + FloatLiteral(in.literal[3]) +
                                            ")";
            if (in.opcode == kOpDefI)
                intDefs[in.dest.number] = "ivec4(" + N(int32_t(in.literal[0])) + ", " + N(int32_t(in.literal[1])) +
                                          ", " + N(int32_t(in.literal[2])) + ", " + N(int32_t(in.literal[3])) + ")";
            if (in.opcode == kOpDefB) boolDefs[in.dest.number] = in.literal[0] ? "true" : "false";
            if (in.opcode == kOpLabel && !in.sources.empty()) labels.insert(in.sources[0].number);
            if (in.opcode == kOpDcl && Linked(in.dest))
                linked[in.dest.number].push_back(
                    LinkedPart{uint8_t(in.dest.mask ? in.dest.mask : 0xF), LinkedVariable(in, vertex)});
            // One relative source is enough to make Globals emit ReadConstant, which the
            // translated read calls.
            for (const ShaderOperand& op : in.sources) relativeConstants |= op.relative;
        }
    }

    // The body: ShaderMain first, each label a function of its own.
    bool Body(std::string& out) {
        // The prototypes go in front of the functions, because ShaderMain comes first and calls
        // labels that are defined after it.
        std::string functions, prototypes;
        bool dead = false;
        std::string current = "void ShaderMain() {\n";
        body.clear();
        const auto& instructions = code.instructions;
        for (size_t index = 0; index < instructions.size(); ++index) {
            const ShaderInstruction& in = instructions[index];
            if (in.opcode == kOpLabel) {
                // A label begins a new function, so one met while a block is open is refused.
                if (indent != 1) return false;
                if (in.sources.empty()) return false;
                // Closes the function collected so far and starts the next; clearing dead makes
                // instructions count again after the previous section's ret.
                functions += current + body + "}\n";
                body.clear();
                dead = false;
                current = "void L" + N(in.sources[0].number) + "() {\n";
                prototypes += "void L" + N(in.sources[0].number) + "();\n";
                continue;
            }
            if (dead) continue;  // after a section's own ret: never reached
            // A ret at the top level needs no statement, since the function ends there anyway.
            // What follows up to the next label is skipped and not translated.
            if (in.opcode == kOpRet && indent == 1) {
                dead = true;
                continue;
            }
            // The flag sits on the second instruction of a pair, so the loop looks one ahead to
            // start deferring before the first is translated.
            bool pairStarts = !in.coissue && index + 1 < instructions.size() && instructions[index + 1].coissue;
            if (pairStarts) deferring = true;
            if (!Instruction(in)) return false;
            // Once the second instruction has read its sources, both writes land in order. If each
            // writes part of r0, the text computes co0 and co1 first and assigns them to r0
            // afterwards.
            if (in.coissue && deferring) {
                deferring = false;
                for (const std::string& write : deferredWrites) Line(write);
                deferredWrites.clear();
            }
        }
        // A block still open at the end would leave the braces unbalanced.
        if (indent != 1) return false;
        functions += current + body + "}\n";
        out = prototypes + functions;
        return true;
    }

    std::string Globals() {
        std::string s = kHelpers;
        s += "uniform vec4 " + std::string(Prefix()) + "C[" + N(ConstCount()) + "];\n";
        s += "uniform ivec4 " + std::string(Prefix()) + "I[16];\nuniform bool " + Prefix() + "B[16];\n";
        if (relativeConstants) {
            s += "vec4 ReadConstant(int i) {\n";
            // Definitions are tested before the uniform array, so a relative read sees the same
            // value as a direct one. An index outside the bank returns zero.
            for (const auto& [number, value] : floatDefs)
                s += "    if (i == " + N(number) + ") return " + value + ";\n";
            s += "    return i >= 0 && i < " + N(ConstCount()) + " ? " + Prefix() + "C[i] : vec4(0.0);\n}\n";
        }
        // Temporaries are globals so that label functions share them, and they start at zero to
        // give a shader that reads before writing a defined value.
        for (int i = 0; i < 32; ++i) s += "vec4 r" + N(i) + " = vec4(0.0);\n";
        return s;
    }
};

// Both translators take the qualifier from the shared key, so flat shading is declared alike on
// the two sides.
std::string VaryingQualifier(const ShaderLinkage& linkage) { return linkage.key.flat ? "flat " : ""; }

}  // namespace

TextureKind DeclaredSamplerKind(const ShaderCode& code, int sampler) {
    for (const ShaderInstruction& in : code.instructions)
        if (in.opcode == kOpDcl && in.dest.type == kRegSampler && in.dest.number == sampler) {
            // The first declaration of the sampler decides. None below means undeclared, which
            // callers treat differently: the vertex translator leaves the sampler out, while
            // SamplerKind falls back to a flat one.
            switch (in.textureType) {
                case 2: return TextureKind::Flat;
                case 3: return TextureKind::Cube;
                case 4: return TextureKind::Volume;
                default: return TextureKind::Flat;
            }
        }
    return TextureKind::None;
}

std::vector<int> LinkedSemantics(const ShaderCode& vertex, const ShaderCode& pixel) {
    std::vector<int> out;
    // Extra varyings exist between two 3.0 shaders only, so other pairs get an empty list.
    if (!vertex.vertex || pixel.vertex || vertex.major < 3 || pixel.major < 3) return out;
    const std::map<int, std::string> written = DeclaredSemantics(vertex);
    // Keeps the semantics that the pixel shader reads outside the common set and the vertex shader
    // also declares. Fog 0 (usage 11) is one: number 176, read as iS176 and fed from oFog through
    // vS176.
    for (const auto& [semantic, variable] : DeclaredSemantics(pixel))
        if (variable.compare(0, 2, "iS") == 0 && written.count(semantic)) out.push_back(semantic);
    return out;
}

unsigned PixelShaderTexInputs(const ShaderCode& code) {
    unsigned mask = 0;
    const int version = code.major * 10 + code.minor;
    for (const ShaderInstruction& in : code.instructions) {
        auto mark = [&](const ShaderOperand& op) {
            if (op.type == kRegAddress && op.number < 8) mask |= 1u << op.number;
        };
        // 3.0 inputs are read by the semantic they are declared with.
        if (version >= 30 && in.opcode == kOpDcl && in.dest.type == kRegInput && in.usage == D3DDECLUSAGE_TEXCOORD &&
            in.usageIndex < 8)
            mask |= 1u << in.usageIndex;
        for (const ShaderOperand& op : in.sources) mark(op);
        // Up to 1.3 a texture instruction reads the coordinate set numbered like its destination,
        // so the destination counts as an input: tex t2 alone gives a mask of 4.
        if (in.hasDest && version < 14) mark(in.dest);
        // Model 2 declares its coordinate registers as destinations of dcl, and these count even
        // if no instruction reads them.
        if (in.hasDest && in.opcode == kOpDcl) mark(in.dest);
    }
    return mask;
}

bool VertexShaderWritesFog(const ShaderCode& code) {
    for (const ShaderInstruction& in : code.instructions) {
        // Number 1 of this register type is oFog. In a 3.0 stream the declaration alone counts as
        // writing it.
        if (in.hasDest && in.dest.type == kRegRastOut && in.dest.number == 1) return true;
        if (code.major == 3 && in.opcode == kOpDcl && in.dest.type == kRegTexCrdOut && in.usage == D3DDECLUSAGE_FOG)
            return true;
    }
    return false;
}

std::string TranslateVertexShader(const ShaderCode& code, const ShaderLinkage& linkage) {
    if (!code.vertex) return {};
    Translator t(code, linkage);
    t.Scan();
    std::string bodyText;
    // The body is translated before any text is put together, because the writes flags it sets are
    // needed further down.
    if (!t.Body(bodyText)) return {};
    // The table is indexed by the D3D usage value, so its order must not change. Only the blend
    // weight, blend index and point size entries are looked up.
    static const char* kInputNames[] = {"inPosition", "inBlendWeight", "inBlendIndices",
                                        "inNormal",   "inPointSize",   "inTex"};
    std::string s = "#version 330 core\n";
    std::string inputs, copies;
    std::set<std::string> declared;
    // The binormal's location is the point size's: with both read, only the point size is fed.
    bool readsPointSize = false;
    for (const ShaderInstruction& in : code.instructions)
        readsPointSize |= in.opcode == kOpDcl && in.dest.type == kRegInput && in.usage == D3DDECLUSAGE_PSIZE;
    for (const ShaderInstruction& in : code.instructions) {
        if (in.opcode != kOpDcl || in.dest.type != kRegInput) continue;
        std::string name;
        switch (in.usage) {
            case D3DDECLUSAGE_POSITION:
            // Transformed positions arrive through the same attribute as ordinary ones.
            case D3DDECLUSAGE_POSITIONT:
                if (in.usageIndex == 0) name = "inPosition";
                break;
            case D3DDECLUSAGE_NORMAL:
                if (in.usageIndex == 0) name = "inNormal";
                break;
            case D3DDECLUSAGE_TANGENT:
                if (in.usageIndex == 0) name = "inTangent";
                break;
            case D3DDECLUSAGE_BINORMAL:
                if (in.usageIndex == 0 && !readsPointSize) name = "inBinormal";
                break;
            case D3DDECLUSAGE_COLOR:
                name = in.usageIndex == 0 ? "inDiffuse" : in.usageIndex == 1 ? "inSpecular" : "";
                break;
            case D3DDECLUSAGE_TEXCOORD:
                if (in.usageIndex < 8) name = "inTex" + N(in.usageIndex);
                break;
            case D3DDECLUSAGE_BLENDWEIGHT:
            case D3DDECLUSAGE_BLENDINDICES:
            case D3DDECLUSAGE_PSIZE: name = kInputNames[in.usage]; break;
            default: break;
        }
        std::string reg = "v" + N(in.dest.number);
        if (name.empty()) continue;  // no attribute carries it: reads as zero
        // Two registers may be declared on the same semantic; the attribute is then declared once
        // and copied into both.
        if (!declared.count(name)) inputs += "in vec4 " + name + ";\n";
        declared.insert(name);
        copies += "    " + reg + " = " + name + ";\n";
    }
    s += inputs;
    for (int i = 0; i < kMaxVertexShaderSamplers; ++i) {
        // Undeclared samplers are left out. The unit offset has to be the one Sample uses, or the
        // names would not meet.
        const TextureKind kind = DeclaredSamplerKind(code, i);
        if (kind == TextureKind::None) continue;
        const char* type = kind == TextureKind::Cube     ? "samplerCube"
                           : kind == TextureKind::Volume ? "sampler3D"
                                                         : "sampler2D";
        s += "uniform " + std::string(type) + " uSampler" + N(kVertexSamplerUnit + i) + ";\n";
    }
    s += "uniform vec2 uHalfPixel;\nuniform vec4 uPoint;\n" + FogFunctionSource();
    // The array is redeclared only when a plane is enabled, and its uniform then exists for
    // UploadShaderConstants to find.
    if (linkage.key.clipPlanes) s += "out float gl_ClipDistance[6];\nuniform vec4 uClipSpacePlane[6];\n";
    std::string q = VaryingQualifier(linkage);
    s += q + "out vec4 vDiffuse;\n" + q + "out vec4 vSpecular;\nout float vFog;\n";
    for (int i = 0; i < linkage.texVaryings; ++i)
        s += "out " + TexType(TexComponents(linkage.key, i)) + " vTex" + N(i) + ";\n";
    // These initial values are what a register keeps when no attribute is copied into it or the
    // shader leaves an output unwritten. An unwritten oFog passes 1.0.
    for (int i = 0; i < 16; ++i) s += "vec4 v" + N(i) + " = vec4(0.0, 0.0, 0.0, 1.0);\n";
    s += "ivec4 a0 = ivec4(0);\nvec4 oPos = vec4(0.0, 0.0, 0.0, 1.0), oFog = vec4(1.0), oPts = vec4(0.0);\n";
    s += "vec4 oD0 = vec4(0.0), oD1 = vec4(0.0);\n";
    for (int i = 0; i < 8; ++i) s += "vec4 oT" + N(i) + " = vec4(0.0, 0.0, 0.0, 1.0);\n";
    const std::map<int, std::string> outputs = DeclaredSemantics(code);
    std::string passed;
    for (const auto& [semantic, variable] : outputs)
        if (variable.compare(0, 2, "oS") == 0) s += "vec4 " + variable + " = vec4(0.0);\n";
    for (int semantic : linkage.semantics) {
        auto found = outputs.find(semantic);
        // Declared for each semantic in the shared list, so the pixel side's matching input has an
        // output to link with.
        s += "out vec4 " + SemanticVarying(semantic) + ";\n";
        passed += "    " + SemanticVarying(semantic) + " = " + (found != outputs.end() ? found->second : "vec4(0.0)") +
                  ";\n";
    }
    // The globals have to stand before the body, whose functions use the registers, constants and
    // helpers they declare.
    s += t.Globals();
    s += bodyText;
    s += "void main() {\n" + copies + "    ShaderMain();\n";
    // The distances use oPos as the shader wrote it, before the half-pixel shift and the flip
    // below, because the planes are given in that space.
    for (int i = 0; i < 6; ++i)
        if (linkage.key.clipPlanes & (1 << i))
            s += "    gl_ClipDistance[" + N(i) + "] = dot(oPos, uClipSpacePlane[" + N(i) + "]);\n";
    // The half-pixel shift is multiplied by w so that it survives the perspective divide
    // unchanged. Y is negated because frames are drawn top row first. Depth goes from D3D's 0 to w
    // to GL's -w to w: with w = 2, z = 0 becomes -2 and z = 2 stays 2.
    s += "    gl_Position = vec4(oPos.x + oPos.w * uHalfPixel.x, -oPos.y + oPos.w * uHalfPixel.y,"
         " 2.0 * oPos.z - oPos.w, oPos.w);\n";
    s += "    vDiffuse = clamp(oD0, 0.0, 1.0);\n    vSpecular = clamp(oD1, 0.0, 1.0);\n" + passed;
    for (int i = 0; i < linkage.texVaryings; ++i)
        s += "    vTex" + N(i) + " = oT" + N(i) + TexSwizzle(TexComponents(linkage.key, i)) + ";\n";
    // Table fog is worked out from the position, with uFogParams.w choosing between z/w and w;
    // otherwise the shader's own fog value is passed on.
    if (linkage.key.fog == 2) s += "    vFog = uFogParams.w != 0.0 ? oPos.z / oPos.w : oPos.w;\n";
    else s += "    vFog = oFog.x;\n";
    // A size written by the shader replaces the device's, and both are held within the limits in
    // uPoint.y and uPoint.z.
    s += std::string("    gl_PointSize = clamp(") + (t.writesPointSize ? "oPts.x" : "uPoint.x") +
         ", uPoint.y, uPoint.z);\n";
    s += "}\n";
    return s;
}

std::string TranslatePixelShader(const ShaderCode& code, const ShaderLinkage& linkage) {
    if (code.vertex) return {};
    Translator t(code, linkage);
    t.Scan();
    std::string bodyText;
    if (!t.Body(bodyText)) return {};
    std::string s = "#version 330 core\n";
    std::string q = VaryingQualifier(linkage);
    s += q + "in vec4 vDiffuse;\n" + q + "in vec4 vSpecular;\nin float vFog;\n";
    // Must repeat the vertex side's count and widths, which both come from the linkage, or the
    // program would not link.
    for (int i = 0; i < linkage.texVaryings; ++i)
        s += "in " + TexType(TexComponents(linkage.key, i)) + " vTex" + N(i) + ";\n";
    for (int i = 0; i < 16; ++i) {
        // The type comes from the same function Sample uses, so a sampler and its coordinates
        // agree. Units the shader does not sample are declared too, as flat ones where nothing is
        // known.
        TextureKind kind = t.SamplerKind(i);
        const char* type = kind == TextureKind::Cube     ? "samplerCube"
                           : kind == TextureKind::Volume ? "sampler3D"
                                                         : "sampler2D";
        s += "uniform " + std::string(type) + " uSampler" + N(i) + ";\n";
    }
    s += "uniform vec4 uBumpEnv[8];\nuniform vec2 uBumpLuminance[8];\n";
    s += "uniform float uAlphaRef;\nuniform int uAlphaFunc;\nuniform vec4 uFogColor;\n" + FogFunctionSource();
    s += "out vec4 outColor;\n";
    s += "vec4 v0, v1;\nvec4 oC0 = vec4(0.0), oC1 = vec4(0.0), oC2 = vec4(0.0), oC3 = vec4(0.0), oDepth = vec4(0.0);\n";
    s += "float pad0 = 0.0, pad1 = 0.0;\nvec4 vPos, vFace;\n";
    // Each set has two variables: tc keeps the interpolated coordinates and t is the register that
    // the early models overwrite with a sampled colour. Later instructions can therefore still
    // read the original coordinates.
    for (int i = 0; i < 8; ++i) s += "vec4 tc" + N(i) + ";\nvec4 t" + N(i) + ";\n";
    // Other semantics read what the vertex shader wrote on them, else zero.
    std::string received;
    for (const auto& [semantic, variable] : DeclaredSemantics(code)) {
        if (variable.compare(0, 2, "iS") != 0) continue;
        const bool passed = std::find(linkage.semantics.begin(), linkage.semantics.end(), semantic) !=
                            linkage.semantics.end();
        // The input is declared only if the vertex side outputs it, since an input without a
        // matching output does not link.
        if (passed) s += "in vec4 " + SemanticVarying(semantic) + ";\n";
        s += "vec4 " + variable + ";\n";
        received += "    " + variable + " = " + (passed ? SemanticVarying(semantic) : "vec4(0.0)") + ";\n";
    }
    s += t.Globals();
    s += bodyText;
    s += "void main() {\n    v0 = vDiffuse;\n    v1 = vSpecular;\n" + received;
    for (int i = 0; i < 8; ++i) {
        // A varying may carry fewer than four components and is widened back to vec4. Sets beyond
        // those passed get (0, 0, 0, 1).
        std::string coords = i < linkage.texVaryings ? Widened("vTex" + N(i), TexComponents(linkage.key, i))
                                                     : "vec4(0.0, 0.0, 0.0, 1.0)";
        s += "    tc" + N(i) + " = " + coords + ";\n    t" + N(i) + " = tc" + N(i) + ";\n";
    }
    // vPos: the pixel's place in the target, centres on whole numbers and rows from the top, as
    // every target is drawn top row first. vFace: positive on the faces D3D9 calls front
    // (clockwise ones), which the device keeps GL's front faces.
    s += "    vPos = vec4(gl_FragCoord.xy - 0.5, 0.0, 0.0);\n    vFace = vec4(gl_FrontFacing ? 1.0 : -1.0);\n";
    // The inputs are copied above before this call, because ShaderMain and the labels read the
    // global registers and not the varyings.
    s += "    ShaderMain();\n";
    // Pixel shaders before 2.0 return their colour in r0, later ones in oC0.
    s += std::string("    vec4 color = ") + (code.major >= 2 ? "oC0" : "r0") + ";\n";
    s += FixedFunctionFragmentTail(linkage.key);
    // Written only when the shader produces depth; otherwise GL keeps the depth of the triangle.
    // The clamp holds the result within 0 to 1.
    if (t.writesDepth) s += "    gl_FragDepth = clamp(oDepth.x, 0.0, 1.0);\n";
    s += "    outColor = color;\n}\n";
    return s;
}

}  // namespace vantor::d3d9
