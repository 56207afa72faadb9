// Direct3D 9 shader token streams (vs_1_1 to vs_3_0, ps_1_1 to ps_3_0): the instruction and
// register tables, and the parse of a stream into instructions. The one reader of outside
// shader code; the translator and the assembler both work from what it holds.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace vantor::d3d9 {

// Register types of parameter tokens.
enum ShaderRegister : uint8_t {
    kRegTemp = 0,
    kRegInput = 1,
    kRegConst = 2,
    kRegAddress = 3,    // a0 in vertex shaders, t# in pixel shaders
    kRegRastOut = 4,    // oPos, oFog, oPts
    kRegAttrOut = 5,    // oD0, oD1
    kRegTexCrdOut = 6,  // the o# outputs of vs_3_0
    kRegConstInt = 7,
    kRegColorOut = 8,
    kRegDepthOut = 9,
    kRegSampler = 10,
    kRegConstBool = 14,
    kRegLoop = 15,
    kRegMisc = 17,  // ps_3_0's vPos (0) and vFace (1)
    kRegLabel = 18,
    kRegPredicate = 19,
};

enum ShaderOpcode : uint16_t {
    kOpNop = 0,
    kOpMov,
    kOpAdd,
    kOpSub,
    kOpMad,
    kOpMul,
    kOpRcp,
    kOpRsq,
    kOpDp3,
    kOpDp4,
    kOpMin,
    kOpMax,
    kOpSlt,
    kOpSge,
    kOpExp,
    kOpLog,
    kOpLit,
    kOpDst,
    kOpLrp,
    kOpFrc,
    kOpM4x4,
    kOpM4x3,
    kOpM3x4,
    kOpM3x3,
    kOpM3x2,
    kOpCall,
    kOpCallNz,
    kOpLoop,
    kOpRet,
    kOpEndLoop,
    kOpLabel,
    kOpDcl,
    kOpPow,
    kOpCrs,
    kOpSgn,
    kOpAbs,
    kOpNrm,
    kOpSinCos,
    kOpRep,
    kOpEndRep,
    kOpIf,
    kOpIfc,
    kOpElse,
    kOpEndIf,
    kOpBreak,
    kOpBreakc,
    kOpMova,
    kOpDefB,
    kOpDefI,
    kOpTexCoord = 64,
    kOpTexKill,
    kOpTex,
    kOpTexBem,
    kOpTexBemL,
    kOpTexReg2Ar,
    kOpTexReg2Gb,
    kOpTexM3x2Pad,
    kOpTexM3x2Tex,
    kOpTexM3x3Pad,
    kOpTexM3x3Tex,
    kOpReserved0,
    kOpTexM3x3Spec,
    kOpTexM3x3VSpec,
    kOpExpp,
    kOpLogp,
    kOpCnd,
    kOpDef,
    kOpTexReg2Rgb,
    kOpTexDp3Tex,
    kOpTexM3x2Depth,
    kOpTexDp3,
    kOpTexM3x3,
    kOpTexDepth,
    kOpCmp,
    kOpBem,
    kOpDp2Add,
    kOpDsx,  // the extended pixel model: derivatives, and lookups at a level or by gradients
    kOpDsy,
    kOpTexLdd,
    kOpSetp,
    kOpTexLdl,
    kOpPhase = 0xFFFD,
    kOpComment = 0xFFFE,
    kOpEnd = 0xFFFF
};

// Source modifiers.
enum SourceModifier : uint8_t {
    kModNone = 0,
    kModNeg,
    kModBias,
    kModBiasNeg,
    kModSign,
    kModSignNeg,
    kModComp,
    kModX2,
    kModX2Neg,
    kModDz,
    kModDw,
    kModAbs,
    kModAbsNeg,
    kModNot
};

