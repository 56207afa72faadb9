// The parse of shader token streams on the bounded reader. Shader model 1 streams carry no
// instruction lengths, so the operand counts come from the table; model 2 streams carry them
// and each instruction must use exactly its length.
#include "platform/d3d9/shader_tokens.h"

#include <algorithm>
#include <cstring>

#include "platform/base/byte_reader.h"
#include "platform/d3d9/d3d9.h"

namespace vantor::d3d9 {

namespace {

// One row pairs an opcode with its OpcodeInfo, so the parse can search by number and OpcodeByName
// can search by name in the same table.
struct NamedOpcode {
    uint16_t opcode;
    OpcodeInfo info;
};

// Operand counts include the destination. ParseShaderTokens replaces the count of tex, texcoord
// and sincos where the version changes it, and reads dcl, def, defi and defb in branches of their
// own without using their count. An opcode with no row here, such as kOpSetp or kOpReserved0, gets
// a null name from OpcodeInfoFor and is refused by the parse.
constexpr NamedOpcode kOpcodes[] = {
    {kOpNop, {"nop", 0, false}},
    {kOpMov, {"mov", 2, true}},
    {kOpAdd, {"add", 3, true}},
    {kOpSub, {"sub", 3, true}},
    {kOpMad, {"mad", 4, true}},
    {kOpMul, {"mul", 3, true}},
    {kOpRcp, {"rcp", 2, true}},
    {kOpRsq, {"rsq", 2, true}},
    {kOpDp3, {"dp3", 3, true}},
    {kOpDp4, {"dp4", 3, true}},
    {kOpMin, {"min", 3, true}},
    {kOpMax, {"max", 3, true}},
    {kOpSlt, {"slt", 3, true}},
    {kOpSge, {"sge", 3, true}},
    {kOpExp, {"exp", 2, true}},
    {kOpLog, {"log", 2, true}},
    {kOpLit, {"lit", 2, true}},
    {kOpDst, {"dst", 3, true}},
    {kOpLrp, {"lrp", 4, true}},
    {kOpFrc, {"frc", 2, true}},
    {kOpM4x4, {"m4x4", 3, true}},
    {kOpM4x3, {"m4x3", 3, true}},
    {kOpM3x4, {"m3x4", 3, true}},
    {kOpM3x3, {"m3x3", 3, true}},
    {kOpM3x2, {"m3x2", 3, true}},
    {kOpCall, {"call", 1, false}},
    {kOpCallNz, {"callnz", 2, false}},
    {kOpLoop, {"loop", 2, false}},
    {kOpRet, {"ret", 0, false}},
    {kOpEndLoop, {"endloop", 0, false}},
    {kOpLabel, {"label", 1, false}},
    {kOpDcl, {"dcl", 1, true}},
    {kOpPow, {"pow", 3, true}},
    {kOpCrs, {"crs", 3, true}},
    {kOpSgn, {"sgn", 4, true}},
    {kOpAbs, {"abs", 2, true}},
    {kOpNrm, {"nrm", 2, true}},
    {kOpSinCos, {"sincos", 4, true}},
    {kOpRep, {"rep", 1, false}},
    {kOpEndRep, {"endrep", 0, false}},
    {kOpIf, {"if", 1, false}},
    {kOpIfc, {"ifc", 2, false}},
    {kOpElse, {"else", 0, false}},
    {kOpEndIf, {"endif", 0, false}},
    {kOpBreak, {"break", 0, false}},
    {kOpBreakc, {"breakc", 2, false}},
    {kOpMova, {"mova", 2, true}},
    {kOpDefB, {"defb", 1, true}},
    {kOpDefI, {"defi", 1, true}},
    {kOpTexCoord, {"texcoord", 1, true}},
    {kOpTexKill, {"texkill", 1, true}},
    {kOpTex, {"tex", 1, true}},
    {kOpTexBem, {"texbem", 2, true}},
    {kOpTexBemL, {"texbeml", 2, true}},
    {kOpTexReg2Ar, {"texreg2ar", 2, true}},
    {kOpTexReg2Gb, {"texreg2gb", 2, true}},
    {kOpTexM3x2Pad, {"texm3x2pad", 2, true}},
    {kOpTexM3x2Tex, {"texm3x2tex", 2, true}},
    {kOpTexM3x3Pad, {"texm3x3pad", 2, true}},
    {kOpTexM3x3Tex, {"texm3x3tex", 2, true}},
    {kOpTexM3x3Spec, {"texm3x3spec", 3, true}},
    {kOpTexM3x3VSpec, {"texm3x3vspec", 2, true}},
    {kOpExpp, {"expp", 2, true}},
    {kOpLogp, {"logp", 2, true}},
    {kOpCnd, {"cnd", 4, true}},
    {kOpDef, {"def", 1, true}},
    {kOpTexReg2Rgb, {"texreg2rgb", 2, true}},
    {kOpTexDp3Tex, {"texdp3tex", 2, true}},
    {kOpTexM3x2Depth, {"texm3x2depth", 2, true}},
    {kOpTexDp3, {"texdp3", 2, true}},
    {kOpTexM3x3, {"texm3x3", 2, true}},
    {kOpTexDepth, {"texdepth", 1, true}},
    {kOpCmp, {"cmp", 4, true}},
    {kOpBem, {"bem", 3, true}},
    {kOpDp2Add, {"dp2add", 4, true}},
    {kOpDsx, {"dsx", 2, true}},
    {kOpDsy, {"dsy", 2, true}},
    {kOpTexLdd, {"texldd", 5, true}},
    {kOpTexLdl, {"texldl", 3, true}},
    {kOpPhase, {"phase", 0, false}},
};

// Returns false whatever it is given, so a check can report and leave in one statement. The error
// pointer may be null, and then the reason is dropped.
bool Fail(std::string* error, const char* message) {
    if (error) *error = message;
    return false;
}

// The instructions each kind and version may use.
bool Allowed(const ShaderCode& code, uint16_t op) {
    // Folds the version into one number, so 1.4 is 14, 2.0 is 20 and the extended 2.x model is 21.
    // The tests below compare against that scale.
    const int version = code.major * 10 + code.minor;
    if (code.vertex) {
        // vs_3_0 reads textures at a level (texldl) through s0-s3.
        if (op == kOpTexLdl) return version >= 30;
        // Opcodes from kOpTexCoord up are mostly pixel instructions, but expp, logp and def are
        // numbered among them and belong to vertex shaders too. The texldl test must come before
        // this line, which would otherwise refuse it in vs_3_0.
        if (op >= kOpTexCoord && op != kOpExpp && op != kOpLogp && op != kOpDef) return false;
        if (op == kOpDcl || op == kOpDef) return true;
        // These two ranges rely on the order of the ShaderOpcode enum: call to label, and pow to
        // defi, which takes in crs, sincos, mova and the flow control. An opcode inserted into
        // either range would be barred from vs_1_1 and admitted from 2.0 on.
        if (op >= kOpCall && op <= kOpLabel) return version >= 20;
        if (op >= kOpPow && op <= kOpDefI) return version >= 20;
        return true;
    }
    // ps_3_0 has the vertex shaders' flow control (not predication).
    if (version >= 30 &&
        ((op >= kOpCall && op <= kOpLabel) || (op >= kOpRep && op <= kOpBreakc) || op == kOpDefB || op == kOpDefI))
        return true;
    // Pixel versions differ too unevenly for one range test. Some instructions arrive late (cmp
    // and dp4 at 1.2), some leave (cnd at 2.0), and phase, bem and texdepth exist in 1.4 alone.
    switch (op) {
        case kOpNop:
        case kOpMov:
        case kOpAdd:
        case kOpSub:
        case kOpMad:
        case kOpMul:
        case kOpDp3:
        case kOpLrp:
        case kOpDef: return true;
        case kOpDp4: return version >= 12;
        case kOpCnd: return version < 20;
        case kOpCmp: return version >= 12;
        case kOpTexCoord:
        case kOpTexKill:
        case kOpTex: return true;
        case kOpTexBem:
        case kOpTexBemL:
        case kOpTexReg2Ar:
        case kOpTexReg2Gb:
        case kOpTexM3x2Pad:
        case kOpTexM3x2Tex:
        case kOpTexM3x3Pad:
        case kOpTexM3x3Tex:
        case kOpTexM3x3Spec:
        // The address operations that texbem begins end with 1.3, because ps_1_4 is 14 and fails
        // this test, as do the 2.0 and later versions.
        case kOpTexM3x3VSpec: return version < 14;
        case kOpTexReg2Rgb:
        case kOpTexDp3Tex:
        case kOpTexM3x2Depth:
        case kOpTexDp3:
        case kOpTexM3x3: return version >= 12 && version < 14;
        case kOpTexDepth:
        case kOpBem:
        case kOpPhase: return version == 14;
        case kOpRcp:
        case kOpRsq:
        case kOpMin:
        case kOpMax:
        case kOpSlt:
        case kOpSge:
        case kOpExp:
        case kOpLog:
        case kOpFrc:
        case kOpM4x4:
        case kOpM4x3:
        case kOpM3x4:
        case kOpM3x3:
        case kOpM3x2:
        case kOpDcl:
        case kOpPow:
        case kOpCrs:
        case kOpAbs:
        case kOpNrm:
        case kOpSinCos:
        case kOpDp2Add:
        case kOpExpp:
        case kOpLogp: return version >= 20;
        case kOpDsx:
        case kOpDsy:
        case kOpTexLdd:
        case kOpTexLdl: return version >= 21;
        // Reached by opcodes with a table row but no pixel form here, such as lit, dst, sgn and
        // mova, and by flow control below 3.0, since the range test above admits that from ps_3_0
        // on.
        default: return false;
    }
}

// The highest register number each type accepts.
int RegisterLimit(const ShaderCode& code, uint8_t type) {
    // The result is a count, one past the last usable number: ReadOperand refuses number >= limit.
    // A limit of 12 admits r0 to r11, and 0 refuses the register type altogether.
    switch (type) {
        case kRegTemp: return code.major == 3 ? 32 : code.vertex ? 12 : (code.major >= 2 ? 12 : 6);
        case kRegInput: return code.vertex ? 16 : code.major == 3 ? 10 : 2;
        case kRegConst:
            return code.vertex       ? kMaxVertexShaderConstants
                   : code.major == 3 ? kMaxPixelShaderConstants
                   : code.major >= 2 ? kMaxShaderModel2PixelConstants
                                     : 8;
        // The same type number means a0 in a vertex shader and t0 to t7 in a pixel shader. ps_3_0
        // has neither, since its interpolated values come through the input registers.
        case kRegAddress: return code.vertex ? 1 : code.major == 3 ? 0 : 8;
        // vs_3_0 writes o0-o11, each declared with its semantic, in place of the named outputs.
        case kRegRastOut: return code.vertex && code.major < 3 ? 3 : 0;
        case kRegAttrOut: return code.vertex && code.major < 3 ? 2 : 0;
        // Type 6 serves two models: the eight texture-coordinate outputs before 3.0 and the twelve
        // o registers of vs_3_0. CheckLinkage uses this type for the 3.0 outputs.
        case kRegTexCrdOut: return code.vertex ? (code.major == 3 ? 12 : 8) : 0;
        case kRegMisc: return !code.vertex && code.major == 3 ? 2 : 0;
        case kRegConstInt: return code.major >= 2 ? kMaxIntConstants : 0;
        case kRegConstBool: return code.major >= 2 ? kMaxBoolConstants : 0;
        case kRegColorOut: return code.vertex || code.major < 2 ? 0 : 4;
        case kRegDepthOut: return code.vertex || code.major < 2 ? 0 : 1;
        case kRegSampler:
            return code.vertex      ? (code.major == 3 ? kMaxVertexShaderSamplers : 0)
                   : code.major < 2 ? 0
                                    : kMaxPixelShaderSamplers;
        case kRegLoop: return (code.vertex && code.major >= 2) || code.major == 3 ? 1 : 0;
        // A register number has 11 bits, so 2048 lets any label number through from model 2 on.
        case kRegLabel: return code.major >= 2 ? 2048 : 0;
        default: return 0;
    }
}

// A 3.0 stream's outputs (vertex) or inputs (pixel) meet the other stage by semantic (usage
// and index): each semantic is declared once, on components of a register no other semantic
// declares (two may share a register by mask, o1.xy and o1.zw), before the register is used.
bool CheckLinkage(const ShaderCode& code, std::string* error) {
    // The side that meets the other stage: o registers when this is the vertex shader, v registers
    // when it is the pixel shader. Vertex inputs are not examined here.
    const uint8_t linked = code.vertex ? kRegTexCrdOut : kRegInput;
    // One bit per register number, while components holds the mask declared so far on each.
    // ReadOperand has already bounded the numbers to 12 outputs or 10 inputs, so the 32-bit shifts
    // and the 32-entry array are large enough.
    uint32_t declared = 0;
    uint8_t components[32] = {};
    std::vector<int> semantics;
    for (const ShaderInstruction& in : code.instructions) {
        if (in.opcode == kOpDcl && in.dest.type == linked) {
            if (in.usage > D3DDECLUSAGE_SAMPLE || in.usageIndex > 15) return Fail(error, "an unknown semantic");
            // Usage and index make one key, with 16 indices to a usage: usage 5 with index 2 gives
            // 82, and usage 6 with index 0 gives 96, so two semantics cannot collide.
            const int semantic = in.usage * 16 + in.usageIndex;
            if (std::find(semantics.begin(), semantics.end(), semantic) != semantics.end())
                return Fail(error, "a semantic is declared on two registers");
            semantics.push_back(semantic);
            // An empty mask counts as the whole register. Otherwise it would overlap nothing, and
            // a second declaration of the same register would pass the test below.
            const uint8_t mask = in.dest.mask ? in.dest.mask : 0xF;
            // Sharing a register is fine while the masks are disjoint: xy is 3 and zw is 12, and 3
            // & 12 is 0. Declaring xyz (7) after xy overlaps in 3 and is refused.
            if (components[in.dest.number] & mask)
                return Fail(error, "a register is declared twice on the same components");
            components[in.dest.number] |= mask;
            declared |= 1u << in.dest.number;
            continue;
        }
        // Looks at the declarations met so far in stream order, so a dcl that follows the first
        // use does not help. It tests the register number, not the components used.
        auto undeclared = [&](const ShaderOperand& op) { return op.type == linked && !(declared & (1u << op.number)); };
        // A dcl of another register type, such as a sampler, also reaches this point. Its dest
        // names what is being declared and is not a use, hence the exception.
        if (in.hasDest && in.opcode != kOpDcl && undeclared(in.dest))
            return Fail(error, "a register is used before it is declared");
        for (const ShaderOperand& op : in.sources)
            if (undeclared(op)) return Fail(error, "a register is used before it is declared");
    }
    return true;
}

// Reads one parameter token, and a second one when a source of model 2 or later is indexed. It
// adds the words taken to used, which the caller checks against the instruction's length and adds
// to its word position. On failure, out may be partly filled.
bool ReadOperand(vantor::platform::ByteReader& reader, const ShaderCode& code, bool dest, ShaderOperand& out,
                 size_t& used, std::string* error) {
    uint32_t token = reader.U32();
    ++used;
    if (!reader.Ok()) return Fail(error, "the stream ends inside an instruction");
    // This also catches an instruction with too few parameters: the next instruction token has its
    // top bit clear and is refused here instead of being read as an operand.
    if (!(token & 0x80000000u)) return Fail(error, "a parameter token lacks its marker bit");
    // The five-bit type is split: its low three bits sit at 28 to 30 and its high two at 11 and
    // 12. In 0xA0E40801 the first part gives 2 and bit 11 adds 8, so the type is 10, a sampler,
    // with number 1.
    out.type = uint8_t(((token >> 28) & 7) | ((token >> 8) & 0x18));
    out.number = uint16_t(token & 0x7FF);
    if (out.number >= RegisterLimit(code, out.type)) return Fail(error, "a register is out of range");
    if (dest) {
        out.mask = uint8_t((token >> 16) & 0xF);
        out.modifier = uint8_t((token >> 20) & 0xF);
        // The shift is a four-bit two's complement number: 1 stays 1, while 15 becomes 15 - 16 =
        // -1 and 8 becomes -8.
        int shift = int((token >> 24) & 0xF);
        out.shift = int8_t(shift >= 8 ? shift - 16 : shift);
        if (token & 0x2000) return Fail(error, "a destination cannot be indexed");
        return true;
    }
    out.swizzle = uint8_t((token >> 16) & 0xFF);
    out.modifier = uint8_t((token >> 24) & 0xF);
    // Four bits can hold 14 and 15, which lie past the last SourceModifier. Refusing them here
    // means a parsed source modifier is one of the enum's values.
    if (out.modifier > kModNot) return Fail(error, "an unknown source modifier");
    if (token & 0x2000) {
        // Vertex shaders of any version and ps_3_0 may index constants; earlier pixel shaders may
        // not.
        if (out.type != kRegConst || (!code.vertex && code.major < 3))
            return Fail(error, "only constants can be indexed");
        out.relative = true;
        // Model 1 has no address token, so the operand keeps its defaults, a0 and component x.
        // From model 2 a second token names the register, and skipping it would put the reader one
        // word behind.
        if (code.major >= 2) {
            uint32_t address = reader.U32();
            ++used;
            if (!reader.Ok()) return Fail(error, "the stream ends inside an instruction");
            uint8_t type = uint8_t(((address >> 28) & 7) | ((address >> 8) & 0x18));
            // The address token needs its marker bit and must name register 0, as there is a
            // single a0 and a single aL. Pixel shaders have no a0, so there it must be aL.
            if (!(address & 0x80000000u) || (type != kRegAddress && type != kRegLoop) || (address & 0x7FF) != 0 ||
                (!code.vertex && type != kRegLoop))
                return Fail(error, "a relative address names no address register");
            out.relativeType = type;
            // Takes the lowest two swizzle bits, the selector for x, since one component supplies
            // the index.
            out.relativeComponent = uint8_t((address >> 16) & 3);
        }
    }
    return true;
}

}  // namespace

// A linear search of the table. Callers test the name for null before trusting the other fields,
// because an unknown opcode also reports zero operands.
OpcodeInfo OpcodeInfoFor(uint16_t opcode) {
    for (const NamedOpcode& entry : kOpcodes)
        if (entry.opcode == opcode) return entry.info;
    return {nullptr, 0, false};
}

// Returns int rather than uint16_t so that -1 stays apart from the opcodes, which fill the 16-bit
// range up to 0xFFFF.
int OpcodeByName(std::string_view name) {
    for (const NamedOpcode& entry : kOpcodes)
        if (name == entry.info.name) return entry.opcode;
    return -1;
}

// Mixes in whole 32-bit words, one multiplication each, so the order of the words matters. The
// 64-bit product wraps by design, and a count of 0 returns the starting value without reading
// tokens.
uint64_t HashTokens(const uint32_t* tokens, size_t count) {
    uint64_t hash = 1469598103934665603ull;
    for (size_t i = 0; i < count; ++i) hash = (hash ^ tokens[i]) * 1099511628211ull;
    return hash;
}

// Fields left unset stay 0. When apart is false the parse compares its one running sum with total,
// and when it is true it uses arithmetic and texture and ignores total.
ShaderSlotLimits SlotLimitsFor(bool vertex, int major, int minor) {
    const int v = major * 10 + minor;
    ShaderSlotLimits l;
    if (v >= 21) {
        l.total = 512;
        l.loopDepth = 4;
        l.ifDepth = 24;
    } else if (vertex) {
        l.total = v >= 20 ? 256 : 128;
        l.loopDepth = 1;
        l.ifDepth = 16;
    } else {
        // Pixel shaders below 2.x keep nesting depths of 0, which matches Allowed: it refuses them
        // if, rep and loop before the depths are consulted.
        l.apart = true;
        l.arithmetic = v >= 20 ? 64 : v == 14 ? 16 : 8;
        l.texture = v >= 20 ? 32 : v == 14 ? 12 : 4;
    }
    return l;
}

// The two ranges go around expp, logp, cnd and def, which are numbered between the texture
// instructions but are not lookups. Like the ranges in Allowed, they depend on the enum's order.
bool IsTextureInstruction(uint16_t op) {
    return (op >= kOpTexCoord && op <= kOpTexM3x3VSpec) || (op >= kOpTexReg2Rgb && op <= kOpTexDepth) ||
           op == kOpTexLdd || op == kOpTexLdl;
}

// The version is major * 10 + minor, as in Allowed. A coissued instruction runs in the slot of the
// one it is paired with, so it is charged nothing whatever its opcode.
int InstructionSlots(uint16_t op, bool vertex, int version, bool coissue) {
    if (coissue) return 0;
    switch (op) {
        case kOpDcl:
        case kOpDef:
        case kOpDefI:
        case kOpDefB:
        case kOpLabel:
        case kOpPhase:
        case kOpComment:
        case kOpEnd: return 0;
        case kOpM3x2:
        case kOpCrs: return 2;
        case kOpM3x3:
        case kOpM4x3:
        case kOpNrm:
        case kOpPow:
        case kOpLit:
        case kOpSgn: return 3;
        case kOpM3x4:
        case kOpM4x4: return 4;
        case kOpSinCos: return 8;
        // The cost depends on the version: lrp takes one slot in ps_1_x and two elsewhere.
        // Likewise frc and the full-precision exp and log are macros in vs_1_1, at 3 and 10 slots,
        // and single instructions later.
        case kOpLrp: return vertex || version >= 20 ? 2 : 1;
        case kOpFrc: return vertex && version < 20 ? 3 : 1;
        case kOpExp:
        case kOpLog: return vertex && version < 20 ? 10 : 1;
        default: return 1;
    }
}

// Minor 1 of model 2 is written x, so (true, 2, 1) gives vs_2_x while (false, 1, 4) gives ps_1_4.
std::string VersionName(bool vertex, int major, int minor) {
    return std::string(vertex ? "vs_" : "ps_") + std::to_string(major) + "_" +
           (major == 2 && minor == 1 ? std::string("x") : std::to_string(minor));
}

bool ParseShaderTokens(const void* data, size_t bytes, ShaderCode& code, std::string* error, size_t* failedWord) {
    // Clears whatever an earlier parse left. After a failure code may hold the instructions read
    // so far, but tokenCount stays 0, so the return value must be checked before using it.
    code = ShaderCode{};
    // A larger buffer is not refused by its size: the reader sees the first 65536 words, and a
    // stream whose end token lies beyond them fails with "no end token".
    if (bytes > kMaxShaderTokens * 4) bytes = kMaxShaderTokens * 4;
    vantor::platform::ByteReader reader(data, bytes);
    uint32_t version = reader.U32();
    if (!reader.Ok()) return Fail(error, "no version token");
    // The high half tells the kind and the low half the version: 0xFFFE0300 is a vertex shader of
    // major 3, minor 0.
    uint32_t kind = version & 0xFFFF0000u;
    if (kind != kVertexShaderVersionBase && kind != kPixelShaderVersionBase) return Fail(error, "not a shader");
    code.vertex = kind == kVertexShaderVersionBase;
    code.major = int((version >> 8) & 0xFF);
    code.minor = int(version & 0xFF);
    const int v = code.major * 10 + code.minor;
    // 2.1 is the extended 2.0 model (vs_2_x, ps_2_x): the 2.0 registers with more instruction room.
    bool known = code.vertex ? (v == 11 || v == 20 || v == 21 || v == 30)
                             : (v == 11 || v == 12 || v == 13 || v == 14 || v == 20 || v == 21 || v == 30);
    if (!known) return Fail(error, "a shader version the device does not run");
    // The version token is word 0, so the first instruction starts at word 1.
    size_t words = 1;
    std::vector<uint16_t> open;  // the flow-control blocks not yet closed
    const ShaderSlotLimits limits = SlotLimitsFor(code.vertex, code.major, code.minor);
    int arithmetic = 0, texture = 0, loops = 0, ifs = 0;
    for (;;) {
        // Recorded before the token is read, so a return from inside the loop leaves the start of
        // the current instruction, not the operand the reader had reached.
        if (failedWord) *failedWord = words;
        uint32_t token = reader.U32();
        ++words;
        if (!reader.Ok()) return Fail(error, "no end token");
        // The whole word must match. A token whose low half is 0xFFFF but whose high half is not
        // zero goes on, finds no table row and is refused.
        if (token == kEndToken) break;
        uint16_t op = uint16_t(token & 0xFFFF);
        if (op == kOpComment) {
            // The length counts the words after the comment token: 0x0003FFFE skips 3 words, or 12
            // bytes, and moves words on by 4 with the token itself.
            uint32_t length = (token >> 16) & 0x7FFF;
            if (!reader.Skip(size_t(length) * 4)) return Fail(error, "a comment runs past the end");
            words += length;
            continue;
        }
        // In model 1, where no length is checked, this is what stops surplus parameters: one left
        // over is read as the next instruction and has its top bit set.
        if (token & 0x80000000u) return Fail(error, "an instruction token has its parameter bit set");
        OpcodeInfo info = OpcodeInfoFor(op);
        if (!info.name || !Allowed(code, op)) return Fail(error, "an instruction this version does not have");
        if (code.instructions.size() >= kMaxShaderTokens) return Fail(error, "too many instructions");
        ShaderInstruction in;
        in.opcode = op;
        in.control = uint8_t((token >> 16) & 0xFF);
        // Bit 30 means pairing in ps_1_x alone. Elsewhere it is ignored, so setting it cannot make
        // an instruction free of slots.
        in.coissue = (token & 0x40000000u) != 0 && !code.vertex && code.major < 2;
        if (token & 0x10000000u) return Fail(error, "predication needs a later shader model");
        size_t length = (token >> 24) & 0xF;
        size_t used = 0;
        int operands = info.operands;
        // tex changed form twice: ps_1_1 to ps_1_3 name just the destination, ps_1_4 adds a
        // source, and from 2.0 it takes destination, coordinates and sampler. texcoord follows the
        // same change at 1.4.
        if (!code.vertex && code.major == 1) {
            if (op == kOpTex || op == kOpTexCoord) operands = v == 14 ? 2 : 1;
        } else if (!code.vertex && code.major >= 2 && op == kOpTex) {
            operands = 3;
        } else if (code.major == 3 && op == kOpSinCos) {
            operands = 2;  // 3.0 needs no constants for it
        }
        // A declaration has a token of its own before the register, holding the usage, its index
        // and the sampler's texture type. It is not an operand, so it is counted into used by
        // hand.
        if (op == kOpDcl) {
            uint32_t dcl = reader.U32();
            ++used;
            if (!reader.Ok() || !(dcl & 0x80000000u)) return Fail(error, "a malformed declaration");
            in.usage = uint8_t(dcl & 0x1F);
            in.usageIndex = uint8_t((dcl >> 16) & 0xF);
            in.textureType = uint8_t((dcl >> 27) & 0xF);
            in.hasDest = true;
            if (!ReadOperand(reader, code, true, in.dest, used, error)) return false;
        } else if (op == kOpDef || op == kOpDefI || op == kOpDefB) {
            in.hasDest = true;
            if (!ReadOperand(reader, code, true, in.dest, used, error)) return false;
            // The opcode fixes which register file is defined, so a def cannot write an integer
            // constant. ReadOperand has already checked the number against that file's limit.
            uint8_t want = op == kOpDef ? kRegConst : op == kOpDefI ? kRegConstInt : kRegConstBool;
            if (in.dest.type != want) return Fail(error, "a definition of the wrong register type");
            int count = op == kOpDefB ? 1 : 4;
            // The words are kept as raw bits: def holds floats, defi integers and defb a single
            // value. The reader is checked once, after they have been read.
            for (int i = 0; i < count; ++i) in.literal[i] = reader.U32();
            used += size_t(count);
            if (!reader.Ok()) return Fail(error, "the stream ends inside a definition");
        } else {
            for (int i = 0; i < operands; ++i) {
                ShaderOperand operand;
                // The table says whether the first operand is written. The others, and the first
                // one of instructions such as call or if, go to sources in stream order.
                bool dest = i == 0 && info.dest;
                if (!ReadOperand(reader, code, dest, operand, used, error)) return false;
                if (dest) {
                    in.hasDest = true;
                    in.dest = operand;
                } else {
                    in.sources.push_back(operand);
                }
            }
            // sincos of model 2 takes two constant operands after its source.
        }
        // An address token counts too: in vs_2_0, mov r0, c[a0.x] uses three words after its own
        // token and must state a length of 3.
        if (code.major >= 2 && used != length) return Fail(error, "an instruction's length does not match");
        // The version's room: a longer stream is refused, as D3D9 does, not left to the driver.
        const int slots = InstructionSlots(op, code.vertex, v, in.coissue);
        // Texture slots get their own sum only when the limits are apart. In ps_2_x and ps_3_0
        // they add to arithmetic, which then stands for the total of 512.
        const bool textureSlot = !code.vertex && IsTextureInstruction(op);
        (limits.apart && textureSlot ? texture : arithmetic) += slots;
        // Reaching the limit is allowed: 32 m4x4 take 4 * 32 = 128 slots and fit vs_1_1, and one
        // more mov makes 129 and is refused. Earlier instructions passed this test, so the current
        // one names the limit to report.
        if (limits.apart ? (arithmetic > limits.arithmetic || texture > limits.texture) : arithmetic > limits.total) {
            if (error) {
                const int most = limits.apart ? (textureSlot ? limits.texture : limits.arithmetic) : limits.total;
                *error = "the shader uses more than " + std::to_string(most) +
                         (limits.apart ? (textureSlot ? " texture" : " arithmetic") : "") +
                         " instruction slots, the most " + VersionName(code.vertex, code.major, code.minor) + " has";
            }
            return false;
        }
        switch (op) {
            case kOpIf:
            case kOpIfc:
            case kOpRep:
            case kOpLoop: {
                const bool loop = op == kOpRep || op == kOpLoop;
                // The test itself raises the counter, and the matching end instruction lowers it.
                // Loops and ifs are counted apart, so in vs_2_0 a rep inside a loop makes loops 2
                // and is refused, while an if inside it is not.
                if (open.size() >= 64 || (loop ? ++loops > limits.loopDepth : ++ifs > limits.ifDepth)) {
                    if (error)
                        *error = std::string(loop ? "rep and loop" : "if") + " nest deeper than " +
                                 VersionName(code.vertex, code.major, code.minor) + " allows";
                    return false;
                }
                // ifc is stored as if, so else and endif need to look for one opener only.
                open.push_back(op == kOpIfc ? uint16_t(kOpIf) : op);
                break;
            }
            case kOpElse:
                // else must stand directly in an if block, not in a loop opened within it. The
                // block stays on the stack for endif to close.
                if (open.empty() || open.back() != kOpIf) return Fail(error, "unbalanced flow control");
                break;
            case kOpEndIf:
            case kOpEndRep:
            case kOpEndLoop: {
                // The closer must match the innermost block exactly: endrep does not close a loop,
                // and blocks cannot overlap.
                uint16_t opener = op == kOpEndIf ? kOpIf : op == kOpEndRep ? kOpRep : kOpLoop;
                if (open.empty() || open.back() != opener) return Fail(error, "unbalanced flow control");
                open.pop_back();
                (opener == kOpIf ? ifs : loops) -= 1;
                break;
            }
            case kOpLabel:
                // A label begins a subroutine, so it may not appear while a block is still open.
                if (!open.empty()) return Fail(error, "unbalanced flow control");
                break;
            default: break;
        }
        // The instruction token was counted when it was read, so this adds the rest. It must match
        // what the reader consumed, or failedWord and tokenCount drift.
        words += used;
        code.instructions.push_back(std::move(in));
    }
    if (!open.empty()) return Fail(error, "unbalanced flow control");
    // Runs after the loop because it walks the finished instruction list. Earlier models link
    // through fixed registers and have no semantics to check here.
    if (code.major == 3 && !CheckLinkage(code, error)) return false;
    // Includes the version token, comments and the end token, so it is the length of the stream to
    // copy or hash even when the buffer is longer.
    code.tokenCount = words;
    return true;
}

}  // namespace vantor::d3d9
