// Limits of the effect front end and the compiler's error numbers, named once.
#pragma once

#include <cstddef>

namespace vantor::d3dxeffect {

inline constexpr size_t kMaxEffectSourceBytes = 1u << 22;  // as the preprocessor makes at most
inline constexpr size_t kMaxTokenBytes = 4096;             // one name, number, string or asm block line
inline constexpr size_t kMaxAsmBytes = 1u << 16;
inline constexpr size_t kMaxParameters = 1024;
inline constexpr size_t kMaxAnnotations = 64;  // of one parameter, technique or pass
inline constexpr size_t kMaxTechniques = 256;
inline constexpr size_t kMaxPasses = 64;   // of one technique
inline constexpr size_t kMaxStates = 256;  // of one pass or sampler
inline constexpr size_t kMaxInitializerValues = 4096;
inline constexpr unsigned kMaxArrayElements = 1024;
inline constexpr size_t kMaxParameterParts = 1u << 16;  // elements and members of one parameter, all levels
inline constexpr int kMaxNesting = 64;                  // braces of a function body, lists in an initializer

// Compiler message numbers ("error Xnnnn").
inline constexpr int kErrorSyntax = 3000;
inline constexpr int kErrorUndeclared = 3004;
inline constexpr int kErrorRedefinition = 3003;
inline constexpr int kErrorBadState = 3024;
inline constexpr int kErrorTooLarge = 3078;
inline constexpr int kErrorShader = 3530;
inline constexpr int kErrorFile = 1507;
inline constexpr int kErrorTypeMismatch = 3017;  // a value of the wrong kind or size
inline constexpr int kErrorConstWritten = 3025;  // an assignment to a const (a static const global)
inline constexpr int kErrorNoEntry = 3501;       // the entry function does not exist
inline constexpr int kErrorNotSupported = 3523;  // a construct outside the compiled subset
inline constexpr int kErrorNoTarget = 3539;      // a target that is not compiled (ps_1_x)
inline constexpr int kErrorSemantic = 4502;      // a semantic the stage cannot take
inline constexpr int kErrorTooManyTemps = 4509;  // out of temporary registers
inline constexpr int kErrorTooManyConstants = 4550;
inline constexpr int kErrorTooManyInstructions = 5608;
inline constexpr int kErrorIntrinsic = 4532;  // an intrinsic the target has no instructions for
// Warning numbers: a matrix cut to the size of another.
inline constexpr int kWarningTruncation = 3206;

// Limits of the HLSL compiler: source tokens, nesting of blocks and expressions, inlined call
// depth and unrolled loop iterations (the instruction room of each target is the device's,
// shader_tokens.h).
inline constexpr size_t kMaxHlslTokens = 1u << 18;
inline constexpr int kMaxHlslNesting = 64;
inline constexpr int kMaxHlslInitializerValues = 4096;  // numbers of one initialiser list
inline constexpr int kMaxHlslCallDepth = 16;
inline constexpr int kMaxUnrolledIterations = 256;
inline constexpr int kMaxRepTurns = 255;  // of one rep or loop, as D3D9 runs them
inline constexpr int kMaxHlslTemps = 12;
inline constexpr int kMaxHlslTemps3 = 32;  // of vs_3_0 and ps_3_0
// The code made before it is optimised may take this many times the target's instruction
// slots; what is kept must fit the target itself.
inline constexpr int kHlslMadeSlotsTimes = 8;
// Values one variable's type holds (a struct's members at every level, each element): nested
// structs of arrays must not grow past it.
inline constexpr size_t kMaxHlslParts = 16384;
// Elements of a local array, rows of a matrix or components of a vector one index known only
// when drawing picks from (by compares, one per element).
inline constexpr size_t kMaxHlslPickedElements = 64;

}  // namespace vantor::d3dxeffect