constexpr uint32_t kVertexShaderVersionBase = 0xFFFE0000u;
constexpr uint32_t kPixelShaderVersionBase = 0xFFFF0000u;
constexpr uint32_t kEndToken = 0x0000FFFFu;
// Limits of the streams accepted: words of a stream, and register numbers of each kind.
constexpr size_t kMaxShaderTokens = 1u << 16;
constexpr int kMaxVertexShaderConstants = 256;
constexpr int kMaxPixelShaderConstants = 224;  // ps_3_0's; earlier pixel streams read 32
constexpr int kMaxShaderModel2PixelConstants = 32;
constexpr int kMaxIntConstants = 16;
constexpr int kMaxPixelShaderSamplers = 16;
constexpr int kMaxVertexShaderSamplers = 4;  // vs_3_0's s0-s3, D3DVERTEXTEXTURESAMPLER0-3
constexpr int kMaxBoolConstants = 16;
// Shader model 1 pixel shaders: arithmetic results are held in -max..max, constants in -1..1.
constexpr float kPixelShader1xMaxValue = 8.f;

struct ShaderOperand {
    uint8_t type = 0;
    uint16_t number = 0;
    uint8_t mask = 0xF;                  // destination write mask
    uint8_t swizzle = 0xE4;              // source swizzle, two bits per component, x lowest
    uint8_t modifier = 0;                // source modifier; for destinations the result modifier bits
    int8_t shift = 0;                    // destination shift scale (-4..7)
    bool relative = false;               // source indexed by an address register
    uint8_t relativeType = kRegAddress;  // a0 or aL
    uint8_t relativeComponent = 0;
};

struct ShaderInstruction {
    uint16_t opcode = 0;
    uint8_t control = 0;  // comparison of ifc/breakc, texld project (1) or bias (2)
    bool coissue = false;
    bool hasDest = false;
    ShaderOperand dest;
    std::vector<ShaderOperand> sources;
    // dcl: usage, usage index and (pixel shader samplers) texture type.
    uint8_t usage = 0, usageIndex = 0, textureType = 0;
    uint32_t literal[4] = {};  // def, defi, defb
};

struct ShaderCode {
    bool vertex = true;
    int major = 0, minor = 0;
    std::vector<ShaderInstruction> instructions;
    size_t tokenCount = 0;  // words up to and with the end token
};

// What one opcode is: its assembly name, its operand count (destination included) and
// whether its first operand is a destination. Unknown opcodes have a null name.
struct OpcodeInfo {
    const char* name;
    int operands;
    bool dest;
};
OpcodeInfo OpcodeInfoFor(uint16_t opcode);
// The opcode of an assembly name (without modifiers); -1 when none.
int OpcodeByName(std::string_view name);

// The instruction room of a version, as D3D9 gives it: vs_1_1 128 slots, vs_2_0 256, ps_1_1 to
// ps_1_3 8 arithmetic and 4 texture, ps_1_4 16 and 12 (two phases), ps_2_0 64 and 32, and the
// extended 2.x model (vs_2_x, ps_2_x) and the 3.0 versions 512 in all. `apart`
// says whether arithmetic and texture slots are counted apart.
struct ShaderSlotLimits {
    int total = 0, arithmetic = 0, texture = 0;
    bool apart = false;
    int loopDepth = 0, ifDepth = 0;  // nesting of rep/loop and of if
};
ShaderSlotLimits SlotLimitsFor(bool vertex, int major, int minor);
// The slots one instruction takes (macros such as m4x4 and sincos take several; declarations,
// definitions, labels and coissued instructions none) and whether they are texture slots.
int InstructionSlots(uint16_t opcode, bool vertex, int version, bool coissue = false);
bool IsTextureInstruction(uint16_t opcode);
// "vs_2_0", "ps_2_x": how messages name a version.
std::string VersionName(bool vertex, int major, int minor);

// Parses a token stream of at most `bytes` bytes (which need not be word aligned); false with a
// reason when it is not a shader of a version the device runs, any token is malformed, or it
// needs more room or nesting than its version has. `failedWord`, when given, is set to the word
// where the instruction at fault starts.
bool ParseShaderTokens(const void* data, size_t bytes, ShaderCode& code, std::string* error = nullptr,
                       size_t* failedWord = nullptr);
// The words of a parsed stream's first tokenCount words (for GetFunction and the cache key).
uint64_t HashTokens(const uint32_t* tokens, size_t count);

}  // namespace vantor::d3d9
